// Fat boxes and candidates: a refile whose box stays inside its fat box
// finds its pairs among its candidates with no grid search; leaving it files
// a new fat box. Either way the pairs are the walk's, in the walk's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "physics/farfield/farfield.h"
#include "tests/physics/farfield/farfield_walk.h"
#include "tests/physics/farfield/farfield_world.h"

namespace farfieldcandidates {
namespace {

const QfpBoundingBox kWorld = FarfieldBox(0, 0, 0, 100, 100, 100);
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

bool SameBox(const QfpBoundingBox& a, const QfpBoundingBox& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::set<uint16_t> Candidates(const QfpFarfield* farfield, uint16_t entry) {
    const QfpFarfieldCandidateList& list = farfield->candidates[entry];
    return {list.entries, list.entries + list.count};
}

// The entry's partners in the walk's order over the tree as it stands (the
// list reads it backwards).
std::vector<uint16_t> Expected(const QfpFarfield* farfield, uint16_t e, const QfpBoundingBox& box) {
    std::vector<uint16_t> expected = WalkOrder(farfield, FarfieldGrown(box, farfield->margin));
    expected.erase(std::remove(expected.begin(), expected.end(), e), expected.end());
    std::reverse(expected.begin(), expected.end());
    return expected;
}

// A move answers whether the fat box was filed again (a grid search ran).
struct Refiled {
    bool searched;
    bool fatChanged;
};

Refiled RefileAndCompare(QfpFarfield* farfield, uint16_t e, const QfpBoundingBox& box) {
    const std::vector<uint16_t> expected = Expected(farfield, e, box);
    const uint32_t stamp = farfield->grid.stamp;
    const QfpBoundingBox fat = farfield->fatBoxes[e];
    EXPECT_EQ(QfpFarfieldRefile(farfield, e, &box), 1);
    EXPECT_EQ(FarfieldPartners(farfield, e), expected) << "entry " << e;
    for (uint16_t p : expected) {
        const std::vector<uint16_t> theirs = FarfieldPartners(farfield, p);
        EXPECT_TRUE(!theirs.empty() && theirs.front() == e) << "partner " << p << " of " << e;
    }
    return {farfield->grid.stamp != stamp, !SameBox(fat, farfield->fatBoxes[e])};
}

// One entry moved from the same start through the cases of staying inside
// its fat box and leaving it, beside a neighbour whose box reaches into that
// fat box. A row marked `twice` is refiled to its box twice and judged on
// the second refile.
TEST(FarfieldCandidates, MovesInsideTheFatBoxSearchNothingAndMovesOutFileANewOne) {
    // Sides 2: a skin of 2 x qfpFARFIELDSKIN on every side (under the 6.25
    // cell); the neighbour reaches 0.2 into the fat box.
    const float s = 2.0f * qfpFARFIELDSKIN;
    ASSERT_GT(s, 0.3f);
    const float lo = 10.0f - s, hi = 12.0f + s;
    const float up = std::nextafter(hi, 20.0f), down = std::nextafter(lo, 0.0f);
    const float n = hi - 0.2f;
    struct Row {
        const char* name;
        QfpBoundingBox box;
        bool twice;
        bool searched;
        std::vector<uint16_t> partners;
    };
    const Row rows[] = {
        {"a small move", FarfieldBox(10.1f, 10.05f, 9.9f, 12.1f, 12.05f, 11.9f), false, false, {}},
        {"onto the neighbour", FarfieldBox(10 + s - 0.1f, 10, 10, hi - 0.1f, 12, 12), false, false, {1}},
        {"touching the fat box's upper side", FarfieldBox(hi - 2, hi - 2, hi - 2, hi, hi, hi), false, false, {1}},
        {"touching its lower side", FarfieldBox(lo, lo, lo, lo + 2, lo + 2, lo + 2), false, false, {}},
        {"one float past the upper side", FarfieldBox(hi - 2, hi - 2, hi - 2, up, hi, hi), false, true, {1}},
        {"one float past the lower side", FarfieldBox(down, 10.5f, 10.5f, 11.5f, 11.5f, 11.5f), false, true, {}},
        {"one float past on y alone", FarfieldBox(10, 10.5f, 10, 12, up, 12), false, true, {}},
        {"one float past on z alone", FarfieldBox(10, 10, 10.5f, 12, 12, up), false, true, {}},
        {"shrunk inside", FarfieldBox(10.5f, 10.5f, 10.5f, 11.5f, 11.5f, 11.5f), false, false, {}},
        {"grown inside", FarfieldBox(lo, lo, lo, n - 0.01f, n - 0.01f, n - 0.01f), false, false, {}},
        {"grown past it", FarfieldBox(lo - 0.5f, lo, lo, hi + 0.5f, hi, hi), false, true, {1}},
        {"a NaN bound", FarfieldBox(kNan, 10, 10, 12, 12, 12), false, true, {}},
        {"a NaN bound again (never inside)", FarfieldBox(kNan, 10, 10, 12, 12, 12), true, true, {}},
        {"a NaN bound on the neighbour", FarfieldBox(kNan, 10, 10, n + 0.1f, 12, 12), false, true, {1}},
        {"an infinite bound", FarfieldBox(-kInf, 10, 10, 12, 12, 12), false, true, {}},
        {"an infinite bound again (no skin, still inside)", FarfieldBox(-kInf, 10, 10, 12, 12, 12), true, false, {}},
        {"FLT_MAX sides", FarfieldBox(-FLT_MAX, 10, 10, FLT_MAX, 12, 12), false, true, {1}},
        {"FLT_MAX sides again", FarfieldBox(-FLT_MAX, 10, 10, FLT_MAX, 12, 12), true, false, {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FarfieldWorld w(4, 10, kWorld, 0.0f);
        const QfpBoundingBox start = FarfieldBox(10, 10, 10, 12, 12, 12);
        const QfpBoundingBox neighbour = FarfieldBox(n, 10, 10, n + 2, 12, 12);
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, 1, &neighbour), 1);
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &start), 1);
        ASSERT_TRUE(SameBox(w.farfield->fatBoxes[0], FarfieldBox(lo, lo, lo, hi, hi, hi)));
        ASSERT_EQ(Candidates(w.farfield, 0), (std::set<uint16_t>{1}));
        ASSERT_EQ(Candidates(w.farfield, 1), (std::set<uint16_t>{0}));
        ASSERT_TRUE(FarfieldPartners(w.farfield, 0).empty());
        if (row.twice) RefileAndCompare(w.farfield, 0, row.box);
        QfpBoundingBox expectedFat;
        const QfpBoundingBox before = w.farfield->boxes[0];
        QfpFarfieldFatBox(w.farfield, &row.box, &before, &expectedFat);
        const QfpBoundingBox oldFat = w.farfield->fatBoxes[0];
        const Refiled refiled = RefileAndCompare(w.farfield, 0, row.box);
        EXPECT_EQ(refiled.searched, row.searched);
        EXPECT_EQ(FarfieldPartners(w.farfield, 0), row.partners);
        EXPECT_TRUE(SameBox(w.farfield->fatBoxes[0], row.searched ? expectedFat : oldFat));
        EXPECT_EQ(w.farfield->candidatesShort[0], 0);
        EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    }
}

// The skin: a share of the largest side, at most a cell on each axis, none
// for a box that is not finite. The lead: the last move times
// qfpFARFIELDLEAD on its side, only as far as the fat box stays a cell wide.
TEST(FarfieldCandidates, TheSkinFollowsTheLargestSideAndTheLeadTheLastMoveBothAtMostACell) {
    FarfieldWorld w(2, 4, kWorld, 0.0f);
    QfpBoundingBox fat;
    const float k = qfpFARFIELDSKIN, lead = qfpFARFIELDLEAD;
    const QfpBoundingBox flat = FarfieldBox(10, 10, 10, 14, 10, 10);
    QfpFarfieldFatBox(w.farfield, &flat, nullptr, &fat);
    EXPECT_TRUE(SameBox(fat, FarfieldBox(10 - 4 * k, 10 - 4 * k, 10 - 4 * k, 14 + 4 * k, 10 + 4 * k, 10 + 4 * k)));
    const QfpBoundingBox big = FarfieldBox(10, 10, 10, 60, 11, 11);
    QfpFarfieldFatBox(w.farfield, &big, nullptr, &fat);
    EXPECT_TRUE(SameBox(fat, FarfieldBox(3.75f, 3.75f, 3.75f, 66.25f, 17.25f, 17.25f)));
    const QfpBoundingBox huge = FarfieldBox(-FLT_MAX, 0, 0, FLT_MAX, 1, 1);
    QfpFarfieldFatBox(w.farfield, &huge, nullptr, &fat);
    EXPECT_EQ(fat.upper.y, 1 + 6.25f);
    EXPECT_EQ(fat.lower.x, -FLT_MAX);
    for (const QfpBoundingBox& broken : {FarfieldBox(kNan, 0, 0, 1, 1, 1), FarfieldBox(0, 0, 0, 1, kInf, 1)}) {
        QfpFarfieldFatBox(w.farfield, &broken, nullptr, &fat);
        EXPECT_EQ(std::memcmp(&fat, &broken, sizeof fat), 0);
    }
    // Moved +0.25 on x and -0.125 on z since it was filed: the fat box
    // reaches that far ahead on those sides only; a jump takes one cell.
    const QfpBoundingBox box = FarfieldBox(10, 10, 10, 12, 12, 12);
    const QfpBoundingBox before = FarfieldBox(9.75f, 10, 10.125f, 11.75f, 12, 12.125f);
    QfpFarfieldFatBox(w.farfield, &box, &before, &fat);
    const float s = 2 * k;
    EXPECT_TRUE(SameBox(fat, FarfieldBox(10 - s, 10 - s, 10 - s - 0.125f * lead, 12 + s + 0.25f * lead, 12 + s, 12 + s)));
    const QfpBoundingBox far = FarfieldBox(-40, 10, 10, -38, 12, 12);
    QfpFarfieldFatBox(w.farfield, &box, &far, &fat);
    EXPECT_TRUE(SameBox(fat, FarfieldBox(10 - s, 10 - s, 10 - s, 10 - s + 6.25f, 12 + s, 12 + s)));
    // A box whose skin already takes a cell's width has no room for a lead.
    const QfpBoundingBox wide = FarfieldBox(10, 10, 10, 16, 11, 11), wideBefore = FarfieldBox(9, 10, 10, 15, 11, 11);
    QfpFarfieldFatBox(w.farfield, &wide, &wideBefore, &fat);
    EXPECT_EQ(fat.upper.x, 16 + 6 * k);
    const QfpBoundingBox broken = FarfieldBox(kNan, 10, 10, 12, 12, 12);
    QfpFarfieldFatBox(w.farfield, &box, &broken, &fat);
    EXPECT_TRUE(SameBox(fat, FarfieldBox(10 - s, 10 - s, 10 - s, 12 + s, 12 + s, 12 + s)));
}

// Removing an entry drops it from every candidate list; filed again it
// takes candidates afresh, and a neighbour moving inside its own fat box
// never meets the removed box.
TEST(FarfieldCandidates, RemovalAndFilingAgainLeaveNoStaleCandidate) {
    FarfieldWorld w(4, 10, kWorld, 0.0f);
    // Fat boxes overlap, boxes do not; `onto` reaches a's box and stays in b's fat box.
    const float s = 2.0f * qfpFARFIELDSKIN;
    const QfpBoundingBox a = FarfieldBox(10, 10, 10, 12, 12, 12), b = FarfieldBox(12 + 0.6f * s, 10, 10, 14 + 0.6f * s, 12, 12);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &a), 1);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 1, &b), 1);
    ASSERT_EQ(Candidates(w.farfield, 1), (std::set<uint16_t>{0}));
    ASSERT_TRUE(FarfieldPartners(w.farfield, 1).empty());
    ASSERT_EQ(QfpFarfieldRemove(w.farfield, 0), 1);
    EXPECT_TRUE(Candidates(w.farfield, 1).empty());
    EXPECT_TRUE(Candidates(w.farfield, 0).empty());
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    // Onto where a was, inside b's fat box: nothing to pair with.
    const QfpBoundingBox onto = FarfieldBox(12, 10, 10, 14, 12, 12);
    EXPECT_FALSE(RefileAndCompare(w.farfield, 1, onto).searched);
    EXPECT_TRUE(FarfieldPartners(w.farfield, 1).empty());
    // Filed again far away: still no candidate of b's.
    const QfpBoundingBox far = FarfieldBox(80, 80, 80, 82, 82, 82);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &far), 1);
    EXPECT_TRUE(Candidates(w.farfield, 0).empty());
    EXPECT_FALSE(RefileAndCompare(w.farfield, 1, b).searched);
    EXPECT_TRUE(FarfieldPartners(w.farfield, 1).empty());
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    // Removed and filed again where it was: candidates and pairs both ways.
    ASSERT_EQ(QfpFarfieldRemove(w.farfield, 0), 1);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &a), 1);
    EXPECT_EQ(Candidates(w.farfield, 0), (std::set<uint16_t>{1}));
    EXPECT_EQ(Candidates(w.farfield, 1), (std::set<uint16_t>{0}));
    EXPECT_FALSE(RefileAndCompare(w.farfield, 1, onto).searched);
    EXPECT_EQ(FarfieldPartners(w.farfield, 1), (std::vector<uint16_t>{0}));
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

