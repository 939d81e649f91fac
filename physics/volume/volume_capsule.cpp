/*
 * Implements the capsule volume class: a core segment along z from -h to +h, with h in shape word
 * 0, whose surface is every point within the rounding radius of that segment. The bound, support
 * and projection functions describe either the core or its rounded hull directly. The segment
 * query walks the segment through a side region and two cap regions, testing a cylinder or a
 * sphere in each. The functions are reached through the class record at the end of the file, in
 * the slots the volume class gives them.
 */
#include "physics/volume/volume_capsule.h"

#include <cmath>
#include <numbers>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/segment_walk.h"
#include "physics/volume/volume_axis.h"
#include "physics/volume/volume_stubs.h"

namespace {

// Zero, negative zero and NaN all count as positive, so a direction with z of 0 picks the +h end.
float Sign(float x) { return x < 0.0f ? -1.0f : 1.0f; }

QfpSphere* BoundingSphere(QfpVolume* volume, QfpSphere* sphere) {
    sphere->centre = {0.0f, 0.0f, 0.0f};
    // The farthest surface point is a core end plus the radius, so this sphere is exact.
    sphere->radius = volume->radius + volume->shape.words[0];
    return sphere;
}

// The rounded ends are counted as a cylinder of this fraction of the radius
// on each end.
constexpr float kEquivalentEnd = 0.67082f;

float MassProperties(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre) {
    const float h = volume->shape.words[0];
    const float r = volume->radius;
    // Mass is taken as that of a solid cylinder of radius r whose length adds 0.67082 r to each
    // core end. With h = 1 and r = 1 the length is 3.34164, the transverse moment per unit mass is
    // 3.34164²/12 + 1/4 ≈ 1.181, the axial one is 0.5, and the returned volume is π·3.34164 ≈
    // 10.50.
    const float length = 2.0f * (h + kEquivalentEnd * r);
    const float across = length * length / 12.0f + r * r / 4.0f;
    massProps->moments = {across, across, r * r / 2.0f};
    massProps->axes = {0.0f, 0.0f, 0.0f, 1.0f};
    *centre = {0.0f, 0.0f, 0.0f};
    return std::numbers::pi_v<float> * r * r * length;
}

// The third argument is ignored, so a framed box is always the tight one. Taking frame->at as the
// axis direction, each world half extent is r plus h times the matching component of at: at =
// (0.6, 0.8, 0), h = 2 and r = 0.5 give (1.7, 2.1, 0.5) around frame->pos.
QfpBoundingBox* BoundingBox(QfpVolume* volume, const QfMatrix* frame, std::int32_t, QfpBoundingBox* box) {
    const float h = volume->shape.words[0];
    const float r = volume->radius;
    if (frame == nullptr) {
        box->upper = {r, r, h + r};
        box->lower = {-r, -r, -(h + r)};
        return box;
    }
    const QfVector3 half{r + h * std::fabs(frame->at.x), r + h * std::fabs(frame->at.y),
                         r + h * std::fabs(frame->at.z)};
    box->upper = QfV3Add(frame->pos, half);
    box->lower = QfV3Sub(frame->pos, half);
    return box;
}

// Answers the core end toward d; the rounding radius is not added.
QfVector3* SupportPoint(QfpVolume* volume, const QfVector3* d, QfVector3* point) {
    *point = {0.0f, 0.0f, volume->shape.words[0] * Sign(d->z)};
    return point;
}

QfpSupportFeature* SupportFeature(QfpVolume* volume, std::int32_t, const QfVector3* d, QfpSupportFeature* feature) {
    const float h = volume->shape.words[0];
    feature->points = feature->buffer;
    // Directions with |dz| < 0.5 get the whole core as an edge. A zero-length core always gets one
    // vertex.
    if (d->z < 0.5f && d->z > -0.5f && h > 0.0f) {
        feature->points[0] = {{0.0f, 0.0f, -h}, 0.0f};
        feature->points[1] = {{0.0f, 0.0f, h}, 0.0f};
        feature->count = 2;
        // For a unit d, x² + y² = 1 - dz², so this scaling gives a unit radial normal: d = (0.96,
        // 0, 0.28) gives (1, 0, 0).
        const float across = 1.0f / std::sqrt(1.0f - d->z * d->z);
        feature->normal = {d->x * across, d->y * across, 0.0f};
    } else {
        feature->points[0] = {{0.0f, 0.0f, h * Sign(d->z)}, 0.0f};
        feature->count = 1;
        feature->normal = *d;
    }
    // Because the edge normal has no z, the offset is 0 for the edge and h·|dz| for an end vertex.
    feature->offset = QfV3Dot(feature->normal, feature->points[0].v);
    return feature;
}

std::int32_t Slabs(QfpVolume*, const QfMatrix* frame, QfpFaceSlab*, QfVector3* edgeDirections) {
    // There is one edge direction, the core's axis, taken in the frame when one is given. The face
    // slab array is left untouched.
    edgeDirections[0] = frame != nullptr ? frame->at : QfVector3{0.0f, 0.0f, 1.0f};
    return 1;
}

std::int32_t Projection(QfpVolume* volume, const QfVector3* d, float* lower, float* upper) {
    // This is the core's interval along d, symmetric about zero, without the rounding radius.
    const float w = std::fabs(d->z) * volume->shape.words[0];
    *lower = -w;
    *upper = w;
    return 1;
}

// The most region changes a capsule query walks before it gives up.
constexpr std::int32_t kRegionChanges = 3;

// Walks the side region (abs(z) <= h, nearest core point on the axis) and
// the two cap regions (nearest core point an end); region is 0 for the side,
// else the sign of the cap.
std::int32_t SegmentQuery(QfpVolume* volume, const QfVector3* start, const QfVector3* end, QfpSegmentHit* hit) {
    if (!QfpVolumeUtilsSegmentFinite(start, end)) {
        return 0;
    }
    const float h = volume->shape.words[0];
    const float r = volume->radius;
    const QfVector3 axis{0.0f, 0.0f, 1.0f};
    QfpSegmentWalk walk;
    QfpSegmentWalkBegin(&walk, start, end);
    // A start with |z| ≤ h begins in the side region; otherwise it begins in the cap on its own
    // side.
    float region = std::fabs(start->z) <= h ? 0.0f : Sign(start->z);
    // At most kRegionChanges + 1 regions are tried. A walk that has neither hit nor run out by
    // then reports no hit.
    for (std::int32_t changes = 0; changes <= kRegionChanges; ++changes) {
        const QfVector3 centre{0.0f, 0.0f, region * h};
        QfpFraction feature;
        std::int32_t outcome;
        if (region == 0.0f) {
            outcome = QfpVolumeUtilsSegmentCylinder(&feature, &walk.start, &walk.rest, &centre, &axis, r, 0, 0);
        } else {
            outcome = QfpVolumeUtilsSegmentSphere(&feature, &walk.start, &walk.rest, &centre, r);
        }
        // A negative outcome from the primitive test ends the query with no hit.
        if (outcome < 0) {
            return 0;
        }
        // The boundary plane the segment crosses first: out of the side
        // region through the end it moves to, or from a cap into the side.
        const float vz = walk.rest.z;
        QfpFraction exit{1.0f, 0.0f};
        float next = region;
        if (region == 0.0f) {
            if (vz != 0.0f) {
                // This is the fraction of walk.rest needed to reach the plane z = ±h ahead,
                // clamped at 0 when already past it. For example, h = 1, start z = 0.5 and rest z
                // = -3 give 1.5/3 toward z = -1.
                exit = {std::fmax(h - Sign(vz) * walk.start.z, 0.0f), std::fabs(vz)};
                next = Sign(vz);
            }
        } else if (region * vz < 0.0f) {
            // A cap is left only when moving toward the middle: in the +1 cap with h = 1, start z
            // = 3 and rest z = -6 give 2/6.
            exit = {std::fmax(region * walk.start.z - h, 0.0f), -region * vz};
            next = 0.0f;
        }
        // A crossing counts only with a positive denominator and num ≤ den, that is, within the
        // rest of the segment.
        const bool exits = exit.den > 0.0f && exit.num <= exit.den;
        // The region's hit is taken only if it is no later than leaving the region. Past the
        // boundary, the primitive's surface is not the capsule's.
        if (outcome == 1 && (!exits || QfpFractionNotLater(feature, exit))) {
            QfVector3 point;
            const float t = QfpSegmentWalkAt(&walk, feature, &point);
            // The nearest core point is the hit's z clamped to [-h, h] on the axis.
            const QfVector3 core{0.0f, 0.0f, std::fmax(-h, std::fmin(point.z, h))};
            // A start on the core itself: out of the side, or out of the end.
            const QfVector3 fallback = region == 0.0f ? QfVector3{1.0f, 0.0f, 0.0f} : QfVector3{0.0f, 0.0f, region};
            return QfpSegmentHitFill(hit, volume, point, t, core, fallback);
        }
        if (!exits) {
            return 0;
        }
        // The walk restarts at the boundary, and the next region is tested from there.
        QfpSegmentWalkAdvance(&walk, exit);
        region = next;
    }
    return 0;
}

} // namespace

const QfpVolumeClass QfpCapsuleClass = {
    qfpVOLUMECAPSULE, 0,
    QfpVolumeStubReleaseOne, BoundingSphere, MassProperties, BoundingBox, SupportPoint, SupportFeature, Slabs,
    Projection,       QfpVolumeStubThicknessZero,
    SegmentQuery,     {nullptr, nullptr},
    "QfpCapsule",     qfpFEATUREVERTEX,
    qfpFEATUREEDGE,   1,
    0,                2,
    0,
};
