/*
 * These tests cover a far field: an octree with a fixed capacity that files each object's bounding
 * box, grown by a margin, and records pairs of overlapping boxes in a shared pair table. Each test
 * builds a FarfieldWorld, which holds the pair table and the far field in one block. It then
 * inserts and removes entries and inspects the result in three ways: partner lists through
 * Partners, node slots and entry locations read directly, and QfpFarfieldCheck for the consistency
 * of the whole tree. Moving an entry means a Remove followed by an Insert, because filing an entry
 * that is already filed is refused.
 */
#include "physics/farfield/farfield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <utility>
#include <vector>

#include "platform/crt/rand.h"
#include "tests/physics/farfield/farfield_walk.h"
#include "tests/physics/farfield/farfield_world.h"

namespace {

// This root box is shared by most tests, and the octant limits below are derived from it.
const QfpBoundingBox kWorld = FarfieldBox(0, 0, 0, 100, 100, 100);
// The world's halves per axis, in single precision: 0.6 U + 0.4 L and 0.6 L + 0.4 U.
const float kLowUpper = std::bit_cast<float>(0x3F19999Au) * 100.0f;
// The world's lower bound is 0, so the L term drops out and each limit is a single float product
// with 100. The tests compare child bounds with EXPECT_EQ, so they need these exact products
// rather than decimal literals.
const float kHighLower = std::bit_cast<float>(0x3ECCCCCCu) * 100.0f;

// The buffer is sized by objectCount and then shrunk to the count GetPartners returns. Sorting
// makes the comparisons ignore the order in which the table lists partners.
std::vector<uint16_t> Partners(const QfpFarfield* farfield, uint16_t entry) {
    std::vector<uint16_t> out(farfield->objectCount);
    out.resize(QfpFarfieldPairTableGetPartners(farfield->pairTable, entry, out.data(), nullptr));
    std::sort(out.begin(), out.end());
    return out;
}

QfpBoundingBox Cube(float x, float y, float z, float half) {
    return FarfieldBox(x - half, y - half, z - half, x + half, y + half, z + half);
}

// A slot either names a child node or, with this flag set, heads a leaf list.
bool IsLeaf(uint16_t slot) { return (slot & qfpFARFIELDLEAF) != 0; }
// The leaf count is a 5-bit field in bits 10 to 14, so it can hold at most 31. The saturation test
// below depends on this.
uint16_t LeafCount(uint16_t slot) { return slot >> 10 & 0x1F; }

TEST(Farfield, InitLaysOutAnEmptyTreeAndAdvancesByTheRecordSize) {
    FarfieldWorld w(10, 20, kWorld, 0.25f);
    ASSERT_NE(w.farfield, nullptr);
    EXPECT_EQ(w.farfield->objectCount, 10u);
    EXPECT_EQ(w.farfield->margin, 0.25f);
    EXPECT_EQ(w.farfield->groupMatrix, nullptr);
    // The root takes node 0, so a fresh tree hands out node 1 first and entry node 0 first.
    EXPECT_EQ(w.farfield->freeNode, 1);
    EXPECT_EQ(w.farfield->freeEntryNode, 0);
    // The low 10 bits of a node's word head its own list, which is empty here. The walk helper
    // reads the same field.
    EXPECT_EQ(w.farfield->nodes[0].word & 0x3FF, qfpFARFIELDNONE);
    for (uint16_t slot : w.farfield->nodes[0].children) EXPECT_EQ(slot, qfpFARFIELDEMPTYLEAF);
    EXPECT_EQ(w.farfield->nodes[408].word & 0x3FF, qfpFARFIELDNONE);  // end of the node free list
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);

    // The block is one max_align_t longer than the record, to cover the rounding of the division.
    // Init takes the cursor by pointer and must advance it by exactly the record it lays out.
    std::vector<std::max_align_t> block(sizeof(QfpFarfield) / sizeof(std::max_align_t) + 1);
    auto* start = reinterpret_cast<uint8_t*>(block.data());
    uint8_t* cursor = start;
    ASSERT_NE(QfpFarfieldInit(&cursor, w.table, 10, &kWorld, 0.0f), nullptr);
    EXPECT_EQ(cursor - start, static_cast<ptrdiff_t>(sizeof(QfpFarfield)));
}

