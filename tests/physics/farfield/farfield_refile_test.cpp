// Refiling a filed entry in one call: the pairs and their order are those a
// removal and an insertion give (the walk's order, as the tree stands), the
// tree stays sound, and an entry whose new box could have been placed where
// it sits stays there without drawing random octant bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "physics/farfield/farfield.h"
#include "platform/crt/rand.h"
#include "tests/physics/farfield/farfield_walk.h"
#include "tests/physics/farfield/farfield_world.h"

namespace farfieldrefile {
namespace {

const QfpBoundingBox kWorld = FarfieldBox(0, 0, 0, 100, 100, 100);
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

int gDraws = 0;
int CountingRandom() {
    ++gDraws;
    return qfcrt::rand();
}
// Undecided axes always take the low half.
int CountingLowHalves() {
    ++gDraws;
    return 0;
}


QfpBoundingBox Moved(const QfpBoundingBox& box, float dx, float dy, float dz) {
    return FarfieldBox(box.lower.x + dx, box.lower.y + dy, box.lower.z + dz, box.upper.x + dx, box.upper.y + dy,
                       box.upper.z + dz);
}

QfpBoundingBox Scaled(const QfpBoundingBox& box, float factor) {
    const float cx = 0.5f * (box.lower.x + box.upper.x), cy = 0.5f * (box.lower.y + box.upper.y),
                cz = 0.5f * (box.lower.z + box.upper.z);
    const float hx = factor * 0.5f * (box.upper.x - box.lower.x), hy = factor * 0.5f * (box.upper.y - box.lower.y),
                hz = factor * 0.5f * (box.upper.z - box.lower.z);
    return FarfieldBox(cx - hx, cy - hy, cz - hz, cx + hx, cy + hy, cz + hz);
}

// Refiles e and checks what a removal and an insertion would give: e's
// partners in the walk's order (read backwards), e at the front of each
// partner's list. Answers whether e stayed in its list.
bool RefileAndCompare(QfpFarfield* farfield, uint16_t e, const QfpBoundingBox& box) {
    std::vector<uint16_t> expected = WalkOrder(farfield, FarfieldGrown(box, farfield->margin));
    expected.erase(std::remove(expected.begin(), expected.end(), e), expected.end());
    std::reverse(expected.begin(), expected.end());
    const uint16_t before = farfield->locations[e];
    const int draws = gDraws;
    EXPECT_EQ(QfpFarfieldRefile(farfield, e, &box), 1);
    EXPECT_EQ(FarfieldPartners(farfield, e), expected) << "entry " << e;
    for (uint16_t p : expected) {
        const std::vector<uint16_t> theirs = FarfieldPartners(farfield, p);
        EXPECT_TRUE(!theirs.empty() && theirs.front() == e) << "partner " << p << " of " << e;
    }
    return farfield->locations[e] == before && gDraws == draws;
}

struct Counts {
    int stayed = 0, moved = 0;
};

// Small moves, growth and shrinking, jumps and broken boxes over a crowd of
// entries: every refile pairs as a removal and insertion do, the tree and
// grid stay sound, and both paths are taken many times.
TEST(FarfieldRefile, RefilesPairAsARemovalAndInsertionWouldAndMostSmallMovesStay) {
    const float values[] = {kNan, kInf, -kInf, std::numeric_limits<float>::max(), -1.0f, 0.0f, 100.0f, 101.0f};
    for (const uint32_t objects : {60u, 1023u}) {
        SCOPED_TRACE(objects);
        FarfieldWorld w(objects, 40000, kWorld, 0.05f);
        w.farfield->random = CountingRandom;
        qfcrt::srand(17);
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> nudge(-0.3f, 0.3f);
        std::vector<QfpBoundingBox> boxes(objects);
        const auto fresh = [&] { return FarfieldRandomCube(rng); };
        for (uint16_t e = 0; e < objects; ++e) {
            boxes[e] = fresh();
            ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &boxes[e]), 1);
        }
        Counts counts;
        for (int step = 0; step < 6000; ++step) {
            const auto e = static_cast<uint16_t>(rng() % objects);
            const uint32_t kind = rng() % 20;
            QfpBoundingBox& b = boxes[e];
            if (kind == 0) {
                b = fresh();
            } else if (kind == 1) {
                b = Scaled(b, 1.5f);
            } else if (kind == 2) {
                b = Scaled(b, 0.6f);
            } else if (kind == 3) {
                QfpFarfieldAxis(rng() % 2 ? b.lower : b.upper, static_cast<int>(rng() % 3)) = values[rng() % 8];
            } else if (kind == 4 && !std::isfinite(b.lower.x + b.lower.y + b.lower.z + b.upper.x + b.upper.y + b.upper.z)) {
                b = fresh();
            } else {
                b = Moved(b, nudge(rng), nudge(rng), nudge(rng));
            }
            const bool stayed = RefileAndCompare(w.farfield, e, b);
            if (HasFailure()) return;
            ++(stayed ? counts.stayed : counts.moved);
            if (step % 500 == 0) {
                ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1) << "step " << step;
                ASSERT_TRUE(FarfieldPairsExact(w.farfield)) << "step " << step;
            }
        }
        EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
        EXPECT_TRUE(FarfieldPairsExact(w.farfield));
        EXPECT_GT(counts.stayed, 3000);
        EXPECT_GT(counts.moved, 300);
        EXPECT_EQ(w.table->dropped, 0u);
    }
}

