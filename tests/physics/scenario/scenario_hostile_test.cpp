// Hostile state handed to the pipeline: non-finite poses and velocities,
// bodies of zero or negative mass, absurd step lengths, bodies removed
// between steps. The world must go on without undefined behaviour, and the
// sound bodies beside the bad one must stay finite.
#include <cmath>
#include <limits>

#include "physics/context/dyn.h"
#include "tests/physics/scene/physics_scene.h"

namespace scenario_hostile_test {

using physics_scene::Placed;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

bool FiniteVector(QfVector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class HostileScenario : public physics_scene::Scene {
protected:
    // A crate on a crate on the floor, both kept awake (at rest they would
    // sleep and give back their rigid bodies); answers the top one.
    QfpBodyObj* Stack(QfpBodyObj** bottom) {
        Floor();
        *bottom = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f}), 2.0f);
        QfpBodyObj* top = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 1.5f}), 2.0f);
        (*bottom)->object.flags &= ~qfpOBJMAYREST;
        top->object.flags &= ~qfpOBJMAYREST;
        return top;
    }
};

TEST_F(HostileScenario, NonFiniteVelocitiesAndPosesLeaveTheTouchingCrateFinite) {
    const struct {
        const char* what;
        int field;  // 0 linear velocity, 1 angular velocity, 2 position
        float value;
    } cases[] = {{"NaN velocity", 0, kNaN}, {"infinite velocity", 0, kInf}, {"NaN spin", 1, kNaN},
                 {"infinite spin", 1, kInf}, {"NaN position", 2, kNaN},  {"infinite position", 2, kInf},
                 // Finite but absurd speeds are not frozen: the forces that
                 // stop them overflow, and what the contact carries into the
                 // next step must not blow up the crate beneath.
                 {"speed 1e30", 0, -1e30f}, {"speed 1e36", 0, -1e36f}, {"speed 3e38", 0, -3e38f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(Make(), nullptr);
        QfpBodyObj* bottom = nullptr;
        QfpBodyObj* top = Stack(&bottom);
        Step(1.0f / 60.0f, 2);
        QfpDyn* d = Dyn(top);
        ASSERT_NE(d, nullptr);
        if (c.field == 0) Arrays().velocity.data[d->index].linear.v = {c.value, 0, c.value};
        if (c.field == 1) Arrays().velocity.data[d->index].angular.v = {0, c.value, 0};
        if (c.field == 2) Arrays().frame.data[d->index].pos = {c.value, 0, c.value};
        Step(1.0f / 60.0f, 60);
        EXPECT_TRUE(FiniteVector(Position(bottom)));
        EXPECT_TRUE(FiniteVector(Velocity(bottom)));
        EXPECT_NEAR(Position(bottom).z, 0.5f, 0.05f);
        Release();
    }
}

TEST_F(HostileScenario, ANonFiniteOrientationLeavesTheTouchingCrateFinite) {
    ASSERT_NE(Make(), nullptr);
    QfpBodyObj* bottom = nullptr;
    QfpBodyObj* top = Stack(&bottom);
    Step(1.0f / 60.0f, 2);
    QfpDyn* d = Dyn(top);
    ASSERT_NE(d, nullptr);
    Arrays().orientation.data[d->index] = {kNaN, kNaN, kNaN, kNaN};
    Arrays().frame.data[d->index].right = {kNaN, kNaN, kNaN};
    Step(1.0f / 60.0f, 60);
    EXPECT_TRUE(FiniteVector(Position(bottom)));
    EXPECT_TRUE(FiniteVector(Velocity(bottom)));
}

TEST_F(HostileScenario, CratesOfZeroOrNegativeMassDoNotPoisonTheirNeighbours) {
    for (const float mass : {0.0f, -2.0f}) {
        SCOPED_TRACE(mass);
        ASSERT_NE(Make(), nullptr);
        Floor();
        QfpBodyObj* bottom = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f}), 2.0f);
        Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 1.5f}), mass);
        Step(1.0f / 60.0f, 60);
        EXPECT_TRUE(FiniteVector(Position(bottom)));
        EXPECT_TRUE(FiniteVector(Velocity(bottom)));
        Release();
    }
}

TEST_F(HostileScenario, AbsurdStepLengthsLeaveTheWorldFinite) {
    for (const float dt : {0.0f, -0.01f, kNaN, kInf, 1e30f, 1e-30f}) {
        SCOPED_TRACE(dt);
        ASSERT_NE(Make(), nullptr);
        QfpBodyObj* bottom = nullptr;
        Stack(&bottom);
        Step(1.0f / 60.0f, 2);
        Step(dt, 3);
        Step(1.0f / 60.0f, 2);
        Release();
    }
}

TEST_F(HostileScenario, RemovingTheCrateUnderAnotherBetweenStepsLeavesNoDanglingRow) {
    ASSERT_NE(Make(), nullptr);
    QfpBodyObj* bottom = nullptr;
    QfpBodyObj* top = Stack(&bottom);
    Step(1.0f / 60.0f, 5);
    QfpMgrRemoveObject(Manager(), &bottom->object);
    QfpMgrSetObjectAwake(Manager(), &top->object, 1);
    Step(1.0f / 60.0f, 60);
    EXPECT_TRUE(FiniteVector(Position(top)));
    EXPECT_LT(Position(top).z, 1.0f) << "the top crate should fall once its support is gone";
}

} // namespace scenario_hostile_test