// Entry indices are read back through 10-bit masks, and the tests show 1024 objects refused while
// 1023 are accepted.
TEST(Farfield, MoreThan1023ObjectsAreRefusedAtCreation) {
    FarfieldWorld w(1023, 10, kWorld, 0.0f);
    ASSERT_NE(w.farfield, nullptr);
    // A pair table with heads for more entries than the far field can index.
    std::vector<std::max_align_t> tableBlock(QfpFarfieldPairTableGetSize(1100, 10) / sizeof(std::max_align_t) + 1);
    auto* tableCursor = reinterpret_cast<uint8_t*>(tableBlock.data());
    QfpFarfieldPairTable* table = QfpFarfieldPairTableInit(&tableCursor, 1100, 10);
    std::vector<std::max_align_t> block(sizeof(QfpFarfield) / sizeof(std::max_align_t) + 1);
    auto* start = reinterpret_cast<uint8_t*>(block.data());
    uint8_t* cursor = start;
    EXPECT_EQ(QfpFarfieldInit(&cursor, table, 1024, &kWorld, 0.0f), nullptr);
    // A refused Init leaves the cursor where it was, so the next call lays out at start again.
    EXPECT_EQ(cursor, start);
    EXPECT_NE(QfpFarfieldInit(&cursor, table, 1023, &kWorld, 0.0f), nullptr);
    // A pair table with fewer heads than objects cannot serve them either.
    FarfieldWorld small(4, 10, kWorld, 0.0f);
    // The small table has heads for only 4 objects, so asking it to serve 5 fails.
    EXPECT_EQ(QfpFarfieldInit(&cursor, small.table, 5, &kWorld, 0.0f), nullptr);
}

TEST(Farfield, EntriesOutsideTheObjectSlotsAndDoubleFilingAreRefused) {
    FarfieldWorld w(1023, 10, kWorld, 0.0f);
    const QfpBoundingBox box = Cube(50, 50, 50, 1);
    // Any entry at or past objectCount is rejected with 0, up to 0xFFFF. Filing an entry twice and
    // removing an unfiled one also return 0, and the tree stays valid.
    EXPECT_EQ(QfpFarfieldInsert(w.farfield, 1023, &box), 0);
    EXPECT_EQ(QfpFarfieldInsert(w.farfield, 0xFFFF, &box), 0);
    EXPECT_EQ(QfpFarfieldInsert(w.farfield, 1022, &box), 1);
    EXPECT_EQ(QfpFarfieldInsert(w.farfield, 1022, &box), 0);
    EXPECT_EQ(QfpFarfieldRemove(w.farfield, 1023), 0);
    EXPECT_EQ(QfpFarfieldRemove(w.farfield, 5), 0);  // never filed
    EXPECT_EQ(QfpFarfieldRemove(w.farfield, 1022), 1);
    EXPECT_EQ(QfpFarfieldRemove(w.farfield, 1022), 0);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);

    FarfieldWorld few(3, 10, kWorld, 0.0f);
    EXPECT_EQ(QfpFarfieldInsert(few.farfield, 3, &box), 0);
    EXPECT_EQ(QfpFarfieldCheck(few.farfield), 1);
}

