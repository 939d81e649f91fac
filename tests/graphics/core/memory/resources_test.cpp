#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graphics/core/memory/arena_heap.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/resources.h"
#include "graphics/core/memory/resources_module.h"
#include "tests/graphics/core/started_engine.h"

namespace {

std::vector<std::string> g_destroyed;

void LogDestroy(QfResourcesEntry* entry) {
    g_destroyed.push_back(*static_cast<std::string*>(entry->owner));
}

// Checks the heap's block chain and the module's bookkeeping; answers a
// description of the first broken rule, or "" when all hold.
std::string HeapInvariantViolation() {
    const QfResourcesModule* module = QfResourcesModuleData();
    const auto* heap = static_cast<const QfArenaHeap*>(module->heap);
    if (heap == nullptr) return "";
    const QfArenaBlock* lowestFree = nullptr;
    const QfArenaBlock* prev = nullptr;
    std::int64_t usedData = 0;
    for (const QfArenaBlock* b = heap->first; b != nullptr; b = b->next) {
        if (reinterpret_cast<std::uintptr_t>(b) % 32 != 0) return "block not 32-byte aligned";
        if (b->size <= 0 || b->size % 32 != 0) return "block size not a positive multiple of 32";
        if (b->heap != heap) return "block names another heap";
        if (b->prev != prev) return "broken previous link";
        if (prev != nullptr && reinterpret_cast<const char*>(prev) + 32 + prev->size != reinterpret_cast<const char*>(b))
            return "blocks not contiguous";
        if (prev != nullptr && !prev->used && !b->used) return "two adjacent free blocks";
        if (!b->used && lowestFree == nullptr) lowestFree = b;
        if (b->used) usedData += reinterpret_cast<const QfResourcesEntry*>(reinterpret_cast<const char*>(b) + 32)->size;
        prev = b;
    }
    if (heap->firstFree != lowestFree) return "first free block is not the lowest free block";
    if (usedData != module->bytesInUse) return "bytes in use do not match the entries";
    return "";
}

class ResourcesTest : public qftest::StartedEngine {
protected:
    std::int32_t ArenaSize() override { return 1024; }
    void SetUp() override {
        g_destroyed.clear();
        StartedEngine::SetUp();
    }
    std::string a_ = "A", b_ = "B", c_ = "C", d_ = "D";
};

TEST_F(ResourcesTest, ThirdEntryEvictsTheFirst) {
    QfResourcesEntry *ea = nullptr, *eb = nullptr, *ec = nullptr;
    ASSERT_NE(QfResourcesAllocateEntry(&a_, &ea, 300, LogDestroy), nullptr);
    ASSERT_NE(QfResourcesAllocateEntry(&b_, &eb, 300, LogDestroy), nullptr);
    EXPECT_NE(ea, nullptr);
    ASSERT_NE(QfResourcesAllocateEntry(&c_, &ec, 300, LogDestroy), nullptr);
    EXPECT_EQ(ea, nullptr);
    EXPECT_NE(eb, nullptr);
    EXPECT_EQ(g_destroyed, std::vector<std::string>{"A"});
    EXPECT_EQ(QfResourcesModuleData()->bytesInUse, 600);
    EXPECT_EQ(QfResourcesModuleData()->bytesEvicted, 300);
    EXPECT_EQ(HeapInvariantViolation(), "");
    QfResourcesAgeEntries();
    EXPECT_EQ(QfResourcesModuleData()->bytesEvicted, 0);
    QfResourcesEmptyArena(); // the slots and owners are locals of this test
}

TEST_F(ResourcesTest, EntryUsedAfterAgeingSurvives) {
    QfResourcesEntry *ea = nullptr, *eb = nullptr, *ec = nullptr;
    QfResourcesAllocateEntry(&a_, &ea, 300, LogDestroy);
    QfResourcesAllocateEntry(&b_, &eb, 300, LogDestroy);
    QfResourcesAgeEntries();
    QfResourcesUseEntry(ea);
    QfResourcesAllocateEntry(&c_, &ec, 300, LogDestroy);
    EXPECT_NE(ea, nullptr);
    EXPECT_EQ(eb, nullptr);
    EXPECT_EQ(g_destroyed, std::vector<std::string>{"B"});
    // Entries evicted from the older list do not count as this frame's.
    EXPECT_EQ(QfResourcesModuleData()->bytesEvicted, 0);
    QfResourcesEmptyArena(); // the slots and owners are locals of this test
}

TEST_F(ResourcesTest, EvictionOrderFollowsLeastRecentUse) {
    // Table of steps: allocate (size), use, age; the expected destroy order.
    std::string names[4] = {"A", "B", "C", "D"};
    QfResourcesEntry* slots[4] = {};
    for (int i = 0; i < 3; ++i) QfResourcesAllocateEntry(&names[i], &slots[i], 150, LogDestroy);
    QfResourcesAgeEntries();              // A, B, C older (C most recent)
    QfResourcesUseEntry(slots[0]);        // A current
    QfResourcesAgeEntries();              // older: A, then C, B
    QfResourcesAllocateEntry(&names[3], &slots[3], 600, LogDestroy);
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"B", "C"}));
    EXPECT_NE(slots[0], nullptr);
    EXPECT_EQ(HeapInvariantViolation(), "");
    QfResourcesEmptyArena(); // the slots and owners are locals of this test
}

