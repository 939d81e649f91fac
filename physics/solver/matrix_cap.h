// The bounded iterative solver. For one batch of islands it finds
// multipliers, each within its row's bounds, such that a row strictly inside
// its bounds has a zero residual, a row at its lower bound a residual that
// does not ask for less and a row at its upper bound one that does not ask
// for more. The rows arrive scaled to a unit diagonal, so one row is solved
// exactly by subtracting its residual from its multiplier; the solver
// greedily solves the most violated row and propagates the change through
// the per-body blocks to every row that shares a body.
//
// Two forms of every kernel: the scalar one (named X87 after the processor
// kind that selects it) and the SSE one, which handles the four rows of a
// group with packed instructions and needs 16-byte aligned arrays. Both
// compute the same values in the same order, so they select the same rows.
#pragma once

#include <cstdint>

#include "physics/context/dyn_arrays.h"
#include "physics/solver/solver_batch.h"

struct QfpRowBlock;

// One island's rows as the iteration kernel sees them: every per-row array
// starts at the island's first group, blocks at its first block.
struct QfpMatrixCapRows {
    float* residual;
    float* multiplier;
    const float* lower;
    const float* upper;
    const float* softness;  // scaled softness; a row's change d adds d softness / h to its residual
    float* flagU;
    float* flagL;
    const QfpGroupBlocks* groups;
    const QfpBodyBlock* blocks;
    const std::int32_t* blockGroup;            // per block, from the island's first group
    const std::int32_t* bodyIslandFirstBlock;  // per batch body
    const std::int32_t* bodyBlockCount;        // per batch body
    std::int32_t groupCount;
    float invStep;  // 1 / h
};

// Iteration kernel: solves one island with at most allowance iterations
// while a row's violation exceeds tolerance. Answers the iterations used.
using QfpMatrixCapSolveFunc = std::int32_t (*)(QfpMatrixCapRows* rows, std::int32_t allowance, float tolerance);
// Right-hand-side kernel: the velocity residuals of the batch from the free
// motion, then the blocks pre-multiplied for propagation.
using QfpMatrixCapRhsFunc = void (*)(QfpSolverBatch* batch, const QfpRowBlock* rows,
                                     const QfpDynVectorPair* freeMotion, const QfpMassBlock* worldInvSqrt,
                                     float h);

// velocityResidual = J . (free motion of each body) - (target - stiffness
// fraction x value / h) / h per row; then every block's linear part times
// the body's 1/sqrt(mass) and its angular part times the world inverse
// square root of its inertia. freeMotion and worldInvSqrt by batch position.
void QfpMatrixCapRhsX87(QfpSolverBatch* batch, const QfpRowBlock* rows, const QfpDynVectorPair* freeMotion,
                        const QfpMassBlock* worldInvSqrt, float h);
void QfpMatrixCapRhsSSE(QfpSolverBatch* batch, const QfpRowBlock* rows, const QfpDynVectorPair* freeMotion,
                        const QfpMassBlock* worldInvSqrt, float h);

std::int32_t QfpMatrixCapSolveX87(QfpMatrixCapRows* rows, std::int32_t allowance, float tolerance);
std::int32_t QfpMatrixCapSolveSSE(QfpMatrixCapRows* rows, std::int32_t allowance, float tolerance);

// The first row with the largest violation above tolerance: a row violates
// by its residual r when r L > threshold (it should and can decrease) or
// r U < -threshold (it should and can increase). Answers 1 with the row's
// group and lane, or 0 with group -1 when every row is within tolerance.
std::int32_t QfpMatrixCapSelectRowX87(const QfpMatrixCapRows* rows, std::int32_t groupCount, float tolerance,
                                      std::int32_t* outGroup, std::int32_t* outLane);
std::int32_t QfpMatrixCapSelectRowSSE(const QfpMatrixCapRows* rows, std::int32_t groupCount, float tolerance,
                                      std::int32_t* outGroup, std::int32_t* outLane);
// Solves one row: multiplier - residual clamped to its bounds, its flags
// recomputed. Answers the change of the multiplier.
float QfpMatrixCapUpdateRowX87(QfpMatrixCapRows* rows, std::int32_t group, std::int32_t lane);
float QfpMatrixCapUpdateRowSSE(QfpMatrixCapRows* rows, std::int32_t group, std::int32_t lane);
// Adds the row's multiplier change d to the residuals of every row that
// shares a body with it, and d softness / h to its own.
void QfpMatrixCapPropagateX87(QfpMatrixCapRows* rows, std::int32_t group, std::int32_t lane, float d);
void QfpMatrixCapPropagateSSE(QfpMatrixCapRows* rows, std::int32_t group, std::int32_t lane, float d);

// The pass driver: shares budget iterations among the batch's islands (each
// at least min(3, budget / islands), the rest by row count, what an island
// leaves unused passed on to the islands after it) and runs kernel on each
// island in batch order with tolerance. Records the iterations per island
// in pass->iterations and answers their total.
std::int32_t QfpMatrixCapSolveIslands(QfpSolverBatch* batch, const QfpMatrixCapPass* pass, const float* softness,
                                      float invStep, std::int32_t budget, float tolerance,
                                      QfpMatrixCapSolveFunc kernel);
// Starts a pass from the multipliers in start (per row, scaled; 0 where
// none): each one, clamped to its row's bounds, becomes the row's multiplier
// and its effect on every residual is propagated as a row update would.
// Answers how many rows started from a multiplier that is not 0.
using QfpMatrixCapPropagateFunc = void (*)(QfpMatrixCapRows* rows, std::int32_t group, std::int32_t lane, float d);
std::int32_t QfpMatrixCapStartIslands(QfpSolverBatch* batch, const QfpMatrixCapPass* pass, const float* softness,
                                      float invStep, const float* start, QfpMatrixCapPropagateFunc propagate);
// The island's window of the batch for one pass.
QfpMatrixCapRows* QfpMatrixCapIslandRows(QfpMatrixCapRows* out, QfpSolverBatch* batch, const QfpMatrixCapPass* pass,
                                         const float* softness, float invStep, std::int32_t island);
