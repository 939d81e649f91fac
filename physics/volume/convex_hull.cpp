/*
 * Single-block storage and queries for convex hulls. The header struct is followed, in the same
 * allocation, by the vertex, face and half-edge arrays whose offsets QfpConvexHullGetLayout works
 * out. After QfpConvexHullAlloc the caller fills the arrays; QfpConvexHullFinalize then derives
 * edge lengths and bounds, and QfpConvexHullComputeMassProperties fills the mass data on demand.
 * QfpConvexHullSupport climbs the vertex-edge graph, and QfpConvexHullCheck tests that the face
 * loops, twins and per-vertex edge lists agree.
 */
#include "physics/volume/convex_hull.h"

#include <cmath>
#include <cstring>

#include "graphics/core/memory/memory.h"
#include "graphics/core/maths/vector_ops.h"
#include "physics/utils/aligned_memory.h"
#include "graphics/plugins/anim/quaternion.h"

namespace {

// Rounds offset up to a multiple of alignment (which must be non-zero), returns that start and
// moves offset past bytes. Example: offset 52, alignment 16 and 12 bytes give start 64 and a new
// offset of 76.
size_t Place(size_t* offset, size_t alignment, size_t bytes) {
    const size_t start = (*offset + alignment - 1) / alignment * alignment;
    *offset = start + bytes;
    return start;
}


}  // namespace

size_t QfpConvexHullGetLayout(QfpConvexHullLayout* layout, uint32_t vertices, uint32_t halfEdges,
                              uint32_t faces) {
    // Vertices and the vertex edge-list starts begin on 16-byte boundaries;
    // every other array on its element's own alignment.
    size_t offset = sizeof(QfpConvexHull);
    // Offsets count from the block start, after the header. Each starts array holds one entry more
    // than it has items, so the range of item i is [starts[i], starts[i+1]).
    layout->vertices = Place(&offset, 16, vertices * sizeof(QfVector3));
    layout->vertexEdgeStarts = Place(&offset, 16, (vertices + 1) * sizeof(uint16_t));
    layout->faceNormals = Place(&offset, alignof(QfVector3), faces * sizeof(QfVector3));
    layout->faceEdgeStarts = Place(&offset, 4, (faces + 1) * sizeof(uint16_t));
    layout->halfEdges = Place(&offset, alignof(QfpConvexHullHalfEdge), halfEdges * sizeof(QfpConvexHullHalfEdge));
    layout->adjacency = Place(&offset, alignof(uint16_t), halfEdges * sizeof(uint16_t));
    layout->size = offset;
    // Zero means the block would exceed qfpCONVEXHULLMAXBYTES; layout->size is filled either way.
    return offset <= qfpCONVEXHULLMAXBYTES ? offset : 0;
}

QfpConvexHull* QfpConvexHullAlloc(uint32_t vertices, uint32_t halfEdges, uint32_t faces) {
    QfpConvexHullLayout layout;
    // A block past 16-bit offsets cannot be laid out: refused, never truncated.
    if (vertices > 0xFFFF || halfEdges > 0xFFFF || faces > 0xFFFF) return nullptr;
    if (QfpConvexHullGetLayout(&layout, vertices, halfEdges, faces) == 0) return nullptr;
    auto* block = static_cast<uint8_t*>(QfMalloc(layout.size, qfpMEMHINTOBJECT));
    if (!block) return nullptr;
    // Only the header is zeroed; the arrays keep whatever the allocator returned until the caller
    // fills them.
    std::memset(block, 0, sizeof(QfpConvexHull));
    auto* hull = reinterpret_cast<QfpConvexHull*>(block);
    hull->size = static_cast<uint32_t>(layout.size);
    hull->vertices = reinterpret_cast<QfVector3*>(block + layout.vertices);
    hull->vertexEdgeStarts = reinterpret_cast<uint16_t*>(block + layout.vertexEdgeStarts);
    hull->faceNormals = reinterpret_cast<QfVector3*>(block + layout.faceNormals);
    hull->faceEdgeStarts = reinterpret_cast<uint16_t*>(block + layout.faceEdgeStarts);
    hull->halfEdges = reinterpret_cast<QfpConvexHullHalfEdge*>(block + layout.halfEdges);
    hull->adjacency = reinterpret_cast<uint16_t*>(block + layout.adjacency);
    hull->vertexCount = static_cast<uint16_t>(vertices);
    hull->faceCount = static_cast<uint16_t>(faces);
    hull->halfEdgeCount = static_cast<uint16_t>(halfEdges);
    // The creator holds the first reference. Flags 0 means neither bounds nor mass properties have
    // been computed.
    hull->referenceCount = 1;
    hull->flags = 0;
    return hull;
}

