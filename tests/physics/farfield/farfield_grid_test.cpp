// The far field's grid: filing finds its pairs through the cells a box
// reaches, yet the pairs and their order are those of the walk down the
// tree, for small, large, flat, far-out and broken boxes, through inserts,
// removes and refiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "physics/farfield/farfield.h"
#include "tests/physics/farfield/farfield_walk.h"
#include "tests/physics/farfield/farfield_world.h"

namespace farfieldgrid {
namespace {

const QfpBoundingBox kWorld = FarfieldBox(0, 0, 0, 100, 100, 100);


// Mostly boxes of a metre or two, half of them crowded in the middle of
// the world; some that cross many cells, some flat, some beyond the world
// box.
QfpBoundingBox RandomBox(std::mt19937& rng) {
    std::uniform_real_distribution<float> at(-10, 110), crowd(44, 56), unit(0, 1);
    const bool crowded = unit(rng) < 0.5f;
    const float x = crowded ? crowd(rng) : at(rng), y = crowded ? crowd(rng) : at(rng),
                z = crowded ? crowd(rng) : at(rng);
    const float kind = unit(rng);
    const float half = kind < 0.05f ? 15 * unit(rng) : kind < 0.1f ? 0.0f : 0.2f + 1.5f * unit(rng);
    return FarfieldBox(x - half, y - half, z - half * (kind < 0.15f ? 0.0f : 1.0f), x + half, y + half, z + half);
}

// Filing (the first time, or after a removal) lists the new entry's pairs in
// the order the walk meets them, backwards, as the walk itself would.
TEST(FarfieldGrid, FilingListsThePairsInTheWalksOrder) {
    FarfieldWorld w(1023, 30000, kWorld, 0.05f);
    w.farfield->randomState = 5;  // the far field's octant bits
    std::mt19937 rng(5);
    std::vector<QfpBoundingBox> boxes(1023);
    size_t longest = 0;
    const auto file = [&](uint16_t e) {
        std::vector<uint16_t> expected = WalkOrder(w.farfield, FarfieldGrown(boxes[e], w.farfield->margin));
        std::reverse(expected.begin(), expected.end());
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &boxes[e]), 1);
        ASSERT_EQ(FarfieldPartners(w.farfield, e), expected) << "entry " << e;
        longest = std::max(longest, expected.size());
    };
    for (uint16_t e = 0; e < 700; ++e) {
        boxes[e] = RandomBox(rng);
        file(e);
        if (HasFatalFailure()) return;
    }
    // Refiles after small moves (mostly the same cells) and after jumps.
    std::uniform_real_distribution<float> nudge(-0.4f, 0.4f);
    for (int step = 0; step < 3000; ++step) {
        const auto e = static_cast<uint16_t>(rng() % 700);
        ASSERT_EQ(QfpFarfieldRemove(w.farfield, e), 1);
        if (step % 7 == 0) {
            boxes[e] = RandomBox(rng);
        } else {
            const float dx = nudge(rng), dy = nudge(rng), dz = nudge(rng);
            boxes[e] = FarfieldBox(boxes[e].lower.x + dx, boxes[e].lower.y + dy, boxes[e].lower.z + dz,
                                   boxes[e].upper.x + dx, boxes[e].upper.y + dy, boxes[e].upper.z + dz);
        }
        file(e);
        if (HasFatalFailure()) return;
        if (step % 500 == 0) {
            ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1) << "step " << step;
        }
    }
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    EXPECT_GT(longest, 20u);
    EXPECT_EQ(w.table->dropped, 0u);
}

// The walk's order over every filed entry is the order the grid sorts by.
TEST(FarfieldGrid, TheWalkOrderOfAnyTwoEntriesIsTheOrderOfTheWholeWalk) {
    FarfieldWorld w(1023, 1000, kWorld, 0.0f);
    w.farfield->randomState = 11;  // the far field's octant bits
    std::mt19937 rng(11);
    for (uint16_t e = 0; e < 800; ++e) {
        const QfpBoundingBox box = RandomBox(rng);
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &box), 1);
    }
    const float huge = std::numeric_limits<float>::max();
    const std::vector<uint16_t> order = WalkOrder(w.farfield, FarfieldBox(-huge, -huge, -huge, huge, huge, huge));
    ASSERT_EQ(order.size(), 800u);
    std::vector<size_t> place(1023);
    for (size_t i = 0; i < order.size(); ++i) place[order[i]] = i;
    for (int t = 0; t < 20000; ++t) {
        const auto a = static_cast<uint16_t>(rng() % 800), b = static_cast<uint16_t>(rng() % 800);
        ASSERT_EQ(QfpFarfieldWalkBefore(w.farfield, a, b), place[a] < place[b]) << a << " " << b;
    }
}

