// graphics/core/memory/ holds the engine's memory functions and hints,
// freelists, arrays, lists and the resources arena.
//
// First-fit heap inside one fixed block of memory, in 32-byte units: the
// resources arena keeps its entries here. Free blocks merge with free
// neighbours at once, so no two free blocks are ever adjacent.
#pragma once

#include <cstddef>
#include <cstdint>

struct QfArenaHeap;

struct QfArenaBlock {
    QfArenaHeap* heap;
    QfArenaBlock* next;
    QfArenaBlock* prev;
    std::int32_t size; // bytes after the header, a multiple of 32
    std::int32_t used; // 1 used, 0 free
};

inline constexpr std::size_t qfARENABLOCKHEADER = 32;
inline constexpr std::size_t qfARENAALIGNMENT = 32;
static_assert(sizeof(QfArenaBlock) <= qfARENABLOCKHEADER);

// Lives at the start of the block it manages.
struct QfArenaHeap {
    QfArenaBlock* first;
    QfArenaBlock* firstFree;
};

// Sets a heap up in memory[0, size); null when less than 64 bytes are usable.
QfArenaHeap* QfArenaHeapSetUp(void* memory, std::size_t size);
// Data of a block of at least n bytes, or null when no free block fits.
void* QfArenaHeapAlloc(QfArenaHeap* heap, std::size_t n);
void QfArenaHeapFree(void* data);
