// Test fixture for bodies and their graphics link: an engine started with
// the world plug-ins and the body link attached (over the counting
// allocator, freelists on the plain heap, so a freed atomic is a freed
// block), a world manager with room for 20 bodies of which 5 may be
// active, and helpers that make linked atomics and box bodies.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/world/world_plugin.h"
#include "physics/body/body_obj.h"
#include "physics/body/body_std.h"
#include "physics/context/mgr.h"
#include "physics/volume/volume_box.h"
#include "tests/graphics/core/image_engine.h"

namespace qfptest {

class BodyEngine : public qftest::ImageEngine {
protected:
    void RegisterPlugins() override {
        ASSERT_EQ(QfWorldPluginAttach(), 1);
        ASSERT_EQ(QfpBodyStdPluginAttach(), 1);
    }
    void SetUp() override {
        // The body type is one record for the whole process.
        QfpObjType* type = QfpBodyObjGetType();
        type->activeLimit = -1;
        type->activeCount = 0;
        qftest::ImageEngine::SetUp();
        QfpContextSettingsInit(&settings_);
    }
    void TearDown() override {
        if (mgr_ != nullptr) {
            EXPECT_EQ(QfpMgrCheck(mgr_), 1);
            QfpMgrDestroy(mgr_);
        }
        qftest::ImageEngine::TearDown();
        QfpObjType* type = QfpBodyObjGetType();
        type->activeLimit = -1;
        type->activeCount = 0;
    }

    // A manager over a 200-unit world from the settings with 20 bodies, 5 active.
    QfpMgr* MakeWorld(std::int32_t maxObjects = 20, std::int32_t maxActive = 5) {
        if (QfpBodyObjReserve(&settings_, maxObjects, maxActive) == nullptr) return nullptr;
        const QfpBoundingBox world{{200, 200, 200}, 0, {-200, -200, -200}, 0};
        mgr_ = QfpMgrCreate(&settings_, &world, 1.0f, 0);
        return mgr_;
    }

    // A box definition of half extent 0.5 and mass 2; the caller keeps its
    // reference.
    static QfpBodyDef* BoxDef() {
        QfpBodyDef* def = QfpBodyDefCreate();
        if (def == nullptr) return nullptr;
        const QfVector3 half{0.5f, 0.5f, 0.5f};
        QfpBoxInit(def->partDef.volume, &half);
        QfpPartDefSetMass(&def->partDef, 2.0f, 1);
        return def;
    }

    // An atomic on a frame of its own at position.
    static QfAtomic* FramedAtomic(float x, float y, float z) {
        QfAtomic* atomic = QfAtomicCreate();
        QfFrame* frame = QfFrameCreate();
        QfAtomicSetFrame(atomic, frame);
        const QfVector3 at{x, y, z};
        QfFrameTranslate(frame, &at, qfCOMBINEREPLACE);
        return atomic;
    }
    // Destroys the atomic and its frame.
    static void DestroyAtomic(QfAtomic* atomic) {
        QfFrame* frame = QfAtomicGetFrame(atomic);
        QfAtomicDestroy(atomic);
        if (frame != nullptr) QfFrameDestroy(frame);
    }

    QfpContextSettings settings_{};
    QfpMgr* mgr_ = nullptr;
};

}  // namespace qfptest