int32_t QfpConvexHullRelease(QfpConvexHull* hull) {
    if (!hull) return 0;
    // The header and arrays share one allocation, so a single QfFree releases all of it when the
    // last reference goes.
    if (--hull->referenceCount == 0) QfFree(hull);
    return 1;
}

QfpConvexHull* QfpConvexHullFinalize(QfpConvexHull* hull) {
    // A zero-length edge gets inverseLength 0, so its cosine score in support-feature selection is
    // 0.
    for (uint32_t i = 0; i < hull->halfEdgeCount; ++i) {
        QfpConvexHullHalfEdge& edge = hull->halfEdges[i];
        const QfVector3& a = hull->vertices[edge.from];
        const QfVector3& b = hull->vertices[edge.to];
        const QfVector3 d{b.x - a.x, b.y - a.y, b.z - a.z};
        const float length = std::sqrt(QfV3Dot(d, d));
        edge.inverseLength = length > 0.0f ? 1.0f / length : 0.0f;
    }
    // With no vertices the box stays as allocation left it, zeroed with the header, and the sphere
    // is derived from that box.
    if (hull->vertexCount > 0) {
        hull->box.upper = hull->box.lower = hull->vertices[0];
        for (uint32_t i = 1; i < hull->vertexCount; ++i) QfpMathBoxAddPoint(&hull->box, &hull->vertices[i]);
    }
    const QfVector3& u = hull->box.upper;
    const QfVector3& l = hull->box.lower;
    hull->sphere.centre = {0.5f * (u.x + l.x), 0.5f * (u.y + l.y), 0.5f * (u.z + l.z)};
    // The starting radius is half the largest box side, smaller than half the diagonal, and any
    // vertex outside grows it. Example: the box (0,0,0)-(2,2,2) starts at radius 1; the corner at
    // distance about 1.73 grows it to about 1.37.
    float extent = u.x - l.x;
    if (u.y - l.y > extent) extent = u.y - l.y;
    if (u.z - l.z > extent) extent = u.z - l.z;
    hull->sphere.radius = 0.5f * extent;
    for (uint32_t i = 0; i < hull->vertexCount; ++i) {
        // The result depends on vertex order. Input and output are the same sphere, which
        // QfpMathSphereAddPoint allows.
        QfpMathSphereAddPoint(&hull->sphere, &hull->sphere, &hull->vertices[i]);
    }
    hull->flags |= qfpCONVEXHULLBOUNDS;
    return hull;
}

float QfpConvexHullSupport(const QfpConvexHull* hull, const QfVector3* direction, int32_t startVertex,
                           float threshold, int32_t* vertex) {
    // An out-of-range start falls back to vertex 0. Each step moves to the best improving
    // neighbour, skipping the vertex just left. The walk stops when none improves, when value
    // exceeds threshold, or after vertexCount + 2 steps.
    int32_t current = startVertex >= 0 && startVertex < hull->vertexCount ? startVertex : 0;
    int32_t previous = -1;
    float value = QfV3Dot(hull->vertices[current], *direction);
    for (int32_t step = 0; step < hull->vertexCount + 2 && !(value > threshold); ++step) {
        int32_t best = -1;
        float bestValue = value;
        for (uint32_t k = hull->vertexEdgeStarts[current]; k < hull->vertexEdgeStarts[current + 1]; ++k) {
            const int32_t to = hull->halfEdges[hull->adjacency[k]].to;
            if (to == previous) continue;
            const float candidate = QfV3Dot(hull->vertices[to], *direction);
            if (candidate > bestValue) {
                bestValue = candidate;
                best = to;
            }
        }
        if (best < 0) break;
        previous = current;
        current = best;
        value = bestValue;
    }
    *vertex = current;
    return value;
}

