// The game's swing door, built as the game builds it: two leaves of density
// 1 (half sizes 0.1 x 2 x 1), each hinged at its outer edge to a null anchor
// by a joint free only about the vertical axis, with a hard twist limit of
// 90 degrees and a soft limit at 0 whose spring (200, 0.1) pulls the leaf
// closed. Pushed by a soldier's sphere walking at 2 m/s, or by a constant
// torque, either way, a leaf opens at most to its stop, its hinge stays
// where it is, and it swings back to closed once let go.
//
// Tolerances: the stop's row exists only once the stop is passed, so the
// step that passes it may carry the leaf by one step's swing beyond, which
// the next step's projection takes back: 2 degrees plus w h at the speed w
// it arrives with. The hinge's five locked rows hold its point to 1 cm,
// plus r (w h)^2, what a first-order step lets a point turning at w about
// a centre r away (the hinge is 1 from the leaf's centre) drift off its
// circle; a soldier's push stays within 1 cm, the torque's slam at 8 rad/s
// does not. Closed means within 5 degrees; the spring's pull grows as the
// cube of the angle near closed (its row measures sin^2 of half the
// angle), so the leaf passes through closed rather than settling there
// within the test.
#include <cmath>
#include <numbers>

#include "tests/physics/scene/joint_scene.h"

namespace scenario_door_test {

using joint_scene::Distance;
using joint_scene::Finite;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegree = kPi / 180.0f;
constexpr float kStop = 90.0f * kDegree + 2.0f * kDegree;
constexpr float kClosed = 5.0f * kDegree;
constexpr float kDrift = 0.01f;

struct Leaf {
    QfpBodyObj* body;
    QfVector3 offset;  // the hinge in the leaf
    QfVector3 hinge;   // the hinge in the world
};

class DoorScenario : public joint_scene::JointScene {
protected:
    // A leaf of the door at the origin whose leaves line up along z, built
    // as the game builds it; side +1 or -1.
    Leaf AddLeaf(float side) {
        const float w = 1.0f, h = 2.0f, d = 0.1f;
        const QfVector3 centre{0.0f, h / 2, side * (w + 0.02f)}, offset{0.0f, 0.0f, side * w};
        QfpBodyObj* body = Box({d, h, w}, physics_scene::Placed(centre), -1.0f, {0.2f, 0.2f});
        EXPECT_NE(body, nullptr);
        if (body == nullptr) return {};
        body->object.flags &= ~qfpOBJMAYREST;
        const QfVector3 hinge{centre.x + offset.x, centre.y + offset.y, centre.z + offset.z};
        QfpJointDef* def = QfpJointDefCreate();
        QfpJointDefSetAxisMask(def, qfpJOINTHINGE);
        QfpJointLimitSetAngle(QfpJointLimitSetAxes(QfpJointDefGetLimitA(def), qfpJOINTTWIST), kPi / 2);
        QfpJointLimit* soft = QfpJointLimitSetAngle(QfpJointLimitSetAxes(QfpJointDefGetLimitB(def), qfpJOINTTWIST), 0.0f);
        QfpJointSpringSetDamping(QfpJointSpringSetStiffness(QfpJointLimitGetSpring(soft), 200.0f), 0.1f);
        // The hinge's x axis turned upright.
        const QfQuat upright{0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)};
        QfpJointAttachmentSetOrientation(QfpJointDefGetAttachment(def, 0), &upright);
        QfpJointAttachmentSetOrientation(QfpJointDefGetAttachment(def, 1), &upright);
        QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 0), &offset);
        QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 1), &hinge);
        EXPECT_NE(Join(def, RefOf(body), RefOf(anchor_)), nullptr);
        return {body, offset, hinge};
    }
    void BuildDoor() {
        // The floor just below the leaves, which reach 1 below the door.
        FloorAt(-1.05f, {10.0f, 0.0f});
        anchor_ = Anchor();
        ASSERT_NE(anchor_, nullptr);
        leaves_[0] = AddLeaf(1.0f);
        leaves_[1] = AddLeaf(-1.0f);
    }
    // The leaf's turn about the vertical, 0 closed, positive when its free
    // edge moves towards +x.
    float Angle(const Leaf& leaf) {
        const QfMatrix& m = Frame(leaf.body);
        const float side = leaf.offset.z > 0.0f ? 1.0f : -1.0f;
        return -side * std::atan2(-m.right.z, m.right.x);
    }
    // Checks one step of a leaf: finite, within its stop, hinge in place.
    // spin is the leaf's turning speed before the step.
    void Check(const Leaf& leaf, float spin, std::int32_t step) {
        const float angle = Angle(leaf);
        ASSERT_TRUE(std::isfinite(angle) && Finite(Position(leaf.body)) && Finite(Velocity(leaf.body))) << step;
        // The stop's row exists only once the stop is passed, so the step
        // that passes it may carry the leaf one step's swing beyond.
        const float swing = spin * Dt();
        ASSERT_LE(std::fabs(angle), kStop + swing) << "step " << step;
        worst_ = std::fmax(worst_, std::fabs(angle));
        // A point turning at w about a centre r away drifts off its circle
        // by about r (w h)^2 in a first-order step; the hinge is 1 from
        // the leaf's centre.
        const float drift = Distance(PointOf(leaf.body, leaf.offset), leaf.hinge);
        ASSERT_LT(drift, kDrift + swing * swing) << "step " << step;
        drift_ = std::fmax(drift_, drift);
    }
    void StepAndCheck(std::int32_t step) {
        float spins[2];
        for (int i = 0; i < 2; ++i) spins[i] = physics_scene::Length(Spin(leaves_[i].body));
        Step(Dt());
        for (int i = 0; i < 2; ++i) {
            ASSERT_NO_FATAL_FAILURE(Check(leaves_[i], spins[i], step));
        }
    }
    // Steps until the leaf is back within 5 degrees of closed; answers the
    // time it took (a negative value when it did not within the time), and
    // checks that it never swings wider than before.
    float Return(const Leaf& leaf, float seconds) {
        const float widest = worst_;
        for (std::int32_t i = 1; i <= Steps(seconds); ++i) {
            StepAndCheck(i);
            if (HasFatalFailure()) return -1.0f;
            EXPECT_LE(std::fabs(Angle(leaf)), widest + kDegree) << "swung wider than pushed, step " << i;
            if (std::fabs(Angle(leaf)) < kClosed) return static_cast<float>(i) * Dt();
        }
        return -1.0f;
    }
    // Puts the leaf back closed and still, so that every push starts from
    // the same door (the leaf's own damping would take minutes).
    void Rest(const Leaf& leaf) {
        const std::int32_t i = Dyn(leaf.body)->index;
        const QfVector3 centre{leaf.hinge.x - leaf.offset.x, leaf.hinge.y - leaf.offset.y, leaf.hinge.z - leaf.offset.z};
        Arrays().frame.data[i] = physics_scene::Placed(centre);
        Arrays().orientation.data[i] = {0.0f, 0.0f, 0.0f, 1.0f};
        Arrays().velocity.data[i] = {};
    }

    QfpVolume* anchor_ = nullptr;
    Leaf leaves_[2] = {};
    float worst_ = 0.0f;  // widest angle so far
    float drift_ = 0.0f;  // largest hinge drift so far
};