// One entry alone in the world, refiled through the cases of staying and
// leaving: a tree of known shape (the root's leaf lists only), so where it
// goes can be told exactly.
TEST(FarfieldRefile, StayingFollowsTheHalvesTheEntryFitsAndItsFlag) {
    FarfieldWorld w(4, 10, kWorld, 0.0f);
    w.farfield->random = CountingLowHalves;
    // y and z lie in the middle fifth of the world, where both halves fit:
    // every placement that reaches an octant of the root draws once (the
    // low halves), so an entry that stays is told by drawing nothing.
    const auto box = [](float lx, float ux) { return FarfieldBox(lx, 45, 45, ux, 46, 46); };
    const QfpBoundingBox start = box(10, 12);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &start), 1);
    const uint16_t low = w.farfield->locations[0];
    ASSERT_EQ(low, 0 << 6 | 0);
    ASSERT_EQ(w.farfield->entryNodes[0].item & qfpFARFIELDDESCENDABLE, qfpFARFIELDDESCENDABLE);
    const uint16_t own = 0 << 6 | qfpFARFIELDOWNLIST;

    struct Case {
        const char* what;
        QfpBoundingBox box;
        uint16_t location;
        bool descendable;
        bool stays;
    };
    // The root's halves: low up to 60, high from 40, on every axis.
    const Case cases[] = {
        {"a small move inside the low child", box(11, 13), low, true, true},
        {"past the low half's end and below the high half's start", box(35, 61), own, false, false},
        {"back inside, fitting deeper", box(20, 21), low, true, false},
        {"grown so it fits no half of the child", box(20, 40), low, false, false},
        {"grown a little more, still not deeper", box(19, 41), low, false, true},
        {"shrunk so it fits deeper again", box(20, 22), low, true, false},
        {"high x only", box(70, 72), 0 << 6 | 1, true, false},
        {"in the middle fifth, a choice a draw could have made", box(45, 46), 0 << 6 | 1, true, true},
        {"outside the world box", box(98, 101), own, false, false},
        {"further out", box(150, 151), own, false, true},
        {"infinite", box(-kInf, 5), own, false, true},
        {"not a number", FarfieldBox(kNan, kNan, kNan, kNan, kNan, kNan), own, false, true},
        // An upper bound alone decides a low half, as in an insertion.
        {"a lower bound not a number", box(kNan, 5), low, true, false},
        {"a plain box where that one sat", box(4, 5), low, true, true},
        {"leaving for the high x child", box(70, 71), 0 << 6 | 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RefileAndCompare(w.farfield, 0, c.box), c.stays);
        EXPECT_EQ(w.farfield->locations[0], c.location);
        // Alone, the entry always takes entry node 0 again.
        EXPECT_EQ((w.farfield->entryNodes[0].item & qfpFARFIELDDESCENDABLE) != 0, c.descendable);
        EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    }
}