QfpConvexHull* QfpConvexHullComputeMassProperties(QfpConvexHull* hull) {
    float inertia[9];
    // The integrator gives the centre, the tensor and the volume; the tensor is then split into
    // moments and a quaternion.
    QfpConvexHullMassPropsCompute(hull, &hull->centre, inertia, &hull->volume);
    // If Jacobi fails, the mass-props flag stays clear and the function answers nullptr.
    if (!QfpMathPrincipalAxes(&hull->massProps, inertia)) return nullptr;
    // The axis of the largest moment is the hull's thinnest direction.
    const QfVector3& m = hull->massProps.moments;
    const QfVector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Ties go to x, then y. That basis axis, turned by the principal quaternion, is the thin axis
    // in hull space. Support along it plus support along its opposite is the width: a hull
    // spanning -1 to 1 there gives 1 + 1 = 2.
    const int32_t largest = m.x >= m.y && m.x >= m.z ? 0 : m.y >= m.z ? 1 : 2;
    QfVector3 axis;
    QfQuatRotateVectors(&axis, &axes[largest], 1, &hull->massProps.axes);
    const QfVector3 opposite{-axis.x, -axis.y, -axis.z};
    int32_t vertex;
    hull->thickness = QfpConvexHullSupport(hull, &axis, 0, qfpMATHHUGE, &vertex) +
                      QfpConvexHullSupport(hull, &opposite, 0, qfpMATHHUGE, &vertex);
    hull->flags |= qfpCONVEXHULLMASSPROPS;
    return hull;
}

int32_t QfpConvexHullCheck(const QfpConvexHull* hull) {
    const uint32_t faces = hull->faceCount, vertices = hull->vertexCount, edges = hull->halfEdgeCount;
    // Both starts arrays must begin at 0 and end at the half-edge count, so together they cover
    // every half-edge.
    if (hull->faceEdgeStarts[0] != 0 || hull->faceEdgeStarts[faces] != edges) return 0;
    if (hull->vertexEdgeStarts[0] != 0 || hull->vertexEdgeStarts[vertices] != edges) return 0;
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t begin = hull->faceEdgeStarts[f], end = hull->faceEdgeStarts[f + 1];
        // Each face needs at least three half-edges. Consecutive edges must chain to-to-from, and
        // the last edge wraps to the first.
        if (end < begin + 3 || end > edges) return 0;
        for (uint32_t i = begin; i < end; ++i) {
            const QfpConvexHullHalfEdge& edge = hull->halfEdges[i];
            const QfpConvexHullHalfEdge& next = hull->halfEdges[i + 1 < end ? i + 1 : begin];
            if (edge.face != f || edge.to != next.from || edge.from >= vertices || edge.neighbour >= faces) return 0;
            // The twin runs the other way in the neighbour face.
            uint32_t twins = 0;
            for (uint32_t j = hull->faceEdgeStarts[edge.neighbour]; j < hull->faceEdgeStarts[edge.neighbour + 1]; ++j) {
                const QfpConvexHullHalfEdge& other = hull->halfEdges[j];
                // Exactly one reversed twin pointing back at this face must exist in the neighbour
                // face; none, or more than one, fails.
                if (other.from == edge.to && other.to == edge.from && other.neighbour == f) ++twins;
            }
            if (twins != 1) return 0;
        }
    }
    for (uint32_t v = 0; v < vertices; ++v) {
        uint32_t leaving = 0;
        // Counts the half-edges leaving v with a full scan, so this pass costs vertices times
        // edges.
        for (uint32_t i = 0; i < edges; ++i) leaving += hull->halfEdges[i].from == v;
        const uint32_t begin = hull->vertexEdgeStarts[v], end = hull->vertexEdgeStarts[v + 1];
        if (end < begin || end - begin != leaving) return 0;
        for (uint32_t k = begin; k < end; ++k) {
            if (hull->adjacency[k] >= edges || hull->halfEdges[hull->adjacency[k]].from != v) return 0;
            for (uint32_t j = begin; j < k; ++j) {
                // No half-edge may appear twice in the list of v.
                if (hull->adjacency[j] == hull->adjacency[k]) return 0;
            }
        }
        // In order around the vertex: the next one lies in the face across
        // the edge that arrives at the vertex in this one's face.
        for (uint32_t k = begin; k < end; ++k) {
            const uint32_t face = hull->halfEdges[hull->adjacency[k]].face;
            const uint32_t next = hull->halfEdges[hull->adjacency[k + 1 < end ? k + 1 : begin]].face;
            uint32_t across = faces;
            for (uint32_t i = hull->faceEdgeStarts[face]; i < hull->faceEdgeStarts[face + 1]; ++i) {
                // If several edges of the face end at v, the last one wins. If none does, across
                // stays at faces, which no valid next face can equal.
                if (hull->halfEdges[i].to == v) across = hull->halfEdges[i].neighbour;
            }
            if (across != next) return 0;
        }
    }
    return 1;
}