TEST(Farfield, TheFiledBoxIsGrownByTheMarginAndGivenBackWithout) {
    FarfieldWorld w(4, 10, kWorld, 0.5f);
    const QfpBoundingBox box = FarfieldBox(10, 20, 30, 11, 22, 33);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 2, &box), 1);
    const QfpBoundingBox& filed = w.farfield->boxes[2];
    // With a margin of 0.5, lower x goes from 10 to 9.5 and upper z goes from 33 to 33.5.
    EXPECT_EQ(QfpFarfieldAxis(filed.lower, 0), 9.5f);
    EXPECT_EQ(QfpFarfieldAxis(filed.upper, 2), 33.5f);
    QfpBoundingBox back;
    // GetBox takes the margin back off. The result is compared with FLOAT_EQ because adding the
    // margin and then subtracting it may round.
    QfpFarfieldGetBox(w.farfield, 2, &back);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_FLOAT_EQ(QfpFarfieldAxis(back.lower, axis), QfpFarfieldAxis(box.lower, axis));
        EXPECT_FLOAT_EQ(QfpFarfieldAxis(back.upper, axis), QfpFarfieldAxis(box.upper, axis));
    }
}

TEST(Farfield, GrownBoxesThatTouchExactlyFormAPair) {
    struct Case {
        float margin;
        QfpBoundingBox a, b;
        bool pair;
    };
    // The overlap test is inclusive, so faces that touch form a pair. In the fourth case the grown
    // faces meet at 20 + 0.25 = 20.5 - 0.25. In the last case 20.25 stays below 20.75 - 0.25 =
    // 20.5, which leaves a gap.
    const Case cases[] = {
        {0.0f, FarfieldBox(10, 10, 10, 20, 20, 20), FarfieldBox(20, 10, 10, 30, 20, 20), true},
        {0.0f, FarfieldBox(10, 10, 10, 20, 20, 20), FarfieldBox(10, 10, 20, 20, 20, 30), true},
        {0.0f, FarfieldBox(10, 10, 10, 20, 20, 20), FarfieldBox(20.5f, 10, 10, 30, 20, 20), false},
        // The margins close a gap of twice their width exactly.
        {0.25f, FarfieldBox(10, 10, 10, 20, 20, 20), FarfieldBox(20.5f, 10, 10, 30, 20, 20), true},
        {0.25f, FarfieldBox(10, 10, 10, 20, 20, 20), FarfieldBox(20.5f, 20.5f, 10, 30, 30, 20), true},
        {0.25f, FarfieldBox(10, 10, 10, 20, 20, 20), FarfieldBox(10, 10, 20.75f, 20, 20, 30), false},
    };
    for (const Case& c : cases) {
        // Either box may be the one filed second (the querying one).
        for (bool aFirst : {true, false}) {
            // A fresh world on each pass makes the insertion order the only thing that differs.
            FarfieldWorld w(4, 10, kWorld, c.margin);
            QfpFarfieldInsert(w.farfield, aFirst ? 0 : 1, aFirst ? &c.a : &c.b);
            QfpFarfieldInsert(w.farfield, aFirst ? 1 : 0, aFirst ? &c.b : &c.a);
            EXPECT_EQ(Partners(w.farfield, 0) == std::vector<uint16_t>{1}, c.pair) << c.margin << aFirst;
            EXPECT_EQ(Partners(w.farfield, 1) == std::vector<uint16_t>{0}, c.pair) << c.margin << aFirst;
        }
    }
}