// The check sees a stale candidate, a missing one and a box outside its
// fat box.
TEST(FarfieldCandidates, CheckFindsAStaleOrMissingCandidateAndABoxOutsideItsFatBox) {
    FarfieldWorld w(4, 10, kWorld, 0.0f);
    const QfpBoundingBox a = FarfieldBox(10, 10, 10, 12, 12, 12), b = FarfieldBox(12.5f, 10, 10, 14.5f, 12, 12),
                         c = FarfieldBox(60, 60, 60, 62, 62, 62);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &a), 1);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 1, &b), 1);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 2, &c), 1);
    ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1);
    QfpFarfieldCandidatesAdd(w.farfield, 0, 2);  // fat boxes apart
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
    QfpFarfieldCandidatesRemoveAll(w.farfield, 2);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    // Held by one side only.
    QfpFarfieldCandidateList& list = w.farfield->candidates[1];
    ASSERT_EQ(list.count, 1u);
    list.count = 0;
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
    list.count = 1;
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    QfpFarfieldCandidatesRemoveAll(w.farfield, 1);  // 0 and 1 overlap
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
    w.farfield->candidatesShort[0] = w.farfield->candidatesShort[1] = 1;  // allowed when short
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    ASSERT_EQ(QfpFarfieldRefile(w.farfield, 0, &a), 1);  // a short entry files its fat box again
    EXPECT_EQ(w.farfield->candidatesShort[0], 0);
    ASSERT_EQ(QfpFarfieldRefile(w.farfield, 1, &b), 1);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    // Out on the low side within the same cells: only the box-in-fat-box
    // test can tell.
    const QfpBoundingBox fat = w.farfield->fatBoxes[2];
    w.farfield->fatBoxes[2].lower.x = 60.5f;
    EXPECT_EQ(QfpFarfieldGridCheck(w.farfield), 1);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
    w.farfield->fatBoxes[2] = fat;
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    w.farfield->fatBoxes[2].upper.x = 61.5f;
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
}

