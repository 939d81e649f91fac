// Model dynamics on the generated floor with the real physics: a model
// riding its sphere walks at its speed along its facing, stops once, falls
// at the stick rate, jumps with the rise and landing times, takes a push in
// place of its jump, and rides a lift.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/dynamics/lift_platform.h"
#include "framework/dynamics/model_dynamics.h"
#include "framework/models/model.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/vector_ops.h"
#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "physics/context/dyn.h"
#include "physics/volume/volume.h"
#include "tests/framework/physics/physics_level.h"

namespace model_dynamics_test {

using frameworktest::PhysicsLevelTest;
using J = CModelDynamics::EJump;

constexpr float kDt = 1.0f / 50.0f;

class ModelDynamicsTest : public PhysicsLevelTest {
protected:
    void SetUp() override {
        PhysicsLevelTest::SetUp();
        if (HasFatalFailure()) return;
        owner_ = new CModel();
        owner_->SetName("soldier");
        ASSERT_EQ(owner_->Load("models/world.qfm"), 1);
        owner_->SetScale(1.0f);
    }
    void TearDown() override {
        if (owner_ != nullptr) {
            owner_->Unload();
            delete owner_;
        }
        PhysicsLevelTest::TearDown();
    }

    // The sphere's centre at (x, y, z); the model stands 0.4 below it.
    void Attach(float x, float y, float z) {
        const QfVector3 at{x, y, z};
        // The model stands where its sphere will carry it.
        const QfVector3 feet{x, y - 0.4f, z};
        owner_->SetPosition(&feet);
        ASSERT_EQ(dynamics_.Attach(owner_, &at), 1);
        ASSERT_NE(dynamics_.m_SphereModel, nullptr);
        sphere_ = reinterpret_cast<QfpBodyObj*>(dynamics_.m_SphereModel->m_PhysicsBody);
        ASSERT_NE(sphere_, nullptr);
    }
    QfpDyn* Dyn() const { return sphere_->object.parts[0].dyn; }
    QfVector3& Velocity() const {
        QfpDyn* d = Dyn();
        return d->manager->dynArrays.velocity.data[d->index].linear.v;
    }
    QfVector3 Sphere() const { return QfFrameGetMatrix(dynamics_.m_SphereModel->GetFrame())->pos; }
    QfVector3 Owner() const { return QfFrameGetMatrix(owner_->GetFrame())->pos; }

    // One frame as the game runs it: the dynamics, then the world's step.
    void Frame() {
        dynamics_.Update(kDt);
        Run(1, kDt);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }

