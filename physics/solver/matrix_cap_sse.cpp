// The SSE forms of the solver's kernels: the four rows of a group in one
// register, every per-row array 16-byte aligned. They compute what the
// scalar forms compute, in the same order.
#include <emmintrin.h>

#include "physics/constraints/constraint_rows.h"
#include "physics/solver/matrix_cap.h"
#include "physics/solver/matrix_cap_loop.h"

namespace {

// Per lane, this is the residual change of the four rows of b's group for a body velocity change
// du. It sums linear x, y, z and then angular x, y, z, the same order the scalar form uses.
inline __m128 BlockDot(const QfpBodyBlock& b, const __m128 du[6]) {
    __m128 sum = _mm_mul_ps(_mm_load_ps(b.row[0]), du[0]);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(b.row[1]), du[1]));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(b.row[2]), du[2]));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(b.row[3]), du[3]));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(b.row[4]), du[4]));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(b.row[5]), du[5]));
    return sum;
}

// The all-ones lanes of a comparison, ANDed with the bits of 1.0f, give 1.0f, and zero lanes give
// 0.0f; these are the values flagU and flagL hold.
inline __m128 Flag(__m128 differs) { return _mm_and_ps(differs, _mm_set1_ps(1.0f)); }

} // namespace

// Fills the batch's velocity residual and rewrites each block in place to its scaled form. The
// blocks must therefore still hold the raw transposed Jacobian, and a second call would scale them
// again.
void QfpMatrixCapRhsSSE(QfpSolverBatch* batch, const QfpRowBlock* rows, const QfpDynVectorPair* freeMotion,
                        const QfpMassBlock* worldInvSqrt, float h) {
    float* residual = batch->velocityResidual;
    const std::int32_t groups = batch->groupCount;
    for (std::int32_t g = 0; g < groups; ++g) _mm_store_ps(residual + 4 * g, _mm_setzero_ps());
    for (std::int32_t b = 0; b < batch->bodyCount; ++b) {
        const QfpDynVectorPair& fm = freeMotion[b];
        const __m128 motion[6] = {_mm_set1_ps(fm.linear.v.x),  _mm_set1_ps(fm.linear.v.y),
                                  _mm_set1_ps(fm.linear.v.z),  _mm_set1_ps(fm.angular.v.x),
                                  _mm_set1_ps(fm.angular.v.y), _mm_set1_ps(fm.angular.v.z)};
        const float (&w)[3][4] = worldInvSqrt[b].m;
        const __m128 sm = _mm_set1_ps(w[0][3]);
        __m128 a[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) a[r][c] = _mm_set1_ps(w[r][c]);
        }
        const std::int32_t first = batch->bodyFirstBlock[b];
        for (std::int32_t j = first; j < first + batch->bodyBlockCount[b]; ++j) {
            QfpBodyBlock& block = batch->blocks[j];
            // blockGroup counts from the island's first group, hence the islandFirstGroup offset.
            // The free-motion term needs the unscaled block, so it is added before the scaling
            // below.
            float* r = residual + 4 * (batch->islandFirstGroup[batch->blockIsland[j]] + batch->blockGroup[j]);
            _mm_store_ps(r, _mm_add_ps(_mm_load_ps(r), BlockDot(block, motion)));
            // Linear rows are multiplied by the scalar w[0][3]. Angular rows become the 3x3 part
            // of w times the block's three angular rows, lane by lane.
            for (int k = 0; k < 3; ++k) _mm_store_ps(block.row[k], _mm_mul_ps(_mm_load_ps(block.row[k]), sm));
            const __m128 a0 = _mm_load_ps(block.row[3]);
            const __m128 a1 = _mm_load_ps(block.row[4]);
            const __m128 a2 = _mm_load_ps(block.row[5]);
            for (int k = 0; k < 3; ++k) {
                const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[k][0], a0), _mm_mul_ps(a[k][1], a1)),
                                            _mm_mul_ps(a[k][2], a2));
                _mm_store_ps(block.row[3 + k], v);
            }
        }
    }
    // Per row, residual -= (target - stiffness * value / h) / h. For example, target 2, stiffness
    // 0.5, value 0.1 and h 0.01 give a spring of 5 and an aim of -300, so the residual rises by
    // 300.
    const __m128 step = _mm_set1_ps(h);
    for (std::int32_t g = 0; g < groups; ++g) {
        const std::int32_t i = 4 * g;
        const __m128 spring = _mm_div_ps(_mm_mul_ps(_mm_load_ps(rows->stiffnessFraction.data + i),
                                                    _mm_load_ps(rows->value.data + i)),
                                         step);
        const __m128 aim = _mm_div_ps(_mm_sub_ps(_mm_load_ps(rows->targetVelocity.data + i), spring), step);
        _mm_store_ps(residual + i, _mm_sub_ps(_mm_load_ps(residual + i), aim));
    }
}

