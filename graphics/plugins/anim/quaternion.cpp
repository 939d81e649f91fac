/*
 * Turns the three axis rows of a 4x3 matrix into a quaternion, and rotates arrays of vectors by a
 * quaternion. The two functions share only the QfQuat layout and keep no state.
 */
#include "graphics/plugins/anim/quaternion.h"

std::int32_t QfQuatFromMatrix(QfQuat* out, const QfMatrix* matrix) {
    if (out == nullptr || matrix == nullptr) {
        return 0;
    }
    const QfVector3& r = matrix->right;
    const QfVector3& u = matrix->up;
    const QfVector3& a = matrix->at;
    // The trace is the sum of the diagonal r.x, u.y and a.z. For the identity it is 3, so s = 2, w
    // = 1 and x = y = z = 0.
    const float trace = a.z + r.x + u.y;
    // With a positive trace, s = sqrt(trace + 1) is above 1, so the divide in k cannot blow up.
    if (trace > 0.0f) {
        const float s = QfFastSqrt(trace + 1.0f);
        const float k = 0.5f / s;
        out->w = s * 0.5f;
        out->x = k * (u.z - a.y);
        out->y = k * (a.x - r.z);
        out->z = k * (r.y - u.x);
    } else if (r.x > u.y && a.z < r.x) {
        const float s = QfFastSqrt(r.x - (a.z + u.y) + 1.0f);
        const float k = 0.5f / s;
        out->x = s * 0.5f;
        out->w = k * (u.z - a.y);
        out->y = k * (u.x + r.y);
        out->z = k * (a.x + r.z);
    } else if (r.x <= u.y && u.y > a.z) {
        const float s = QfFastSqrt(u.y - (a.z + r.x) + 1.0f);
        const float k = 0.5f / s;
        out->y = s * 0.5f;
        out->w = k * (a.x - r.z);
        out->z = k * (a.y + u.z);
        out->x = k * (u.x + r.y);
    } else {
        const float s = QfFastSqrt(a.z - (u.y + r.x) + 1.0f);
        const float k = 0.5f / s;
        out->z = s * 0.5f;
        out->w = k * (r.y - u.x);
        out->x = k * (a.x + r.z);
        out->y = k * (a.y + u.z);
    }
    return 1;
}

QfVector3* QfQuatRotateVectors(QfVector3* out, const QfVector3* in, std::int32_t count,
                               const QfQuat* q) {
    // out = (w^2 - u.u) v + 2 (u.v) u + 2 w (u x v), with the products of two
    // taken once for the whole array.
    const float x2 = q->x + q->x;
    const float y2 = q->y + q->y;
    const float z2 = q->z + q->z;
    const float wx2 = q->w * x2;
    const float wy2 = q->w * y2;
    const float wz2 = q->w * z2;
    const float scale = q->w * q->w - (q->x * q->x + q->y * q->y + q->z * q->z);
    // A count of zero or less writes nothing and still answers out.
    for (std::int32_t i = 0; i < count; ++i) {
        const QfVector3 v = in[i];
        const float dot = q->x * v.x + q->y * v.y + q->z * v.z;
        out[i].x = scale * v.x + dot * x2 + (wy2 * v.z - wz2 * v.y);
        out[i].y = scale * v.y + dot * y2 + (wz2 * v.x - wx2 * v.z);
        out[i].z = scale * v.z + dot * z2 + (wx2 * v.y - wy2 * v.x);
    }
    return out;
}
