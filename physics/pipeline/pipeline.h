// The simulation pipeline's record as far as its memory goes: the lists that
// live for a step and the working areas of its stages, all carved at
// creation from two scratch blocks (pipeline_scratch.h) so that no stage
// allocates. The stages themselves join the record in their own files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/batch/batch.h"
#include "physics/constraints/constraint_rows.h"
#include "physics/context/context_settings.h"
#include "physics/context/force_record.h"
#include "physics/partition/partition.h"
#include "physics/pipeline/pipeline_layout.h"
#include "physics/solver/matrix_cap.h"

struct QfpContext;
struct QfpObj;
struct QfpJoint;
struct QfpRefPair;
struct QfpNormalLoadCache;
struct QfpContact;

// One carved area: where it starts and how many bytes it holds.
struct QfpPipelineArea {
    std::uint8_t* start;
    std::size_t size;
};

// The solver's kernels, chosen once at creation by processor kind.
struct QfpPipelineKernels {
    QfpMatrixCapRhsFunc rhs;
    QfpMatrixCapSolveFunc solve;
    decltype(&QfpMatrixCapSolveIslands) passes;
};

// The island solve's working records, carved from the solver areas: the
// row block and solver batch of one batch, per batch position the world
// inverse square roots, free motion, displacement and the contacts' share of
// it, and per constraint a
// force-record pointer and the position pass's force record.
struct QfpPipelineSolverAreas {
    QfpRowBlock rows;
    QfpSolverBatch batch;
    QfpMassBlock* worldInvSqrt;
    QfpDynVectorPair* freeMotion;
    QfpDynVectorPair* displacement;
    QfpVector4* contactShift;  // the linear part of displacement that contact rows made
    float* turnInertia;        // what the bodies' joints add to their inertia (QfpJoint::turnInertia)
    QfpForceRecord** forceList;
    std::int32_t forceCount, forceCapacity;
    QfpForceRecord* positionScratch;
    // Per contact of the batch, the first row of its constraint.
    QfpContact** rowContacts;
    std::int32_t* rowFirst;
    std::int32_t rowListCount, rowListCapacity;
};

// What a step could not do, counted from creation (nothing else reports it;
// tests assert on it). Each counts events, not objects.
struct QfpPipelineStats {
    std::uint32_t pairListFull;     // gathers whose pair list filled (pairs may be lost)
    std::uint32_t contactsDropped;  // the narrow phase's contacts beyond the room
    std::uint32_t rowsDropped;      // rows refused by a full row block
    std::uint32_t unsolvedIslands;  // islands left unsolved by a batch that could not take them
    std::uint32_t frozenBodies;     // bodies whose state the step cannot use (not finite, or a speed, spin
                                    // or force whose square overflows), stopped where they were
    std::uint32_t fastMotionFull;   // fast bodies beyond the fast-motion capacity
};

struct QfpPipeline {
    // Parameters of the step.
    float timeStep;
    std::int32_t positionIterations;   // 100
    std::int32_t velocityIterations;   // 300
    // An island of n rows may iterate on to this / n^2 times in the
    // velocity pass when its share of velocityIterations is fewer (0: the
    // shares only; QfpSolverBatch::smallIslandBudget).
    // qfpSMALLISLANDBUDGET lets a leaning stack of five crates (60 rows)
    // iterate 6000 times, and its friction holds.
    std::int32_t velocitySmallIslandBudget;  // 0
    float restSpeed;                   // 0.1 x world scale
    float restSpin;                    // 0.6
    float restAcceleration;            // 2 x world scale
    float restAngularAcceleration;     // 10000
    float fastMotionFactor;            // 0.05
    float timeOfImpactAdvance;         // 0.05
    float timeOfImpactDepth;           // -0.16
    QfVector3 gravity;
    std::int32_t processorKind;        // qfpPROCESSOR*
    float positionTolerance;           // 1e-5
    float velocityTolerance;           // 1e-5
    float diagonalOffset;              // 0
    // 1: contacts start the velocity pass from the loads they carried last
    // step; 0: every multiplier starts at 0 (a stack needs many times the
    // budget to stand).
    std::int32_t warmStart;            // 1
    float worldScale;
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
    QfpPipelineKernels kernels;
    QfpPipelineSolverAreas solver;
    // The bodies the island solve collected (the manager's body-index list).
    std::int32_t solvedBodyCount;
    QfpPipelineStats stats;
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
// Sets the defaults and builds everything QfpPipelineCreate describes in a
// record the caller holds. Null, nothing left allocated, on failure (also
// when the island row limit exceeds the batch row limit).
QfpPipeline* QfpPipelineInit(QfpPipeline* pipeline, QfpContext* context, QfpContextSettings* settings,
                             float worldScale);
// Picks the solver kernels: SSE forms for qfpPROCESSORSSE, else scalar.
void QfpPipelineSetProcessorKind(QfpPipeline* pipeline, std::int32_t kind);
void QfpPipelineSetTimeStep(QfpPipeline* pipeline, float dt);
void QfpPipelineSetGravity(QfpPipeline* pipeline, const QfVector3* gravity);
// Frees the blocks and the record. Answers 1.
std::int32_t QfpPipelineDestroy(QfpPipeline* pipeline);
// The area sized by a settings word (16-30).
const QfpPipelineArea* QfpPipelineGetArea(const QfpPipeline* pipeline, std::int32_t word);
// Layout check for tests and debug asserts: every area lies 16-aligned
// inside its block, the areas of block 2 apart from each other, and every
// array of the fast tables and row budget inside its area. 1 when sound.
std::int32_t QfpPipelineCheckLayout(const QfpPipeline* pipeline);
