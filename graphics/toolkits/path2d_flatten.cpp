// Flattening a sub-path's cubic curves into line nodes, within the
// toolkit's tolerance, into the scratch path.
#include "graphics/core/memory/array.h"
#include "graphics/toolkits/path2d.h"
#include "graphics/toolkits/toolkit2d.h"
#include "graphics/toolkits/toolkit2d_state.h"

namespace {

// Split at t = 0.5 by de Casteljau, first half before second, so line nodes come out in order
// along the curve.
struct Point {
    float x, y;
};

// Halfway point; every new control point of a split comes from it.
Point Mid(Point a, Point b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

// Both control points within the tolerance of the chord p0 p3.
bool IsFlat(const Point* p, float toleranceSquared) {
    const float cx = p[3].x - p[0].x;
    const float cy = p[3].y - p[0].y;
    const float chord = cx * cx + cy * cy;
    for (int i = 1; i <= 2; ++i) {
        const float ax = p[i].x - p[0].x;
        const float ay = p[i].y - p[0].y;
        const float h = ax * cx + ay * cy;
        // The squared distance of a control point from the line p0 p3 is |a|² − h²/chord, so this
        // test asks that distance to be under the tolerance without a division: p0 (0,0), p3
        // (10,0), p1 (3,1), tol² 4 gives 900 > 600 and passes, p1 (3,3) gives 900 > 1400 and
        // fails. When p0 equals p3 it reads 0 > 0, which fails, so such a curve is split until
        // depth runs out.
        if (!(h * h > chord * (ax * ax + ay * ay - toleranceSquared))) return false;
    }
    return true;
}

bool Subdivide(Qf2dPath* out, const Point* p, int32_t depthLeft, float toleranceSquared) {
    // The piece's start is already the last point in out, so only its end is appended; at zero
    // depth whatever piece is left counts as a line.
    if (depthLeft <= 0 || IsFlat(p, toleranceSquared)) return Qf2dPathLineTo(out, p[3].x, p[3].y) != nullptr;
    const Point p01 = Mid(p[0], p[1]);
    const Point p12 = Mid(p[1], p[2]);
    const Point p23 = Mid(p[2], p[3]);
    const Point p012 = Mid(p01, p12);
    const Point p123 = Mid(p12, p23);
    const Point middle = Mid(p012, p123);
    const Point first[4] = {p[0], p01, p012, middle};
    const Point second[4] = {middle, p123, p23, p[3]};
    return Subdivide(out, first, depthLeft - 1, toleranceSquared) &&
           Subdivide(out, second, depthLeft - 1, toleranceSquared);
}

}  // namespace

// Empties and refills the toolkit's one scratch path, so each call replaces what the previous call
// returned.
Qf2dPath* Qf2dPathFlatten(const Qf2dPath* subPath) {
    Qf2dState& state = Qf2dGlobals();
    Qf2dPath* out = state.scratch;
    if (!out) return nullptr;
    QfArrayEmpty(static_cast<QfArray*>(out->nodes));
    out->closed = 0;
    out->flat = 1;
    const float toleranceSquared = Qf2dGetToleranceSquared();
    const Qf2dPathNode* nodes = Qf2dPathNodes(subPath);
    const int32_t count = Qf2dPathNodeCount(subPath);
    for (int32_t i = 0; i < count; ++i) {
        const Qf2dPathNode& node = nodes[i];
        bool ok = true;
        if (node.type == qf2DNODEMOVE) {
            ok = Qf2dPathMoveTo(out, node.x, node.y) != nullptr;
        } else if (node.type == qf2DNODECURVE && i >= 1 && i + 2 < count) {
            const Point p[4] = {{nodes[i - 1].x, nodes[i - 1].y},
                                {node.x, node.y},
                                {nodes[i + 1].x, nodes[i + 1].y},
                                {nodes[i + 2].x, nodes[i + 2].y}};
            ok = Subdivide(out, p, state.subdivisionDepth, toleranceSquared);
            i += 2;
        } else {
            ok = Qf2dPathLineTo(out, node.x, node.y) != nullptr;
        }
        if (!ok) return nullptr;
    }
    if (subPath->closed && !Qf2dPathClose(out)) return nullptr;
    return out;
}
