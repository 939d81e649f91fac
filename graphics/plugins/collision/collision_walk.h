#pragma once
// graphics/plugins/collision/ holds collision trees and queries against
// geometries and worlds.
//
// Internal to the collision queries: a primitive reduced to the shape the
// walks test, the triangles a walk reads, and the walks over one tree or
// every triangle. A walk answers false once the reporter asked to stop.
#include <cstdint>

#include "graphics/plugins/collision/collision_query.h"
#include "graphics/plugins/collision/collision_tree.h"

struct QfTriangle;

struct QfCollisionShape {
    int32_t type;  // qfCOLLPRIMITIVELINE, SPHERE or BOX; 0 finds nothing
    QfVector3 start, delta;  // line
    float epsilon[3];        // line: per-axis slack of the walks
    QfSphere sphere;
    QfBBox outer;  // sphere and box: the query box
    QfBBox inner;  // ranges inside it are hits without a test
};

// Triangles over positions; with end set, positions are interpolated from
// vertices towards end by factor.
struct QfCollisionMesh {
    const QfVector3* vertices;
    const QfVector3* end;
    float factor;
    const QfTriangle* triangles;
};

// Where hits go: answers false to stop.
struct QfCollisionReporter {
    bool (*hit)(void* data, QfCollisionTriangle* record, float distance);
    void* data;
};

// The shape of a primitive (an atomic: its world bounding sphere); false
// with type 0 for a type that finds nothing.
bool QfCollisionShapeFromPrimitive(const QfCollisionPrimitive* primitive, QfCollisionShape* shape);
// Sets the shape of a line, sphere or box.
void QfCollisionShapeLine(QfCollisionShape* shape, const QfVector3& start, const QfVector3& end);
void QfCollisionShapeSphere(QfCollisionShape* shape, const QfSphere& sphere);
void QfCollisionShapeBox(QfCollisionShape* shape, const QfBBox& box);

// Every triangle of [0, count) in index order.
bool QfCollisionTestAll(const QfCollisionShape& shape, const QfCollisionMesh& mesh, int32_t count,
                        const QfCollisionReporter& reporter);
// The tree's triangles the shape reaches; a line walks the interval [t0, t1].
bool QfCollisionTestTree(const QfCollisionShape& shape, const QfCollisionMesh& mesh, const QfCollisionTree* tree,
                         float t0, float t1, const QfCollisionReporter& reporter);
// A line whose slack also covers what the line test tolerates over
// triangles lying within box: hits a little beyond either end of the segment
// or a little beyond a triangle's edges. Walks steer with it so that they
// find every triangle the test alone would. Other shapes come back as they
// are.
QfCollisionShape QfCollisionLineWithin(const QfCollisionShape& shape, const QfBBox& box);
// Clips the line to the box widened by the line's slack within that box:
// false when it misses, else the interval in [*t0, *t1] (start at [0, 1]).
bool QfCollisionClipLine(const QfCollisionShape& shape, const QfBBox& box, float* t0, float* t1);
// Squared distance from the point to the box (0 inside).
float QfCollisionBoxDistanceSquared(const QfBBox& box, const QfVector3& point);
inline bool QfCollisionBoxesOverlap(const QfBBox& a, const QfBBox& b) {
    return a.minimum.x <= b.maximum.x && a.minimum.y <= b.maximum.y && a.minimum.z <= b.maximum.z &&
           a.maximum.x >= b.minimum.x && a.maximum.y >= b.minimum.y && a.maximum.z >= b.minimum.z;
}
// A shape reaches the tree at all (line: clipped in place).
bool QfCollisionShapeReachesBox(const QfCollisionShape& shape, const QfBBox& box, float* t0, float* t1);
// A line's way through a split on axis (0, 4, 8) with left value lv and
// right value rv while it walks [t0, t1]: one side (first), or both, first
// the side the line meets first, each with the part of the interval it
// needs.
struct QfCollisionLineStep {
    int32_t sides;  // 1 or 2
    bool firstLeft;
    float firstT0, firstT1;
    float secondT0, secondT1;
};
QfCollisionLineStep QfCollisionLineThroughSplit(const QfCollisionShape& shape, int32_t axis, float lv, float rv,
                                                float t0, float t1);
inline float QfCollisionAxis(const QfVector3& v, int32_t offset) {
    return offset == 0 ? v.x : offset == 4 ? v.y : v.z;
}
