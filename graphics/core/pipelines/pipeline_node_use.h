#pragma once
// graphics/core/pipelines/ holds pipeline nodes, their compiler and execution,
// and the packet heap.
//
// Node instances coming into and going out of use (internal to
// graphics/core): definition use counts, definition init and term, instance
// init and term, and the freeing of allocated definitions.
#include <cstdint>

#include "graphics/core/pipelines/pipeline.h"

// Definition use count + 1 (its init when it was 0), then the instance init.
// 0, with everything undone, when either init fails.
int32_t QfPipelineNodeStartUse(QfPipelineNode* node, QfPipeline* pipeline);
// Instance term, definition use count - 1 (its term when it reaches 0).
void QfPipelineNodeEndUse(QfPipelineNode* node);
// Removes the nodes from first on (the node count becomes first). An
// allocated definition is freed when no unlocked node uses it and no node
// left in the pipeline names it.
void QfPipelineNodesRemove(QfPipeline* pipeline, int32_t first);