    CModel* owner_ = nullptr;
    CModelDynamics dynamics_;
    QfpBodyObj* sphere_ = nullptr;
};

TEST_F(ModelDynamicsTest, SphereIsAUnitMassBallOfTheWorldsMobileMaterialRidingUnderTheModel) {
    Attach(0.0f, 0.4f, -6.0f);
    const QfpVolume* volume = sphere_->object.parts[0].volume;
    EXPECT_EQ(volume->volumeClass->type, qfpVOLUMESPHERE);
    EXPECT_EQ(volume->radius, 0.4f);
    EXPECT_EQ(volume->friction, gWorld->GetPhysicsSettings().m_MobileSlide);
    EXPECT_EQ(volume->restitution, gWorld->GetPhysicsSettings().m_MobileBounce);
    EXPECT_EQ(dynamics_.m_RadiusOffset, 0.4f);
    EXPECT_EQ(dynamics_.m_SphereModel->m_RayTestTarget, 0);
    EXPECT_EQ(ObjectCount(), 1);
    Frame();
    EXPECT_NEAR(Owner().y, Sphere().y - 0.4f, 1e-6);
    EXPECT_NEAR(Owner().z, -6.0f, 0.01f);
}

TEST_F(ModelDynamicsTest, WalksAtItsSpeedAlongItsFacingAndStopsOnce) {
    Attach(-4.0f, 0.4f, -6.0f);
    Frames(10);
    dynamics_.m_ForwardSpeed = 2.0f;
    dynamics_.Update(kDt);
    // Along the model's at axis (+z), flat ground: no vertical term.
    EXPECT_EQ(Velocity().x, 0.0f);
    EXPECT_EQ(Velocity().y, 0.0f);
    EXPECT_EQ(Velocity().z, 2.0f);
    Run(1, kDt);
    const float z0 = Owner().z;
    Frames(50);
    EXPECT_NEAR(Owner().z - z0, 2.0f, 0.1f);
    EXPECT_NEAR(Owner().y, 0.0f, 0.02f);
    // A lateral speed walks along the right axis.
    dynamics_.m_ForwardSpeed = 0.0f;
    dynamics_.m_LateralSpeed = 1.0f;
    dynamics_.Update(kDt);
    EXPECT_NEAR(Velocity().x, 1.0f, 1e-6);
    EXPECT_NEAR(Velocity().z, 0.0f, 1e-6);
    Run(1, kDt);

    // Stopping sets the velocity to 0 once, then leaves it to the physics.
    dynamics_.m_LateralSpeed = 0.0f;
    dynamics_.Update(kDt);
    EXPECT_EQ(Velocity().x, 0.0f);
    EXPECT_EQ(Velocity().z, 0.0f);
    Velocity() = QfVector3{0.5f, 0.0f, 0.0f};
    dynamics_.Update(kDt);
    EXPECT_EQ(Velocity().x, 0.5f);
    EXPECT_EQ(dynamics_.m_PreviousSpeed, 0.0f);
}

TEST_F(ModelDynamicsTest, TurnsTheModelAboutItsOwnOrigin) {
    Attach(-4.0f, 0.4f, -6.0f);
    dynamics_.m_TurnSpeed = 90.0f;
    for (int i = 0; i < 50; ++i) dynamics_.Update(kDt);
    const QfMatrix* m = QfFrameGetMatrix(owner_->GetFrame());
    // A quarter turn about +y: at from +z to +x, the model's scale kept.
    EXPECT_NEAR(m->at.x / 0.002f, 1.0f, 1e-3);
    EXPECT_NEAR(m->at.z / 0.002f, 0.0f, 1e-3);
    dynamics_.m_TurnSpeed = 0.0f;
    dynamics_.m_ForwardSpeed = 3.0f;
    dynamics_.Update(kDt);
    EXPECT_NEAR(Velocity().x, 3.0f, 1e-3);
}

TEST_F(ModelDynamicsTest, FallsAtTheStickInAirRate) {
    Attach(-4.0f, 4.4f, -6.0f);
    dynamics_.Update(kDt);
    // Off the ground: v.y is minus the stick-in-air value times the scale.
    EXPECT_EQ(Velocity().y, -gWorld->GetPhysicsSettings().m_StickInAir);
    Run(1, kDt);
    const float y0 = Sphere().y;
    Frames(25);
    EXPECT_NEAR(y0 - Sphere().y, 5.0f * 25 * kDt, 0.1f);
    // It lands and stays on the floor.
    Frames(50);
    EXPECT_NEAR(Sphere().y, 0.4f, 0.03f);
    dynamics_.Update(kDt);
    EXPECT_EQ(Velocity().y, 0.0f);
}

TEST_F(ModelDynamicsTest, WalksOffTheFloorsEdgeAndFallsAtTheStickRate) {
    // The floor ends at x = -8; walking west (the model turned to face -x).
    Attach(-6.5f, 0.4f, 6.0f);
    const QfVector3 up{0.0f, 1.0f, 0.0f};
    QfFrameRotate(owner_->GetFrame(), &up, -90.0f, qfCOMBINEPRECONCAT);
    dynamics_.m_ForwardSpeed = 3.0f;
    int frames = 0;
    while (Sphere().y > 0.3f && frames < 200) {
        Frame();
        ++frames;
    }
    ASSERT_LT(frames, 200);
    EXPECT_LT(Sphere().x, -8.0f);
    // Past the edge: the walk along x with the stick-in-air fall.
    dynamics_.Update(kDt);
    EXPECT_NEAR(Velocity().x, -3.0f, 1e-5);
    EXPECT_EQ(Velocity().y, -5.0f);
    Run(1, kDt);
    const float y0 = Sphere().y;
    Frames(20);
    // 5 m/s set each frame, plus what gravity adds within each step (10 x
    // dt squared a frame, 8 cm over these 20).
    EXPECT_NEAR(y0 - Sphere().y, 5.0f * 20 * kDt + 10.0f * 20 * kDt * kDt, 0.02f);
}

TEST_F(ModelDynamicsTest, JumpsForATenthRisesAndLandsOnlyAfterAFifthAndOnGround) {
    Attach(-4.0f, 0.4f, -6.0f);
    Frames(10);
    dynamics_.m_ForwardSpeed = 2.0f;
    dynamics_.m_JumpRequest = 1;
    dynamics_.Update(kDt);
    EXPECT_EQ(dynamics_.m_JumpState, J::kRising);
    EXPECT_EQ(dynamics_.m_JumpRequest, 0);
    EXPECT_NEAR(Velocity().y, 6.0f, 1e-6);
    EXPECT_NEAR(Velocity().z, 3.0f, 1e-6);  // 1.5 x the walk
    Run(1, kDt);
    int rising = 1;
    while (dynamics_.m_JumpState == J::kRising && rising < 100) {
        // A request while in the air is dropped.
        dynamics_.m_JumpRequest = 1;
        Frame();
        ++rising;
    }
    // Above 0.1 s: the sixth frame of 0.02 s.
    EXPECT_EQ(rising, 6);
    EXPECT_EQ(dynamics_.m_JumpState, J::kFalling);
    float peak = 0.0f;
    int falling = 0;
    while (dynamics_.m_JumpState == J::kFalling && falling < 500) {
        Frame();
        peak = std::fmax(peak, Sphere().y);
        ++falling;
    }
    EXPECT_EQ(dynamics_.m_JumpState, J::kOnGround);
    EXPECT_GT(peak, 0.9f);
    // The landing counts once the ground probe (down to 0.6 below the
    // model's origin) meets the floor, after at least 0.2 s.
    EXPECT_LT(Sphere().y, 1.0f);
    EXPECT_GT((rising + falling) * kDt, 0.2f);
    // Standing still, the physics sets it down on the floor.
    dynamics_.m_ForwardSpeed = 0.0f;
    Frames(50);
    EXPECT_NEAR(Sphere().y, 0.4f, 0.03f);
}

TEST_F(ModelDynamicsTest, JumpInTheAirKeepsFallingUntilGround) {
    Attach(-4.0f, 6.4f, -6.0f);
    dynamics_.m_JumpRequest = 1;
    Frames(30);
    // Past 0.2 s but still high above the floor: no landing yet.
    EXPECT_GT(Sphere().y, 1.0f);
    EXPECT_EQ(dynamics_.m_JumpState, J::kFalling);
    Frames(150);
    EXPECT_EQ(dynamics_.m_JumpState, J::kOnGround);
}

TEST_F(ModelDynamicsTest, PushReplacesTheJumpsOwnVelocity) {
    Attach(-4.0f, 0.4f, -6.0f);
    Frames(5);
    const QfVector3 push{1.0f, 8.0f, 2.0f};
    dynamics_.Push(&push);
    EXPECT_EQ(dynamics_.m_PushPending, 1);
    // Without a jump the push waits.
    dynamics_.Update(kDt);
    EXPECT_NE(Velocity().y, 8.0f);
    dynamics_.m_JumpRequest = 1;
    dynamics_.Update(kDt);
    EXPECT_EQ(Velocity().x, 1.0f);
    EXPECT_EQ(Velocity().y, 8.0f);
    EXPECT_EQ(Velocity().z, 2.0f);
    Run(1, kDt);
    Frames(200);
    EXPECT_EQ(dynamics_.m_JumpState, J::kOnGround);
    EXPECT_EQ(dynamics_.m_PushPending, 0);
}

// A platform moved by hand each frame at its velocity, standing in for a
// lift: a collidable crate model whose body is kept still by the step.
struct Platform : ILiftPlatform {
    CModel* model = nullptr;
    QfVector3 velocity{0.0f, 1.0f, 0.0f};
    const CModel* GetPlatformModel() const override { return model; }
    QfVector3 GetCurrentVelocity() const override { return velocity; }
};

TEST_F(ModelDynamicsTest, RidesAMovingPlatformWithItsVelocityAdded) {
    Platform platform;
    platform.model = new CModel();
    platform.model->SetName("lift");
    ASSERT_EQ(platform.model->Load("models/crate.qfm"), 1);
    platform.model->m_RayTestTarget = 1;
    QfVector3 top{-4.0f, -0.25f, -6.0f};  // its top at y 0.25
    platform.model->SetPosition(&top);
    ASSERT_TRUE(gWorld->AddModel(platform.model));
    ASSERT_TRUE(RegisterLiftPlatform(&platform));
    Attach(-4.0f, 0.65f, -6.0f);
    dynamics_.m_ForwardSpeed = 0.5f;
    dynamics_.Update(kDt);
    EXPECT_NEAR(Velocity().y, 1.0f, 1e-5);
    EXPECT_NEAR(Velocity().z, 0.5f, 1e-5);
    // Off the platform's model (the level's floor below) nothing is added.
    UnregisterLiftPlatform(&platform);
    dynamics_.Update(kDt);
    EXPECT_NEAR(Velocity().y, 0.0f, 1e-5);
    EXPECT_EQ(LiftPlatformCount(), 0);
}

TEST(LiftPlatforms, AreKeptUpToTheirLimit) {
    Platform platforms[kMaxLiftPlatforms + 1];
    for (int i = 0; i < kMaxLiftPlatforms; ++i) EXPECT_TRUE(RegisterLiftPlatform(&platforms[i]));
    EXPECT_FALSE(RegisterLiftPlatform(&platforms[kMaxLiftPlatforms]));
    EXPECT_EQ(LiftPlatformCount(), kMaxLiftPlatforms);
    for (Platform& p : platforms) UnregisterLiftPlatform(&p);
    EXPECT_EQ(LiftPlatformCount(), 0);
    QfVector3 v{};
    EXPECT_FALSE(LiftVelocityOf(nullptr, &v));
}

// A lift registered again keeps its one entry: it takes no second place in
// the table, and one unregistering takes it out, so a lift gone from the
// world is no longer found under its model.
TEST(LiftPlatforms, ALiftRegisteredTwiceIsKeptOnceAndLeavesAtOneUnregistering) {
    CModel model;
    Platform twice;
    twice.model = &model;
    EXPECT_TRUE(RegisterLiftPlatform(&twice));
    EXPECT_TRUE(RegisterLiftPlatform(&twice));
    EXPECT_EQ(LiftPlatformCount(), 1);
    Platform others[kMaxLiftPlatforms];
    for (int i = 0; i < kMaxLiftPlatforms - 1; ++i) EXPECT_TRUE(RegisterLiftPlatform(&others[i])) << i;
    EXPECT_FALSE(RegisterLiftPlatform(&others[kMaxLiftPlatforms - 1])) << "full at the limit";
    EXPECT_TRUE(RegisterLiftPlatform(&twice)) << "one already there is kept, full or not";
    EXPECT_EQ(LiftPlatformCount(), kMaxLiftPlatforms);
    QfVector3 v{};
    EXPECT_TRUE(LiftVelocityOf(&model, &v));
    EXPECT_EQ(v.y, 1.0f);
    UnregisterLiftPlatform(&twice);
    EXPECT_EQ(LiftPlatformCount(), kMaxLiftPlatforms - 1);
    EXPECT_FALSE(LiftVelocityOf(&model, &v));
    for (Platform& p : others) UnregisterLiftPlatform(&p);
    UnregisterLiftPlatform(&twice);  // nothing left of it unless it was kept twice
    EXPECT_EQ(LiftPlatformCount(), 0);
}

}  // namespace model_dynamics_test
