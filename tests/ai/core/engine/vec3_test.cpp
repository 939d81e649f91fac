/*
 * Checks the vector and angle helpers: angle wrapping, conversion between directions and
 * pitch/heading pairs, basic arithmetic, and the combined range-and-cone test, mostly through
 * tables of inputs and expected results.
 */
#include "ai/core/engine/vec3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Tavo {
namespace {

// The wrap adds or subtracts 360 once. So 190 becomes -170, but 540 only reaches 180 and -600 only
// -240. Inputs more than one turn out stay outside the range, and both 180 and -180 are returned
// as given.
TEST(Vec3, WrapAngleTakesOneStepOnly) {
    const struct { float in, out; } cases[] = {
        {190.0f, -170.0f}, {-190.0f, 170.0f}, {540.0f, 180.0f}, {180.0f, 180.0f},
        {-180.0f, -180.0f}, {45.0f, 45.0f},  {-600.0f, -240.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(WrapAngle180(c.in), c.out) << c.in;
}

// Heading runs from +Z toward +X, so +X gives 90 and -X gives -90. The back-left quadrant comes
// out as 225, not -135, while front-left gives -45. Pitch is 90 for +Y, the third component is
// always 0, and length does not matter, as (0,0,5) shows.
TEST(Vec3, DirectionToAnglesUsesHeadingFromPlusZ) {
    const struct { CVec3 direction; float pitch, heading; } cases[] = {
        {{0, 0, 1}, 0, 0},     {{1, 0, 0}, 0, 90},    {{0, 0, -1}, 0, 180},
        {{-1, 0, -1}, 0, 225}, {{0, 1, 0}, 90, 0},    {{-1, 0, 0}, 0, -90},
        {{1, 0, -1}, 0, 135},  {{-1, 0, 1}, 0, -45},  {{0, 0, 5}, 0, 0}};
    for (const auto& c : cases) {
        const CVec3 a = DirectionToAngles(c.direction);
        EXPECT_NEAR(a.x, c.pitch, 1e-3f);
        EXPECT_NEAR(a.y, c.heading, 1e-3f);
        EXPECT_EQ(a.z, 0.0f);
    }
}

// Heading 90 gives the unit +X vector. For pitch 20 every heading in the list, including -60 and
// 225, comes back unchanged, so the conversion keeps the heading range DirectionToAngles produces.
TEST(Vec3, AnglesToDirectionRoundTrips) {
    const CVec3 east = AnglesToDirection({0, 90, 0});
    EXPECT_NEAR(east.x, 1.0f, 1e-6f);
    EXPECT_NEAR(east.y, 0.0f, 1e-6f);
    EXPECT_NEAR(east.z, 0.0f, 1e-6f);
    for (float heading : {-60.0f, 10.0f, 135.0f, 225.0f}) {
        CVec3 d;
        AnglesToDirectionInto({20.0f, heading, 0}, d);
        EXPECT_NEAR(Vec3LengthSquared(d), 1.0f, 1e-5f);
        const CVec3 back = DirectionToAngles(d);
        EXPECT_NEAR(back.x, 20.0f, 1e-3f);
        EXPECT_NEAR(back.y, heading, 1e-3f);
    }
}

TEST(Vec3, ArithmeticAndNormalisation) {
    const CVec3 a(1, 2, 3), b(4, 5, 6);
    // Vec3Subtract(b, a) is b minus a, and UnitX cross UnitY gives +Z.
    const CVec3 sum = Vec3Add(a, b), diff = Vec3Subtract(b, a), cross = Vec3Cross(CVec3::UnitX, CVec3::UnitY);
    EXPECT_EQ(sum.x, 5); EXPECT_EQ(sum.y, 7); EXPECT_EQ(sum.z, 9);
    EXPECT_EQ(diff.x, 3); EXPECT_EQ(diff.y, 3); EXPECT_EQ(diff.z, 3);
    EXPECT_EQ(cross.x, 0); EXPECT_EQ(cross.y, 0); EXPECT_EQ(cross.z, 1);
    // 1*4 + 2*5 + 3*6 = 32.
    EXPECT_EQ(Vec3Dot(a, b), 32.0f);
    EXPECT_EQ(Vec3Scale(a, 2).z, 6.0f);
    EXPECT_EQ(Vec3ScaleLeft(2, a).y, 4.0f);
    EXPECT_FLOAT_EQ(Vec3Divide(b, 2).x, 2.0f);
    // (3,0,4) has length 5, so its normalised form has squared length 1.
    EXPECT_FLOAT_EQ(Vec3LengthSquared(Vec3Normalized({3, 0, 4})), 1.0f);
    // No guard: the caller must not normalise a zero vector.
    EXPECT_FALSE(std::isfinite(Vec3Normalized(CVec3::Zero).x));
}

// The range test includes its boundary: distance 10 passes a range of 10, and 10.01 fails it. A
// range of -1 turns the distance check off, since points at distance 1 to 5 still pass.
TEST(Vec3, RangeAndConeEdges) {
    const CVec3 apex(0, 0, 0), axis(0, 0, 1);
    // A half-angle above 90 reaches behind the apex: (5,0,-1) lies about 101 degrees off the axis
    // and is inside a 120-degree cone. A point exactly at 90 degrees, with a dot product of zero,
    // is inside a 90-degree cone.
    const struct { CVec3 point; float halfAngle, range; bool inside; const char* what; } cases[] = {
        {{1, 0, 0}, 90, -1, true, "e = 0 is inside a 90-degree cone"},
        {{1, 0, 1}, 90, -1, true, "in front"},
        {{0, 0, -1}, 90, -1, false, "behind"},
        {{std::sin(61 * kDegToRad), 0, std::cos(61 * kDegToRad)}, 60, -1, false, "61 vs 60"},
        {{std::sin(59 * kDegToRad), 0, std::cos(59 * kDegToRad)}, 60, -1, true, "59 vs 60"},
        {{0, 0, 10}, 30, 10, true, "range exactly 10"},
        {{0, 0, 10.01f}, 30, 10, false, "just past the range"},
        {{0, 0, -5}, 180, 10, true, "180 accepts everything in range"},
        {{5, 0, -1}, 120, -1, true, "a wide cone reaches behind the apex"},
        {{0, 0, -5}, 100, -1, false, "100-degree cone stops short of straight behind"},
        {{0, 0, 0}, 10, 0, true, "the apex is always inside"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsInRangeAndCone(c.point, apex, axis, c.halfAngle, c.range), c.inside) << c.what;
    }
}

}  // namespace
}  // namespace Tavo