// Boxes outside the world box sit in the root's own list however they lie
// against its halves; moving outside they keep their place in that list.
TEST(FarfieldRefile, OutsideTheWorldAnEntryKeepsItsPlaceInTheRootList) {
    FarfieldWorld w(4, 10, kWorld, 0.0f);
    const QfpBoundingBox a = FarfieldBox(150, 10, 10, 151, 11, 11), b = FarfieldBox(-5, 10, 10, -4, 11, 11);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 0, &a), 1);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 1, &b), 1);
    const auto rootList = [&] {
        std::vector<uint16_t> entries;
        for (uint16_t n = w.farfield->nodes[0].word & 0x3FF; n != qfpFARFIELDNONE; n = w.farfield->entryNodes[n].next) {
            entries.push_back(w.farfield->entryNodes[n].item & 0x3FF);
        }
        return entries;
    };
    ASSERT_EQ(rootList(), (std::vector<uint16_t>{1, 0}));
    // Wholly in the high half of x and the low halves of y and z, yet outside.
    EXPECT_TRUE(RefileAndCompare(w.farfield, 0, FarfieldBox(99, 10, 10, 100.5f, 11, 11)));
    EXPECT_EQ(rootList(), (std::vector<uint16_t>{1, 0}));
    // Inside and fitting an octant, it leaves the root's list.
    EXPECT_FALSE(RefileAndCompare(w.farfield, 0, FarfieldBox(98, 10, 10, 99, 11, 11)));
    EXPECT_EQ(rootList(), (std::vector<uint16_t>{1}));
    // Inside but across the middle fifth on x, it fits no octant of the root:
    // moving so, it keeps its place in the root's list.
    const QfpBoundingBox across = FarfieldBox(30, 10, 10, 70, 11, 11);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 2, &across), 1);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 3, &b), 1);
    ASSERT_EQ(rootList(), (std::vector<uint16_t>{3, 2, 1}));
    EXPECT_TRUE(RefileAndCompare(w.farfield, 2, FarfieldBox(31, 10, 10, 69, 11, 11)));
    EXPECT_EQ(rootList(), (std::vector<uint16_t>{3, 2, 1}));
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