// Boxes the grid cannot place (not finite) and query boxes it would have to
// visit too many cells for are handled by the walk, with the same pairs.
TEST(FarfieldGrid, BrokenAndHugeBoxesPairAsTheWalkPairsThem) {
    FarfieldWorld w(16, 200, kWorld, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const QfpBoundingBox boxes[] = {
        FarfieldBox(10, 10, 10, 12, 12, 12),   FarfieldBox(11, 11, 11, 13, 13, 13),
        FarfieldBox(nan, 10, 10, 12, 12, 12),  FarfieldBox(-inf, 0, 0, 5, 5, 5),
        FarfieldBox(0, 0, 0, 100, 100, 100),   FarfieldBox(150, 150, 150, 151, 151, 151),
        FarfieldBox(99, 99, 99, 140, 140, 140), FarfieldBox(50, 50, 50, 50, 50, 50),
        FarfieldBox(20, 20, 20, 30, 30, 30),
    };
    for (uint16_t e = 0; e < 9; ++e) {
        std::vector<uint16_t> expected = WalkOrder(w.farfield, boxes[e]);
        std::reverse(expected.begin(), expected.end());
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &boxes[e]), 1);
        EXPECT_EQ(FarfieldPartners(w.farfield, e), expected) << "entry " << e;
    }
    const QfpFarfieldGridNode* nodes = w.farfield->grid.nodes;
    EXPECT_EQ(nodes[0].list, (1 * 16 + 1) * 16 + 1);            // cell (1, 1, 1) of 6.25
    EXPECT_EQ(nodes[2].list, qfpFARFIELDGRIDWIDE);               // NaN
    EXPECT_EQ(nodes[3].list, qfpFARFIELDGRIDWIDE);               // infinite
    EXPECT_EQ(nodes[4].list, qfpFARFIELDGRIDWIDE);               // every cell
    EXPECT_EQ(nodes[5].list, qfpFARFIELDGRIDCELLS - 1);         // the last border cell
    EXPECT_EQ(nodes[6].list, (14 * 16 + 14) * 16 + 14);         // its fat box ends in the border cells
    EXPECT_EQ(nodes[7].list, (8 * 16 + 8) * 16 + 8);
    EXPECT_EQ(nodes[8].list, qfpFARFIELDGRIDCOARSE);             // fat box 17.5 to 32.5: four cells, two coarse
    EXPECT_EQ(w.farfield->grid.coarseEntries, 1u);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

// A removed entry leaves its list and is never paired; filed again it
// takes the list of its new fat box, and a refile that keeps the corner's
// cell keeps the list.
TEST(FarfieldGrid, ARemovedEntryLeavesItsListAndIsNeverPaired) {
    FarfieldWorld w(4, 10, kWorld, 0.0f);
    const QfpBoundingBox a = FarfieldBox(10, 10, 10, 12, 12, 12), b = FarfieldBox(11, 11, 11, 13, 13, 13);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &a), 1);
    const uint16_t list = w.farfield->grid.nodes[0].list;
    ASSERT_LT(list, qfpFARFIELDGRIDCELLS);
    ASSERT_EQ(QfpFarfieldRemove(w.farfield, 0), 1);
    EXPECT_EQ(w.farfield->grid.nodes[0].list, qfpFARFIELDGRIDNONE);
    EXPECT_EQ(w.farfield->grid.heads[list], qfpFARFIELDGRIDNONE);
    EXPECT_EQ(w.farfield->grid.rows[list / 16], 0u);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 1, &b), 1);
    EXPECT_TRUE(FarfieldPartners(w.farfield, 1).empty());
    const QfpBoundingBox far = FarfieldBox(80, 80, 80, 81, 81, 81);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &far), 1);
    EXPECT_TRUE(FarfieldPartners(w.farfield, 0).empty());
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    ASSERT_EQ(QfpFarfieldRemove(w.farfield, 0), 1);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &a), 1);
    EXPECT_EQ(FarfieldPartners(w.farfield, 0), (std::vector<uint16_t>{1}));
    EXPECT_EQ(w.farfield->grid.nodes[0].list, list);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

