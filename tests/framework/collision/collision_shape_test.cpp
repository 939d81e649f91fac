// Dynamic collision shapes: a plane's rectangle, triangles that stop a
// falling physics ball whichever way round they were given (the twin), and
// a flagged triangle that stops segments but neither the sphere probe nor
// the physics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/collision/collision_shape.h"
#include "framework/models/model.h"
#include "framework/physics/body_model.h"
#include "framework/physics/physics_bridge.h"
#include "framework/physics/physics_manager.h"
#include "framework/world/game_world.h"
#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "tests/framework/world/furniture_level.h"

namespace collision_shape_test {

using frameworktest::FurnitureLevelTest;

class CollisionShapeTest : public FurnitureLevelTest {
protected:
    void AddTriangle(const QfVector3 (&v)[3], int flags) {
        gWorld->StartElement("CollisionTriangle", nullptr);
        gWorld->StartElement("flags", Attributes({"value", std::to_string(flags)}));
        const char* names[3] = {"v1", "v2", "v3"};
        for (int i = 0; i < 3; ++i) {
            gWorld->StartElement(names[i], Attributes({"x", std::to_string(v[i].x), "y", std::to_string(v[i].y), "z",
                                                       std::to_string(v[i].z)}));
        }
        gWorld->EndElement("CollisionTriangle");
    }
    // A ball of radius 0.5 dropped from the point; where it is after 2 s.
    float DropBall(QfVector3 from) {
        QfpBodyDef* def = CreateSphereBodyDef(0.5f, 1.0f, 0.5f, 0.0f);
        QfpBodyObj* body = def != nullptr ? QfpBodyObjCreate(def) : nullptr;
        if (def != nullptr) QfpBodyDefRelease(def);
        CModel* ball = body != nullptr ? CreateBodyModel("Ball", "models/ball.qfm", body, false) : nullptr;
        EXPECT_NE(ball, nullptr);
        if (ball == nullptr) return -100.0f;
        SetBodyPosition(body, from.x, from.y, from.z);
        Run(120, 1.0f / 60);
        return QfFrameGetMatrix(ball->GetFrame())->pos.y;
    }
};

TEST_F(CollisionShapeTest, PlaneIsARectangleOfTwiceItsLengthAndWidthCentredOnItsPosition) {
    struct Case {
        QfVector3 normal, right;
        QfVector3 extent;  // the rectangle's size along x, y, z
    };
    // Length 2 along the right axis, width 1 across it: 4 x 2.
    const Case cases[] = {{{0, 0, 1}, {1, 0, 0}, {4, 2, 0}},
                          {{0, 1, 0}, {0, 0, 1}, {2, 0, 4}},
                          {{0, 0, -3}, {0, 5, 0}, {2, 4, 0}}};  // lengths do not matter
    for (const Case& c : cases) {
        CCollisionPlane plane;
        plane.m_Position = {1, 2, 3};
        plane.m_Normal = c.normal;
        plane.m_Right = c.right;
        plane.m_HalfLength = 2;
        plane.m_HalfWidth = 1;
        plane.Update(0.0f);
        QfVector3 low{100, 100, 100}, high{-100, -100, -100}, sum{};
        for (const QfIm3DVertex& v : plane.m_DebugVertices) {
            low = {std::fmin(low.x, v.x), std::fmin(low.y, v.y), std::fmin(low.z, v.z)};
            high = {std::fmax(high.x, v.x), std::fmax(high.y, v.y), std::fmax(high.z, v.z)};
            sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z};
            EXPECT_EQ(v.colour, 0xC0FFFFFFu);
        }
        EXPECT_NEAR(high.x - low.x, c.extent.x, 1e-5);
        EXPECT_NEAR(high.y - low.y, c.extent.y, 1e-5);
        EXPECT_NEAR(high.z - low.z, c.extent.z, 1e-5);
        EXPECT_NEAR(sum.x / 4, 1.0f, 1e-5);
        EXPECT_NEAR(sum.y / 4, 2.0f, 1e-5);
        EXPECT_NEAR(sum.z / 4, 3.0f, 1e-5);
        ASSERT_NE(plane.GetGeometry(), nullptr);
        plane.Release();
    }
}

// A shelf of one triangle at 1.5 m, given facing down or facing up: either
// way its twin faces the other way and a ball dropped on it rests there.
// Flagged, the ball falls through to the floor, and the sphere probe does
// not find it, while segments still stop at it.
TEST_F(CollisionShapeTest, TrianglesStopABallWhicheverWayTheyFaceUnlessFlagged) {
    struct Case {
        const char* what;
        QfVector3 v[3];
        int flags;
        float restsAt;
    };
    const Case cases[] = {
        {"facing down", {{-2, 1.5f, -7.5f}, {2, 1.5f, -7.5f}, {0, 1.5f, -4.5f}}, 0, 2.0f},
        {"facing up", {{0, 1.5f, -4.5f}, {2, 1.5f, -7.5f}, {-2, 1.5f, -7.5f}}, 0, 2.0f},
        {"flagged", {{-2, 1.5f, -7.5f}, {2, 1.5f, -7.5f}, {0, 1.5f, -4.5f}}, 1, 0.5f},
    };
    // One shelf per case, 6 m apart along x.
    for (int i = 0; i < 3; ++i) {
        QfVector3 v[3];
        for (int k = 0; k < 3; ++k) v[k] = {cases[i].v[k].x + 6.0f * (i - 1), cases[i].v[k].y, cases[i].v[k].z};
        AddTriangle(v, cases[i].flags);
    }
    Run(1, 1.0f / 60);  // the shapes' geometry
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].what);
        const float x = 6.0f * (i - 1);
        EXPECT_TRUE(gWorld->IntersectSegment({x, 3, -6.5f}, {x, 1, -6.5f}, false)) << "segment from above";
        EXPECT_TRUE(gWorld->IntersectSegment({x, 1, -6.5f}, {x, 1.9f, -6.5f}, false)) << "segment from below";
        CSphereContact contact;
        const bool probed = gWorld->IntersectSphere(x, 1.8f, -6.5f, 0.5f, &contact);
        EXPECT_EQ(probed, cases[i].flags == 0) << "sphere probe";
        EXPECT_NEAR(DropBall({x, 3.0f, -6.5f}), cases[i].restsAt, 0.05f) << "the ball";
    }
}

}  // namespace collision_shape_test
