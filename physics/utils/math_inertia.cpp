/*
 * Works on 3x3 symmetric matrices for inertia tensors. It builds a tensor from principal moments
 * and a quaternion, and recovers moments and axes through cyclic Jacobi rotations.
 * QfpMathPrincipalAxes copies the tensor, diagonalises the copy with QfpMathJacobiEigen, and turns
 * the eigenvector columns into frame rows and then a quaternion. QfpMathInertiaFromPrincipal goes
 * the other way.
 */
#include <cmath>

#include "physics/utils/physics_math.h"

namespace {

// The rotation of a unit quaternion acting on column vectors: r[3 i + j].
void RotationOf(float r[9], const QfQuat& q) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    r[0] = 1.0f - 2.0f * (yy + zz);
    r[1] = 2.0f * (xy - wz);
    r[2] = 2.0f * (xz + wy);
    r[3] = 2.0f * (xy + wz);
    r[4] = 1.0f - 2.0f * (xx + zz);
    r[5] = 2.0f * (yz - wx);
    r[6] = 2.0f * (xz - wy);
    r[7] = 2.0f * (yz + wx);
    r[8] = 1.0f - 2.0f * (xx + yy);
}

// Only entries below the diagonal (j < i) start a swap, so each off-diagonal pair is exchanged
// exactly once.
void Transpose(float m[9]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < i; ++j) {
            const float t = m[3 * i + j];
            m[3 * i + j] = m[3 * j + i];
            m[3 * j + i] = t;
        }
    }
}

// Reads only the upper triangle (entries 01, 02 and 12); a symmetric matrix holds the same values
// below it.
float OffDiagonalSquares(const float a[9]) { return a[1] * a[1] + a[2] * a[2] + a[5] * a[5]; }

} // namespace

float* QfpMathInertiaFromPrincipal(float out[9], const QfpMassProps* principal) {
    // R is the engine's row-vector frame of the conjugate quaternion, which
    // is the column-vector rotation of the quaternion itself.
    float r[9];
    RotationOf(r, principal->axes);
    const float m[3] = {principal->moments.x, principal->moments.y, principal->moments.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // out[i][j] is the sum over k of R[i][k] m[k] R[j][k], which is R diag(m) R^T. With
            // the identity quaternion, R is the identity and out is diag(m).
            out[3 * i + j] = r[3 * i] * m[0] * r[3 * j] + r[3 * i + 1] * m[1] * r[3 * j + 1] +
                             r[3 * i + 2] * m[2] * r[3 * j + 2];
        }
    }
    return out;
}

// Changes only columns i and j. With c = 1 and s = 0, m stays as it was.
void QfpMathRotateColumns(float m[9], std::int32_t i, std::int32_t j, float c, float s) {
    for (int row = 0; row < 3; ++row) {
        const float ci = m[3 * row + i];
        const float cj = m[3 * row + j];
        m[3 * row + i] = c * ci - s * cj;
        m[3 * row + j] = c * cj + s * ci;
    }
}

std::int32_t QfpMathJacobiEigen(float a[9], float vectors[9], std::int32_t sweeps, float threshold) {
    // k % 4 == 0 selects indices 0, 4 and 8, the diagonal, so vectors starts as the identity.
    for (int k = 0; k < 9; ++k) {
        vectors[k] = (k % 4 == 0) ? 1.0f : 0.0f;
    }
    const float limit = threshold * threshold;
    // One sweep visits the pairs (1,0), (2,0) and (2,1). Sweeps count down, so a matrix already
    // under the limit returns the full sweep budget, and 0 means the budget ran out.
    while (OffDiagonalSquares(a) > limit && sweeps > 0) {
        for (int i = 1; i < 3; ++i) {
            for (int j = 0; j < i; ++j) {
                const float aij = a[3 * i + j];
                float c = 1.0f;
                float s = 0.0f;
                // A zero entry keeps c = 1 and s = 0, an identity rotation. Otherwise t is the
                // smaller-magnitude root of t^2 + 2 theta t - 1 = 0, which makes the new a[i][j] =
                // a_ij (c^2 - s^2) + c s (a_ii - a_jj) vanish while keeping |t| <= 1.
                if (aij != 0.0f) {
                    const float theta = (a[3 * j + j] - a[3 * i + i]) / (2.0f * aij);
                    const float root = std::sqrt(theta * theta + 1.0f);
                    const float t = theta > 0.0f ? 1.0f / (theta + root) : -1.0f / (root - theta);
                    c = 1.0f / std::sqrt(t * t + 1.0f);
                    s = t * c;
                }
                QfpMathRotateColumns(vectors, i, j, c, s);
                // a := J^T a J: rotate the columns, then (a being symmetric)
                // the columns of the transpose.
                QfpMathRotateColumns(a, i, j, c, s);
                // The final J^T a J is symmetric again, so no transpose is needed afterwards.
                Transpose(a);
                QfpMathRotateColumns(a, i, j, c, s);
            }
        }
        --sweeps;
    }
    return sweeps;
}

std::int32_t QfpMathPrincipalAxes(QfpMassProps* out, const float tensor[9]) {
    float a[9];
    float v[9];
    for (int k = 0; k < 9; ++k) {
        a[k] = tensor[k];
    }
    // On non-convergence it returns before writing anything, so *out keeps its previous contents.
    if (QfpMathJacobiEigen(a, v, 25, 1e-6f) == 0) {
        return 0;
    }
    // The eigenvectors (columns of v) become the frame's axis rows.
    QfMatrix frame{};
    frame.right = {v[0], v[3], v[6]};
    frame.up = {v[1], v[4], v[7]};
    frame.at = {v[2], v[5], v[8]};
    frame.flags = qfMATRIXORTHONORMAL;
    // The diagonal keeps the column order of v, so moments.x pairs with frame.right and so on;
    // nothing is sorted.
    out->moments = {a[0], a[4], a[8]};
    QfQuatFromMatrix(&out->axes, &frame);
    return 1;
}
