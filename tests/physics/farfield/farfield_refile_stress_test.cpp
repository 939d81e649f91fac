// Long random runs of refiles, removals and insertions over crowded,
// spread, point-like, huge and flat worlds, and crowds that gather in one
// spot beyond the candidate table and spread again, with bounds on half
// planes and world faces and broken bounds: after every step each filed
// entry sits where a descent from the root over the tree as it stands could
// have put it (worked out here from the node words alone), the refiled or
// inserted entry's partners come in the walk's order, a removed one has
// none, and the table equals brute force.
// QF_STRESS_SEEDS, QF_STRESS_STEPS and QF_STRESS_BASE make the runs longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "physics/farfield/farfield.h"
#include "tests/physics/farfield/farfield_walk.h"
#include "tests/physics/farfield/farfield_world.h"

namespace farfieldrefilestress {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
// The two weights for the split planes used by LowEnd and HighStart, given bit for bit.
const float kLarge = std::bit_cast<float>(0x3F19999Au), kSmall = std::bit_cast<float>(0x3ECCCCCCu);

float Ax(const QfVector3& v, int a) { return QfpFarfieldAxis(v, a); }
// Where the low child ends on an axis: a mix of the node's bounds l and u using the two weights.
float LowEnd(float l, float u) { return kLarge * u + kSmall * l; }
// Where the high child starts on an axis: the same mix with the weights swapped.
float HighStart(float l, float u) { return kLarge * l + kSmall * u; }

// Octant bit a picks the high side on axis a: the child's lower bound rises to HighStart;
// otherwise its upper bound falls to LowEnd. Octant 5 (bits 0 and 2) takes the high side on x and
// z and the low side on y.
QfpBoundingBox ChildOf(const QfpBoundingBox& b, int octant) {
    QfpBoundingBox c = b;
    for (int a = 0; a < 3; ++a) {
        const float l = Ax(b.lower, a), u = Ax(b.upper, a);
        if (octant >> a & 1) {
            QfpFarfieldAxis(c.lower, a) = HighStart(l, u);
        } else {
            QfpFarfieldAxis(c.upper, a) = LowEnd(l, u);
        }
    }
    return c;
}
// A box fits only if it lies strictly beyond the split on every axis, so one lying exactly on a
// plane does not fit. A NaN bound fails every comparison and so never fits.
bool FitsOctant(const QfpBoundingBox& box, const QfpBoundingBox& node, int octant) {
    for (int a = 0; a < 3; ++a) {
        const float l = Ax(node.lower, a), u = Ax(node.upper, a);
        const bool fits = octant >> a & 1 ? Ax(box.lower, a) > HighStart(l, u) : Ax(box.upper, a) < LowEnd(l, u);
        if (!fits) return false;
    }
    return true;
}
bool AnyOctant(const QfpBoundingBox& box, const QfpBoundingBox& node) {
    for (int o = 0; o < 8; ++o) {
        if (FitsOctant(box, node, o)) return true;
    }
    return false;
}
// Inclusive: a box touching a world face still counts as inside.
bool InsideWorld(const QfpBoundingBox& box, const QfpBoundingBox& w) {
    for (int a = 0; a < 3; ++a) {
        if (Ax(box.lower, a) < Ax(w.lower, a) || Ax(box.upper, a) > Ax(w.upper, a)) return false;
    }
    return true;
}

// Whether a descent from the root over the tree as it stands could have put
// the entry where it sits (with its flag), worked out independently.
std::string Placeable(const QfpFarfield* f, uint16_t e) {
    // The location packs the node above six bits of slot, so 197 reads as node 3, slot 5. Slot 63
    // is the node's own list; slots 0 to 7 are its octant lists.
    const uint16_t loc = f->locations[e];
    const uint16_t node = loc >> 6, slot = loc & 63;
    const QfpBoundingBox& box = f->boxes[e];
    std::vector<std::pair<uint16_t, int>> path;  // (node, octant taken in it)
    // Climbs to the root, reading the parent from bits 10 to 19 and the octant taken from bits 20
    // to 22.
    for (uint16_t n = node; n != 0;) {
        const uint32_t word = f->nodes[n].word;
        const uint16_t parent = word >> 10 & 0x3FF;
        path.push_back({parent, static_cast<int>(word >> 20 & 7)});
        n = parent;
    }
    // Puts the path root first, so the descent below replays from the world box.
    std::reverse(path.begin(), path.end());
    // An entry in the root's own list is correctly placed unless its box is inside the world and
    // fits some octant.
    if (node == 0 && slot == 63) {
        if (!InsideWorld(box, f->worldBox) || !AnyOctant(box, f->worldBox)) return "";
        return "root own list but fits an octant";
    }
    if (!InsideWorld(box, f->worldBox)) return "outside world but not in root list";
    QfpBoundingBox nb = f->worldBox;
    // Each step of the recorded path must be one the box fits.
    for (auto [n, o] : path) {
        if (!FitsOctant(box, nb, o)) return "path octant not fitting at node " + std::to_string(n);
        nb = ChildOf(nb, o);
    }
    // A node's own list is correct only when no octant of that node fits.
    if (slot == 63) return AnyOctant(box, nb) ? "own list but fits an octant" : "";
    if (!FitsOctant(box, nb, slot)) return "leaf octant not fitting";
    const QfpBoundingBox child = ChildOf(nb, slot);
    // Find the item to read its flag.
    uint16_t item = qfpFARFIELDNONE;
    // The list head comes from the low ten bits of the child slot. The whole list is scanned and
    // the last match is kept.
    for (uint16_t n = f->nodes[node].children[slot] & 0x3FF; n != qfpFARFIELDNONE; n = f->entryNodes[n].next) {
        if ((f->entryNodes[n].item & 0x3FF) == e) item = n;
    }
    if (item == qfpFARFIELDNONE) return "not in its list";
    const bool flag = (f->entryNodes[item].item & qfpFARFIELDDESCENDABLE) != 0;
    // The flag must say whether the box could descend further, that is, whether it fits an octant
    // of the child.
    if (flag != AnyOctant(box, child)) return "flag wrong";
    return "";
}

// A bound exactly on (or one float either side of) some half plane of a
// node in the tree.
float PlaneNear(const QfpFarfield* f, std::mt19937& rng, int axis) {
    // Random path down from the root along existing nodes.
    QfpBoundingBox nb = f->worldBox;
    uint16_t n = 0;
    for (int depth = 0; depth < 12; ++depth) {
        const int o = static_cast<int>(rng() % 8);
        const uint16_t slot = f->nodes[n].children[o];
        // Stops at a leaf slot or, one time in four, early. nb is then the child region chosen, at
        // most twelve levels down.
        if ((slot & qfpFARFIELDLEAF) || rng() % 4 == 0) {
            nb = ChildOf(nb, o);
            break;
        }
        nb = ChildOf(nb, o);
        n = slot;
    }
    const float l = Ax(nb.lower, axis), u = Ax(nb.upper, axis);
    float v = 0;
    // Picks one of the region's four planes on this axis: the two split planes or its two faces.
    switch (rng() % 4) {
    case 0: v = LowEnd(l, u); break;
    case 1: v = HighStart(l, u); break;
    case 2: v = l; break;
    default: v = u; break;
    }
    // d of -1, 0 or 1 moves the value one float down, not at all, or one float up.
    const int d = static_cast<int>(rng() % 3) - 1;
    if (d < 0) v = std::nextafter(v, -kInf);
    if (d > 0) v = std::nextafter(v, kInf);
    return v;
}

struct Config {
    const char* name;
    QfpBoundingBox world;
    float margin;
    uint32_t objects;
    float cluster;  // boxes gather within this many units of the world's low corner
    float size = 0.01f;  // half-size as a share of the cluster
    int centres = 0;     // boxes gather at this many points (0: spread)
    int crowdEvery = 0;  // every so many steps the boxes crowd into one spot, then spread again
};

void RunConfig(const Config& cfg, unsigned seed, int steps) {
    SCOPED_TRACE(cfg.name);
    SCOPED_TRACE(seed);
    // Pair capacity is far above what these worlds fill; dropped is checked against it at the end.
    FarfieldWorld w(cfg.objects, 200000, cfg.world, cfg.margin);
    QfpFarfield* f = w.farfield;
    f->randomState = seed;  // the far field's octant bits
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    // The x axis sets both the low corner and the span for all three axes. In the huge world the x
    // width overflows to infinity, so spread becomes the cluster value 1e30; in the flat world it
    // is 100.
    const float lo = cfg.world.lower.x, spread = std::min(cfg.cluster, cfg.world.upper.x - cfg.world.lower.x);
    float span = spread;
    std::vector<QfpBoundingBox> boxes(cfg.objects);
    std::vector<bool> filed(cfg.objects, false);
    // The bounds that kind 8 writes: NaN, both infinities, the largest finite floats of either
    // sign, and zero.
    const float specials[] = {kNan, kInf, -kInf, kMax, -kMax, 0.0f};
    std::vector<float> centres(3 * cfg.centres);
    for (float& c : centres) c = lo + span * unit(rng);
    // Builds a box centred uniformly in the cube from lo to lo + span on each axis, or, with
    // centres, within span × 1e-5 of a random centre. Its half-size is up to span × size, or
    // twenty times that one time in three. With span 100 and size 0.01, that is up to 1 or up to
    // 20.
    const auto fresh = [&] {
        float x = lo + span * unit(rng), y = lo + span * unit(rng), z = lo + span * unit(rng);
        if (cfg.centres > 0) {
            const uint32_t k = rng() % cfg.centres;
            x = centres[3 * k] + span * 1e-5f * unit(rng);
            y = centres[3 * k + 1] + span * 1e-5f * unit(rng);
            z = centres[3 * k + 2] + span * 1e-5f * unit(rng);
        }
        const float h = span * (rng() % 3 == 0 ? 20 * cfg.size : cfg.size) * unit(rng);
        return FarfieldBox(x - h, y - h, z - h, x + h, y + h, z + h);
    };
    // About a quarter of the entries start unfiled, so early steps also exercise inserts.
    for (uint16_t e = 0; e < cfg.objects; ++e) {
        if (rng() % 4 == 0) continue;
        boxes[e] = fresh();
        ASSERT_EQ(QfpFarfieldInsert(f, e, &boxes[e]), 1);
        filed[e] = true;
    }
    int stays = 0, moves = 0, wentShort = 0, wentWhole = 0;
    // The last seen candidatesShort value per entry, used to count changes in either direction.
    std::vector<uint8_t> wasShort(cfg.objects, 0);
    // Expected partners are WalkOrder over the grown box, without e itself, reversed because the
    // newest pair heads the list.
    const auto walkOrder = [&](uint16_t e, const QfpBoundingBox& b) {
        std::vector<uint16_t> order = WalkOrder(f, FarfieldGrown(b, f->margin));
        order.erase(std::remove(order.begin(), order.end(), e), order.end());
        std::reverse(order.begin(), order.end());
        return order;
    };
    for (int step = 0; step < steps; ++step) {
        // Phases alternate every crowdEvery steps, starting with a crowd. With 300, steps 0 to 299
        // crowd and steps 300 to 599 spread.
        const bool crowding = cfg.crowdEvery > 0 && step / cfg.crowdEvery % 2 == 0;
        // While crowding, span shrinks to 0.2 percent (for example, 100 becomes 0.2), so fresh
        // boxes pile into one spot.
        if (cfg.crowdEvery > 0) span = crowding ? spread * 0.002f : spread;
        const auto e = static_cast<uint16_t>(rng() % cfg.objects);
        // Chooses the action for a filed entry. 0 removes it; 1 and 2 give a fresh box (1 to 29 in
        // crowding configs); 3 to 5 put a bound near a half plane; 6 and 7 put one on a world
        // face; 8 writes a special value; 9 grows the box and 10 shrinks it; 11 keeps it; the rest
        // nudge it.
        const uint32_t kind = rng() % 40;
        if (!filed[e]) {
            boxes[e] = fresh();
            // Taken before the insert, from the tree as it stood.
            const std::vector<uint16_t> expected = walkOrder(e, boxes[e]);
            ASSERT_EQ(QfpFarfieldInsert(f, e, &boxes[e]), 1);
            filed[e] = true;
            ASSERT_EQ(FarfieldPartners(f, e), expected) << "step " << step << " entry " << e;
        } else if (kind == 0) {
            ASSERT_EQ(QfpFarfieldRemove(f, e), 1);
            filed[e] = false;
            ASSERT_TRUE(FarfieldPartners(f, e).empty()) << "step " << step << " entry " << e;
        } else {
            QfpBoundingBox& b = boxes[e];
            if (kind < 3 || (cfg.crowdEvery > 0 && kind < 30)) {
                b = fresh();
            } else if (kind < 6) {
                const int a = static_cast<int>(rng() % 3);
                // Offset by the margin so that the grown bound, not the raw one, lands near the
                // plane.
                QfpFarfieldAxis(rng() % 2 ? b.lower : b.upper, a) = PlaneNear(f, rng, a) + (rng() % 2 ? f->margin : -f->margin);
            } else if (kind < 8) {
                const int a = static_cast<int>(rng() % 3);
                // Likewise, the grown bound lands exactly on the world face.
                QfpFarfieldAxis(rng() % 2 ? b.lower : b.upper, a) =
                    rng() % 2 ? Ax(cfg.world.lower, a) + f->margin : Ax(cfg.world.upper, a) - f->margin;
            } else if (kind == 8) {
                QfpFarfieldAxis(rng() % 2 ? b.lower : b.upper, static_cast<int>(rng() % 3)) = specials[rng() % 6];
            } else if (kind < 11) {
                // g lies in [1, 2): kind 9 scales each half-extent about the centre by g, and kind
                // 10 by 1/g.
                const float g = 1.0f + unit(rng);
                for (int a = 0; a < 3; ++a) {
                    const float c = 0.5f * (Ax(b.lower, a) + Ax(b.upper, a)), h = 0.5f * (Ax(b.upper, a) - Ax(b.lower, a));
                    QfpFarfieldAxis(b.lower, a) = c - h * (kind == 9 ? g : 1 / g);
                    QfpFarfieldAxis(b.upper, a) = c + h * (kind == 9 ? g : 1 / g);
                }
            } else if (kind == 11) {
                // same box
            } else {
                // Shifts both bounds by the same amount, up to half a percent of span per axis, so
                // the box's size holds.
                const float d = span * 0.005f;
                for (int a = 0; a < 3; ++a) {
                    const float m = d * (2 * unit(rng) - 1);
                    QfpFarfieldAxis(b.lower, a) += m;
                    QfpFarfieldAxis(b.upper, a) += m;
                }
            }
            const std::vector<uint16_t> expected = walkOrder(e, b);
            const uint16_t before = f->locations[e];
            ASSERT_EQ(QfpFarfieldRefile(f, e, &b), 1);
            ASSERT_EQ(FarfieldPartners(f, e), expected) << "step " << step << " entry " << e;
            // A refile that leaves the location unchanged counts as a stay; any other refile
            // counts as a move.
            ++(f->locations[e] == before ? stays : moves);
        }
        // Counts entries whose candidate list became short, or whole again, during this step.
        for (uint16_t x = 0; x < cfg.objects; ++x) {
            wentShort += f->candidatesShort[x] > wasShort[x];
            wentWhole += f->candidatesShort[x] < wasShort[x];
            wasShort[x] = f->candidatesShort[x];
        }
        // The touched entry is checked on every step; every filed entry is checked on the sweep
        // below.
        if (filed[e]) {
            const std::string why = Placeable(f, e);
            ASSERT_EQ(why, "") << "step " << step << " entry " << e;
        }
        // Step 0 and the last step are always swept.
        if (step % 97 == 0 || step == steps - 1) {
            ASSERT_EQ(QfpFarfieldCheck(f), 1) << "step " << step;
            ASSERT_EQ(QfpFarfieldGridCheck(f), 1) << "step " << step;
            for (uint16_t x = 0; x < cfg.objects; ++x) {
                if (filed[x]) {
                    ASSERT_EQ(Placeable(f, x), "") << "step " << step << " entry " << x;
                }
            }
            // The brute-force table comparison runs only while no NaN is present; the other checks
            // above still run.
            if (!FarfieldAnyNan(f)) {
                ASSERT_EQ(FarfieldTablePairs(f), FarfieldOverlapsOfFiled(f)) << "step " << step;
            }
        }
    }
    EXPECT_EQ(w.table->dropped, 0u);
    // Both paths are taken often.
    EXPECT_GT(stays, steps / (cfg.crowdEvery > 0 ? 8 : 4));
    // Moves must exceed one percent of the steps.
    EXPECT_GT(moves, steps / 100);
    // Crowds overflow the candidate table, and spreading makes lists whole.
    if (cfg.crowdEvery > 0) {
        EXPECT_GT(wentShort, steps / 100);
        EXPECT_GT(wentWhole, steps / 100);
    }
    // Prints the counts whenever QF_STRESS_VERBOSE is set, to any value.
    if (std::getenv("QF_STRESS_VERBOSE")) std::printf("%s: short %d whole %d\n", cfg.name, wentShort, wentWhole);
}

TEST(FarfieldRefileStress, EveryEntryStaysWhereADescentCouldHavePutIt) {
    const char* s = std::getenv("QF_STRESS_SEEDS");
    const char* n = std::getenv("QF_STRESS_STEPS");
    // The defaults are one seed, 1200 steps and base seed 1; the seeds run as base, base + 1, and
    // so on.
    const int seeds = s ? std::atoi(s) : 1;
    const int steps = n ? std::atoi(n) : 1200;
    const unsigned base = std::getenv("QF_STRESS_BASE") ? static_cast<unsigned>(std::atoi(std::getenv("QF_STRESS_BASE"))) : 1;
    // Fields go in order: name, world, margin, objects, cluster, then the optional size, centres
    // and crowdEvery.
    const Config configs[] = {
        {"spread 300", FarfieldBox(0, 0, 0, 100, 100, 100), 0.05f, 300, 100},
        {"clustered 1023", FarfieldBox(0, 0, 0, 100, 100, 100), 0.01f, 1023, 3},
        {"clustered 200 no margin", FarfieldBox(-50, -50, -50, 50, 50, 50), 0.0f, 200, 2},
        {"huge world", FarfieldBox(-kMax, -kMax, -kMax, kMax, kMax, kMax), 0.5f, 200, 1e30f},
        {"flat world", FarfieldBox(0, 0, 0, 100, 0, 100), 0.0f, 200, 100},
        {"spread 1023", FarfieldBox(0, 0, 0, 100, 100, 100), 0.05f, 1023, 100},
        {"points 1023", FarfieldBox(0, 0, 0, 100, 100, 100), 0.0f, 1023, 100, 1e-6f, 40},
        {"points 1023 x15", FarfieldBox(0, 0, 0, 100, 100, 100), 0.0f, 1023, 100, 1e-6f, 15},
        {"points 600 margin", FarfieldBox(0, 0, 0, 100, 100, 100), 0.001f, 600, 100, 1e-6f, 25},
        {"tiny spread 1023", FarfieldBox(0, 0, 0, 100, 100, 100), 0.0f, 1023, 100, 1e-4f},
        {"crowding 1023", FarfieldBox(0, 0, 0, 100, 100, 100), 0.01f, 1023, 100, 0.01f, 0, 300},
        {"crowding 200 no margin", FarfieldBox(0, 0, 0, 100, 100, 100), 0.0f, 200, 100, 0.05f, 0, 300},
    };
    for (const Config& c : configs) {
        for (int k = 0; k < seeds; ++k) {
            RunConfig(c, base + static_cast<unsigned>(k), steps);
            // Stops at the first failing run rather than piling up further failures.
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace farfieldrefilestress