// More candidates than a list holds: the entries left short find
// their pairs through the grid, every pair stays exact, and once the crowd
// spreads out the lists are whole again.
TEST(FarfieldCandidates, ACrowdBeyondTheCandidateListsStaysExactAndRecovers) {
    constexpr uint32_t kObjects = 200;  // 199 candidates each, more than a list holds
    FarfieldWorld w(kObjects, 20000, kWorld, 0.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> at(40, 42), spread(2, 96), nudge(-0.2f, 0.2f);
    std::vector<QfpBoundingBox> boxes(kObjects);
    for (uint16_t e = 0; e < kObjects; ++e) {
        const float x = at(rng), y = at(rng), z = at(rng);
        boxes[e] = FarfieldBox(x, y, z, x + 2, y + 2, z + 2);
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &boxes[e]), 1);
    }
    EXPECT_GT(w.farfield->candidatesDropped, 0u);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    EXPECT_EQ(FarfieldTablePairs(w.farfield), FarfieldOverlapsOfFiled(w.farfield));
    for (int round = 0; round < 3; ++round) {
        for (uint16_t e = 0; e < kObjects; ++e) {
            boxes[e] = FarfieldBox(boxes[e].lower.x + nudge(rng), boxes[e].lower.y, boxes[e].lower.z,
                                   boxes[e].upper.x, boxes[e].upper.y + nudge(rng), boxes[e].upper.z);
            RefileAndCompare(w.farfield, e, boxes[e]);
            if (HasFailure()) return;
        }
        ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1);
        ASSERT_EQ(FarfieldTablePairs(w.farfield), FarfieldOverlapsOfFiled(w.farfield));
    }
    // Spread out: every list whole again after each entry's next refile.
    for (uint16_t e = 0; e < kObjects; ++e) {
        const float x = spread(rng), y = spread(rng), z = spread(rng);
        boxes[e] = FarfieldBox(x, y, z, x + 2, y + 2, z + 2);
        RefileAndCompare(w.farfield, e, boxes[e]);
        if (HasFailure()) return;
    }
    for (uint16_t e = 0; e < kObjects; ++e) RefileAndCompare(w.farfield, e, boxes[e]);
    for (uint16_t e = 0; e < kObjects; ++e) EXPECT_EQ(w.farfield->candidatesShort[e], 0) << e;
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    EXPECT_EQ(FarfieldTablePairs(w.farfield), FarfieldOverlapsOfFiled(w.farfield));
    EXPECT_EQ(w.table->dropped, 0u);
}

