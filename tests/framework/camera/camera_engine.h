// The framework camera made on the test window (320 x 240) over the loaded
// two-wall level, a crate model as its target, and the input singleton it
// reads; everything put back after each test.
#pragma once

#include "framework/camera/camera.h"
#include "framework/input/input.h"
#include "framework/models/model.h"
#include "graphics/core/frames/frame.h"
#include "tests/framework/physics/physics_level.h"

namespace frameworktest {

class CameraEngineTest : public PhysicsLevelTest {
protected:
    void SetUp() override {
        PhysicsLevelTest::SetUp();
        if (HasFatalFailure()) return;
        gCamera = new CCamera(1.0f);
        ASSERT_EQ(gCamera->Create(320, 240, 1), 1);
        input_ = CInput::GetInstance();
    }

    void TearDown() override {
        if (gCamera != nullptr) {
            if (gWorld != nullptr) gWorld->RemoveCamera(gCamera);
            gCamera->Destroy();
            delete gCamera;
            gCamera = nullptr;
        }
        CInput::DestroyInstance();
        PhysicsLevelTest::TearDown();
    }

    // A crate model standing at position, registered with the world.
    CModel* Target(const QfVector3& position) {
        auto* model = new CModel();
        model->SetName("target");
        EXPECT_EQ(model->Load("models/crate.qfm"), 1);
        model->SetScale(1.0f);
        model->SetPosition(&position);
        gWorld->AddModel(model);
        return model;
    }

    const QfMatrix& Frame() const { return *QfFrameGetMatrix(gCamera->GetFrame()); }

    // One frame of mouse input: buttons held and motion.
    void Mouse(bool left, bool right, float dx, float dy) {
        input_->m_LeftButton = left;
        input_->m_RightButton = right;
        input_->m_DeltaX = dx;
        input_->m_DeltaY = dy;
    }

    CInput* input_ = nullptr;
};

}  // namespace frameworktest
