// Hostile input against the level's walls, joints and the far field:
// degenerate wall triangles, balls crossing a two-sided wall at grazing
// angles or carried through it by hand, absurd speeds and places, joints
// taken out while their ends sleep and worlds taken down around them. The
// world must go on without undefined behaviour, and what is sound must stay
// finite and on its side.
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/physics/scene/joint_scene.h"

namespace scenario_hostile_walls_test {

using physics_scene::Placed;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDt = 1.0f / 30.0f;
constexpr float kRadius = 0.4f;

bool FiniteVector(QfVector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class HostileWalls : public physics_scene::Scene {
protected:
    // A two-sided wall in the plane x = 0 (the game's twin faces), 10 m
    // wide and 4 m high, no gravity.
    void Wall() {
        physics_scene::AddRectangle(&wall_, {0, -5, -2}, {0, 0, 4}, {0, 10, 0}, true);
        ASSERT_NE(TriangleList(&wall_, {1.0f, 0.0f}, true), nullptr);
    }
    physics_scene::Triangles wall_;
};

TEST_F(HostileWalls, DegenerateWallTrianglesLeaveBallsFinite) {
    // A point, a line and a sliver among sound faces; balls fired through
    // them at speeds up to absurd, or with no speed that is a number.
    physics_scene::Triangles bad = {
        {QfVector3{0, 0, 0}, QfVector3{0, 0, 0}, QfVector3{0, 0, 0}},
        {QfVector3{0, -1, 0}, QfVector3{0, 0, 0}, QfVector3{0, 1, 0}},
        {QfVector3{0, -1, -1}, QfVector3{0, 1, 1}, QfVector3{0, 1, 1.000001f}},
        {QfVector3{0, 0, 0}, QfVector3{0, 0, 0}, QfVector3{0, 0, 1}},
    };
    physics_scene::AddRectangle(&bad, {0, 3, -2}, {0, 0, 4}, {0, 2, 0}, true);
    for (const float speed : {5.0f, 60.0f, 1e4f, 1e20f, kInf, kNaN}) {
        for (const bool twoSided : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "speed " << speed << " two-sided " << twoSided);
            ASSERT_NE(Make(0.0f), nullptr);
            ASSERT_NE(TriangleList(&bad, {1.0f, 0.0f}, twoSided), nullptr);
            QfpBodyObj* ball = Sphere(kRadius, {0.5f, 0, 0}, 1.0f);
            QfpBodyObj* sound = Sphere(kRadius, {0.5f, 4, 0}, 1.0f);
            ASSERT_NE(ball, nullptr);
            ASSERT_NE(sound, nullptr);
            SetVelocity(ball, {-speed, 0, 0.1f * speed});
            SetVelocity(sound, {-2.0f, 0, 0});
            Step(kDt, 30);
            EXPECT_TRUE(FiniteVector(Position(sound)));
            EXPECT_GT(Position(sound).x, 0.0f) << "the sound wall holds";
            Release();
        }
    }
}

TEST_F(HostileWalls, ABallCrossingATwoSidedWallAtAGrazingAngleStaysOnItsSide) {
    // Along the wall fast, into it at 6-30 m/s (5-17 degrees): touching it
    // within a step, its centre over the plane within one step, or wholly
    // through; with the fast-motion pass or without room for it (the side
    // it came from alone then holds it).
    const struct {
        float along, into;
    } motions[] = {{20.0f, 6.0f}, {100.0f, 18.0f}, {200.0f, 18.0f}, {100.0f, 30.0f}};
    for (const std::int32_t room : {40, 0}) {
        for (const auto& m : motions) {
            // Wholly through within one step with no room: nothing can tell
            // the wall was there.
            if (room == 0 && m.into * kDt > 2.0f * kRadius) continue;
            for (const float from : {-1.0f, 1.0f}) {
                SCOPED_TRACE(::testing::Message() << "room " << room << " along " << m.along << " into " << m.into
                                                  << " from " << from);
                ASSERT_NE(Make(0.0f), nullptr);
                Pipeline()->fastMotionCapacity = room;
                Wall();
                QfpBodyObj* ball = Sphere(kRadius, {from * 1.05f * kRadius, -4.9f, 0}, 1.0f, {1.0f, 0.0f});
                ASSERT_NE(ball, nullptr);
                ball->object.flags &= ~qfpOBJMAYREST;
                SetVelocity(ball, {-from * m.into, m.along, 0});
                for (std::int32_t i = 0; i < 30 && Position(ball).y < 4.5f; ++i) {
                    Step(kDt);
                    // Without room the first step carries its centre over
                    // the plane before any contact exists; the next takes
                    // it back.
                    if (room == 0 && i == 0) continue;
                    EXPECT_GT(from * Position(ball).x, 0.0f) << "step " << i;
                }
                Release();
            }
        }
    }
}

TEST_F(HostileWalls, PlacingABallOnOrThroughAWallOrNowhereLeavesItFinite) {
    const struct {
        const char* what;
        QfVector3 to;
        float side;  // where the ball ends: +1 past x = 0, -1 before, 0 either
    } cases[] = {
        {"on the plane", {0, 0, 0}, 0.0f},
        {"just past", {-0.01f, 0, 0}, 1.0f},
        {"wholly through", {-1.5f * kRadius, 0, 0}, -1.0f},
        {"far away", {-1e6f, 0, 0}, -1.0f},
        {"not a number", {kNaN, 0, 0}, 0.0f},
        {"at infinity", {-kInf, 0, 0}, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(Make(0.0f), nullptr);
        Wall();
        QfpBodyObj* ball = Sphere(kRadius, {1.2f * kRadius, 0, 0}, 1.0f);
        QfpBodyObj* sound = Sphere(kRadius, {1.2f * kRadius, 2, 0}, 1.0f);
        ASSERT_NE(ball, nullptr);
        ASSERT_NE(sound, nullptr);
        Step(kDt);
        Place(ball, c.to);
        // Placed again within the same step: the moves add up.
        if (c.side > 0.0f) Place(ball, {c.to.x - 0.2f * kRadius, 0, 0});
        Step(kDt, 15);
        EXPECT_TRUE(FiniteVector(Position(sound)));
        EXPECT_NEAR(Position(sound).x, 1.2f * kRadius, 1e-3f);
        if (c.side != 0.0f) {
            EXPECT_GT(c.side * Position(ball).x, 0.0f);
        }
        Release();
    }
}

TEST_F(HostileWalls, ABallSlidingRoundAWallsEndIsNotPushedBack) {
    // Two-sided walls meeting at a corner: one in the plane x = 0 for y in
    // [-5, 5], the other in the plane y = 5 for x in [-10, 0]. A ball
    // sliding along the first (x = r) passes the corner, its centre
    // crossing the second's plane right beside its end edge.
    for (const float dt : {1.0f / 60, 1.0f / 30}) {
        for (const float speed : {1.0f, 3.0f, 6.0f}) {
            for (const float gap : {0.0f, 0.002f}) {
                SCOPED_TRACE(::testing::Message() << "dt " << dt << " speed " << speed << " gap " << gap);
                ASSERT_NE(Make(0.0f), nullptr);
                physics_scene::AddRectangle(&wall_, {0, -5, -2}, {0, 0, 4}, {0, 10, 0}, true);
                physics_scene::AddRectangle(&wall_, {-10, 5, -2}, {10, 0, 0}, {0, 0, 4}, true);
                ASSERT_NE(TriangleList(&wall_, {0.0f, 0.0f}, true), nullptr);
                QfpBodyObj* ball = Sphere(kRadius, {kRadius + gap, 3.0f, 0}, 1.0f, {0.0f, 0.0f});
                ASSERT_NE(ball, nullptr);
                ball->object.flags &= ~qfpOBJMAYREST;
                SetVelocity(ball, {0, speed, 0});
                Step(dt, physics_scene::StepsIn(4.0f / speed, dt));
                EXPECT_NEAR(Position(ball).y, 7.0f, 0.1f) << "it goes on past the corner";
                wall_.clear();
                Release();
            }
        }
    }
}

class HostileJoints : public joint_scene::JointScene {};

TEST_P(HostileJoints, JointsTakenOutOrWorldsTakenDownWhileTheirEndsSleep) {
    // Two crates chained and one hung from the world, on the floor until
    // they sleep; then the joints go (by removal, or the whole world with
    // them still in it), and what is left steps or is taken down cleanly.
    for (const bool destroyWorld : {false, true}) {
        SCOPED_TRACE(destroyWorld ? "world destroyed" : "joints removed");
        ASSERT_NE(MakeYUp(), nullptr);
        FloorAt(0.0f);
        QfpBodyObj* a = Box({0.3f, 0.3f, 0.3f}, Placed({0, 0.3f, 0}), 1.0f);
        QfpBodyObj* b = Box({0.3f, 0.3f, 0.3f}, Placed({0.8f, 0.3f, 0}), 1.0f);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        QfpJointDef* chain = QfpJointDefCreate();
        ASSERT_NE(chain, nullptr);
        QfpJointDefSetAxisMask(chain, qfpJOINTBALL);
        QfpJoint* link = Join(chain, RefOf(a), RefOf(b));
        ASSERT_NE(link, nullptr);
        QfpJointDef* hang = QfpJointDefCreate();
        ASSERT_NE(hang, nullptr);
        QfpJointDefSetAxisMask(hang, qfpJOINTBALL);
        ASSERT_NE(Join(hang, RefOf(b), RefOf(Anchor())), nullptr);
        Step(Dt(), Steps(4.0f));
        EXPECT_FALSE(Awake(a));
        EXPECT_FALSE(Awake(b));
        if (destroyWorld) {
            // Taken down bodies first, while the joints still hold them
            // asleep, then the joints, then the world.
            for (QfpBodyObj* body : bodies_) QfpMgrRemoveObject(Manager(), &body->object);
            Step(Dt());
            for (QfpJoint* j : joints_) {
                if (QfpMgrRemoveJoint(Manager(), j) != nullptr) QfpJointDestroy(j);
            }
            joints_.clear();
            Release();
            continue;
        }
        ASSERT_EQ(QfpMgrRemoveJoint(Manager(), link), Manager());
        QfpJointDestroy(link);
        joints_.erase(joints_.begin());
        QfpMgrSetObjectAwake(Manager(), &a->object, 1);
        Step(Dt(), Steps(1.0f));
        EXPECT_TRUE(joint_scene::Finite(Position(a)));
        EXPECT_TRUE(joint_scene::Finite(Position(b)));
        ASSERT_EQ(QfpMgrRemoveObject(Manager(), &a->object), Manager());
        Step(Dt(), Steps(0.5f));
        for (QfpJoint* j : joints_) {
            if (QfpMgrRemoveJoint(Manager(), j) != nullptr) QfpJointDestroy(j);
        }
        joints_.clear();
        Release();
    }
}

INSTANTIATE_TEST_SUITE_P(StepLengths, HostileJoints, joint_scene::kStepLengths);

class HostileFarfield : public physics_scene::Scene {};

TEST_F(HostileFarfield, BodiesAtAndBeyondTheWorldsEdgeReplayAlike) {
    // The world box is +-1000: bodies straddling its middle planes (the
    // generator's draws), on its faces, past them and absurdly far out;
    // two worlds built alike end alike.
    const auto run = [&]() {
        std::vector<float> out;
        EXPECT_NE(Make(10.0f), nullptr);
        if (context_ == nullptr) return out;
        Floor(-990.0f);
        const float places[] = {0.0f, 999.5f, -999.5f, 1000.0f, 1200.0f, 3e37f};
        for (std::int32_t i = 0; i < 48; ++i) {
            const float p = places[i % 6];
            const float jitter = 0.01f * static_cast<float>(i);
            QfpBodyObj* b = i % 2 == 0 ? Sphere(0.3f, {p + jitter, jitter, 0.0f}, 1.0f)
                                       : Box({0.2f, 0.2f, 0.2f}, Placed({jitter, p - jitter, 2.0f * jitter}), 1.0f);
            EXPECT_NE(b, nullptr);
            if (b != nullptr) SetVelocity(b, {i % 3 == 0 ? 1e5f : -1.0f, 0.0f, 0.0f});
        }
        Step(1.0f / 60.0f, 40);
        for (QfpBodyObj* b : bodies_) {
            const QfVector3 p = Position(b);
            out.insert(out.end(), {p.x, p.y, p.z});
        }
        Release();
        return out;
    };
    const std::vector<float> first = run();
    const std::vector<float> second = run();
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Bit for bit, NaN or not.
        EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof(float)), 0) << "value " << i;
    }
}

}  // namespace scenario_hostile_walls_test