// Removing an entry that was refiled in place drops it from the tree, the
// grid and every partner's list, and frees its node when left empty.
TEST(FarfieldRefile, RemovingAfterAnInPlaceRefileLeavesNoTrace) {
    FarfieldWorld w(8, 40, kWorld, 0.0f);
    w.farfield->random = CountingRandom;
    qfcrt::srand(2);
    // Four descendable entries in the root's low child split it; they spread
    // two and two over the new node's lowest and highest children.
    const float lowers[] = {5, 8, 35, 38}, uppers[] = {6, 9, 37, 39.5f};
    for (uint16_t e = 0; e < 4; ++e) {
        const float l = lowers[e], u = uppers[e];
        const QfpBoundingBox box = FarfieldBox(l, l, l, u, u, u);
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &box), 1);
    }
    ASSERT_FALSE(w.farfield->nodes[0].children[0] & qfpFARFIELDLEAF);
    EXPECT_EQ(w.farfield->splitWaiting, 0u);
    const QfpBoundingBox near = FarfieldBox(5.5f, 5.5f, 5.5f, 6.5f, 6.5f, 6.5f);
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 4, &near), 1);
    ASSERT_EQ(FarfieldPartners(w.farfield, 4), (std::vector<uint16_t>{0}));
    // Entry 4 moves a little and stays; then it overlaps entry 1 too.
    EXPECT_TRUE(RefileAndCompare(w.farfield, 4, FarfieldBox(5.5f, 5.5f, 5.5f, 8.2f, 8.2f, 8.2f)));
    EXPECT_EQ(FarfieldPartners(w.farfield, 4).size(), 2u);
    ASSERT_EQ(QfpFarfieldRemove(w.farfield, 4), 1);
    EXPECT_EQ(w.farfield->locations[4], qfpFARFIELDUNFILED);
    EXPECT_TRUE(FarfieldPartners(w.farfield, 4).empty());
    EXPECT_TRUE(FarfieldPartners(w.farfield, 0).empty());
    EXPECT_TRUE(FarfieldPartners(w.farfield, 1).empty());
    EXPECT_EQ(QfpFarfieldRefile(w.farfield, 4, &near), 0);  // not filed: refused
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    // The removed entry, still linked in its cells, is never paired again.
    EXPECT_TRUE(RefileAndCompare(w.farfield, 0, FarfieldBox(5, 5, 5, 8, 8, 8)));
    EXPECT_EQ(FarfieldPartners(w.farfield, 0), (std::vector<uint16_t>{1}));
    // Emptying the node the entries sit in frees it (one level only).
    const uint16_t node = w.farfield->locations[0] >> 6;
    ASSERT_NE(node, 0);
    const uint32_t word = w.farfield->nodes[node].word;
    for (uint16_t e = 0; e < 4; ++e) ASSERT_EQ(QfpFarfieldRemove(w.farfield, e), 1);
    EXPECT_EQ(w.farfield->nodes[word >> 10 & 0x3FF].children[word >> 20 & 7], qfpFARFIELDEMPTYLEAF);
    EXPECT_EQ(w.farfield->freeNode, node);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

// With no node left a list that reaches four descendable entries waits; a
// refile into it stays while no node is free, and is placed afresh (and so
// splits the list) once one is.
TEST(FarfieldRefile, AListWaitingForANodeSplitsAtTheFirstRefileOnceOneIsFree) {
    FarfieldWorld w(8, 40, kWorld, 0.0f);
    w.farfield->random = CountingLowHalves;
    // Take every node out of the pool but keep them to give back.
    const uint16_t held = w.farfield->freeNode;
    w.farfield->freeNode = qfpFARFIELDNONE;
    for (uint16_t e = 0; e < 5; ++e) {
        const float at = 5.0f + 3.0f * e;
        const QfpBoundingBox box = FarfieldBox(at, at, at, at + 1, at + 1, at + 1);
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &box), 1);
    }
    ASSERT_TRUE(w.farfield->nodes[0].children[0] & qfpFARFIELDLEAF);
    EXPECT_EQ(w.farfield->splitWaiting, 1u);
    EXPECT_TRUE(RefileAndCompare(w.farfield, 2, FarfieldBox(11.5f, 11, 11, 12.5f, 12, 12)));
    EXPECT_TRUE(w.farfield->nodes[0].children[0] & qfpFARFIELDLEAF);
    w.farfield->freeNode = held;
    EXPECT_FALSE(RefileAndCompare(w.farfield, 2, FarfieldBox(11, 11, 11, 12, 12, 12)));
    EXPECT_FALSE(w.farfield->nodes[0].children[0] & qfpFARFIELDLEAF);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
    // The new node took all five into one list again (no split while
    // spreading): each refile splits one level more, until the list holds
    // fewer than four that fit deeper. From then on a small move keeps the
    // entry where it is in its list; a fresh placement would push it first.
    const auto list = [&] {
        const uint16_t location = w.farfield->locations[2];
        const uint16_t slot = w.farfield->nodes[location >> 6].children[location & 63];
        std::vector<uint16_t> entries;
        for (uint16_t n = slot & 0x3FF; n != qfpFARFIELDNONE; n = w.farfield->entryNodes[n].next) {
            entries.push_back(w.farfield->entryNodes[n].item & 0x3FF);
        }
        return std::make_pair(static_cast<uint16_t>(slot >> 10 & 31), entries);
    };
    int refiles = 0;
    for (; refiles < 12 && list().first >= 4; ++refiles) {
        RefileAndCompare(w.farfield, 2, FarfieldBox(11, 11, 11, 12, 12, 12));
        ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1);
    }
    ASSERT_LT(list().first, 4) << refiles;
    // Put another entry in front of it: the same box takes the same path.
    const QfpBoundingBox same = w.farfield->boxes[2];
    ASSERT_EQ(QfpFarfieldInsert(w.farfield, 5, &same), 1);
    const auto before = list();
    ASSERT_GE(before.second.size(), 2u);
    ASSERT_LT(before.first, 4);
    // The last of the list moves a hair and keeps its place in it.
    const uint16_t last = before.second.back();
    RefileAndCompare(w.farfield, last, Moved(w.farfield->boxes[last], 0.001f, 0, 0));
    EXPECT_EQ(list(), before);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

