#pragma once
// graphics/core/pipelines/ holds pipeline nodes, their compiler and execution,
// and the packet heap.
//
// The pipeline compiler (internal to graphics/core): decides which clusters
// every node sees and in which packet slot, sharing a slot along unchanged
// flows. Working records come from the top of the scratch area, results
// from its bottom (pipeline_module.h); nothing else is allocated.
#include <cstddef>
#include <cstdint>

#include "graphics/core/pipelines/pipeline.h"

// Number of distinct clusters of interest over the pipeline's nodes.
int32_t QfPipelineDistinctClusters(const QfPipeline* pipeline);

// Scratch bytes a compilation of the pipeline needs in the usual case (a
// pipeline whose flows need more slots than it has distinct clusters may
// need more, and then fails with core error 32).
size_t QfPipelineCompileBytes(const QfPipeline* pipeline);

// Compiles the pipeline's nodes, which are in execution order (every output
// names a later node), into the scratch area. Answers 0, or the core error
// code: 31 a null cluster of interest, 30 a cluster listed twice by one
// node, 29 a required cluster arriving invalid, 32 the scratch area is
// exhausted. Records nothing.
uint32_t QfPipelineCompile(QfPipeline* pipeline);
