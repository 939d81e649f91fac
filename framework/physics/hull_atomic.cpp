// A visible shape for a physics volume: its convex hull, sampled in a fixed
// table of directions, built into a lit geometry of one material.
#include <cmath>
#include <vector>

#include "framework/physics/physics_bridge.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/vector_ops.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/world_membership.h"
#include "physics/body/body_obj.h"
#include "physics/body/body_std.h"
#include "physics/volume/aggregate_children.h"
#include "physics/volume/convex_hull.h"
#include "physics/volume/volume.h"
#include "physics/volume/volume_aggregate.h"
#include "physics/volume/volume_grid.h"
#include "physics/qhull/qhull_wrapper.h"

namespace {

// The table's upper bound; the rings can end with fewer directions than this.
constexpr std::int32_t kDirectionCount = 60;
constexpr float kPi = 3.14159265f;
// A plane's support points lie at 3.4028235e38 along the direction; this
// brings them to about 1000 units, so that its hull is a wide slab.
constexpr float kPlaneSupportScale = 2.938736e-36f;
// Triangles have no thickness: their hull is given at least this much.
constexpr float kTriangleMinRadius = 0.005f;
// One texture-coordinate set, normals, lit, modulated by the material colour.
constexpr std::uint32_t kHullGeometryFlags = qfGEOMETRYTEXTURED | qfGEOMETRYNORMALS |
                                             qfGEOMETRYLIGHT | qfGEOMETRYMODULATEMATERIALCOLOR;

// Directions spread roughly evenly over the unit sphere, used as the sampling directions for hull
// support points.
struct DirectionTable {
    QfVector3 directions[kDirectionCount];
    std::int32_t count = 0;

    // Rings of directions about the z axis at polar angles s, 3s, 5s, ...,
    // each sampled about every 2s of arc, successive rings offset by s.
    DirectionTable() {
        // s = 1.78 / sqrt(60) is about 0.23, which gives rings at polar angles 0.23, 0.69, 1.15
        // and so on up to about 2.99, seven rings in all.
        const float s = 1.78f / std::sqrt(static_cast<float>(kDirectionCount));
        float start = 0.0f;
        for (float p = s; p < kPi && count < kDirectionCount; p += 2.0f * s) {
            const float r = std::sin(p);
            const float h = std::cos(p);
            // d keeps the spacing along a ring near 2s of arc whatever its radius: the first ring
            // has r of about 0.228 and d of about 1.01, giving three directions, at a = 0, 2.02
            // and 4.04.
            const float d = s / std::fabs(r);
            for (float a = start; a < 2.0f * kPi - d && count < kDirectionCount; a += 2.0f * d) {
                directions[count++] = QfVector3{std::cos(a) * r, std::sin(a) * r, h};
            }
            // Alternate rings start at s instead of 0, so neighbouring rings do not line up.
            start = start == 0.0f ? s : 0.0f;
        }
    }
};

// A zero vector is returned unchanged rather than divided by zero.
QfVector3 Unit(const QfVector3& v) {
    const float length = std::sqrt(QfV3Dot(v, v));
    return length > 0.0f ? QfV3Scale(v, 1.0f / length) : v;
}

// A face of n edges is split into a fan of n - 2 triangles: a quad gives 2.
std::int32_t TriangleCount(const QfpConvexHull* hull) {
    std::int32_t count = 0;
    for (std::uint16_t f = 0; f < hull->faceCount; ++f) {
        count += hull->faceEdgeStarts[f + 1] - hull->faceEdgeStarts[f] - 2;
    }
    return count;
}

// One geometry vertex per hull vertex: the averaged normal of the faces
// around it, and texture coordinates from its direction in x and y around
// the hull's centre.
void FillSmoothVertices(QfGeometry* g, const QfpConvexHull* hull) {
    QfMorphTarget& target = g->morphTarget[0];
    // Geometry vertex v is hull vertex v, which lets smooth triangles use hull corner indices
    // directly.
    for (std::uint16_t v = 0; v < hull->vertexCount; ++v) {
        target.verts[v] = hull->vertices[v];
        QfVector3 sum{0.0f, 0.0f, 0.0f};
        // Sums the normals of the faces met by the vertex's half-edges, which are listed in
        // adjacency between the vertex's start and the next one's.
        for (std::uint16_t k = hull->vertexEdgeStarts[v]; k < hull->vertexEdgeStarts[v + 1]; ++k) {
            const QfpConvexHullHalfEdge& edge = hull->halfEdges[hull->adjacency[k]];
            sum = QfV3Add(sum, hull->faceNormals[edge.face]);
        }
        target.normals[v] = Unit(sum);
        const float dx = hull->vertices[v].x - hull->sphere.centre.x;
        const float dy = hull->vertices[v].y - hull->sphere.centre.y;
        const float m = std::hypot(dx, dy);
        // A vertex straight above or below the centre has no direction in x
        // and y: it takes the middle of the picture.
        g->texCoords[0][v] = m > 0.0f ? QfTexCoords{0.5f + dx / (2.0f * m), 0.5f + dy / (2.0f * m)}
                                      : QfTexCoords{0.5f, 0.5f};
    }
}

}  // namespace

