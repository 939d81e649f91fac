/*
 * Reference answers for the volume tests, worked in double precision: signed distance fields
 * (negative inside, rounded by r) and checkers that draw seeded random segments, ask a volume's
 * class segmentQuery and compare its answer with a field. The truth along a segment comes from
 * dense sampling with bisection (FirstEntry) or from sphere tracing (TraceField), each run on the
 * float-rounded ends the query gets, so both sides see the same segment. Each checker returns a
 * tally of the cases it met, and cases too near tangent to judge are counted as skipped rather
 * than checked.
 */
#include "tests/physics/shape_reference.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace qfptest {

double Length(D3 a) { return std::sqrt(Dot(a, a)); }

// q is how far p lies past each face plane, out is the part outside, and the min term is the
// negative depth when p is inside. For half (1, 0.5, 0.25): p = (2, 0, 0) gives 1, and the centre
// gives -0.25, the distance to the nearest face.
double RoundedBoxField(D3 p, D3 half, double r) {
    const D3 q{std::fabs(p.x) - half.x, std::fabs(p.y) - half.y, std::fabs(p.z) - half.z};
    const D3 out{std::max(q.x, 0.0), std::max(q.y, 0.0), std::max(q.z, 0.0)};
    return Length(out) + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0) - r;
}

// The core runs from (0, 0, -h) to (0, 0, h); p = (0, 0, 3) with h = 1 and r = 0.4 is 2 from the
// core's top, so the field is 1.6.
double CapsuleField(D3 p, double h, double r) {
    const D3 core{0, 0, std::clamp(p.z, -h, h)};
    return Length(p - core) - r;
}

// The axis is z: across is the distance beyond radius R and along the distance beyond half height
// h, combined like the box in two dimensions; the centre with h 1, R 0.5 gives -0.5.
double RoundedCylinderField(D3 p, double h, double R, double r) {
    const double across = std::sqrt(p.x * p.x + p.y * p.y) - R;
    const double along = std::fabs(p.z) - h;
    const double outside = std::sqrt(std::max(across, 0.0) * std::max(across, 0.0) +
                                     std::max(along, 0.0) * std::max(along, 0.0));
    return outside + std::min(std::max(across, along), 0.0) - r;
}

