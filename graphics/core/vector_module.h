#pragma once
// Core module 0x401: vectors, square-root tables and the transform kernels.
#include <cstdint>

struct QfVectorModule {
    float* sqrtTable;
    float* reciprocalSqrtTable;
    // Transform kernels; the driver may replace them when the engine starts.
    void (*transformPoint)();
    void (*transformPoints)();
    void (*transformVector)();
    void (*transformVectors)();
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfVectorModuleOffset;

void* QfVectorModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfVectorModuleClose(void* instance, int32_t offset, int32_t size);
