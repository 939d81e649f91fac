// The simulation pipeline's record as far as its memory goes: the lists that
// live for a step and the working areas of its stages, all carved at
// creation from two scratch blocks (pipeline_scratch.h) so that no stage
// allocates. The stages themselves join the record in their own files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/src/core/batch/src/batch.h"
#include "physics/src/core/context/src/context_settings.h"
#include "physics/src/core/context/src/force_record.h"
#include "physics/src/core/partition/src/partition.h"
#include "physics/src/core/pipeline/src/pipeline_layout.h"

struct QfpContext;
struct QfpObj;
struct QfpJoint;
struct QfpRefPair;
struct QfpNormalLoadCache;

// One carved area: where it starts and how many bytes it holds.
struct QfpPipelineArea {
    std::uint8_t* start;
    std::size_t size;
};

struct QfpPipeline {
    std::int32_t fastMotionCapacity;  // settings word 15
    std::int32_t islandRowLimit;      // settings word 11
    std::int32_t batchRowLimit;       // settings word 10
    std::uint32_t placement;          // settings word 0
    std::int32_t objectSlots;         // settings word 2
    std::int32_t bodies;              // settings word 5
    QfpContext* context;
    QfpObj** activeObjects;
    std::int32_t activeCount, activeCapacity;
    QfpRefPair* pairs;
    std::int32_t pairCount, pairCapacity;
    std::uint8_t* contacts;  // contact records, QfpScratchUnitsGet().contact bytes each
    std::int32_t contactCount, contactCapacity;
    QfpForceRecord* forces;  // one per contact record
    QfpJoint** joints;
    std::int32_t jointCount, jointCapacity;
    QfpFastTables fastTables;
    // The narrow phase's batch and the partition's records.
    QfpBatch batch;
    QfpPartitionWorkspace partition;
    QfpPartitionNode* partitionNodes;  // one per object slot
    QfpIslandList islands;
    QfpRowBudgetWorkspace budget;
    QfpNormalLoadCache* normalLoads;  // the contacts' loads from step to step
    // The areas, by the settings word that sizes them (16-30).
    QfpPipelineArea areas[qfpSETTINGSWORDS - qfpSETTINGSINPUTS];
    // Block 1 (shared) and block 2, 16-byte aligned.
    std::uint8_t* shared;
    std::size_t sharedSize;
    std::uint8_t* own;
    std::size_t ownSize;
};

// Plans the scratch (writing settings words 16-30), allocates both blocks and
// carves every area. Null, with nothing left allocated, when a size does not
// fit a settings word or an allocation fails.
QfpPipeline* QfpPipelineCreate(QfpContext* context, QfpContextSettings* settings, float worldScale);
// Frees the blocks and the record. Answers 1.
std::int32_t QfpPipelineDestroy(QfpPipeline* pipeline);
// The area sized by a settings word (16-30).
const QfpPipelineArea* QfpPipelineGetArea(const QfpPipeline* pipeline, std::int32_t word);
// Layout check for tests and debug asserts: every area lies 16-aligned
// inside its block, the areas of block 2 apart from each other, and every
// array of the fast tables and row budget inside its area. 1 when sound.
std::int32_t QfpPipelineCheckLayout(const QfpPipeline* pipeline);