TEST_F(ResourcesTest, RequestLargerThanTheArenaEmptiesItAndFails) {
    QfResourcesEntry *ea = nullptr, *eb = nullptr, *big = reinterpret_cast<QfResourcesEntry*>(1);
    QfResourcesAllocateEntry(&a_, &ea, 100, LogDestroy);
    QfResourcesAgeEntries();
    QfResourcesAllocateEntry(&b_, &eb, 100, LogDestroy);
    EXPECT_EQ(QfResourcesAllocateEntry(&c_, &big, 2000, LogDestroy), nullptr);
    EXPECT_EQ(big, nullptr);
    EXPECT_EQ(ea, nullptr);
    EXPECT_EQ(eb, nullptr);
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(TakeError(), 12u);
    // Sizes near the integer limit neither wrap nor allocate.
    EXPECT_EQ(QfResourcesAllocateEntry(&c_, &big, INT32_MAX, nullptr), nullptr);
    EXPECT_EQ(QfResourcesAllocateEntry(&c_, &big, -5, nullptr), nullptr);
    EXPECT_EQ(QfResourcesModuleData()->bytesInUse, 0);
    QfResourcesEmptyArena(); // the slots and owners are locals of this test
}

TEST_F(ResourcesTest, FreedNeighboursMergeIntoOneBlock) {
    QfResourcesEntry *ea = nullptr, *eb = nullptr, *ec = nullptr, *ed = nullptr;
    QfResourcesAllocateEntry(&a_, &ea, 100, LogDestroy);
    QfResourcesAllocateEntry(&b_, &eb, 100, LogDestroy);
    QfResourcesAllocateEntry(&c_, &ec, 100, LogDestroy);
    QfResourcesEntry* first = ea;
    QfResourcesFreeEntry(ea);
    QfResourcesFreeEntry(eb);
    EXPECT_EQ(ea, nullptr);
    EXPECT_EQ(HeapInvariantViolation(), "");
    // Two 160-byte blocks and one 32-byte header merged: a 352-byte block,
    // which first fit finds before the tail of the arena.
    ASSERT_NE(QfResourcesAllocateEntry(&d_, &ed, 352 - static_cast<int>(sizeof(QfResourcesEntry)), LogDestroy), nullptr);
    EXPECT_EQ(ed, first);
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(HeapInvariantViolation(), "");
    QfResourcesEmptyArena(); // the slots and owners are locals of this test
}

TEST_F(ResourcesTest, HeapInvariantsHoldOverRandomOperations) {
    std::mt19937 rng(1234);
    constexpr int kOwners = 12;
    std::string names[kOwners];
    QfResourcesEntry* slots[kOwners] = {};
    for (int i = 0; i < kOwners; ++i) names[i] = std::to_string(i);
    for (int step = 0; step < 3000; ++step) {
        const int owner = int(rng() % kOwners);
        switch (rng() % 4) {
        case 0:
        case 1:
            if (slots[owner] == nullptr) QfResourcesAllocateEntry(&names[owner], &slots[owner], int(rng() % 420), LogDestroy);
            break;
        case 2:
            if (slots[owner] != nullptr) {
                if (rng() % 2) QfResourcesFreeEntry(slots[owner]);
                else QfResourcesUseEntry(slots[owner]);
            }
            break;
        default:
            QfResourcesAgeEntries();
        }
        TakeError();
        ASSERT_EQ(HeapInvariantViolation(), "") << "step " << step;
        std::int64_t live = 0;
        for (QfResourcesEntry* e : slots) live += e ? e->size : 0;
        ASSERT_EQ(live, QfResourcesModuleData()->bytesInUse) << "step " << step;
    }
    QfResourcesEmptyArena(); // the slots and owners are locals of this test
}

