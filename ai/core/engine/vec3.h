// ai/core/engine/ holds the engine state, the host's flat interface, worlds,
// time budget and vectors.
//
// The AI engine's small vector value, the ray-cast result and the vector and
// angle helpers. World convention: y is up; headings are measured in the x-z
// plane from +z towards +x, pitch is the elevation, both in degrees.
#pragma once

#include <type_traits>

namespace Tavo {

// A plain 12-byte value: embedded by value everywhere, never used
// polymorphically, so it carries no virtual destructor.
class CVec3 {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr CVec3() = default;
    constexpr CVec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    static const CVec3 Zero;
    static const CVec3 UnitX;
    static const CVec3 UnitY;
    static const CVec3 UnitZ;
};
static_assert(sizeof(CVec3) == 12);
static_assert(std::is_trivially_copyable_v<CVec3>);

// Result of a ray cast against the game world: the fraction along the cast
// segment (1 when nothing was hit), the hit point and the hit normal (zero
// when nothing was hit).
class CRayHit {
public:
    float fraction = 1.0f;
    CVec3 point;
    CVec3 normal;
};
static_assert(sizeof(CRayHit) == 28);
static_assert(std::is_trivially_copyable_v<CRayHit>);

// Degrees to radians as a 32-bit float, and the engine's pi.
constexpr float kDegToRad = 0.017453293f;
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

CVec3 Vec3Add(const CVec3& a, const CVec3& b);
CVec3 Vec3Subtract(const CVec3& a, const CVec3& b);
CVec3 Vec3Scale(const CVec3& v, float s);
CVec3 Vec3ScaleLeft(float s, const CVec3& v);
CVec3 Vec3Divide(const CVec3& v, float s);
float Vec3Dot(const CVec3& a, const CVec3& b);
float Vec3LengthSquared(const CVec3& v);
CVec3 Vec3Cross(const CVec3& a, const CVec3& b);
// No guard: a zero vector gives non-finite components.
CVec3 Vec3Normalized(const CVec3& v);

// One step of 360 towards [-180, 180].
float WrapAngle180(float angle);
float CosDegrees(float angle);
float SinDegrees(float angle);

// angles = (pitch, heading, 0) in degrees.
CVec3 AnglesToDirection(const CVec3& angles);
void AnglesToDirectionInto(const CVec3& angles, CVec3& out);
// Heading is atan(x / z), plus pi when z < 0: its range is (-90, 270).
CVec3 DirectionToAngles(const CVec3& v);

// True when `point` lies within `range` of `apex` (a negative range means no
// limit) and at most `halfAngle` degrees off the unit `axis`.
bool IsInRangeAndCone(const CVec3& point, const CVec3& apex, const CVec3& axis, float halfAngle,
                      float range);

}  // namespace Tavo
