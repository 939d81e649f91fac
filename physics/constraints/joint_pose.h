// Internal to the constraint rows: the geometry of one joint in this step
// (world attachment frames, relative rotation and its rate matrix, the
// separation of the two attachment points), the quaternion products the
// joint rows need, the limit tests shared by the rows and the row counts,
// and a small forward-mode derivative type used to take the gradient of a
// row's value with respect to the relative rotation.
#pragma once

#include <cmath>
#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/plugins/anim/quaternion.h"

struct QfpDyn;
struct QfpJoint;
struct QfpJointLimit;

struct QfpJointPose {
    QfpDyn* dynA;  // null for an end without a body
    QfpDyn* dynB;
    std::int32_t bodyA;  // position in the batch's body list, -1 without a body
    std::int32_t bodyB;
    QfQuat orientationA;  // world attachment frames
    QfQuat orientationB;
    QfMatrix frameA;
    QfMatrix frameB;
    QfQuat r;           // frame B relative to frame A: conj(qA) qB
    float rate[4][3];   // rows for r.w, r.x, r.y, r.z per unit angular velocity of B
    QfVector3 leverA;   // attachment point A - origin of body A
    QfVector3 leverB;   // attachment point A - origin of body B
    QfVector3 d;        // attachment point A - attachment point B
    QfVector3 axes[3];  // axes of attachment frame B
    float e[3];         // axes[i] . d
    float swingCosine;  // 1 - 2 (r.y^2 + r.z^2)
};

void QfpJointPoseCompute(QfpJointPose* pose, const QfpJoint* joint);

inline QfQuat QfpQuatMul(const QfQuat& a, const QfQuat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline QfQuat QfpQuatConj(const QfQuat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Limit tests. Distance: beyond the limit's distance. Twist: the test value
// r.x^2 c^2 - r.w^2 (1 - c^2), positive beyond twice the angle of c. Swing:
// outside the ellipse of the limit's two swing cosines (each capped below 1).
inline constexpr float qfpJOINTSWINGCOSINECAP = 0.999999f;
float QfpJointTwistTest(const QfQuat& r, float cosine);
bool QfpJointSwingOutside(const QfQuat& r, const QfpJointLimit* limit);

// A value with its derivatives by the four components of r (w, x, y, z).
struct QfpRowDual {
    float v;
    float d[4];
};
inline QfpRowDual QfpRowDualConst(float v) { return {v, {0, 0, 0, 0}}; }
// The components of r as variables: w, x, y, z.
inline void QfpRowDualVariables(const QfQuat& r, QfpRowDual out[4]) {
    const float values[4] = {r.w, r.x, r.y, r.z};
    for (int k = 0; k < 4; ++k) {
        out[k] = QfpRowDualConst(values[k]);
        out[k].d[k] = 1.0f;
    }
}
inline QfpRowDual operator+(const QfpRowDual& a, const QfpRowDual& b) {
    return {a.v + b.v, {a.d[0] + b.d[0], a.d[1] + b.d[1], a.d[2] + b.d[2], a.d[3] + b.d[3]}};
}
inline QfpRowDual operator-(const QfpRowDual& a, const QfpRowDual& b) {
    return {a.v - b.v, {a.d[0] - b.d[0], a.d[1] - b.d[1], a.d[2] - b.d[2], a.d[3] - b.d[3]}};
}
inline QfpRowDual operator*(const QfpRowDual& a, const QfpRowDual& b) {
    QfpRowDual o{a.v * b.v, {}};
    for (int k = 0; k < 4; ++k) o.d[k] = a.d[k] * b.v + a.v * b.d[k];
    return o;
}
inline QfpRowDual operator*(float s, const QfpRowDual& a) {
    return {s * a.v, {s * a.d[0], s * a.d[1], s * a.d[2], s * a.d[3]}};
}
inline QfpRowDual operator/(const QfpRowDual& a, const QfpRowDual& b) {
    QfpRowDual o{a.v / b.v, {}};
    for (int k = 0; k < 4; ++k) o.d[k] = (a.d[k] * b.v - a.v * b.d[k]) / (b.v * b.v);
    return o;
}
// Square root; a derivative of 0 at 0 (callers never differentiate there).
inline QfpRowDual QfpRowDualSqrt(const QfpRowDual& a) {
    const float s = std::sqrt(a.v > 0.0f ? a.v : 0.0f);
    QfpRowDual o{s, {}};
    for (int k = 0; k < 4; ++k) o.d[k] = s > 0.0f ? a.d[k] / (2.0f * s) : 0.0f;
    return o;
}
