/*
 * Tests the host's world ray services against a fake pair of level queries that record every call.
 * Segment reports the nearest crossing of a wall at x = 5 and, unless told to skip shapes, of a
 * shape at x = 2, always with a -x normal. Thick logs itself and then defers to Segment. The
 * fixture installs these queries before each test and removes them afterward.
 */
#include "demo/host/world_rays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A level of one wall across x = 5 (normal -x), seen by both kinds, and one
// dynamic shape across x = 2 that only kind 2 sees; queries recorded.
struct Query {
    bool thick;
    bool skipShapes;
    float radius;
    bool wantsOutputs;
};
std::vector<Query> gQueries;

// The product is at most zero when a and b lie on opposite sides of x or one lies on it; a != b
// keeps zero-length spans out, which also avoids dividing by zero below.
bool Crosses(float a, float b, float x) { return (a - x) * (b - x) <= 0.0f && a != b; }

bool Segment(const QfVector3& s, const QfVector3& e, bool skipShapes, float* fraction, QfVector3* normal) {
    gQueries.push_back({false, skipShapes, 0.0f, fraction != nullptr && normal != nullptr});
    // 2 stands for no hit, since any real crossing fraction is at most 1.
    float best = 2.0f;
    if (!skipShapes && Crosses(s.x, e.x, 2.0f)) best = (2.0f - s.x) / (e.x - s.x);
    if (Crosses(s.x, e.x, 5.0f)) best = std::min(best, (5.0f - s.x) / (e.x - s.x));
    if (best > 1.0f) return false;
    if (fraction != nullptr) *fraction = best;
    if (normal != nullptr) *normal = QfVector3{-1.0f, 0.0f, 0.0f};
    return true;
}

bool Thick(const QfVector3& s, const QfVector3& e, float radius, bool skipShapes) {
    gQueries.push_back({true, skipShapes, radius, false});
    // Passing no outputs here means one thick query leaves two records, the thick one first.
    return Segment(s, e, skipShapes, nullptr, nullptr);
}

const CWorldRayQueries kLevel = {Segment, Thick};

class WorldRaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        gQueries.clear();
        SetWorldRayQueries(&kLevel);
    }
    void TearDown() override { SetWorldRayQueries(nullptr); }
};

TEST_F(WorldRaysTest, RayCastAnswersTheHitFractionTimesTheLengthAndTheNormal) {
    const Tavo::CHostPoint from{0, 1, 0}, to{10, 1, 0};
    Tavo::CHostPoint normal{9, 9, 9};
    // From x = 0 to 10 the wall at 5 lies at fraction 0.5, and 0.5 times the length 20 gives 10.
    EXPECT_FLOAT_EQ(GameWorldRayCast(&from, &to, nullptr, 1, 20.0f, &normal), 10.0f);  // the wall at half way
    EXPECT_EQ(normal.x, -1.0f);
    EXPECT_EQ(normal.y, 0.0f);
    // Kind 2 also sees the shape: fraction 0.2 × 20 = 4.
    EXPECT_FLOAT_EQ(GameWorldRayCast(&from, &to, nullptr, 2, 20.0f, &normal), 4.0f);  // the shape at x = 2
    const Tavo::CHostPoint shortTo{1, 1, 0};
    normal = {9, 9, 9};
    // The segment from x = 0 to 1 crosses neither x = 2 nor x = 5, so the given length comes back
    // and the normal is left as it was.
    EXPECT_EQ(GameWorldRayCast(&from, &shortTo, nullptr, 2, 7.0f, &normal), 7.0f);  // nothing: the length
    EXPECT_EQ(normal.x, 9.0f);
    ASSERT_EQ(gQueries.size(), 3u);
    EXPECT_TRUE(gQueries[0].skipShapes);
    EXPECT_FALSE(gQueries[1].skipShapes);
    EXPECT_TRUE(gQueries[0].wantsOutputs);
}

TEST_F(WorldRaysTest, EqualEndPointsAnswerWithoutAskingTheLevel) {
    const Tavo::CHostPoint p{5, 1, 0};  // on the wall itself
    Tavo::CHostPoint normal{9, 9, 9};
    EXPECT_EQ(GameWorldRayCast(&p, &p, nullptr, 2, 3.5f, &normal), 3.5f);
    EXPECT_EQ(normal.x, 9.0f);
    EXPECT_EQ(GameWorldSegmentClear(&p, &p, nullptr, 2), 1);
    EXPECT_EQ(GameWorldThickSegmentClear(&p, &p, 0.5f, nullptr, 2), 1);
    EXPECT_TRUE(gQueries.empty());
}

TEST_F(WorldRaysTest, SegmentTestsByKind) {
    const Tavo::CHostPoint from{0, 1, 0}, pastShape{3, 1, 0}, pastWall{6, 1, 0};
    // Only kind 1 skips shapes; kinds 0, 2 and 7 all see the shape at x = 2 and are blocked before
    // reaching x = 3.
    const struct { const Tavo::CHostPoint* to; int kind; int clear; bool skips; } cases[] = {
        {&pastShape, 1, 1, true}, {&pastShape, 2, 0, false}, {&pastShape, 0, 0, false},
        {&pastShape, 7, 0, false}, {&pastWall, 1, 0, true},  {&pastWall, 2, 0, false}};
    for (const auto& c : cases) {
        gQueries.clear();
        EXPECT_EQ(GameWorldSegmentClear(&from, c.to, nullptr, c.kind), c.clear) << c.kind << " " << c.to->x;
        ASSERT_EQ(gQueries.size(), 1u);
        EXPECT_EQ(gQueries[0].skipShapes, c.skips);
        EXPECT_FALSE(gQueries[0].wantsOutputs);
        gQueries.clear();
        EXPECT_EQ(GameWorldThickSegmentClear(&from, c.to, 0.25f, nullptr, c.kind), c.clear);
        ASSERT_FALSE(gQueries.empty());
        EXPECT_TRUE(gQueries[0].thick);
        EXPECT_EQ(gQueries[0].radius, 0.25f);
        EXPECT_EQ(gQueries[0].skipShapes, c.skips);
    }
}

}  // namespace
