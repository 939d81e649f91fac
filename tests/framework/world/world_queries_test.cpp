// The game world's segment, thick-segment and sphere queries over the
// generated two-wall level, its dynamic shapes and its prop model.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "framework/collision/collision_shape.h"
#include "framework/models/model.h"
#include "framework/world/game_world.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/scene/atomic.h"
#include "physics/volume/volume_trilist.h"
#include "tests/framework/world/world_engine.h"

namespace {

using frameworktest::WorldEngineTest;

class WorldQueriesTest : public WorldEngineTest {
protected:
    void SetUp() override {
        WorldEngineTest::SetUp();
        const std::string level = MakeLevel(frameworktest::TwoWallLevel());
        gWorld = new CGameWorld(1.0f);
        ASSERT_TRUE(gWorld->LoadWorldFile(level.c_str(), kWorldDrawNormal));
        ASSERT_EQ(gWorld->GetModelCount(), 1);
        prop_ = gWorld->GetModel(0);
    }

    // A plane across x = at, facing -x, 4 m each way.
    void AddWall(float at) {
        const char* position[] = {"x", nullptr, "y", "1", "z", "0", nullptr};
        const std::string x = std::to_string(at);
        position[1] = x.c_str();
        const char* normal[] = {"x", "-1", "y", "0", "z", "0", nullptr};
        const char* right[] = {"x", "0", "y", "0", "z", "1", nullptr};
        const char* size[] = {"value", "4", nullptr};
        gWorld->StartElement("CollisionPlane", nullptr);
        gWorld->StartElement("Position", position);
        gWorld->StartElement("Normal", normal);
        gWorld->StartElement("Right", right);
        gWorld->StartElement("Length", size);
        gWorld->StartElement("Width", size);
        gWorld->EndElement("CollisionPlane");
        gWorld->Update(0.01f);  // builds the shapes' geometry
    }

    CModel* prop_ = nullptr;
};

struct SegmentCase {
    const char* what;
    QfVector3 start, end;
    bool hit;
    float fraction;
    QfVector3 normal;
};

TEST_F(WorldQueriesTest, SegmentsAnswerTheNearestWallsFractionAndNormal) {
    const std::vector<SegmentCase> cases = {
        {"east through both walls", {0, 1, 0}, {8, 1, 0}, true, 0.25f, {-1, 0, 0}},
        {"west through both walls", {8, 1, 0}, {0, 1, 0}, true, 0.3125f, {1, 0, 0}},
        {"down onto the floor", {0, 2, 0}, {0, -2, 0}, true, 0.5f, {0, 1, 0}},
        {"beside the walls", {0, 1, -6}, {8, 1, -6}, false, 0, {}},
        {"above the walls", {0, 4, 0}, {8, 4, 0}, false, 0, {}},
        {"no length", {3, 1, 0}, {3, 1, 0}, false, 0, {}},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.what);
        float fraction = -1;
        QfVector3 normal{9, 9, 9};
        CModel* model = prop_;
        EXPECT_EQ(gWorld->IntersectSegment(c.start, c.end, false, &fraction, &normal, &model), c.hit);
        EXPECT_EQ(gWorld->IntersectSegment(c.start, c.end, false), c.hit);
        EXPECT_EQ(model, nullptr);
        if (!c.hit) continue;
        EXPECT_NEAR(fraction, c.fraction, 1e-4);
        EXPECT_NEAR(normal.x, c.normal.x, 1e-4);
        EXPECT_NEAR(normal.y, c.normal.y, 1e-4);
        EXPECT_NEAR(normal.z, c.normal.z, 1e-4);
    }
}

