// A world manager over a 100-unit world for the manager, object and joint
// tests, made from settings the test may change before Make.
#pragma once

#include <gtest/gtest.h>

#include "physics/context/context_settings.h"
#include "physics/context/mgr.h"
#include "tests/physics/context/fake_object.h"
#include "tests/physics/physics_test_engine.h"

namespace qfptest {

inline const QfpBoundingBox kWorldBox{{100, 100, 100}, 0, {0, 0, 0}, 0};

// The defaults with room for 64 objects (all active, each with a body), 8
// joints and 200 far-field pairs.
inline QfpContextSettings* SmallWorldSettings(QfpContextSettings* settings) {
    QfpContextSettingsInit(settings);
    settings->words[qfpSETTINGSOBJECTS] = 64;
    settings->words[qfpSETTINGSMAXACTIVE] = 64;
    settings->words[qfpSETTINGSBODIES] = 64;
    settings->words[qfpSETTINGSJOINTSLOTS] = 8;
    settings->words[qfpSETTINGSJOINTS] = 8;
    settings->words[qfpSETTINGSPAIRS] = 200;
    return settings;
}

class MgrTest : public PhysicsEngineTest {
protected:
    void SetUp() override {
        PhysicsEngineTest::SetUp();
        SmallWorldSettings(&settings_);
    }
    void TearDown() override {
        if (mgr_ != nullptr) {
            // A test an assertion ended early has let its objects go while
            // the manager still lists them: the check would read freed
            // records, and the sanitizer's abort would hide every later test.
            if (!HasFatalFailure()) {
                EXPECT_EQ(QfpMgrCheck(mgr_), 1);
            }
            QfpMgrDestroy(mgr_);
        }
        PhysicsEngineTest::TearDown();
    }
    QfpMgr* Make() {
        mgr_ = QfpMgrCreate(&settings_, &kWorldBox, 1.0f, 0);
        return mgr_;
    }
    // Runs the gathering step with room for everything.
    struct Set {
        QfpObj* objects[64];
        QfpRefPair pairs[256];
        QfpJoint* joints[16];
        std::int32_t objectCount = 0, pairCount = 0, jointCount = 0;
    };
    Set Gather(std::int32_t objectCap = 64, std::int32_t pairCap = 256, std::int32_t jointCap = 16) {
        Set s;
        QfpMgrGatherSimulationSet(mgr_, s.objects, objectCap, &s.objectCount, s.pairs, pairCap, &s.pairCount,
                                  s.joints, jointCap, &s.jointCount);
        return s;
    }
    QfpContextSettings settings_{};
    QfpMgr* mgr_ = nullptr;
};

}  // namespace qfptest
