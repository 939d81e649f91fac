// The convex class's segment query: a walk over the Voronoi regions of the
// core hull. In each region the rounded feature is tested (the face plane
// pushed out by the radius, the cylinder around an edge, the sphere around a
// vertex); when the segment leaves the region first, the start moves to the
// boundary and the walk goes on in the neighbouring region.
//
// Every answer of the walk rests on the start lying in the current region:
// only there is the region's feature the nearest, so that a hit on it is a
// hit on the hull and moving away from it is a miss. The first region is a
// guess from the start's face distances, which a far start near sharp corners
// can get wrong; each step therefore checks the start against the region's
// boundary planes and, when it is outside, finds its region from the nearest
// feature instead.
#include <cmath>
#include <initializer_list>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/convex.h"
#include "physics/volume/volume_segment_utils.h"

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
    float slack;  // rounding allowed when checking the start against a region

    // A vertex of the face, through which its plane runs.
    const QfVector3& FacePoint(uint32_t face) const {
        return hull->vertices[hull->halfEdges[hull->faceEdgeStarts[face]].from];
    }
    // How far in front of the face's plane a point lies. Measured from a
    // vertex of the face, so a hull far from the origin loses nothing to
    // the cancellation of two large products.
    float AboveFace(uint32_t face, const QfVector3& x) const {
        return QfV3Dot(hull->faceNormals[face], QfV3Sub(x, FacePoint(face)));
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
    // How far beyond half-edge i's side plane a point lies (> 0: outside the face).
    float BeyondSide(uint32_t i, const QfVector3& x) const {
        return QfV3Dot(SideNormal(i), QfV3Sub(x, hull->vertices[hull->halfEdges[i].from]));
    }

    // Smallest s in [0, 1] where p + s w leaves the half-space
    // dot(m, x - on) <= 0 (measured from a point of the plane, as BeyondSide
    // measures, so the two agree on which side the start lies).
    void Exit(const QfVector3& m, const QfVector3& on, Region next, float* best, Region* into) const {
        const float rate = QfV3Dot(m, w);
        if (rate <= 0.0f) return;
        float s = QfV3Dot(m, QfV3Sub(on, p)) / rate;
        if (s < 0.0f) s = 0.0f;
        if (s <= 1.0f && s < *best) {
            *best = s;
            *into = next;
        }
    }

    // Whether the start lies in the region, within the slack: in front of the
    // face and inside its side planes; behind both faces' side planes of an
    // edge and between its ends; behind the planes across the edges leaving
    // a vertex.
    bool Holds(Region region) const {
        switch (region.kind) {
        case kFace: {
            if (AboveFace(region.index, p) < -slack) return false;
            for (uint32_t i = hull->faceEdgeStarts[region.index]; i < hull->faceEdgeStarts[region.index + 1]; ++i) {
                if (BeyondSide(i, p) > slack) return false;
            }
            return true;
        }
        case kEdge: {
            const QfpConvexHullHalfEdge& e = hull->halfEdges[region.index];
            if (BeyondSide(region.index, p) < -slack || BeyondSide(Twin(region.index), p) < -slack) return false;
            const QfVector3 a = hull->vertices[e.from];
            QfVector3 axis = QfV3Sub(hull->vertices[e.to], a);
            const float length = QfpMathNormalize(&axis, &axis);
            const float along = QfV3Dot(axis, QfV3Sub(p, a));
            return along >= -slack && along <= length + slack;
        }
        case kVertex: {
            const QfVector3& v = hull->vertices[region.index];
            const QfVector3 out = QfV3Sub(p, v);
            for (uint32_t k = hull->vertexEdgeStarts[region.index]; k < hull->vertexEdgeStarts[region.index + 1]; ++k) {
                QfVector3 d = QfV3Sub(hull->vertices[hull->halfEdges[hull->adjacency[k]].to], v);
                QfpMathNormalize(&d, &d);
                if (QfV3Dot(d, out) > slack) return false;
            }
            return true;
        }
        }
        return false;
    }

    // How far the start lies outside the face it lies farthest outside of
    // (<= 0: inside the core hull), and that face.
    float Farthest(uint32_t* face) const {
        float farthest = -qfpMATHHUGE;
        *face = 0;
        for (uint32_t f = 0; f < hull->faceCount; ++f) {
            const float d = AboveFace(f, p);
            if (d > farthest) {
                farthest = d;
                *face = f;
            }
        }
        return farthest;
    }

    // Whether the segment runs into the core hull from a start on its
    // surface: behind every face plane the start lies on, within a tenth of
    // the slack (about the rounding of a boundary crossing). Without
    // rounding, the vertex and edge tests of a sharp hull meet such a start
    // at distance 0 and call every way "moving away". The entry is where the
    // segment has passed all those planes (*s of the rest), with the normal
    // of the last one.
    bool EntersFromSurface(uint32_t* face, float* s) const {
        const float on = 0.1f * slack;
        if (Farthest(face) > on) return false;
        *s = 0.0f;
        float rate = -qfpMATHHUGE;
        for (uint32_t f = 0; f < hull->faceCount; ++f) {
            const float above = AboveFace(f, p);
            if (above < -on) continue;
            const float r = QfV3Dot(hull->faceNormals[f], w);
            if (!(r < 0.0f)) return false;
            const float behind = above > 0.0f ? above / -r : 0.0f;
            if (behind > *s || (behind == *s && r > rate)) {
                *s = behind;
                rate = r;
                *face = f;
            }
        }
        return *s <= 1.0f;
    }

    // The region of the core hull's feature nearest the start (outside the
    // core hull): a face whose prism holds it, else the nearest edge or vertex.
    Region Nearest() const {
        Region best{kVertex, 0};
        float nearest2 = qfpMATHHUGE;
        for (uint32_t f = 0; f < hull->faceCount; ++f) {
            const float d = AboveFace(f, p);
            if (!(d > 0.0f) || d * d >= nearest2) continue;
            bool within = true;
            for (uint32_t i = hull->faceEdgeStarts[f]; within && i < hull->faceEdgeStarts[f + 1]; ++i) {
                within = BeyondSide(i, p) <= 0.0f;
            }
            if (within) {
                nearest2 = d * d;
                best = {kFace, f};
            }
        }
        for (uint32_t i = 0; i < hull->halfEdgeCount; ++i) {
            const QfpConvexHullHalfEdge& e = hull->halfEdges[i];
            const QfVector3 a = hull->vertices[e.from];
            const QfVector3 ab = QfV3Sub(hull->vertices[e.to], a);
            const float length2 = QfV3Dot(ab, ab);
            const float t = length2 > 0.0f ? QfV3Dot(QfV3Sub(p, a), ab) / length2 : 0.0f;
            if (!(t > 0.0f && t < 1.0f)) continue;
            const QfVector3 gap = QfV3Sub(p, QfV3Add(a, QfV3Scale(ab, t)));
            const float d2 = QfV3Dot(gap, gap);
            if (d2 < nearest2) {
                nearest2 = d2;
                best = {kEdge, i};
            }
        }
        for (uint32_t v = 0; v < hull->vertexCount; ++v) {
            const QfVector3 gap = QfV3Sub(p, hull->vertices[v]);
            const float d2 = QfV3Dot(gap, gap);
            if (d2 < nearest2) {
                nearest2 = d2;
                best = {kVertex, v};
            }
        }
        return best;
    }
};

}  // namespace