// Considers the rows whose multiplier may move the way the residual asks: a positive residual with
// the multiplier off its lower bound, or a negative one off its upper. Among them it picks the
// largest absolute residual above tolerance; ties go to the earlier group, then the lower lane. It
// answers 0, with -1 and -1, when no row qualifies.
std::int32_t QfpMatrixCapSelectRowSSE(const QfpMatrixCapRows* rows, std::int32_t groupCount, float tolerance,
                                      std::int32_t* outGroup, std::int32_t* outLane) {
    const __m128 tol = _mm_set1_ps(tolerance);
    const __m128 negTol = _mm_set1_ps(-tolerance);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    float best = tolerance;
    std::int32_t group = -1;
    std::int32_t lane = -1;
    for (std::int32_t g = 0; g < groupCount; ++g) {
        const std::int32_t i = 4 * g;
        const __m128 r = _mm_load_ps(rows->residual + i);
        const __m128 down = _mm_cmpgt_ps(_mm_mul_ps(r, _mm_load_ps(rows->flagL + i)), tol);
        const __m128 up = _mm_cmplt_ps(_mm_mul_ps(r, _mm_load_ps(rows->flagU + i)), negTol);
        // Violations of the qualifying rows, 0 elsewhere.
        const __m128 v = _mm_and_ps(_mm_or_ps(down, up), _mm_and_ps(r, absMask));
        // Swapping neighbours and then halves spreads the largest value of v to all four lanes.
        __m128 m = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
        m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
        const float largest = _mm_cvtss_f32(m);
        if (largest > best) {
            // For example, residuals 0.2, -0.5, 0.5, 0.1 with all flags 1 and tolerance 0.1 give v
            // = 0.2, 0.5, 0.5, 0. Lanes 1 and 2 match the maximum, the mask is 0b0110, and its
            // lowest set bit picks lane 1.
            const int at = _mm_movemask_ps(_mm_cmpeq_ps(v, m));
            best = largest;
            group = g;
            lane = __builtin_ctz(static_cast<unsigned>(at));
        }
    }
    *outGroup = group;
    *outLane = lane;
    return group >= 0;
}

float QfpMatrixCapUpdateRowSSE(QfpMatrixCapRows* rows, std::int32_t group, std::int32_t lane) {
    const std::int32_t i = 4 * group + lane;
    const __m128 old = _mm_load_ss(rows->multiplier + i);
    const __m128 lower = _mm_load_ss(rows->lower + i);
    const __m128 upper = _mm_load_ss(rows->upper + i);
    // Each bound is the second operand, which SSE min and max return for a NaN lane, so a NaN ends
    // on a bound as in the scalar form.
    const __m128 x = _mm_max_ss(_mm_min_ss(_mm_sub_ss(old, _mm_load_ss(rows->residual + i)), upper), lower);
    _mm_store_ss(rows->multiplier + i, x);
    _mm_store_ss(rows->flagU + i, Flag(_mm_cmpneq_ss(x, upper)));
    _mm_store_ss(rows->flagL + i, Flag(_mm_cmpneq_ss(x, lower)));
    return _mm_cvtss_f32(_mm_sub_ss(x, old));
}

// Spreads a multiplier change d to every row of the island that shares a body with this row. d
// times the row's own scaled block column is the body's scaled velocity change, which is dotted
// with each of that body's blocks. The row's own block is among them, so its diagonal term comes
// in here too.
void QfpMatrixCapPropagateSSE(QfpMatrixCapRows* rows, std::int32_t group, std::int32_t lane, float d) {
    const QfpGroupBlocks& g = rows->groups[group];
    for (std::int32_t side = 0; side < 2; ++side) {
        const std::int32_t body = g.body[side];
        if (body < 0) continue;
        const QfpBodyBlock& own = rows->blocks[g.slot[side]];
        __m128 du[6];
        for (int k = 0; k < 6; ++k) du[k] = _mm_set1_ps(d * own.row[k][lane]);
        // rows->blocks starts at the island's first block, so the body's first block is taken
        // island-relative.
        const std::int32_t first = rows->bodyIslandFirstBlock[body];
        const std::int32_t end = first + rows->bodyBlockCount[body];
        for (std::int32_t j = first; j < end; ++j) {
            float* r = rows->residual + 4 * rows->blockGroup[j];
            _mm_store_ps(r, _mm_add_ps(_mm_load_ps(r), BlockDot(rows->blocks[j], du)));
        }
    }
    const std::int32_t i = 4 * group + lane;
    rows->residual[i] = rows->residual[i] + d * (rows->softness[i] * rows->invStep);
}

// Flags are set from the multipliers as they stand, start values included, because selection reads
// them before any update. Returns the iterations used.
std::int32_t QfpMatrixCapSolveSSE(QfpMatrixCapRows* rows, std::int32_t allowance, float tolerance) {
    for (std::int32_t g = 0; g < rows->groupCount; ++g) {
        const std::int32_t i = 4 * g;
        const __m128 m = _mm_load_ps(rows->multiplier + i);
        _mm_store_ps(rows->flagU + i, Flag(_mm_cmpneq_ps(m, _mm_load_ps(rows->upper + i))));
        _mm_store_ps(rows->flagL + i, Flag(_mm_cmpneq_ps(m, _mm_load_ps(rows->lower + i))));
    }
    return QfpMatrixCapIterate<QfpMatrixCapSelectRowSSE, QfpMatrixCapUpdateRowSSE, QfpMatrixCapPropagateSSE>(
        rows, allowance, tolerance);
}