TEST_F(WorldQueriesTest, ASegmentAskedForOnlyItsFractionOrOnlyItsNormalAnswersTheNearestWall) {
    struct Ask {
        const char* what;
        bool fraction, normal;
    };
    const Ask asks[] = {{"fraction", true, false}, {"normal", false, true}, {"both", true, true}};
    for (const Ask& a : asks) {
        SCOPED_TRACE(a.what);
        float fraction = -1;
        QfVector3 normal{9, 9, 9};
        CModel* model = prop_;
        ASSERT_TRUE(gWorld->IntersectSegment({8, 1, 0}, {0, 1, 0}, false, a.fraction ? &fraction : nullptr,
                                             a.normal ? &normal : nullptr, &model));
        EXPECT_EQ(model, nullptr);
        if (a.fraction) {
            EXPECT_NEAR(fraction, 0.3125f, 1e-4);
        }
        if (a.normal) {
            EXPECT_NEAR(normal.x, 1.0f, 1e-4);
        }
    }
    // Nothing hit: the fraction asked for alone is the no-hit value.
    float fraction = -1;
    EXPECT_FALSE(gWorld->IntersectSegment({0, 4, 0}, {8, 4, 0}, false, &fraction));
    EXPECT_EQ(fraction, 100000.0f);
}

TEST_F(WorldQueriesTest, ModelsAreHitInTheirOwnSpaceAndNamed) {
    float fraction = 0;
    QfVector3 normal{};
    CModel* model = nullptr;
    // The prop is a 1 m box round (-4, 0.5, 0): its west face at x = -4.5.
    ASSERT_TRUE(gWorld->IntersectSegment({-7, 0.5f, 0}, {-1, 0.5f, 0}, true, &fraction, &normal, &model));
    EXPECT_EQ(model, prop_);
    EXPECT_NEAR(fraction, 2.5f / 6.0f, 1e-4);
    EXPECT_NEAR(normal.x, -1.0f, 1e-4);
    // A model that is no ray-test target is not tested.
    prop_->m_RayTestTarget = 0;
    EXPECT_FALSE(gWorld->IntersectSegment({-7, 0.5f, 0}, {-1, 0.5f, 0}, true));
    prop_->m_RayTestTarget = 1;
    // Moved by its frame, the prop is hit where it now stands.
    const QfVector3 moved{-4, 0, 3};
    prop_->SetPosition(&moved);
    ASSERT_TRUE(gWorld->IntersectSegment({-7, 0.5f, 3}, {-1, 0.5f, 3}, true, &fraction, &normal, &model));
    EXPECT_EQ(model, prop_);
}

TEST_F(WorldQueriesTest, RayTestTargetsJoinWithCollisionTreesThatHitWhatEveryTriangleWould) {
    QfGeometry* geometry = QfAtomicGetGeometry(prop_->GetFirstAtomic());
    ASSERT_NE(geometry, nullptr);
    ASSERT_NE(QfCollisionGeometryGetTree(geometry), nullptr);
    struct Answer {
        bool hit;
        float fraction;
        QfVector3 normal;
        CModel* model;
    };
    // Across the prop (a 1 m box round (-4, 0.5, 0)) through faces, along
    // an edge, into a corner, past it and from inside.
    const QfVector3 segments[][2] = {
        {{-7, 0.5f, 0}, {-1, 0.5f, 0}},     {{-4, 3, 0.2f}, {-4, -1, 0.2f}},  {{-7, 1, 0.5f}, {-1, 1, 0.5f}},
        {{-6, 2, -2}, {-4.5f, 1, -0.5f}},   {{-7, 0.5f, 2}, {-1, 0.5f, 2}},   {{-4, 0.5f, 0}, {-4, 0.5f, 4}},
        {{-3.2f, 0.9f, 1}, {-4.8f, 0.1f, -1}},
    };
    const auto ask = [&](const QfVector3* s) {
        Answer a{false, 0.0f, {}, nullptr};
        a.hit = gWorld->IntersectSegment(s[0], s[1], true, &a.fraction, &a.normal, &a.model);
        return a;
    };
    std::vector<Answer> withTree;
    for (const auto& s : segments) withTree.push_back(ask(s));
    ASSERT_TRUE(QfCollisionGeometrySetTree(geometry, nullptr));
    for (std::size_t i = 0; i < std::size(segments); ++i) {
        SCOPED_TRACE(i);
        const Answer everyTriangle = ask(segments[i]);
        EXPECT_EQ(withTree[i].hit, everyTriangle.hit);
        EXPECT_EQ(withTree[i].fraction, everyTriangle.fraction);
        EXPECT_EQ(withTree[i].normal.x, everyTriangle.normal.x);
        EXPECT_EQ(withTree[i].normal.y, everyTriangle.normal.y);
        EXPECT_EQ(withTree[i].normal.z, everyTriangle.normal.z);
        EXPECT_EQ(withTree[i].model, everyTriangle.model);
    }
    EXPECT_TRUE(withTree[0].hit);
    EXPECT_FALSE(withTree[4].hit);
    // A model that is no ray-test target joins without one.
    ASSERT_TRUE(gWorld->RemoveModel(prop_));
    prop_->m_RayTestTarget = 0;
    ASSERT_TRUE(gWorld->AddModel(prop_));
    EXPECT_EQ(QfCollisionGeometryGetTree(geometry), nullptr);
}

