#include "graphics/core/memory/memory.h"

#include <cstdlib>

namespace {

bool memoryOpen = false;

// The C library's heap; the hint is not used.
void* CAllocate(size_t size, uint32_t) { return std::malloc(size); }
void CFree(void* block) { std::free(block); }
void* CReallocate(void* block, size_t size, uint32_t) { return std::realloc(block, size); }
void* CZeroAllocate(size_t count, size_t size, uint32_t) { return std::calloc(count, size); }

}  // namespace

const QfMemoryFunctions QfMemoryFunctionsCLibrary = {CAllocate, CFree, CReallocate,
                                                     CZeroAllocate};

int32_t QfMemoryOpen(const QfMemoryFunctions* functions) {
    // The host's functions are in place before anything is allocated.
    QfEngine->memoryFunctions = functions ? *functions : QfMemoryFunctionsCLibrary;
    memoryOpen = true;
    if (!QfFreeListSystemOpen()) {
        memoryOpen = false;
        return 0;
    }
    return 1;
}

void QfMemoryClose() {
    if (!memoryOpen) return;
    QfFreeListSystemClose();
    memoryOpen = false;
}

bool QfMemoryIsOpen() { return memoryOpen; }
