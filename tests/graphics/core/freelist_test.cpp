/*
 * Exercises the fixed-size-entry freelist over the counting allocator, whose live count and
 * per-allocation hints show when blocks are made and released. The tests cover entry-size
 * rounding, block growth and release as entries come and go, entry alignment and bounds, refusal
 * of repeated or foreign frees, a walk that frees what it visits, purging, caller-owned records,
 * cleanup on memory close and on failed creation, and the plain-heap mode where each entry is its
 * own heap block. Most tests run on QfMemoryLayerTest, whose teardown closes the layer and checks
 * that nothing is left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "graphics/core/engine.h"
#include "graphics/core/memory.h"
#include "tests/graphics/core/counting_allocator.h"

namespace {

using FreeListTest = QfMemoryLayerTest;

// Every case fits rounding the size up to a multiple of the larger of 16 and the alignment: 33 at
// 4 gives 48, 33 at 32 gives 64, 100 at 64 gives 128, and 24 at 12 gives 32.
TEST(FreeListEntrySize, RoundsToAtLeastSixteenBytes) {
    struct Case {
        int32_t size, alignment, expected;
    };
    const Case cases[] = {
        {33, 4, 48}, {33, 0, 48}, {1, 0, 16}, {16, 4, 16}, {17, 8, 32},
        {64, 16, 64}, {65, 16, 80}, {33, 32, 64}, {100, 64, 128}, {24, 12, 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QfFreeListEntrySize(c.size, c.alignment), c.expected)
            << c.size << " aligned to " << c.alignment;
    }
}

TEST_F(FreeListTest, OneMoreThanABlockMakesExactlyOneBlockAndReleasesIt) {
    constexpr int32_t perBlock = 10;
    // Creation makes the first block at once, so the baseline taken below already includes it.
    QfFreeList* list = QfFreeListCreate(40, perBlock, 4, 0x40000);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 1);
    const int64_t liveWithOneBlock = QfCountingAllocator::live;

    std::vector<void*> entries;
    // Ten entries exactly fill the first block, so no second block is made yet.
    for (int32_t i = 0; i < perBlock; ++i) entries.push_back(QfFreeListAlloc(list, 0x30000));
    EXPECT_EQ(QfFreeListGetBlockCount(list), 1);
    // The eleventh entry needs a second block, which is one more live allocation and carries the
    // hint given to Alloc rather than the creation hint.
    void* extra = QfFreeListAlloc(list, 0x30000);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 2);
    EXPECT_EQ(QfCountingAllocator::live, liveWithOneBlock + 1);
    EXPECT_EQ(QfCountingAllocator::hints.back(), 0x30000u);  // the new block takes the given hint

    // A successful free answers the list itself, and freeing the only entry of the second block
    // releases that block straight away.
    EXPECT_EQ(QfFreeListFree(list, extra), list);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 1);
    EXPECT_EQ(QfCountingAllocator::live, liveWithOneBlock);
    for (void* entry : entries) EXPECT_EQ(QfFreeListFree(list, entry), list);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 0);  // empty blocks go at once
    EXPECT_EQ(QfFreeListDestroy(list), 1);
}

TEST_F(FreeListTest, EntriesAreDistinctAlignedAndInsideTheirBlock) {
    // At 33 bytes, 50 entries at 7 per block need 8 blocks, since 7 blocks hold only 49.
    QfFreeList* list = QfFreeListCreate(33, 7, 4, 0x40000);
    ASSERT_NE(list, nullptr);
    std::vector<uint8_t*> entries;
    for (int i = 0; i < 50; ++i) {
        auto* entry = static_cast<uint8_t*>(QfFreeListAlloc(list, 0));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(entry) % 16, 0u);
        std::fill(entry, entry + 33, static_cast<uint8_t>(i));  // writes stay inside (ASan)
        entries.push_back(entry);
    }
    std::set<uint8_t*> distinct(entries.begin(), entries.end());
    EXPECT_EQ(distinct.size(), entries.size());
    // Byte 32 is the last of each 33-byte entry; it still holds its own index only if no later
    // entry overlapped it.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(entries[static_cast<size_t>(i)][32], i);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 8);
    QfFreeListDestroy(list);
}

TEST_F(FreeListTest, ScatteredFreesAreReusedAndForeignOrDoubleFreesRefused) {
    // Sixteen 64-byte entries per block, so 48 entries fill exactly three blocks.
    QfFreeList* list = QfFreeListCreate(64, 16, 16, 0x40000);
    std::vector<void*> entries;
    for (int i = 0; i < 48; ++i) entries.push_back(QfFreeListAlloc(list, 0));  // three full blocks
    std::set<void*> freed;
    // These frees touch all three blocks, including the first entry of the first block and the
    // last entry of the third.
    for (int i : {3, 17, 47, 0, 22, 8}) {
        ASSERT_EQ(QfFreeListFree(list, entries[static_cast<size_t>(i)]), list);
        freed.insert(entries[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(QfFreeListFree(list, entries[3]), nullptr);  // already free
    int foreign = 0;
    // A pointer outside every block is refused with null rather than answering the list.
    EXPECT_EQ(QfFreeListFree(list, &foreign), nullptr);
    EXPECT_EQ(QfFreeListFree(list, static_cast<char*>(entries[5]) + 8), nullptr);  // inside an entry
    std::set<void*> reused;
    // Allocating as many entries as were freed gives back exactly the freed set, with no new block
    // made.
    for (size_t i = 0; i < freed.size(); ++i) reused.insert(QfFreeListAlloc(list, 0));
    EXPECT_EQ(reused, freed);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 3);
    QfFreeListDestroy(list);
}

TEST_F(FreeListTest, ThreePerBlockNeverHandsOutAFourth) {
    // A fourth entry opens a second block, so a block of three never hands out more than three.
    QfFreeList* list = QfFreeListCreate(16, 3, 0, 0x40000);
    std::vector<void*> entries;
    for (int i = 0; i < 3; ++i) entries.push_back(QfFreeListAlloc(list, 0));
    EXPECT_EQ(QfFreeListGetBlockCount(list), 1);
    entries.push_back(QfFreeListAlloc(list, 0));
    EXPECT_EQ(QfFreeListGetBlockCount(list), 2);
    for (void* e : entries) QfFreeListFree(list, e);
    QfFreeListDestroy(list);
}

// Carries the list so the callback can free through it, and records each entry it is given.
struct Visit {
    QfFreeList* list;
    std::vector<void*> seen;
};

TEST_F(FreeListTest, ForEachUsedMayFreeWhatItVisits) {
    // Thirty entries at 8 per block make 4 blocks; freeing entry 4 below leaves 29 in use.
    QfFreeList* list = QfFreeListCreate(32, 8, 0, 0x40000);
    std::vector<void*> entries;
    for (int i = 0; i < 30; ++i) entries.push_back(QfFreeListAlloc(list, 0));
    QfFreeListFree(list, entries[4]);
    Visit visit{list, {}};
    // The hint count before the walk locates the first allocation the walk itself makes.
    const size_t hintsBefore = QfCountingAllocator::hints.size();
    // The callback frees each entry as it is visited; the walk still answers the list.
    ASSERT_EQ(QfFreeListForEachUsed(
                  list,
                  [](void* entry, void* data) {
                      auto* v = static_cast<Visit*>(data);
                      v->seen.push_back(entry);
                      QfFreeListFree(v->list, entry);
                  },
                  &visit),
              list);
    // Every one of the 29 used entries is visited once, and the already freed entry is skipped.
    EXPECT_EQ(visit.seen.size(), 29u);
    EXPECT_EQ(std::set<void*>(visit.seen.begin(), visit.seen.end()).size(), 29u);
    // Once every visited entry is freed, all four blocks are gone.
    EXPECT_EQ(QfFreeListGetBlockCount(list), 0);
    EXPECT_EQ(QfCountingAllocator::hints[hintsBefore], 0x10000u);  // temporary bitmap copy
    QfFreeListDestroy(list);
}

TEST_F(FreeListTest, PurgeReleasesOnlyEmptyBlocks) {
    // Initialise with 3 blocks makes them all up front, before any entry is taken.
    QfFreeList* list = QfFreeListInitialise(48, 4, 0, 3, nullptr, 0x40000);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 3);
    void* kept = QfFreeListAlloc(list, 0);
    // Two of the three blocks are empty and are released; the result is 2 * 48 = 96, and the block
    // holding kept stays.
    EXPECT_EQ(QfFreeListPurge(list), 2 * 48);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 1);
    QfFreeList* other = QfFreeListInitialise(16, 4, 0, 2, nullptr, 0x40000);
    // PurgeAll reaches every freelist: other's two empty blocks give 2 * 16 = 32, and list has no
    // empty block left to add.
    EXPECT_EQ(QfFreeListPurgeAll(), 2 * 16);
    QfFreeListFree(list, kept);
    QfFreeListDestroy(other);
    QfFreeListDestroy(list);
}

TEST_F(FreeListTest, CallerRecordIsLeftToTheCaller) {
    QfFreeList record;
    // With a caller record the freelist is built in that record and the same pointer is answered.
    QfFreeList* list = QfFreeListCreateWithBlocks(24, 8, 4, 1, &record, 0x40000);
    ASSERT_EQ(list, &record);
    EXPECT_EQ(record.flags, 3);
    QfFreeListAlloc(list, 0);
    QfFreeListDestroy(list);  // frees its block, leaves the record alone
}

TEST_F(FreeListTest, MemoryCloseDestroysForgottenFreeLists) {
    // Twenty freelists of sizes 40 to 59, each holding two entries, are left undestroyed on
    // purpose.
    for (int i = 0; i < 20; ++i) {
        QfFreeList* list = QfFreeListCreate(40 + i, 4, 0, 0x40000);
        ASSERT_NE(list, nullptr);
        QfFreeListAlloc(list, 0);
        QfFreeListAlloc(list, 0);
    }
    // TearDown closes the layer and checks that nothing is left.
}

TEST_F(FreeListTest, EveryCreationFailsCleanly) {
    // The fixture's layer is closed so that each pass can reopen it with a failure set.
    QfMemoryClose();
    for (int64_t k = 1; k <= 3; ++k) {
        // Each pass fails the k-th allocation, covering the first three allocations a two-block
        // creation makes.
        QfCountingAllocator::Reset(k);
        ASSERT_TRUE(QfMemoryOpen(&functions));
        QfFreeList* list = QfFreeListInitialise(32, 4, 0, 2, nullptr, 0x40000);
        // A creation that wrongly succeeds is destroyed first, so the leak check below judges only
        // the failure path.
        if (list) QfFreeListDestroy(list);
        EXPECT_EQ(list, nullptr) << "allocation " << k;
        QfMemoryClose();
        EXPECT_EQ(QfCountingAllocator::live, 0) << "allocation " << k;
    }
    // Reopening without a failure leaves an open layer for the fixture's teardown.
    QfCountingAllocator::Reset();
    ASSERT_TRUE(QfMemoryOpen(&functions));
}

TEST_F(FreeListTest, BadShapesAreRefused) {
    EXPECT_EQ(QfFreeListCreate(0, 4, 0, 0), nullptr);
    EXPECT_EQ(QfFreeListCreate(16, 0, 0, 0), nullptr);
    // A block of 2^20 entries of 2^20 bytes each is refused as well.
    EXPECT_EQ(QfFreeListCreate(1 << 20, 1 << 20, 0, 0), nullptr);
}

// Init flag bit 0: freelists make no blocks and every entry is a heap block
// carrying the caller's hint.
TEST(FreeListPlainHeap, EntriesAreSeparateHeapBlocks) {
    // This test is not on the fixture, so it resets the counters and starts the engine itself.
    QfCountingAllocator::Reset();
    const QfMemoryFunctions functions = QfCountingAllocator::Functions();
    ASSERT_TRUE(QfEngineInit(&functions, qfENGINEINITPLAINHEAP, 0));
    QfFreeList* list = QfFreeListCreate(40, 8, 0, 0x40000);
    ASSERT_NE(list, nullptr);
    // In this mode creation makes no block at all.
    EXPECT_EQ(QfFreeListGetBlockCount(list), 0);
    const int64_t live = QfCountingAllocator::live;
    // Each entry is one more live heap allocation carrying the caller's hint, and the block count
    // stays 0.
    void* a = QfFreeListEntryAlloc(list, 0x30077);
    void* b = QfFreeListEntryAlloc(list, 0x30077);
    EXPECT_EQ(QfCountingAllocator::hints.back(), 0x30077u);
    EXPECT_EQ(QfCountingAllocator::live, live + 2);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 0);
    // Freeing each entry returns its heap block, bringing the live count back to the value before
    // the two allocations.
    EXPECT_EQ(QfFreeListEntryFree(list, a), list);
    EXPECT_EQ(QfFreeListEntryFree(list, b), list);
    EXPECT_EQ(QfCountingAllocator::live, live);
    QfFreeListDestroy(list);
    // Ending the engine leaves no counted block behind, including the freelist destroyed above.
    ASSERT_TRUE(QfEngineTerm());
    EXPECT_EQ(QfCountingAllocator::live, 0);
}

}  // namespace
