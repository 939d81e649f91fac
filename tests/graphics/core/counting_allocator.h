#pragma once
// Memory functions for tests: count live blocks, remember hints, and fail the
// k-th allocation (1-based; 0 never fails).
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/core/memory.h"
#include "graphics/core/memory_functions.h"
#include "tests/graphics/core/started_engine.h"

struct QfCountingAllocator {
    static inline int64_t live = 0;
    static inline int64_t allocations = 0;
    static inline int64_t failAt = 0;
    static inline std::vector<uint32_t> hints;
    static inline std::vector<size_t> sizes;  // bytes asked for, per allocation
    // Non-zero: new blocks of Allocate are filled with it, so reads of
    // memory never written show as that byte.
    static inline int scribble = 0;

    static void Reset(int64_t failAtAllocation = 0) {
        live = 0;
        allocations = 0;
        failAt = failAtAllocation;
        scribble = 0;
        hints.clear();
        sizes.clear();
    }

    static bool Fails(size_t size, uint32_t hint) {
        ++allocations;
        hints.push_back(hint);
        sizes.push_back(size);
        return failAt != 0 && allocations == failAt;
    }

    static void* Allocate(size_t size, uint32_t hint) {
        if (Fails(size, hint)) return nullptr;
        void* block = std::malloc(size);
        if (block) ++live;
        if (block && scribble) std::memset(block, scribble, size);
        return block;
    }
    static void Free(void* block) {
        if (block) --live;
        std::free(block);
    }
    static void* Reallocate(void* block, size_t size, uint32_t hint) {
        if (Fails(size, hint)) return nullptr;
        void* grown = std::realloc(block, size);
        if (grown && !block) ++live;
        return grown;
    }
    static void* ZeroAllocate(size_t count, size_t size, uint32_t hint) {
        if (Fails(count * size, hint)) return nullptr;
        void* block = std::calloc(count, size);
        if (block) ++live;
        return block;
    }

    static QfMemoryFunctions Functions() { return {Allocate, Free, Reallocate, ZeroAllocate}; }
};

// A started engine whose memory functions are the counting allocator; the
// test fails when a block is left once the engine is terminated.
class CountingEngine : public qftest::StartedEngine {
protected:
    const QfMemoryFunctions* MemoryFunctions() override {
        QfCountingAllocator::Reset();
        functions_ = QfCountingAllocator::Functions();
        return &functions_;
    }
    void TearDown() override {
        qftest::StartedEngine::TearDown();
        EXPECT_EQ(QfCountingAllocator::live, 0);
        QfEngine->memoryFunctions = QfMemoryFunctionsCLibrary;
    }
    QfMemoryFunctions functions_{};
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
