#pragma once
// Memory functions for tests: count live blocks, remember hints, and fail the
// k-th allocation (1-based; 0 never fails). They are strict: freeing or
// reallocating a block they never handed out (or one already freed) fails the
// test at once and leaves the block alone, so a wrong pointer passed through
// the engine's memory functions shows even where the sanitizers would not.
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/memory_functions.h"
#include "tests/graphics/core/started_engine.h"

struct QfCountingAllocator {
    static inline int64_t live = 0;  // blocks handed out and not yet freed
    static inline int64_t allocations = 0;
    static inline int64_t failAt = 0;
    static inline std::vector<uint32_t> hints;
    static inline std::vector<size_t> sizes;  // bytes asked for, per allocation
    // Every live block with the hint it was (last) allocated under.
    static inline std::unordered_map<void*, uint32_t> blocks;
    // Frees and reallocations of blocks that were not live.
    static inline int64_t strangers = 0;
    // Non-zero: new blocks of Allocate are filled with it, so reads of
    // memory never written show as that byte.
    static inline int scribble = 0;

    static void Reset(int64_t failAtAllocation = 0) {
        live = 0;
        allocations = 0;
        failAt = failAtAllocation;
        scribble = 0;
        strangers = 0;
        hints.clear();
        sizes.clear();
        blocks.clear();
    }

    // The largest single request from the first-th allocation (0-based) on:
    // a hostile file must not make a reader ask for more than it holds.
    static size_t LargestSince(int64_t first) {
        size_t largest = 0;
        for (size_t i = static_cast<size_t>(first); i < sizes.size(); ++i) largest = sizes[i] > largest ? sizes[i] : largest;
        return largest;
    }

    static bool Fails(size_t size, uint32_t hint) {
        ++allocations;
        hints.push_back(hint);
        sizes.push_back(size);
        return failAt != 0 && allocations == failAt;
    }

    static void* Remember(void* block, uint32_t hint) {
        if (block) {
            blocks[block] = hint;
            live = static_cast<int64_t>(blocks.size());
        }
        return block;
    }
    // Whether the block is live; a stranger fails the test.
    static bool Owns(void* block, const char* what) {
        if (blocks.count(block) == 1) return true;
        ++strangers;
        ADD_FAILURE() << what << " of a block the memory functions did not hand out"
                      << " (or had taken back): " << block;
        return false;
    }
    static void Forget(void* block) {
        blocks.erase(block);
        live = static_cast<int64_t>(blocks.size());
    }

    static void* Allocate(size_t size, uint32_t hint) {
        if (Fails(size, hint)) return nullptr;
        void* block = std::malloc(size);
        if (block && scribble) std::memset(block, scribble, size);
        return Remember(block, hint);
    }
    static void Free(void* block) {
        if (!block || !Owns(block, "free")) return;
        Forget(block);
        std::free(block);
    }
    static void* Reallocate(void* block, size_t size, uint32_t hint) {
        if (block && !Owns(block, "reallocation")) return nullptr;
        if (Fails(size, hint)) return nullptr;
        if (size == 0 && block) {
            // The C library may free the block and answer null: do so always.
            Forget(block);
            std::free(block);
            return nullptr;
        }
        // Forgotten first: once realloc succeeds the old address is dead.
        const uint32_t oldHint = block ? blocks[block] : 0;
        if (block) Forget(block);
        void* grown = std::realloc(block, size);
        if (!grown) {
            Remember(block, oldHint);
            return nullptr;
        }
        return Remember(grown, hint);
    }
    static void* ZeroAllocate(size_t count, size_t size, uint32_t hint) {
        if (Fails(count * size, hint)) return nullptr;
        return Remember(std::calloc(count, size), hint);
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
        EXPECT_EQ(QfCountingAllocator::strangers, 0);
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
        EXPECT_EQ(QfCountingAllocator::strangers, 0);
        QfEngine->memoryFunctions = QfMemoryFunctionsCLibrary;
    }
    QfMemoryFunctions functions{};
};
