/*
 * Defines the CVec3 constants and the free vector and angle helpers declared with it.
 * AnglesToDirection turns (pitch, heading) degrees into a unit vector with y up, and
 * DirectionToAngles turns a vector back into such angles with a zero third component.
 * IsInRangeAndCone uses both the distance and the cone tests on squared quantities, so it needs no
 * square root or inverse cosine.
 */
#include "ai/core/engine/vec3.h"

#include <cmath>

namespace Tavo {

const CVec3 CVec3::Zero(0.0f, 0.0f, 0.0f);
const CVec3 CVec3::UnitX(1.0f, 0.0f, 0.0f);
const CVec3 CVec3::UnitY(0.0f, 1.0f, 0.0f);
const CVec3 CVec3::UnitZ(0.0f, 0.0f, 1.0f);

CVec3 Vec3Add(const CVec3& a, const CVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
CVec3 Vec3Subtract(const CVec3& a, const CVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
CVec3 Vec3Scale(const CVec3& v, float s) { return {s * v.x, s * v.y, s * v.z}; }
CVec3 Vec3ScaleLeft(float s, const CVec3& v) { return Vec3Scale(v, s); }

// Takes one reciprocal and multiplies by it three times, instead of dividing three times.
CVec3 Vec3Divide(const CVec3& v, float s) {
    const float inverse = 1.0f / s;
    return {v.x * inverse, v.y * inverse, v.z * inverse};
}

float Vec3Dot(const CVec3& a, const CVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Vec3LengthSquared(const CVec3& v) { return Vec3Dot(v, v); }

CVec3 Vec3Cross(const CVec3& a, const CVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

CVec3 Vec3Normalized(const CVec3& v) { return Vec3Divide(v, std::sqrt(Vec3LengthSquared(v))); }

float WrapAngle180(float angle) {
    if (angle > 180.0f) return angle - 360.0f;
    if (angle < -180.0f) return angle + 360.0f;
    return angle;
}

float CosDegrees(float angle) { return std::cos(angle * kDegToRad); }
float SinDegrees(float angle) { return std::sin(angle * kDegToRad); }

// Example: angles (0, 90, 0) give cosPitch 1 and out (1, 0, about 0), which is +x; a pitch of 90
// gives y 1 and makes x and z nearly 0.
void AnglesToDirectionInto(const CVec3& angles, CVec3& out) {
    const float cosPitch = CosDegrees(angles.x);
    out.x = SinDegrees(angles.y) * cosPitch;
    out.y = SinDegrees(angles.x);
    out.z = CosDegrees(angles.y) * cosPitch;
}

CVec3 AnglesToDirection(const CVec3& angles) {
    CVec3 out;
    AnglesToDirectionInto(angles, out);
    return out;
}

// Example: v (1, 0, -1) has n.z below 0, so atan(-1) is -pi/4, plus pi gives 3pi/4, a heading of
// 135. With z exactly 0 the sign of x picks 90 or -90, and 0 when x is 0 too.
CVec3 DirectionToAngles(const CVec3& v) {
    const CVec3 n = Vec3Normalized(v);
    float heading;
    if (n.z != 0.0f) {
        heading = std::atan(n.x / n.z);
        if (n.z < 0.0f) heading += kPi;
    } else if (n.x > 0.0f) {
        heading = kHalfPi;
    } else if (n.x < 0.0f) {
        heading = -kHalfPi;
    } else {
        heading = 0.0f;
    }
    const float pitch = std::asin(n.y);
    return {pitch / kDegToRad, heading / kDegToRad, 0.0f};
}

// The angle test is e >= |d| cos(halfAngle) with both sides squared. Example: halfAngle 60 gives c
// 0.5; d (1, 0, 1) and axis (0, 0, 1) give dist2 2 and e 1, and 2 * 0.25 <= 1, so a point 45
// degrees off is inside.
bool IsInRangeAndCone(const CVec3& point, const CVec3& apex, const CVec3& axis, float halfAngle,
                      float range) {
    const CVec3 d = Vec3Subtract(point, apex);
    const float dist2 = Vec3Dot(d, d);
    // Distances are compared squared, and a negative range skips the test.
    if (range >= 0.0f && range * range < dist2) return false;
    const float c = CosDegrees(halfAngle);
    const float e = Vec3Dot(d, axis);
    // In front of the apex a cone wider than 90 degrees (c < 0) holds every point. Behind it only
    // such a cone can hold the point, when e squared is at most dist2 c squared.
    if (e >= 0.0f) {
        if (c < 0.0f) return true;
        return dist2 * c * c <= e * e;
    }
    if (c >= 0.0f) return false;
    return dist2 * c * c >= e * e;
}

}  // namespace Tavo
