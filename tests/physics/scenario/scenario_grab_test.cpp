// Dragging bodies with the mouse as the game does: every step a pull of
// 200 N per metre from the grabbed spot (fixed on the body) towards the
// target, capped at 1000 N, applied at that spot. Run at the game's step
// lengths.
//
// The pull is a spring of 200 N/m: it carries a weight m g only with the
// spot m g / 200 below the target. A 2 kg crate (20 N) hangs 0.1 m below
// it; a 30 kg ball (300 N) would hang 1.5 m below, so one grabbed on the
// floor is dragged along it until its spot is under the target.
#include "tests/physics/scene/physics_scene.h"

namespace scenario_grab_test {

using physics_scene::Length;
using physics_scene::Placed;

constexpr float kStiffness = 200.0f;
constexpr float kCap = 1000.0f;

QfVector3 Sub(QfVector3 a, QfVector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

class GrabScenario : public physics_scene::Scene, public ::testing::WithParamInterface<float> {
protected:
    float Dt() const { return GetParam(); }
    std::int32_t Steps(float seconds) const { return physics_scene::StepsIn(seconds, Dt()); }

    // Takes hold of the body at a world point of its surface.
    void Take(QfpBodyObj* body, QfVector3 spot) {
        held_ = body;
        const QfMatrix& f = *body->object.parts[0].frame;
        const QfVector3 d = Sub(spot, f.pos);
        local_ = {d.x * f.right.x + d.y * f.right.y + d.z * f.right.z, d.x * f.up.x + d.y * f.up.y + d.z * f.up.z,
                  d.x * f.at.x + d.y * f.at.y + d.z * f.at.z};
    }
    // The grabbed spot in the world, through the body's part frame.
    QfVector3 Spot() const {
        const QfMatrix& f = *held_->object.parts[0].frame;
        return {f.pos.x + local_.x * f.right.x + local_.y * f.up.x + local_.z * f.at.x,
                f.pos.y + local_.x * f.right.y + local_.y * f.up.y + local_.z * f.at.y,
                f.pos.z + local_.x * f.right.z + local_.y * f.up.z + local_.z * f.at.z};
    }
    // One frame of the grab, then a step. False when the body has no rigid
    // body even after activation (the game's "Dynamics not allocated").
    bool Pull(QfVector3 target) {
        if (Dyn(held_) == nullptr) {
            QfpMgrActivateObject(Manager(), &held_->object);
            QfpMgrSetObjectAwake(Manager(), &held_->object, 1);
            if (Dyn(held_) == nullptr) return false;
        }
        const QfVector3 spot = Spot();
        QfVector3 force = Sub(target, spot);
        force = {force.x * kStiffness, force.y * kStiffness, force.z * kStiffness};
        const float length = Length(force);
        if (length > kCap) force = {force.x * kCap / length, force.y * kCap / length, force.z * kCap / length};
        largest_ = std::max(largest_, Length(force));
        QfpDynAddForceAtPoint(Dyn(held_), &force, &spot);
        Step(Dt());
        return true;
    }

    struct Swing {
        float farthest = 0.0f;            // of the spot from the target
        QfVector3 mean{};                 // of the spot over the second half
        float highestBody = -1e9f;        // of the body's centre, second half
    };
    // Pulls towards the target for the given time.
    Swing Hold(QfVector3 target, float seconds) {
        Swing swing;
        const std::int32_t steps = Steps(seconds), half = steps / 2;
        for (std::int32_t i = 0; i < steps; ++i) {
            EXPECT_TRUE(Pull(target)) << "step " << i;
            const QfVector3 spot = Spot();
            swing.farthest = std::max(swing.farthest, Length(Sub(target, spot)));
            if (i < half) continue;
            swing.highestBody = std::max(swing.highestBody, Position(held_).z);
            swing.mean = {swing.mean.x + spot.x / (steps - half), swing.mean.y + spot.y / (steps - half),
                          swing.mean.z + spot.z / (steps - half)};
        }
        return swing;
    }

    QfpBodyObj* held_ = nullptr;
    QfVector3 local_{};
    float largest_ = 0.0f;
};

// A crate grabbed at a corner of its top face, the target 2 m away and 1 m
// up: the pull lifts it off the floor and swings it about the target, as
// far as it started from (it may graze the floor). The swing hardly dies (the pull is a spring, and the bodies' 1 % damping
// takes 100 s), so what holds is the mean: over the last five of ten
// seconds the spot lies on average within 0.3 of the target (0.1 below it,
// where the pull carries the weight). Throughout, the spot is never farther
// from the target than at the start plus 0.5 m: pull and gravity give back
// what they take. Let go, it falls and comes to rest on the floor.
TEST_P(GrabScenario, ACrateIsLiftedToTheTargetAndFallsWhenLetGo) {
    ASSERT_NE(Make(), nullptr);
    Floor(0.0f, {0.5f, 0.1f});
    QfpBodyObj* crate = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f}), 2.0f, {0.5f, 0.1f});
    Step(Dt(), Steps(0.5f));
    Take(crate, {0.5f, 0.5f, 1.0f});
    const QfVector3 target{2.5f, 0.5f, 2.0f};
    const float start = Length(Sub(target, Spot()));
    const Swing swing = Hold(target, 10.0f);
    EXPECT_LT(swing.farthest, start + 0.5f);
    EXPECT_LT(Length(Sub(target, swing.mean)), 0.3f);
    EXPECT_LE(largest_, kCap);
    // Let go: it falls onto the floor and rests there (a crate landing on
    // an edge or corner may end on any face: all are 0.5 from its centre).
    Step(Dt(), Steps(4.0f));
    EXPECT_NEAR(Position(crate).z, 0.5f, 0.02f);
    EXPECT_LT(Length(Velocity(crate)), 0.1f);
}

