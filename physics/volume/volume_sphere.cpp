/*
 * Answers the sphere class operations for a ball of the rounding radius about the core origin. The
 * core shape is the single origin point: support point, feature and projection describe only that
 * point and leave the radius to their callers, while the bounding, mass and segment operations
 * include it. QfpSphereInit sets the class on a volume and then stores the radius.
 */
#include "physics/volume/volume_sphere.h"

#include <numbers>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/segment_walk.h"
#include "physics/volume/volume_stubs.h"

namespace {

QfpSphere* BoundingSphere(QfpVolume* volume, QfpSphere* sphere) {
    sphere->centre = {0.0f, 0.0f, 0.0f};
    sphere->radius = volume->radius;
    return sphere;
}

// A solid ball has moments of 2/5 r^2 per unit mass and a size of 4/3 pi r^3. For example, r = 1
// gives moments of 0.4 and a size of about 4.19.
float MassProperties(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre) {
    const float r = volume->radius;
    const float moment = 0.4f * r * r;
    massProps->moments = {moment, moment, moment};
    massProps->axes = {0.0f, 0.0f, 0.0f, 1.0f};
    *centre = {0.0f, 0.0f, 0.0f};
    return (4.0f / 3.0f) * std::numbers::pi_v<float> * r * r * r;
}

// Only the frame's position matters, since turning a ball leaves its box unchanged; with no frame
// the box is centred on the core origin.
QfpBoundingBox* BoundingBox(QfpVolume* volume, const QfMatrix* frame, std::int32_t, QfpBoundingBox* box) {
    const float r = volume->radius;
    const QfVector3 centre = frame != nullptr ? frame->pos : QfVector3{0.0f, 0.0f, 0.0f};
    box->upper = QfV3Add(centre, {r, r, r});
    box->lower = QfV3Sub(centre, {r, r, r});
    return box;
}

// The core is the origin, which is extreme in every direction, so d is ignored.
QfVector3* SupportPoint(QfpVolume*, const QfVector3*, QfVector3* point) {
    *point = {0.0f, 0.0f, 0.0f};
    return point;
}

// The feature is the one origin point, with d itself as its normal and offset 0.
QfpSupportFeature* SupportFeature(QfpVolume*, std::int32_t, const QfVector3* d, QfpSupportFeature* feature) {
    feature->normal = *d;
    feature->offset = 0.0f;
    feature->points = feature->buffer;
    feature->points[0] = {{0.0f, 0.0f, 0.0f}, 0.0f};
    feature->count = 1;
    return feature;
}

// The origin projects to [0, 0] along any direction.
std::int32_t Projection(QfpVolume*, const QfVector3*, float* lower, float* upper) {
    *lower = 0.0f;
    *upper = 0.0f;
    return 1;
}

// The sphere test uses walk.rest as the motion from start, and QfpSegmentWalkAt turns the answered
// fraction into the hit's t and point.
std::int32_t SegmentQuery(QfpVolume* volume, const QfVector3* start, const QfVector3* end, QfpSegmentHit* hit) {
    if (!QfpVolumeUtilsSegmentFinite(start, end)) {
        return 0;
    }
    QfpSegmentWalk walk;
    QfpSegmentWalkBegin(&walk, start, end);
    const QfVector3 centre{0.0f, 0.0f, 0.0f};
    QfpFraction fraction;
    if (QfpVolumeUtilsSegmentSphere(&fraction, start, &walk.rest, &centre, volume->radius) != 1) {
        return 0;
    }
    QfVector3 point;
    const float t = QfpSegmentWalkAt(&walk, fraction, &point);
    // A start at the centre has no way out but back along the segment.
    return QfpSegmentHitFill(hit, volume, point, t, centre, QfV3Negate(walk.rest));
}

} // namespace

const QfpVolumeClass QfpSphereClass = {
    qfpVOLUMESPHERE,  0,
    QfpVolumeStubReleaseOne, BoundingSphere, MassProperties, BoundingBox, SupportPoint, SupportFeature,
    QfpVolumeStubSlabsOne,   Projection,
    QfpVolumeStubThicknessZero, SegmentQuery,
    {nullptr, nullptr}, "QfpSphere",
    qfpFEATUREVERTEX, qfpFEATUREVERTEX,
    0,                0,
    1,                0,
};

// The class is set first and the radius after it, so the stored radius is the one QfpVolumeInit
// leaves behind.
QfpVolume* QfpSphereInit(QfpVolume* volume, float radius) {
    QfpVolumeInit(volume, &QfpSphereClass);
    volume->radius = radius;
    return volume;
}
