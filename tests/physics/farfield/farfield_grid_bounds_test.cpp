// The far field's grid at its bounds. Every entry sits in one list, that of
// its fat box's lower corner (fine cell, coarse cell or the wide list), and
// a search visits the lists from one cell below its box's first cell to its
// last; that this finds every overlap rests on the mapping from bounds to
// cells being monotonic and clamped. Here: boxes on cell and coarse cell
// boundaries, touching there, beyond the world box, upside down and not
// finite, in worlds that are flat, upside down, not numbers, of the largest
// extent, tiny, or far from the origin, through inserts, removes, refiles
// and moved refiles. The pairs stay the walk's, in its order, and brute
// force's, and the far field's check holds. And the check finds each kind of
// broken grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "physics/farfield/farfield.h"
#include "tests/physics/farfield/farfield_walk.h"
#include "tests/physics/farfield/farfield_world.h"

namespace farfieldgridbounds {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = FLT_MAX;

float Ax(const QfVector3& v, int axis) { return QfpFarfieldAxis(v, axis); }

QfpBoundingBox Point(float x, float y, float z) { return FarfieldBox(x, y, z, x, y, z); }

bool Finite(const QfpBoundingBox& b) {
    return std::isfinite(b.lower.x) && std::isfinite(b.lower.y) && std::isfinite(b.lower.z) &&
           std::isfinite(b.upper.x) && std::isfinite(b.upper.y) && std::isfinite(b.upper.z);
}

// Which kind of list an entry sits in.
enum Kind { kCell, kCoarse, kWide, kNone };
Kind KindOf(const QfpFarfield* farfield, uint16_t entry) {
    const uint16_t list = farfield->grid.nodes[entry].list;
    if (list == qfpFARFIELDGRIDNONE) return kNone;
    if (list < qfpFARFIELDGRIDCOARSE) return kCell;
    return list < qfpFARFIELDGRIDWIDE ? kCoarse : kWide;
}

// The pairs a removal and an insertion of `box` would give `entry`: the
// walk's, read backwards, itself left out.
std::vector<uint16_t> Expected(const QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox& box) {
    std::vector<uint16_t> expected = WalkOrder(farfield, FarfieldGrown(box, farfield->margin));
    expected.erase(std::remove(expected.begin(), expected.end(), entry), expected.end());
    std::reverse(expected.begin(), expected.end());
    return expected;
}

// Checks what filing `entry` left: its partners as expected, and it at the
// front of each partner's list.
void ExpectFiled(const QfpFarfield* farfield, uint16_t entry, const std::vector<uint16_t>& expected) {
    EXPECT_EQ(FarfieldPartners(farfield, entry), expected) << "entry " << entry;
    for (uint16_t p : expected) {
        const std::vector<uint16_t> theirs = FarfieldPartners(farfield, p);
        EXPECT_TRUE(!theirs.empty() && theirs.front() == entry) << "partner " << p << " of " << entry;
    }
}

void Insert(QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox& box) {
    const std::vector<uint16_t> expected = Expected(farfield, entry, box);
    ASSERT_EQ(QfpFarfieldInsert(farfield, entry, &box), 1);
    ExpectFiled(farfield, entry, expected);
}

void Refile(QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox& box) {
    const std::vector<uint16_t> expected = Expected(farfield, entry, box);
    ASSERT_EQ(QfpFarfieldRefile(farfield, entry, &box), 1);
    ExpectFiled(farfield, entry, expected);
}

// A moved refile of a box the entry holds already changes nothing.
void RefileMoved(QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox& box) {
    if (QfpFarfieldHoldsBox(farfield, entry, &box)) {
        const std::vector<uint16_t> before = FarfieldPartners(farfield, entry);
        ASSERT_EQ(QfpFarfieldRefileMoved(farfield, entry, &box), 0);
        EXPECT_EQ(FarfieldPartners(farfield, entry), before);
        return;
    }
    const std::vector<uint16_t> expected = Expected(farfield, entry, box);
    ASSERT_EQ(QfpFarfieldRefileMoved(farfield, entry, &box), 1);
    ExpectFiled(farfield, entry, expected);
}

// A case's name as a test's: its letters and digits, '_' for the rest.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

const QfpBoundingBox kWorld = FarfieldBox(0, 0, 0, 100, 100, 100);

// Two boxes and whether they overlap, filed in both orders and by a refile
// onto the other, in one world. B sits in the list named; A's search must
// find it, mostly one cell (or coarse cell) below A's first.
struct PairCase {
    const char* name;
    QfpBoundingBox world;
    QfpBoundingBox a, b;
    bool overlap;
    Kind bKind;
};

const PairCase kPairCases[] = {
    // B's fat box 4.5 to 7.5: cells 0 and 1, in cell 0's list; A in cell 1.
    {"cell below on x", kWorld, Point(6.9f, 5.5f, 5.5f), FarfieldBox(5, 5, 5, 7, 7, 7), true, kCell},
    {"cell below on y", kWorld, Point(5.5f, 6.9f, 5.5f), FarfieldBox(5, 5, 5, 7, 7, 7), true, kCell},
    {"cell below on z", kWorld, Point(5.5f, 5.5f, 6.9f), FarfieldBox(5, 5, 5, 7, 7, 7), true, kCell},
    {"cell below on every axis", kWorld, Point(6.9f, 6.9f, 6.9f), FarfieldBox(5, 5, 5, 7, 7, 7), true, kCell},
    {"just past the upper bound", kWorld, Point(std::nextafter(7.0f, 8.0f), 6, 6), FarfieldBox(5, 5, 5, 7, 7, 7),
     false, kCell},
    // B's fat box 15 to 45: cells 2 to 7, coarse cells 0 and 1; A in coarse cell 1.
    {"coarse cell below on x", kWorld, Point(30, 22, 22), FarfieldBox(20, 20, 20, 40, 40, 40), true, kCoarse},
    {"coarse cell below on y", kWorld, Point(22, 30, 22), FarfieldBox(20, 20, 20, 40, 40, 40), true, kCoarse},
    {"coarse cell below on z", kWorld, Point(22, 22, 30), FarfieldBox(20, 20, 20, 40, 40, 40), true, kCoarse},
    {"coarse cell below on every axis", kWorld, Point(39, 39, 39), FarfieldBox(20, 20, 20, 40, 40, 40), true,
     kCoarse},
    // A coarse B reached from an odd fine cell (bits of one axis's cell
    // next to another's when the range is shifted down).
    {"coarse cell below from odd cells", kWorld, Point(26, 32, 38), FarfieldBox(20, 20, 20, 40, 40, 40), true,
     kCoarse},
    {"touching at a cell boundary", kWorld, Point(6.25f, 6.25f, 6.25f), FarfieldBox(5, 5, 5, 6.25f, 6.25f, 6.25f),
     true, kCell},
    {"touching at a coarse boundary", kWorld, Point(25, 25, 25), FarfieldBox(10, 10, 10, 25, 25, 25), true, kCoarse},
    {"flat box on a cell boundary", kWorld, Point(6, 6, 6.25f), FarfieldBox(5, 5, 6.25f, 7, 7, 6.25f), true, kCell},
    {"both below the world", kWorld, Point(-20, -20, -20), FarfieldBox(-30, -30, -30, -20, -20, -20), true, kCell},
    {"both above the world", kWorld, Point(120, 120, 120), FarfieldBox(120, 120, 120, 130, 130, 130), true, kCell},
    // B's fat box 92.75 to 146.25: cells 14 and 15; A on the world's face, cell 15.
    {"on the world's upper face", kWorld, Point(100, 100, 100), FarfieldBox(99, 99, 99, 140, 140, 140), true, kCell},
    {"upside-down query", kWorld, FarfieldBox(6.9f, 6.9f, 6.9f, 5.5f, 5.5f, 5.5f), FarfieldBox(5, 5, 5, 7, 7, 7),
     true, kCell},
    {"upside-down entry", kWorld, FarfieldBox(5, 5, 5, 14, 14, 14), FarfieldBox(13, 13, 13, 5.5f, 5.5f, 5.5f), true,
     kCell},
    {"upside-down apart", kWorld, FarfieldBox(5, 5, 5, 12, 12, 12), FarfieldBox(13, 13, 13, 5.5f, 5.5f, 5.5f), false,
     kCell},
    {"not a number", kWorld, Point(6, 6, 6), FarfieldBox(kNan, 5, 5, 7, 7, 7), true, kWide},
    {"infinite", kWorld, Point(6, 6, 6), FarfieldBox(-kInf, 5, 5, 7, 7, 7), true, kWide},
    // Its fat box stays finite: cells 0 to 2 on every axis, coarse cell 0.
    {"largest finite", kWorld, Point(6, 6, 6), FarfieldBox(-kMax, 5, 5, 7, 7, 7), true, kCoarse},
    {"every cell", kWorld, Point(50, 50, 50), FarfieldBox(0, 0, 0, 100, 100, 100), true, kWide},
    // Cells of 1.25e37: B's fat box reaches cells 7 and 8; A in cell 8.
    {"world of huge cells", FarfieldBox(-1e38f, -1e38f, -1e38f, 1e38f, 1e38f, 1e38f), Point(5e35f, 5e35f, 5e35f),
     FarfieldBox(-1e36f, -1e36f, -1e36f, 1e36f, 1e36f, 1e36f), true, kCell},
    {"world flat on y", FarfieldBox(0, 50, 0, 100, 50, 100), Point(6.9f, 50, 5.5f), FarfieldBox(5, 40, 5, 7, 60, 7),
     true, kCell},
    {"world of the largest extent", FarfieldBox(-kMax, -kMax, -kMax, kMax, kMax, kMax), Point(6.9f, 6.9f, 6.9f),
     FarfieldBox(5, 5, 5, 7, 7, 7), true, kCell},
    {"upside-down world", FarfieldBox(100, 100, 100, 0, 0, 0), Point(6.9f, 6.9f, 6.9f),
     FarfieldBox(5, 5, 5, 7, 7, 7), true, kCell},
    {"world not a number", FarfieldBox(kNan, 0, 0, 100, 100, 100), Point(6.9f, 6.9f, 6.9f),
     FarfieldBox(5, 5, 5, 7, 7, 7), true, kCell},
    // Cells of 10 where a float steps by 1.
    {"world far from the origin", FarfieldBox(1e7f, 1e7f, 1e7f, 1e7f + 160, 1e7f + 160, 1e7f + 160),
     Point(1e7f + 22, 1e7f + 22, 1e7f + 22), FarfieldBox(1e7f + 15, 1e7f + 15, 1e7f + 15, 1e7f + 25, 1e7f + 25, 1e7f + 25),
     true, kCell},
    // Cells of 6.25e-39: bounds beyond a few cells overflow to the last.
    {"tiny world", FarfieldBox(0, 0, 0, 1e-37f, 1e-37f, 1e-37f), Point(9e-39f, 9e-39f, 9e-39f),
     FarfieldBox(5e-39f, 5e-39f, 5e-39f, 1e-38f, 1e-38f, 1e-38f), true, kCell},
};

class FarfieldGridBoundsPairs : public ::testing::TestWithParam<PairCase> {};

// Filed in either order, or refiled onto the other from far away, the two
// pair exactly when they overlap, as the walk and brute force pair them.
TEST_P(FarfieldGridBoundsPairs, PairExactlyWhenTheyOverlapInEveryOrder) {
    const PairCase& c = GetParam();
    const QfpBoundingBox far = Point(-3e38f, -3e38f, -3e38f);
    for (int way = 0; way < 4; ++way) {
        SCOPED_TRACE(way);
        FarfieldWorld w(4, 16, c.world, 0.0f);
        // A third entry far away keeps the lists from being alone.
        Insert(w.farfield, 2, far);
        const uint16_t first = way % 2 == 0 ? 0 : 1;
        const uint16_t second = static_cast<uint16_t>(1 - first);
        const QfpBoundingBox& firstBox = first == 0 ? c.a : c.b;
        const QfpBoundingBox& secondBox = first == 0 ? c.b : c.a;
        if (way < 2) {
            Insert(w.farfield, first, firstBox);
            Insert(w.farfield, second, secondBox);
        } else {
            Insert(w.farfield, first, firstBox);
            Insert(w.farfield, second, far);
            Refile(w.farfield, second, secondBox);
        }
        if (HasFatalFailure()) return;
        EXPECT_EQ(FarfieldPartners(w.farfield, 0), c.overlap ? std::vector<uint16_t>{1} : std::vector<uint16_t>{});
        EXPECT_EQ(KindOf(w.farfield, 1), c.bKind);
        EXPECT_TRUE(FarfieldPairsExact(w.farfield));
        EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
        // Taken out again, the other is alone.
        ASSERT_EQ(QfpFarfieldRemove(w.farfield, first), 1);
        EXPECT_TRUE(FarfieldPartners(w.farfield, second).empty());
        EXPECT_EQ(KindOf(w.farfield, first), kNone);
        EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(FarfieldBounds, FarfieldGridBoundsPairs, ::testing::ValuesIn(kPairCases),
                         CaseName<PairCase>);

// Worlds for the long runs, with the margin boxes are grown by.
struct WorldCase {
    const char* name;
    QfpBoundingBox box;
    float margin;
};

const WorldCase kWorlds[] = {
    {"cube", kWorld, 0.0f},
    {"cube with a margin", kWorld, 0.05f},
    {"uneven and below the origin", FarfieldBox(-1000, 5, -3, -900, 37, 61), 0.0f},
    {"flat on y", FarfieldBox(0, 50, 0, 100, 50, 100), 0.0f},
    {"a point", FarfieldBox(7, 7, 7, 7, 7, 7), 0.0f},
    {"upside down", FarfieldBox(100, 0, 100, 0, 100, 0), 0.0f},
    {"not a number", FarfieldBox(0, kNan, 0, 100, 100, 100), 0.0f},
    {"half infinite", FarfieldBox(0, 0, 0, kInf, 100, 100), 0.0f},
    {"largest extent", FarfieldBox(-kMax, -kMax, -kMax, kMax, kMax, kMax), 0.0f},
    {"huge cells", FarfieldBox(-1e38f, -1e38f, -1e38f, 1e38f, 1e38f, 1e38f), 0.0f},
    {"far from the origin", FarfieldBox(1e7f, 1e7f, 1e7f, 1e7f + 160, 1e7f + 160, 1e7f + 160), 0.0f},
    {"tiny", FarfieldBox(0, 0, 0, 1e-37f, 1e-37f, 1e-37f), 0.0f},
    {"denormal", FarfieldBox(0, 0, 0, 1e-40f, 1e-40f, 1e-40f), 0.0f},
};

// Where boxes gather on an axis: the world's cell boundaries (coarse ones
// among them) from a few cells below to a few above, and the floats either
// side of each; in a world with no cells, those of a cube of 100.
struct AxisValues {
    std::vector<float> values;
    float cell;
};
AxisValues ValuesOf(const QfpBoundingBox& world, int axis) {
    float lower = Ax(world.lower, axis), extent = Ax(world.upper, axis) - lower;
    if (!std::isfinite(lower) || !std::isfinite(extent) || !(extent > 0.0f)) {
        lower = 0.0f;
        extent = 100.0f;
    }
    AxisValues out{{}, extent / 16.0f};
    for (int k = -3; k <= 19; ++k) {
        const float b = lower + static_cast<float>(k) * out.cell;
        if (!std::isfinite(b)) continue;
        out.values.insert(out.values.end(), {b, std::nextafter(b, -kInf), std::nextafter(b, kInf)});
    }
    return out;
}

// Counts of what the runs went through, so that they are known to reach
// every case.
struct Seen {
    int kinds[4] = {};
    int shortCandidates = 0;
    int upsideDown = 0;
};

// A box for one run: mostly one from a boundary, of a size from none to
// many cells (on every axis, or each its own); some upside down, some
// copying another filed box's bound so that the two touch, some with a
// bound that is not finite. In a crowd: all about one boundary, so that
// their fat boxes overlap beyond the candidate table's room.
QfpBoundingBox MakeBox(std::mt19937& rng, const AxisValues (&axes)[3], const std::vector<QfpBoundingBox>& boxes,
                       const std::vector<uint8_t>& filed, bool crowd) {
    static const float kSizes[] = {0.0f, 0.3f, 0.5f, 0.99f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 5.0f, 7.0f, 9.0f, 20.0f};
    static const float kBad[] = {kNan, kInf, -kInf, kMax, -kMax};
    constexpr size_t kSizeCount = sizeof kSizes / sizeof kSizes[0];
    QfpBoundingBox box = FarfieldBox(0, 0, 0, 0, 0, 0);
    const uint32_t kind = rng() % 16;
    const auto other = static_cast<uint16_t>(rng() % boxes.size());
    const bool eachOwnSize = rng() % 4 == 0;
    // Small sizes more often: most boxes sit in a cell's list.
    const size_t sizeIndex = rng() % 2 == 0 ? rng() % 5 : rng() % kSizeCount;
    for (int axis = 0; axis < 3; ++axis) {
        const AxisValues& a = axes[axis];
        if (crowd) {
            const float lower = a.values[a.values.size() / 2] + a.cell * 0.1f * static_cast<float>(rng() % 8);
            QfpFarfieldAxis(box.lower, axis) = lower;
            QfpFarfieldAxis(box.upper, axis) = lower + 1.5f * a.cell;
            continue;
        }
        float lower = a.values[rng() % a.values.size()];
        if (kind < 3 && filed[other]) {
            // Touching another box from above on this axis.
            lower = Ax(boxes[other].upper, axis);
        }
        // A small jitter inside a cell now and then.
        if (rng() % 4 == 0) lower += a.cell * 0.125f * static_cast<float>(rng() % 8);
        const float size = kSizes[eachOwnSize ? rng() % kSizeCount : sizeIndex] * a.cell;
        float upper = lower + size;
        if (kind == 3) std::swap(lower, upper);  // upside down
        QfpFarfieldAxis(box.lower, axis) = lower;
        QfpFarfieldAxis(box.upper, axis) = upper;
    }
    if (kind == 4) {
        QfpFarfieldAxis(rng() % 2 ? box.lower : box.upper, static_cast<int>(rng() % 3)) = kBad[rng() % 5];
    }
    return box;
}

class FarfieldGridBoundsRuns : public ::testing::TestWithParam<WorldCase> {};

// Long runs of every kind of filing over hostile boxes: each filing's pairs
// are the walk's, the table is brute force's and the check holds.
TEST_P(FarfieldGridBoundsRuns, EveryFilingPairsAsTheWalkAndBruteForce) {
    const WorldCase& c = GetParam();
    constexpr uint16_t kObjects = 200;
    FarfieldWorld w(kObjects, 30000, c.box, c.margin);
    w.farfield->randomState = 7;  // the far field's octant bits
    std::mt19937 rng(7);
    const AxisValues axes[3] = {ValuesOf(c.box, 0), ValuesOf(c.box, 1), ValuesOf(c.box, 2)};
    std::vector<QfpBoundingBox> boxes(kObjects, FarfieldBox(0, 0, 0, 0, 0, 0));
    std::vector<uint8_t> filed(kObjects, 0);
    Seen seen;
    for (int step = 0; step < 4000; ++step) {
        const auto e = static_cast<uint16_t>(rng() % kObjects);
        const bool crowd = step >= 1500 && step < 1900;
        const uint32_t op = rng() % 12;
        QfpBoundingBox& b = boxes[e];
        if (!filed[e]) {
            b = MakeBox(rng, axes, boxes, filed, crowd);
            Insert(w.farfield, e, b);
            filed[e] = 1;
        } else if (op == 0) {
            ASSERT_EQ(QfpFarfieldRemove(w.farfield, e), 1);
            EXPECT_TRUE(FarfieldPartners(w.farfield, e).empty());
            filed[e] = 0;
        } else {
            if (crowd || op < 4 || !Finite(b)) {
                b = MakeBox(rng, axes, boxes, filed, crowd);
            } else {
                // A small move, often staying inside the fat box.
                for (int axis = 0; axis < 3; ++axis) {
                    const float d = axes[axis].cell * 0.05f * static_cast<float>(static_cast<int>(rng() % 9) - 4);
                    QfpFarfieldAxis(b.lower, axis) += d;
                    QfpFarfieldAxis(b.upper, axis) += d;
                }
            }
            if (op % 2 == 0) {
                Refile(w.farfield, e, b);
            } else {
                RefileMoved(w.farfield, e, b);
            }
        }
        if (HasFailure()) {
            ADD_FAILURE() << c.name << ": step " << step << " entry " << e;
            return;
        }
        if (filed[e]) {
            ++seen.kinds[KindOf(w.farfield, e)];
            seen.upsideDown += b.lower.x > b.upper.x ? 1 : 0;
        }
        if (step % 50 == 0) {
            ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1) << c.name << ": step " << step;
            ASSERT_TRUE(FarfieldPairsExact(w.farfield)) << c.name << ": step " << step;
            for (uint16_t i = 0; i < kObjects; ++i) seen.shortCandidates += w.farfield->candidatesShort[i];
        }
    }
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    EXPECT_TRUE(FarfieldPairsExact(w.farfield));
    EXPECT_EQ(w.table->dropped, 0u);
    EXPECT_EQ(seen.kinds[kNone], 0);
    EXPECT_GT(seen.kinds[kWide], 20);
    EXPECT_GT(seen.upsideDown, 20);
    EXPECT_GT(seen.shortCandidates, 0);
    // Worlds with cells place boxes in cells and coarse cells too.
    const bool cells = std::string(c.name) == "cube" || std::string(c.name) == "cube with a margin" ||
                       std::string(c.name) == "uneven and below the origin" || std::string(c.name) == "huge cells";
    if (cells) {
        EXPECT_GT(seen.kinds[kCell], 1000);
        EXPECT_GT(seen.kinds[kCoarse], 300);
    }
    RecordProperty("cell", seen.kinds[kCell]);
    RecordProperty("coarse", seen.kinds[kCoarse]);
    RecordProperty("wide", seen.kinds[kWide]);
    RecordProperty("short", seen.shortCandidates);
}

INSTANTIATE_TEST_SUITE_P(FarfieldWorlds, FarfieldGridBoundsRuns, ::testing::ValuesIn(kWorlds),
                         CaseName<WorldCase>);

// The word and bit of a list's flag, as the grid keeps them.
uint16_t& RowOf(QfpFarfieldGrid& grid, uint16_t list) {
    if (list < qfpFARFIELDGRIDCOARSE) return grid.rows[list / qfpFARFIELDGRIDSIDE];
    return grid.rows[qfpFARFIELDGRIDSIDE * qfpFARFIELDGRIDSIDE + (list - qfpFARFIELDGRIDCOARSE) / qfpFARFIELDGRIDCOARSESIDE];
}
uint16_t BitOf(uint16_t list) {
    const uint32_t bit = list < qfpFARFIELDGRIDCOARSE ? list % qfpFARFIELDGRIDSIDE
                                                      : (list - qfpFARFIELDGRIDCOARSE) % qfpFARFIELDGRIDCOARSESIDE;
    return static_cast<uint16_t>(1u << bit);
}
bool IsCoarse(uint16_t list) { return list >= qfpFARFIELDGRIDCOARSE && list < qfpFARFIELDGRIDWIDE; }

// Takes an entry out of its list and puts it at the head of another,
// keeping links, flags and the coarse count sound: only the list is wrong.
void MoveSoundly(QfpFarfieldGrid& grid, uint16_t entry, uint16_t to) {
    QfpFarfieldGridNode& n = grid.nodes[entry];
    if (n.list != qfpFARFIELDGRIDNONE) {
        if (n.previous != qfpFARFIELDGRIDNONE) {
            grid.nodes[n.previous].next = n.next;
        } else {
            grid.heads[n.list] = n.next;
        }
        if (n.next != qfpFARFIELDGRIDNONE) grid.nodes[n.next].previous = n.previous;
        if (n.list != qfpFARFIELDGRIDWIDE && grid.heads[n.list] == qfpFARFIELDGRIDNONE) {
            RowOf(grid, n.list) = static_cast<uint16_t>(RowOf(grid, n.list) & ~BitOf(n.list));
        }
        if (IsCoarse(n.list)) --grid.coarseEntries;
    }
    n = {qfpFARFIELDGRIDNONE, qfpFARFIELDGRIDNONE, to};
    if (to == qfpFARFIELDGRIDNONE) return;
    n.next = grid.heads[to];
    if (n.next != qfpFARFIELDGRIDNONE) grid.nodes[n.next].previous = entry;
    grid.heads[to] = entry;
    if (to != qfpFARFIELDGRIDWIDE) RowOf(grid, to) = static_cast<uint16_t>(RowOf(grid, to) | BitOf(to));
    if (IsCoarse(to)) ++grid.coarseEntries;
}

// A sound far field with entries in a cell list (0 and 1, together), a
// coarse list (2), the wide list (3) and a removed one (4), of 6 slots.
struct CheckFixture {
    FarfieldWorld w{6, 20, kWorld, 0.0f};
    uint16_t cell = 0, coarse = 0;

    CheckFixture() {
        const QfpBoundingBox boxes[] = {
            FarfieldBox(10, 10, 10, 11, 11, 11), FarfieldBox(10.5f, 10.5f, 10.5f, 11.5f, 11.5f, 11.5f),
            FarfieldBox(20, 20, 20, 40, 40, 40), FarfieldBox(0, 0, 0, 100, 100, 100),
            FarfieldBox(60, 60, 60, 61, 61, 61),
        };
        for (uint16_t e = 0; e < 5; ++e) QfpFarfieldInsert(w.farfield, e, &boxes[e]);
        QfpFarfieldRemove(w.farfield, 4);
        cell = w.farfield->grid.nodes[0].list;
        coarse = w.farfield->grid.nodes[2].list;
    }
};

struct Breakage {
    const char* name;
    std::function<void(CheckFixture&)> breakIt;
};

const Breakage kBreakages[] = {
    {"a cell's flag cleared", [](CheckFixture& f) { RowOf(f.w.farfield->grid, f.cell) &= ~BitOf(f.cell); }},
    {"an empty cell's flag set",
     [](CheckFixture& f) {
         const auto other = static_cast<uint16_t>(f.cell + 1);
         RowOf(f.w.farfield->grid, other) |= BitOf(other);
     }},
    {"a coarse cell's flag cleared",
     [](CheckFixture& f) { RowOf(f.w.farfield->grid, f.coarse) &= ~BitOf(f.coarse); }},
    {"an empty coarse cell's flag set",
     [](CheckFixture& f) {
         const auto other = static_cast<uint16_t>(qfpFARFIELDGRIDWIDE - 1);
         RowOf(f.w.farfield->grid, other) |= BitOf(other);
     }},
    {"a flag beyond a row of cells",
     [](CheckFixture& f) { f.w.farfield->grid.rows[qfpFARFIELDGRIDROWS - 1] |= 1u << qfpFARFIELDGRIDCOARSESIDE; }},
    {"a coarse count too high", [](CheckFixture& f) { ++f.w.farfield->grid.coarseEntries; }},
    {"a coarse count too low", [](CheckFixture& f) { --f.w.farfield->grid.coarseEntries; }},
    {"a filed entry in no list", [](CheckFixture& f) { MoveSoundly(f.w.farfield->grid, 1, qfpFARFIELDGRIDNONE); }},
    {"a filed entry out of its list but naming it",
     [](CheckFixture& f) {
         MoveSoundly(f.w.farfield->grid, 3, qfpFARFIELDGRIDNONE);
         f.w.farfield->grid.nodes[3].list = qfpFARFIELDGRIDWIDE;
     }},
    {"a filed entry in its list naming none",
     [](CheckFixture& f) { f.w.farfield->grid.nodes[0].list = qfpFARFIELDGRIDNONE; }},
    {"a removed entry in a list", [](CheckFixture& f) { MoveSoundly(f.w.farfield->grid, 4, f.cell); }},
    {"a removed entry in the wide list", [](CheckFixture& f) { MoveSoundly(f.w.farfield->grid, 4, qfpFARFIELDGRIDWIDE); }},
    {"an entry beyond the slots in a list", [](CheckFixture& f) { MoveSoundly(f.w.farfield->grid, 7, f.cell); }},
    {"a cell entry in the next cell",
     [](CheckFixture& f) { MoveSoundly(f.w.farfield->grid, 1, static_cast<uint16_t>(f.cell + 1)); }},
    {"a cell entry in its coarse cell",
     [](CheckFixture& f) { MoveSoundly(f.w.farfield->grid, 0, qfpFARFIELDGRIDCOARSE); }},
    {"a cell entry in the wide list", [](CheckFixture& f) { MoveSoundly(f.w.farfield->grid, 0, qfpFARFIELDGRIDWIDE); }},
    {"a coarse entry in its corner's cell",
     [](CheckFixture& f) { MoveSoundly(f.w.farfield->grid, 2, static_cast<uint16_t>((2 * 16 + 2) * 16 + 2)); }},
    {"a coarse entry in the next coarse cell",
     [](CheckFixture& f) { MoveSoundly(f.w.farfield->grid, 2, static_cast<uint16_t>(f.coarse + 1)); }},
    {"a coarse entry in the wide list",
     [](CheckFixture& f) { MoveSoundly(f.w.farfield->grid, 2, qfpFARFIELDGRIDWIDE); }},
    {"a wide entry in a coarse cell", [](CheckFixture& f) { MoveSoundly(f.w.farfield->grid, 3, f.coarse); }},
    {"a wide entry in a cell", [](CheckFixture& f) { MoveSoundly(f.w.farfield->grid, 3, f.cell); }},
    {"a list that loops",
     [](CheckFixture& f) {
         QfpFarfieldGrid& grid = f.w.farfield->grid;
         const uint16_t head = grid.heads[f.cell];
         grid.nodes[grid.nodes[head].next].next = head;
     }},
    {"a wrong link back",
     [](CheckFixture& f) {
         QfpFarfieldGrid& grid = f.w.farfield->grid;
         grid.nodes[grid.nodes[grid.heads[f.cell]].next].previous = qfpFARFIELDGRIDNONE;
     }},
    {"a head beyond the entries",
     [](CheckFixture& f) {
         const auto last = static_cast<uint16_t>(qfpFARFIELDGRIDCELLS - 1);
         f.w.farfield->grid.heads[last] = 2000;
         RowOf(f.w.farfield->grid, last) |= BitOf(last);
     }},
    {"a head beyond the entries in the wide list",
     [](CheckFixture& f) { f.w.farfield->grid.nodes[3].next = qfpFARFIELDMAXENTRIES; }},
};

class FarfieldGridBoundsCheck : public ::testing::TestWithParam<Breakage> {};

// Each kind of broken grid, alone, fails the check; the fixture itself
// passes it.
TEST_P(FarfieldGridBoundsCheck, FindsTheBreakage) {
    CheckFixture f;
    ASSERT_EQ(KindOf(f.w.farfield, 0), kCell);
    ASSERT_EQ(f.w.farfield->grid.nodes[1].list, f.cell);
    ASSERT_EQ(KindOf(f.w.farfield, 2), kCoarse);
    ASSERT_EQ(KindOf(f.w.farfield, 3), kWide);
    ASSERT_EQ(QfpFarfieldCheck(f.w.farfield), 1);
    GetParam().breakIt(f);
    EXPECT_EQ(QfpFarfieldGridCheck(f.w.farfield), 0);
    EXPECT_EQ(QfpFarfieldCheck(f.w.farfield), 0);
}

INSTANTIATE_TEST_SUITE_P(FarfieldBreakages, FarfieldGridBoundsCheck, ::testing::ValuesIn(kBreakages),
                         CaseName<Breakage>);

}  // namespace
}  // namespace farfieldgridbounds
