// The scalar forms of the solver's kernels. Sums run in the same order as in
// the SSE forms (linear x, y, z, then angular x, y, z, added to the residual
// last), so both forms reach bit-identical residuals and select the same rows.
#include <cmath>

#include "physics/constraints/constraint_rows.h"
#include "physics/solver/matrix_cap.h"
#include "physics/solver/matrix_cap_loop.h"

namespace {

// The residual change of lane l of block b for a body velocity change du.
inline float BlockDot(const QfpBodyBlock& b, std::int32_t l, const float du[6]) {
    float sum = b.row[0][l] * du[0];
    sum = sum + b.row[1][l] * du[1];
    sum = sum + b.row[2][l] * du[2];
    sum = sum + b.row[3][l] * du[3];
    sum = sum + b.row[4][l] * du[4];
    sum = sum + b.row[5][l] * du[5];
    return sum;
}

} // namespace

// Computes the same result as the SSE form, lane by lane. The free-motion dot uses each lane
// before that lane is scaled, and the blocks are rewritten in place, so they must still be raw on
// entry.
void QfpMatrixCapRhsX87(QfpSolverBatch* batch, const QfpRowBlock* rows, const QfpDynVectorPair* freeMotion,
                        const QfpMassBlock* worldInvSqrt, float h) {
    float* residual = batch->velocityResidual;
    const std::int32_t n = 4 * batch->groupCount;
    for (std::int32_t i = 0; i < n; ++i) residual[i] = 0.0f;
    for (std::int32_t b = 0; b < batch->bodyCount; ++b) {
        const QfpDynVectorPair& fm = freeMotion[b];
        const float motion[6] = {fm.linear.v.x,  fm.linear.v.y,  fm.linear.v.z,
                                 fm.angular.v.x, fm.angular.v.y, fm.angular.v.z};
        const float (&w)[3][4] = worldInvSqrt[b].m;
        const float sm = w[0][3];
        const std::int32_t first = batch->bodyFirstBlock[b];
        for (std::int32_t j = first; j < first + batch->bodyBlockCount[b]; ++j) {
            QfpBodyBlock& block = batch->blocks[j];
            // The batch-wide group index is the island's first group plus the block's
            // island-relative group.
            const std::int32_t g = batch->islandFirstGroup[batch->blockIsland[j]] + batch->blockGroup[j];
            for (std::int32_t l = 0; l < 4; ++l) {
                residual[4 * g + l] = residual[4 * g + l] + BlockDot(block, l, motion);
                block.row[0][l] *= sm;
                block.row[1][l] *= sm;
                block.row[2][l] *= sm;
                // All three angular values are read before any is overwritten, because each new
                // angular row mixes all three through w.
                const float a0 = block.row[3][l], a1 = block.row[4][l], a2 = block.row[5][l];
                block.row[3][l] = w[0][0] * a0 + w[0][1] * a1 + w[0][2] * a2;
                block.row[4][l] = w[1][0] * a0 + w[1][1] * a1 + w[1][2] * a2;
                block.row[5][l] = w[2][0] * a0 + w[2][1] * a1 + w[2][2] * a2;
            }
        }
    }
    const float* target = rows->targetVelocity.data;
    const float* stiffness = rows->stiffnessFraction.data;
    const float* value = rows->value.data;
    for (std::int32_t i = 0; i < n; ++i) {
        // The spring part is evaluated as (stiffness * value) / h, then subtracted from the target
        // and divided by h, the same steps in the same order as the SSE form.
        residual[i] = residual[i] - (target[i] - stiffness[i] * value[i] / h) / h;
    }
}