// A split spreads its list without splitting again, so a child list may
// hold four entries that fit deeper while nodes are free. A refile of one of
// them is placed afresh, as a removal and an insertion would, and splits it.
TEST(FarfieldRefile, AListSpreadToFourBySplittingSplitsAtTheFirstRefileInIt) {
    FarfieldWorld w(8, 40, kWorld, 0.0f);
    w.farfield->random = CountingLowHalves;
    for (uint16_t e = 0; e < 4; ++e) {
        const float at = 5.0f + 3.0f * e;
        const QfpBoundingBox box = FarfieldBox(at, at, at, at + 1, at + 1, at + 1);
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &box), 1);
    }
    // The root's low child became a node; all four went on to its low child.
    const uint16_t node = w.farfield->nodes[0].children[0];
    ASSERT_FALSE(node & qfpFARFIELDLEAF);
    ASSERT_EQ(w.farfield->nodes[node].children[0] & 0xFC00, qfpFARFIELDLEAF | 4 << 10);
    EXPECT_FALSE(RefileAndCompare(w.farfield, 3, FarfieldBox(14, 14, 14, 15, 15, 15)));
    EXPECT_FALSE(w.farfield->nodes[node].children[0] & qfpFARFIELDLEAF);
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}


// The manager's refile: a box the entry holds already changes nothing (a
// resting object keeps its pairs, their order and its fat box, and no
// search runs); any other box refiles as QfpFarfieldRefile does.
TEST(FarfieldRefile, RefileMovedLeavesAHeldBoxAloneAndRefilesAnyOther) {
    FarfieldWorld w(8, 40, kWorld, 0.01f);
    w.farfield->random = CountingRandom;
    const QfpBoundingBox boxes[] = {FarfieldBox(10, 10, 10, 12, 12, 12), FarfieldBox(11, 11, 11, 13, 13, 13),
                                    FarfieldBox(11.5f, 10, 10, 13.5f, 12, 12)};
    for (uint16_t e = 0; e < 3; ++e) ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &boxes[e]), 1);
    // Entry 1 moves a hair: it leads its partners' lists, entry 0 follows.
    RefileAndCompare(w.farfield, 1, Moved(boxes[1], 0.001f, 0, 0));
    const auto lists = [&] {
        std::vector<std::vector<uint16_t>> all;
        for (uint16_t e = 0; e < 8; ++e) all.push_back(FarfieldPartners(w.farfield, e));
        return all;
    };
    const auto before = lists();
    ASSERT_EQ(before[2].front(), 1);
    const uint32_t stamp = w.farfield->grid.stamp;
    const QfpBoundingBox fat = w.farfield->fatBoxes[0];
    const int draws = gDraws;
    EXPECT_EQ(QfpFarfieldRefileMoved(w.farfield, 0, &boxes[0]), 0);
    EXPECT_EQ(lists(), before);
    EXPECT_EQ(w.farfield->grid.stamp, stamp);
    EXPECT_EQ(std::memcmp(&w.farfield->fatBoxes[0], &fat, sizeof fat), 0);
    EXPECT_EQ(gDraws, draws);
    // Out of range, or not filed: nothing happens either.
    for (const uint16_t beyond : {uint16_t{8}, uint16_t{1023}, uint16_t{0xFFFF}}) {
        EXPECT_EQ(QfpFarfieldRefileMoved(w.farfield, beyond, &boxes[0]), 0);
    }
    EXPECT_EQ(QfpFarfieldRefileMoved(w.farfield, 3, &boxes[0]), 0);
    EXPECT_EQ(w.farfield->locations[3], qfpFARFIELDUNFILED);
    EXPECT_EQ(lists(), before);
    // A moved box is refiled: entry 0 now leads its partners' lists.
    const QfpBoundingBox moved = Moved(boxes[0], 0, 0.001f, 0);
    EXPECT_EQ(QfpFarfieldRefileMoved(w.farfield, 0, &moved), 1);
    EXPECT_EQ(FarfieldPartners(w.farfield, 1).front(), 0);
    EXPECT_EQ(FarfieldPartners(w.farfield, 2).front(), 0);
    EXPECT_EQ(QfpFarfieldRefileMoved(w.farfield, 0, &moved), 0);
    // A NaN bound never matches: refiled every time, pairs and all.
    const QfpBoundingBox broken = FarfieldBox(10, 10, 10, kNan, 12, 12);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(QfpFarfieldRefileMoved(w.farfield, 0, &broken), 1);
        EXPECT_TRUE(FarfieldPairsExact(w.farfield));
    }
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}