int32_t QfpConvexSegmentQuery(QfpVolume* volume, const QfVector3* start, const QfVector3* end, QfpSegmentHit* hit) {
    const QfpConvexHull* hull = volume->shape.hull;
    if (!QfpVolumeUtilsSegmentFinite(start, end)) return 0;
    // The slack grows with the coordinates' size, as their rounding does:
    // the segment's reach from the hull, the hull's size and its distance
    // from the origin (a start moved to a boundary is rounded to that scale).
    const QfVector3& centre = hull->sphere.centre;
    const QfVector3 fromStart = QfV3Sub(*start, centre), fromEnd = QfV3Sub(*end, centre);
    const float reach = std::sqrt(std::fmax(QfV3Dot(fromStart, fromStart), QfV3Dot(fromEnd, fromEnd)));
    const float scale = reach + hull->sphere.radius + std::sqrt(QfV3Dot(centre, centre));
    Walk walk{hull, volume->radius, *start, QfV3Sub(*end, *start), 1e-5f * (1.0f + scale)};

    // 1. The face p0 lies farthest outside of.
    uint32_t face = 0;
    if (!(walk.Farthest(&face) > 0.0f)) {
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
        const float d = walk.BeyondSide(i, walk.p);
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
        if (!walk.Holds(region)) {
            uint32_t nearestFace = 0;
            if (!(walk.Farthest(&nearestFace) > 0.0f)) {
                // The segment entered the core hull at this boundary crossing.
                hit->volume = volume;
                hit->point = walk.p;
                hit->normal = hull->faceNormals[nearestFace];
                hit->fraction = done;
                return 1;
            }
            region = walk.Nearest();
        }
        QfpFraction fraction{0.0f, 1.0f};
        int32_t outcome = 0;
        float exit = 2.0f;
        Region into = region;
        QfVector3 core{};       // nearest core point of the hit, set below
        QfVector3 fallback{};   // the region's outward direction
        switch (region.kind) {
        case kFace: {
            const QfVector3& n = hull->faceNormals[region.index];
            // The plane pushed out by the radius, seen from a vertex of the face.
            const QfVector3 fromFace = QfV3Sub(walk.p, walk.FacePoint(region.index));
            outcome = QfpVolumeUtilsSegmentPlane(&fraction, &fromFace, &walk.w, &n, walk.radius);
            for (uint32_t i = hull->faceEdgeStarts[region.index]; i < hull->faceEdgeStarts[region.index + 1]; ++i) {
                const QfVector3 m = walk.SideNormal(i);
                walk.Exit(m, hull->vertices[hull->halfEdges[i].from], {kEdge, i}, &exit, &into);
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
            walk.Exit(QfV3Scale(mOwn, -1.0f), a, {kFace, e.face}, &exit, &into);
            walk.Exit(QfV3Scale(mTwin, -1.0f), a, {kFace, e.neighbour}, &exit, &into);
            walk.Exit(QfV3Scale(axis, -1.0f), a, {kVertex, e.from}, &exit, &into);
            walk.Exit(axis, b, {kVertex, e.to}, &exit, &into);
            fallback = QfV3Add(hull->faceNormals[e.face], hull->faceNormals[e.neighbour]);
            break;
        }
        case kVertex: {
            const QfVector3& v = hull->vertices[region.index];
            outcome = QfpVolumeUtilsSegmentSphere(&fraction, &walk.p, &walk.w, &v, walk.radius);
            for (uint32_t k = hull->vertexEdgeStarts[region.index]; k < hull->vertexEdgeStarts[region.index + 1]; ++k) {
                const uint32_t leaving = hull->adjacency[k];
                const QfVector3 d = QfV3Sub(hull->vertices[hull->halfEdges[leaving].to], v);
                walk.Exit(d, v, {kEdge, leaving}, &exit, &into);
                fallback = QfV3Add(fallback, hull->faceNormals[hull->halfEdges[leaving].face]);
            }
            break;
        }
        }
        uint32_t surfaceFace = 0;
        float entry = 0.0f;
        if (outcome != 1 && walk.radius <= 0.1f * walk.slack && walk.EntersFromSurface(&surfaceFace, &entry)) {
            // On a sharp vertex or edge and heading inside.
            hit->volume = volume;
            hit->point = QfV3Add(walk.p, QfV3Scale(walk.w, entry));
            hit->normal = hull->faceNormals[surfaceFace];
            hit->fraction = done + entry * (1.0f - done);
            return 1;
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