// A ball (30 kg) grabbed at its top, the target 2 m away and 1 m above the
// spot: the pull (447 N at the start, 200 N once under the target) never
// lifts it, but drags it rolling along the floor about the point under the
// target, where its spot lies on average (within 0.3, over the last five of
// ten seconds); the rolling swing, like the crate's, hardly dies.
TEST_P(GrabScenario, ABallTooHeavyToLiftIsDraggedUnderTheTarget) {
    ASSERT_NE(Make(), nullptr);
    Floor(0.0f, {10.0f, 0.2f});
    QfpBodyObj* ball = Sphere(0.5f, {0, 0, 0.5f}, 30.0f, {1.0f, 0.5f});
    Step(Dt(), Steps(0.5f));
    Take(ball, {0, 0, 1.0f});
    const QfVector3 target{2, 0, 2.0f};
    const float start = Length(Sub(target, Spot()));
    const Swing swing = Hold(target, 10.0f);
    EXPECT_LT(swing.farthest, start + 0.5f);
    EXPECT_LT(Length({target.x - swing.mean.x, target.y - swing.mean.y, 0.0f}), 0.3f);
    EXPECT_LT(swing.highestBody, 0.5f + 0.05f) << "lifted";
    EXPECT_NEAR(Position(ball).z, 0.5f, 0.02f);
}

// A crate that has fallen asleep (and given back its rigid body) is woken
// by the grab: activated and set awake, the pull moves it.
TEST_P(GrabScenario, GrabbingASleepingCrateWakesAndMovesIt) {
    ASSERT_NE(Make(), nullptr);
    Floor(0.0f, {0.5f, 0.1f});
    QfpBodyObj* crate = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f}), 2.0f, {0.5f, 0.1f});
    Step(Dt(), Steps(3.0f));
    ASSERT_FALSE(Awake(crate));
    ASSERT_EQ(Dyn(crate), nullptr) << "a sleeping crate touching nothing awake gives back its rigid body";
    Take(crate, {0.0f, 0.0f, 1.0f});
    const QfVector3 target{0, 0, 3.0f};
    for (std::int32_t i = 0; i < Steps(1.0f); ++i) ASSERT_TRUE(Pull(target));
    EXPECT_GT(Position(crate).z, 1.5f);
    EXPECT_TRUE(Awake(crate));
}

INSTANTIATE_TEST_SUITE_P(StepLengths, GrabScenario, ::testing::Values(1.0f / 60, 0.01f, 1.0f / 30));

} // namespace scenario_grab_test