// A child's region, axis by axis: the child's box, and on each axis the
// half taken tightens the bound it adds (strictly) when it is the tighter.
QfpFarfieldNodeRegion ReferenceChildRegion(const QfpFarfieldNodeRegion& parent, uint16_t octant) {
    QfpFarfieldNodeRegion region = parent;
    QfpBoundingBox node{}, child{};
    for (int axis = 0; axis < 3; ++axis) {
        QfpFarfieldAxis(node.lower, axis) = parent.lower[axis];
        QfpFarfieldAxis(node.upper, axis) = parent.upper[axis];
    }
    QfpFarfieldChildBox(&node, octant, &child);
    for (int axis = 0; axis < 3; ++axis) {
        region.lower[axis] = QfpFarfieldAxis(child.lower, axis);
        region.upper[axis] = QfpFarfieldAxis(child.upper, axis);
        if (std::isnan(region.lower[axis]) || std::isnan(region.upper[axis])) region.never = 1;
        if (octant >> axis & 1) {
            if (region.lower[axis] >= region.keepLower[axis]) {
                region.keepLower[axis] = region.lower[axis];
                region.strict |= 1u << axis;
            }
        } else if (region.upper[axis] <= region.keepUpper[axis]) {
            region.keepUpper[axis] = region.upper[axis];
            region.strict |= 8u << axis;
        }
    }
    return region;
}

bool SameRegion(const QfpFarfieldNodeRegion& a, const QfpFarfieldNodeRegion& b) {
    const auto same = [](const float* x, const float* y) { return std::memcmp(x, y, 3 * sizeof(float)) == 0; };
    return same(a.lower, b.lower) && same(a.upper, b.upper) && same(a.keepLower, b.keepLower) &&
           same(a.keepUpper, b.keepUpper) && a.strict == b.strict && a.never == b.never;
}

