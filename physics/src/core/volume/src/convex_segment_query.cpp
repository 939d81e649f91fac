// The convex class's segment query: a walk over the Voronoi regions of the
// core hull. In each region the rounded feature is tested (the face plane
// pushed out by the radius, the cylinder around an edge, the sphere around a
// vertex); when the segment leaves the region first, the start moves to the
// boundary and the walk goes on in the neighbouring region.
#include "graphics/core/vector_ops.h"
#include "physics/src/core/volume/src/convex.h"
#include "physics/src/core/volume/src/volume_segment_utils.h"

namespace {


enum RegionKind { kFace, kEdge, kVertex };

struct Region {
    RegionKind kind;
    uint32_t index;  // face, half-edge (the edge as seen from its own face) or vertex
};

struct Walk {
    const QfpConvexHull* hull;
    float radius;
    QfVector3 p;  // current start
    QfVector3 w;  // what is left of the segment

    float FaceOffset(uint32_t face) const {
        return QfV3Dot(hull->faceNormals[face], hull->vertices[hull->halfEdges[hull->faceEdgeStarts[face]].from]);
    }
    // Outward normal of a half-edge's side plane: in its face's plane, away
    // from the face (faces wind counter-clockwise about their normals).
    QfVector3 SideNormal(uint32_t halfEdge) const {
        const QfpConvexHullHalfEdge& e = hull->halfEdges[halfEdge];
        QfVector3 m = QfV3Cross(QfV3Sub(hull->vertices[e.to], hull->vertices[e.from]), hull->faceNormals[e.face]);
        QfpMathNormalize(&m, &m);
        return m;
    }
    uint32_t Twin(uint32_t halfEdge) const {
        const QfpConvexHullHalfEdge& e = hull->halfEdges[halfEdge];
        for (uint32_t i = hull->faceEdgeStarts[e.neighbour]; i < hull->faceEdgeStarts[e.neighbour + 1]; ++i) {
            if (hull->halfEdges[i].from == e.to && hull->halfEdges[i].to == e.from) return i;
        }
        return halfEdge;
    }

    // Smallest s in [0, 1] where p + s w leaves the half-space dot(m, x) <= c.
    void Exit(const QfVector3& m, float c, Region next, float* best, Region* into) const {
        const float rate = QfV3Dot(m, w);
        if (rate <= 0.0f) return;
        float s = (c - QfV3Dot(m, p)) / rate;
        if (s < 0.0f) s = 0.0f;
        if (s <= 1.0f && s < *best) {
            *best = s;
            *into = next;
        }
    }
};

}  // namespace

