/*
 * Implements the box class: a core box centred in its own space, with half extents in the three
 * shape words, grown by the rounding radius. The bounding, mass, projection and slab answers are
 * closed forms of the half extents. The support feature picks a vertex, edge or face from the size
 * of each direction component. The segment query walks the face, edge and vertex regions around
 * the core box. In each region it tests that region's rounded piece, then moves on at the next
 * slab-plane crossing.
 */
#include "physics/volume/volume_box.h"

#include <cmath>
#include <numbers>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/segment_walk.h"
#include "physics/volume/volume_axis.h"
#include "physics/volume/volume_stubs.h"

namespace {

QfVector3 HalfExtents(const QfpVolume* volume) {
    return {volume->shape.words[0], volume->shape.words[1], volume->shape.words[2]};
}

// Zero counts as positive, so a zero direction component still picks the + side.
float Sign(float x) { return x < 0.0f ? -1.0f : 1.0f; }

QfpSphere* BoundingSphere(QfpVolume* volume, QfpSphere* sphere) {
    const QfVector3 h = HalfExtents(volume);
    sphere->centre = {0.0f, 0.0f, 0.0f};
    // The half-diagonal reaches every core corner, and the radius covers the rounding. For
    // example, half extents 1, 2, 2 give 3 + r.
    sphere->radius = std::sqrt(QfV3Dot(h, h)) + volume->radius;
    return sphere;
}

// The second moment (volume times the moment per unit mass) about axis i of
// the box grown by r, with hi the half extent along i and j, k the other two:
// the core, the face slabs, the quarter cylinders along the edges and the
// corner octants. The last line holds the edges' and corners' offsets from
// the axis (2 j u and 2 k w inside the squared distances).
float RoundedMoment(float hi, float j, float k, float r) {
    constexpr float pi = std::numbers::pi_v<float>;
    const float s = j + k;
    const float q = j * j + k * k;
    return (pi / 6.0f) * r * r * (3.0f * r * r * s + 4.0f * s * s * s) +
           (4.0f * pi / 3.0f) * r * r * r * (q + 0.4f * r * r) +
           (8.0f / 3.0f) * r * hi * (s * s * s + r * r * s + 6.0f * r * j * k) +
           2.0f * pi * r * r * hi * (q + 0.5f * r * r) + (8.0f / 3.0f) * j * k * q * (r + hi) +
           r * r * r * ((16.0f / 3.0f) * hi * s + (32.0f / 3.0f) * j * k + pi * r * s);
}

float MassProperties(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre) {
    constexpr float pi = std::numbers::pi_v<float>;
    const float a = volume->shape.words[0], b = volume->shape.words[1], c = volume->shape.words[2];
    const float r = volume->radius;
    float size = 8.0f * a * b * c;
    if (r <= 0.0f) {
        // For the unrounded box, the moments per unit mass are (b²+c²)/3 about x, and so on. For
        // example, a = b = c = 1 gives 2/3 about every axis.
        massProps->moments = {(b * b + c * c) / 3.0f, (a * a + c * c) / 3.0f, (a * a + b * b) / 3.0f};
    } else {
        // The rounded volume is made of the core, six face slabs of depth r giving 8r(ab+bc+ca),
        // twelve quarter cylinders along the edges giving 2πr²(a+b+c), and eight corner octants
        // that together make one ball.
        size += 8.0f * r * (a * b + b * c + c * a) + 2.0f * pi * r * r * (a + b + c) + (4.0f / 3.0f) * pi * r * r * r;
        massProps->moments = {RoundedMoment(a, b, c, r) / size, RoundedMoment(b, c, a, r) / size,
                              RoundedMoment(c, a, b, r) / size};
    }
    massProps->axes = {0.0f, 0.0f, 0.0f, 1.0f};
    *centre = {0.0f, 0.0f, 0.0f};
    return size;
}

QfpBoundingBox* BoundingBox(QfpVolume* volume, const QfMatrix* frame, std::int32_t, QfpBoundingBox* box) {
    const QfVector3 h = HalfExtents(volume);
    const float r = volume->radius;
    QfVector3 half{h.x + r, h.y + r, h.z + r};
    QfVector3 centre{0.0f, 0.0f, 0.0f};
    if (frame != nullptr) {
        // The half width along world axis j is r plus the sum of |component j of frame row i|
        // times half extent i. For example, half extents 2, 1 turned 90° about z, so right =
        // (0,1,0) and up = (-1,0,0), give half widths 1 in x and 2 in y.
        for (std::int32_t j = 0; j < 3; ++j) {
            float sum = r;
            for (std::int32_t i = 0; i < 3; ++i) {
                sum += std::fabs(QfpAxisGet(QfpFrameAxis(frame, i), j)) * QfpAxisGet(h, i);
            }
            QfpAxisSet(&half, j, sum);
        }
        centre = frame->pos;
    }
    box->upper = QfV3Add(centre, half);
    box->lower = QfV3Sub(centre, half);
    return box;
}

QfVector3* SupportPoint(QfpVolume* volume, const QfVector3* d, QfVector3* point) {
    const QfVector3 h = HalfExtents(volume);
    *point = {h.x * Sign(d->x), h.y * Sign(d->y), h.z * Sign(d->z)};
    return point;
}

void SetPoint(QfpSupportFeature* feature, std::int32_t i, const QfVector3& p) {
    feature->points[i].v = p;
    feature->points[i].w = 0.0f;
}

QfpSupportFeature* SupportFeature(QfpVolume* volume, std::int32_t counterClockwise, const QfVector3* d,
                                  QfpSupportFeature* feature) {
    const QfVector3 h = HalfExtents(volume);
    QfVector3 corner{0.0f, 0.0f, 0.0f};
    std::int32_t free[3];
    std::int32_t freeCount = 0;
    std::int32_t decided = 0;
    bool flipped = false;
    for (std::int32_t i = 0; i < 3; ++i) {
        const float g = QfpAxisGet(*d, i);
        // A component is decided when its square exceeds 0.25. For example, d = (0.8, 0.6, 0)
        // decides x and y and leaves z free, giving the edge along z through (hx, hy, 0).
        if (g * g > 0.25f) {
            QfpAxisSet(&corner, i, Sign(g) * QfpAxisGet(h, i));
            // flipped toggles once for each negative decided component. It is read only in the
            // face case, where exactly one axis is decided, so there it means the face lies on the
            // − side.
            flipped = flipped != (g < 0.0f);
            decided = i;
        } else {
            free[freeCount++] = i;
        }
    }
    feature->points = feature->buffer;
    if (freeCount == 0) {
        SetPoint(feature, 0, corner);
        feature->count = 1;
        feature->normal = *d;
    } else if (freeCount == 1) {
        const std::int32_t k = free[0];
        const QfVector3 along = QfpAxisUnit(k, QfpAxisGet(h, k));
        SetPoint(feature, 0, QfV3Sub(corner, along));
        SetPoint(feature, 1, QfV3Add(corner, along));
        feature->count = 2;
        QfVector3 normal = *d;
        // The edge normal is d with the free component removed and then normalised.
        QfpAxisSet(&normal, k, 0.0f);
        QfpMathNormalize(&feature->normal, &normal);
    } else {
        // Exactly one axis is decided here. Taking l and m cyclically after n keeps l × m along
        // +n, which kRound's order relies on.
        const std::int32_t n = decided;
        const std::int32_t l = (n + 1) % 3, m = (n + 2) % 3;
        const QfVector3 el = QfpAxisUnit(l, QfpAxisGet(h, l));
        const QfVector3 em = QfpAxisUnit(m, QfpAxisGet(h, m));
        // Counter-clockwise seen from the + side runs (+,+) (-,+) (-,-) (+,-);
        // a face on the - side, or a clockwise request, runs the other way.
        static constexpr float kRound[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        // forward combines the request with the face side. For example, a counter-clockwise
        // request for the −x face gives false, and the points are taken in the order 0, 3, 2, 1.
        const bool forward = (counterClockwise != 0) != flipped;
        for (std::int32_t i = 0; i < 4; ++i) {
            const std::int32_t at = forward ? i : (4 - i) % 4;
            SetPoint(feature, i,
                     QfV3Add(corner, QfV3Add(QfV3Scale(el, kRound[at][0]), QfV3Scale(em, kRound[at][1]))));
        }
        feature->count = 4;
        feature->normal = QfpAxisUnit(n, Sign(QfpAxisGet(*d, n)));
    }
    feature->offset = QfV3Dot(feature->normal, feature->points[0].v);
    return feature;
}

std::int32_t Slabs(QfpVolume* volume, const QfMatrix* frame, QfpFaceSlab* faceSlabs, QfVector3* edgeDirections) {
    const QfVector3 h = HalfExtents(volume);
    for (std::int32_t i = 0; i < 3; ++i) {
        const QfVector3 axis = frame != nullptr ? QfpFrameAxis(frame, i) : QfpAxisUnit(i, 1.0f);
        // The slab bounds stay ∓ the half extent; a frame replaces only the axes. The edge
        // directions are the same three axes.
        faceSlabs[i] = {axis, -QfpAxisGet(h, i), QfpAxisGet(h, i)};
        edgeDirections[i] = axis;
    }
    return 1;
}

std::int32_t Projection(QfpVolume* volume, const QfVector3* d, float* lower, float* upper) {
    const QfVector3 h = HalfExtents(volume);
    // The projection is symmetric about 0. For example, d = (0.6, 0.8, 0) on half extents 1, 2, 3
    // gives ±2.2.
    const float w = std::fabs(d->x) * h.x + std::fabs(d->y) * h.y + std::fabs(d->z) * h.z;
    *lower = -w;
    *upper = w;
    return 1;
}

float Thickness(QfpVolume* volume) {
    // The width counts only the core, twice the smallest half extent; the rounding is left out.
    return 2.0f * std::fmin(volume->shape.words[0], std::fmin(volume->shape.words[1], volume->shape.words[2]));
}

// The most region changes a box query walks before it gives up.
constexpr std::int32_t kRegionChanges = 6;

// Walks the face, edge and vertex regions around the core box; side[i] is
// -1, 0 or +1: below, within or above the slab of axis i.
std::int32_t SegmentQuery(QfpVolume* volume, const QfVector3* start, const QfVector3* end, QfpSegmentHit* hit) {
    if (!QfpVolumeUtilsSegmentFinite(start, end)) {
        return 0;
    }
    const QfVector3 h = HalfExtents(volume);
    const float r = volume->radius;
    QfpSegmentWalk walk;
    QfpSegmentWalkBegin(&walk, start, end);

    float side[3];
    std::int32_t farAxis = 0;
    float farOut = -qfpMATHHUGE;
    for (std::int32_t i = 0; i < 3; ++i) {
        const float p = QfpAxisGet(*start, i);
        const float hi = QfpAxisGet(h, i);
        // side classifies the start against the core's slabs, not the rounded box's. out is how
        // far the start lies beyond each face, and the largest picks the normal axis for a start
        // inside the core.
        side[i] = p > hi ? 1.0f : p < -hi ? -1.0f : 0.0f;
        const float out = std::fabs(p) - hi;
        if (out > farOut) {
            farOut = out;
            farAxis = i;
        }
    }
    // A start inside the core hits at fraction 0, with the normal out of the face nearest to it.
    // For example, (0.9, 0, 0) in a unit cube gives +x.
    if (side[0] == 0.0f && side[1] == 0.0f && side[2] == 0.0f) {
        hit->volume = volume;
        hit->point = *start;
        hit->fraction = 0.0f;
        hit->normal = QfpAxisUnit(farAxis, Sign(QfpAxisGet(*start, farAxis)));
        return 1;
    }

    // Each pass tests the rounded piece of the current region against the earliest slab-plane
    // crossing. The first of the two either ends the query or moves the walk into the next region.
    // After kRegionChanges + 1 passes the query gives up with no hit.
    for (std::int32_t changes = 0; changes <= kRegionChanges; ++changes) {
        // The rounded feature of the region: the corner point of the core
        // on the outside axes, the free axes spanning the face or edge.
        QfVector3 corner{0.0f, 0.0f, 0.0f};
        QfVector3 outward{0.0f, 0.0f, 0.0f};
        std::int32_t outside = 0, lastOut = 0, freeAxis = 0;
        for (std::int32_t i = 0; i < 3; ++i) {
            if (side[i] != 0.0f) {
                QfpAxisSet(&corner, i, side[i] * QfpAxisGet(h, i));
                QfpAxisSet(&outward, i, side[i]);
                ++outside;
                lastOut = i;
            } else {
                freeAxis = i;
            }
        }
        QfpFraction feature{0.0f, 1.0f};
        std::int32_t outcome = 1;
        // The face region tests the face plane pushed out by r. The edge region tests the radius-r
        // cylinder along the free axis through corner. The vertex region tests the radius-r ball
        // at corner.
        if (outside == 0) {
            outcome = 1;  // only reachable through the rounded surface; taken as on it
        } else if (outside == 1) {
            outcome = QfpVolumeUtilsSegmentSlab(&feature, &walk.start, &walk.rest, lastOut, side[lastOut],
                                                QfpAxisGet(h, lastOut) + r);
        } else if (outside == 2) {
            const QfVector3 axis = QfpAxisUnit(freeAxis, 1.0f);
            outcome = QfpVolumeUtilsSegmentCylinder(&feature, &walk.start, &walk.rest, &corner, &axis, r, 0, 0);
        } else {
            outcome = QfpVolumeUtilsSegmentSphere(&feature, &walk.start, &walk.rest, &corner, r);
        }
        if (outcome < 0) {
            return 0;  // moving away from the nearest feature: away from the whole box
        }

        // The earliest crossing of a slab plane: into the slab of an outside
        // axis, out of the slab of an inside one.
        QfpFraction exit{1.0f, 0.0f};
        std::int32_t exitAxis = -1;
        for (std::int32_t i = 0; i < 3; ++i) {
            const float p = QfpAxisGet(walk.start, i);
            const float v = QfpAxisGet(walk.rest, i);
            const float hi = QfpAxisGet(h, i);
            QfpFraction crossing;
            if (side[i] != 0.0f) {
                if (side[i] * v >= 0.0f) continue;
                // For an outside axis, this is the fraction of the remaining segment needed to
                // reach the face plane, clamped at 0. For example, side +1, p = 3, h = 1, v = −4
                // gives 2/4.
                crossing = {std::fmax(side[i] * p - hi, 0.0f), -side[i] * v};
            } else {
                if (v == 0.0f) continue;
                // For an inside axis, this is the fraction needed to leave through the plane
                // ahead. For example, p = 0.5, h = 1, v = 2 gives 0.5/2.
                crossing = {std::fmax(hi - Sign(v) * p, 0.0f), Sign(v) * v};
            }
            if (crossing.num > crossing.den) continue;  // beyond the segment's end
            // The pairs are compared cross-multiplied, so no division happens until the winning
            // crossing is used to advance.
            if (exitAxis < 0 || !QfpFractionNotLater(exit, crossing)) {
                exit = crossing;
                exitAxis = i;
            }
        }

        // A feature hit counts only if it comes no later than leaving this region; a tie goes to
        // the hit. A later hit lies outside this region's piece of the surface.
        if (outcome == 1 && (exitAxis < 0 || QfpFractionNotLater(feature, exit))) {
            QfVector3 point;
            const float fraction = QfpSegmentWalkAt(&walk, feature, &point);
            // Clamping the point into the core gives its nearest core point, so the normal runs
            // from the core out to the hit. outward, made of the region's side signs, is used when
            // the point and the core point coincide.
            const QfVector3 core{std::fmax(-h.x, std::fmin(point.x, h.x)), std::fmax(-h.y, std::fmin(point.y, h.y)),
                                 std::fmax(-h.z, std::fmin(point.z, h.z))};
            return QfpSegmentHitFill(hit, volume, point, fraction, core, outward);
        }
        if (exitAxis < 0) {
            return 0;
        }
        QfpSegmentWalkAdvance(&walk, exit);
        // Crossing makes an outside axis inside. An inside axis becomes outside on the side the
        // remaining segment heads toward.
        side[exitAxis] = side[exitAxis] != 0.0f ? 0.0f : Sign(QfpAxisGet(walk.rest, exitAxis));
    }
    return 0;
}

} // namespace

const QfpVolumeClass QfpBoxClass = {
    qfpVOLUMEBOX,   0,
    QfpVolumeStubReleaseOne, BoundingSphere, MassProperties, BoundingBox, SupportPoint, SupportFeature, Slabs,
    Projection,     Thickness,
    SegmentQuery,   {nullptr, nullptr},
    "QfpBox",       qfpFEATUREVERTEX,
    qfpFEATUREFACE, 3,
    3,              4,
    0,
};

// The radius stays 0 from QfpVolumeInit until QfpVolumeSetRadius changes it.
QfpVolume* QfpBoxInit(QfpVolume* volume, const QfVector3* halfExtents) {
    QfpVolumeInit(volume, &QfpBoxClass);
    volume->shape.words[0] = halfExtents->x;
    volume->shape.words[1] = halfExtents->y;
    volume->shape.words[2] = halfExtents->z;
    return volume;
}