// Three levels of children below roots of several kinds, and parents whose
// kept bounds are tighter than their box: every region is the reference's,
// also when the child is written over its parent.
TEST(FarfieldRefile, ChildRegionsTightenTheBoundOfTheHalfTakenOnEachAxis) {
    std::vector<QfpFarfieldNodeRegion> roots;
    const QfpBoundingBox worlds[] = {kWorld, FarfieldBox(-50, 0, 20, 50, 8, 21), FarfieldBox(0, 0, 0, 0, 10, 10),
                                     FarfieldBox(0, kNan, 0, 10, 10, 10)};
    for (const QfpBoundingBox& world : worlds) {
        QfpFarfieldNodeRegion root{};
        QfpFarfieldRootRegion(&world, &root);
        roots.push_back(root);
    }
    // Kept bounds inside the box on some axes: no tightening there.
    QfpFarfieldNodeRegion tight = roots[0];
    tight.keepLower[0] = 70.0f;
    tight.keepUpper[1] = 30.0f;
    tight.strict = 1u | 16u;
    roots.push_back(tight);
    QfpFarfieldNodeRegion never = roots[0];
    never.never = 1;
    roots.push_back(never);
    int compared = 0;
    for (const QfpFarfieldNodeRegion& root : roots) {
        for (uint16_t path = 0; path < 512; ++path) {
            QfpFarfieldNodeRegion region = root;
            for (int level = 0; level < 3; ++level) {
                const auto octant = static_cast<uint16_t>(path >> (3 * level) & 7);
                const QfpFarfieldNodeRegion expected = ReferenceChildRegion(region, octant);
                QfpFarfieldNodeRegion child{};
                QfpFarfieldChildRegion(&region, octant, &child);
                ASSERT_TRUE(SameRegion(child, expected)) << "root " << compared / 1536 << " path " << path;
                QfpFarfieldChildRegion(&region, octant, &region);
                ASSERT_TRUE(SameRegion(region, expected)) << "in place, path " << path;
                ++compared;
            }
        }
    }
    // The tight root's kept bounds hold where its box would loosen them.
    QfpFarfieldNodeRegion child{};
    QfpFarfieldChildRegion(&tight, 1, &child);
    EXPECT_EQ(child.keepLower[0], 70.0f);
    EXPECT_EQ(child.strict & 1u, 1u);
    EXPECT_EQ(child.keepUpper[1], 30.0f);
    EXPECT_EQ(child.never, 0u);
    QfpFarfieldChildRegion(&roots[3], 0, &child);
    EXPECT_EQ(child.never, 1u);
}


// Parents of any bounds (zeros of both signs, denormals, the largest
// finite values, infinities, NaN; kept bounds inside, on or outside the box;
// any strict bits), worlds with faces at infinity and worlds of no extent:
// every child region is the reference's, and the pad lanes of the kept
// bounds stay the parent's.
TEST(FarfieldRefile, ChildRegionsOfAnyBoundsMatchTheReference) {
    const float values[] = {-kInf, -FLT_MAX, -100.0f, -1e-40f, -0.0f, 0.0f, 1e-40f, FLT_MIN, 50.0f, 100.0f,
                            FLT_MAX,  kInf,    kNan,    -kNan};
    constexpr int kValues = sizeof values / sizeof values[0];
    std::mt19937 random(4303);
    std::vector<QfpFarfieldNodeRegion> parents;
    const QfpBoundingBox worlds[] = {FarfieldBox(0, 0, 0, 0, 0, 0), FarfieldBox(-kInf, -kInf, -kInf, kInf, kInf, kInf),
                                     FarfieldBox(-FLT_MAX, 0, -1e-40f, FLT_MAX, -0.0f, 1e-40f),
                                     FarfieldBox(kNan, 0, 0, kNan, 10, 10)};
    for (const QfpBoundingBox& world : worlds) {
        QfpFarfieldNodeRegion root{};
        QfpFarfieldRootRegion(&world, &root);
        parents.push_back(root);
    }
    for (int i = 0; i < 20000; ++i) {
        QfpFarfieldNodeRegion parent{};
        for (float* lanes : {parent.lower, parent.upper, parent.keepLower, parent.keepUpper}) {
            for (int lane = 0; lane < 4; ++lane) lanes[lane] = values[random() % kValues];
        }
        parent.strict = random() & 63;
        parent.never = random() % 4 == 0;
        parents.push_back(parent);
    }
    for (const QfpFarfieldNodeRegion& parent : parents) {
        for (uint16_t octant = 0; octant < 8; ++octant) {
            const QfpFarfieldNodeRegion expected = ReferenceChildRegion(parent, octant);
            QfpFarfieldNodeRegion child{};
            QfpFarfieldChildRegion(&parent, octant, &child);
            ASSERT_TRUE(SameRegion(child, expected)) << "octant " << octant;
            ASSERT_EQ(std::memcmp(&child.keepLower[3], &parent.keepLower[3], sizeof(float)), 0);
            ASSERT_EQ(std::memcmp(&child.keepUpper[3], &parent.keepUpper[3], sizeof(float)), 0);
            QfpFarfieldNodeRegion inPlace = parent;
            QfpFarfieldChildRegion(&inPlace, octant, &inPlace);
            ASSERT_TRUE(SameRegion(inPlace, expected)) << "in place, octant " << octant;
        }
    }
}

