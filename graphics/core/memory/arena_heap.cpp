/*
 * Runs a first-fit heap of headered blocks, linked in address order inside one caller-supplied
 * region. Setup puts the heap record at the region's start and one free block over the aligned
 * rest. Alloc walks from firstFree and splits large blocks. Free marks a block free and merges it
 * with free neighbours, keeping firstFree at the lowest free block.
 */
#include "graphics/core/memory/arena_heap.h"

#include <cstdint>

namespace {

// Rounds up to the next multiple of 32: 40 becomes 64, and 64 stays 64.
std::uintptr_t AlignUp(std::uintptr_t v) { return (v + qfARENAALIGNMENT - 1) & ~(qfARENAALIGNMENT - 1); }
std::uintptr_t AlignDown(std::uintptr_t v) { return v & ~(qfARENAALIGNMENT - 1); }

char* DataOf(QfArenaBlock* block) { return reinterpret_cast<char*>(block) + qfARENABLOCKHEADER; }

QfArenaBlock* NextFree(QfArenaBlock* block) {
    while (block != nullptr && block->used) {
        block = block->next;
    }
    return block;
}

// Absorbs block->next (free) into block.
void AbsorbNext(QfArenaBlock* block) {
    QfArenaBlock* next = block->next;
    block->size += next->size + static_cast<std::int32_t>(qfARENABLOCKHEADER);
    block->next = next->next;
    if (block->next != nullptr) {
        block->next->prev = block;
    }
}

} // namespace

QfArenaHeap* QfArenaHeapSetUp(void* memory, std::size_t size) {
    if (memory == nullptr || size < sizeof(QfArenaHeap)) {
        return nullptr;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t start = AlignUp(base + sizeof(QfArenaHeap));
    const std::uintptr_t end = AlignDown(base + size);
    // At least 64 bytes must remain after alignment: one 32-byte header and 32 bytes of data.
    if (end <= start || end - start < 2 * qfARENAALIGNMENT) {
        return nullptr;
    }
    auto* heap = static_cast<QfArenaHeap*>(memory);
    auto* block = reinterpret_cast<QfArenaBlock*>(start);
    block->heap = heap;
    block->next = nullptr;
    block->prev = nullptr;
    block->size = static_cast<std::int32_t>(end - start - qfARENABLOCKHEADER);
    block->used = 0;
    heap->first = block;
    heap->firstFree = block;
    return heap;
}

void* QfArenaHeapAlloc(QfArenaHeap* heap, std::size_t n) {
    // Bounding n keeps the rounded size within the int32 size field.
    if (n > static_cast<std::size_t>(INT32_MAX) - qfARENAALIGNMENT) {
        return nullptr;
    }
    const auto want = static_cast<std::int32_t>(AlignUp(n));
    QfArenaBlock* block = heap->firstFree;
    while (block != nullptr && (block->used || block->size < want)) {
        block = block->next;
    }
    if (block == nullptr) {
        return nullptr;
    }
    // Splits only when more than 64 spare bytes remain. A 512-byte block asked for 40 bytes (want
    // 64) leaves a 416-byte remainder after its 32-byte header, while a 128-byte block is handed
    // out whole.
    if (block->size > want + 64) {
        auto* rest = reinterpret_cast<QfArenaBlock*>(DataOf(block) + want);
        rest->heap = heap;
        rest->used = 0;
        QfArenaBlock* following = block->next;
        // A free following block is folded into the remainder, with its header becoming data, so
        // no two free blocks end up adjacent.
        if (following != nullptr && !following->used) {
            rest->size = following->size + block->size - want;
            rest->next = following->next;
        } else {
            rest->size = block->size - want - static_cast<std::int32_t>(qfARENABLOCKHEADER);
            rest->next = following;
        }
        rest->prev = block;
        if (rest->next != nullptr) {
            rest->next->prev = rest;
        }
        block->next = rest;
        block->size = want;
    }
    block->used = 1;
    if (block == heap->firstFree) {
        heap->firstFree = NextFree(block->next);
    }
    return DataOf(block);
}

void QfArenaHeapFree(void* data) {
    auto* block = reinterpret_cast<QfArenaBlock*>(static_cast<char*>(data) - qfARENABLOCKHEADER);
    QfArenaHeap* heap = block->heap;
    block->used = 0;
    // Block addresses follow list order, so a lower freed block becomes the new search start.
    if (heap->firstFree == nullptr || block < heap->firstFree) {
        heap->firstFree = block;
    }
    // Merging into the previous block first, then the next, can join three blocks into one.
    if (block->prev != nullptr && !block->prev->used) {
        block = block->prev;
        AbsorbNext(block);
    }
    if (block->next != nullptr && !block->next->used) {
        AbsorbNext(block);
    }
}