// Long runs of small moves (mostly inside the fat box), jumps, growth,
// broken bounds, removals and filing again, at 60 and 1023 entries: after
// every refile the partners are the walk's, in its order; the far field
// stays sound and its pairs equal brute force; both paths are taken often.
TEST(FarfieldCandidates, LongRandomRunsPairAsTheWalkAndBruteForce) {
    const float values[] = {kNan, kInf, -kInf, FLT_MAX, -FLT_MAX, 0.0f, 100.0f, 101.0f};
    for (const uint32_t objects : {60u, 1023u}) {
        SCOPED_TRACE(objects);
        FarfieldWorld w(objects, 40000, kWorld, 0.05f);
        std::mt19937 rng(objects);
        std::uniform_real_distribution<float> nudge(-0.25f, 0.25f);
        std::vector<QfpBoundingBox> boxes(objects);
        std::vector<uint8_t> filed(objects, 1);
        const auto fresh = [&] { return FarfieldRandomCube(rng); };
        for (uint16_t e = 0; e < objects; ++e) {
            boxes[e] = fresh();
            ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &boxes[e]), 1);
        }
        int inside = 0, outside = 0;
        for (int step = 0; step < 8000; ++step) {
            const auto e = static_cast<uint16_t>(rng() % objects);
            const uint32_t kind = rng() % 40;
            QfpBoundingBox& b = boxes[e];
            if (!filed[e]) {
                b = kind < 20 ? b : fresh();
                ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &b), 1);
                filed[e] = 1;
                continue;
            }
            if (kind == 0) {
                ASSERT_EQ(QfpFarfieldRemove(w.farfield, e), 1);
                filed[e] = 0;
                continue;
            }
            if (kind == 1) {
                b = fresh();
            } else if (kind == 2) {
                QfpFarfieldAxis(rng() % 2 ? b.lower : b.upper, static_cast<int>(rng() % 3)) = values[rng() % 8];
            } else if (kind == 3 && !std::isfinite(b.lower.x + b.lower.y + b.lower.z + b.upper.x + b.upper.y + b.upper.z)) {
                b = fresh();
            } else {
                b = FarfieldBox(b.lower.x + nudge(rng), b.lower.y + nudge(rng), b.lower.z + nudge(rng),
                                b.upper.x + nudge(rng), b.upper.y + nudge(rng), b.upper.z + nudge(rng));
            }
            const Refiled refiled = RefileAndCompare(w.farfield, e, b);
            if (HasFailure()) return;
            ++(refiled.searched ? outside : inside);
            if (step % 400 == 0) {
                ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1) << "step " << step;
                ASSERT_TRUE(FarfieldPairsExact(w.farfield)) << "step " << step;
            }
        }
        EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
        EXPECT_TRUE(FarfieldPairsExact(w.farfield));
        EXPECT_GT(inside, 2000);
        EXPECT_GT(outside, 400);
        EXPECT_EQ(w.table->dropped, 0u);
        // Only boxes stretched across a quarter of the world or more (a
        // bound set far off) meet more than a list holds: the small boxes
        // around them stay whole.
        for (uint16_t e = 0; e < objects; ++e) {
            if (!filed[e] || w.farfield->candidatesShort[e] == 0) continue;
            const QfpBoundingBox& fat = w.farfield->fatBoxes[e];
            bool huge = false;
            for (int axis = 0; axis < 3; ++axis) {
                const float extent = QfpFarfieldAxis(fat.upper, axis) - QfpFarfieldAxis(fat.lower, axis);
                huge = huge || !(extent < 25.0f);
            }
            EXPECT_TRUE(huge) << "entry " << e;
        }
    }
}

