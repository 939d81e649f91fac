#pragma once
// graphics/core/streams/ holds the binary stream, chunk headers, word and
// string I/O.
//
// Core module 0x404: binary streams.
#include <cstdint>

struct QfFreeList;
struct QfStreamModule {
    QfFreeList* freeList;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfStreamModuleOffset;

void* QfStreamModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfStreamModuleClose(void* instance, int32_t offset, int32_t size);
// The freelist of stream records, or null while the module is closed.
QfFreeList* QfStreamModuleFreeList();
