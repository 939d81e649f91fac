// Body preparation: what the solver needs of each body, in the world frame.
#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "physics/solver/solver_phases.h"
#include "physics/utils/physics_math.h"

namespace {

// m (columns 0-2 of a mass block) times v.
QfVector3 Apply(const float (&m)[3][4], const QfVector3& v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// The gyroscopic torque (I w) x w, corrected so that the step does not add
// rotational energy.
QfVector3 GyroscopicTorque(const QfpMassBlock& mass, const QfMatrix& frame, const QfVector3& w, float h) {
    float inertia[3][4];
    QfpIntegrateWorldInertia(inertia, mass.m, &frame);
    const QfVector3 l = Apply(inertia, w);
    QfVector3 g = QfV3Cross(l, w);
    const float g2 = QfV3Dot(g, g);
    if (!(g2 > qfpMATHTINY)) return {0.0f, 0.0f, 0.0f};
    const float y = h * h * std::sqrt(g2) * QfV3Dot(w, w) / 4.0f;
    if (y > qfpMATHTINY) {
        const float k = QfV3Dot(w, l) / 2.0f;
        const float hh = std::sqrt((k + y) / k);
        g = QfV3Scale(QfV3Add(g, QfV3Scale(l, (1.0f - hh) / h)), 1.0f / hh);
    }
    return g;
}

// Grows the inertia whose inverse square root is w's 3x3 by `added`: with
// the mean inverse moment k (a third of the trace of A_w^2), every moment
// m becomes m (1 + added k), which for a scalar inertia is m + added.
void GrowInertia(QfpMassBlock* w, float added) {
    float (&m)[3][4] = w->m;
    float trace = 0.0f;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) trace += m[r][c] * m[r][c];
    }
    const float f = 1.0f / std::sqrt(1.0f + added * trace / 3.0f);
    if (!std::isfinite(f)) return;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] *= f;
    }
}

} // namespace

void QfpIntegrateWorldInertia(float out[3][4], const float in[3][4], const QfMatrix* frame) {
    // R's columns are the frame's axis rows: R[i][k] = axis_k[i].
    const QfVector3 axes[3] = {frame->right, frame->up, frame->at};
    float r[3][3];
    for (int k = 0; k < 3; ++k) {
        r[0][k] = axes[k].x;
        r[1][k] = axes[k].y;
        r[2][k] = axes[k].z;
    }
    float t[3][3];  // in R^T
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) t[k][j] = in[k][0] * r[j][0] + in[k][1] * r[j][1] + in[k][2] * r[j][2];
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = r[i][0] * t[0][j] + r[i][1] * t[1][j] + r[i][2] * t[2][j];
    }
}

void QfpIntegratePrepareBodies(QfpDynArrays* arrays, const std::int32_t* bodies, std::int32_t count,
                               QfpMassBlock* outWorldInvSqrt, QfpDynVectorPair* outFreeMotion, float h,
                               const float* turnInertia) {
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t b = bodies[k];
        const QfpMassBlock& inv = arrays->invSqrtMass.data[b];
        const QfMatrix& frame = arrays->frame.data[b];
        const QfpDynVectorPair& v = arrays->velocity.data[b];
        QfpDynVectorPair& accumulators = arrays->forceTorque.data[b];
        QfpMassBlock& w = outWorldInvSqrt[k];
        w = {};
        const bool full = (arrays->flags.data[b] & qfpDYNFULLTENSOR) != 0;
        if (full) {
            QfpIntegrateWorldInertia(w.m, inv.m, &frame);
            const QfVector3 g = GyroscopicTorque(arrays->mass.data[b], frame, v.angular.v, h);
            accumulators.angular.v = QfV3Add(accumulators.angular.v, g);
        } else {
            const float s = inv.m[qfpMASSBLOCKSCALARROW][qfpMASSBLOCKSCALARCOLUMN];
            w.m[0][0] = w.m[1][1] = w.m[2][2] = s;
        }
        if (turnInertia != nullptr && turnInertia[k] > 0.0f) GrowInertia(&w, turnInertia[k]);
        const float sm = inv.m[qfpMASSBLOCKMASSROW][qfpMASSBLOCKSCALARCOLUMN];
        w.m[qfpMASSBLOCKMASSROW][qfpMASSBLOCKSCALARCOLUMN] = sm;
        const float invH = 1.0f / h;
        QfpDynVectorPair& fm = outFreeMotion[k];
        fm = {};
        fm.linear.v = QfV3Add(QfV3Scale(accumulators.linear.v, sm * sm), QfV3Scale(v.linear.v, invH));
        fm.angular.v = QfV3Add(Apply(w.m, Apply(w.m, accumulators.angular.v)), QfV3Scale(v.angular.v, invH));
    }
}
