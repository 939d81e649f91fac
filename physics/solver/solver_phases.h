// The solver phases around the bounded iterative solve, for one batch of
// islands whose rows are built: body preparation (world inverse square roots
// of mass and inertia, gyroscopic torque, free motion), row scaling to a unit
// diagonal, per-body Jacobian blocks, the two passes (a position pass that
// displaces the bodies by a fraction of every constraint's error, a velocity
// pass that finds the constraint forces of the step), force gathering and the
// conversion of forces into accelerations and displacements.
//
// Arrays "by batch position" are indexed by a body's place in the batch's
// body list (the index the rows carry); the rigid-body arrays by the body's
// own index (bodies[position]).
#pragma once

#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "physics/context/dyn_arrays.h"
#include "physics/context/force_record.h"
#include "physics/solver/matrix_cap.h"

struct QfpJacobianRow;
struct QfpRowBlock;

// For every body of the list: its world inverse-square-root record (A_w =
// R A R^T of a full tensor, else the scalar's on the diagonal; 1/sqrt(mass)
// in row 0 column 3), the gyroscopic torque of a full-tensor body added to
// its torque accumulator (with the correction that keeps its energy), and
// its free-motion vector M^-1 F + v / h. Outputs by batch position.
// turnInertia (by batch position, or null) adds to each body's moments of
// inertia for the step (every moment grows by it for a scalar inertia; a
// full tensor grows by it times its mean inverse moment, so in proportion);
// the free motion and everything after it see the grown inertia.
void QfpIntegratePrepareBodies(QfpDynArrays* arrays, const std::int32_t* bodies, std::int32_t count,
                               QfpMassBlock* outWorldInvSqrt, QfpDynVectorPair* outFreeMotion, float h,
                               const float* turnInertia = nullptr);
// Columns 0-2 of out = R in R^T, R the frame's rotation (its rows are the
// body axes in the world). out must not be in.
void QfpIntegrateWorldInertia(float out[3][4], const float in[3][4], const QfMatrix* frame);

// Scales every row of the block to a unit diagonal: d = |s_m J_lin|^2 +
// |A_w J_ang|^2 of both sides + softness / h; sigma = 1/sqrt(d) (0 for d =
// 0); Jacobian, target velocity and value times sigma, softness times
// sigma^2, finite bounds times d sigma. worldInvSqrt by batch position.
void QfpIntegrateScaleRows(QfpRowBlock* rows, const QfpMassBlock* worldInvSqrt, float invStep);
// The same four rows at a time, sigma from the reciprocal square-root
// estimate and one Newton step.
void QfpIntegrateScaleRowsSSE(QfpRowBlock* rows, const QfpMassBlock* worldInvSqrt, float invStep);
// |s_m J_lin|^2 + |A_w J_ang|^2 of one side (0 = A, 1 = B) of a row.
float QfpIntegrateScaledRowSide(const QfpJacobianRow* row, std::int32_t side, const QfpMassBlock* record);

// Lays out the per-body blocks of the block's rows in batch: counts, first
// blocks (in the batch and in the island), each group's two slots, each
// block's group and island. Answers 1, or 0 (batch untouched beyond its
// counts) when the rows do not fit its capacities.
std::int32_t QfpIntegrateBuildBodyBlocks(QfpSolverBatch* batch, const QfpRowBlock* rows);
// out = the side's Jacobian of the four rows starting at group, transposed.
void QfpIntegrateTransposeGroup(QfpBodyBlock* out, const QfpJacobianRow* group, std::int32_t side);

// Force records and position-pass scratch (one per constraint) set to J^T
// lambda of each end from the velocity and the position multipliers; every
// body's total force = its accumulators + the forces of its constraints;
// displacement (by batch position) = the position pass's generalised force.
// forceRecords holds one record per constraint of the block.
void QfpIntegrateGatherForces(QfpDynArrays* arrays, const std::int32_t* bodies, std::int32_t count,
                              QfpDynVectorPair* displacement, QfpForceRecord* const* forceRecords,
                              QfpForceRecord* positionScratch, const QfpRowBlock* rows);
// out += (sum of J_lin lambda_k, sum of J_ang lambda_k) over the four rows
// starting at group, for one side.
void QfpIntegrateAccumulateGroupSide(QfpDynVectorPair* out, const QfpJacobianRow* group, const float lambda[4],
                                     std::int32_t side);
// acceleration = (s_m^2 F, A_w^2 T) of the total force; displacement (by
// batch position) likewise turned into a displacement.
void QfpIntegrateApplyInverseMass(QfpDynArrays* arrays, const std::int32_t* bodies, std::int32_t count,
                                  QfpDynVectorPair* displacement, const QfpMassBlock* worldInvSqrt);

// What one run of the phases over a batch needs beyond the row block.
struct QfpSolverPhaseInput {
    QfpDynArrays* arrays;
    const std::int32_t* bodies;        // the batch's body list
    std::int32_t bodyCount;
    QfpSolverBatch* batch;             // laid out for the block's capacities
    QfpMassBlock* worldInvSqrt;        // bodyCount, by batch position
    QfpDynVectorPair* freeMotion;      // bodyCount
    QfpDynVectorPair* displacement;    // bodyCount
    QfpForceRecord* const* forceRecords;  // one per constraint
    QfpForceRecord* positionScratch;   // per constraint
    float h;
    float diagonalAddition;            // added to every row's softness (0 by default)
    std::int32_t processorKind;        // qfpPROCESSORSSE picks the SSE forms
    std::int32_t positionBudget;       // 100 by default
    float positionTolerance;           // 1e-5
    std::int32_t velocityBudget;       // 300
    float velocityTolerance;           // 1e-5
    std::int32_t warmStart;            // 1: the velocity pass starts from the rows' starting multipliers
    std::int32_t velocitySmallIslandBudget;  // the velocity pass's QfpSolverBatch::smallIslandBudget
    const float* turnInertia;          // bodyCount, or null: see QfpIntegratePrepareBodies
};
// The phases in order after the rows: preparation, scaling, blocks, the
// right-hand sides, the position pass from zero multipliers, the velocity
// pass from the rows' starting multipliers (from zero without warmStart),
// forces and inverse mass. Answers 0 when the blocks did not fit the batch (nothing solved),
// else 1.
std::int32_t QfpIntegrateSolvePhases(const QfpSolverPhaseInput* in, QfpRowBlock* rows);
