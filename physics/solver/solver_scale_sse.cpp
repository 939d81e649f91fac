// Row scaling to a unit diagonal, four rows at a time with SSE: sigma from
// the reciprocal square-root estimate refined by one Newton step.
#include <emmintrin.h>

#include "physics/constraints/constraint_rows.h"
#include "physics/solver/solver_phases.h"
#include "physics/utils/physics_math.h"

namespace {

// Scales the three floats of a Jacobian slot, keeping the index in its
// fourth word bit for bit.
inline void ScaleSlot(float* slot, __m128 sigma, __m128 keepIndex) {
    const __m128 v = _mm_load_ps(slot);
    _mm_store_ps(slot, _mm_or_ps(_mm_andnot_ps(keepIndex, _mm_mul_ps(v, sigma)), _mm_and_ps(keepIndex, v)));
}

// Multiplies the bounds that are not the given infinity by root.
inline void ScaleBounds(float* bounds, __m128 root, __m128 infinity) {
    const __m128 b = _mm_load_ps(bounds);
    const __m128 finite = _mm_cmpneq_ps(b, infinity);
    _mm_store_ps(bounds, _mm_or_ps(_mm_and_ps(finite, _mm_mul_ps(b, root)), _mm_andnot_ps(finite, b)));
}

} // namespace

void QfpIntegrateScaleRowsSSE(QfpRowBlock* rows, const QfpMassBlock* worldInvSqrt, float invStep) {
    const std::int32_t groups = rows->jacobians.count / 4;
    const __m128 keepIndex = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    const __m128 lowest = _mm_set1_ps(-qfpMATHHUGE);
    const __m128 highest = _mm_set1_ps(qfpMATHHUGE);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    for (std::int32_t g = 0; g < groups; ++g) {
        const std::int32_t i = 4 * g;
        QfpJacobianRow* j = rows->jacobians.data + i;
        alignas(16) float sides[4];
        for (int l = 0; l < 4; ++l) {
            float s = 0.0f;
            if (j[l].bodyA >= 0) s += QfpIntegrateScaledRowSide(&j[l], 0, &worldInvSqrt[j[l].bodyA]);
            if (j[l].bodyB >= 0) s += QfpIntegrateScaledRowSide(&j[l], 1, &worldInvSqrt[j[l].bodyB]);
            sides[l] = s;
        }
        const __m128 d = _mm_add_ps(_mm_load_ps(sides),
                                    _mm_mul_ps(_mm_load_ps(rows->softness.data + i), _mm_set1_ps(invStep)));
        const __m128 y = _mm_rsqrt_ps(d);
        __m128 sigma = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), y),
                                  _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(d, _mm_mul_ps(y, y))));
        // Zero, infinite and NaN diagonals give an inert row, as in the
        // scalar form.
        const __m128 finite = _mm_cmple_ps(_mm_and_ps(d, absMask), highest);
        const __m128 usable = _mm_and_ps(_mm_cmpneq_ps(d, _mm_setzero_ps()), finite);
        sigma = _mm_and_ps(sigma, usable);
        const __m128 root = _mm_and_ps(_mm_mul_ps(d, sigma), usable);
        alignas(16) float lane[4];
        _mm_store_ps(lane, sigma);
        for (int l = 0; l < 4; ++l) {
            const __m128 s = _mm_set1_ps(lane[l]);
            ScaleSlot(j[l].linearA, s, keepIndex);
            ScaleSlot(j[l].angularA, s, keepIndex);
            ScaleSlot(j[l].linearB, s, keepIndex);
            ScaleSlot(j[l].angularB, s, keepIndex);
        }
        ScaleBounds(rows->positionLower.data + i, root, lowest);
        ScaleBounds(rows->velocityLower.data + i, root, lowest);
        ScaleBounds(rows->positionUpper.data + i, root, highest);
        ScaleBounds(rows->velocityUpper.data + i, root, highest);
        float* start = rows->velocityStart.data + i;
        _mm_store_ps(start, _mm_mul_ps(_mm_load_ps(start), root));
        float* softness = rows->softness.data + i;
        _mm_store_ps(softness, _mm_mul_ps(_mm_load_ps(softness), _mm_mul_ps(sigma, sigma)));
        float* target = rows->targetVelocity.data + i;
        _mm_store_ps(target, _mm_mul_ps(_mm_load_ps(target), sigma));
        float* value = rows->value.data + i;
        _mm_store_ps(value, _mm_mul_ps(_mm_load_ps(value), sigma));
    }
}
