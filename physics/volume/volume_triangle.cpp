/*
 * Answers the triangle class operations for a triangle grown by the rounding radius, reading the
 * triangle afresh from the volume on each call. The record is flagged parent space, so its
 * vertices are held already placed: Placing treats the volume's own frame as no transform and
 * applies any other frame. Support, slab and projection queries use the bare triangle, while the
 * box, sphere and segment query add the radius. The segment query tries the flat face first and
 * falls back to the three rounded edges.
 */
#include "physics/volume/volume_triangle.h"

#include <cmath>
#include <utility>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/segment_walk.h"
#include "physics/volume/volume_stubs.h"

namespace {

// Above this |normal . d| the face supports a direction.
constexpr float kFaceSupport = 0.7071f;
// Below this share of d along an edge the edge supports it, not its vertex.
constexpr float kEdgeSupport = 0.5f;

// offset is normal . p for every point p on the triangle's plane, so normal . p - offset is a
// signed height.
struct Triangle {
    QfVector3 v[3];
    QfVector3 normal;
    float offset;
};

Triangle Read(const QfpVolume* volume) {
    QfpTriangleRecord record;
    QfpTriangleRecordGet(&record, volume);
    // The plane offset is read from the w slot of the second vertex.
    return {{record.v0.v, record.v1.v, record.v2.v}, record.normal.v, record.v1.w};
}

// A frame the triangle is carried by: none when it is the volume's own
// frame area, which holds the geometry.
const QfMatrix* Placing(const QfpVolume* volume, const QfMatrix* frame) {
    return frame == &volume->frame ? nullptr : frame;
}

QfVector3 Centroid(const Triangle& t) { return QfV3Scale(QfV3Add(QfV3Add(t.v[0], t.v[1]), t.v[2]), 1.0f / 3.0f); }

// The sphere is centred on the centroid rather than being the smallest enclosing one. For example,
// vertices (0,0,0), (3,0,0) and (0,3,0) give centre (1,1,0) and radius sqrt(5) plus the rounding
// radius.
QfpSphere* BoundingSphere(QfpVolume* volume, QfpSphere* sphere) {
    const Triangle t = Read(volume);
    const QfVector3 c = Centroid(t);
    float far = 0.0f;
    for (const QfVector3& v : t.v) {
        const QfVector3 off = QfV3Sub(v, c);
        far = std::fmax(far, QfV3Dot(off, off));
    }
    sphere->centre = c;
    sphere->radius = std::sqrt(far) + volume->radius;
    return sphere;
}

// The mass properties are those of a solid ball of the bounding sphere's radius R, centred on the
// sphere centre. The size is 2 x rounding radius x R^2, so a triangle with no rounding has size 0.
float MassProperties(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre) {
    QfpSphere sphere;
    BoundingSphere(volume, &sphere);
    const float R2 = sphere.radius * sphere.radius;
    massProps->moments = {0.4f * R2, 0.4f * R2, 0.4f * R2};
    massProps->axes = {0.0f, 0.0f, 0.0f, 1.0f};
    *centre = sphere.centre;
    return 2.0f * volume->radius * R2;
}

// The box spans the three vertices, placed when a frame other than the volume's own is given, and
// grows by r on every side.
QfpBoundingBox* BoundingBox(QfpVolume* volume, const QfMatrix* frame, std::int32_t, QfpBoundingBox* box) {
    const Triangle t = Read(volume);
    const QfMatrix* placing = Placing(volume, frame);
    QfVector3 v[3];
    for (std::int32_t i = 0; i < 3; ++i) {
        v[i] = t.v[i];
        if (placing != nullptr) QfVector3TransformPoint(&v[i], &t.v[i], placing);
    }
    box->upper = v[0];
    box->lower = v[0];
    QfpMathBoxAddPoint(box, &v[1]);
    QfpMathBoxAddPoint(box, &v[2]);
    const float r = volume->radius;
    if (r > 0.0f) {
        box->upper = QfV3Add(box->upper, {r, r, r});
        box->lower = QfV3Sub(box->lower, {r, r, r});
    }
    return box;
}

// The vertex reaching furthest along d wins; on a tie the lower index stays.
QfVector3* SupportPoint(QfpVolume* volume, const QfVector3* d, QfVector3* point) {
    const Triangle t = Read(volume);
    std::int32_t best = 0;
    for (std::int32_t i = 1; i < 3; ++i) {
        if (QfV3Dot(t.v[i], *d) > QfV3Dot(t.v[best], *d)) best = i;
    }
    *point = t.v[best];
    return point;
}

// The edge between vertices i and j, and the vertex i, as feature masks.
std::uint16_t EdgeMask(std::int32_t i, std::int32_t j) {
    // An edge is named by the vertex it leaves out. For example, (0, 1) leaves 2 and gives EDGE01,
    // while (2, 0) leaves 1 and gives EDGE20.
    const std::int32_t third = 3 - i - j;
    return third == 0 ? qfpTRIANGLEEDGE12 : third == 1 ? qfpTRIANGLEEDGE20 : qfpTRIANGLEEDGE01;
}
constexpr std::uint16_t kVertexMask[3] = {qfpTRIANGLEVERTEX0, qfpTRIANGLEVERTEX1, qfpTRIANGLEVERTEX2};

void SetPoint(QfpSupportFeature* feature, std::int32_t i, const QfVector3& p) { feature->points[i] = {p, 0.0f}; }

// The face is used when |normal . d| reaches kFaceSupport (about 45 degrees for a unit d). An edge
// is used when d runs across the best two vertices' edge, and otherwise the best vertex alone. The
// offset is always the best vertex's reach along d.
QfpSupportFeature* SupportFeature(QfpVolume* volume, std::int32_t counterClockwise, const QfVector3* d,
                                  QfpSupportFeature* feature) {
    const Triangle t = Read(volume);
    // Vertices ranked by their reach along d: rank[0] the best.
    std::int32_t rank[3] = {0, 1, 2};
    const float reach[3] = {QfV3Dot(t.v[0], *d), QfV3Dot(t.v[1], *d), QfV3Dot(t.v[2], *d)};
    // A three-element bubble sort that ranks by reach, highest first.
    for (std::int32_t i = 0; i < 2; ++i) {
        for (std::int32_t j = 0; j < 2 - i; ++j) {
            if (reach[rank[j + 1]] > reach[rank[j]]) std::swap(rank[j], rank[j + 1]);
        }
    }
    feature->points = feature->buffer;
    const float u = QfV3Dot(t.normal, *d);
    if (std::fabs(u) >= kFaceSupport) {
        bool ccw = counterClockwise != 0;
        feature->normal = t.normal;
        // When d faces the back of the triangle, the normal is flipped and so is the vertex order,
        // so the requested winding holds as seen from d's side.
        if (u < 0.0f) {
            feature->normal = QfV3Negate(t.normal);
            ccw = !ccw;
        }
        SetPoint(feature, 0, t.v[0]);
        SetPoint(feature, 1, ccw ? t.v[1] : t.v[2]);
        SetPoint(feature, 2, ccw ? t.v[2] : t.v[1]);
        feature->count = 3;
        feature->mask = 0;
    } else {
        // e runs from the second-best vertex to the best, so H >= 0. For a unit d, H below 0.5
        // means the edge lies more than 60 degrees from d.
        const std::int32_t g = rank[0], f = rank[1];
        QfVector3 e = QfV3Sub(t.v[g], t.v[f]);
        QfpMathNormalize(&e, &e);
        const float H = QfV3Dot(*d, e);
        SetPoint(feature, 0, t.v[g]);
        if (H < kEdgeSupport) {
            SetPoint(feature, 1, t.v[f]);
            feature->count = 2;
            // d with its share along the edge removed is perpendicular to the edge, which makes it
            // the edge feature's normal.
            const QfVector3 normal = QfV3Sub(*d, QfV3Scale(e, H));
            QfpMathNormalize(&feature->normal, &normal);
            feature->mask = EdgeMask(g, f);
        } else {
            feature->count = 1;
            feature->normal = *d;
            feature->mask = kVertexMask[g];
        }
    }
    feature->offset = reach[rank[0]];
    return feature;
}

// Only rotates: a direction does not take the frame's translation.
QfVector3 Turned(const QfMatrix* placing, const QfVector3& v) {
    if (placing == nullptr) return v;
    QfVector3 out;
    return *QfVector3TransformVector(&out, &v, placing);
}

QfVector3 Direction(const QfVector3& from, const QfVector3& to) {
    QfVector3 e = QfV3Sub(to, from);
    QfpMathNormalize(&e, &e);
    return e;
}

// One face slab, whose lower and upper limits are both the plane offset, plus three edge
// directions: v0 to v1, v0 to v2 and v1 to v2, each turned by any placing frame.
std::int32_t Slabs(QfpVolume* volume, const QfMatrix* frame, QfpFaceSlab* faceSlabs, QfVector3* edgeDirections) {
    const Triangle t = Read(volume);
    const QfMatrix* placing = Placing(volume, frame);
    faceSlabs[0] = {Turned(placing, t.normal), t.offset, t.offset};
    edgeDirections[0] = Turned(placing, Direction(t.v[0], t.v[1]));
    edgeDirections[1] = Turned(placing, Direction(t.v[0], t.v[2]));
    edgeDirections[2] = Turned(placing, Direction(t.v[1], t.v[2]));
    return 1;
}

// The interval runs from the lowest to the highest vertex reach; the rounding radius is not
// included.
std::int32_t Projection(QfpVolume* volume, const QfVector3* d, float* lower, float* upper) {
    const Triangle t = Read(volume);
    const float a = QfV3Dot(t.v[0], *d), b = QfV3Dot(t.v[1], *d), c = QfV3Dot(t.v[2], *d);
    *lower = std::fmin(a, std::fmin(b, c));
    *upper = std::fmax(a, std::fmax(b, c));
    return 1;
}

// Whether p (taken into the triangle's plane) lies on the inner side of all
// three edges; winding is +1 or -1, the sense of the vertex order about the
// normal.
bool Within(const Triangle& t, const QfVector3& p, float winding) {
    // The component of p - a along the normal drops out of the triple product, so p need not lie
    // in the plane. A point on an edge gives 0 and counts as inside.
    for (std::int32_t i = 0; i < 3; ++i) {
        const QfVector3& a = t.v[i];
        const QfVector3& b = t.v[(i + 1) % 3];
        if (winding * QfV3Dot(QfV3Cross(QfV3Sub(b, a), QfV3Sub(p, a)), t.normal) < 0.0f) return false;
    }
    return true;
}

// The rounded edge from a to b (a capsule of radius r): where the segment
// enters it, and the nearest edge point to that entry.
bool EnterEdge(QfpFraction* fraction, QfVector3* edgePoint, const QfVector3& p0, const QfVector3& v,
               const QfVector3& a, const QfVector3& b, float r) {
    // The edge's capsule is tested as an infinite cylinder around the edge line, then by where the
    // entry falls along the edge; a zero-length edge is tested only as the ball at a.
    const QfVector3 ab = QfV3Sub(b, a);
    const float length = std::sqrt(QfV3Dot(ab, ab));
    const QfVector3* end = &a;
    if (length > 0.0f) {
        const QfVector3 axis = QfV3Scale(ab, 1.0f / length);
        if (QfpVolumeUtilsSegmentCylinder(fraction, &p0, &v, &a, &axis, r, 0, 0) != 1) {
            return false;  // the capsule lies within the cylinder
        }
        const QfVector3 entry = QfV3Add(p0, QfV3Scale(v, QfpFractionValue(*fraction)));
        const float along = QfV3Dot(QfV3Sub(entry, a), axis);
        if (along >= 0.0f && along <= length) {
            *edgePoint = QfV3Add(a, QfV3Scale(axis, along));
            return true;
        }
        end = along < 0.0f ? &a : &b;  // within the cylinder, the nearer end's ball comes first
    }
    if (QfpVolumeUtilsSegmentSphere(fraction, &p0, &v, end, r) != 1) {
        return false;
    }
    *edgePoint = *end;
    return true;
}

// The triangle lies in its own plane (normal . p = offset). The answer is a
// fraction of the segment, as every class answers.
std::int32_t SegmentQuery(QfpVolume* volume, const QfVector3* start, const QfVector3* end, QfpSegmentHit* hit) {
    if (!QfpVolumeUtilsSegmentFinite(start, end)) {
        return 0;
    }
    const Triangle t = Read(volume);
    const float r = volume->radius;
    const QfVector3 v = QfV3Sub(*end, *start);
    // z0 and z1 are the ends' signed heights above the triangle's plane.
    const float z0 = QfV3Dot(t.normal, *start) - t.offset;
    const float z1 = QfV3Dot(t.normal, *end) - t.offset;
    // A segment is rejected when neither end is within r of the plane and both lie on the same
    // side. For example, with r = 1, z0 = 3 and z1 = 2 never reach the rounded slab.
    if (!(std::fabs(z0) <= r || std::fabs(z1) <= r || (z0 < 0.0f) != (z1 < 0.0f))) {
        return 0;
    }
    // The winding sign lets Within work whichever way the vertex order turns about the stored
    // normal.
    const QfVector3 turn = QfV3Cross(QfV3Sub(t.v[1], t.v[0]), QfV3Sub(t.v[2], t.v[0]));
    const float winding = QfV3Dot(turn, t.normal) < 0.0f ? -1.0f : 1.0f;
    hit->volume = volume;
    // A start already inside the rounded slab hits at once, but only over the triangle; its normal
    // then faces against the motion along the normal.
    if (std::fabs(z0) <= r) {
        if (Within(t, *start, winding)) {
            hit->point = *start;
            hit->fraction = 0.0f;
            hit->normal = QfV3Dot(v, t.normal) > 0.0f ? QfV3Negate(t.normal) : t.normal;
            return 1;
        }
    } else {
        // across is how far the segment closes on the plane and ahead is the distance to the slab
        // face on the start's side. For example, z0 = 3, z1 = -1 and r = 1 give across 4 and ahead
        // 2, so f = 0.5 at height 1.
        const float side = z0 < 0.0f ? -1.0f : 1.0f;
        const float across = side * (z0 - z1);
        const float ahead = side * z0 - r;
        if (ahead <= across) {
            const float f = across > 0.0f ? ahead / across : 0.0f;
            const QfVector3 point = QfV3Add(*start, QfV3Scale(v, f));
            if (Within(t, point, winding)) {
                hit->point = point;
                hit->fraction = f;
                hit->normal = QfV3Scale(t.normal, side);
                return 1;
            }
        }
    }
    // The rounded edges; the earliest wins, ties to the earlier edge.
    QfpFraction best{1.0f, 0.0f};
    QfVector3 bestEdgePoint{};
    bool found = false;
    for (std::int32_t i = 0; i < 3; ++i) {
        QfpFraction fraction;
        QfVector3 edgePoint;
        if (!EnterEdge(&fraction, &edgePoint, *start, v, t.v[i], t.v[(i + 1) % 3], r)) continue;
        if (!found || !QfpFractionNotLater(best, fraction)) {
            best = fraction;
            bestEdgePoint = edgePoint;
            found = true;
        }
    }
    if (!found) {
        return 0;
    }
    // The nearest edge point plays the part the centre plays in the sphere's query, with the
    // reversed motion given as the direction to fall back on.
    QfpSegmentWalk walk;
    QfpSegmentWalkBegin(&walk, start, end);
    QfVector3 point;
    const float f = QfpSegmentWalkAt(&walk, best, &point);
    return QfpSegmentHitFill(hit, volume, point, f, bestEdgePoint, QfV3Negate(v));
}

} // namespace

// The parent space flag makes placement skip the volume's own frame for triangles, since their
// vertices are already placed.
const QfpVolumeClass QfpTriangleClass = {
    qfpVOLUMETRIANGLE,
    0,
    QfpVolumeStubReleaseOne,
    BoundingSphere,
    MassProperties,
    BoundingBox,
    SupportPoint,
    SupportFeature,
    Slabs,
    Projection,
    QfpVolumeStubThicknessZero,
    SegmentQuery,
    {nullptr, nullptr},
    "QfpTriangle",
    qfpFEATUREVERTEX,
    qfpFEATUREFACE,
    3,
    1,
    3,
    qfpVOLUMECLASSPARENTSPACE | qfpVOLUMECLASSTRIANGLE,
};
