// Row scaling to a unit diagonal, the scalar form.
#include <cmath>
#include <initializer_list>

#include "physics/constraints/constraint_rows.h"
#include "physics/solver/solver_phases.h"
#include "physics/utils/physics_math.h"

namespace {

void Scale3(float (&v)[3], float k) {
    v[0] *= k;
    v[1] *= k;
    v[2] *= k;
}

} // namespace

float QfpIntegrateScaledRowSide(const QfpJacobianRow* row, std::int32_t side, const QfpMassBlock* record) {
    const float* lin = side == 0 ? row->linearA : row->linearB;
    const float* ang = side == 0 ? row->angularA : row->angularB;
    const float (&m)[3][4] = record->m;
    const float sm = m[qfpMASSBLOCKMASSROW][qfpMASSBLOCKSCALARCOLUMN];
    const float l0 = sm * lin[0], l1 = sm * lin[1], l2 = sm * lin[2];
    const float a0 = m[0][0] * ang[0] + m[0][1] * ang[1] + m[0][2] * ang[2];
    const float a1 = m[1][0] * ang[0] + m[1][1] * ang[1] + m[1][2] * ang[2];
    const float a2 = m[2][0] * ang[0] + m[2][1] * ang[1] + m[2][2] * ang[2];
    return l0 * l0 + l1 * l1 + l2 * l2 + (a0 * a0 + a1 * a1 + a2 * a2);
}

void QfpIntegrateScaleRows(QfpRowBlock* rows, const QfpMassBlock* worldInvSqrt, float invStep) {
    const std::int32_t n = rows->jacobians.count;
    for (std::int32_t i = 0; i < n; ++i) {
        QfpJacobianRow& j = rows->jacobians.data[i];
        float d = 0.0f;
        if (j.bodyA >= 0) d += QfpIntegrateScaledRowSide(&j, 0, &worldInvSqrt[j.bodyA]);
        if (j.bodyB >= 0) d += QfpIntegrateScaledRowSide(&j, 1, &worldInvSqrt[j.bodyB]);
        d += rows->softness.data[i] * invStep;
        // A diagonal that is not finite (a body of mass 0 has an infinite
        // 1/sqrt(mass)) leaves the row inert like a zero one, so the bad body
        // does not spread NaN to the forces of the bodies it touches.
        const bool usable = d != 0.0f && std::isfinite(d);
        const float sigma = usable ? 1.0f / std::sqrt(d) : 0.0f;
        const float root = usable ? d * sigma : 0.0f;
        Scale3(j.linearA, sigma);
        Scale3(j.angularA, sigma);
        Scale3(j.linearB, sigma);
        Scale3(j.angularB, sigma);
        for (float* lower : {&rows->positionLower.data[i], &rows->velocityLower.data[i]}) {
            if (*lower != -qfpMATHHUGE) *lower *= root;
        }
        for (float* upper : {&rows->positionUpper.data[i], &rows->velocityUpper.data[i]}) {
            if (*upper != qfpMATHHUGE) *upper *= root;
        }
        rows->velocityStart.data[i] *= root;
        rows->softness.data[i] *= sigma * sigma;
        rows->targetVelocity.data[i] *= sigma;
        rows->value.data[i] *= sigma;
    }
}