namespace {

// t is clamped to [0, 1] so the point stays on the segment; a zero-length segment gives a.
D3 NearestOnSegment(D3 p, D3 a, D3 b) {
    const D3 ab = b - a;
    const double len2 = Dot(ab, ab);
    const double t = len2 > 0 ? std::clamp(Dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    return a + ab * t;
}

} // namespace

// The projection is tested against each edge with the triangle's own normal, so either winding
// works. Over the face the distance is to the plane, and elsewhere to the nearest edge, corners
// included. With r = 0 the field is never negative, so there is no inside.
double RoundedTriangleField(D3 p, D3 a, D3 b, D3 c, double r) {
    const D3 n = Cross(b - a, c - a);
    const double nn = Length(n);
    const D3 unit = n * (1 / nn);
    const D3 onPlane = p - unit * Dot(p - a, unit);
    const bool within = Dot(Cross(b - a, onPlane - a), n) >= 0 && Dot(Cross(c - b, onPlane - b), n) >= 0 &&
                        Dot(Cross(a - c, onPlane - c), n) >= 0;
    double d;
    if (within) {
        d = std::fabs(Dot(p - a, unit));
    } else {
        d = std::min({Length(p - NearestOnSegment(p, a, b)), Length(p - NearestOnSegment(p, b, c)),
                      Length(p - NearestOnSegment(p, c, a))});
    }
    return d - r;
}

// 4000 even samples find the first one at or below 0 after an outside start; 60 halvings then
// shrink the bracket, and its inside end hi is the fraction. A start inside gives fraction 0.
Entry FirstEntry(const Field& field, D3 p0, D3 p1) {
    constexpr int samples = 4000;
    const D3 v = p1 - p0;
    const double start = field(p0);
    Entry entry{-1, start <= 0, std::fabs(start) < 1e-3};
    double previous = start;
    double closest = std::fabs(start);
    for (int i = 1; i <= samples; ++i) {
        const double t = static_cast<double>(i) / samples;
        const double value = field(p0 + v * t);
        closest = std::min(closest, std::fabs(value));
        if (start > 0 && value <= 0 && entry.fraction < 0) {
            double lo = static_cast<double>(i - 1) / samples, hi = t;
            for (int k = 0; k < 60; ++k) {
                const double mid = (lo + hi) / 2;
                (field(p0 + v * mid) <= 0 ? hi : lo) = mid;
            }
            entry.fraction = hi;
            // A field that barely dips below 0 is a graze.
            double deepest = value;
            // The look-ahead spans at most 40 samples (1% of the segment); a field that never goes
            // deeper than -2e-3 there only skims the surface.
            for (int k = i; k <= std::min(samples, i + 40); ++k) {
                deepest = std::min(deepest, field(p0 + v * (static_cast<double>(k) / samples)));
            }
            if (deepest > -2e-3) entry.grazing = true;
            break;
        }
        previous = value;
    }
    (void)previous;
    if (start <= 0) entry.fraction = 0;
    // With no crossing, a segment that came within 2e-3 of the surface is too close to call a
    // miss.
    if (entry.fraction < 0 && closest < 2e-3) entry.grazing = true;
    return entry;
}

// Both ends are uniform in [-spread, spread]³. The tolerance is a distance, made a fraction by
// dividing by the length, which is floored at 1e-3 so that tiny segments are not held to an exact
// fraction.
SegmentTally CompareSegmentQueries(QfpVolume* volume, const Field& field, int count, double spread,
                                   double tolerance, std::uint32_t seed) {
    SegmentTally tally;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-spread, spread);
    for (int trial = 0; trial < count; ++trial) {
        const D3 p0{u(random), u(random), u(random)};
        const D3 p1{u(random), u(random), u(random)};
        const QfVector3 start = ToF3(p0), end = ToF3(p1);
        const Entry truth = FirstEntry(field, ToD3(start), ToD3(end));
        if (truth.grazing) {
            ++tally.skipped;
            continue;
        }
        QfpSegmentHit hit{};
        const std::int32_t found = volume->volumeClass->segmentQuery(volume, &start, &end, &hit);
        const double length = Length(ToD3(end) - ToD3(start));
        if (truth.fraction < 0) {
            ++tally.misses;
            EXPECT_EQ(found, 0) << "trial " << trial << " fraction " << hit.fraction;
            continue;
        }
        // For a start inside, FirstEntry gives fraction 0 and the point is not on the surface, so
        // only the outside entries get the surface and gradient checks.
        ++(truth.startsInside ? tally.inside : tally.hits);
        EXPECT_EQ(found, 1) << "trial " << trial << " truth " << truth.fraction;
        if (found != 1) continue;
        EXPECT_EQ(hit.volume, volume);
        EXPECT_NEAR(hit.fraction, truth.fraction, tolerance / std::max(length, 1e-3)) << "trial " << trial;
        const D3 expected = ToD3(start) + (ToD3(end) - ToD3(start)) * hit.fraction;
        EXPECT_NEAR(Length(ToD3(hit.point) - expected), 0.0, tolerance) << "trial " << trial;
        EXPECT_NEAR(Length(ToD3(hit.normal)), 1.0, 1e-4) << "trial " << trial;
        if (!truth.startsInside) {
            EXPECT_NEAR(field(ToD3(hit.point)), 0.0, tolerance) << "trial " << trial;
            // The field's gradient is the outward normal.
            const D3 p = ToD3(hit.point);
            constexpr double e = 1e-5;
            // Central differences 1e-5 apart; the bound 0.995 allows about 5.7 degrees between
            // this gradient and the reported normal.
            D3 g{field(p + D3{e, 0, 0}) - field(p - D3{e, 0, 0}), field(p + D3{0, e, 0}) - field(p - D3{0, e, 0}),
                 field(p + D3{0, 0, e}) - field(p - D3{0, 0, e})};
            g = g * (1 / Length(g));
            EXPECT_GT(Dot(g, ToD3(hit.normal)), 0.995) << "trial " << trial;
        }
    }
    return tally;
}

