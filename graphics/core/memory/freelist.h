#pragma once
// graphics/core/memory/ holds the engine's memory functions and hints,
// freelists, arrays, lists and the resources arena.
//
// Freelists: pools of equal entries carved from blocks. Each block starts with
// a small header (its list link and bookkeeping), then a bitmap of used
// entries (entry 0 is the most significant bit of byte 0), then the entries at
// the freelist's alignment. Blocks are searched newest first when allocating
// and released as soon as their last entry is freed.
// Engine code allocates entries through the engine instance's freelist slots
// (QfFreeListEntryAlloc / QfFreeListEntryFree in memory.h) so that one init
// flag can switch every freelist to plain heap allocation.
#include <cstddef>
#include <cstdint>

#include "graphics/core/memory/link_list.h"

// Entries are aligned to at least this, whatever alignment a caller asks for,
// so that records holding pointers and SSE data are always aligned.
constexpr int32_t qfFREELISTMINALIGNMENT = static_cast<int32_t>(alignof(std::max_align_t));

constexpr int32_t qfFREELISTCALLERRECORD = 0x1;  // the record belongs to the caller
constexpr int32_t qfFREELISTRELEASEEMPTY = 0x2;  // release a block as soon as its last entry is freed

struct QfFreeList {
    int32_t entrySize;        // requested size rounded up to the alignment
    int32_t entriesPerBlock;
    int32_t bitmapBytes;      // (entriesPerBlock + 7) / 8
    int32_t alignment;
    QfLink blockList;         // newest block first
    int32_t flags;
    QfLink globalLink;        // membership of the memory layer's list of freelists
};

using QfFreeListAllocFunction = void* (*)(QfFreeList* freeList, uint32_t hint);
using QfFreeListFreeFunction = QfFreeList* (*)(QfFreeList* freeList, void* entry);
using QfFreeListCallback = void (*)(void* entry, void* data);

// Entry size a freelist uses for a requested size and alignment; -1 when the
// alignment (above 2^30) or the rounded size does not fit 32 bits.
int32_t QfFreeListEntrySize(int32_t size, int32_t alignment);

QfFreeList* QfFreeListInitialise(int32_t entrySize, int32_t entriesPerBlock, int32_t alignment,
                                 int32_t blocksToMake, QfFreeList* record, uint32_t hint);
QfFreeList* QfFreeListCreateWithBlocks(int32_t entrySize, int32_t entriesPerBlock,
                                       int32_t alignment, int32_t blocksToMake,
                                       QfFreeList* record, uint32_t hint);
QfFreeList* QfFreeListCreate(int32_t entrySize, int32_t entriesPerBlock, int32_t alignment,
                             uint32_t hint);
int32_t QfFreeListDestroy(QfFreeList* freeList);

void* QfFreeListAlloc(QfFreeList* freeList, uint32_t hint);
// Answers null, changing nothing, when the entry is not a used entry of the
// freelist (foreign pointer or entry already freed).
QfFreeList* QfFreeListFree(QfFreeList* freeList, void* entry);

// Plain-heap partners of the two above, installed by init flag bit 0.
void* QfHeapFreeListAlloc(QfFreeList* freeList, uint32_t hint);
QfFreeList* QfHeapFreeListFree(QfFreeList* freeList, void* entry);

int32_t QfFreeListPurge(QfFreeList* freeList);
int32_t QfFreeListPurgeAll();
QfFreeList* QfFreeListForEachUsed(QfFreeList* freeList, QfFreeListCallback callback, void* data);
void QfFreeListSetPreallocate(bool on);

// Number of blocks a freelist holds (bookkeeping for tools and tests).
int32_t QfFreeListGetBlockCount(const QfFreeList* freeList);

// Called by the memory layer: set up and tear down the list of freelists and
// the freelist of freelist records. Close destroys every freelist still alive.
int32_t QfFreeListSystemOpen();
void QfFreeListSystemClose();
