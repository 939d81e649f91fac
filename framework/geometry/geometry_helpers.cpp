/*
 * Provides vector helpers for aiming a frame, building beam quads and finding the nearest point of
 * a triangle. UnitVector is the shared normaliser, and FrameLookAt uses it for each of the three
 * axes it writes. ClosestPointOnTriangle projects the point onto the triangle's plane. It then
 * works in two coordinates chosen by WorkingPlane, using Cross2D's signed areas to tell which side
 * of each edge the projected point lies on.
 */
#include "framework/geometry/geometry_helpers.h"

#include <cmath>

#include "graphics/core/maths/vector_ops.h"

QfVector3 UnitVector(const QfVector3& v) {
    const float length = std::sqrt(QfV3Dot(v, v));
    // A length of 0 or NaN fails the > test, so the vector comes back as is instead of being
    // divided by zero. For example, (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    return length > 0.0f ? QfV3Scale(v, 1.0f / length) : v;
}

namespace {

// The two coordinates of the plane a triangle is worked in.
struct Plane2D {
    int first;
    int second;
};

// Axis 0 is x, 1 is y, and any other value is z.
float Coordinate(const QfVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Gives the signed area, the 2D cross product, of a and b taken in the plane's two coordinates;
// its sign says which way b turns from a.
float Cross2D(const QfVector3& a, const QfVector3& b, Plane2D plane) {
    return Coordinate(a, plane.first) * Coordinate(b, plane.second) -
           Coordinate(a, plane.second) * Coordinate(b, plane.first);
}

// The plane across the normal's largest component.
Plane2D WorkingPlane(const QfVector3& n) {
    const float x = std::fabs(n.x);
    const float y = std::fabs(n.y);
    const float z = std::fabs(n.z);
    // Drops the largest component. For example, normal (0, 0, 1) keeps x and y ({0, 1}), and (1,
    // 0, 0) keeps y and z ({1, 2}); on a tie between x and z, x is dropped.
    if (y < z) return x < z ? Plane2D{0, 1} : Plane2D{1, 2};
    return x < y ? Plane2D{0, 2} : Plane2D{1, 2};
}

}  // namespace

void FrameLookAt(QfFrame* frame, const QfVector3* position, const QfVector3* target) {
    QfMatrix* m = QfFrameGetMatrix(frame);
    m->pos = *position;
    // The identity flag is cleared before the early return below, so the new position takes effect
    // even when the orientation is kept.
    m->flags &= ~static_cast<std::uint32_t>(qfMATRIXIDENTITY);
    QfFrameMarkDirty(frame);

    const QfVector3 d = QfV3Sub(*target, *position);
    // Written as a negated > so that a NaN length returns early, as does a target equal to the
    // position.
    if (!(std::sqrt(QfV3Dot(d, d)) > 0.0f)) return;
    const QfVector3 at = UnitVector(d);
    QfVector3 right = QfV3Cross(QfVector3{0.0f, 1.0f, 0.0f}, at);
    // An at axis parallel to y makes the cross product zero, so the z axis is crossed instead to
    // get a nonzero right axis.
    if (QfV3Dot(right, right) == 0.0f) right = QfV3Cross(QfVector3{0.0f, 0.0f, 1.0f}, at);
    right = UnitVector(right);
    // at and right are perpendicular unit vectors, so their cross product is already close to unit
    // length; normalising again only trims rounding.
    const QfVector3 up = UnitVector(QfV3Cross(at, right));
    m->right = right;
    m->up = up;
    m->at = at;
    // All three axes are now orthonormal, so that flag is set while identity stays cleared.
    m->flags = (m->flags & ~static_cast<std::uint32_t>(qfMATRIXIDENTITY)) | qfMATRIXORTHONORMAL;
    QfFrameMarkDirty(frame);
}

QfIm3DVertex* BuildCrossedQuads(QfIm3DVertex* vertices, const QfVector3* origin,
                                const QfVector3* direction, const QfVector3* u,
                                const QfVector3* w, float length, float halfWidth,
                                float baseFactor) {
    const QfVector3 o = *origin;
    // direction is not normalised here, so its length multiplies the beam length.
    const QfVector3 end = QfV3Add(o, QfV3Scale(*direction, length));
    const QfVector3* axes[2] = {u, w};
    for (int quad = 0; quad < 2; ++quad) {
        // baseFactor narrows only the origin end. With 0, both base corners meet at the origin and
        // each quad becomes a pointed triangle.
        const QfVector3 base = QfV3Scale(*axes[quad], baseFactor * halfWidth);
        const QfVector3 tip = QfV3Scale(*axes[quad], halfWidth);
        // Each quad is two triangles, (o+base, o−base, end+tip) and (o−base, end−tip, end+tip), so
        // the caller's buffer must hold twelve vertices.
        const QfVector3 corners[6] = {QfV3Add(o, base),   QfV3Sub(o, base), QfV3Add(end, tip),
                                      QfV3Sub(o, base),   QfV3Sub(end, tip), QfV3Add(end, tip)};
        for (int i = 0; i < 6; ++i) {
            // Only x, y and z are written; every other vertex field keeps what the caller put
            // there.
            QfIm3DVertex& v = vertices[quad * 6 + i];
            v.x = corners[i].x;
            v.y = corners[i].y;
            v.z = corners[i].z;
        }
    }
    return vertices;
}

float ClosestPointOnTriangle(const QfVector3* a, const QfVector3* b, const QfVector3* c,
                             const QfVector3* normal, QfVector3* point) {
    const QfVector3 n = *normal;
    const QfVector3 p = *point;
    // s is the signed distance from p to the triangle's plane along n (taken as unit length), so q
    // = p + s·n is p projected onto that plane.
    const float s = QfV3Dot(n, *a) - QfV3Dot(n, p);
    const QfVector3 q = QfV3Add(p, QfV3Scale(n, s));
    const Plane2D plane = WorkingPlane(n);
    // Records the triangle's winding in the working plane so that the edge tests below work for
    // either winding.
    const bool orientationNegative = Cross2D(QfV3Sub(*b, *a), QfV3Sub(*c, *a), plane) < 0.0f;

    const QfVector3* edges[3][2] = {{b, c}, {c, a}, {a, b}};
    bool found = false;
    QfVector3 best{};
    float bestDistance = 0.0f;
    for (const auto& edge : edges) {
        const QfVector3 e0 = *edge[0];
        const QfVector3 f = QfV3Sub(*edge[1], e0);
        const QfVector3 toQ = QfV3Sub(q, e0);
        // An edge counts only when q lies on its outer side, the side opposite the triangle's
        // winding. If no edge is crossed, q is inside the triangle.
        const bool crossed = (Cross2D(f, toQ, plane) < 0.0f) != orientationNegative;
        if (!crossed) continue;
        // t is q's projection on the edge scaled by the squared length. t ≤ 0 clamps to the start,
        // t ≥ length² to the end, and anything between gives the perpendicular foot. For example,
        // edge (0,0,0)–(2,0,0) with q (1,1,0) gives t = 2 and len² = 4, so r = (1,0,0).
        const float t = QfV3Dot(toQ, f);
        const float lengthSquared = QfV3Dot(f, f);
        QfVector3 r;
        bool inside = false;
        if (t <= 0.0f) {
            r = e0;
        } else if (lengthSquared > 0.0f && lengthSquared > t) {
            r = QfV3Add(e0, QfV3Scale(f, t / lengthSquared));
            inside = true;
        } else {
            r = *edge[1];
        }
        const QfVector3 away = QfV3Sub(p, r);
        const float distance = QfV3Dot(away, away);
        // A foot strictly inside an edge always wins and ends the search. Otherwise the nearest
        // clamped endpoint found so far is kept.
        if (!found || distance < bestDistance || inside) {
            best = r;
            bestDistance = distance;
            found = true;
        }
        if (inside) break;
    }
    if (!found) {
        *point = q;
        // q lies inside the triangle, so the squared distance is just s², assuming n has unit
        // length.
        return s * s;
    }
    *point = best;
    return bestDistance;
}
