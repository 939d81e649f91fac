#pragma once
// graphics/core/pipelines/ holds pipeline nodes, their compiler and execution,
// and the packet heap.
//
// The memory block of a pipeline (internal to graphics/core). Its layout for
// c node places: c node records, c input records, c output arrays of 32
// indices; a compiled pipeline's results follow the n places it uses. Every
// pointer into the block is re-derived here after each move, so callers keep
// node indices, never pointers, across a lock, an add or an unlock.
#include <cstddef>
#include <cstdint>

#include "graphics/core/pipelines/pipeline.h"

constexpr uint32_t qfPIPELINEBLOCKHINT = 0x1030409;       // first made
constexpr uint32_t qfPIPELINEBLOCKGROWNHINT = 0x1040409;  // grown or shrunk

// Bytes of a layout holding capacity node places.
size_t QfPipelineLayoutBytes(int32_t capacity);

// Gives the block bytes bytes (making it when there is none), re-deriving
// every pointer into it. False, changing nothing, without memory.
bool QfPipelineBlockResize(QfPipeline* pipeline, size_t bytes, uint32_t hint);

// Lays the node places out again for capacity places (at least the node
// count, within the block). Compiled results are dropped first.
void QfPipelineSetCapacity(QfPipeline* pipeline, int32_t capacity);

// Re-derives the node array, every output array and input record from the
// block and its capacity.
void QfPipelineRelink(QfPipeline* pipeline);

// Forgets the compiled results (slot tables, routing, private data, slot
// maps, packet template, cluster table).
void QfPipelineClearCompiled(QfPipeline* pipeline);

// Makes the block hold the layout for the larger of count and the largest
// node count (the capacity answered), or answers 0 without memory.
int32_t QfPipelineBlockMakeRoom(QfPipeline* pipeline, int32_t count);

// Lays the pipeline out for editing: compiled results dropped, room for the
// largest node count when the block can be grown to it (else the nodes keep
// their places and the next add grows the block).
void QfPipelineLayOutLocked(QfPipeline* pipeline);
