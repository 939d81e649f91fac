#pragma once
// Core module 0x402: matrices.
#include <cstdint>

struct QfFreeList;
struct QfMatrixModule {
    QfFreeList* freeList;
    uint32_t optimisationFlags;  // 0x20000: identity short-cuts on
    void (*multiply)();          // multiply kernel; the driver may replace it
    float tolerances[3];
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfMatrixModuleOffset;

void* QfMatrixModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfMatrixModuleClose(void* instance, int32_t offset, int32_t size);