int32_t QfpConvexSegmentQuery(QfpVolume* volume, const QfVector3* start, const QfVector3* end, QfpSegmentHit* hit) {
    const QfpConvexHull* hull = volume->shape.hull;
    Walk walk{hull, volume->radius, *start, QfV3Sub(*end, *start)};

    // 1. The face p0 lies farthest outside of.
    float farthest = -qfpMATHHUGE;
    uint32_t face = 0;
    for (uint32_t f = 0; f < hull->faceCount; ++f) {
        const float d = QfV3Dot(hull->faceNormals[f], walk.p) - walk.FaceOffset(f);
        if (d > farthest) {
            farthest = d;
            face = f;
        }
    }
    if (!(farthest > 0.0f)) {
        // Inside the core hull.
        hit->volume = volume;
        hit->point = *start;
        hit->normal = hull->faceNormals[face];
        hit->fraction = 0.0f;
        return 1;
    }

    // 2. Within that face, the edge whose side plane p0 lies farthest beyond.
    Region region{kFace, face};
    float beyond = 0.0f;
    for (uint32_t i = hull->faceEdgeStarts[face]; i < hull->faceEdgeStarts[face + 1]; ++i) {
        const float d = QfV3Dot(walk.SideNormal(i), QfV3Sub(walk.p, hull->vertices[hull->halfEdges[i].from]));
        if (d > beyond) {
            beyond = d;
            region = {kEdge, i};
        }
    }
    if (region.kind == kEdge) {
        const QfpConvexHullHalfEdge& e = hull->halfEdges[region.index];
        const QfVector3 a = hull->vertices[e.from], b = hull->vertices[e.to];
        const QfVector3 ab = QfV3Sub(b, a);
        const float t = QfV3Dot(QfV3Sub(walk.p, a), ab);
        if (t < 0.0f) region = {kVertex, e.from};
        if (t > QfV3Dot(ab, ab)) region = {kVertex, e.to};
    }

    // 3. The walk, at most one visit per feature.
    float done = 0.0f;  // fraction of the whole segment consumed
    const uint32_t limit = hull->vertexCount + hull->faceCount + hull->halfEdgeCount / 2u;
    for (uint32_t step = 0; step <= limit; ++step) {
        QfpFraction fraction{0.0f, 1.0f};
        int32_t outcome = 0;
        float exit = 2.0f;
        Region into = region;
        QfVector3 core{};       // nearest core point of the hit, set below
        QfVector3 fallback{};   // the region's outward direction
        switch (region.kind) {
        case kFace: {
            const QfVector3& n = hull->faceNormals[region.index];
            outcome = QfpVolumeUtilsSegmentPlane(&fraction, &walk.p, &walk.w, &n,
                                                 walk.FaceOffset(region.index) + walk.radius);
            for (uint32_t i = hull->faceEdgeStarts[region.index]; i < hull->faceEdgeStarts[region.index + 1]; ++i) {
                const QfVector3 m = walk.SideNormal(i);
                walk.Exit(m, QfV3Dot(m, hull->vertices[hull->halfEdges[i].from]), {kEdge, i}, &exit, &into);
            }
            fallback = n;
            break;
        }
        case kEdge: {
            const uint32_t own = region.index, twin = walk.Twin(own);
            const QfpConvexHullHalfEdge& e = hull->halfEdges[own];
            const QfVector3 a = hull->vertices[e.from], b = hull->vertices[e.to];
            QfVector3 axis = QfV3Sub(b, a);
            QfpMathNormalize(&axis, &axis);
            outcome = QfpVolumeUtilsSegmentCylinder(&fraction, &walk.p, &walk.w, &a, &axis, walk.radius, 0, 0);
            // Back across either face's side plane, or past either end.
            const QfVector3 mOwn = walk.SideNormal(own), mTwin = walk.SideNormal(twin);
            walk.Exit(QfV3Scale(mOwn, -1.0f), -QfV3Dot(mOwn, a), {kFace, e.face}, &exit, &into);
            walk.Exit(QfV3Scale(mTwin, -1.0f), -QfV3Dot(mTwin, a), {kFace, e.neighbour}, &exit, &into);
            walk.Exit(QfV3Scale(axis, -1.0f), -QfV3Dot(axis, a), {kVertex, e.from}, &exit, &into);
            walk.Exit(axis, QfV3Dot(axis, b), {kVertex, e.to}, &exit, &into);
            fallback = QfV3Add(hull->faceNormals[e.face], hull->faceNormals[e.neighbour]);
            break;
        }
        case kVertex: {
            const QfVector3& v = hull->vertices[region.index];
            outcome = QfpVolumeUtilsSegmentSphere(&fraction, &walk.p, &walk.w, &v, walk.radius);
            for (uint32_t k = hull->vertexEdgeStarts[region.index]; k < hull->vertexEdgeStarts[region.index + 1]; ++k) {
                const uint32_t leaving = hull->adjacency[k];
                const QfVector3 d = QfV3Sub(hull->vertices[hull->halfEdges[leaving].to], v);
                walk.Exit(d, QfV3Dot(d, v), {kEdge, leaving}, &exit, &into);
                fallback = QfV3Add(fallback, hull->faceNormals[hull->halfEdges[leaving].face]);
            }
            break;
        }
        }
        if (outcome < 0) return 0;  // moving away from the nearest feature: never meets the hull
        if (outcome == 1 && fraction.num <= exit * fraction.den) {
            const float s = fraction.den > 0.0f ? fraction.num / fraction.den : 0.0f;
            const QfVector3 point = QfV3Add(walk.p, QfV3Scale(walk.w, s));
            switch (region.kind) {
            case kFace:
                core = QfV3Sub(point, QfV3Scale(hull->faceNormals[region.index], walk.radius));
                break;
            case kEdge: {
                const QfpConvexHullHalfEdge& e = hull->halfEdges[region.index];
                const QfVector3 a = hull->vertices[e.from];
                const QfVector3 ab = QfV3Sub(hull->vertices[e.to], a);
                const float length2 = QfV3Dot(ab, ab);
                float t = length2 > 0.0f ? QfV3Dot(QfV3Sub(point, a), ab) / length2 : 0.0f;
                t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
                core = QfV3Add(a, QfV3Scale(ab, t));
                break;
            }
            case kVertex:
                core = hull->vertices[region.index];
                break;
            }
            const QfVector3 out = QfV3Sub(point, core);
            QfVector3 normal;
            QfpVolumeUtilsNormalize(&normal, &out, &fallback, 1.0f);
            hit->volume = volume;
            hit->point = point;
            hit->normal = normal;
            hit->fraction = done + s * (1.0f - done);
            return 1;
        }
        if (exit > 1.0f) return 0;  // the segment ends inside this region without a hit
        // Move to the boundary and go on in the next region.
        walk.p = QfV3Add(walk.p, QfV3Scale(walk.w, exit));
        walk.w = QfV3Scale(walk.w, 1.0f - exit);
        done = done + exit * (1.0f - done);
        region = into;
    }
    return 0;
}