class DoorPush : public DoorScenario {};

// A soldier walks through the door at 2 m/s, its velocity set every frame
// as the game does, in front of leaf 1, both ways. Walking straight at 0.6
// from the door's middle it slips past the leaf at about 60 degrees;
// walking slantwise towards the hinge (heading (0.8, 0, 0.6)) it presses
// the leaf into its stop and slides along it. Once it is past, the leaf
// swings back. A soldier pushes with what one frame's velocity change
// gives, m v / h, so at 1/30 s its push is half that at 1/60 s: walking
// slantwise it then stalls in the corner by the hinge, where the spring
// (20 N m at 58 degrees) matches its push at 0.3 from the hinge; the bounds
// still hold there, but it neither passes nor opens the leaf fully.
TEST_P(DoorPush, SoldierOpensALeafWhichSwingsBackClosed) {
    ASSERT_NE(MakeYUp(), nullptr);
    ASSERT_NO_FATAL_FAILURE(BuildDoor());
    const Leaf& leaf = leaves_[0];
    struct Walk {
        float z, along, across, opens;
    };
    const Walk walks[] = {{0.6f, 1.0f, 0.0f, 45.0f}, {0.2f, 0.8f, 0.6f, 88.0f}};
    for (const Walk& walk : walks) {
        for (const float way : {1.0f, -1.0f}) {
            SCOPED_TRACE(::testing::Message() << "from z " << walk.z << " way " << way);
            worst_ = 0.0f;
            QfpBodyObj* soldier = Soldier({-2.0f * way, -0.65f, walk.z});
            ASSERT_NE(soldier, nullptr);
            for (std::int32_t i = 1; i <= Steps(4.0f); ++i) {
                SetVelocity(soldier, {2.0f * way * walk.along, 0.0f, 2.0f * walk.across});
                ASSERT_NO_FATAL_FAILURE(StepAndCheck(i));
            }
            if (walk.across == 0.0f || Dt() < 0.02f) {
                EXPECT_GT(way * Position(soldier).x, 3.0f) << "the soldier walked through";
                EXPECT_GT(worst_, walk.opens * kDegree) << "the leaf opened";
            }
            // Stopped once, as the game stops a soldier, well clear of the
            // door, and taken away.
            SetVelocity(soldier, {0.0f, 0.0f, 0.0f});
            QfpMgrRemoveObject(Manager(), &soldier->object);
            EXPECT_GE(Return(leaf, 5.0f), 0.0f) << "back within 5 degrees of closed";
            Rest(leaf);
        }
    }
    EXPECT_LT(drift_, kDrift);
}