// Segments 2e3 to 6e4 long pass a ball of radius about centre or, with an axis, an infinite
// cylinder; across is a projection only for a unit axis. trial % 3 picks the distance and (trial /
// 3) % 4 the pass offset, so every 12 trials cover each pairing; offsets 0.2 and 0.6 of the radius
// are meant to hit, 1.4 and 2.5 to miss.
FarPassTally CompareFarPasses(QfpVolume* volume, D3 centre, const D3* axis, double radius, double tolerance,
                              std::uint32_t seed) {
    FarPassTally tally;
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    const double distances[] = {1e3, 1e4, 3e4};
    const double passes[] = {0.2, 0.6, 1.4, 2.5};
    // Across the axis (or the ball): the part of x perpendicular to it.
    const auto across = [&](D3 x) { return axis != nullptr ? x - *axis * Dot(x, *axis) : x; };
    for (int trial = 0; trial < 240; ++trial) {
        D3 u = across({normal(random), normal(random), normal(random)});
        u = u * (1 / Length(u));
        D3 side = across(Cross(u, {normal(random), normal(random), normal(random)}));
        side = side * (1 / Length(side));
        const double distance = distances[trial % 3], pass = passes[(trial / 3) % 4];
        const D3 target = centre + side * (pass * radius);
        const QfVector3 start = ToF3(target + u * distance), end = ToF3(target - u * distance);
        // The float segment's own closest approach and entry.
        const D3 p0 = ToD3(start), v = ToD3(end) - p0;
        const D3 w = across(centre - p0), vAcross = across(v);
        // closest is the segment parameter of nearest approach across the axis and miss the
        // distance there; at 3e4 the float spacing is about 0.002, so hit or miss is judged from
        // these numbers, not from the intended pass.
        const double speed2 = Dot(vAcross, vAcross), closest = Dot(w, vAcross) / speed2;
        const double miss = Length(w - vAcross * closest);
        QfpSegmentHit hit{};
        const std::int32_t found = volume->volumeClass->segmentQuery(volume, &start, &end, &hit);
        if (miss >= radius) {
            ++tally.misses;
            EXPECT_EQ(found, 0) << "trial " << trial << ": passing " << miss << " from a radius " << radius << " at "
                                << distance << ", hit at " << hit.fraction;
            continue;
        }
        ++tally.hits;
        EXPECT_EQ(found, 1) << "trial " << trial << ": passing " << miss << " from a radius " << radius << " at "
                            << distance;
        if (found != 1) continue;
        // The near end of the chord lies back from closest by √(R² - miss²) over the across speed;
        // with miss = 0.2R the half chord is about 0.98R.
        const double entry = closest - std::sqrt((radius * radius - miss * miss) / speed2);
        EXPECT_NEAR(hit.fraction * Length(v), entry * Length(v), tolerance) << "trial " << trial;
        EXPECT_NEAR(Length(across(ToD3(hit.point) - centre)), radius, tolerance) << "trial " << trial;
    }
    return tally;
}

