/*
 * Property and table tests for the float segment queries against sphere, plane, axis slab,
 * cylinder and torus, and for the normalise helper. The SegmentProperty tests draw random shapes
 * and segments and compare each query's answer code and fraction with a double-precision
 * brute-force search along the shape's signed distance field. The table tests pin exact
 * numerators, denominators and codes: 1 for a hit, 0 or -1 for a miss. The last test feeds odd
 * floats through every query and checks only the answer codes. Tests share no state; each builds
 * its own inputs.
 */
#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "physics/volume/volume_segment_utils.h"

namespace {

// A double-precision reference independent of the float code under test; F rounds to float only
// when values are handed to the queries, and most tests build their reference from the unrounded
// doubles.
struct V {
    double x, y, z;
};
V Sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V Add(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V Scale(V a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(V a) { return std::sqrt(Dot(a, a)); }
QfVector3 F(V v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }

// Brute force over a signed distance field: the first fraction in [0, 1]
// where the field reaches 0 (bisected from a fine sampling), or -1.
struct Crossing {
    double first = -1;    // first fraction where field <= 0
    double deepest = 1e30; // smallest field value seen: near 0 means grazing
};

// Two passes over 4001 evenly spaced samples (step 0.00025): the first records the smallest field
// value, the second finds the first sample at or below 0 and bisects back to the previous sample.
// With leaving set the field is negated, so a start inside finds where it first reaches the
// surface: from the cylinder's axis with radius 1 and v (4,0,3), that is t = 0.25.
Crossing FirstCrossing(const std::function<double(double)>& field, bool leaving = false) {
    Crossing c;
    const int samples = 4000;
    for (int i = 0; i <= samples; ++i) {
        const double t = static_cast<double>(i) / samples;
        c.deepest = std::fmin(c.deepest, leaving ? -field(t) : field(t));
    }
    double previousT = 0;
    for (int i = 0; i <= samples; ++i) {
        const double t = static_cast<double>(i) / samples;
        const double value = leaving ? -field(t) : field(t);
        if (value <= 0) {
            double lo = previousT, hi = t;
            // A start at or inside the surface is a crossing at 0; there is no earlier sample to
            // bisect from.
            if (i == 0) return c.first = 0, c;
            // Sixty halvings shrink the 0.00025 bracket by 2^-60, below double spacing on [0, 1];
            // hi is kept because its side of the bracket is at or below 0.
            for (int k = 0; k < 60; ++k) {
                const double mid = (lo + hi) / 2;
                ((leaving ? -field(mid) : field(mid)) <= 0 ? hi : lo) = mid;
            }
            c.first = hi;
            return c;
        }
        previousT = t;
    }
    return c;
}

// Checks one answer against brute force: a hit must be where the field
// first reaches 0, a miss (0 or -1) must see no crossing.
void Compare(std::int32_t code, QfpFraction fr, const Crossing& truth, double tolerance, int trial) {
    if (std::fabs(truth.deepest) < 1e-3) return;  // grazing: float and double may disagree
    // With no crossing, any code but 1 passes, so 0 and -1 both count as a miss.
    if (truth.first < 0) {
        ASSERT_NE(code, 1) << "trial " << trial << ": hit " << fr.num / fr.den << " where none is";
        return;
    }
    // The tolerance is in fraction units, not distance.
    ASSERT_EQ(code, 1) << "trial " << trial << ": missed the crossing at " << truth.first;
    ASSERT_NEAR(fr.num / fr.den, truth.first, tolerance) << "trial " << trial;
}

// The fixed seed makes every run draw the same trials, and each TEST_F gets a fresh fixture, so
// each test's sequence starts over.
class SegmentProperty : public ::testing::Test {
protected:
    std::mt19937 random{5115};
    V RandomPoint(double spread) {
        std::uniform_real_distribution<double> u(-spread, spread);
        return {u(random), u(random), u(random)};
    }
    // Normalising three normal draws gives a direction spread evenly over the sphere.
    V RandomUnit() {
        std::normal_distribution<double> n;
        V v{n(random), n(random), n(random)};
        return Scale(v, 1 / Length(v));
    }
};

TEST_F(SegmentProperty, SphereAgreesWithItsDistanceField) {
    for (int trial = 0; trial < 3000; ++trial) {
        const V centre = RandomPoint(1);
        // Radius lies in [0.2, 1.7) and the centre in [-1, 1]^3, so starts in [-4, 4]^3 land both
        // outside and inside.
        const double radius = 0.2 + std::uniform_real_distribution<double>(0, 1.5)(random);
        const V p0 = RandomPoint(4), v = RandomPoint(5);
        QfpFraction fr{};
        const QfVector3 fc = F(centre), fp = F(p0), fv = F(v);
        const std::int32_t code = QfpVolumeUtilsSegmentSphere(&fr, &fp, &fv, &fc, static_cast<float>(radius));
        const Crossing truth =
            FirstCrossing([&](double t) { return Length(Sub(Add(p0, Scale(v, t)), centre)) - radius; });
        Compare(code, fr, truth, 1e-4, trial);
    }
}

TEST_F(SegmentProperty, PlaneAndSlabAgreeWithTheirDistanceFields) {
    for (int trial = 0; trial < 3000; ++trial) {
        const V n = RandomUnit();
        const double offset = std::uniform_real_distribution<double>(-1, 1)(random);
        const V p0 = RandomPoint(3), v = RandomPoint(4);
        const QfVector3 fn = F(n), fp = F(p0), fv = F(v);
        QfpFraction fr{};
        // The plane's inside is where dot(p, n) is at most offset, the side where the field is not
        // positive.
        std::int32_t code = QfpVolumeUtilsSegmentPlane(&fr, &fp, &fv, &fn, static_cast<float>(offset));
        Crossing truth = FirstCrossing([&](double t) { return Dot(Add(p0, Scale(v, t)), n) - offset; });
        Compare(code, fr, truth, 1e-5, trial);

        // The axis cycles through x, y and z with the trial, and bit 2 flips the side, so every
        // slab orientation is drawn.
        const int axis = trial % 3;
        const double side = trial & 4 ? 1.0 : -1.0;
        code = QfpVolumeUtilsSegmentSlab(&fr, &fp, &fv, axis, static_cast<float>(side), static_cast<float>(offset));
        truth = FirstCrossing([&](double t) {
            const V p = Add(p0, Scale(v, t));
            return side * (axis == 0 ? p.x : axis == 1 ? p.y : p.z) - offset;
        });
        Compare(code, fr, truth, 1e-5, trial);
    }
}

// Distance from p to the infinite line through axisPoint along the unit axis, minus radius; the
// cylinder has no caps.
double CylinderField(V p, V axisPoint, V axis, double radius) {
    const V w = Sub(p, axisPoint);
    return Length(Sub(w, Scale(axis, Dot(w, axis)))) - radius;
}

TEST_F(SegmentProperty, CylinderEnteringAndLeavingAgreeWithItsDistanceField) {
    for (int trial = 0; trial < 3000; ++trial) {
        const V axisPoint = RandomPoint(1), axis = RandomUnit();
        const double radius = 0.2 + std::uniform_real_distribution<double>(0, 1.5)(random);
        const V p0 = RandomPoint(3), v = RandomPoint(5);
        const QfVector3 fa = F(axisPoint), fx = F(axis), fp = F(p0), fv = F(v);
        const auto field = [&](double t) { return CylinderField(Add(p0, Scale(v, t)), axisPoint, axis, radius); };
        QfpFraction fr{};
        // An outside start is checked with flags 0, 0 against the entry; an inside start with
        // flags 1, 1 against where it leaves.
        const bool inside = field(0) < 0;
        if (!inside) {
            const std::int32_t code = QfpVolumeUtilsSegmentCylinder(&fr, &fp, &fv, &fa, &fx,
                                                                   static_cast<float>(radius), 0, 0);
            Compare(code, fr, FirstCrossing(field), 1e-4, trial);
        } else {
            // From inside, ignoring the start: where the point leaves.
            const std::int32_t code = QfpVolumeUtilsSegmentCylinder(&fr, &fp, &fv, &fa, &fx,
                                                                   static_cast<float>(radius), 1, 1);
            Compare(code, fr, FirstCrossing(field, true), 1e-4, trial);
            // Not ignoring it: the start counts as the hit.
            ASSERT_EQ(QfpVolumeUtilsSegmentCylinder(&fr, &fp, &fv, &fa, &fx, static_cast<float>(radius), 0, 0), 1);
            ASSERT_EQ(fr.num, 0);
            ASSERT_EQ(fr.den, 1);
        }
    }
}

// Starts 1e4 away from a ball or a cylinder of radius 0.05, passing its
// centre or axis at 0.5 or 1.5 radii: the first must hit where the line
// enters, the second must miss. Both large products of a^2 - den b lose the
// miss distance at that range.
TEST_F(SegmentProperty, FarStartsPassingASmallBallOrCylinderKeepTheMissDistance) {
    const double radius = 0.05;
    for (int trial = 0; trial < 400; ++trial) {
        const bool cylinder = trial & 1;
        const double pass = (trial & 2 ? 1.5 : 0.5) * radius;
        const V centre = RandomPoint(1), axis = RandomUnit();
        // Across the axis for the cylinder: the part perpendicular to it.
        const auto across = [&](V x) { return cylinder ? Sub(x, Scale(axis, Dot(x, axis))) : x; };
        // u and side are unit vectors, both across the axis for the cylinder, and side is made
        // perpendicular to u, so the line passes exactly pass from the centre or axis, at fraction
        // 0.5.
        V u = across(RandomUnit());
        u = Scale(u, 1 / Length(u));
        V side = across(RandomUnit());
        side = Sub(side, Scale(u, Dot(side, u)));
        side = Scale(side, 1 / Length(side));
        const V target = Add(centre, Scale(side, pass));
        // Near 1e4 float spacing is 2^-10, about 0.001, a fiftieth of the radius, so rounding the
        // start moves the line noticeably.
        const QfVector3 fp = F(Add(target, Scale(u, 1e4))), fv = F(Scale(u, -2e4));
        const QfVector3 fc = F(centre), fx = F(axis);
        // The float segment's own closest approach.
        const V p0{fp.x, fp.y, fp.z}, v{fv.x, fv.y, fv.z};
        // For the cylinder both vectors drop their axis part; closest is the fraction of nearest
        // approach and miss its distance.
        const V w = across(Sub(centre, p0)), vAcross = across(v);
        const double speed2 = Dot(vAcross, vAcross), closest = Dot(w, vAcross) / speed2;
        const double miss = Length(Sub(w, Scale(vAcross, closest)));
        QfpFraction fr{};
        const std::int32_t code =
            cylinder ? QfpVolumeUtilsSegmentCylinder(&fr, &fp, &fv, &fc, &fx, static_cast<float>(radius), 0, 0)
                     : QfpVolumeUtilsSegmentSphere(&fr, &fp, &fv, &fc, static_cast<float>(radius));
        // A line passing beside must answer 0, not -1, since it does approach.
        if (miss > radius) {
            EXPECT_EQ(code, 0) << "trial " << trial << ": passing " << miss;
            continue;
        }
        ASSERT_EQ(code, 1) << "trial " << trial << ": passing " << miss;
        // For pass 0.025 and speed2 about 4e8: the half chord is sqrt(0.0025 - 0.000625), about
        // 0.0433 in distance or 2.17e-6 in fraction, so entry is about 0.5 - 2.17e-6.
        const double entry = closest - std::sqrt((radius * radius - miss * miss) / speed2);
        // Multiplying by the segment length 2e4 compares in distance, so 5e-3 is a tenth of the
        // radius.
        EXPECT_NEAR(fr.num / fr.den * 2e4, entry * 2e4, 5e-3) << "trial " << trial;
    }
}

// Starts on the surface, just outside by rounding, heading in: a hit at
// once, never a hit before the start.
TEST_F(SegmentProperty, StartsOnTheSurfaceHeadingInHitAtOnceNeverBefore) {
    int starts = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const bool cylinder = trial & 1;
        const V centre = RandomPoint(3), axis = RandomUnit(), out = RandomUnit();
        const double radius = 0.1 + std::uniform_real_distribution<double>(0, 2)(random);
        V across = cylinder ? Sub(out, Scale(axis, Dot(out, axis))) : out;
        across = Scale(across, 1 / Length(across));
        // The start lies on the surface along across; v is a point in [-1, 1]^3 minus 2 across, so
        // its part along across is at most sqrt(3) - 2, about -0.27, always inward.
        const QfVector3 fp = F(Add(centre, Scale(across, radius))), fv = F(Sub(RandomPoint(1), Scale(across, 2)));
        const QfVector3 fc = F(centre), fx = F(axis);
        const float r = static_cast<float>(radius);
        // With a null record only the inside test is answered; both shapes are checked whichever
        // one this trial tests, and a start rounded inside is skipped.
        if (QfpVolumeUtilsSegmentSphere(nullptr, &fp, &fv, &fc, r) == 1 ||
            QfpVolumeUtilsSegmentCylinder(nullptr, &fp, &fv, &fc, &fx, r, 0, 0) == 1) {
            continue;  // rounded to inside
        }
        QfpFraction fr{};
        const std::int32_t code = cylinder ? QfpVolumeUtilsSegmentCylinder(&fr, &fp, &fv, &fc, &fx, r, 0, 0)
                                           : QfpVolumeUtilsSegmentSphere(&fr, &fp, &fv, &fc, r);
        if (code != 1) continue;  // heading along the surface
        ++starts;
        // A negative numerator would be a hit before the start; the fraction must also stay below
        // 1e-5.
        ASSERT_GE(fr.num, 0.0f) << "trial " << trial;
        ASSERT_LT(fr.num / fr.den, 1e-5f) << "trial " << trial;
    }
    // At least a quarter of the trials must reach the checks, so the test does not pass vacuously.
    EXPECT_GT(starts, 1000);
}

double TorusField(V p, V centre, V axis, double major, double minor) {
    const V w = Sub(p, centre);
    const double h = Dot(w, axis);
    const double ring = Length(Sub(w, Scale(axis, h))) - major;
    return std::sqrt(ring * ring + h * h) - minor;
}

TEST_F(SegmentProperty, TorusAgreesWithItsDistanceField) {
    int hits = 0, misses = 0, inside = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const V centre = RandomPoint(0.5), axis = RandomUnit();
        const double major = 0.5 + std::uniform_real_distribution<double>(0, 1)(random);
        // minor is at most 0.05 + 0.9 major, which never exceeds major since major is at least 0.5
        // (equal at 0.5), so the tube never reaches the axis.
        const double minor = 0.05 + std::uniform_real_distribution<double>(0, 0.9)(random) * major;
        // Segments aimed near the ring so that most of them cross it, some twice.
        const V p0 = RandomPoint(2.5), target = Add(centre, RandomPoint(major));
        // Scaling by 0.5 to 2.5 times the way to target makes some segments stop short of the
        // ring.
        const V v = Scale(Sub(target, p0), std::uniform_real_distribution<double>(0.5, 2.5)(random));
        const QfVector3 fc = F(centre), fx = F(axis), fp = F(p0), fv = F(v);
        const auto field = [&](double t) { return TorusField(Add(p0, Scale(v, t)), centre, axis, major, minor); };
        QfpFraction fr{};
        const std::int32_t code = QfpVolumeUtilsSegmentTorus(&fr, &fp, &fv, &fc, &fx, static_cast<float>(major),
                                                             static_cast<float>(minor));
        // The torus query never answers -1, whatever the direction.
        ASSERT_NE(code, -1);
        const Crossing truth = FirstCrossing(field);
        // A start at or inside the surface is checked only when clearly inside, below -1e-3, and
        // must hit at fraction 0; starts near the surface are skipped either way.
        if (truth.first == 0) {
            if (field(0) < -1e-3) {
                ASSERT_EQ(code, 1);
                ASSERT_EQ(fr.num, 0);
                ++inside;
            }
            continue;
        }
        // Trials skipped inside Compare as grazing still count toward hits or misses.
        Compare(code, fr, truth, 2e-3, trial);
        (truth.first > 0 ? hits : misses)++;
    }
    // The sample exercised all three outcomes in earnest.
    EXPECT_GT(hits, 500);
    EXPECT_GT(misses, 200);
    EXPECT_GT(inside, 50);
}

// Normal z, offset 0: inside is z at most 0. The cases show num = dot(p0, n) - offset and den =
// -dot(v, n), written even on a miss; a negative den answers -1, a fraction above 1 or a den of -0
// answers 0. For "approaching, reaching it", num 2 over den 4 gives 0.5.
TEST(SegmentUtils, PlaneOutcomesTable) {
    struct Case {
        const char* name;
        QfVector3 p0, v;
        std::int32_t code;
        QfpFraction fraction;
    } cases[] = {
        {"inside", {0, 0, -1}, {0, 0, 5}, 1, {0, 1}},
        {"on the surface counts as inside", {0, 0, 0}, {0, 0, 5}, 1, {0, 1}},
        {"moving away", {0, 0, 2}, {0, 0, 1}, -1, {2, -1}},
        {"approaching, stopping short", {0, 0, 2}, {0, 0, -1}, 0, {2, 1}},
        {"approaching, reaching it", {0, 0, 2}, {1, 0, -4}, 1, {2, 4}},
        {"parallel above", {0, 0, 2}, {3, 0, 0}, 0, {2, -0.0f}},
    };
    const QfVector3 normal{0, 0, 1};
    for (const Case& c : cases) {
        // Starting at {9, 9} makes an unwritten record show as 9 over 9.
        QfpFraction fr{9, 9};
        EXPECT_EQ(QfpVolumeUtilsSegmentPlane(&fr, &c.p0, &c.v, &normal, 0), c.code) << c.name;
        EXPECT_EQ(fr.num, c.fraction.num) << c.name;
        EXPECT_EQ(fr.den, c.fraction.den) << c.name;
        // Without a fraction record only the inside test is answered.
        EXPECT_EQ(QfpVolumeUtilsSegmentPlane(nullptr, &c.p0, &c.v, &normal, 0), c.code == 1 && c.fraction.num == 0 ? 1 : 0)
            << c.name;
    }
}

// Offset 2 at the call: inside is side times the coordinate at most 2. For "below the lower x
// slab", side -1 and x = -4 give num 4 - 2 = 2, den -side times vx = 1, fraction 2, so 0. A start
// exactly on the plane moving out answers -1, unlike the plane table's start on its surface.
TEST(SegmentUtils, SlabOutcomesTable) {
    struct Case {
        const char* name;
        QfVector3 p0, v;
        std::int32_t axis;
        float side;
        std::int32_t code;
        QfpFraction fraction;
    } cases[] = {
        {"inside the upper y slab", {0, 1, 0}, {0, 5, 0}, 1, 1, 1, {0, 1}},
        {"above it, moving up", {0, 3, 0}, {0, 1, 0}, 1, 1, -1, {1, -1}},
        {"above it, moving down to it", {0, 3, 0}, {0, -2, 0}, 1, 1, 1, {1, 2}},
        {"below the lower x slab, short", {-4, 0, 0}, {1, 0, 0}, 0, -1, 0, {2, 1}},
        {"on the plane moving out is moving away", {0, 0, 2}, {0, 0, 1}, 2, 1, -1, {0, -1}},
    };
    for (const Case& c : cases) {
        QfpFraction fr{9, 9};
        EXPECT_EQ(QfpVolumeUtilsSegmentSlab(&fr, &c.p0, &c.v, c.axis, c.side, 2), c.code) << c.name;
        EXPECT_EQ(fr.num, c.fraction.num) << c.name;
        EXPECT_EQ(fr.den, c.fraction.den) << c.name;
    }
}

// Unit sphere at the origin; unlike the plane, the record is written only on a hit, and a = 0, no
// approach, answers -1 even when standing still.
TEST(SegmentUtils, SphereOutcomesTable) {
    const QfVector3 centre{0, 0, 0};
    struct Case {
        const char* name;
        QfVector3 p0, v;
        std::int32_t code;
        QfpFraction fraction;
    } cases[] = {
        {"inside", {0.5f, 0, 0}, {1, 0, 0}, 1, {0, 1}},
        {"moving away", {3, 0, 0}, {1, 0, 0}, -1, {9, 9}},
        {"passing beside", {3, 2, 0}, {-6, 0, 0}, 0, {9, 9}},
        {"stopping short", {3, 0, 0}, {-1, 0, 0}, 0, {9, 9}},
        {"entering", {3, 0, 0}, {-4, 0, 0}, 1, {2 * 4, 16}},    // a = 12, den = 16, disc = 16: num 8
        {"grazing: num = a", {-2, 1, 0}, {4, 0, 0}, 1, {8, 16}},  // tangent at (0, 1, 0)
        {"sideways, no approach (a = 0)", {3, 0, 0}, {0, 1, 0}, -1, {9, 9}},
        {"standing still outside (a = 0)", {3, 0, 0}, {0, 0, 0}, -1, {9, 9}},
    };
    for (const Case& c : cases) {
        QfpFraction fr{9, 9};
        EXPECT_EQ(QfpVolumeUtilsSegmentSphere(&fr, &c.p0, &c.v, &centre, 1), c.code) << c.name;
        EXPECT_EQ(fr.num, c.fraction.num) << c.name;
        EXPECT_EQ(fr.den, c.fraction.den) << c.name;
    }
}

// Axis z through the origin, radius 1. Only the across-axis part of v counts: "entering" with v
// (-4, 0, 5) has den 16, not 41. "Leaving from inside" uses num = a + sqrt(disc) = 0 + 4, exit at
// 0.25; an entry at exactly fraction 1 is no hit.
TEST(SegmentUtils, CylinderOutcomesTable) {
    const QfVector3 point{0, 0, 0}, axis{0, 0, 1};
    struct Case {
        const char* name;
        QfVector3 p0, v;
        std::int32_t fromInside, ignoreInside, code;
        QfpFraction fraction;
    } cases[] = {
        {"inside", {0.5f, 0, 7}, {1, 0, 0}, 0, 0, 1, {0, 1}},
        {"moving along the axis outside", {3, 0, 0}, {0, 0, 9}, 0, 0, -1, {9, 9}},
        {"moving away", {3, 0, 0}, {1, 0, 1}, 0, 0, -1, {9, 9}},
        {"stopping short", {3, 0, 0}, {-1, 0, 5}, 0, 0, 0, {9, 9}},
        {"entering exactly at the end is no hit", {3, 0, 0}, {-2, 0, 5}, 0, 0, 0, {9, 9}},
        {"entering", {3, 0, 0}, {-4, 0, 5}, 1 - 1, 0, 1, {8, 16}},
        {"leaving from inside", {0, 0, 0}, {4, 0, 3}, 1, 1, 1, {4, 16}},
        {"not reaching the wall from inside", {0, 0, 0}, {0.5f, 0, 3}, 1, 1, 0, {9, 9}},
    };
    for (const Case& c : cases) {
        QfpFraction fr{9, 9};
        EXPECT_EQ(QfpVolumeUtilsSegmentCylinder(&fr, &c.p0, &c.v, &point, &axis, 1, c.fromInside, c.ignoreInside),
                  c.code)
            << c.name;
        EXPECT_EQ(fr.num, c.fraction.num) << c.name;
        EXPECT_EQ(fr.den, c.fraction.den) << c.name;
    }
}

TEST(SegmentUtils, TorusInsideAndThroughTheHole) {
    const QfVector3 centre{0, 0, 0}, axis{0, 0, 1};
    QfpFraction fr{9, 9};
    // onRing lies on the tube's centre circle, so the start is inside.
    const QfVector3 onRing{2, 0, 0}, up{0, 0, 1};
    EXPECT_EQ(QfpVolumeUtilsSegmentTorus(&fr, &onRing, &up, &centre, &axis, 2, 0.5f), 1);
    EXPECT_EQ(fr.num, 0);
    EXPECT_EQ(fr.den, 1);
    EXPECT_EQ(QfpVolumeUtilsSegmentTorus(nullptr, &onRing, &up, &centre, &axis, 2, 0.5f), 1);
    // Straight down through the hole: no hit.
    const QfVector3 above{0, 0, 3}, down{0, 0, -6};
    // The axis stays 2 from the ring, beyond the minor radius 0.5.
    EXPECT_EQ(QfpVolumeUtilsSegmentTorus(&fr, &above, &down, &centre, &axis, 2, 0.5f), 0);
    EXPECT_EQ(QfpVolumeUtilsSegmentTorus(nullptr, &above, &down, &centre, &axis, 2, 0.5f), 0);
    // Along x through the middle: the first of four crossings, at x = -2.5.
    const QfVector3 left{-4, 0, 0}, right{8, 0, 0};
    ASSERT_EQ(QfpVolumeUtilsSegmentTorus(&fr, &left, &right, &centre, &axis, 2, 0.5f), 1);
    // From x = -4 the surface at x = -2.5 is 1.5 of the 8 units travelled.
    EXPECT_NEAR(fr.num / fr.den, 1.5f / 8, 1e-5f);
}

// The return is the input's length. (0, 3e-6, 4e-6) has squared length 2.5e-11, above 1e-12, so it
// is normalised. With last argument -3 the tiny input answers x -1 and y 0 from the fallback (2,
// 0, 0); with 0 the zero input answers a unit vector with x 0.
TEST(SegmentUtils, NormaliseFallsBackToTheScaledOrPerpendicularDirection) {
    QfVector3 out{};
    const QfVector3 v{0, 3, 4}, zero{0, 0, 0}, tiny{1e-7f, 0, 0}, fallback{2, 0, 0};
    EXPECT_FLOAT_EQ(QfpVolumeUtilsNormalize(&out, &v, &fallback, 0), 5);
    EXPECT_FLOAT_EQ(out.z, 0.8f);

    // Just above the threshold the vector itself is normalised.
    const QfVector3 small{0, 3e-6f, 4e-6f};
    EXPECT_FLOAT_EQ(QfpVolumeUtilsNormalize(&out, &small, &fallback, 0), 5e-6f);
    EXPECT_FLOAT_EQ(out.y, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);

    EXPECT_EQ(QfpVolumeUtilsNormalize(&out, &tiny, &fallback, -3), 0);  // below 1e-12 squared
    EXPECT_FLOAT_EQ(out.x, -1);
    EXPECT_EQ(out.y, 0);

    EXPECT_EQ(QfpVolumeUtilsNormalize(&out, &zero, &fallback, 0), 0);
    EXPECT_EQ(out.x, 0);  // perpendicular to the fallback
    EXPECT_FLOAT_EQ(out.x * out.x + out.y * out.y + out.z * out.z, 1);
}


// Odd input (NaN, infinities, the largest and denormal floats, zero vectors,
// an axis number outside 0..2) through every test: answers stay among the
// documented answer codes, a null fraction record is never written, and the
// sanitizers see nothing.
TEST(SegmentUtils, OddInputKeepsToTheAnswerCodes) {
    // Both signed zeros, the denormals, the largest finite float, the infinities and NaN are all
    // drawn.
    const float odd[] = {0.0f,     -0.0f, 1.0f,  -1.0f, 0.5f, 3.0f, 1e-40f, -1e-40f, 3.4028235e38f, -3.4028235e38f,
                         INFINITY, -INFINITY, NAN, 1e20f, -1e20f};
    std::mt19937 random(5);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(odd)) - 1);
    const auto vec = [&] { return QfVector3{odd[pick(random)], odd[pick(random)], odd[pick(random)]}; };
    const auto valid = [](std::int32_t code) { return code == -1 || code == 0 || code == 1; };
    const auto insideOrNot = [](std::int32_t code) { return code == 0 || code == 1; };
    for (int i = 0; i < 20000; ++i) {
        const QfVector3 p0 = vec(), v = vec(), c = vec(), axis = vec();
        const float a = odd[pick(random)], b = odd[pick(random)];
        // Consecutive i run through all four flag pairs for the cylinder.
        const std::int32_t flag = i & 1, other = (i >> 1) & 1;
        QfpFraction fr{7, 7};
        // i % 5 - 1 spans -1 to 3, two of them outside 0..2.
        ASSERT_TRUE(valid(QfpVolumeUtilsSegmentSlab(&fr, &p0, &v, i % 5 - 1, i & 4 ? 1.0f : -1.0f, a))) << i;
        ASSERT_TRUE(valid(QfpVolumeUtilsSegmentPlane(&fr, &p0, &v, &axis, a))) << i;
        ASSERT_TRUE(valid(QfpVolumeUtilsSegmentSphere(&fr, &p0, &v, &c, a))) << i;
        ASSERT_TRUE(valid(QfpVolumeUtilsSegmentCylinder(&fr, &p0, &v, &c, &axis, a, flag, other))) << i;
        const std::int32_t torus = QfpVolumeUtilsSegmentTorus(&fr, &p0, &v, &c, &axis, a, b);
        ASSERT_TRUE(torus == 0 || torus == 1) << i;
        // With a null record -1 is not allowed, only 0 or 1.
        ASSERT_TRUE(insideOrNot(QfpVolumeUtilsSegmentSlab(nullptr, &p0, &v, i % 5 - 1, 1.0f, a))) << i;
        ASSERT_TRUE(insideOrNot(QfpVolumeUtilsSegmentPlane(nullptr, &p0, &v, &axis, a))) << i;
        ASSERT_TRUE(insideOrNot(QfpVolumeUtilsSegmentSphere(nullptr, &p0, &v, &c, a))) << i;
        ASSERT_TRUE(insideOrNot(QfpVolumeUtilsSegmentCylinder(nullptr, &p0, &v, &c, &axis, a, flag, other))) << i;
        ASSERT_TRUE(insideOrNot(QfpVolumeUtilsSegmentTorus(nullptr, &p0, &v, &c, &axis, a, b))) << i;
        QfVector3 out{};
        const float length = QfpVolumeUtilsNormalize(&out, &v, &axis, a);
        // A NaN length is accepted; a negative one is not.
        ASSERT_TRUE(length >= 0.0f || std::isnan(length)) << i;
    }
}

} // namespace
