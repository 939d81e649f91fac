// The elementary segment tests from which every volume class builds its
// segment query: a point starting at p0 and moving by v (the segment's end
// minus its start) against a slab plane, a plane, a sphere, an infinite
// cylinder and a torus, plus a normalisation with a fallback direction.
//
// A hit is a fraction {num, den} of the way along v, kept as a pair so that
// callers compare candidates by cross-multiplication (num_a den_b <= num_b
// den_a) without dividing. A start inside the shape gives {0, 1}.
//
// Answers when a fraction record is given: 1 hit within the segment (or the
// start is inside), 0 no hit within the segment, -1 the point moves away from
// the surface. With a null fraction record the tests answer only whether the
// start is inside (1) or not (0).
#pragma once

#include <cstdint>

#include "graphics/core/maths/vector.h"

struct QfpFraction {
    float num;
    float den;
};

// out = v / |v| when |v|^2 > 1e-12, answering |v|. Otherwise out is
// scale x fallback when scale is not 0, else a vector perpendicular to
// fallback, normalised, and 0 is answered. out may be v.
float QfpVolumeUtilsNormalize(QfVector3* out, const QfVector3* v, const QfVector3* fallback, float scale);

// Whether both ends are finite. A segment with an end at infinity or not a
// number meets nothing: its distances compare false and read as "inside",
// and its hit points would come back NaN. Every class asks this first.
bool QfpVolumeUtilsSegmentFinite(const QfVector3* start, const QfVector3* end);

// The plane p[axis] = side x limit (side +1 or -1), inside where
// side x p[axis] < limit.
std::int32_t QfpVolumeUtilsSegmentSlab(QfpFraction* fraction, const QfVector3* p0, const QfVector3* v,
                                       std::int32_t axis, float side, float limit);
// The plane dot(p, normal) = offset, inside where dot(p, normal) <= offset.
std::int32_t QfpVolumeUtilsSegmentPlane(QfpFraction* fraction, const QfVector3* p0, const QfVector3* v,
                                        const QfVector3* normal, float offset);
std::int32_t QfpVolumeUtilsSegmentSphere(QfpFraction* fraction, const QfVector3* p0, const QfVector3* v,
                                         const QfVector3* centre, float radius);
// The infinite cylinder of radius around the line through axisPoint along
// the unit axis. fromInside clear: where the point enters it; fromInside set
// (the inner side of a rounded rim): where a point inside leaves it.
// ignoreInside set: a start inside is not answered at once.
std::int32_t QfpVolumeUtilsSegmentCylinder(QfpFraction* fraction, const QfVector3* p0, const QfVector3* v,
                                           const QfVector3* axisPoint, const QfVector3* axis, float radius,
                                           std::int32_t fromInside, std::int32_t ignoreInside);
// The torus of the circle of majorRadius around centre in the plane of the
// unit axis, grown by minorRadius. A hit is {t, 1} with t the smallest root of
// the torus function along the segment in [0, 1]; never -1.
std::int32_t QfpVolumeUtilsSegmentTorus(QfpFraction* fraction, const QfVector3* p0, const QfVector3* v,
                                        const QfVector3* centre, const QfVector3* axis, float majorRadius,
                                        float minorRadius);