// A box of unbounded extent meets every other: its own list runs out of
// room, so it is short and finds its pairs through the grid, but every
// small box keeps it in a whole list of its own; once it is small again,
// every list is whole.
TEST(FarfieldCandidates, AHugeBoxIsShortButLeavesItsNeighboursWhole) {
    FarfieldWorld w(300, 20000, kWorld, 0.0f);
    std::mt19937 rng(9);
    std::vector<QfpBoundingBox> boxes(300);
    boxes[0] = FarfieldBox(-kInf, 0, 0, 100, 100, 100);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &boxes[0]), 1);
    for (uint16_t e = 1; e < 300; ++e) {
        boxes[e] = FarfieldRandomCube(rng);
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &boxes[e]), 1);
    }
    const auto check = [&] {
        EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
        EXPECT_EQ(FarfieldTablePairs(w.farfield), FarfieldOverlapsOfFiled(w.farfield));
    };
    check();
    EXPECT_EQ(w.farfield->candidatesShort[0], 1);
    EXPECT_EQ(w.farfield->candidates[0].count, qfpFARFIELDCANDIDATESLOTS);
    for (uint16_t e = 1; e < 300; ++e) {
        ASSERT_EQ(w.farfield->candidatesShort[e], 0) << e;
        EXPECT_EQ(Candidates(w.farfield, e).count(0), 1u) << e;
    }
    // Moves of the small ones find the huge one among their candidates; its
    // own refiles search.
    std::uniform_real_distribution<float> nudge(-0.3f, 0.3f);
    for (int round = 0; round < 3; ++round) {
        for (uint16_t e = 0; e < 300; ++e) {
            const float d = e == 0 ? 0.0f : nudge(rng);
            boxes[e] = FarfieldBox(boxes[e].lower.x + d, boxes[e].lower.y, boxes[e].lower.z, boxes[e].upper.x + d,
                                   boxes[e].upper.y, boxes[e].upper.z);
            const Refiled refiled = RefileAndCompare(w.farfield, e, boxes[e]);
            if (e == 0) {
                EXPECT_TRUE(refiled.searched);
            }
            if (HasFailure()) return;
        }
        check();
    }
    for (uint16_t e = 1; e < 300; ++e) EXPECT_EQ(w.farfield->candidatesShort[e], 0) << e;
    // Small again: whole at its next refile; removed: held by no list.
    boxes[0] = FarfieldBox(50, 50, 50, 51, 51, 51);
    RefileAndCompare(w.farfield, 0, boxes[0]);
    EXPECT_EQ(w.farfield->candidatesShort[0], 0);
    check();
    ASSERT_EQ(QfpFarfieldRemove(w.farfield, 0), 1);
    for (uint16_t e = 1; e < 300; ++e) EXPECT_EQ(Candidates(w.farfield, e).count(0), 0u) << e;
    check();
}

}  // namespace
}  // namespace farfieldcandidates