// A bound computed from two NaN bounds has the same bits whichever NaN is
// the lower and whichever the upper bound, in a child box and in a child
// region alike: which NaN an addition passes on is the compiler's choice,
// and a node's region is checked against its walked box bit for bit.
TEST(FarfieldRefile, HalvesOfTwoNanBoundsDoNotDependOnWhichNanIsWhich) {
    const float nans[] = {kNan, -kNan, std::bit_cast<float>(0x7FC00001u), std::bit_cast<float>(0xFFA00000u)};
    // Per axis the half's own bound: the low child's upper, the high child's lower.
    const auto halfBits = [](const float* lower, const float* upper, uint16_t octant) {
        std::vector<uint32_t> out;
        for (const int axis : {0, 2}) out.push_back(std::bit_cast<uint32_t>((octant >> axis & 1) ? lower[axis] : upper[axis]));
        return out;
    };
    for (const float a : nans) {
        for (const float b : nans) {
            const QfpBoundingBox ab = FarfieldBox(a, 0, a, b, 10, b), ba = FarfieldBox(b, 0, b, a, 10, a);
            QfpFarfieldNodeRegion abRegion{}, baRegion{};
            QfpFarfieldRootRegion(&ab, &abRegion);
            QfpFarfieldRootRegion(&ba, &baRegion);
            for (uint16_t octant = 0; octant < 8; ++octant) {
                QfpBoundingBox abChild{}, baChild{};
                QfpFarfieldChildBox(&ab, octant, &abChild);
                QfpFarfieldChildBox(&ba, octant, &baChild);
                EXPECT_EQ(halfBits(&abChild.lower.x, &abChild.upper.x, octant),
                          halfBits(&baChild.lower.x, &baChild.upper.x, octant))
                    << std::bit_cast<uint32_t>(a) << " " << std::bit_cast<uint32_t>(b) << " octant " << octant;
                QfpFarfieldNodeRegion abChildRegion{}, baChildRegion{};
                QfpFarfieldChildRegion(&abRegion, octant, &abChildRegion);
                QfpFarfieldChildRegion(&baRegion, octant, &baChildRegion);
                EXPECT_EQ(halfBits(abChildRegion.lower, abChildRegion.upper, octant),
                          halfBits(baChildRegion.lower, baChildRegion.upper, octant))
                    << std::bit_cast<uint32_t>(a) << " " << std::bit_cast<uint32_t>(b) << " octant " << octant;
                EXPECT_EQ(abChildRegion.never, 1u);
            }
        }
    }
}

}  // namespace
}  // namespace farfieldrefile