// A constant torque of 60 N m about the hinge, beyond what the spring gives
// at the stop (about 50 N m), slams the leaf into its stop at about 8 rad/s
// and holds it there; let go, the leaf swings back through closed. Both
// ways. While held, the leaf rests within 2 degrees of the stop.
TEST_P(DoorPush, TorqueHoldsALeafAtItsStopAndReleaseClosesIt) {
    ASSERT_NE(MakeYUp(), nullptr);
    ASSERT_NO_FATAL_FAILURE(BuildDoor());
    const Leaf& leaf = leaves_[0];
    for (const float way : {1.0f, -1.0f}) {
        SCOPED_TRACE(way);
        worst_ = 0.0f;
        float held = 0.0f;  // widest distance from the stop in the last second
        for (std::int32_t i = 1; i <= Steps(2.0f); ++i) {
            // Positive turns about +y move the edge of leaf 1 towards -x.
            AddTorque(leaf.body, {0.0f, -60.0f * way, 0.0f});
            ASSERT_NO_FATAL_FAILURE(StepAndCheck(i));
            if (i > Steps(1.0f)) held = std::fmax(held, std::fabs(way * Angle(leaf) - kPi / 2));
        }
        EXPECT_LT(held, 2.0f * kDegree) << "held at its stop";
        EXPECT_GE(Return(leaf, 3.0f), 0.0f) << "back within 5 degrees of closed";
        Rest(leaf);
    }
}

INSTANTIATE_TEST_SUITE_P(StepLengths, DoorPush, joint_scene::kStepLengths);

class StiffSoftLimit : public joint_scene::JointScene {};

// A hinge with a hard twist stop at 90 degrees and a soft one at 30 whose
// spring is left practically rigid (the default triplet), its leaf found at
// 100 degrees, past both (without gravity). The soft spring's pull that the
// hard row keeps at the stop is at most what takes the soft violation away
// within a step: the leaf comes back inside the soft limit (5 degrees
// slack) and never turns by more in one step than the whole way back to
// closed; the spring's own force, 1e30 times the violation, would fling it.
TEST_P(StiffSoftLimit, LeafPastBothStopsComesBackWithoutBeingFlung) {
    ASSERT_NE(MakeYUp(0.0f), nullptr);
    const float start = 100.0f * kDegree, soft = 30.0f * kDegree;
    const QfMatrix turned = qfptest::FrameOfQuaternion(std::sin(start / 2), 0.0f, 0.0f, std::cos(start / 2), {0, 0, 0});
    QfpBodyObj* leaf = Box({0.1f, 1.0f, 1.0f}, turned, 2.0f);
    ASSERT_NE(leaf, nullptr);
    Undamped(leaf);
    QfpJointDef* def = QfpJointDefCreate();
    ASSERT_NE(def, nullptr);
    QfpJointDefSetAxisMask(def, qfpJOINTHINGE);
    QfpJointLimitSetAngle(QfpJointLimitSetAxes(QfpJointDefGetLimitA(def), qfpJOINTTWIST), kPi / 2);
    QfpJointLimitSetAngle(QfpJointLimitSetAxes(QfpJointDefGetLimitB(def), qfpJOINTTWIST), soft);
    ASSERT_NE(Join(def, RefOf(leaf), RefOf(Anchor())), nullptr);
    float fastest = 0.0f;
    for (std::int32_t i = 1; i <= Steps(2.0f); ++i) {
        Step(Dt());
        ASSERT_TRUE(Finite(Spin(leaf))) << "step " << i;
        fastest = std::fmax(fastest, physics_scene::Length(Spin(leaf)));
    }
    EXPECT_LT(fastest * Dt(), start) << "flung";
    const QfMatrix& m = Frame(leaf);
    EXPECT_LT(std::fabs(std::atan2(m.up.z, m.up.y)), soft + 5.0f * kDegree) << "back inside the soft limit";
}

INSTANTIATE_TEST_SUITE_P(StepLengths, StiffSoftLimit, joint_scene::kStepLengths);

}  // namespace scenario_door_test