// The static table is built once, on the first call.
const QfVector3* HullDirections(std::int32_t* count) {
    static const DirectionTable table;
    if (count != nullptr) *count = table.count;
    return table.directions;
}

QfpConvexHull* BuildVolumeHullPoints(QfpVolume* volume, float scale, const QfMatrix* frame) {
    std::int32_t count = 0;
    const QfVector3* directions = HullDirections(&count);
    const std::uint16_t type = volume->volumeClass->type;
    // The volume's radius is added along each direction, so rounded volumes come out inflated by
    // it.
    float radius = scale * volume->radius;
    if (type == qfpVOLUMETRIANGLE && radius < kTriangleMinRadius) radius = kTriangleMinRadius;
    const float pointScale = type == qfpVOLUMEPLANE ? kPlaneSupportScale : scale;
    std::vector<QfVector3> points(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        QfVector3 q;
        // If any support point fails, no hull is built and null is returned.
        if (QfpVolumeGetSupportPoint(volume, frame, &directions[i], &q) == nullptr) return nullptr;
        points[static_cast<std::size_t>(i)] =
            QfV3Add(QfV3Scale(q, pointScale), QfV3Scale(directions[i], radius));
    }
    const QfpQHullInput input{count, points.data(), nullptr, qfpQHULLSILENT};
    return QfpQHullWrapperCreateConvexHull(&input);
}

// Walks the edge of the unit square as i goes from 0 to n: with n = 6 and i = 2, t is about 1.33,
// giving (1, 0.33); i = n gives t = 4, which falls to (0, 0).
QfVector2 OutlineTexCoord(std::int32_t i, std::int32_t n) {
    const float t = 4.0f * static_cast<float>(i) / static_cast<float>(n);
    const float whole = std::floor(t);
    const float f = t - whole;
    switch (static_cast<int>(whole)) {
        case 0: return QfVector2{f, 0.0f};
        case 1: return QfVector2{1.0f, f};
        case 2: return QfVector2{1.0f - f, 1.0f};
        case 3: return QfVector2{0.0f, 1.0f - f};
        default: return QfVector2{0.0f, 0.0f};  // all the way round
    }
}

// Smooth hulls share one vertex per hull vertex; flat hulls give each triangle three vertices of
// its own, so each one carries its face normal.
QfAtomic* BuildHullGeometry(const QfpConvexHull* hull, bool smooth) {
    const std::int32_t triangles = TriangleCount(hull);
    const std::int32_t vertices = smooth ? hull->vertexCount : 3 * triangles;
    QfGeometry* g = QfGeometryCreate(vertices, triangles, kHullGeometryFlags);
    if (g == nullptr) return nullptr;
    QfMaterial* material = QfMaterialCreate();
    if (material == nullptr) {
        QfGeometryDestroy(g);
        return nullptr;
    }
    QfMorphTarget& target = g->morphTarget[0];
    if (smooth) FillSmoothVertices(g, hull);
    std::int32_t t = 0;
    for (std::uint16_t f = 0; f < hull->faceCount; ++f) {
        const std::uint16_t first = hull->faceEdgeStarts[f];
        const std::int32_t n = hull->faceEdgeStarts[f + 1] - first;
        // Every triangle of a face fans out from its first corner c0.
        const std::uint16_t c0 = hull->halfEdges[first].from;
        for (std::int32_t k = 0; k + 2 < n; ++k, ++t) {
            const std::uint16_t c1 = hull->halfEdges[first + k + 1].from;
            const std::uint16_t c2 = hull->halfEdges[first + k + 2].from;
            QfTriangle* triangle = &g->triangles[t];
            if (smooth) {
                QfGeometryTriangleSetVertexIndices(g, triangle, c0, c1, c2);
            } else {
                const auto base = static_cast<std::uint16_t>(3 * t);
                const std::uint16_t corners[3] = {c0, c1, c2};
                // Flat triangles put c0 at (0,0) and their other corners at positions k+1 and k+2
                // of n around the square's edge.
                const QfVector2 uv[3] = {QfVector2{0.0f, 0.0f}, OutlineTexCoord(k + 1, n),
                                         OutlineTexCoord(k + 2, n)};
                for (int c = 0; c < 3; ++c) {
                    target.verts[base + c] = hull->vertices[corners[c]];
                    target.normals[base + c] = hull->faceNormals[f];
                    g->texCoords[0][base + c] = QfTexCoords{uv[c].x, uv[c].y};
                }
                QfGeometryTriangleSetVertexIndices(g, triangle, base, static_cast<std::uint16_t>(base + 1),
                                                   static_cast<std::uint16_t>(base + 2));
            }
            QfGeometryTriangleSetMaterial(g, triangle, material);
        }
    }
    QfMaterialDestroy(material);  // the triangles hold it
    // The bounding sphere is computed only after every vertex has been written.
    QfMorphTargetCalcBoundingSphere(&target, &target.boundingSphere);
    QfAtomic* atomic = QfGeometryUnlock(g) != nullptr ? QfAtomicCreate() : nullptr;
    if (atomic != nullptr) QfAtomicSetGeometry(atomic, g, 1);
    QfGeometryDestroy(g);  // the atomic holds it
    return atomic;
}

