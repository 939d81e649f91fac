// The carrier model of a walking model's dynamics sphere, loaded from the
// generated "./Models/World.qfm": visible and in the graphics world as the
// framework keeps it, carried by its body, yet nothing of it is drawn (a
// soldier does not stand on a ball).
#include <gtest/gtest.h>

#include <cmath>

#include "framework/dynamics/model_dynamics.h"
#include "framework/models/model.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "tests/framework/physics/physics_level.h"

namespace carrier_model_test {

using frameworktest::PhysicsLevelTest;

class CarrierModelTest : public PhysicsLevelTest {
protected:
    void TearDown() override {
        if (owner_ != nullptr) {
            owner_->Unload();
            delete owner_;
        }
        PhysicsLevelTest::TearDown();
    }

    CModel* owner_ = nullptr;
    CModelDynamics dynamics_;
};

TEST_F(CarrierModelTest, TheCarrierRidesItsSphereInTheGraphicsWorldButDrawsNothing) {
    owner_ = new CModel();
    owner_->SetName("soldier");
    ASSERT_EQ(owner_->Load("models/crate.qfm"), 1);
    owner_->SetScale(1.0f);
    const QfVector3 feet{-6.0f, 0.0f, -6.0f};
    owner_->SetPosition(&feet);
    const QfVector3 centre{-6.0f, 0.4f, -6.0f};
    ASSERT_EQ(dynamics_.Attach(owner_, &centre), 1);
    CModel* carrier = dynamics_.m_SphereModel;
    ASSERT_NE(carrier, nullptr);
    EXPECT_TRUE(carrier->IsVisible());
    EXPECT_EQ(carrier->m_InWorld, 1);

    // Walks 1 s along +z: the body carries the carrier's frame and the
    // owner with it.
    dynamics_.m_ForwardSpeed = 2.0f;
    for (int i = 0; i < 50; ++i) {
        dynamics_.Update(0.02f);
        Run(1, 0.02f);
    }
    const QfVector3 at = QfFrameGetMatrix(carrier->GetFrame())->pos;
    EXPECT_GT(at.z, -6.0f + 1.0f);
    dynamics_.Update(0.0f);  // puts the owner on the sphere
    EXPECT_NEAR(QfFrameGetMatrix(owner_->GetFrame())->pos.z, at.z, 1e-4f);

    // Its atomics keep a geometry (the ball's bounds) but none is drawn.
    struct Count {
        int atomics = 0, drawn = 0, withGeometry = 0;
    } count;
    QfClumpForEachAtomic(
        carrier->GetClump(),
        [](QfAtomic* atomic, void* data) {
            auto* c = static_cast<Count*>(data);
            ++c->atomics;
            if (atomic->object.object.flags & qfATOMICRENDER) ++c->drawn;
            if (QfAtomicGetGeometry(atomic) != nullptr) ++c->withGeometry;
            return atomic;
        },
        &count);
    EXPECT_EQ(count.atomics, 1);
    EXPECT_EQ(count.withGeometry, 1);
    EXPECT_EQ(count.drawn, 0) << "a visible ball under every soldier";
    // The sphere rolls as it goes: anything drawn on it (a shadow disc)
    // would turn with it.
    EXPECT_LT(QfFrameGetMatrix(carrier->GetFrame())->up.y, 0.9f);
}

}  // namespace carrier_model_test
