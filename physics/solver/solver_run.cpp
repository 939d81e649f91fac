// The solver phases of one batch, in order, after its rows were built.
#include "physics/constraints/constraint_rows.h"
#include "physics/solver/solver_phases.h"
#include "physics/solverutils/processor_probe.h"

std::int32_t QfpIntegrateSolvePhases(const QfpSolverPhaseInput* in, QfpRowBlock* rows) {
    // The processor kind picks the SSE or scalar form of scaling, right-hand sides, warm start and
    // the solve kernel.
    const bool sse = in->processorKind == qfpPROCESSORSSE;
    const float invStep = 1.0f / in->h;
    // Preparation comes first: scaling reads worldInvSqrt and the right-hand sides read the free
    // motion.
    QfpIntegratePrepareBodies(in->arrays, in->bodies, in->bodyCount, in->worldInvSqrt, in->freeMotion, in->h,
                              in->turnInertia);
    const std::int32_t n = rows->jacobians.count;
    // Added before scaling, so the extra softness counts in each diagonal and is then scaled by
    // sigma squared.
    if (in->diagonalAddition != 0.0f) {
        for (std::int32_t i = 0; i < n; ++i) rows->softness.data[i] += in->diagonalAddition;
    }
    if (sse) {
        QfpIntegrateScaleRowsSSE(rows, in->worldInvSqrt, invStep);
    } else {
        QfpIntegrateScaleRows(rows, in->worldInvSqrt, invStep);
    }
    QfpSolverBatch* batch = in->batch;
    // On 0 nothing is solved, yet the rows are already scaled and full-tensor accumulators already
    // hold the gyroscopic torque.
    if (!QfpIntegrateBuildBodyBlocks(batch, rows)) return 0;
    (sse ? QfpMatrixCapRhsSSE : QfpMatrixCapRhsX87)(batch, rows, in->freeMotion, in->worldInvSqrt, in->h);
    // The position pass's right-hand side is the scaled error times the row's fraction: value 0.2
    // with fraction 0.5 gives 0.1.
    for (std::int32_t i = 0; i < n; ++i) {
        batch->positionResidual[i] = rows->value.data[i] * rows->positionFraction.data[i];
        rows->positionMultiplier.data[i] = 0.0f;
        rows->velocityMultiplier.data[i] = 0.0f;
    }
    const QfpMatrixCapSolveFunc kernel = sse ? QfpMatrixCapSolveSSE : QfpMatrixCapSolveX87;
    const QfpMatrixCapPass position = {batch->positionResidual, rows->positionMultiplier.data,
                                       rows->positionLower.data, rows->positionUpper.data,
                                       batch->positionIterations};
    // The position pass runs with no small-island budget; the velocity pass's own is reset
    // afterwards so later uses of the batch do not inherit it.
    batch->smallIslandBudget = 0;
    QfpMatrixCapSolveIslands(batch, &position, rows->softness.data, invStep, in->positionBudget,
                             in->positionTolerance, kernel);
    const QfpMatrixCapPass velocity = {batch->velocityResidual, rows->velocityMultiplier.data,
                                       rows->velocityLower.data, rows->velocityUpper.data,
                                       batch->velocityIterations};
    // Warm starting replaces the velocity pass's zero start with the rows' starting multipliers,
    // already scaled by d sigma.
    if (in->warmStart) {
        QfpMatrixCapStartIslands(batch, &velocity, rows->softness.data, invStep, rows->velocityStart.data,
                                 sse ? QfpMatrixCapPropagateSSE : QfpMatrixCapPropagateX87);
    }
    batch->smallIslandBudget = in->velocitySmallIslandBudget;
    QfpMatrixCapSolveIslands(batch, &velocity, rows->softness.data, invStep, in->velocityBudget,
                             in->velocityTolerance, kernel);
    batch->smallIslandBudget = 0;
    QfpIntegrateGatherForces(in->arrays, in->bodies, in->bodyCount, in->displacement, in->forceRecords,
                             in->positionScratch, rows);
    QfpIntegrateApplyInverseMass(in->arrays, in->bodies, in->bodyCount, in->displacement, in->worldInvSqrt);
    return 1;
}
