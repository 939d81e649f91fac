// An engine opened on the Direct3D 9 driver over the stand-in, on a chosen
// hardware profile; torn down after each test with every engine block and
// every device object checked back.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/state/state_cache.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/win32/window/window.h"
#include "tests/graphics/core/counting_allocator.h"

namespace qfd3d9test {

class DriverTest : public ::testing::Test {
protected:
    virtual qfd3d9::Profile ChosenProfile() { return qfd3d9::ProfileDefault(); }
    // Whether SetUp starts the engine (else it is only opened).
    virtual bool StartInSetUp() { return true; }
    // Plug-ins attached between engine init and open.
    virtual void AttachPlugins() {}
    // Bytes of the resources arena.
    virtual int32_t ArenaSize() { return 0; }

    void SetUp() override {
        qfd3d9::TestStateReset();
        qfd3d9::ProfileSelect(ChosenProfile());
        qfd3d9::StrictModeEnable(true);
        window_ = qfwin32::WindowCreate(0, 0, 320, 240);
        QfCountingAllocator::Reset();
        functions_ = QfCountingAllocator::Functions();
        ASSERT_NE(QfEngineInit(&functions_, 0, ArenaSize()), 0);
        AttachPlugins();
        if (HasFatalFailure()) return;
        ASSERT_EQ(QfEngineOpen(&window_), 1);
        opened_ = true;
        if (StartInSetUp()) Start();
    }

    void Start() {
        ASSERT_EQ(QfEngineStart(), 1);
        started_ = true;
    }

    void Stop() {
        if (started_) {
            EXPECT_EQ(QfEngineStop(), 1);
        }
        started_ = false;
    }

    void TearDown() override {
        qfd3d9::CallLogEnable(false);
        Stop();
        if (opened_) {
            EXPECT_EQ(QfEngineClose(), 1);
        }
        EXPECT_EQ(QfEngineTerm(), 1);
        EXPECT_EQ(QfCountingAllocator::live, 0) << "engine blocks left behind";
        QfEngine->memoryFunctions = QfMemoryFunctionsCLibrary;
        for (int kind = 0; kind < static_cast<int>(qfd3d9::ObjectKind::Count); ++kind) {
            EXPECT_EQ(qfd3d9::LiveObjects(static_cast<qfd3d9::ObjectKind>(kind)), 0)
                << qfd3d9::ObjectKindName(static_cast<qfd3d9::ObjectKind>(kind)) << " left alive";
        }
        EXPECT_TRUE(qfd3d9::StrictViolations().empty());
        for (const std::string& v : qfd3d9::StrictViolations()) ADD_FAILURE() << v;
        qfd3d9::TestStateReset();
        qfwin32::WindowDestroyAll();
    }

    static IDirect3DDevice9* Device() { return QfD3D9Device.device; }

    static void LogFrom(bool on) {
        qfd3d9::CallLogClear();
        qfd3d9::CallLogEnable(on);
    }

    HWND window_ = nullptr;
    QfMemoryFunctions functions_{};
    bool opened_ = false;
    bool started_ = false;
};

// The code of the pending error record (qfERRNONE for none), clearing it.
inline uint32_t LastErrorCode() {
    QfError error{};
    QfErrorGet(&error);
    return error.code;
}

// The flags (last argument) and the offset (first) of a logged buffer Lock.
inline DWORD LockFlags(const qfd3d9::CallRecord& lock) {
    return static_cast<DWORD>(std::stoul(lock.args.substr(lock.args.rfind(' ') + 1)));
}
inline uint32_t LockOffset(const qfd3d9::CallRecord& lock) {
    return static_cast<uint32_t>(std::stoul(lock.args.substr(0, lock.args.find(','))));
}

// Opened only: requests before start.
class OpenedDriverTest : public DriverTest {
protected:
    bool StartInSetUp() override { return false; }
};

}  // namespace qfd3d9test
