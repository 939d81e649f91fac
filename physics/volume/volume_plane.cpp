/*
 * Answers every plane class operation for the unbounded half space z <= radius of the core, using
 * no shape data, only the rounding radius. Sizes come out as qfpMATHHUGE or near the float
 * maximum, support points are pushed qfpMATHHUGE out along the direction, and the segment query is
 * a single plane test against z = radius.
 */
#include "physics/volume/volume_plane.h"

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/volume_axis.h"
#include "physics/volume/volume_segment_utils.h"
#include "physics/volume/volume_stubs.h"

namespace {

// Half the float maximum: an unbounded side of a plane's box, with room to
// add to it.
constexpr float kUnbounded = 1.7014117e38f;
// How close the plane's normal must be to a world axis to bound the box.
constexpr float kAligned = 0.9999f;
// Beyond this the projection direction is taken as the normal itself.
constexpr float kAlongNormal = 0.999995f;
constexpr float kThickness = 1e8f;

// The sphere is centred on the core origin with a qfpMATHHUGE radius, so it contains any point a
// caller can test.
QfpSphere* BoundingSphere(QfpVolume*, QfpSphere* sphere) {
    sphere->centre = {0.0f, 0.0f, 0.0f};
    sphere->radius = qfpMATHHUGE;
    return sphere;
}

// The size is 0 and the moments are unit; the unit quaternion keeps the principal axes on the core
// axes.
float MassProperties(QfpVolume*, QfpMassProps* massProps, QfVector3* centre) {
    massProps->moments = {1.0f, 1.0f, 1.0f};
    massProps->axes = {0.0f, 0.0f, 0.0f, 1.0f};
    *centre = {0.0f, 0.0f, 0.0f};
    return 0.0f;
}

// The box is open on every side except the side the normal (the frame's at axis) points along, and
// only when that axis lies within kAligned of a world axis. For example, at = (0, 0, 1), pos.z = 2
// and r = 0.5 give upper.z = 2.5; at = (0, 0, -1) clamps lower.z to pos.z - r. A tilted normal
// clamps nothing, and the loop stops at the first aligned axis.
QfpBoundingBox* BoundingBox(QfpVolume* volume, const QfMatrix* frame, std::int32_t, QfpBoundingBox* box) {
    box->upper = {kUnbounded, kUnbounded, kUnbounded};
    box->lower = {-kUnbounded, -kUnbounded, -kUnbounded};
    const float r = volume->radius;
    // With no frame the normal is the core z axis, so only the top is bounded, at the rounding
    // radius.
    if (frame == nullptr) {
        box->upper.z = r;
        return box;
    }
    for (std::int32_t j = 0; j < 3; ++j) {
        const float component = QfpAxisGet(frame->at, j);
        if (component > kAligned) {
            QfpAxisSet(&box->upper, j, QfpAxisGet(frame->pos, j) + r);
            break;
        }
        if (component < -kAligned) {
            QfpAxisSet(&box->lower, j, QfpAxisGet(frame->pos, j) - r);
            break;
        }
    }
    return box;
}

// x and y run out along d, while z reaches down only when d points down or level; otherwise the
// point stays on z = 0, with no radius added.
QfVector3* SupportPoint(QfpVolume*, const QfVector3* d, QfVector3* point) {
    *point = {d->x * qfpMATHHUGE, d->y * qfpMATHHUGE, d->z > 0.0f ? 0.0f : d->z * qfpMATHHUGE};
    return point;
}

// The face z = 0 has no points. When a frame is given, QfpSupportFeatureTransform then places it
// through the frame origin.
QfpSupportFeature* SupportFeature(QfpVolume*, std::int32_t, const QfVector3*, QfpSupportFeature* feature) {
    feature->normal = {0.0f, 0.0f, 1.0f};
    feature->offset = 0.0f;
    feature->points = feature->buffer;
    feature->count = 0;
    return feature;
}

// One slab along the normal, open below and closed at the frame's z position; with no frame it is
// the core z axis up to 0.
std::int32_t Slabs(QfpVolume*, const QfMatrix* frame, QfpFaceSlab* faceSlabs, QfVector3*) {
    if (frame != nullptr) {
        faceSlabs[0] = {frame->at, -qfpMATHHUGE, frame->pos.z};
    } else {
        faceSlabs[0] = {{0.0f, 0.0f, 1.0f}, -qfpMATHHUGE, 0.0f};
    }
    return 1;
}

// The interval is open on both sides unless d is within kAlongNormal of the normal. For example, d
// = (0, 0, 1) gives [-qfpMATHHUGE, 0] and d = (0, 0, -1) gives [0, qfpMATHHUGE]. The radius is not
// included.
std::int32_t Projection(QfpVolume*, const QfVector3* d, float* lower, float* upper) {
    *lower = d->z > -kAlongNormal ? -qfpMATHHUGE : 0.0f;
    *upper = d->z < kAlongNormal ? qfpMATHHUGE : 0.0f;
    return 1;
}

float Thickness(QfpVolume*) { return kThickness; }

// One plane test against z <= radius. For example, start z = 3, end z = -1 and r = 1 give num 2
// and den 4, so t = 0.5 and the hit is at z = 1. A start inside gives t = 0 at the start itself; a
// segment moving away answers -1 from the test, so 0 here.
std::int32_t SegmentQuery(QfpVolume* volume, const QfVector3* start, const QfVector3* end, QfpSegmentHit* hit) {
    if (!QfpVolumeUtilsSegmentFinite(start, end)) {
        return 0;
    }
    const QfVector3 v = QfV3Sub(*end, *start);
    const QfVector3 up{0.0f, 0.0f, 1.0f};
    QfpFraction fraction;
    if (QfpVolumeUtilsSegmentPlane(&fraction, start, &v, &up, volume->radius) != 1) {
        return 0;
    }
    const float t = fraction.den > 0.0f ? fraction.num / fraction.den : 0.0f;
    hit->volume = volume;
    hit->fraction = t;
    hit->point = t > 0.0f ? QfV3Add(*start, QfV3Scale(v, t)) : *start;
    hit->normal = up;
    return 1;
}

} // namespace

const QfpVolumeClass QfpPlaneClass = {
    qfpVOLUMEPLANE, 0,
    QfpVolumeStubReleaseOne, BoundingSphere, MassProperties, BoundingBox, SupportPoint, SupportFeature, Slabs,
    Projection,     Thickness,
    SegmentQuery,   {nullptr, nullptr},
    "QfpPlane",     qfpFEATUREFACE,
    qfpFEATUREFACE, 0,
    1,              0,
    0,
};
