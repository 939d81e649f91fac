#pragma once
// A convex hull: the shape data of convex volumes. One reference-counted,
// self-contained block: a header, then the vertices, each vertex's list of
// leaving half-edges, the face normals, each face's half-edge range, the
// half-edges and the vertex adjacency. Offsets and the total size are 16-bit
// quantities, so a block is at most 65,535 bytes; larger hulls are refused.
//
// Faces run counter-clockwise seen from outside: half-edge i of a face ends
// where half-edge i + 1 starts, and (to - from) x (next to - next from)
// points along the outward normal.
#include <cstddef>
#include <cstdint>

#include "graphics/core/maths/vector.h"
#include "physics/utils/physics_math.h"

// One directed edge of a face.
struct QfpConvexHullHalfEdge {
    float inverseLength;  // 1 / |to - from|, 0 for an edge of length 0
    uint16_t from;        // vertex indices
    uint16_t to;
    uint16_t neighbour;   // the face on the other side of the edge
    uint16_t face;        // the face this half-edge belongs to
};

constexpr uint32_t qfpCONVEXHULLBOUNDS = 0x1;     // bounds and inverse lengths computed
constexpr uint32_t qfpCONVEXHULLMASSPROPS = 0x2;  // mass properties and thickness computed
constexpr size_t qfpCONVEXHULLMAXBYTES = 65535;

struct QfpConvexHull {
    uint32_t size;                        // block bytes
    QfVector3* vertices;                  // vertexCount
    uint16_t* vertexEdgeStarts;           // vertexCount + 1, into adjacency
    QfVector3* faceNormals;               // faceCount, outward unit normals
    uint16_t* faceEdgeStarts;             // faceCount + 1: face i owns [start i, start i+1)
    QfpConvexHullHalfEdge* halfEdges;     // halfEdgeCount
    uint16_t* adjacency;                  // per vertex the half-edges leaving it, in order around it
    uint16_t vertexCount;
    uint16_t faceCount;
    uint16_t halfEdgeCount;
    QfpBoundingBox box;
    QfpSphere sphere;
    float volume;
    float thickness;
    QfVector3 centre;                     // centre of mass
    QfpMassProps massProps;               // principal moments per unit mass and axes
    uint32_t referenceCount;              // 1 at creation
    uint32_t flags;                       // qfpCONVEXHULLBOUNDS, qfpCONVEXHULLMASSPROPS
};

// Byte offsets of the arrays in a hull block, each from sizeof/alignof of
// its element, and the block size.
struct QfpConvexHullLayout {
    size_t vertices, vertexEdgeStarts, faceNormals, faceEdgeStarts, halfEdges, adjacency, size;
};
// Fills the layout for the counts. Answers the block size, or 0 when it
// would exceed qfpCONVEXHULLMAXBYTES.
size_t QfpConvexHullGetLayout(QfpConvexHullLayout* layout, uint32_t vertices, uint32_t halfEdges,
                              uint32_t faces);

// Allocates a hull block for the counts (physics memory hint): size, array
// pointers and counts set, reference count 1, flags 0, arrays unfilled.
// Answers null when the block would exceed 65,535 bytes or allocation fails.
QfpConvexHull* QfpConvexHullAlloc(uint32_t vertices, uint32_t halfEdges, uint32_t faces);

// Drops a reference; frees the block with the last one. Answers 0 for a null
// hull, else 1.
int32_t QfpConvexHullRelease(QfpConvexHull* hull);

// Inverse edge lengths, bounding box and bounding sphere; sets qfpCONVEXHULLBOUNDS.
QfpConvexHull* QfpConvexHullFinalize(QfpConvexHull* hull);

// Volume, centre, principal moments and axes, thickness; sets
// qfpCONVEXHULLMASSPROPS. Answers the hull, or null when the principal axes
// cannot be found (the flag stays clear).
QfpConvexHull* QfpConvexHullComputeMassProperties(QfpConvexHull* hull);

// Hill-climbing support search from startVertex (vertex 0 when out of range)
// along direction: moves to the best neighbour while it beats the current
// value, stopping when the value exceeds threshold, when no neighbour is
// better or after vertexCount + 2 steps. Writes the vertex and answers its
// dot product. Use qfpMATHHUGE as threshold for the plain support.
float QfpConvexHullSupport(const QfpConvexHull* hull, const QfVector3* direction, int32_t startVertex,
                           float threshold, int32_t* vertex);

// Polyhedral integrals over the hull (divergence theorem: projection, face
// and volume integrals): t0 the volume, t1 the first moments (x, y, z), t2
// the second moments (x^2, y^2, z^2), tp the products (xy, yz, zx).
void QfpConvexHullIntegrals(const QfpConvexHull* hull, double* t0, double t1[3], double t2[3], double tp[3]);

// Centre of mass, inertia per unit mass about it (row-major 3x3) and volume.
void QfpConvexHullMassPropsCompute(const QfpConvexHull* hull, QfVector3* centre, float inertia[9],
                                   float* volume);

// Invariant check for tests and debug asserts: faces chain head to tail,
// every half-edge has its twin in its neighbour face, each vertex's
// adjacency lists exactly the half-edges leaving it, once each, in order
// around it. Answers 1 when sound.
int32_t QfpConvexHullCheck(const QfpConvexHull* hull);
