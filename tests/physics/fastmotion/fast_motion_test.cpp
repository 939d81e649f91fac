// The fast-motion stage through the pipeline's step: which bodies are held
// back, where they stop, what they keep, and what happens without it.
#include "physics/fastmotion/fast_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/triangle_record.h"
#include "physics/volume/volume_triangle.h"
#include "tests/physics/scene/physics_scene.h"

namespace fast_motion_test {

using physics_scene::Placed;

constexpr float kStep = 1.0f / 60.0f;
constexpr std::uint32_t kAlwaysFast = 0x4;
constexpr std::uint32_t kTestFast = 0x8;

class FastMotion : public physics_scene::Scene {
protected:
    // A world without gravity: only the velocities the tests give move things.
    void MakeWorld(std::int32_t capacity = 40) {
        settings_.words[qfpSETTINGSFASTMOTION] = capacity;
        ASSERT_NE(Make(0.0f), nullptr);
    }
    QfpBodyObj* Ball(float r, QfVector3 at, QfVector3 v, float mass = 1.0f) {
        QfpBodyObj* b = Sphere(r, at, mass);
        EXPECT_NE(b, nullptr);
        SetVelocity(b, v);
        return b;
    }
    // A square wall in the plane x = x0 made of two triangles facing -x,
    // rounded by half its thickness.
    void TriangleWall(float x0, float thickness) {
        const QfVector3 a{x0, -5, -5}, b{x0, 5, -5}, c{x0, 5, 5}, d{x0, -5, 5};
        Triangle(a, c, b, thickness);
        Triangle(a, d, c, thickness);
    }
    void Triangle(QfVector3 a, QfVector3 b, QfVector3 c, float thickness) {
        QfpVolume* v = NewStatic();
        QfpVolumeInit(v, &QfpTriangleClass);
        QfpTriangleRecord t{};
        t.v0.v = a;
        t.v1.v = b;
        t.v2.v = c;
        QfVector3 n = QfV3Cross(QfV3Sub(b, a), QfV3Sub(c, a));
        QfpMathNormalize(&t.normal.v, &n);
        t.v1.w = QfV3Dot(t.normal.v, a);
        QfpTriangleRecordPut(v, &t);
        v->radius = 0.5f * thickness;
        ASSERT_NE(QfpContextAddStaticVolume(context_, v, nullptr), nullptr);
    }
    std::uint16_t Entry(QfpBodyObj* b) { return Pipeline()->fastTables.tableIndex[b->object.slot]; }
    float Remaining(QfpBodyObj* b) { return Pipeline()->fastTables.remaining[Entry(b)]; }
};

TEST_F(FastMotion, SlowBodyIsNeverHeldBack) {
    MakeWorld();
    // Travel per step 1/60 m: far below half the ball's thickness (0.1).
    QfpBodyObj* ball = Ball(0.1f, {0, 0, 0}, {1, 0, 0});
    ASSERT_TRUE(ball->object.flags & kTestFast);
    for (std::int32_t i = 0; i < 5; ++i) {
        const float before = Position(ball).x;
        Step(kStep);
        EXPECT_EQ(Entry(ball), 0);
        EXPECT_NEAR(Position(ball).x - before, Velocity(ball).x * kStep, 1e-6f);
    }
}

TEST_F(FastMotion, FastBodyHittingNothingMovesTheWholeStep) {
    MakeWorld();
    QfpBodyObj* ball = Ball(0.1f, {0, 0, 0}, {50, 0, 0});
    Step(kStep);
    ASSERT_NE(Entry(ball), 0);
    EXPECT_FLOAT_EQ(Remaining(ball), kStep);
    EXPECT_NEAR(Position(ball).x, Velocity(ball).x * kStep, 1e-5f);
    EXPECT_NEAR(Velocity(ball).x, 50.0f, 0.5f);
    // Its far-field box is its true box again, not the sweep.
    QfpBoundingBox box;
    ASSERT_NE(QfpMgrGetObjectBox(Manager(), &ball->object, &box), nullptr);
    EXPECT_NEAR(box.lower.x, Position(ball).x - 0.1f, 1e-4f);
}

TEST_F(FastMotion, SphereStopsAtAThinTriangleWallKeepingItsVelocity) {
    MakeWorld();
    TriangleWall(0.0f, 0.02f);
    QfpBodyObj* ball = Ball(0.1f, {-0.5f, 0, 0}, {50, 0, 0});
    Step(kStep);
    ASSERT_NE(Entry(ball), 0);
    EXPECT_LT(Remaining(ball), kStep);
    // Slight interpenetration: the ball's front is past the wall's face
    // (x = -0.01) by at most twice the target depth 0.16 x (0.2 + 0.02).
    const float front = Position(ball).x + 0.1f;
    EXPECT_GT(front, -0.01f);
    EXPECT_LE(front, -0.01f + 2.0f * 0.16f * 0.22f + 1e-5f);
    // Only the solver's damping took anything from it.
    EXPECT_NEAR(Velocity(ball).x, 50.0f, 0.05f);
    // The next step finds the contact, and the ball does not go through.
    Step(kStep);
    EXPECT_GT(Pipeline()->contactCount, 0);
    EXPECT_LT(Position(ball).x, 0.0f);
    EXPECT_LE(Velocity(ball).x, 1e-3f);
}

TEST_F(FastMotion, AlwaysFastBodyIsHeldToItsImpactWhateverItsSpeed) {
    MakeWorld();
    StaticBox({0.01f, 20, 20}, {0, 0, 0});
    // Plates 2 x 2 x 0.02 edge first at 3 m/s: a travel of 0.05 per step is
    // within 0.05 of their size, so they are slow, yet a step takes their
    // edge 0.035 into the wall (face at x = -0.01), deeper than the target.
    const float start = -0.01f - 0.015f - 1.0f;
    QfpBodyObj* held = Box({1, 1, 0.01f}, Placed({start, 0, 0}), 1.0f);
    QfpBodyObj* plain = Box({1, 1, 0.01f}, Placed({start, 5, 0}), 1.0f);
    SetVelocity(held, {3, 0, 0});
    SetVelocity(plain, {3, 0, 0});
    held->object.flags |= kAlwaysFast;
    Step(kStep);
    ASSERT_NE(Entry(held), 0);
    EXPECT_EQ(Entry(plain), 0);
    EXPECT_LT(Remaining(held), kStep);
    EXPECT_GE(Remaining(held), 0.015f / 3.0f - 1e-5f);
    EXPECT_LT(Position(held).x, Position(plain).x);
    EXPECT_GT(Position(held).x, start);
    EXPECT_GT(Position(plain).x + 1.0f, -0.01f + 0.03f);
}

TEST_F(FastMotion, TwoFastBodiesHeadOnStopAtTheEarlierTime) {
    MakeWorld();
    QfpBodyObj* a = Ball(0.1f, {-0.5f, 0, 0}, {50, 0, 0});
    QfpBodyObj* b = Ball(0.1f, {0.5f, 0, 0}, {-30, 0, 0});
    Step(kStep);
    ASSERT_NE(Entry(a), 0);
    ASSERT_NE(Entry(b), 0);
    EXPECT_FLOAT_EQ(Remaining(a), Remaining(b));
    // Surfaces meet at t = 0.8 / 80 = 0.01; the stop lies between that and
    // the target depth 2 x 0.16 x 0.4 closed at 80 m/s.
    EXPECT_GE(Remaining(a), 0.01f - 1e-5f);
    EXPECT_LE(Remaining(a), 0.01f + 0.128f / 80.0f + 1e-5f);
    EXPECT_LT(Position(a).x, Position(b).x);
    EXPECT_NEAR(Position(a).x, -0.5f + 50.0f * Remaining(a), 1e-4f);
    EXPECT_NEAR(Position(b).x, 0.5f - 30.0f * Remaining(b), 1e-4f);
}

TEST_F(FastMotion, SeparatingPairNeverImpacts) {
    MakeWorld();
    QfpBodyObj* a = Ball(0.1f, {-0.105f, 0, 0}, {-50, 0, 0});
    QfpBodyObj* b = Ball(0.1f, {0.105f, 0, 0}, {50, 0, 0});
    Step(kStep);
    ASSERT_NE(Entry(a), 0);
    EXPECT_FLOAT_EQ(Remaining(a), kStep);
    EXPECT_FLOAT_EQ(Remaining(b), kStep);
}

TEST_F(FastMotion, BodiesBeyondTheCapacityAdvanceNormallyAndAreCounted) {
    MakeWorld(2);
    StaticBox({0.01f, 5, 5}, {0, 0, 0});
    QfpBodyObj* balls[3];
    for (std::int32_t i = 0; i < 3; ++i) balls[i] = Ball(0.1f, {-0.5f, 1.0f * i, 0}, {50, 0, 0});
    Step(kStep);
    EXPECT_EQ(Pipeline()->stats.fastMotionFull, 1u);
    std::int32_t held = 0, through = 0;
    for (QfpBodyObj* b : balls) {
        if (Entry(b) != 0) {
            ++held;
            EXPECT_LT(Position(b).x, 0.0f);
        } else if (Position(b).x > 0.0f) {
            ++through;  // the price of the full table, now visible
        }
    }
    EXPECT_EQ(held, 2);
    EXPECT_EQ(through, 1);
}

// Stop times against the contact time g / v of a ball approaching a box
// face: never before it, never later than the target depth allows.
TEST_F(FastMotion, TimeOfImpactMatchesTheAnalyticContactTime) {
    struct Case {
        float speed, gap;
    };
    for (const Case c : {Case{20, 0.2f}, Case{35, 0.3f}, Case{50, 0.45f}, Case{50, 0.05f}, Case{80, 0.9f}}) {
        SCOPED_TRACE(c.speed);
        Release();
        MakeWorld();
        StaticBox({0.05f, 5, 5}, {0, 0, 0});
        QfpBodyObj* ball = Ball(0.1f, {-0.05f - 0.1f - c.gap, 0, 0}, {c.speed, 0, 0});
        Step(kStep);
        ASSERT_NE(Entry(ball), 0);
        const float contact = c.gap / c.speed;
        const float depth = 2.0f * 0.16f * (0.2f + 0.1f);
        EXPECT_GE(Remaining(ball), contact - 1e-5f);
        EXPECT_LE(Remaining(ball), contact + depth / c.speed + 1e-5f);
    }
}

TEST_F(FastMotion, NonFiniteVelocityEndsTheStageAndFreezesTheBody) {
    MakeWorld();
    StaticBox({0.01f, 5, 5}, {0, 0, 0});
    QfpBodyObj* ball = Ball(0.1f, {-0.5f, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0});
    ball->object.flags |= kAlwaysFast;
    Step(kStep);
    EXPECT_GT(Pipeline()->stats.frozenBodies, 0u);
    EXPECT_TRUE(std::isfinite(Position(ball).x));
    EXPECT_TRUE(std::isfinite(Remaining(ball)));
}

// The scenario the stage exists for, through whole steps with gravity: a
// small ball at 30-50 m/s at a 2 cm static wall never gets beyond it; with
// the fast-motion flag bits cleared the same ball passes through.
TEST_F(FastMotion, FastBallNeverPassesAThinWall) {
    for (const float dt : {1.0f / 60.0f, 0.01f, 1.0f / 30.0f}) {
        for (const float speed : {30.0f, 40.0f, 50.0f}) {
            for (const bool treated : {true, false}) {
                SCOPED_TRACE(testing::Message() << "dt " << dt << " speed " << speed << " treated " << treated);
                Release();
                settings_.words[qfpSETTINGSFASTMOTION] = 40;
                ASSERT_NE(Make(10.0f), nullptr);
                StaticBox({0.01f, 5, 5}, {0, 0, 2});
                // Starting with the wall less than a step away and no
                // contact yet, as a ball fired at it from afar would.
                QfpBodyObj* ball = Ball(0.05f, {-0.02f - 0.5f * speed * dt, 0, 2}, {speed, 0, 0});
                if (!treated) ball->object.flags &= ~std::uint32_t{kAlwaysFast | kTestFast};
                float farthest = -1.0f;
                for (std::int32_t i = 0; i < 30; ++i) {
                    Step(dt);
                    farthest = std::max(farthest, Position(ball).x);
                }
                if (treated) {
                    EXPECT_LT(farthest, 0.0f);
                } else {
                    EXPECT_GT(farthest, 0.01f + 0.05f);
                }
            }
        }
    }
}

TEST_F(FastMotion, FastBodyStopsAtAMovableThinPlate) {
    MakeWorld();
    QfpBodyObj* plate = Box({0.01f, 2, 2}, Placed({0, 0, 0}), 5.0f);
    QfpBodyObj* ball = Ball(0.1f, {-0.5f, 0, 0}, {50, 0, 0});
    Step(kStep);
    ASSERT_NE(Entry(ball), 0);
    EXPECT_EQ(Entry(plate), 0);
    EXPECT_LT(Remaining(ball), kStep);
    EXPECT_LT(Position(ball).x, 0.0f);
    // The next step's contact pushes the plate on instead of letting the ball
    // through.
    Step(kStep, 10);
    EXPECT_LT(Position(ball).x, Position(plate).x);
    EXPECT_GT(Velocity(plate).x, 0.0f);
}

TEST_F(FastMotion, FastBallRollingOnAFloorIsNotHeldBack) {
    settings_.words[qfpSETTINGSFASTMOTION] = 40;
    ASSERT_NE(Make(10.0f), nullptr);
    Floor(0.0f);
    QfpBodyObj* ball = Ball(0.1f, {0, 0, 0.1f}, {30, 0, 0});
    Step(kStep, 60);
    // A second of travel at nearly 30 m/s (friction turns some of it into spin).
    EXPECT_GT(Position(ball).x, 15.0f);
    EXPECT_NEAR(Position(ball).z, 0.1f, 0.02f);
}

TEST_F(FastMotion, SpinningStickIsHeldAtAWallItsTipWouldCross) {
    MakeWorld();
    // Wall faces at x = -0.3 and -0.32; a stick of half length 1 along y
    // turning at 30 rad/s about z sweeps its tip to x = -sin(0.5) = -0.48 in
    // one step.
    StaticBox({0.01f, 5, 5}, {-0.31f, 0, 0});
    QfpBodyObj* stick = Box({0.02f, 1, 0.02f}, Placed({0, 0, 0}), 1.0f);
    Arrays().velocity.data[Dyn(stick)->index].angular.v = {0, 0, 30};
    Step(kStep);
    ASSERT_NE(Entry(stick), 0);
    EXPECT_LT(Remaining(stick), kStep);
    const QfMatrix& frame = Arrays().frame.data[Dyn(stick)->index];
    const float tip = std::min(frame.pos.x + frame.up.x, frame.pos.x - frame.up.x);
    EXPECT_LT(tip, -0.2f);
    EXPECT_GT(tip, -0.32f);
    EXPECT_NEAR(Spin(stick).z, 30.0f, 0.1f);
}

TEST_F(FastMotion, BodySphereIsCentredOnTheCentreOfMass) {
    MakeWorld();
    QfpBodyObj* ball = Ball(0.25f, {1, 2, 3}, {0, 0, 0});
    QfpSphere sphere;
    ASSERT_NE(QfpFastMotionBodySphere(&ball->object, 0, &sphere), nullptr);
    EXPECT_NEAR(sphere.centre.x, 1.0f, 1e-6f);
    EXPECT_NEAR(sphere.centre.z, 3.0f, 1e-6f);
    EXPECT_NEAR(sphere.radius, 0.25f, 1e-6f);
    // Away from the body's centre the sphere grows by the distance.
    Arrays().frame.data[Dyn(ball)->index].pos = {1, 2, 3.5f};
    ASSERT_NE(QfpFastMotionBodySphere(&ball->object, 0, &sphere), nullptr);
    EXPECT_NEAR(sphere.centre.z, 3.5f, 1e-6f);
    EXPECT_NEAR(sphere.radius, 0.75f, 1e-6f);
}

TEST_F(FastMotion, PointVelocityAddsTheSpin) {
    MakeWorld();
    QfpBodyObj* ball = Ball(0.25f, {0, 0, 0}, {1, 0, 0});
    Arrays().velocity.data[Dyn(ball)->index].angular.v = {0, 0, 2};
    const QfVector3 at{5, 5, 5}, point{6, 5, 5};
    QfVector3 v;
    QfpPointVelocity(Dyn(ball), &at, &point, &v);
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    QfpPointVelocity(nullptr, &at, &point, &v);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
}

}  // namespace fast_motion_test
