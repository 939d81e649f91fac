// The generated two-wall level loaded into a game world (gWorld) with its
// physics world, and the content the camera, the physics manager and the
// model dynamics read, written into the test's scratch folder: the crate
// and ball clumps, the carrier clump "./Models/World.qfm", the marker
// picture "TARGET.BMP" and the camera path spline.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "framework/application/framework_globals.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "physics/context/context.h"
#include "physics/context/mgr.h"
#include "physics/pipeline/pipeline_step.h"
#include "tests/framework/world/world_engine.h"
#include "tools/framework_content/carrier_clump.h"
#include "tools/framework_content/framework_pictures.h"
#include "tools/framework_content/physics_content.h"

namespace frameworktest {

class PhysicsLevelTest : public WorldEngineTest {
protected:
    void SetUp() override {
        WorldEngineTest::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories("models/textures");
        std::filesystem::create_directories("models/revolution");
        WriteFile("models/crate.qfm", qfcontent::CrateClump(QfVector3{0.5f, 0.5f, 0.5f}));
        WriteFile("models/ball.qfm", qfcontent::BallClump(qfcontent::kBallRadius));
        WriteFile("models/world.qfm", qfcontent::CarrierClump());
        WriteFile("models/textures/target.bmp", qfcontent::TargetBmp());
        WriteFile("models/revolution/spline.qfs", qfcontent::CameraPathSpline());
        const std::string level = MakeLevel(TwoWallLevel());
        gWorld = new CGameWorld(1.0f);
        ASSERT_TRUE(gWorld->LoadWorldFile(level.c_str(), kWorldDrawNormal));
        ASSERT_NE(gWorld->GetPhysicsContext(), nullptr);
    }

    QfpContext* Context() const { return gWorld->GetPhysicsContext(); }
    QfpMgr* Manager() const { return QfpContextGetMgr(Context()); }

    // The physics objects in the world.
    int ObjectCount() const {
        int count = 0;
        QfpMgrForAllObjects(
            Manager(),
            [](QfpObj* object, void* data) {
                ++*static_cast<int*>(data);
                return object;
            },
            &count);
        return count;
    }

    // Frames of the world's update (gameplay objects, one physics step each).
    void Run(int frames, float dt) {
        for (int i = 0; i < frames; ++i) {
            gWorld->Update(dt);
            QfFrameSyncDirty();
        }
    }
};

}  // namespace frameworktest