namespace {

// Sphere tracing from p0 along the unit direction u for at most length: the
// distance to the first point where the field reaches 0 (-1: none), and a
// lower bound of the field along the way (each step of size f(p) keeps the
// field at or above half the next value).
struct Trace {
    double entry;
    double clearance;
};
// Each step moves by the field value, which cannot step through the surface as long as the field
// never exceeds the true distance. From 10 out, heading at a sphere of radius 0.75: one step of
// 9.25 lands on it, so the entry is 9.25.
Trace TraceField(const Field& field, D3 p0, D3 u, double length) {
    double s = 0;
    double clearance = 1e30;
    for (int step = 0; step < 200000; ++step) {
        const double f = field(p0 + u * s);
        if (f < 1e-9) return {s, clearance};
        if (s > 0) clearance = std::min(clearance, f / 2);
        s += f;
        if (s > length) {
            clearance = std::min(clearance, field(p0 + u * length));
            return {-1, clearance};
        }
    }
    return {s, clearance};
}

// The unit central-difference gradient, sampled 1e-6 apart: the outward normal of a distance
// field.
D3 Gradient(const Field& field, D3 p) {
    constexpr double e = 1e-6;
    const D3 g{field(p + D3{e, 0, 0}) - field(p - D3{e, 0, 0}), field(p + D3{0, e, 0}) - field(p - D3{0, e, 0}),
               field(p + D3{0, 0, e}) - field(p - D3{0, 0, e})};
    return g * (1 / Length(g));
}

} // namespace

// Starts lie 10 to 30 bound radii out, aimed near the origin, and are traced as far as the aim
// plus two bound radii. A trace with no entry counts as a miss, or is skipped when it passed
// within 2e-3. An entry is skipped when met within about 11.5 degrees of the surface (|cos| <
// 0.2); any other entry gets three ends: kStep short, on the surface and kStep past.
FarEndTally CompareFarEnds(QfpVolume* volume, const Field& field, double boundRadius, int count,
                           double tolerance, std::uint32_t seed) {
    FarEndTally tally;
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unit(0, 1);
    constexpr double kStep = 0.01;  // how far short of or past the surface an end lies
    for (int trial = 0; trial < count; ++trial) {
        D3 from{normal(random), normal(random), normal(random)};
        from = from * ((10 + 20 * unit(random)) * boundRadius / Length(from));
        const D3 aim = D3{normal(random), normal(random), normal(random)} * (0.6 * boundRadius);
        const QfVector3 start = ToF3(from);
        const D3 p0 = ToD3(start);
        if (field(p0) <= 0) {
            --trial;  // a start inside an unbounded shape: draw again
            continue;
        }
        D3 u = aim - p0;
        u = u * (1 / Length(u));
        const double reach = Length(aim - p0) + 2 * boundRadius;
        const Trace trace = TraceField(field, p0, u, reach);
        QfpSegmentHit hit{};
        if (trace.entry < 0) {
            if (trace.clearance < 2e-3) {
                ++tally.skipped;
                continue;
            }
            ++tally.misses;
            const QfVector3 end = ToF3(p0 + u * reach);
            EXPECT_EQ(volume->volumeClass->segmentQuery(volume, &start, &end, &hit), 0)
                << "trial " << trial << ": a line passing " << trace.clearance << " clear hit at " << hit.fraction;
            continue;
        }
        const D3 entry = p0 + u * trace.entry;
        if (std::fabs(Dot(Gradient(field, entry - u * 1e-4), u)) < 0.2) {
            ++tally.skipped;
            continue;
        }
        const double ends[] = {-kStep, 0, kStep};
        for (const double beyond : ends) {
            const QfVector3 end = ToF3(entry + u * beyond);
            const D3 p1 = ToD3(end);
            const double length = Length(p1 - p0);
            // The float end decides which side it lies on.
            const Trace own = TraceField(field, p0, (p1 - p0) * (1 / length), length);
            const std::int32_t found = volume->volumeClass->segmentQuery(volume, &start, &end, &hit);
            if (beyond < 0) {
                ++tally.shortOfIt;
                EXPECT_EQ(found, 0) << "trial " << trial << ": ending " << kStep << " short of the surface, hit "
                                    << (1 - hit.fraction) * length << " before the end, at field "
                                    << field(ToD3(hit.point));
                continue;
            }
            // An end on the surface may or may not hit after float rounding; only a past end must
            // hit, but any hit on either is then checked.
            ++(beyond > 0 ? tally.past : tally.onSurface);
            if (beyond > 0) {
                EXPECT_EQ(found, 1) << "trial " << trial << ": ending " << kStep << " past the surface";
            }
            if (found != 1) continue;
            EXPECT_NEAR(field(ToD3(hit.point)), 0.0, tolerance)
                << "trial " << trial << (beyond > 0 ? " past" : " on") << ": the hit point is off the surface";
            // The expected entry is the trace toward the float end when that trace reaches the
            // surface, else the first trace's entry.
            const double expected = own.entry >= 0 ? own.entry : trace.entry;
            EXPECT_NEAR(hit.fraction * length, expected, 5 * tolerance)
                << "trial " << trial << (beyond > 0 ? " past" : " on") << ": the hit is not the entry";
            EXPECT_LE(hit.fraction, 1.0f) << "trial " << trial;
        }
    }
    return tally;
}

