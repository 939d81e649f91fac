/*
 * Creates, resets and destroys a packet heap made of one memory block and a free-block table. The
 * block is over-allocated so its data can start on a 128-byte boundary. Reset carves that data
 * into three linked 32-byte headers: a start sentinel, one free block and an end sentinel.
 */
#include "graphics/core/pipelines/packet_heap.h"

#include <cstring>

#include "graphics/core/memory/memory.h"

namespace {

constexpr uint32_t headerHint = 0x40409;
constexpr uint32_t blockHint = 0x1040409;
constexpr size_t sentinelBytes = 32;  // each of the three block headers
static_assert(sizeof(QfPacketHeapBlock) <= sentinelBytes);

QfPacketHeapBlock* HeaderAt(uint8_t* data, size_t offset) {
    return reinterpret_cast<QfPacketHeapBlock*>(data + offset);
}

}  // namespace

uint8_t* QfPacketHeapData(const QfPacketHeap* heap) {
    const auto raw = reinterpret_cast<uintptr_t>(heap->firstBlock);
    // Rounds the address up to a multiple of 128: an address 16 past a boundary moves forward 112
    // bytes, which the spare bytes allocated beyond size cover.
    const uintptr_t aligned = (raw + qfPACKETHEAPALIGNMENT - 1) & ~(qfPACKETHEAPALIGNMENT - 1);
    return static_cast<uint8_t*>(heap->firstBlock) + (aligned - raw);
}

QfPacketHeap* QfPacketHeapCreate(size_t size) {
    // A size of 100 rounds to 128 and is then raised to 1024; a size of 1000 rounds to 1024.
    size = (size + 31) & ~size_t{31};
    if (size < 1024) size = 1024;
    auto* heap = static_cast<QfPacketHeap*>(QfMalloc(sizeof(QfPacketHeap), headerHint));
    if (!heap) return nullptr;
    std::memset(heap, 0, sizeof(QfPacketHeap));
    heap->size = size;
    heap->firstBlock = QfMalloc(size + qfPACKETHEAPSPARE, blockHint);
    heap->table = static_cast<QfPacketHeapTableEntry*>(
        QfMalloc(sizeof(QfPacketHeapTableEntry) * qfPACKETHEAPTABLESTEP, blockHint));
    // Destroy accepts the partly built heap because it frees only the parts that are non-null.
    if (!heap->firstBlock || !heap->table) {
        QfPacketHeapDestroy(heap);
        return nullptr;
    }
    heap->tableCapacity = qfPACKETHEAPTABLESTEP;
    heap->dirty = 1;
    QfPacketHeapReset(heap);
    return heap;
}

void QfPacketHeapDestroy(QfPacketHeap* heap) {
    if (!heap) return;
    if (heap->firstBlock) QfFree(heap->firstBlock);
    if (heap->table) QfFree(heap->table);
    QfFree(heap);
}

void QfPacketHeapReset(QfPacketHeap* heap) {
    uint8_t* data = QfPacketHeapData(heap);
    QfPacketHeapBlock* start = HeaderAt(data, 0);
    QfPacketHeapBlock* space = HeaderAt(data, sentinelBytes);
    QfPacketHeapBlock* end = HeaderAt(data, heap->size - sentinelBytes);
    *start = QfPacketHeapBlock{nullptr, space, 0, nullptr};
    *space = QfPacketHeapBlock{start, end, heap->size - 3 * sentinelBytes, &heap->table[0]};
    *end = QfPacketHeapBlock{space, nullptr, 0, nullptr};
    heap->table[0] = QfPacketHeapTableEntry{space->size, space};
    heap->tableCount = 1;
    heap->firstFree = space;
    heap->dirty = 0;
}