// Gives every material the colour and the same surface properties; the atomic is returned
// unchanged when it has no geometry.
QfAtomic* SetAtomicColour(QfAtomic* atomic, const QfRGBA* colour) {
    QfGeometry* g = QfAtomicGetGeometry(atomic);
    if (g == nullptr) return atomic;
    for (std::int32_t i = 0; i < QfMaterialListGetNumMaterials(&g->matList); ++i) {
        QfMaterial* material = QfMaterialListGetMaterial(&g->matList, i);
        material->color = *colour;
        material->surfaceProps.ambient = 1.0f;
        material->surfaceProps.specular = 1.0f;
        material->surfaceProps.diffuse = 0.5f;
    }
    return atomic;
}

namespace {

// An atomic holding only a bounding volume on frame, over the atomics of the
// parts (each added under frame).
QfAtomic* GroupAtomic(QfpVolume* volume, QfFrame* frame, QfWorld* world, const QfRGBA* colour,
                      std::int32_t count, QfpVolume* (*part)(QfpVolume*, std::int32_t)) {
    // Parts that fail give null and are skipped; the others hang their frames below the group
    // frame.
    for (std::int32_t i = 0; i < count; ++i) {
        QfAtomic* child = CreateVolumeAtomic(part(volume, i), world, colour);
        if (child != nullptr) QfFrameAddChild(frame, QfAtomicGetFrame(child));
    }
    QfpSphere sphere{};
    // The radius is 0 when no bounding sphere is found.
    const float radius =
        QfpVolumeGetBoundingSphere(volume, nullptr, &sphere) != nullptr ? sphere.radius : 0.0f;
    QfGeometry* g = QfGeometryCreateEmpty(radius);
    QfAtomic* atomic = g != nullptr ? QfAtomicCreate() : nullptr;
    if (atomic != nullptr) {
        QfAtomicSetGeometry(atomic, g, 0);
        QfAtomicSetFrame(atomic, frame);
    } else {
        // Without an atomic, the group frame is destroyed together with the part frames already
        // added below it.
        QfFrameDestroyHierarchy(frame);
    }
    if (g != nullptr) QfGeometryDestroy(g);
    return atomic;
}

// Matches the part-callback signature shared with QfpGridGetVolume.
QfpVolume* AggregateChild(QfpVolume* volume, std::int32_t i) {
    return &QfpAggregateGetChildren(volume)->volumes[i];
}

}  // namespace

QfAtomic* CreateVolumeAtomic(QfpVolume* volume, QfWorld* world, const QfRGBA* colour) {
    QfAtomic* atomic = nullptr;
    const std::uint16_t type = volume->volumeClass->type;
    // Aggregates and grids become groups of their parts' atomics; every other volume becomes a
    // single hull.
    if (type == qfpVOLUMEAGGREGATE || type == qfpVOLUMEGRID) {
        QfFrame* frame = QfFrameCreate();
        if (frame == nullptr) return nullptr;
        if (type == qfpVOLUMEAGGREGATE) {
            // Only aggregates copy the volume's frame into the group frame; a grid keeps the frame
            // as created.
            QfFrameTransform(frame, &volume->frame, qfCOMBINEREPLACE);
            atomic = GroupAtomic(volume, frame, world, colour, QfpAggregateGetChildren(volume)->count,
                                 AggregateChild);
        } else {
            atomic = GroupAtomic(volume, frame, world, colour, QfpGridGetNumVolumes(volume),
                                 QfpGridGetVolume);
        }
    } else {
        // The volume's frame is applied while sampling, so the hull's points already include it,
        // and the atomic gets a new frame of its own.
        QfpConvexHull* hull = BuildVolumeHullPoints(volume, 1.0f, &volume->frame);
        if (hull == nullptr) return nullptr;
        // Volumes with a radius get averaged normals; those with none get flat faces.
        atomic = BuildHullGeometry(hull, volume->radius > 0.0f);
        // The hull is released once the geometry has copied its points.
        QfpConvexHullRelease(hull);
        if (atomic == nullptr) return nullptr;
        QfFrame* frame = QfFrameCreate();
        if (frame == nullptr) {
            QfAtomicDestroy(atomic);
            return nullptr;
        }
        QfAtomicSetFrame(atomic, frame);
        SetAtomicColour(atomic, colour);
    }
    // With a world given, group parts are also added to it through the recursive calls.
    if (atomic != nullptr && world != nullptr) QfWorldAddAtomic(world, atomic);
    return atomic;
}

QfAtomic* CreateBodyAtomic(QfpBodyObj* body, QfWorld* world) {
    static const QfRGBA kWhite{255, 255, 255, 255};
    // Only the volume of the body's first part is shown, in white.
    QfAtomic* atomic = CreateVolumeAtomic(body->object.parts[0].volume, world, &kWhite);
    if (atomic != nullptr) QfpBodyStdAtomicSetBody(atomic, body);
    return atomic;
}
