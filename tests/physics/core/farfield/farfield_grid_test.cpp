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

#include "physics/src/core/farfield/src/farfield.h"
#include "platform/crt/rand.h"
#include "tests/physics/core/farfield/farfield_walk.h"
#include "tests/physics/core/farfield/farfield_world.h"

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
    qfcrt::srand(5);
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
    qfcrt::srand(11);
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
    };
    for (uint16_t e = 0; e < 8; ++e) {
        std::vector<uint16_t> expected = WalkOrder(w.farfield, boxes[e]);
        std::reverse(expected.begin(), expected.end());
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &boxes[e]), 1);
        EXPECT_EQ(FarfieldPartners(w.farfield, e), expected) << "entry " << e;
    }
    EXPECT_EQ(w.farfield->grid.linked[2], qfpFARFIELDGRIDINWIDE);  // NaN
    EXPECT_EQ(w.farfield->grid.linked[3], qfpFARFIELDGRIDINWIDE);  // infinite
    EXPECT_EQ(w.farfield->grid.linked[4], qfpFARFIELDGRIDINWIDE);  // every cell
    EXPECT_EQ(w.farfield->grid.linked[5], 1u);                     // a border cell
    EXPECT_EQ(w.farfield->grid.linked[7], 1u);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

// A removed entry stays in its cells and is skipped by searches; filed again
// over the same cells it keeps its nodes, elsewhere it moves.
TEST(FarfieldGrid, ARemovedEntryIsLeftInItsCellsAndNeverPaired) {
    FarfieldWorld w(4, 10, kWorld, 0.0f);
    const QfpBoundingBox a = FarfieldBox(10, 10, 10, 12, 12, 12), b = FarfieldBox(11, 11, 11, 13, 13, 13);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &a), 1);
    const uint8_t linked = w.farfield->grid.linked[0];
    ASSERT_GE(linked, 1u);
    ASSERT_EQ(QfpFarfieldRemove(w.farfield, 0), 1);
    EXPECT_EQ(w.farfield->grid.linked[0], linked);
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
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

// When the search stamps run out, every earlier search is forgotten but an
// entry left in its cells unfiled stays out of every search.
TEST(FarfieldGrid, WhenTheSearchStampsRunOutARemovedEntryStaysUnpaired) {
    FarfieldWorld w(4, 10, kWorld, 0.0f);
    const QfpBoundingBox a = FarfieldBox(10, 10, 10, 12, 12, 12), b = FarfieldBox(11, 11, 11, 13, 13, 13);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &a), 1);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 2, &b), 1);
    ASSERT_EQ(QfpFarfieldRemove(w.farfield, 0), 1);
    // The next search takes the last stamp there is.
    w.farfield->grid.stamp = qfpFARFIELDGRIDNOTFILED - 1;
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 1, &a), 1);
    EXPECT_EQ(w.farfield->grid.stamp, 1u);
    EXPECT_EQ(FarfieldPartners(w.farfield, 1), (std::vector<uint16_t>{2}));
    EXPECT_EQ(QfpFarfieldRefile(w.farfield, 2, &a), 1);
    EXPECT_EQ(FarfieldPartners(w.farfield, 2), (std::vector<uint16_t>{1}));
    EXPECT_EQ(QfpFarfieldGridCheck(w.farfield), 1);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

// The check sees an entry linked in a cell its box does not reach and a
// broken cell list.
TEST(FarfieldGrid, CheckFindsAnEntryInTheWrongCellAndABrokenList) {
    FarfieldWorld w(4, 10, kWorld, 0.0f);
    const QfpBoundingBox a = FarfieldBox(10, 10, 10, 11, 11, 11);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &a), 1);
    ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1);
    QfpFarfieldGrid& grid = w.farfield->grid;
    const uint16_t cell = grid.nodes[0].cell;
    grid.heads[cell] = qfpFARFIELDGRIDNONE;
    grid.heads[cell + 1] = 0;
    grid.nodes[0].cell = static_cast<uint16_t>(cell + 1);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
    grid.nodes[0].cell = cell;
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 0);
    grid.heads[cell + 1] = qfpFARFIELDGRIDNONE;
    grid.heads[cell] = 0;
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
        qfcrt::srand(3);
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