// The hit count must match, and a failed ASSERT ends the helper at that case. A case with a
// fraction below 0 checks only that the point lies at its fraction; any other case also checks
// fraction and normal to 1e-5.
void ExpectSegmentCases(QfpVolume* volume, const SegmentCase* cases, int count) {
    for (int i = 0; i < count; ++i) {
        const SegmentCase& c = cases[i];
        QfpSegmentHit hit{};
        ASSERT_EQ(volume->volumeClass->segmentQuery(volume, &c.start, &c.end, &hit), c.found) << c.what;
        if (c.found == 0) continue;
        EXPECT_EQ(hit.volume, volume) << c.what;
        const D3 expected = ToD3(c.start) + (ToD3(c.end) - ToD3(c.start)) * hit.fraction;
        EXPECT_NEAR(Length(ToD3(hit.point) - expected), 0.0, 1e-5) << c.what;
        if (c.fraction < 0) continue;
        EXPECT_NEAR(hit.fraction, c.fraction, 1e-5f) << c.what;
        EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-5f) << c.what;
        EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-5f) << c.what;
        EXPECT_NEAR(hit.normal.z, c.normal.z, 1e-5f) << c.what;
    }
}

// Points in [-extent, extent]³ where the field is at most 0 count as inside. The volume is 8xyz
// times the share inside, and the moments are the diagonal inertia per unit mass about the mean,
// e.g. var(y) + var(z); a ball of radius a gives 2a²/5.
MonteCarloMass IntegrateMass(const Field& field, D3 extent, int samples, std::uint32_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> ux(-extent.x, extent.x), uy(-extent.y, extent.y),
        uz(-extent.z, extent.z);
    double n = 0;
    D3 sum{0, 0, 0}, square{0, 0, 0};
    for (int i = 0; i < samples; ++i) {
        const D3 p{ux(random), uy(random), uz(random)};
        if (field(p) > 0) continue;
        n += 1;
        sum = sum + p;
        square = square + D3{p.x * p.x, p.y * p.y, p.z * p.z};
    }
    MonteCarloMass out{};
    out.volume = 8 * extent.x * extent.y * extent.z * n / samples;
    out.centre = sum * (1 / n);
    const D3 s = square * (1 / n);
    const D3 c = out.centre;
    const D3 central{s.x - c.x * c.x, s.y - c.y * c.y, s.z - c.z * c.z};
    out.moments = {central.y + central.z, central.x + central.z, central.x + central.y};
    return out;
}

// Every corner, wrapping round, must turn strictly left about normal, so straight or reflex
// corners fail and the polygon must be strictly convex; the w of each point is ignored and count 0
// passes. The unit square in z = 0 taken in order with normal +z gives +1 at each corner.
bool TurnsCounterClockwise(const QfpVector4* points, int count, const QfVector3& normal) {
    for (int i = 0; i < count; ++i) {
        const D3 p0 = ToD3(points[i].v), p1 = ToD3(points[(i + 1) % count].v), p2 = ToD3(points[(i + 2) % count].v);
        if (Dot(Cross(p1 - p0, p2 - p1), ToD3(normal)) <= 0) return false;
    }
    return true;
}

} // namespace qfptest
