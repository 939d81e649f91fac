#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/core/memory/arena_heap.h"

namespace {

// A 32-byte aligned buffer: the heap record takes its first 16 bytes, so the
// first block starts 32 bytes in and its data 64 bytes in.
struct alignas(32) Buffer {
    unsigned char bytes[2048];
};

QfArenaBlock* BlockOf(void* data) {
    return reinterpret_cast<QfArenaBlock*>(static_cast<char*>(data) - qfARENABLOCKHEADER);
}

// (size, used) of every block, in address order.
std::vector<std::pair<int, int>> Layout(const QfArenaHeap* heap) {
    std::vector<std::pair<int, int>> out;
    for (const QfArenaBlock* b = heap->first; b != nullptr; b = b->next) out.emplace_back(b->size, b->used);
    return out;
}

using L = std::vector<std::pair<int, int>>;

TEST(ArenaHeap, SetUpNeedsSixtyFourUsableBytes) {
    Buffer buffer;
    struct Case {
        std::size_t size;
        bool ok;
        int firstSize;
    };
    // Usable area: from the first boundary after the record (32) to the last
    // boundary inside the block.
    const Case cases[] = {{95, false, 0}, {96, true, 32}, {127, true, 32}, {128, true, 64}, {1024, true, 960}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QfArenaHeap* heap = QfArenaHeapSetUp(buffer.bytes, c.size);
        ASSERT_EQ(heap != nullptr, c.ok);
        if (!heap) continue;
        EXPECT_EQ(static_cast<void*>(heap), static_cast<void*>(buffer.bytes));
        EXPECT_EQ(reinterpret_cast<unsigned char*>(heap->first), buffer.bytes + 32);
        EXPECT_EQ(heap->firstFree, heap->first);
        EXPECT_EQ(Layout(heap), (L{{c.firstSize, 0}}));
    }
}

// Requests round up to 32 bytes; a block is split only when it exceeds the
// request by more than 64 bytes, otherwise the whole block is handed out.
TEST(ArenaHeap, RoundingAndSplitThreshold) {
    Buffer buffer;
    QfArenaHeap* heap = QfArenaHeapSetUp(buffer.bytes, 32 + 32 + 160); // one 160-byte block
    ASSERT_NE(heap, nullptr);
    void* whole = QfArenaHeapAlloc(heap, 90); // 96: 160 is not more than 96 + 64
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(Layout(heap), (L{{160, 1}}));
    EXPECT_EQ(heap->firstFree, nullptr);
    EXPECT_EQ(QfArenaHeapAlloc(heap, 1), nullptr);
    QfArenaHeapFree(whole);
    EXPECT_EQ(heap->firstFree, heap->first);

    void* a = QfArenaHeapAlloc(heap, 33); // 64: 160 > 128, split off 160 - 64 - 32
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Layout(heap), (L{{64, 1}, {64, 0}}));
    EXPECT_EQ(heap->firstFree, heap->first->next);
    EXPECT_EQ(static_cast<char*>(a) + 64, reinterpret_cast<char*>(heap->firstFree));
    void* b = QfArenaHeapAlloc(heap, 64);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Layout(heap), (L{{64, 1}, {64, 1}}));
    EXPECT_EQ(heap->firstFree, nullptr);
    QfArenaHeapFree(a);
    QfArenaHeapFree(b); // merges with the free block before it
    EXPECT_EQ(Layout(heap), (L{{160, 0}}));
}

// First fit from the first free block; freeing merges with the previous,
// then the next free neighbour, and keeps the first free block the lowest.
TEST(ArenaHeap, FirstFitAndMergingOnFree) {
    Buffer buffer;
    QfArenaHeap* heap = QfArenaHeapSetUp(buffer.bytes, 32 + 32 + 992);
    ASSERT_NE(heap, nullptr);
    void* p[5];
    for (void*& q : p) {
        q = QfArenaHeapAlloc(heap, 96);
        ASSERT_NE(q, nullptr);
    }
    EXPECT_EQ(Layout(heap), (L{{96, 1}, {96, 1}, {96, 1}, {96, 1}, {96, 1}, {352, 0}}));
    QfArenaHeapFree(p[3]);
    QfArenaHeapFree(p[1]);
    EXPECT_EQ(heap->firstFree, BlockOf(p[1]));
    // 64 bytes fit the first free block (not split: 96 is not more than 128).
    EXPECT_EQ(QfArenaHeapAlloc(heap, 64), p[1]);
    EXPECT_EQ(heap->firstFree, BlockOf(p[3]));
    // 128 bytes fit neither 96-byte hole: first fit goes on to the tail.
    void* big = QfArenaHeapAlloc(heap, 128);
    EXPECT_EQ(big, static_cast<void*>(static_cast<char*>(p[4]) + 96 + 32));
    EXPECT_EQ(Layout(heap), (L{{96, 1}, {96, 1}, {96, 1}, {96, 0}, {96, 1}, {128, 1}, {192, 0}}));
    // Free p[2]: merges with the free p[3] after it.
    QfArenaHeapFree(p[2]);
    EXPECT_EQ(Layout(heap), (L{{96, 1}, {96, 1}, {224, 0}, {96, 1}, {128, 1}, {192, 0}}));
    EXPECT_EQ(heap->firstFree, BlockOf(p[2]));
    // Free p[4]: merges with the free block before it, then stays apart from
    // the used block after it.
    QfArenaHeapFree(p[4]);
    EXPECT_EQ(Layout(heap), (L{{96, 1}, {96, 1}, {352, 0}, {128, 1}, {192, 0}}));
    // Free big: both neighbours free, all three become one.
    QfArenaHeapFree(big);
    EXPECT_EQ(Layout(heap), (L{{96, 1}, {96, 1}, {736, 0}}));
    QfArenaHeapFree(p[0]);
    EXPECT_EQ(heap->firstFree, heap->first);
    QfArenaHeapFree(p[1]);
    EXPECT_EQ(Layout(heap), (L{{992, 0}}));
}

} // namespace
