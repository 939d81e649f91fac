// The engine started by the shell itself (SkelInitEngine over the Direct3D 9
// driver on the stand-in, the device dialog answered with OK), on counting
// memory functions the application hands in; stopped by SkelTermEngine with
// every engine block and device object checked back.
#pragma once

#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/d3d9/resources/object.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/graphics/shared/skel/win/skel_doubles.h"

namespace skeltest {

class SkelEngineTest : public SkelTest {
protected:
    void SetUp() override {
        SkelTest::SetUp();
        qfd3d9::TestStateReset();
        QfCountingAllocator::Reset();
        AppHook() = [](std::int32_t event, void* data) -> std::int32_t {
            if (event == SKEL_EVENT_MEMORY_FUNCTIONS) {
                *static_cast<QfMemoryFunctions*>(data) = QfCountingAllocator::Functions();
                return SKEL_RESULT_SUCCESS;
            }
            auto it = AppAnswers().find(event);
            return it == AppAnswers().end() ? SKEL_RESULT_NOT_HANDLED : it->second;
        };
        window_ = qfwin32::WindowCreate(0, 0, 320, 240);
        gSkel.window.window = window_;
        if (StartInSetUp()) {
            ASSERT_EQ(SkelInitEngine(window_), SKEL_RESULT_SUCCESS);
            started_ = true;
        }
    }

    void TearDown() override {
        if (started_) SkelTermEngine();
        EXPECT_EQ(QfCountingAllocator::live, 0) << "engine blocks left behind";
        for (int kind = 0; kind < static_cast<int>(qfd3d9::ObjectKind::Count); ++kind) {
            EXPECT_EQ(qfd3d9::LiveObjects(static_cast<qfd3d9::ObjectKind>(kind)), 0)
                << qfd3d9::ObjectKindName(static_cast<qfd3d9::ObjectKind>(kind)) << " left alive";
        }
        qfd3d9::TestStateReset();
        SkelTest::TearDown();
    }

    virtual bool StartInSetUp() { return true; }

    HWND window_ = nullptr;
    bool started_ = false;
};

}  // namespace skeltest
