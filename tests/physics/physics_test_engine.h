// Test fixture for the physics engine: a graphics engine started on the
// headless test driver (the physics code needs its memory functions, square
// root tables and matrix kernels) over strict memory functions. Freeing a
// block the functions never handed out fails the test at once; after the
// engine terminates every block must have come back. FailAllocation(k) makes
// the k-th allocation from now answer null.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory_functions.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/support/driver/test_driver.h"

namespace qfptest {

class PhysicsEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        QfCountingAllocator::Reset();
        functions_ = QfCountingAllocator::Functions();
        QfTestDriverReset();
        ASSERT_NE(QfEngineInit(&functions_, 0, 0), 0);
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
        EXPECT_EQ(QfCountingAllocator::live, 0) << "blocks were never freed";
        EXPECT_EQ(QfCountingAllocator::strangers, 0);
        QfEngine->memoryFunctions = QfMemoryFunctionsCLibrary;
    }

    // The k-th allocation from now (1-based) answers null.
    static void FailAllocation(std::int64_t k) {
        QfCountingAllocator::failAt = k ? QfCountingAllocator::allocations + k : 0;
    }

    // The pending error code (0 for none), clearing the record.
    static std::uint32_t TakeError() {
        QfError error{};
        QfErrorGet(&error);
        return error.code == qfERRNONE ? 0u : error.code;
    }

    QfMemoryFunctions functions_{};
    int window_ = 1;
    bool started_ = false;
};

} // namespace qfptest
