// The walks of the collision queries over one tree: lines carry the part of
// the segment still inside each stacked subtree, boxes and spheres go
// through the tree's box iterator. At a leaf every triangle is tested
// against the whole shape; ranges inside the inner box are accepted without
// a test.
#include "graphics/plugins/collision/collision_walk.h"

#include <cmath>

#include "graphics/plugins/geometry/geometry.h"

namespace {

// Per-axis slack relative to coordinate size, multiplied by the larger absolute coordinate of the
// two line ends. For example, x ends at 1000 and -200 give epsilon[0] = 0.001.
constexpr float kLineSlack = 0.000001f;
// The line test accepts t up to 0.00001 beyond either end, and barycentric
// weights down to -0.00001 each, which reaches 0.00002 of a triangle's
// extent beyond its edges; the rest is room for the test's rounding.
constexpr float kSegmentReach = 0.00001f;
// Multiplied by the longest absolute component of delta and added on every axis.
constexpr float kRoundingReach = 0.000001f;
// Multiplied by the box's extent on each axis, which covers the reach beyond triangle edges for
// triangles no larger than the box.
constexpr float kEdgeReach = 0.00003f;
// Half-width of the inner box as a fraction of the radius; its corners lie 0.57*sqrt(3), about
// 0.987 radii, from the centre, so they are inside the sphere.
constexpr float kInnerSphere = 0.57f;

inline QfVector3 Sub(const QfVector3& a, const QfVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float Dot(const QfVector3& a, const QfVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Max(float a, float b) { return a > b ? a : b; }
inline float Min(float a, float b) { return a < b ? a : b; }

// The positions of one triangle, interpolated into place when needed.
struct Corners {
    QfVector3 scratch[3];
    const QfVector3* p[3];

    Corners(const QfCollisionMesh& mesh, int32_t index) {
        const QfTriangle& triangle = mesh.triangles[index];
        for (int k = 0; k < 3; ++k) {
            const QfVector3& v = mesh.vertices[triangle.vertIndex[k]];
            if (!mesh.end) {
                p[k] = &v;
                continue;
            }
            const QfVector3& e = mesh.end[triangle.vertIndex[k]];
            // Linear blend with factor 0 at vertices and 1 at end. For example, v.x=2, e.x=6 and
            // factor 0.25 give 3.
            scratch[k] = {v.x + (e.x - v.x) * mesh.factor, v.y + (e.y - v.y) * mesh.factor,
                          v.z + (e.z - v.z) * mesh.factor};
            p[k] = &scratch[k];
        }
    }
};

// The record's corner pointers may point into the caller's stack-held Corners, so they hold only
// for the duration of the hit call. The reporter's answer is passed back, and false stops the
// walk.
bool Report(const QfCollisionReporter& reporter, const Corners& c, int32_t index, const QfVector3& normal,
            float distance) {
    QfCollisionTriangle record{normal, *c.p[0], index, {c.p[0], c.p[1], c.p[2]}};
    return reporter.hit(reporter.data, &record, distance);
}

// Returns true on a miss or an unknown type, so only a reporter's false ends a walk. The line
// distance is t along delta, the sphere distance is the signed centre-to-plane distance over the
// radius (in [-1, 1]), and the box distance is 0.
bool TestOne(const QfCollisionShape& shape, const QfCollisionMesh& mesh, int32_t index,
             const QfCollisionReporter& reporter) {
    const Corners c(mesh, index);
    QfVector3 normal;
    switch (shape.type) {
        case qfCOLLPRIMITIVELINE: {
            float t = 0.0f;
            if (!QfCollisionLineTriangleTest(&shape.start, &shape.delta, c.p[0], c.p[1], c.p[2], &t)) return true;
            QfCollisionTriangleNormal(c.p[0], c.p[1], c.p[2], &normal);
            return Report(reporter, c, index, normal, t);
        }
        case qfCOLLPRIMITIVESPHERE: {
            float distance = 0.0f;
            if (!QfCollisionSphereTriangleTest(&shape.sphere, c.p[0], c.p[1], c.p[2], &normal, &distance)) return true;
            return Report(reporter, c, index, normal, distance / shape.sphere.radius);
        }
        case qfCOLLPRIMITIVEBOX:
            if (!QfCollisionBoxTriangleTest(&shape.outer, c.p[0], c.p[1], c.p[2])) return true;
            QfCollisionTriangleNormal(c.p[0], c.p[1], c.p[2], &normal);
            return Report(reporter, c, index, normal, 0.0f);
        default:
            return true;
    }
}

// A triangle of a range inside the inner box: a hit without a test.
bool Accept(const QfCollisionShape& shape, const QfCollisionMesh& mesh, int32_t index,
            const QfCollisionReporter& reporter) {
    const Corners c(mesh, index);
    QfVector3 normal;
    QfCollisionTriangleNormal(c.p[0], c.p[1], c.p[2], &normal);
    float distance = 0.0f;
    if (shape.type == qfCOLLPRIMITIVESPHERE) {
        // Same value TestOne would report, since n.(c-p0) is the negation of the test's n.(p0-c);
        // line and box shapes report 0.
        distance = Dot(normal, Sub(shape.sphere.center, *c.p[0])) / shape.sphere.radius;
    }
    return Report(reporter, c, index, normal, distance);
}

bool TestRange(const QfCollisionShape& shape, const QfCollisionMesh& mesh, const QfCollisionTree* tree,
               int32_t first, int32_t count, bool accept, const QfCollisionReporter& reporter) {
    // k runs over the tree's triangle order, and QfCollisionTreeTriangle maps it to a mesh index;
    // a count of zero tests nothing.
    for (int32_t k = first; k < first + count; ++k) {
        const int32_t index = QfCollisionTreeTriangle(tree, k);
        if (!(accept ? Accept(shape, mesh, index, reporter) : TestOne(shape, mesh, index, reporter))) return false;
    }
    return true;
}

// A subtree still to visit, with the part [t0, t1] of the segment that lies inside it.
struct LinePending {
    const QfCollisionTreeEntry* entry;
    float t0, t1;
};

bool WalkLine(const QfCollisionShape& line, const QfCollisionMesh& mesh, const QfCollisionTree* tree, float t0,
              float t1, const QfCollisionReporter& reporter) {
    // Widened once with this tree's box, so every split decision uses slack large enough for the
    // tree's largest triangles.
    const QfCollisionShape shape = QfCollisionLineWithin(line, tree->box);
    // Without splits, the root is a leaf holding every triangle. A leaf entry keeps its first
    // triangle in index and its count in kind, which is how the leaf test below reads it.
    const QfCollisionTreeEntry root =
        tree->numSplits ? QfCollisionTreeEntry{0, qfCOLLTREESPLIT, 0, 0.0f}
                        : QfCollisionTreeEntry{0, QfCollisionTreeRootLeafCount(tree), 0, 0.0f};
    LinePending stack[qfCOLLTREESTACK];
    int32_t depth = 0;
    stack[depth++] = {&root, t0, t1};
    while (depth > 0) {
        LinePending top = stack[--depth];
        bool tested = false;
        // Descends depth-first: the side the line meets first is followed at once and the other is
        // pushed, so the near subtree is finished before the far one pops.
        while (top.entry->kind == qfCOLLTREESPLIT) {
            const QfCollisionTreeSplit& split = tree->splits[top.entry->index];
            const QfCollisionLineStep step = QfCollisionLineThroughSplit(
                shape, split.left.axis & qfCOLLTREEAXISMASK, split.left.value, split.right.value, top.t0, top.t1);
            const QfCollisionTreeEntry* firstEntry = step.firstLeft ? &split.left : &split.right;
            const QfCollisionTreeEntry* secondEntry = step.firstLeft ? &split.right : &split.left;
            if (step.sides == 1) {
                // Only one side is touched, so the interval carries over unchanged.
                top = {firstEntry, top.t0, top.t1};
                continue;
            }
            const LinePending first{firstEntry, step.firstT0, step.firstT1};
            const LinePending second{secondEntry, step.secondT0, step.secondT1};
            if (depth >= qfCOLLTREESTACK) {
                // No room to keep a side for later: test the whole split,
                // which finds the same triangles.
                int32_t begin = 0, end = 0;
                QfCollisionTreeEntryRange(tree, top.entry, &begin, &end);
                if (!TestRange(shape, mesh, tree, begin, end - begin, false, reporter)) return false;
                // Skips the leaf test below, since this entry is not a leaf and its triangles have
                // just been tested.
                tested = true;
                break;
            }
            stack[depth++] = second;
            top = first;
        }
        if (tested) continue;
        if (!TestRange(shape, mesh, tree, top.entry->index, top.entry->kind, false, reporter)) return false;
    }
    return true;
}

// Ranges whose mask is zero are taken as lying inside the inner box and are reported without a
// test; all others are tested triangle by triangle.
bool WalkBox(const QfCollisionShape& shape, const QfCollisionMesh& mesh, const QfCollisionTree* tree,
             const QfCollisionReporter& reporter) {
    QfCollisionTreeIterator iterator;
    QfCollisionTreeQueryBegin(&iterator, tree, &shape.outer, &shape.inner);
    int32_t first = 0, count = 0;
    uint32_t mask = 0;
    while (QfCollisionTreeQueryNext(&iterator, &first, &count, &mask)) {
        if (!TestRange(shape, mesh, tree, first, count, mask == 0, reporter)) return false;
    }
    return true;
}

}  // namespace

QfCollisionLineStep QfCollisionLineThroughSplit(const QfCollisionShape& shape, int32_t axis, float lv, float rv,
                                                float t0, float t1) {
    const float s = QfCollisionAxis(shape.start, axis);
    const float d = QfCollisionAxis(shape.delta, axis);
    const float e = shape.epsilon[axis / 4];
    const float x0 = s + t0 * d, x1 = s + t1 * d;
    const float reciprocal = d != 0.0f ? 1.0f / d : 0.0f;
    if (d > 0.0f) {
        // Still below rv-e at t1, so only the left side; already above lv+e at t0, so only the
        // right.
        if (x1 < rv - e) return {1, true, t0, t1, t0, t1};
        if (lv + e < x0) return {1, false, t0, t1, t0, t1};
        return {2, true, t0, Min(t1, (lv + e - s) * reciprocal), Max(t0, (rv - e - s) * reciprocal), t1};
    }
    // With d at or below zero, x1 is the lowest point; if it is above lv+e, only the right side is
    // reached, and if x0, the highest point, is below rv-e, only the left.
    if (lv + e < x1) return {1, false, t0, t1, t0, t1};
    if (rv - e > x0) return {1, true, t0, t1, t0, t1};
    // Going down: the right side first. A line flat on the axis keeps its
    // interval on both sides.
    if (d == 0.0f) return {2, false, t0, t1, t0, t1};
    // Right side for t up to where x falls to rv-e, left side from where x falls to lv+e.
    return {2, false, t0, Min(t1, (rv - e - s) * reciprocal), Max(t0, (lv + e - s) * reciprocal), t1};
}

// Only type, start, delta and epsilon are set; the sphere and box fields keep whatever they held.
void QfCollisionShapeLine(QfCollisionShape* shape, const QfVector3& start, const QfVector3& end) {
    shape->type = qfCOLLPRIMITIVELINE;
    shape->start = start;
    shape->delta = Sub(end, start);
    shape->epsilon[0] = kLineSlack * Max(std::fabs(start.x), std::fabs(end.x));
    shape->epsilon[1] = kLineSlack * Max(std::fabs(start.y), std::fabs(end.y));
    shape->epsilon[2] = kLineSlack * Max(std::fabs(start.z), std::fabs(end.z));
}

// The outer box is the sphere's bounding cube and the inner box is the cube of half-width 0.57r.
// For example, r=10 at the origin gives ±10 and ±5.7.
void QfCollisionShapeSphere(QfCollisionShape* shape, const QfSphere& sphere) {
    shape->type = qfCOLLPRIMITIVESPHERE;
    shape->sphere = sphere;
    const QfVector3& c = sphere.center;
    const float r = sphere.radius, k = kInnerSphere * sphere.radius;
    shape->outer = QfBBox{{c.x + r, c.y + r, c.z + r}, {c.x - r, c.y - r, c.z - r}};
    shape->inner = QfBBox{{c.x + k, c.y + k, c.z + k}, {c.x - k, c.y - k, c.z - k}};
}

void QfCollisionShapeBox(QfCollisionShape* shape, const QfBBox& box) {
    shape->type = qfCOLLPRIMITIVEBOX;
    shape->outer = box;
    // Inner equals outer, so a range inside the query box is reported without a test.
    shape->inner = box;
}

bool QfCollisionTestAll(const QfCollisionShape& shape, const QfCollisionMesh& mesh, int32_t count,
                        const QfCollisionReporter& reporter) {
    // No tree and no pruning: every triangle is tested, stopping at the first false from the
    // reporter.
    for (int32_t index = 0; index < count; ++index) {
        if (!TestOne(shape, mesh, index, reporter)) return false;
    }
    return true;
}

bool QfCollisionTestTree(const QfCollisionShape& shape, const QfCollisionMesh& mesh, const QfCollisionTree* tree,
                         float t0, float t1, const QfCollisionReporter& reporter) {
    // t0 and t1 matter only for lines; type 0 and unknown types find nothing and return true.
    if (shape.type == qfCOLLPRIMITIVELINE) return WalkLine(shape, mesh, tree, t0, t1, reporter);
    if (shape.type == qfCOLLPRIMITIVESPHERE || shape.type == qfCOLLPRIMITIVEBOX) {
        return WalkBox(shape, mesh, tree, reporter);
    }
    return true;
}

QfCollisionShape QfCollisionLineWithin(const QfCollisionShape& shape, const QfBBox& box) {
    QfCollisionShape widened = shape;
    if (shape.type != qfCOLLPRIMITIVELINE) return widened;
    const QfVector3& d = shape.delta;
    const float longest = Max(std::fabs(d.x), Max(std::fabs(d.y), std::fabs(d.z)));
    for (int32_t axis = 0; axis < 12; axis += 4) {
        const float extent = QfCollisionAxis(box.maximum, axis) - QfCollisionAxis(box.minimum, axis);
        // Slack added per axis is 1e-5*|delta on that axis| + 1e-6*longest |delta| component +
        // 3e-5*box extent. For example, delta=(100,0,0) with an x extent of 50 adds
        // 0.001+0.0001+0.0015=0.0026 on x.
        widened.epsilon[axis / 4] += kSegmentReach * std::fabs(QfCollisionAxis(d, axis)) + kRoundingReach * longest +
                                     kEdgeReach * std::fabs(extent);
    }
    return widened;
}

bool QfCollisionClipLine(const QfCollisionShape& line, const QfBBox& box, float* t0, float* t1) {
    const QfCollisionShape shape = QfCollisionLineWithin(line, box);
    for (int32_t axis = 0; axis < 12; axis += 4) {
        const float e = shape.epsilon[axis / 4];
        const float low = QfCollisionAxis(box.minimum, axis) - e;
        const float high = QfCollisionAxis(box.maximum, axis) + e;
        const float s = QfCollisionAxis(shape.start, axis);
        const float d = QfCollisionAxis(shape.delta, axis);
        // A line parallel to this slab must start within it, and then the slab leaves the interval
        // unchanged.
        if (d == 0.0f) {
            if (s < low || s > high) return false;
            continue;
        }
        // For negative d the entry and exit swap. For example, s=2, d=-4, low=-1 and high=1 give
        // 0.75 and 0.25, so the slab allows [0.25, 0.75].
        float ta = (low - s) / d, tb = (high - s) / d;
        if (ta > tb) {
            const float swap = ta;
            ta = tb;
            tb = swap;
        }
        *t0 = Max(*t0, ta);
        *t1 = Min(*t1, tb);
        // The bounds are narrowed in place before this check, so on false *t0 and *t1 already hold
        // the emptied interval.
        if (*t0 > *t1) return false;
    }
    return true;
}

float QfCollisionBoxDistanceSquared(const QfBBox& box, const QfVector3& point) {
    float sum = 0.0f;
    for (int32_t axis = 0; axis < 12; axis += 4) {
        const float p = QfCollisionAxis(point, axis);
        const float low = QfCollisionAxis(box.minimum, axis), high = QfCollisionAxis(box.maximum, axis);
        // Distance outside the slab on this axis, zero inside it. For example, the point (3,0,0)
        // against [-1,1] on every axis gives a sum of 4.
        const float out = p < low ? low - p : p > high ? p - high : 0.0f;
        sum += out * out;
    }
    return sum;
}

bool QfCollisionShapeReachesBox(const QfCollisionShape& shape, const QfBBox& box, float* t0, float* t1) {
    switch (shape.type) {
        case qfCOLLPRIMITIVELINE:
            return QfCollisionClipLine(shape, box, t0, t1);
        case qfCOLLPRIMITIVESPHERE:
            // Touching counts: equality with r squared reaches the box. Box overlap is likewise
            // inclusive of shared faces, and unknown types never reach.
            return QfCollisionBoxDistanceSquared(box, shape.sphere.center) <= shape.sphere.radius * shape.sphere.radius;
        case qfCOLLPRIMITIVEBOX:
            return QfCollisionBoxesOverlap(box, shape.outer);
        default:
            return false;
    }
}
