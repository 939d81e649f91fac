#include "physics/volume/volume_cylinder.h"

#include <cmath>
#include <numbers>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/segment_walk.h"
#include "physics/volume/volume_stubs.h"

namespace {

// Beyond this |dz| a direction is taken as the axis: the cap supports it.
constexpr float kAlongAxis = 0.9998f;
// Within this |dz| a direction is taken as square to the axis: the side does.
constexpr float kAcrossAxis = 0.02f;

float Sign(float x) { return x < 0.0f ? -1.0f : 1.0f; }
float HalfHeight(const QfpVolume* volume) { return volume->shape.words[0]; }
float DiscRadius(const QfpVolume* volume) { return volume->shape.words[1]; }

QfpSphere* BoundingSphere(QfpVolume* volume, QfpSphere* sphere) {
    const float h = HalfHeight(volume), R = DiscRadius(volume);
    sphere->centre = {0.0f, 0.0f, 0.0f};
    sphere->radius = std::sqrt(h * h + R * R) + volume->radius;
    return sphere;
}

float MassProperties(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre) {
    const float a = DiscRadius(volume) + volume->radius;
    const float length = 2.0f * (HalfHeight(volume) + volume->radius);
    const float across = (length * length + 3.0f * a * a) / 12.0f;
    massProps->moments = {across, across, a * a / 2.0f};
    massProps->axes = {0.0f, 0.0f, 0.0f, 1.0f};
    *centre = {0.0f, 0.0f, 0.0f};
    return std::numbers::pi_v<float> * a * a * length;
}

float Extent(float h, float R, float axisComponent) {
    return R * std::sqrt(std::fabs(1.0f - axisComponent * axisComponent)) + h * std::fabs(axisComponent);
}

QfpBoundingBox* BoundingBox(QfpVolume* volume, const QfMatrix* frame, std::int32_t tight, QfpBoundingBox* box) {
    const float h = HalfHeight(volume), R = DiscRadius(volume), r = volume->radius;
    QfVector3 half{R + r, R + r, h + r};
    QfVector3 centre{0.0f, 0.0f, 0.0f};
    if (frame != nullptr) {
        if (tight) {
            half = {Extent(h, R, frame->at.x) + r, Extent(h, R, frame->at.y) + r, Extent(h, R, frame->at.z) + r};
        } else {
            const float any = std::sqrt(h * h + R * R) + r;  // holds the shape in any rotation
            half = {any, any, any};
        }
        centre = frame->pos;
    }
    box->upper = QfV3Add(centre, half);
    box->lower = QfV3Sub(centre, half);
    return box;
}

// The unit radial part of d.
QfVector3 Radial(const QfVector3* d) {
    QfVector3 n{d->x, d->y, 0.0f};
    QfpMathNormalize(&n, &n);
    return n;
}

QfVector3* SupportPoint(QfpVolume* volume, const QfVector3* d, QfVector3* point) {
    const float h = HalfHeight(volume), R = DiscRadius(volume);
    if (std::fabs(d->z) > kAlongAxis) {
        *point = {0.0f, 0.0f, h * Sign(d->z)};
        return point;
    }
    const QfVector3 n = Radial(d);
    *point = {R * n.x, R * n.y, std::fabs(d->z) > kAcrossAxis ? h * Sign(d->z) : 0.0f};
    return point;
}

QfpSupportFeature* SupportFeature(QfpVolume* volume, std::int32_t counterClockwise, const QfVector3* d,
                                  QfpSupportFeature* feature) {
    const float h = HalfHeight(volume), R = DiscRadius(volume);
    if (std::fabs(d->z) > kAlongAxis) {
        const float s = Sign(d->z);
        // Clockwise seen from above, from (0, R); mirrored (x negated) for
        // counter-clockwise. Seen from below the senses swap.
        const float k = R * std::numbers::sqrt2_v<float> * 0.5f;
        static constexpr float kRound[qfpCYLINDERCAPPOINTS][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1},
                                                                  {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
        const bool mirrored = (counterClockwise != 0) == (s > 0.0f);
        // The cap's eight points go to the caller's buffer, or to the
        // record's own room (eight points) when none was given.
        if (feature->points == nullptr) feature->points = feature->buffer;
        for (std::int32_t i = 0; i < qfpCYLINDERCAPPOINTS; ++i) {
            const float scaleX = kRound[i][0] * kRound[i][1] != 0 ? k : R;
            const float scaleY = kRound[i][0] * kRound[i][1] != 0 ? k : R;
            const float x = kRound[i][0] * scaleX;
            feature->points[i] = {{mirrored ? -x : x, kRound[i][1] * scaleY, h * s}, 0.0f};
        }
        feature->count = qfpCYLINDERCAPPOINTS;
        feature->normal = {0.0f, 0.0f, s};
        feature->offset = h;
        return feature;
    }
    const QfVector3 n = Radial(d);
    feature->points = feature->buffer;
    feature->normal = *d;
    if (std::fabs(d->z) > kAcrossAxis) {
        feature->points[0] = {{R * n.x, R * n.y, h * Sign(d->z)}, 0.0f};
        feature->count = 1;
    } else {
        feature->points[0] = {{R * n.x, R * n.y, h}, 0.0f};
        feature->points[1] = {{R * n.x, R * n.y, -h}, 0.0f};
        feature->count = 2;
    }
    feature->offset = QfV3Dot(feature->normal, feature->points[0].v);
    return feature;
}

std::int32_t Projection(QfpVolume* volume, const QfVector3* d, float* lower, float* upper) {
    const float w = Extent(HalfHeight(volume), DiscRadius(volume), d->z);
    *lower = -w;
    *upper = w;
    return 1;
}

float Thickness(QfpVolume* volume) { return 2.0f * std::fmin(HalfHeight(volume), DiscRadius(volume)); }

// The most region changes a cylinder query walks before it gives up.
constexpr std::int32_t kRegionChanges = 4;

enum Region { kSide, kCap, kRim };

// The earlier of a found crossing and the best so far, within the segment.
void KeepEarlier(QfpFraction* best, std::int32_t* bestTo, const QfpFraction& crossing, std::int32_t to) {
    if (crossing.den <= 0.0f || crossing.num > crossing.den) return;
    if (*bestTo < 0 || !QfpFractionNotLater(*best, crossing)) {
        *best = crossing;
        *bestTo = to;
    }
}

// Walks the regions of the rounded cylinder: the side (abs(z) <= h, outside
// the disc radius: the cylinder of radius R + r), the caps (above or below,
// within the disc radius: the planes z = +-(h + r)) and the rims (above or
// below, outside the disc radius: the tori at z = +-h). A start within the
// core is a hit at once.
std::int32_t SegmentQuery(QfpVolume* volume, const QfVector3* start, const QfVector3* end, QfpSegmentHit* hit) {
    if (!QfpVolumeUtilsSegmentFinite(start, end)) {
        return 0;
    }
    const float h = HalfHeight(volume), R = DiscRadius(volume), r = volume->radius;
    const QfVector3 axis{0.0f, 0.0f, 1.0f};
    const QfVector3 origin{0.0f, 0.0f, 0.0f};
    QfpSegmentWalk walk;
    // A little beyond the bounding sphere, so that the start is outside the
    // rounded shape unless the segment's own start is.
    const float bound = 1.01f * (std::sqrt(h * h + R * R) + r) + 1e-3f;
    if (!QfpSegmentWalkBeginNear(&walk, start, end, bound)) {
        return 0;
    }
    start = &walk.start;

    const bool withinDisc = start->x * start->x + start->y * start->y <= R * R;
    const bool withinHeight = std::fabs(start->z) <= h;
    float level = Sign(start->z);  // the cap or rim side
    Region region = withinHeight ? kSide : withinDisc ? kCap : kRim;
    if (withinHeight && withinDisc) {
        QfpFraction now{0.0f, 1.0f};
        QfVector3 point;
        const float t = QfpSegmentWalkAt(&walk, now, &point);
        const QfVector3 fallback = QfV3Negate(walk.rest);
        return QfpSegmentHitFill(hit, volume, point, t, point, fallback);
    }

    for (std::int32_t changes = 0; changes <= kRegionChanges; ++changes) {
        QfpFraction feature{0.0f, 1.0f};
        std::int32_t outcome;
        QfpFraction exit{1.0f, 0.0f};
        std::int32_t to = -1;
        QfpFraction crossing;
        const float vz = walk.rest.z;
        const QfVector3 levelCentre{0.0f, 0.0f, level * h};
        if (region == kSide) {
            outcome = QfpVolumeUtilsSegmentCylinder(&feature, &walk.start, &walk.rest, &origin, &axis, R + r, 0, 0);
            if (vz != 0.0f) {
                KeepEarlier(&exit, &to, {std::fmax(h - Sign(vz) * walk.start.z, 0.0f), std::fabs(vz)}, kRim);
            }
        } else if (region == kCap) {
            outcome = QfpVolumeUtilsSegmentSlab(&feature, &walk.start, &walk.rest, 2, level, h + r);
            if (QfpVolumeUtilsSegmentCylinder(&crossing, &walk.start, &walk.rest, &origin, &axis, R, 1, 1) == 1) {
                KeepEarlier(&exit, &to, crossing, kRim);
            }
        } else {
            outcome = QfpVolumeUtilsSegmentTorus(&feature, &walk.start, &walk.rest, &levelCentre, &axis, R, r);
            if (level * vz < 0.0f) {
                KeepEarlier(&exit, &to, {std::fmax(level * walk.start.z - h, 0.0f), -level * vz}, kSide);
            }
            if (QfpVolumeUtilsSegmentCylinder(&crossing, &walk.start, &walk.rest, &origin, &axis, R, 0, 1) == 1) {
                KeepEarlier(&exit, &to, crossing, kCap);
            }
        }
        if (outcome < 0) {
            return 0;
        }
        if (outcome == 1 && (to < 0 || QfpFractionNotLater(feature, exit))) {
            QfVector3 point;
            const float t = QfpSegmentWalkAt(&walk, feature, &point);
            QfVector3 core{point.x, point.y, std::fmax(-h, std::fmin(point.z, h))};
            const float across = std::sqrt(point.x * point.x + point.y * point.y);
            if (across > R) {
                core.x *= R / across;
                core.y *= R / across;
            }
            const QfVector3 fallback = region == kSide ? QfVector3{point.x, point.y, 0.0f} : QfVector3{0.0f, 0.0f, level};
            return QfpSegmentHitFill(hit, volume, point, t, core, fallback);
        }
        if (to < 0) {
            return 0;
        }
        QfpSegmentWalkAdvance(&walk, exit);
        if (region == kSide) {
            level = Sign(vz);
        }
        region = static_cast<Region>(to);
    }
    return 0;
}

} // namespace

const QfpVolumeClass QfpCylinderClass = {
    qfpVOLUMECYLINDER,
    0,
    QfpVolumeStubReleaseOne,
    BoundingSphere,
    MassProperties,
    BoundingBox,
    SupportPoint,
    SupportFeature,
    QfpVolumeStubSlabsZero,
    Projection,
    Thickness,
    SegmentQuery,
    {nullptr, nullptr},
    "QfpCylinder",
    qfpFEATUREVERTEX,
    qfpFEATUREFACE,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMECLASSGENERALCONVEX | 0x20,  // 0x20 marks the cylinder among the support-function classes
};