// Entries sit in the list of their fat box's lower corner, yet a search
// finds a box whose corner lies one cell below on every axis, and a search
// by a box that only touches another at a cell boundary finds it.
TEST(FarfieldGrid, SearchesReachTheCellBelowAndBoxesThatTouch) {
    FarfieldWorld w(8, 40, kWorld, 0.0f);
    const QfpBoundingBox boxes[] = {
        FarfieldBox(5, 5, 5, 7, 7, 7),            // corner in cell 0, reaching cell 1
        FarfieldBox(6.5f, 6.5f, 6.5f, 8, 8, 8),   // corner in cell 1
        FarfieldBox(12.5f, 12.5f, 12.5f, 13, 13, 13),  // touches nothing above
        FarfieldBox(8, 8, 8, 12.5f, 12.5f, 12.5f),     // touches entry 2 at a cell boundary
    };
    for (uint16_t e = 0; e < 4; ++e) {
        std::vector<uint16_t> expected = WalkOrder(w.farfield, boxes[e]);
        std::reverse(expected.begin(), expected.end());
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &boxes[e]), 1);
        EXPECT_EQ(FarfieldPartners(w.farfield, e), expected) << "entry " << e;
    }
    EXPECT_EQ(FarfieldPartners(w.farfield, 1), (std::vector<uint16_t>{3, 0}));
    EXPECT_EQ(FarfieldPartners(w.farfield, 2), (std::vector<uint16_t>{3}));
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

// The check sees an entry in a list its fat box does not name, a broken
// list and a bit that disagrees with its list.
TEST(FarfieldGrid, CheckFindsAnEntryInTheWrongListABrokenListAndAWrongBit) {
    FarfieldWorld w(4, 10, kWorld, 0.0f);
    const QfpBoundingBox a = FarfieldBox(10, 10, 10, 11, 11, 11);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &a), 1);
    ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1);
    QfpFarfieldGrid& grid = w.farfield->grid;
    const uint16_t cell = grid.nodes[0].list;
    const uint16_t row = cell / 16, bit = cell % 16;
    // In the next cell's list, with its bit: the wrong list for its fat box.
    grid.heads[cell] = qfpFARFIELDGRIDNONE;
    grid.heads[cell + 1] = 0;
    grid.nodes[0].list = static_cast<uint16_t>(cell + 1);
    grid.rows[row] = static_cast<uint16_t>(1u << (bit + 1));
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
    // The node names a list that does not hold it.
    grid.nodes[0].list = cell;
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
    grid.heads[cell + 1] = qfpFARFIELDGRIDNONE;
    grid.heads[cell] = 0;
    // Sound lists, wrong bits.
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
    grid.rows[row] = static_cast<uint16_t>(1u << bit);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    grid.rows[row] |= 1u << (bit + 1);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
    grid.rows[row] = static_cast<uint16_t>(1u << bit);
    grid.coarseEntries = 1;
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
    grid.coarseEntries = 0;
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

// Hostile boxes through filings, removes and refiles: bounds of NaN, of
// either infinity, of the largest floats, on the world box's faces and just
// past them, upside-down boxes and a crowd in one cell, in a normal world,
// a flat one and one of the largest extent. The pairs stay the walk's.
TEST(FarfieldGrid, HostileBoxesThroughRefilesPairAsTheWalkPairsThem) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    const QfpBoundingBox worlds[] = {kWorld, FarfieldBox(0, 0, 0, 100, 0, 100), FarfieldBox(-big, -big, -big, big, big, big)};
    const float values[] = {nan, inf, -inf, big, -big, 0.0f, 100.0f, std::nextafter(100.0f, 200.0f),
                            std::nextafter(0.0f, -1.0f), 6.25f, 6.25f, 6.25f, 50.0f, 50.0f, 12.5f, 93.75f};
    for (const QfpBoundingBox& world : worlds) {
        FarfieldWorld w(300, 60000, world, 0.0f);
        w.farfield->randomState = 3;  // the far field's octant bits
        std::mt19937 rng(3);
        std::vector<QfpBoundingBox> boxes(300);
        std::vector<bool> filed(300, false);
        const auto pick = [&] {
            const uint32_t r = rng() % 40;
            return r < 16 ? values[r] : 6.0f + 0.02f * static_cast<float>(r);
        };
        for (int step = 0; step < 4000; ++step) {
            const auto e = static_cast<uint16_t>(rng() % 300);
            if (filed[e]) {
                ASSERT_EQ(QfpFarfieldRemove(w.farfield, e), 1);
                filed[e] = false;
                if (rng() % 3 == 0) continue;
            }
            QfpBoundingBox& b = boxes[e];
            if (rng() % 2 == 0) {
                b = FarfieldBox(pick(), pick(), pick(), pick(), pick(), pick());
            } else {
                // A small box in one crowded cell.
                const float x = 6.0f + 0.01f * static_cast<float>(rng() % 20);
                b = FarfieldBox(x, x, x, x + 0.05f, x + 0.05f, x + 0.05f);
            }
            std::vector<uint16_t> expected = WalkOrder(w.farfield, b);
            std::reverse(expected.begin(), expected.end());
            ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &b), 1);
            filed[e] = true;
            ASSERT_EQ(FarfieldPartners(w.farfield, e), expected) << "entry " << e << " step " << step;
            if (step % 250 == 0) {
                ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1) << "step " << step;
            }
        }
        EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    }
}

}  // namespace
}  // namespace farfieldgrid
