#pragma once
// Core module 0x409: pipelines.
#include <cstdint>

struct QfFreeList;
struct QfPipelineModule {
    QfFreeList* freeList;
    int32_t settings[11];
    int32_t reserved[2];  // cleared at open
    int32_t maxNodeCount;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfPipelineModuleOffset;

void* QfPipelineModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfPipelineModuleClose(void* instance, int32_t offset, int32_t size);