TEST_F(ResourcesTest, SetArenaSizeRebuildsTheArena) {
    QfResourcesEntry* ea = nullptr;
    QfResourcesAllocateEntry(&a_, &ea, 100, LogDestroy);
    EXPECT_EQ(QfResourcesSetArenaSize(4096), 1);
    EXPECT_EQ(ea, nullptr);
    EXPECT_EQ(QfResourcesModuleData()->arenaSize, 4096);
    QfResourcesAllocateEntry(&a_, &ea, 3000, LogDestroy);
    EXPECT_NE(ea, nullptr);
    // Too small for a heap: no arena, core error 12.
    EXPECT_EQ(QfResourcesSetArenaSize(40), 0);
    EXPECT_EQ(TakeError(), 12u);
    EXPECT_EQ(QfResourcesModuleData()->heap, nullptr);
    EXPECT_EQ(QfResourcesAllocateEntry(&a_, &ea, 10, nullptr), nullptr);
    EXPECT_EQ(QfResourcesSetArenaSize(0), 1);
    QfResourcesEmptyArena(); // the slots and owners are locals of this test
}

// An entry a caller keeps in the general heap carries the same header with
// null links: never listed, never evicted, and freed through the free
// function (its destroy callback runs and its slot is cleared first).
TEST_F(ResourcesTest, GeneralHeapEntriesStayOffTheLists) {
    QfResourcesEntry* general = nullptr;
    auto* entry = static_cast<QfResourcesEntry*>(QfMalloc(sizeof(QfResourcesEntry) + 500, 0x3040B));
    ASSERT_NE(entry, nullptr);
    entry->link = {nullptr, nullptr};
    entry->size = 500;
    entry->owner = &d_;
    entry->ownerRef = &general;
    entry->destroy = LogDestroy;
    general = entry;
    QfResourcesUseEntry(entry); // not listed: stays off the lists
    EXPECT_EQ(entry->link.next, nullptr);
    // Filling the arena past its size evicts arena entries only.
    QfResourcesEntry *ea = nullptr, *eb = nullptr, *ec = nullptr;
    QfResourcesAllocateEntry(&a_, &ea, 600, LogDestroy);
    QfResourcesAllocateEntry(&b_, &eb, 600, LogDestroy);
    QfResourcesAllocateEntry(&c_, &ec, 600, LogDestroy);
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(general, entry);
    EXPECT_EQ(QfResourcesModuleData()->bytesInUse, 600);
    EXPECT_EQ(QfResourcesFreeEntry(entry), 1);
    EXPECT_EQ(general, nullptr);
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_EQ(QfResourcesModuleData()->bytesInUse, 600);
    // An entry without a slot or callback is freed all the same.
    QfResourcesEntry* bare = QfResourcesAllocateEntry(&a_, nullptr, 10, nullptr);
    ASSERT_NE(bare, nullptr);
    QfResourcesFreeEntry(bare);
    EXPECT_EQ(HeapInvariantViolation(), "");
    QfResourcesEmptyArena(); // the slots and owners are locals of this test
}

#ifndef NDEBUG
TEST_F(ResourcesTest, OwnerFreedWithALiveEntryIsCaughtInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* owner = new QfResourcesEntry*(nullptr);
            QfResourcesAllocateEntry(&a_, owner, 100, nullptr);
            *owner = reinterpret_cast<QfResourcesEntry*>(owner); // the owner's memory was reused
            QfResourcesEmptyArena();
        },
        "outlived its owner");
}
#endif

TEST(ResourcesBeforeStart, SetArenaSizeOnlyStoresTheSize) {
    QfTestDriverReset();
    ASSERT_NE(QfEngineInit(nullptr, 0, 0), 0);
    EXPECT_EQ(QfResourcesSetArenaSize(2048), 1);
    int window = 1;
    ASSERT_EQ(QfEngineOpen(&window), 1);
    ASSERT_EQ(QfEngineStart(), 1);
    EXPECT_EQ(QfResourcesModuleData()->arenaSize, 2048);
    EXPECT_NE(QfResourcesModuleData()->heap, nullptr);
    QfEngineStop();
    QfEngineClose();
    QfEngineTerm();
}

} // namespace
