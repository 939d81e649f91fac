// Candidate lists under hostile use: entries left short by a crowd, removed,
// refiled and filed again while short or whole, boxes that are huge or not
// numbers, few object slots, and grid searches at the edges of the gathered
// path. After every step the moved entry's partners are the walk's, in its
// order, the pair table equals brute force, and the far field is sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "physics/farfield/farfield.h"
#include "tests/physics/farfield/farfield_walk.h"
#include "tests/physics/farfield/farfield_world.h"

namespace farfieldcandidatelists {
namespace {

const QfpBoundingBox kWorld = FarfieldBox(0, 0, 0, 100, 100, 100);
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kCell = 100.0f / qfpFARFIELDGRIDSIDE;

// Octant bits from a fixed sequence, so that runs repeat and the C
// runtime's state is left alone.
int Octants() {
    static uint32_t state = 1;
    state = state * 1103515245u + 12345u;
    return static_cast<int>(state >> 16 & 0x7FFF);
}

QfpBoundingBox Cube(float x, float y, float z, float half) {
    return FarfieldBox(x - half, y - half, z - half, x + half, y + half, z + half);
}

std::set<uint16_t> Listed(const QfpFarfield* farfield, uint16_t entry) {
    const QfpFarfieldCandidateList& list = farfield->candidates[entry];
    return {list.entries, list.entries + list.count};
}

// What every step must leave: a sound far field, the pairs of brute force,
// and every slot of every list (past the count too, which a refile reads)
// naming an entry slot of this far field.
void ExpectSound(const QfpFarfield* farfield) {
    ASSERT_EQ(QfpFarfieldCheck(farfield), 1);
    ASSERT_TRUE(FarfieldPairsExact(farfield));
    for (uint16_t e = 0; e < qfpFARFIELDMAXENTRIES; ++e) {
        for (uint16_t slot : farfield->candidates[e].entries) ASSERT_LT(slot, std::max(farfield->objectCount, 1u)) << e;
    }
}

// Files, refiles or removes one entry, and checks its partners against the
// walk over the tree as it stood (the pair list reads it backwards), and
// that every partner lists it first.
void Insert(QfpFarfield* farfield, uint16_t e, const QfpBoundingBox& box) {
    std::vector<uint16_t> expected = WalkOrder(farfield, FarfieldGrown(box, farfield->margin));
    std::reverse(expected.begin(), expected.end());
    ASSERT_EQ(QfpFarfieldInsert(farfield, e, &box), 1);
    ASSERT_EQ(FarfieldPartners(farfield, e), expected) << "inserted " << e;
    ExpectSound(farfield);
}

void Refile(QfpFarfield* farfield, uint16_t e, const QfpBoundingBox& box) {
    std::vector<uint16_t> expected = WalkOrder(farfield, FarfieldGrown(box, farfield->margin));
    expected.erase(std::remove(expected.begin(), expected.end(), e), expected.end());
    std::reverse(expected.begin(), expected.end());
    ASSERT_EQ(QfpFarfieldRefile(farfield, e, &box), 1);
    ASSERT_EQ(FarfieldPartners(farfield, e), expected) << "refiled " << e;
    for (uint16_t p : expected) ASSERT_EQ(FarfieldPartners(farfield, p).front(), e) << p;
    ExpectSound(farfield);
}

void Remove(QfpFarfield* farfield, uint16_t e) {
    ASSERT_EQ(QfpFarfieldRemove(farfield, e), 1);
    ASSERT_TRUE(FarfieldPartners(farfield, e).empty());
    for (uint16_t other = 0; other < farfield->objectCount; ++other) ASSERT_EQ(Listed(farfield, other).count(e), 0u);
    ExpectSound(farfield);
}

// A hub (entry 0, a cube of side 10 at 40-50, its fat box 37.5-52.5) and
// 48 small cubes spread over its fat box, 1 apart: their fat boxes meet the
// hub's and none of each other's. The hub has more candidates than a list
// holds and is short; every small one lists the hub and is whole.
constexpr uint16_t kHub = 0;
constexpr uint16_t kSmall = 48;
const QfpBoundingBox kHubBox = FarfieldBox(40, 40, 40, 50, 50, 50);

QfpBoundingBox SmallBox(uint16_t i) {
    const uint16_t k = static_cast<uint16_t>(i - 1);
    return Cube(39.0f + 4.0f * static_cast<float>(k % 4), 39.0f + 4.0f * static_cast<float>(k / 4 % 4),
                41.0f + 4.0f * static_cast<float>(k / 16), 0.1f);
}

void FileHubAndCrowd(QfpFarfield* farfield) {
    farfield->random = Octants;
    Insert(farfield, kHub, kHubBox);
    // Entry 1 comes last, when the hub's list is full.
    for (uint16_t n = 0; n < kSmall; ++n) {
        const uint16_t i = static_cast<uint16_t>(n + 2 <= kSmall ? n + 2 : 1);
        Insert(farfield, i, SmallBox(i));
        if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_EQ(Listed(farfield, kHub).count(1), 0u);
    ASSERT_EQ(farfield->candidatesShort[kHub], 1);
    ASSERT_EQ(farfield->candidates[kHub].count, qfpFARFIELDCANDIDATESLOTS);
    for (uint16_t i = 1; i <= kSmall; ++i) {
        ASSERT_EQ(farfield->candidatesShort[i], 0) << i;
        ASSERT_EQ(Listed(farfield, i), (std::set<uint16_t>{kHub})) << i;
    }
}

// Each row starts from the hub and its crowd and runs a script; every step
// is checked as it goes, and the small ones then move a little inside their
// fat boxes (their lists alone give their pairs), which finds any stale
// candidate the script left.
TEST(FarfieldCandidateLists, AShortHubRemovedRefiledAndFiledAgainLeavesNoStaleCandidate) {
    using Script = std::function<void(QfpFarfield*)>;
    struct Row {
        const char* name;
        Script script;
    };
    const Row rows[] = {
        {"removed while short", [](QfpFarfield* f) { Remove(f, kHub); }},
        {"refiled far off (a new fat box), then removed",
         [](QfpFarfield* f) {
             Refile(f, kHub, Cube(80, 80, 80, 1));
             EXPECT_EQ(f->candidatesShort[kHub], 0);
             Remove(f, kHub);
         }},
        {"refiled inside its fat box (short: filed again)",
         [](QfpFarfield* f) {
             const uint32_t stamp = f->grid.stamp;
             Refile(f, kHub, FarfieldBox(40.5f, 40, 40, 50.5f, 50, 50));
             EXPECT_NE(f->grid.stamp, stamp);
             EXPECT_EQ(f->candidatesShort[kHub], 1);
         }},
        {"shrunk to meet a few, then grown back",
         [](QfpFarfield* f) {
             Refile(f, kHub, Cube(39, 39, 41, 0.5f));
             EXPECT_EQ(f->candidatesShort[kHub], 0);
             Refile(f, kHub, kHubBox);
             EXPECT_EQ(f->candidatesShort[kHub], 1);
         }},
        {"removed and filed again where it was", [](QfpFarfield* f) {
             Remove(f, kHub);
             Insert(f, kHub, kHubBox);
             EXPECT_EQ(f->candidatesShort[kHub], 1);
         }},
        {"crowd thinned to a list's room, then the hub refiled",
         [](QfpFarfield* f) {
             for (uint16_t i = qfpFARFIELDCANDIDATESLOTS + 1; i <= kSmall; ++i) Remove(f, i);
             EXPECT_EQ(f->candidatesShort[kHub], 1);
             Refile(f, kHub, kHubBox);
             EXPECT_EQ(f->candidatesShort[kHub], 0);
             EXPECT_EQ(f->candidates[kHub].count, qfpFARFIELDCANDIDATESLOTS);
             // One more: short again, and the new one lists it.
             Insert(f, kSmall, SmallBox(kSmall));
             EXPECT_EQ(f->candidatesShort[kHub], 1);
             EXPECT_EQ(Listed(f, kSmall), (std::set<uint16_t>{kHub}));
         }},
        {"every entry its list names removed, then the hub refiled",
         [](QfpFarfield* f) {
             const std::set<uint16_t> named = Listed(f, kHub);
             for (uint16_t i : named) Remove(f, i);
             EXPECT_EQ(f->candidates[kHub].count, 0u);
             EXPECT_EQ(f->candidatesShort[kHub], 1);
             Refile(f, kHub, kHubBox);
             EXPECT_EQ(f->candidatesShort[kHub], 0);
             for (uint16_t i : named) Insert(f, i, SmallBox(i));
             Remove(f, kHub);
         }},
        {"a small one removed while the hub is short, and filed again",
         [](QfpFarfield* f) {
             Remove(f, 1);
             Remove(f, 40);
             Insert(f, 40, SmallBox(1));
             Insert(f, 1, SmallBox(40));
         }},
        {"a small one leaves and returns (new fat boxes) while the hub is short",
         [](QfpFarfield* f) {
             Refile(f, 5, Cube(90, 90, 90, 0.1f));
             EXPECT_EQ(Listed(f, 5).count(kHub), 0u);
             Refile(f, 5, SmallBox(5));  // its lead may reach a neighbour too
             EXPECT_EQ(Listed(f, 5).count(kHub), 1u);
         }},
        {"NaN, infinite and FLT_MAX bounds while short",
         [](QfpFarfield* f) {
             Refile(f, kHub, FarfieldBox(kNan, 40, 40, 50, 50, 50));
             Refile(f, kHub, FarfieldBox(40, 40, 40, 50, 50, kNan));
             Refile(f, kHub, FarfieldBox(-kInf, 40, 40, 50, 50, 50));
             Refile(f, kHub, FarfieldBox(40, 40, 40, 50, kInf, 50));
             Refile(f, kHub, FarfieldBox(-FLT_MAX, 40, 40, FLT_MAX, 50, 50));
             Refile(f, kHub, FarfieldBox(40, -FLT_MAX, -FLT_MAX, 50, FLT_MAX, FLT_MAX));
             Remove(f, kHub);
             Insert(f, kHub, FarfieldBox(kNan, kNan, kNan, kNan, kNan, kNan));
             Refile(f, kHub, kHubBox);
             Remove(f, kHub);
         }},
        {"a second hub over the first: both short", [](QfpFarfield* f) {
             Insert(f, 60, FarfieldBox(41, 41, 41, 49, 49, 49));
             EXPECT_EQ(f->candidatesShort[60], 1);
             Refile(f, kHub, FarfieldBox(41, 40, 40, 51, 50, 50));
             Remove(f, 60);
             Refile(f, kHub, kHubBox);
             Insert(f, 60, FarfieldBox(41, 41, 41, 49, 49, 49));
             Remove(f, kHub);
             Refile(f, 60, Cube(10, 10, 10, 1));
         }},
        {"a small one grown huge (short) beside the short hub, then small", [](QfpFarfield* f) {
             Refile(f, 7, FarfieldBox(-FLT_MAX, 38, 38, FLT_MAX, 52, 52));
             EXPECT_EQ(f->candidatesShort[7], 1);
             Refile(f, 7, SmallBox(7));
             Remove(f, 7);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FarfieldWorld w(64, 4000, kWorld, 0.0f);
        FileHubAndCrowd(w.farfield);
        if (HasFatalFailure()) return;
        row.script(w.farfield);
        if (HasFatalFailure()) return;
        for (uint16_t i = 1; i <= kSmall; ++i) {
            if (w.farfield->locations[i] == qfpFARFIELDUNFILED) continue;
            const QfpBoundingBox& at = w.farfield->boxes[i];
            const float d = 0.05f * static_cast<float>(i % 3) - 0.05f;
            Refile(w.farfield, i, FarfieldBox(at.lower.x + d, at.lower.y, at.lower.z, at.upper.x + d, at.upper.y, at.upper.z));
            if (HasFatalFailure()) return;
        }
    }
}

// A refile reads the first two slots of its list whatever the count: slots
// past the count hold entries that left, whose boxes may still be stored
// right where the refiled box goes. Neither may pair.
TEST(FarfieldCandidateLists, SlotsPastTheCountNeverPair) {
    for (const uint32_t objects : {3u, 4u, 1023u}) {
        SCOPED_TRACE(objects);
        FarfieldWorld w(objects, 100, kWorld, 0.0f);
        w.farfield->random = Octants;
        const QfpBoundingBox a = FarfieldBox(10, 10, 10, 12, 12, 12);
        // Fat boxes reach 11.5-14.5 and 9.5-12.5: b and c overlap a's fat
        // box, not its box.
        const QfpBoundingBox b = FarfieldBox(12.2f, 10, 10, 14, 12, 12), c = FarfieldBox(10, 12.2f, 10, 12, 14, 12);
        Insert(w.farfield, 0, a);
        Insert(w.farfield, 1, b);
        Insert(w.farfield, 2, c);
        ASSERT_EQ(Listed(w.farfield, 0), (std::set<uint16_t>{1, 2}));
        // c leaves: slot 1 of a's list keeps a stale index; then b too.
        Remove(w.farfield, 2);
        ASSERT_EQ(w.farfield->candidates[0].count, 1u);
        Refile(w.farfield, 0, FarfieldBox(10, 10.3f, 10, 12, 12.3f, 12));  // onto c's old box
        ASSERT_TRUE(FarfieldPartners(w.farfield, 0).empty());
        Remove(w.farfield, 1);
        ASSERT_EQ(w.farfield->candidates[0].count, 0u);
        Refile(w.farfield, 0, FarfieldBox(10.3f, 10, 10, 12.3f, 12, 12));  // onto b's old box
        Refile(w.farfield, 0, FarfieldBox(10.3f, 10.3f, 10, 12.3f, 12.3f, 12));  // onto both
        ASSERT_TRUE(FarfieldPartners(w.farfield, 0).empty());
        // Filed again: the pairs come back.
        Insert(w.farfield, 2, c);
        Insert(w.farfield, 1, b);
        Refile(w.farfield, 0, FarfieldBox(10.3f, 10.3f, 10, 12.3f, 12.3f, 12));
        ASSERT_EQ(FarfieldPartners(w.farfield, 0).size(), 2u);
    }
}

// Random steps over every entry slot of a far field: an unfiled entry is
// filed (where it was, or at a fresh box), a filed one removed, given a
// fresh box, a hostile bound from `values`, a jump beyond the world box or a
// small move; every step is checked. Answers how often an entry was short
// after a step.
uint32_t RunRandomSteps(QfpFarfield* farfield, std::mt19937& rng, const std::function<QfpBoundingBox()>& fresh,
                        const std::vector<float>& values, int steps) {
    const uint32_t objects = farfield->objectCount;
    std::uniform_real_distribution<float> unit(0, 1), nudge(-0.3f, 0.3f);
    std::vector<QfpBoundingBox> boxes(objects);
    for (QfpBoundingBox& b : boxes) b = fresh();
    std::vector<uint8_t> filed(objects, 0);
    uint32_t shortSeen = 0;
    for (int step = 0; step < steps; ++step) {
        const auto e = static_cast<uint16_t>(rng() % objects);
        const uint32_t kind = rng() % 20;
        QfpBoundingBox& b = boxes[e];
        if (!filed[e]) {
            b = kind < 10 ? b : fresh();
            Insert(farfield, e, b);
            filed[e] = 1;
        } else if (kind == 0) {
            Remove(farfield, e);
            filed[e] = 0;
        } else {
            if (kind == 1) {
                b = fresh();
            } else if (kind <= 3) {
                QfpFarfieldAxis(rng() % 2 ? b.lower : b.upper, static_cast<int>(rng() % 3)) = values[rng() % values.size()];
            } else if (kind == 4) {
                b = Cube(-3, 103, 45, 0.5f + unit(rng));  // beyond the world box
            } else {
                b = FarfieldBox(b.lower.x + nudge(rng), b.lower.y + nudge(rng), b.lower.z + nudge(rng),
                                b.upper.x + nudge(rng), b.upper.y + nudge(rng), b.upper.z + nudge(rng));
            }
            Refile(farfield, e, b);
        }
        if (::testing::Test::HasFatalFailure()) return shortSeen;
        for (uint16_t x = 0; x < objects; ++x) shortSeen += farfield->candidatesShort[x];
    }
    return shortSeen;
}

// Few object slots: slot 0 alone, two slots, and a world whose every entry
// is short (more neighbours than a list holds, in a crowd of mixed sizes):
// random inserts, removes, small moves, jumps and hostile bounds keep
// every step exact.
TEST(FarfieldCandidateLists, CrowdedRunsOfFewSlotsAndHostileBoundsStayExact) {
    const std::vector<float> values = {kNan, kInf, -kInf, FLT_MAX, -FLT_MAX, 0.0f, 100.0f, 45.0f, -5.0f, 105.0f};
    struct Row {
        uint32_t objects;
        float spread;  // the crowd's side
        int steps;
        bool crowded;  // more neighbours than a list holds
    };
    for (const Row& row : {Row{1, 10, 200, false}, Row{2, 10, 300, false}, Row{45, 1.5f, 1000, true},
                           Row{45, 30, 1000, false}, Row{120, 12, 800, true}}) {
        SCOPED_TRACE(::testing::Message() << row.objects << " objects in " << row.spread);
        FarfieldWorld w(row.objects, 8000, kWorld, 0.02f);
        w.farfield->random = Octants;
        std::mt19937 rng(row.objects * 7 + static_cast<uint32_t>(row.spread));
        std::uniform_real_distribution<float> at(45 - row.spread / 2, 45 + row.spread / 2), unit(0, 1);
        const auto fresh = [&] {
            const float half = unit(rng) < 0.1f ? 8.0f * unit(rng) : 0.1f + unit(rng);
            return Cube(at(rng), at(rng), at(rng), half);
        };
        const uint32_t shortSeen = RunRandomSteps(w.farfield, rng, fresh, values, row.steps);
        if (HasFatalFailure()) return;
        if (row.crowded) {
            EXPECT_GT(shortSeen, 0u);
        }
    }
}

// The grid search gathers the rows of a box at most four lists wide on x
// and sixteen rows deep into one word, else walks them row by row. Every
// range around those limits, at the border cells and beyond the world box,
// on both levels, finds exactly the fat boxes it overlaps.
TEST(FarfieldCandidateLists, GridSearchesAtTheGatheringLimitsFindEveryFatOverlap) {
    constexpr uint16_t kObjects = 1023, kProbe = kObjects - 1;
    FarfieldWorld w(kObjects, 60000, kWorld, 0.0f);
    w.farfield->random = Octants;
    std::mt19937 rng(43);
    std::uniform_real_distribution<float> at(-8, 108), unit(0, 1);
    // Cell lists (small), coarse lists (a few cells), the wide list (large
    // or not finite), many at the border cells and beyond the world box.
    for (uint16_t e = 0; e < kProbe; ++e) {
        const float kind = unit(rng);
        const float half = kind < 0.6f ? 0.3f * kCell * unit(rng) : kind < 0.9f ? kCell * (0.6f + 2 * unit(rng))
                                                                               : 30 * unit(rng);
        const auto coordinate = [&] {
            const float u = unit(rng);
            return u < 0.15f ? -kCell * unit(rng) : u < 0.3f ? 100 + kCell * unit(rng) : at(rng);
        };
        QfpBoundingBox box = Cube(coordinate(), coordinate(), coordinate(), half);
        if (e % 97 == 0) box.upper.y = kInf;
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &box), 1);
    }
    ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1);
    ASSERT_GT(w.farfield->grid.coarseEntries, 50u);
    const auto bound = [](int cell) {
        return cell < 0 ? -20.0f : cell >= static_cast<int>(qfpFARFIELDGRIDSIDE) ? 120.0f : kCell * (static_cast<float>(cell) + 0.5f);
    };
    // First and last cells on an axis; -1 and 16 lie beyond the world box.
    struct Span {
        int first, last;
    };
    std::vector<Span> xs;
    for (int first = -1; first <= 16; ++first) {
        for (int last = first; last <= std::min(16, first + 5); ++last) xs.push_back({first, last});
    }
    const Span rows[] = {{0, 0}, {1, 1}, {15, 15}, {16, 16}, {-1, 0}, {0, 3}, {1, 3}, {1, 4}, {12, 15}, {14, 16},
                         {1, 15}, {0, 15}, {-1, 16}, {5, 8}, {7, 7}, {2, 17}, {3, 7}, {3, 10}, {5, 11}};
    std::vector<uint16_t> found(qfpFARFIELDMAXENTRIES);
    uint32_t probes = 0;
    for (const Span& x : xs) {
        for (const Span& y : rows) {
            for (const Span& z : rows) {
                QfpBoundingBox& probe = w.farfield->fatBoxes[kProbe];
                probe = FarfieldBox(bound(x.first), bound(y.first), bound(z.first), bound(x.last), bound(y.last),
                                    bound(z.last));
                found.resize(qfpFARFIELDMAXENTRIES);
                found.resize(QfpFarfieldGridFatOverlaps(w.farfield, kProbe, found.data()));
                std::sort(found.begin(), found.end());
                std::vector<uint16_t> expected;
                for (uint16_t e = 0; e < kProbe; ++e) {
                    const QfpBoundingBox& fat = w.farfield->fatBoxes[e];
                    bool overlap = true;
                    for (int axis = 0; axis < 3; ++axis) {
                        overlap = overlap && !(QfpFarfieldAxis(probe.upper, axis) < QfpFarfieldAxis(fat.lower, axis)) &&
                                  !(QfpFarfieldAxis(probe.lower, axis) > QfpFarfieldAxis(fat.upper, axis));
                    }
                    if (overlap) expected.push_back(e);
                }
                ASSERT_EQ(found, expected) << "x " << x.first << "-" << x.last << " y " << y.first << "-" << y.last
                                           << " z " << z.first << "-" << z.last;
                ++probes;
            }
        }
    }
    w.farfield->fatBoxes[kProbe] = QfpBoundingBox{};
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    EXPECT_GT(probes, 10000u);
}

// World boxes the grid cannot cut (flat on an axis, unbounded, not a
// number, vanishingly small): the grid puts every box in few cells and the
// skin falls back on the box's own size, which may overflow a fat box to
// infinity; crowds, removals and hostile bounds still pair exactly.
TEST(FarfieldCandidateLists, WorldBoxesTheGridCannotCutStillPairExactly) {
    struct Row {
        const char* name;
        QfpBoundingBox world;
    };
    const Row rows[] = {
        {"flat on y", FarfieldBox(0, 50, 0, 100, 50, 100)},
        {"FLT_MAX on every side", FarfieldBox(-FLT_MAX, -FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX)},
        {"infinite on x", FarfieldBox(-kInf, 0, 0, kInf, 100, 100)},
        {"NaN lower x", FarfieldBox(kNan, 0, 0, 100, 100, 100)},
        {"inverted on z", FarfieldBox(0, 0, 100, 100, 100, 0)},
        {"tiny", FarfieldBox(45, 45, 45, 45.0001f, 45.0001f, 45.0001f)},
    };
    const std::vector<float> values = {kNan, kInf, -kInf, FLT_MAX, -FLT_MAX, 0.0f, 45.0f, 1e30f};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        constexpr uint16_t kObjects = 45;
        FarfieldWorld w(kObjects, 4000, row.world, 0.01f);
        w.farfield->random = Octants;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> at(40, 50), unit(0, 1);
        const auto fresh = [&] {
            const float half = unit(rng) < 0.1f ? 1e30f * unit(rng) : 0.1f + unit(rng);
            return Cube(at(rng), at(rng), at(rng), half);
        };
        EXPECT_GT(RunRandomSteps(w.farfield, rng, fresh, values, 300), 0u);
        if (HasFatalFailure()) return;
    }
}

// The check refuses every broken candidate state a fault could leave.
TEST(FarfieldCandidateLists, CheckRefusesEveryBrokenCandidateState) {
    using Break = std::function<void(QfpFarfield*)>;
    struct Row {
        const char* name;
        Break breakIt;
    };
    // 1 and 2 are small ones listing the hub; 1's fat box is apart from 2's.
    const Row rows[] = {
        {"a short entry marked whole", [](QfpFarfield* f) { f->candidatesShort[kHub] = 0; }},
        {"a short side listing an entry whose whole list misses it",
         [](QfpFarfield* f) { f->candidates[1].count = 0; }},
        {"a duplicate", [](QfpFarfield* f) { f->candidates[1].entries[f->candidates[1].count++] = kHub; }},
        {"a duplicate in a short list",
         [](QfpFarfield* f) { f->candidates[kHub].entries[1] = f->candidates[kHub].entries[0]; }},
        // The slot past the last reads the next list's count, 1: an entry
        // that overlaps and lists the hub, so only the count tells.
        {"a count above 31", [](QfpFarfield* f) { f->candidates[kHub].count = qfpFARFIELDCANDIDATESLOTS + 1; }},
        {"a removed entry still listed",
         [](QfpFarfield* f) {
             const uint16_t gone = f->candidates[kHub].entries[0];
             QfpFarfieldCandidateList saved = f->candidates[kHub];
             QfpFarfieldRemove(f, gone);
             f->candidates[kHub] = saved;
         }},
        {"an entry listing itself", [](QfpFarfield* f) { f->candidates[1].entries[f->candidates[1].count++] = 1; }},
        {"an unfiled entry with a list", [](QfpFarfield* f) { f->candidates[kSmall + 2].count = 1; }},
        {"an unfiled entry marked short", [](QfpFarfield* f) { f->candidatesShort[kSmall + 2] = 1; }},
        {"an index past the entries",
         [](QfpFarfield* f) { f->candidates[kHub].entries[0] = qfpFARFIELDMAXENTRIES; }},
        {"a pair whose fat boxes are apart", [](QfpFarfield* f) {
             f->candidates[1].entries[f->candidates[1].count++] = 2;
             f->candidates[2].entries[f->candidates[2].count++] = 1;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FarfieldWorld w(64, 4000, kWorld, 0.0f);
        FileHubAndCrowd(w.farfield);
        if (HasFatalFailure()) return;
        ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1);
        row.breakIt(w.farfield);
        EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
    }
}

}  // namespace
}  // namespace farfieldcandidatelists
