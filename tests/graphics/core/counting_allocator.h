#pragma once
// Memory functions for tests: count live blocks, remember hints, and fail the
// k-th allocation (1-based; 0 never fails).
#include <cstdlib>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/core/memory.h"
#include "graphics/core/memory_functions.h"

struct QfCountingAllocator {
    static inline int64_t live = 0;
    static inline int64_t allocations = 0;
    static inline int64_t failAt = 0;
    static inline std::vector<uint32_t> hints;

    static void Reset(int64_t failAtAllocation = 0) {
        live = 0;
        allocations = 0;
        failAt = failAtAllocation;
        hints.clear();
    }

    static bool Fails(uint32_t hint) {
        ++allocations;
        hints.push_back(hint);
        return failAt != 0 && allocations == failAt;
    }

    static void* Allocate(size_t size, uint32_t hint) {
        if (Fails(hint)) return nullptr;
        void* block = std::malloc(size);
        if (block) ++live;
        return block;
    }
    static void Free(void* block) {
        if (block) --live;
        std::free(block);
    }
    static void* Reallocate(void* block, size_t size, uint32_t hint) {
        if (Fails(hint)) return nullptr;
        void* grown = std::realloc(block, size);
        if (grown && !block) ++live;
        return grown;
    }
    static void* ZeroAllocate(size_t count, size_t size, uint32_t hint) {
        if (Fails(hint)) return nullptr;
        void* block = std::calloc(count, size);
        if (block) ++live;
        return block;
    }

    static QfMemoryFunctions Functions() { return {Allocate, Free, Reallocate, ZeroAllocate}; }
};

// The memory layer opened over the counting allocator, without an engine;
// closing it must leave nothing allocated.
class QfMemoryLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QfCountingAllocator::Reset();
        functions = QfCountingAllocator::Functions();
        QfFreeListSetPreallocate(true);
        ASSERT_TRUE(QfMemoryOpen(&functions));
    }
    void TearDown() override {
        QfMemoryClose();
        EXPECT_EQ(QfCountingAllocator::live, 0);
        QfEngine->memoryFunctions = QfMemoryFunctionsCLibrary;
    }
    QfMemoryFunctions functions{};
};
