// Test fixture for the physics engine: a graphics engine started on the
// headless test driver (the physics code needs its memory functions, square
// root tables and matrix kernels) over strict memory functions. Freeing a
// block the functions never handed out fails the test at once; after the
// engine terminates every block must have come back. FailAllocation(k) makes
// the k-th allocation from now answer null.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include <gtest/gtest.h>

#include "graphics/core/engine.h"
#include "graphics/core/error.h"
#include "graphics/core/memory_functions.h"
#include "tests/support/driver/test_driver.h"

namespace qfptest {

struct StrictMemory {
    static inline std::unordered_map<void*, std::uint32_t> live;  // block -> hint
    static inline std::int64_t allocations = 0;
    static inline std::int64_t failAt = 0;
    static inline std::int64_t strangers = 0;  // frees of blocks never handed out

    static void Reset() {
        live.clear();
        allocations = 0;
        failAt = 0;
        strangers = 0;
    }
    static bool Refuse() { return failAt != 0 && ++allocations == failAt; }
    static void* Remember(void* block, std::uint32_t hint) {
        if (block != nullptr) live[block] = hint;
        return block;
    }
    static bool Forget(void* block) {
        if (block == nullptr) return true;
        if (live.erase(block) == 1) return true;
        ++strangers;
        ADD_FAILURE() << "freed a block the memory functions never handed out: " << block;
        return false;
    }
    static void* Allocate(size_t size, std::uint32_t hint) {
        if (Refuse()) return nullptr;
        return Remember(std::malloc(size), hint);
    }
    static void Free(void* block) {
        if (Forget(block)) std::free(block);
    }
    static void* Reallocate(void* block, size_t size, std::uint32_t hint) {
        if (Refuse()) return nullptr;
        if (block != nullptr && live.count(block) == 0) {
            Forget(block);
            return nullptr;
        }
        void* grown = std::realloc(block, size);
        if (grown != nullptr) {
            live.erase(block);
            Remember(grown, hint);
        }
        return grown;
    }
    static void* ZeroAllocate(size_t count, size_t size, std::uint32_t hint) {
        if (Refuse()) return nullptr;
        return Remember(std::calloc(count, size), hint);
    }
    static QfMemoryFunctions Functions() { return {Allocate, Free, Reallocate, ZeroAllocate}; }
};

class PhysicsEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        StrictMemory::Reset();
        functions_ = StrictMemory::Functions();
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
        EXPECT_TRUE(StrictMemory::live.empty())
            << StrictMemory::live.size() << " blocks were never freed";
        EXPECT_EQ(StrictMemory::strangers, 0);
    }

    // The k-th allocation from now (1-based) answers null.
    static void FailAllocation(std::int64_t k) {
        StrictMemory::allocations = 0;
        StrictMemory::failAt = k;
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
