// Independent references for the volume classes' tests, in double
// precision: signed distance fields of the rounded shapes, the first entry
// of a segment found by sampling the field along it, Monte-Carlo mass
// properties, and the winding check of a face's points.
#pragma once

#include <cstdint>
#include <functional>

#include "physics/volume/volume.h"

namespace qfptest {

struct D3 {
    double x, y, z;
};

inline D3 ToD3(const QfVector3& v) { return {v.x, v.y, v.z}; }
inline QfVector3 ToF3(const D3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
inline D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 operator*(D3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(D3 a);

using Field = std::function<double(D3)>;

// Signed distances (negative inside) of the rounded shapes.
double RoundedBoxField(D3 p, D3 half, double r);
double CapsuleField(D3 p, double h, double r);
double RoundedCylinderField(D3 p, double h, double R, double r);
double RoundedTriangleField(D3 p, D3 a, D3 b, D3 c, double r);

// The first fraction of the segment p0 -> p1 where the field is at or below
// 0 (-1: none), from 4001 samples refined by bisection, and how close the
// field came to 0 anywhere along the segment without crossing (grazing
// segments are not judged: float and double may disagree there).
struct Entry {
    double fraction;
    bool startsInside;
    bool grazing;
};
Entry FirstEntry(const Field& field, D3 p0, D3 p1);

// Counts of a segment-query comparison, so a test can insist that each kind
// of case was met.
struct SegmentTally {
    int hits = 0, misses = 0, inside = 0, skipped = 0;
};

// Compares the class's segment query against the field for count random
// segments with ends drawn in [-spread, spread]^3: hit or miss, the fraction
// (within tolerance of the segment), the point (on the surface), the normal
// (unit, along the field's gradient when the start is outside).
SegmentTally CompareSegmentQueries(QfpVolume* volume, const Field& field, int count, double spread,
                                   double tolerance, std::uint32_t seed);

// Segments from far starts (1e3 to 3e4 away) that pass a small round surface
// at a known distance: a ball of the radius about centre (axis null) or an
// infinite cylinder of the radius about the line through centre along the
// unit axis (the segments then run across the axis). Each segment passes
// the centre or axis at 0.2 to 2.5 radii. The exact answer comes from the
// float segment's closest approach, in double: a pass beyond the radius must
// miss, one within it must hit where the line meets the surface (within
// tolerance, as a distance along the segment and of the point from the
// surface). The volume's feature must be the surface there.
struct FarPassTally {
    int hits = 0, misses = 0;
};
FarPassTally CompareFarPasses(QfpVolume* volume, D3 centre, const D3* axis, double radius, double tolerance,
                              std::uint32_t seed);

// Segments from far starts outside the shape (10 to 30 bounding radii from
// the origin) aimed at random points near it, and ending on the surface where the line
// first enters it, a little short of it, or a little past it; and lines that
// miss, ending beyond the shape. The truth is traced along the field in
// double. A segment ending short, or a line that misses, must miss; one
// ending past must hit on the surface at the traced entry; one ending on it
// may hit or not, but a hit lies on the surface. Lines that graze the surface
// (within 0.2 of tangent, or passing within 2e-3 of it) are not judged.
struct FarEndTally {
    int past = 0, onSurface = 0, shortOfIt = 0, misses = 0, skipped = 0;
};
FarEndTally CompareFarEnds(QfpVolume* volume, const Field& field, double boundRadius, int count,
                           double tolerance, std::uint32_t seed);

// One row of a table of segment queries: the expected answer, and when found
// the fraction (negative: not checked) with the normal.
struct SegmentCase {
    const char* what;
    QfVector3 start, end;
    std::int32_t found;
    float fraction;
    QfVector3 normal;
};
// Runs each row through the volume's class and checks the answer; the hit
// point must lie at the fraction along the segment.
void ExpectSegmentCases(QfpVolume* volume, const SegmentCase* cases, int count);

// Monte-Carlo volume, centre and second moments per unit volume about the
// centre along the coordinate axes (the principal moments of the shapes
// tested, which are symmetric about their axes) of the set field <= 0 within
// the box [-extent, extent].
struct MonteCarloMass {
    double volume;
    D3 centre;
    D3 moments;
};
MonteCarloMass IntegrateMass(const Field& field, D3 extent, int samples, std::uint32_t seed);

// Whether every three consecutive points of a closed polygon turn
// counter-clockwise about normal: (p1 - p0) x (p2 - p1) . n > 0.
bool TurnsCounterClockwise(const QfpVector4* points, int count, const QfVector3& normal);

} // namespace qfptest
