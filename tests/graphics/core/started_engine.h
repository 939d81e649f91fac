// Test fixture: an engine started on the headless test driver, stopped and
// terminated after the test, so freelists report leaks under ASan.
#pragma once

#include <gtest/gtest.h>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory_functions.h"
#include "tests/support/driver/test_driver.h"

namespace qftest {

class StartedEngine : public ::testing::Test {
protected:
    // Plug-ins register between init and open.
    virtual void RegisterPlugins() {}
    virtual std::int32_t ArenaSize() { return 0; }
    // The memory functions the engine runs on (null: the C library's).
    virtual const QfMemoryFunctions* MemoryFunctions() { return nullptr; }

    void SetUp() override {
        QfTestDriverReset();
        ASSERT_NE(QfEngineInit(MemoryFunctions(), 0, ArenaSize()), 0);
        RegisterPlugins();
        ASSERT_EQ(QfEngineOpen(&window_), 1);
        ASSERT_EQ(QfEngineStart(), 1);
        started_ = true;
    }

    void TearDown() override {
        if (started_) {
            QfEngineStop();
            QfEngineClose();
            QfEngineTerm();
        }
    }

    // The pending error record, which is then cleared.
    static QfError TakeErrorRecord() {
        QfError error{};
        QfErrorGet(&error);
        return error;
    }
    // The pending error code (0 for none), clearing the record.
    static std::uint32_t TakeError() {
        const QfError error = TakeErrorRecord();
        return error.code == qfERRNONE ? 0u : error.code;
    }

    int window_ = 1;
    bool started_ = false;
};

} // namespace qftest
