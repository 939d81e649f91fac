/*
 * Tests QfFreeList, which hands out fixed-size entries carved from blocks and tracks use with a
 * per-block bitmap. Tests made through QfFreeListCreate check that blocks appear on demand and
 * that a block is released the moment its last entry is freed. Allocation takes the newest block
 * first and, inside it, the lowest free entry. Double, foreign and interior frees are refused.
 * QfFreeListForEachUsed works on a temporary bitmap copy, so its callback may free entries. The
 * fixture opens the memory layer over the counting allocator, which counts live blocks and records
 * hints and can refuse a chosen allocation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/core/memory/memory.h"
#include "tests/graphics/core/counting_allocator.h"

namespace {

using FreeListTest = QfMemoryLayerTest;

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
    // Entry size 40, ten entries per block, alignment 4. Creation makes the first block at once,
    // so the count is 1 before any allocation.
    QfFreeList* list = QfFreeListCreate(40, perBlock, 4, 0x40000);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 1);
    const int64_t liveWithOneBlock = QfCountingAllocator::live;

    std::vector<void*> entries;
    for (int32_t i = 0; i < perBlock; ++i) entries.push_back(QfFreeListAlloc(list, 0x30000));
    EXPECT_EQ(QfFreeListGetBlockCount(list), 1);
    // The eleventh entry overflows the first block, which adds exactly one heap block.
    void* extra = QfFreeListAlloc(list, 0x30000);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 2);
    EXPECT_EQ(QfCountingAllocator::live, liveWithOneBlock + 1);
    EXPECT_EQ(QfCountingAllocator::hints.back(), 0x30000u);  // the new block takes the given hint

    // Freeing the only entry of the second block releases that block immediately.
    EXPECT_EQ(QfFreeListFree(list, extra), list);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 1);
    EXPECT_EQ(QfCountingAllocator::live, liveWithOneBlock);
    for (void* entry : entries) EXPECT_EQ(QfFreeListFree(list, entry), list);
    // Even the first block, made at creation, is released once all ten of its entries are freed.
    EXPECT_EQ(QfFreeListGetBlockCount(list), 0);  // empty blocks go at once
    EXPECT_EQ(QfFreeListDestroy(list), 1);
}

TEST_F(FreeListTest, EntriesAreDistinctAlignedAndInsideTheirBlock) {
    // Seven entries per block, so 50 entries need ceil(50/7) = 8 blocks. Every entry comes out
    // 16-byte aligned, though only 4 was asked for.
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
    // Byte 32 is the last of each 33-byte entry. It keeps its own index only if no later fill ran
    // over an earlier entry.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(entries[static_cast<size_t>(i)][32], i);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 8);
    QfFreeListDestroy(list);
}

TEST_F(FreeListTest, ScatteredFreesAreReusedAndForeignOrDoubleFreesRefused) {
    QfFreeList* list = QfFreeListCreate(64, 16, 16, 0x40000);
    std::vector<void*> entries;
    // Sixteen 64-byte entries per block, so 48 entries fill exactly three blocks.
    for (int i = 0; i < 48; ++i) entries.push_back(QfFreeListAlloc(list, 0));  // three full blocks
    std::set<void*> freed;
    for (int i : {3, 17, 47, 0, 22, 8}) {
        ASSERT_EQ(QfFreeListFree(list, entries[static_cast<size_t>(i)]), list);
        freed.insert(entries[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(QfFreeListFree(list, entries[3]), nullptr);  // already free
    int foreign = 0;
    EXPECT_EQ(QfFreeListFree(list, &foreign), nullptr);
    // An address 8 bytes into a live entry is not an entry start, so the free is refused.
    EXPECT_EQ(QfFreeListFree(list, static_cast<char*>(entries[5]) + 8), nullptr);  // inside an entry
    std::set<void*> reused;
    for (size_t i = 0; i < freed.size(); ++i) reused.insert(QfFreeListAlloc(list, 0));
    // Six new allocations return exactly the six freed entries. No block was emptied or added, so
    // the count stays 3.
    EXPECT_EQ(reused, freed);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 3);
    QfFreeListDestroy(list);
}

TEST_F(FreeListTest, ThreePerBlockNeverHandsOutAFourth) {
    // Alignment 0 is accepted; a fourth entry needs a second block.
    QfFreeList* list = QfFreeListCreate(16, 3, 0, 0x40000);
    std::vector<void*> entries;
    for (int i = 0; i < 3; ++i) entries.push_back(QfFreeListAlloc(list, 0));
    EXPECT_EQ(QfFreeListGetBlockCount(list), 1);
    entries.push_back(QfFreeListAlloc(list, 0));
    EXPECT_EQ(QfFreeListGetBlockCount(list), 2);
    for (void* e : entries) QfFreeListFree(list, e);
    QfFreeListDestroy(list);
}

// Passes the list and a record of visited entries into the C callback through its data pointer.
struct Visit {
    QfFreeList* list;
    std::vector<void*> seen;
};

TEST_F(FreeListTest, ForEachUsedMayFreeWhatItVisits) {
    // 30 entries at 8 per block fill blocks of 8, 8, 8 and 6. One entry is freed, leaving 29 to
    // visit.
    QfFreeList* list = QfFreeListCreate(32, 8, 0, 0x40000);
    std::vector<void*> entries;
    for (int i = 0; i < 30; ++i) entries.push_back(QfFreeListAlloc(list, 0));
    QfFreeListFree(list, entries[4]);
    Visit visit{list, {}};
    const size_t hintsBefore = QfCountingAllocator::hints.size();
    ASSERT_EQ(QfFreeListForEachUsed(
                  list,
                  [](void* entry, void* data) {
                      auto* v = static_cast<Visit*>(data);
                      v->seen.push_back(entry);
                      // Freeing inside the visit empties every block, so each block is released
                      // during the walk.
                      QfFreeListFree(v->list, entry);
                  },
                  &visit),
              list);
    EXPECT_EQ(visit.seen.size(), 29u);
    EXPECT_EQ(std::set<void*>(visit.seen.begin(), visit.seen.end()).size(), 29u);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 0);
    // The first allocation that ForEachUsed makes carries hint 0x10000.
    EXPECT_EQ(QfCountingAllocator::hints[hintsBefore], 0x10000u);  // temporary bitmap copy
    QfFreeListDestroy(list);
}

TEST_F(FreeListTest, PurgeReleasesOnlyEmptyBlocks) {
    // Initialise with 3 preallocated blocks keeps them while they are empty, unlike Create, which
    // releases empty blocks at once.
    QfFreeList* list = QfFreeListInitialise(48, 4, 0, 3, nullptr, 0x40000);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 3);
    void* kept = QfFreeListAlloc(list, 0);
    // The two empty blocks go and Purge answers 2 * 48. The block holding kept survives.
    EXPECT_EQ(QfFreeListPurge(list), 2 * 48);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 1);
    QfFreeList* other = QfFreeListInitialise(16, 4, 0, 2, nullptr, 0x40000);
    // PurgeAll reaches every freelist. Only other has empty blocks, its two, so the answer is 2 *
    // 16.
    EXPECT_EQ(QfFreeListPurgeAll(), 2 * 16);
    QfFreeListFree(list, kept);
    QfFreeListDestroy(other);
    QfFreeListDestroy(list);
}

TEST_F(FreeListTest, CallerRecordIsLeftToTheCaller) {
    QfFreeList record;
    // With a caller-supplied record, the list returned is that record, and its flags come out as
    // 3.
    QfFreeList* list = QfFreeListCreateWithBlocks(24, 8, 4, 1, &record, 0x40000);
    ASSERT_EQ(list, &record);
    EXPECT_EQ(record.flags, 3);
    QfFreeListAlloc(list, 0);
    QfFreeListDestroy(list);  // frees its block, leaves the record alone
}

TEST_F(FreeListTest, MemoryCloseDestroysForgottenFreeLists) {
    for (int i = 0; i < 20; ++i) {
        // Twenty lists with different entry sizes, each still holding two live entries, are left
        // for QfMemoryClose.
        QfFreeList* list = QfFreeListCreate(40 + i, 4, 0, 0x40000);
        ASSERT_NE(list, nullptr);
        QfFreeListAlloc(list, 0);
        QfFreeListAlloc(list, 0);
    }
    // TearDown closes the layer and checks that nothing is left.
}

TEST_F(FreeListTest, EveryCreationFailsCleanly) {
    // Closes the fixture's layer so each pass can reopen it over a freshly reset allocator.
    QfMemoryClose();
    for (int64_t k = 1; k <= 3; ++k) {
        // Reset(k) arms the k-th allocation to fail. Initialise with two blocks is tried with its
        // first, second and third allocation refused.
        QfCountingAllocator::Reset(k);
        ASSERT_TRUE(QfMemoryOpen(&functions));
        QfFreeList* list = QfFreeListInitialise(32, 4, 0, 2, nullptr, 0x40000);
        if (list) QfFreeListDestroy(list);
        EXPECT_EQ(list, nullptr) << "allocation " << k;
        QfMemoryClose();
        // Whichever allocation fails, everything already taken must be returned, leaving nothing
        // live.
        EXPECT_EQ(QfCountingAllocator::live, 0) << "allocation " << k;
    }
    QfCountingAllocator::Reset();
    // Reopens the layer so the fixture's teardown finds it open.
    ASSERT_TRUE(QfMemoryOpen(&functions));
}

TEST_F(FreeListTest, BadShapesAreRefused) {
    EXPECT_EQ(QfFreeListCreate(0, 4, 0, 0), nullptr);
    EXPECT_EQ(QfFreeListCreate(16, 0, 0, 0), nullptr);
    // 2^20 entries of 2^20 bytes make 2^40 bytes, so creation refuses the shape.
    EXPECT_EQ(QfFreeListCreate(1 << 20, 1 << 20, 0, 0), nullptr);
    // Alignments whose power of two passes 2^30 do not fit 32 bits.
    for (int32_t alignment : {(1 << 30) + 1, INT32_MAX}) {
        EXPECT_EQ(QfFreeListEntrySize(16, alignment), -1) << alignment;
        EXPECT_EQ(QfFreeListCreate(16, 4, alignment, 0), nullptr) << alignment;
    }
    // 2^30 is the largest accepted alignment; an entry of 16 then takes the whole 2^30.
    EXPECT_EQ(QfFreeListEntrySize(16, 1 << 30), 1 << 30);
    EXPECT_EQ(QfFreeListEntrySize(INT32_MAX, 16), -1);
}

// Allocation order: the newest block first; inside a block the lowest free
// entry (full bitmap bytes are skipped whole).
TEST_F(FreeListTest, AllocationTakesTheNewestBlockThenTheLowestEntry) {
    struct Case {
        const char* name;
        int32_t perBlock;
        int32_t made;                // entries allocated first, filling the blocks
        std::vector<int32_t> freed;  // indices into the allocation order, freed in this order
        std::vector<int32_t> next;   // what the following allocations hand back
    };
    const Case cases[] = {
        {"one free entry per block", 4, 12, {1, 6, 9}, {9, 6, 1}},
        {"scattered in the oldest block", 4, 12, {3, 0, 2}, {0, 2, 3}},
        {"past a full bitmap byte", 9, 9, {8, 3}, {3, 8}},
        {"second byte of a newer block", 10, 20, {2, 19, 11}, {11, 19, 2}},
        {"past full 64-entry words", 200, 200, {150, 10, 199}, {10, 150, 199}},
        {"the last entries of a partial word", 70, 70, {69, 64, 5}, {5, 64, 69}},
    };
    // Traced for "one free entry per block": entries 0–3, 4–7 and 8–11 fill three blocks. The
    // newest block is searched first, so 9 comes back, then 6, then 1. For "past a full bitmap
    // byte", entry 8 sits in the second bitmap byte, yet 3 is still found first.
    for (const Case& c : cases) {
        QfFreeList* list = QfFreeListInitialise(32, c.perBlock, 0, 0, nullptr, 0x40000);
        ASSERT_NE(list, nullptr);
        std::vector<void*> entries;
        for (int32_t i = 0; i < c.made; ++i) entries.push_back(QfFreeListAlloc(list, 0));
        const int32_t blocks = QfFreeListGetBlockCount(list);
        for (int32_t i : c.freed) ASSERT_EQ(QfFreeListFree(list, entries[static_cast<size_t>(i)]), list);
        for (int32_t expected : c.next) {
            EXPECT_EQ(QfFreeListAlloc(list, 0), entries[static_cast<size_t>(expected)])
                << c.name << ": expected entry " << expected;
        }
        // Refilling the freed slots must not make a new block.
        EXPECT_EQ(QfFreeListGetBlockCount(list), blocks) << c.name;
        QfFreeListDestroy(list);
    }
}

// Random allocations and frees against a plain model of the order (newest
// block first, lowest free entry; an emptied block is released at once), for
// blocks that end before, on and after 64-entry word boundaries.
TEST_F(FreeListTest, RandomTrafficFollowsTheModelAtWordEdges) {
    // Models one block: its base address and which entries are in use.
    struct ModelBlock {
        char* base;
        std::vector<bool> used;
    };
    for (int32_t perBlock : {1, 63, 64, 65, 128, 129}) {
        QfFreeList* list = QfFreeListInitialise(24, perBlock, 0, 0, nullptr, 0x40000);
        ASSERT_NE(list, nullptr);
        // The list's rounded entry size gives the step between entries in the model.
        const int32_t size = list->entrySize;
        std::vector<ModelBlock> blocks;  // newest first
        std::vector<void*> live;
        uint32_t seed = 12345u + static_cast<uint32_t>(perBlock);
        // A linear congruential generator with a fixed seed per shape, so every run makes the same
        // sequence.
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int step = 0; step < 6000; ++step) {
            // In each 2000 steps, the first 1200 allocate with a 60% chance and the rest with 35%.
            // Live entries climb, then drain, so blocks are both made and emptied.
            const bool grow = step % 2000 < 1200;
            if (live.empty() || next() % 100 < (grow ? 60u : 35u)) {
                void* got = QfFreeListAlloc(list, 0);
                ASSERT_NE(got, nullptr);
                void* want = nullptr;
                // Models the search order: newest block first, and in it the first entry not in
                // use.
                for (ModelBlock& b : blocks) {
                    auto free = std::find(b.used.begin(), b.used.end(), false);
                    if (free == b.used.end()) continue;
                    *free = true;
                    want = b.base + (free - b.used.begin()) * size;
                    break;
                }
                // With no free slot anywhere, the list must have made a new block. The model takes
                // the returned pointer as the new block's base, with its entry 0 used.
                if (!want) {
                    blocks.insert(blocks.begin(), {static_cast<char*>(got),
                                                   std::vector<bool>(static_cast<size_t>(perBlock))});
                    blocks.front().used[0] = true;
                    want = got;
                }
                ASSERT_EQ(got, want) << perBlock << " per block, step " << step;
                live.push_back(got);
            } else {
                const size_t pick = next() % live.size();
                void* entry = live[pick];
                live[pick] = live.back();
                live.pop_back();
                ASSERT_EQ(QfFreeListFree(list, entry), list);
                ASSERT_EQ(QfFreeListFree(list, entry), nullptr);  // already free
                for (size_t b = 0; b < blocks.size(); ++b) {
                    char* at = static_cast<char*>(entry);
                    // Finds the block whose range of perBlock entries contains the freed address.
                    if (at < blocks[b].base || at >= blocks[b].base + perBlock * size) continue;
                    blocks[b].used[static_cast<size_t>((at - blocks[b].base) / size)] = false;
                    if (std::find(blocks[b].used.begin(), blocks[b].used.end(), true) ==
                        blocks[b].used.end()) {
                        // An emptied block leaves the model, matching the list's immediate
                        // release.
                        blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(b));
                    }
                    break;
                }
            }
            // After every step, the list's block count must match the model's.
            ASSERT_EQ(QfFreeListGetBlockCount(list), static_cast<int32_t>(blocks.size()));
        }
        for (void* entry : live) ASSERT_EQ(QfFreeListFree(list, entry), list);
        EXPECT_EQ(QfFreeListGetBlockCount(list), 0);
        QfFreeListDestroy(list);
    }
}

// Purge frees the empty blocks and puts each kept block back at the front,
// so afterwards the oldest kept block is searched first.
TEST_F(FreeListTest, PurgePutsKeptBlocksBackOldestFirst) {
    QfFreeList* list = QfFreeListInitialise(32, 2, 0, 0, nullptr, 0x40000);
    ASSERT_NE(list, nullptr);
    std::vector<void*> entries;
    // Two entries per block, so the six entries fill blocks A, B and C in order.
    for (int i = 0; i < 6; ++i) entries.push_back(QfFreeListAlloc(list, 0));  // blocks A, B, C
    // One free entry in A and in C; B stays full.
    QfFreeListFree(list, entries[1]);
    QfFreeListFree(list, entries[5]);
    ASSERT_EQ(QfFreeListGetBlockCount(list), 3);
    // With no empty block Purge frees nothing and answers 0, but it still reorders the blocks.
    EXPECT_EQ(QfFreeListPurge(list), 0);  // nothing empty
    EXPECT_EQ(QfFreeListGetBlockCount(list), 3);
    // Before the purge C was searched first; now A is.
    EXPECT_EQ(QfFreeListAlloc(list, 0), entries[1]);
    EXPECT_EQ(QfFreeListAlloc(list, 0), entries[5]);
    QfFreeListDestroy(list);
}

// A freelist's record comes from the freelist of records, whose blocks carry
// only the kind bits of the caller's hint; the entry blocks carry all of it.
TEST_F(FreeListTest, RecordsTakeTheKindOfTheHintAndBlocksAllOfIt) {
    // Only when the engine's freeListAlloc is QfFreeListAlloc do records come from the freelist of
    // records.
    ASSERT_EQ(QfEngine->freeListAlloc, QfFreeListAlloc);
    struct Case {
        uint32_t hint;
        std::vector<uint32_t> allocations;
    };
    const Case cases[] = {
        {0x40412, {0x40000, 0x40412}},  // first record: a record block, then the entry block
        {0x30405, {0x30405}},            // the next records share that record block
        {0x1030002, {0x1030002}},
    };
    std::vector<QfFreeList*> lists;
    for (const Case& c : cases) {
        const size_t before = QfCountingAllocator::hints.size();
        QfFreeList* list = QfFreeListCreate(40, 4, 0, c.hint);
        ASSERT_NE(list, nullptr);
        lists.push_back(list);
        const std::vector<uint32_t> made(QfCountingAllocator::hints.begin() + static_cast<ptrdiff_t>(before),
                                         QfCountingAllocator::hints.end());
        EXPECT_EQ(made, c.allocations) << std::hex << c.hint;
        // Lists made by QfFreeListCreate carry exactly qfFREELISTRELEASEEMPTY in their flags.
        EXPECT_EQ(list->flags, qfFREELISTRELEASEEMPTY);
    }
    for (QfFreeList* list : lists) EXPECT_EQ(QfFreeListDestroy(list), 1);
}

// Callback for ForEachUsed that appends each visited entry to the vector passed as data.
void Collect(void* entry, void* data) { static_cast<std::vector<void*>*>(data)->push_back(entry); }

// ForEachUsed visits blocks oldest first and entries in order; without memory
// for its bitmap copy it answers null and calls nothing. A block that cannot
// be made fails the allocation.
TEST_F(FreeListTest, ForEachUsedOrderAndRefusedAllocations) {
    // Three entries per block, so eight entries fill blocks of 3, 3 and 2.
    QfFreeList* list = QfFreeListInitialise(32, 3, 0, 0, nullptr, 0x40000);
    ASSERT_NE(list, nullptr);
    std::vector<void*> entries;
    for (int i = 0; i < 8; ++i) entries.push_back(QfFreeListAlloc(list, 0));
    QfFreeListFree(list, entries[1]);
    QfFreeListFree(list, entries[6]);
    std::vector<void*> seen;
    ASSERT_EQ(QfFreeListForEachUsed(list, Collect, &seen), list);
    // Entries 1 and 6 are free, and the rest come back oldest block first, in entry order.
    EXPECT_EQ(seen, (std::vector<void*>{entries[0], entries[2], entries[3], entries[4],
                                        entries[5], entries[7]}));

    seen.clear();
    // Refusing the next allocation denies ForEachUsed its bitmap copy.
    QfCountingAllocator::failAt = QfCountingAllocator::allocations + 1;
    EXPECT_EQ(QfFreeListForEachUsed(list, Collect, &seen), nullptr);
    EXPECT_TRUE(seen.empty());

    // These three allocations refill entries 1 and 6 and the last slot of the third block, leaving
    // no free entry anywhere.
    for (int i = 0; i < 3; ++i) QfFreeListAlloc(list, 0);  // every block full again
    const int32_t blocks = QfFreeListGetBlockCount(list);
    QfCountingAllocator::failAt = QfCountingAllocator::allocations + 1;
    // The allocation needs a new block. When that block is refused, the allocation answers null
    // and no block is added.
    EXPECT_EQ(QfFreeListAlloc(list, 0x30000), nullptr);
    EXPECT_EQ(QfFreeListGetBlockCount(list), blocks);
    QfFreeListDestroy(list);
}

// Init flag bit 0: freelists make no blocks and every entry is a heap block
// carrying the caller's hint.
TEST(FreeListPlainHeap, EntriesAreSeparateHeapBlocks) {
    QfCountingAllocator::Reset();
    const QfMemoryFunctions functions = QfCountingAllocator::Functions();
    // qfENGINEINITPLAINHEAP sets init flag bit 0, so the list makes no blocks and each entry is
    // its own heap allocation.
    ASSERT_TRUE(QfEngineInit(&functions, qfENGINEINITPLAINHEAP, 0));
    QfFreeList* list = QfFreeListCreate(40, 8, 0, 0x40000);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 0);
    const int64_t live = QfCountingAllocator::live;
    // Each entry alloc is a separate heap block carrying the given hint, so two allocations raise
    // the live count by 2.
    void* a = QfFreeListEntryAlloc(list, 0x30077);
    void* b = QfFreeListEntryAlloc(list, 0x30077);
    EXPECT_EQ(QfCountingAllocator::hints.back(), 0x30077u);
    EXPECT_EQ(QfCountingAllocator::live, live + 2);
    EXPECT_EQ(QfFreeListGetBlockCount(list), 0);
    EXPECT_EQ(QfFreeListEntryFree(list, a), list);
    EXPECT_EQ(QfFreeListEntryFree(list, b), list);
    EXPECT_EQ(QfCountingAllocator::live, live);
    QfFreeListDestroy(list);
    // After QfEngineTerm nothing from the counting allocator may remain live, the record included.
    ASSERT_TRUE(QfEngineTerm());
    EXPECT_EQ(QfCountingAllocator::live, 0);
}

}  // namespace
