#pragma once
// graphics/core/memory/ holds the engine's memory functions and hints,
// freelists, arrays, lists and the resources arena.
//
// Core module 0x412: owns a freelist of 33-byte entries that nothing else
// allocates from; kept because the module set is part of the instance layout.
#include <cstdint>

struct QfFreeList;

struct QfSpareFreeListModule {
    QfFreeList* freeList;
};

extern int32_t QfSpareFreeListModuleOffset;

void* QfSpareFreeListModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfSpareFreeListModuleClose(void* instance, int32_t offset, int32_t size);
int32_t QfSpareFreeListModuleGetCount();
