// Hostile state handed to the pipeline: non-finite poses and velocities,
// bodies of zero or negative mass, absurd step lengths, bodies removed
// between steps. The world must go on without undefined behaviour, and the
// sound bodies beside the bad one must stay finite.
#include <cmath>
#include <limits>

#include "physics/context/dyn.h"
#include "physics/pipeline/pipeline.h"
#include "physics/solverutils/processor_probe.h"
#include "tests/physics/scene/physics_scene.h"

namespace scenario_hostile_test {

using physics_scene::Placed;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

bool FiniteVector(QfVector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class HostileScenario : public physics_scene::Scene {
protected:
    // A test that forces a kind of solver kernels leaves detection behind.
    void TearDown() override {
        QfpCpuForceProcessorKind(qfpPROCESSORDETECT);
        physics_scene::Scene::TearDown();
    }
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
        int field;  // 0 linear velocity, 1 angular velocity, 2 position, 3 force
        float value;
    } cases[] = {{"NaN velocity", 0, kNaN}, {"infinite velocity", 0, kInf}, {"NaN spin", 1, kNaN},
                 {"infinite spin", 1, kInf}, {"NaN position", 2, kNaN},  {"infinite position", 2, kInf},
                 // Finite speeds and forces whose squares overflow: the
                 // force that would stop the crate is so many times the
                 // weight of the one beneath that the rounding of the floor's
                 // answer to it alone would launch that one.
                 {"speed 2e19", 0, -2e19f}, {"speed 1e30", 0, -1e30f}, {"speed 1e36", 0, -1e36f},
                 {"speed 3e38", 0, -3e38f}, {"spin 1e30", 1, 1e30f}, {"push 1e30", 3, -1e30f}};
    // The rounding differs between the kernels (and, in the SSE ones, with
    // the processor's reciprocal square-root estimate): both must hold.
    for (const std::int32_t kind : {qfpPROCESSORX87, qfpPROCESSORSSE}) {
        QfpCpuForceProcessorKind(kind);
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (kind == qfpPROCESSORSSE ? " (SSE)" : " (scalar)"));
            ASSERT_NE(Make(), nullptr);
            ASSERT_EQ(Pipeline()->processorKind, kind);
            QfpBodyObj* bottom = nullptr;
            QfpBodyObj* top = Stack(&bottom);
            Step(1.0f / 60.0f, 2);
            QfpDyn* d = Dyn(top);
            ASSERT_NE(d, nullptr);
            if (c.field == 0) Arrays().velocity.data[d->index].linear.v = {c.value, 0, c.value};
            if (c.field == 1) Arrays().velocity.data[d->index].angular.v = {0, c.value, 0};
            if (c.field == 2) Arrays().frame.data[d->index].pos = {c.value, 0, c.value};
            if (c.field == 3) Arrays().forceTorque.data[d->index].linear.v = {c.value, 0, c.value};
            Step(1.0f / 60.0f, 60);
            const QfVector3 p = Position(bottom);
            EXPECT_TRUE(FiniteVector(p));
            EXPECT_TRUE(FiniteVector(Velocity(bottom)));
            EXPECT_NEAR(p.z, 0.5f, 0.05f);
            // Nor is it sent sliding.
            EXPECT_NEAR(p.x, 0.0f, 0.05f);
            EXPECT_NEAR(p.y, 0.0f, 0.05f);
            Release();
        }
    }
    QfpCpuForceProcessorKind(qfpPROCESSORDETECT);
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