// The threshold rises to |r| of each row taken, so a later row replaces it only with a strictly
// larger violation. The result is the first row with the largest qualifying |r| above tolerance,
// the same row the SSE form picks.
std::int32_t QfpMatrixCapSelectRowX87(const QfpMatrixCapRows* rows, std::int32_t groupCount, float tolerance,
                                      std::int32_t* outGroup, std::int32_t* outLane) {
    float threshold = tolerance;
    std::int32_t group = -1;
    std::int32_t lane = -1;
    for (std::int32_t g = 0; g < groupCount; ++g) {
        for (std::int32_t l = 0; l < 4; ++l) {
            const std::int32_t i = 4 * g + l;
            const float r = rows->residual[i];
            // With flags of 1 or 0, the left test holds only for a positive residual on a row off
            // its lower bound. The right test holds only for a negative residual on a row off its
            // upper bound.
            if (r * rows->flagL[i] > threshold || r * rows->flagU[i] < -threshold) {
                group = g;
                lane = l;
                threshold = std::fabs(r);
            }
        }
    }
    *outGroup = group;
    *outLane = lane;
    return group >= 0;
}

// Clamps old - residual into the bounds, refreshes this row's flags and returns the change. For
// example, a residual of 0.4 on an old value of 1 within bounds 0 and 10 gives -0.4.
float QfpMatrixCapUpdateRowX87(QfpMatrixCapRows* rows, std::int32_t group, std::int32_t lane) {
    const std::int32_t i = 4 * group + lane;
    const float old = rows->multiplier[i];
    const float lower = rows->lower[i];
    const float upper = rows->upper[i];
    float x = old - rows->residual[i];
    // The negated comparisons send a NaN to upper and then through lower's check, as SSE min and
    // max do.
    if (!(x < upper)) x = upper;
    if (!(x > lower)) x = lower;
    rows->multiplier[i] = x;
    rows->flagU[i] = x != upper ? 1.0f : 0.0f;
    rows->flagL[i] = x != lower ? 1.0f : 0.0f;
    return x - old;
}

// For each side with a body, du is d times the row's scaled block column. Each block of that body
// in the island then adds its dot with du to its group's four residuals.
void QfpMatrixCapPropagateX87(QfpMatrixCapRows* rows, std::int32_t group, std::int32_t lane, float d) {
    const QfpGroupBlocks& g = rows->groups[group];
    for (std::int32_t side = 0; side < 2; ++side) {
        const std::int32_t body = g.body[side];
        if (body < 0) continue;
        const QfpBodyBlock& own = rows->blocks[g.slot[side]];
        const float du[6] = {d * own.row[0][lane], d * own.row[1][lane], d * own.row[2][lane],
                             d * own.row[3][lane], d * own.row[4][lane], d * own.row[5][lane]};
        // These indices are island-relative, because rows->blocks and rows->residual both start at
        // the island's window.
        const std::int32_t first = rows->bodyIslandFirstBlock[body];
        const std::int32_t end = first + rows->bodyBlockCount[body];
        for (std::int32_t j = first; j < end; ++j) {
            const QfpBodyBlock& block = rows->blocks[j];
            float* r = rows->residual + 4 * rows->blockGroup[j];
            for (std::int32_t l = 0; l < 4; ++l) r[l] = r[l] + BlockDot(block, l, du);
        }
    }
    const std::int32_t i = 4 * group + lane;
    // The softness term comes on top of the diagonal share the row's own block added in the loop.
    rows->residual[i] = rows->residual[i] + d * (rows->softness[i] * rows->invStep);
}

// Flags come from the current multipliers first, so a row that starts at a bound is not selected
// to move past it.
std::int32_t QfpMatrixCapSolveX87(QfpMatrixCapRows* rows, std::int32_t allowance, float tolerance) {
    const std::int32_t n = 4 * rows->groupCount;
    for (std::int32_t i = 0; i < n; ++i) {
        rows->flagU[i] = rows->multiplier[i] != rows->upper[i] ? 1.0f : 0.0f;
        rows->flagL[i] = rows->multiplier[i] != rows->lower[i] ? 1.0f : 0.0f;
    }
    return QfpMatrixCapIterate<QfpMatrixCapSelectRowX87, QfpMatrixCapUpdateRowX87, QfpMatrixCapPropagateX87>(
        rows, allowance, tolerance);
}
