#pragma once
// graphics/core/pipelines/ holds pipeline nodes, their compiler and execution,
// and the packet heap.
//
// Core module 0x409: pipelines (internal to graphics/core). Besides its
// extension the module keeps the packet heap, the two ends of the scratch
// area of the compilation under way, and the execution context.
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/pipelines/pipeline.h"

struct QfFreeList;
struct QfPacketHeap;

struct QfPipelineModule {
    QfFreeList* freeList;
    QfPipelineSettings settings;
    int32_t reserved[2];  // cleared at open
    int32_t maxNodeCount;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfPipelineModuleOffset;

inline QfPipelineModule* QfPipelineModuleData() {
    return QfEngineExtension<QfPipelineModule>(QfPipelineModuleOffset);
}

// The module is open (between engine start and stop).
bool QfPipelineModuleIsOpen();
QfPacketHeap* QfPipelineModulePacketHeap();

// The scratch area: [bottom, top) of the block being compiled, narrowed to
// 8-byte boundaries. Both null when no compilation is under way.
void QfPipelineScratchSet(void* bottom, void* top);
void* QfPipelineScratchBottom();
void* QfPipelineScratchTop();
// As the public allocators, without recording an error.
void* QfPipelineScratchTakeTop(int32_t n);
void* QfPipelineScratchTakeBottom(int32_t n);

// The execution context (one at a time: pipelines do not execute recursively).
struct QfPipelineExecutionContext {
    int32_t status;
    QfPipeline* pipeline;
    void* data;
    QfPacketHeap* heap;
};
QfPipelineExecutionContext* QfPipelineModuleContext();

void* QfPipelineModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfPipelineModuleClose(void* instance, int32_t offset, int32_t size);
