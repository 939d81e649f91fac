#pragma once
// graphics/core/memory/ holds the engine's memory functions and hints,
// freelists, arrays, lists and the resources arena.
//
// The memory layer: opening and closing it, and the helpers through which
// engine code allocates (always through the engine instance's functions).
#include <cstddef>
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory_functions.h"
#include "graphics/core/memory/memory_hints.h"

// Opens the memory layer with the host's functions, or the C library's heap
// when functions is null. Answers 1, or 0 on failure.
int32_t QfMemoryOpen(const QfMemoryFunctions* functions);
// Destroys every freelist still alive and closes the layer.
void QfMemoryClose();
bool QfMemoryIsOpen();

inline void* QfMalloc(size_t size, uint32_t hint) {
    return QfEngine->memoryFunctions.allocate(size, hint);
}
inline void QfFree(void* block) { QfEngine->memoryFunctions.free(block); }
inline void* QfRealloc(void* block, size_t size, uint32_t hint) {
    return QfEngine->memoryFunctions.reallocate(block, size, hint);
}
inline void* QfCalloc(size_t count, size_t size, uint32_t hint) {
    return QfEngine->memoryFunctions.zeroAllocate(count, size, hint);
}

// Entry allocation for engine objects: through the instance's freelist slots.
inline void* QfFreeListEntryAlloc(QfFreeList* freeList, uint32_t hint) {
    return QfEngine->freeListAlloc(freeList, hint);
}
inline QfFreeList* QfFreeListEntryFree(QfFreeList* freeList, void* entry) {
    return QfEngine->freeListFree(freeList, entry);
}