TEST_F(WorldQueriesTest, SkipShapesFlagLetsASegmentThroughTheDynamicPlanes) {
    AddWall(1.0f);
    float fraction = 0;
    QfVector3 normal{};
    ASSERT_TRUE(gWorld->IntersectSegment({0, 1, 0}, {8, 1, 0}, false, &fraction, &normal));
    EXPECT_NEAR(fraction, 0.125f, 1e-4);
    ASSERT_TRUE(gWorld->IntersectSegment({0, 1, 0}, {8, 1, 0}, true, &fraction, &normal));
    EXPECT_NEAR(fraction, 0.25f, 1e-4);
    // Both faces block: the plane and its twin.
    ASSERT_TRUE(gWorld->IntersectSegment({1.5f, 1, 0}, {0, 1, 0}, false, &fraction, &normal));
    EXPECT_NEAR(fraction, 1.0f / 3.0f, 1e-4);
}

TEST_F(WorldQueriesTest, ThickSegmentsTestOnlyTheirRings) {
    gWorld->m_ThickSegmentAngles = 16;
    gWorld->m_ThickSegmentRings = 2;
    // Along z = -5, a metre and a half beside the walls' ends (z = -4).
    EXPECT_FALSE(gWorld->IntersectThickSegment({0, 1.5f, -5}, {8, 1.5f, -5}, 0.8f, false));
    EXPECT_TRUE(gWorld->IntersectThickSegment({0, 1.5f, -5}, {8, 1.5f, -5}, 1.2f, false));
    // The prop (half size 0.5) lies within r/2 of the centre line: never found.
    EXPECT_TRUE(gWorld->IntersectSegment({-7, 0.5f, 0}, {-1, 0.5f, 0}, false));
    EXPECT_FALSE(gWorld->IntersectThickSegment({-7, 0.5f, 0}, {-1, 0.5f, 0}, 3.0f, false));
    // No length: nothing. Straight down past the first wall's top (x 2 to
    // 2.5, y 3): the centre line misses it, the outer ring crosses it.
    EXPECT_FALSE(gWorld->IntersectThickSegment({3, 1, 0}, {3, 1, 0}, 1.0f, false));
    EXPECT_FALSE(gWorld->IntersectSegment({1.5f, 3.5f, 0}, {1.5f, 2.5f, 0}, false));
    EXPECT_TRUE(gWorld->IntersectThickSegment({1.5f, 3.5f, 0}, {1.5f, 2.5f, 0}, 0.8f, false));
}