TEST(Farfield, RefilingDropsThePairsThenRecordsTheOverlapsOfTheNewBox) {
    FarfieldWorld w(4, 10, kWorld, 0.0f);
    const QfpBoundingBox a = Cube(20, 20, 20, 2), b = Cube(22, 20, 20, 2), c = Cube(80, 80, 80, 2);
    QfpFarfieldInsert(w.farfield, 0, &a);
    QfpFarfieldInsert(w.farfield, 1, &b);
    QfpFarfieldInsert(w.farfield, 2, &c);
    EXPECT_EQ(Partners(w.farfield, 0), (std::vector<uint16_t>{1}));

    // Moves a little: still touching 0, so the pair comes back.
    const QfpBoundingBox b2 = Cube(23, 20, 20, 2);
    // Removal drops every pair of the entry, so entry 0 is left with none until 1 is filed again.
    // b2 spans x 21 to 25 and a spans 18 to 22, so they still overlap.
    QfpFarfieldRemove(w.farfield, 1);
    EXPECT_TRUE(Partners(w.farfield, 0).empty());
    QfpFarfieldInsert(w.farfield, 1, &b2);
    EXPECT_EQ(Partners(w.farfield, 0), (std::vector<uint16_t>{1}));

    // Moves over to 2: loses 0, meets 2.
    const QfpBoundingBox b3 = Cube(79, 80, 80, 2);
    QfpFarfieldRemove(w.farfield, 1);
    // b3 spans x 77 to 81 and c spans 78 to 82.
    QfpFarfieldInsert(w.farfield, 1, &b3);
    EXPECT_TRUE(Partners(w.farfield, 0).empty());
    EXPECT_EQ(Partners(w.farfield, 1), (std::vector<uint16_t>{2}));
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

TEST(Farfield, ABoxOutsideTheWorldSitsInTheRootListAndStillPairs) {
    FarfieldWorld w(4, 10, kWorld, 0.0f);
    const QfpBoundingBox inside = Cube(2, 2, 2, 1.5f);
    const QfpBoundingBox across = FarfieldBox(-5, 1, 1, 1, 2, 2);
    const QfpBoundingBox far = Cube(-50, -50, -50, 1);
    QfpFarfieldInsert(w.farfield, 0, &inside);
    QfpFarfieldInsert(w.farfield, 1, &across);
    QfpFarfieldInsert(w.farfield, 2, &far);
    // A location packs the node above bit 6 with a slot below it. For node 0 it is just the
    // own-list marker. Box 1 crosses x = 0 and box 2 lies wholly outside, so neither can descend.
    EXPECT_EQ(w.farfield->locations[1], qfpFARFIELDOWNLIST);  // node 0, own list
    EXPECT_EQ(w.farfield->locations[2], qfpFARFIELDOWNLIST);
    EXPECT_EQ(Partners(w.farfield, 0), (std::vector<uint16_t>{1}));

    // A later box finds the outsider through the root list.
    const QfpBoundingBox near = Cube(-50, -50, -49, 1);
    QfpFarfieldInsert(w.farfield, 3, &near);
    EXPECT_EQ(Partners(w.farfield, 3), (std::vector<uint16_t>{2}));
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

TEST(Farfield, AFullPairTableDropsNewOverlapsUntilARemovalMakesRoom) {
    // The table has room for one pair, and the a-b pair takes it.
    FarfieldWorld w(4, 1, kWorld, 0.0f);
    const QfpBoundingBox a = Cube(20, 20, 20, 2), b = Cube(21, 20, 20, 2), c = Cube(22, 20, 20, 2);
    QfpFarfieldInsert(w.farfield, 0, &a);
    QfpFarfieldInsert(w.farfield, 1, &b);
    QfpFarfieldInsert(w.farfield, 2, &c);  // overlaps both; no room for either
    // Both overlaps of c are lost and counted.
    EXPECT_EQ(w.table->dropped, 2u);
    EXPECT_TRUE(Partners(w.farfield, 2).empty());
    EXPECT_EQ(Partners(w.farfield, 0), (std::vector<uint16_t>{1}));

    QfpFarfieldRemove(w.farfield, 0);
    QfpFarfieldRemove(w.farfield, 2);
    // Removing 0 frees the only pair slot, so c and 1 can pair now. dropped is a running total,
    // and the removal does not reset it.
    QfpFarfieldInsert(w.farfield, 2, &c);
    EXPECT_EQ(Partners(w.farfield, 2), (std::vector<uint16_t>{1}));
    EXPECT_EQ(w.table->dropped, 2u);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

TEST(Farfield, TheFourthDescendableEntryOfALeafListSplitsItThreeDoNot) {
    FarfieldWorld w(8, 30, kWorld, 0.0f);
    // Small boxes near the origin: low half on every axis, no random choice.
    const QfpBoundingBox boxes[] = {Cube(2, 2, 2, 0.5f), Cube(3, 2, 2, 0.5f), Cube(2, 3, 2, 0.5f),
                                    Cube(2, 2, 3, 0.5f)};
    // The boxes span 1.5 to 3.5 on each axis, inside the low child and inside that child's own low
    // half.
    for (uint16_t e = 0; e < 3; ++e) QfpFarfieldInsert(w.farfield, e, &boxes[e]);
    uint16_t slot = w.farfield->nodes[0].children[0];
    ASSERT_TRUE(IsLeaf(slot));
    EXPECT_EQ(LeafCount(slot), 3);
    EXPECT_EQ(w.farfield->freeNode, 1);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);

    QfpFarfieldInsert(w.farfield, 3, &boxes[3]);
    slot = w.farfield->nodes[0].children[0];
    ASSERT_FALSE(IsLeaf(slot));
    EXPECT_EQ(slot, 1);
    // The node word also holds the parent index in bits 10 to 19 and the octant within the parent
    // in bits 20 to 22.
    EXPECT_EQ(w.farfield->nodes[1].word >> 10 & 0x3FF, 0u);  // parent: the root
    EXPECT_EQ(w.farfield->nodes[1].word >> 20 & 7, 0u);      // octant 0
    // All four moved one level down, in one list; no second split.
    const uint16_t below = w.farfield->nodes[1].children[0];
    ASSERT_TRUE(IsLeaf(below));
    EXPECT_EQ(LeafCount(below), 4);
    // Each location reads node 1, slot octant 0.
    for (uint16_t e = 0; e < 4; ++e) EXPECT_EQ(w.farfield->locations[e], (1 << 6) | 0);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

TEST(Farfield, ANonDescendableEntryStaysInTheNewNodesOwnListOnASplit) {
    FarfieldWorld w(8, 30, kWorld, 0.0f);
    // Fits the root's low child [0, 60] but neither half of it.
    const QfpBoundingBox wide = FarfieldBox(20, 2, 2, 40, 3, 3);
    QfpFarfieldInsert(w.farfield, 0, &wide);
    for (uint16_t e = 1; e <= 4; ++e) {
        const QfpBoundingBox box = Cube(2 + e, 2, 2, 0.5f);
        QfpFarfieldInsert(w.farfield, e, &box);
    }
    ASSERT_EQ(w.farfield->nodes[0].children[0], 1);
    EXPECT_EQ(w.farfield->locations[0], (1 << 6) | qfpFARFIELDOWNLIST);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

TEST(Farfield, RemovingTheLastEntryFreesItsNodeButNotTheEmptyParent) {
    FarfieldWorld w(8, 30, kWorld, 0.0f);
    // Four split the root's child into node 1, the fifth splits node 1's child into node 2.
    for (uint16_t e = 0; e < 5; ++e) {
        const QfpBoundingBox box = Cube(2 + 0.1f * e, 2, 2, 0.5f);
        QfpFarfieldInsert(w.farfield, e, &box);
    }
    ASSERT_EQ(w.farfield->nodes[0].children[0], 1);
    ASSERT_EQ(w.farfield->nodes[1].children[0], 2);
    ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1);
    for (uint16_t e = 0; e < 5; ++e) {
        QfpFarfieldRemove(w.farfield, e);
        EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    }
    EXPECT_EQ(w.farfield->nodes[1].children[0], qfpFARFIELDEMPTYLEAF);
    EXPECT_EQ(w.farfield->nodes[0].children[0], 1);  // node 1 stays though empty
    // Freeing node 2 puts it back at the head of the node free list. Node 1 stays linked under the
    // root.
    EXPECT_EQ(w.farfield->freeNode, 2);
}

TEST(Farfield, ASaturatedCountIsRecountedOnRemoval) {
    FarfieldWorld w(40, 10, kWorld, 0.0f);
    // No node to split into: the list keeps growing and its count saturates.
    w.farfield->freeNode = qfpFARFIELDNONE;
    for (uint16_t e = 0; e < 33; ++e) {
        const QfpBoundingBox box = Cube(2, 2, 2, 0.5f);
        QfpFarfieldInsert(w.farfield, e, &box);
    }
    EXPECT_EQ(LeafCount(w.farfield->nodes[0].children[0]), 31);
    QfpFarfieldRemove(w.farfield, 0);
    // The field holds 31 at most. Removals that leave 32 and 31 entries show 31, and only from 30
    // entries down does the count track the list again.
    EXPECT_EQ(LeafCount(w.farfield->nodes[0].children[0]), 31);  // 32 left, saturated
    QfpFarfieldRemove(w.farfield, 1);
    EXPECT_EQ(LeafCount(w.farfield->nodes[0].children[0]), 31);
    QfpFarfieldRemove(w.farfield, 2);
    EXPECT_EQ(LeafCount(w.farfield->nodes[0].children[0]), 30);
    QfpFarfieldRemove(w.farfield, 3);
    EXPECT_EQ(LeafCount(w.farfield->nodes[0].children[0]), 29);
}

TEST(Farfield, ChoosingAnOctantFollowsTheSixtyPercentHalves) {
    FarfieldWorld w(4, 4, kWorld, 0.0f);
    static int draws;
    static int value;
    draws = 0;
    // The lambda captures nothing, so the draw count and the value it returns live in statics.
    w.farfield->random = [] {
        ++draws;
        return value;
    };
    struct Case {
        QfpBoundingBox box;
        int random;
        uint16_t octant;
        int draws;
    };
    // Octant bit n is set for the high half on axis n, so high x and high z make 5. A span of 41
    // to 59 fits both halves, since 59 is below the low upper limit and 41 is above the high lower
    // limit, and for it the random value's low bits choose. With 2 the bits choose low x and high
    // y, and z is high anyway, which makes 6. With 0x7FFD the bits choose high x, low y and high
    // z, which makes 5.
    const Case cases[] = {
        {Cube(10, 10, 10, 1), 7, 0, 0},                     // low on every axis
        {Cube(90, 10, 90, 1), 7, 5, 0},                     // high x and z
        {FarfieldBox(30, 10, 10, 70, 11, 11), 7, qfpFARFIELDNOOCTANT, 0},  // neither half in x
        // Bounds on the limits themselves fit neither half: the tests are strict.
        {FarfieldBox(kHighLower, 10, 10, kLowUpper, 11, 11), 7, qfpFARFIELDNOOCTANT, 0},
        {FarfieldBox(41, 10, 10, 59, 11, 11), 0, 0, 1},      // both halves in x: random bit 0
        {FarfieldBox(41, 10, 10, 59, 11, 11), 1, 1, 1},
        {FarfieldBox(41, 41, 90, 59, 59, 95), 2, 6, 1},      // x and y random, z high
        {FarfieldBox(41, 41, 41, 59, 59, 59), 0x7FFD, 5, 1}, // one draw serves all three axes
    };
    for (const Case& c : cases) {
        value = c.random;
        draws = 0;
        QfpBoundingBox child;
        const uint16_t octant = QfpFarfieldChooseOctant(w.farfield, &c.box, &kWorld, &child);
        EXPECT_EQ(octant, c.octant) << c.box.lower.x;
        EXPECT_EQ(draws, c.draws);
        if (octant == qfpFARFIELDNOOCTANT) continue;
        for (int axis = 0; axis < 3; ++axis) {
            const bool high = octant >> axis & 1;
            // A chosen child keeps the parent's outer bound and takes the split limit as its inner
            // bound.
            EXPECT_EQ(QfpFarfieldAxis(child.lower, axis), high ? kHighLower : 0.0f);
            EXPECT_EQ(QfpFarfieldAxis(child.upper, axis), high ? 100.0f : kLowUpper);
        }
    }
}

TEST(Farfield, TheHalvesUseTheSinglePrecisionFactors) {
    // Lower 0.3, upper 1.7: 0.6 U + 0.4 L in single precision.
    const QfpBoundingBox node = FarfieldBox(0.3f, 0.3f, 0.3f, 1.7f, 1.7f, 1.7f);
    QfpBoundingBox child;
    QfpFarfieldChildBox(&node, 0, &child);
    const float six = std::bit_cast<float>(0x3F19999Au), four = std::bit_cast<float>(0x3ECCCCCCu);
    // The expected values are the same float products and sum, and they are compared exactly.
    EXPECT_EQ(QfpFarfieldAxis(child.upper, 0), six * 1.7f + four * 0.3f);
    QfpFarfieldChildBox(&node, 7, &child);
    EXPECT_EQ(QfpFarfieldAxis(child.lower, 1), six * 0.3f + four * 1.7f);
}

// Each far field draws its octant bits from its own generator: the C
// runtime's sequence from its start, whatever the process's rand did before
// or does in between, and the state is the far field's alone.
TEST(Farfield, TheDefaultRandomSourceIsItsOwnCRuntimeSequence) {
    FarfieldWorld w(4, 4, kWorld, 0.0f), other(4, 4, kWorld, 0.0f);
    const QfpBoundingBox straddling = FarfieldBox(41, 41, 41, 59, 59, 59);
    // expected replays the far field's own sequence from the seed, with one RandNext for each
    // ChooseOctant. The box straddles both halves on every axis, so the octant is the draw's low
    // three bits. The srand and rand calls between draws touch only the process's generator.
    std::uint32_t expected = qfcrt::kRandSeed;
    for (unsigned seed : {1u, 2u, 77u, 12345u}) {
        qfcrt::srand(seed);
        qfcrt::rand();
        QfpBoundingBox child;
        EXPECT_EQ(QfpFarfieldChooseOctant(w.farfield, &straddling, &kWorld, &child), qfcrt::RandNext(&expected) & 7);
    }
    EXPECT_EQ(w.farfield->randomState, expected);
    // The second far field never drew, so its state is still the seed.
    EXPECT_EQ(other.farfield->randomState, qfcrt::kRandSeed);
}

TEST(Farfield, AQueryPairsInTheOrderOfTheWalk) {
    FarfieldWorld w(1023, 20000, kWorld, 0.5f);
    std::mt19937 rng(26);
    std::uniform_real_distribution<float> at(-5, 105), size(0.2f, 6);
    for (uint16_t e = 0; e < 600; ++e) {
        // Every fiftieth box has a half side of 20, and the range runs past the world on every
        // side.
        const QfpBoundingBox box = Cube(at(rng), at(rng), at(rng), e % 50 == 0 ? 20 : size(rng));
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &box), 1);
    }
    const uint16_t probe = 1000;  // never filed: the query's pairs are all its own
    size_t longest = 0;
    for (int q = 0; q < 60; ++q) {
        const QfpBoundingBox query = Cube(at(rng), at(rng), at(rng), 2 + q % 20);
        // The probe is not filed, so its partner list holds only this query's pairs. Pairs are
        // placed at the front of the list, so the expected walk order is reversed.
        QfpFarfieldQueryBox(w.farfield, &query, probe);
        std::vector<uint16_t> expected = WalkOrder(w.farfield, query);
        std::reverse(expected.begin(), expected.end());
        std::vector<uint16_t> partners(1023);
        partners.resize(QfpFarfieldPairTableGetPartners(w.farfield->pairTable, probe, partners.data(), nullptr));
        ASSERT_EQ(partners, expected) << "query " << q;
        longest = std::max(longest, partners.size());
        // Clearing the probe's pairs keeps one query from leaking into the next.
        QfpFarfieldPairTableRemoveAll(w.farfield->pairTable, probe);
    }
    // Requiring a long list makes the order comparison mean something.
    EXPECT_GT(longest, 30u);
}

TEST(Farfield, CheckFindsAMisplacedEntry) {
    FarfieldWorld w(8, 30, kWorld, 0.0f);
    const QfpBoundingBox box = Cube(10, 10, 10, 1);
    QfpFarfieldInsert(w.farfield, 0, &box);
    ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1);
    // The box is in the root's octant 0 leaf, location 0. Pointing the entry at octant 1 names a
    // leaf that does not hold it, so Check must fail.
    w.farfield->locations[0] = (0 << 6) | 1;
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
}

}  // namespace