TEST_F(WorldQueriesTest, SpheresTouchTheNearestTriangleAndTheFloorWinsATie) {
    CSphereContact contact;
    // Nearer the floor (0.3) than the wall (1.0).
    ASSERT_TRUE(gWorld->IntersectSphere(1.0f, 0.3f, 0, 1.1f, &contact));
    EXPECT_NEAR(contact.m_Distance, 0.3f, 1e-5);
    EXPECT_NEAR(contact.m_Normal.y, 1.0f, 1e-5);
    EXPECT_NEAR(contact.m_Point.y, 0.0f, 1e-5);
    // Half a metre from the floor and a wall face, on each side of each
    // wall (so that the wall is found first in some): the floor wins.
    for (float x : {1.5f, 3.0f, 4.5f, 6.0f}) {
        SCOPED_TRACE(x);
        ASSERT_TRUE(gWorld->IntersectSphere(x, 0.5f, 0, 1.0f, &contact));
        EXPECT_NEAR(contact.m_Distance, 0.5f, 1e-5);
        EXPECT_NEAR(contact.m_Normal.y, 1.0f, 1e-5);
    }
    // Nearer the wall.
    ASSERT_TRUE(gWorld->IntersectSphere(1.7f, 0.9f, 0, 1.0f, &contact));
    EXPECT_NEAR(contact.m_Distance, 0.3f, 1e-5);
    EXPECT_NEAR(contact.m_Normal.x, -1.0f, 1e-5);
    // In the air, and of no size: nothing.
    EXPECT_FALSE(gWorld->IntersectSphere(0, 2.0f, 0, 1.0f, &contact));
    EXPECT_EQ(contact.m_Hit, 0);
    EXPECT_FALSE(gWorld->IntersectSphere(1.0f, 0.0f, 0, 0.0f, &contact));
    // The prop is tested only when the sphere is near it: counted.
    gWorld->IntersectSphere(-4.0f, 1.2f, 0, 0.5f, &contact);
    EXPECT_EQ(gWorld->ModelsVisited(), 1);
    EXPECT_EQ(gWorld->ModelsNear(), 1);
    EXPECT_EQ(gWorld->GeometriesTested(), 1);
    gWorld->IntersectSphere(6.0f, 1.2f, 6.0f, 0.5f, &contact);
    EXPECT_EQ(gWorld->ModelsNear(), 0);
}

TEST_F(WorldQueriesTest, PhysicsGetsTheUnflaggedDynamicTrianglesInSlotOrder) {
    const char* v1[] = {"x", "0", "y", "0", "z", "0", nullptr};
    const char* v2[] = {"x", "1", "y", "0", "z", "0", nullptr};
    const char* v3[] = {"x", "0", "y", "0", "z", "1", nullptr};
    const char* flagged[] = {"value", "2", nullptr};
    for (int i = 0; i < 2; ++i) {
        gWorld->StartElement("CollisionTriangle", nullptr);
        if (i == 1) gWorld->StartElement("flags", flagged);
        gWorld->StartElement("v1", v1);
        gWorld->StartElement("v2", v2);
        gWorld->StartElement("v3", v3);
        gWorld->EndElement("CollisionTriangle");
    }
    QfpTriangleRecord records[8];
    QfpTriangleList list{};
    list.capacity = 8;
    list.triangles = records;
    CGameWorld::GetCollisionTriangles(nullptr, nullptr, nullptr, nullptr, &list);
    ASSERT_EQ(list.count, 2);  // the first triangle and its twin
    EXPECT_EQ(records[0].edgeFlags, 14u);
    EXPECT_NEAR(records[0].normal.v.y, -1.0f, 1e-5);
    EXPECT_NEAR(records[1].normal.v.y, 1.0f, 1e-5);
    list.count = 0;
    list.capacity = 1;
    CGameWorld::GetCollisionTriangles(nullptr, nullptr, nullptr, nullptr, &list);
    EXPECT_EQ(list.count, 1);
    // A flagged triangle stops segments but not spheres.
    gWorld->Update(0.01f);
    EXPECT_TRUE(gWorld->IntersectSegment({0.2f, 1, 0.2f}, {0.2f, -0.5f, 0.2f}, false));
}

}  // namespace
