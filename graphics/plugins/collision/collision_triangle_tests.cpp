// Line, box and sphere against one triangle. The tolerances and the order of
// operations are part of the contract: a tree walk accepts whole ranges only
// where these tests would answer the same.
#include <cstdint>
#include <cstring>

#include "graphics/plugins/collision/collision_query.h"

namespace {

// Threshold below which the line test treats the determinant as zero; a segment that is parallel
// to the triangle or runs along the normal's direction gives a determinant at or below this and is
// rejected.
constexpr float kDeterminant = 0.00000001f;
// Slack for each barycentric weight and for t in the line test, applied as a multiple of the
// determinant so that no division is needed until the hit is accepted.
constexpr float kTolerance = 0.00001f;

inline QfVector3 Sub(const QfVector3& a, const QfVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline QfVector3 Cross(const QfVector3& a, const QfVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Dot(const QfVector3& a, const QfVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Maps axis 0, 1 and 2 to x, y and z; any other value reads z.
inline float At(const QfVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Reads the IEEE sign bit directly, so -0.0f counts as negative here while a plain comparison with
// zero would not.
inline bool SignBit(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return (bits >> 31) != 0;
}

// Sets one bit for each box face the point lies strictly beyond: x max 0x01, x min 0x02, y max
// 0x04, y min 0x08, z max 0x10, z min 0x20. A point on a face gets no bit for that face, so a zero
// code means inside or on the box.
uint32_t Outcode(const QfVector3& p, const QfBBox& box) {
    uint32_t code = 0;
    if (p.x > box.maximum.x) code |= 0x01;
    if (p.x < box.minimum.x) code |= 0x02;
    if (p.y > box.maximum.y) code |= 0x04;
    if (p.y < box.minimum.y) code |= 0x08;
    if (p.z > box.maximum.z) code |= 0x10;
    if (p.z < box.minimum.z) code |= 0x20;
    return code;
}

// Where the edge a->b crosses the face (bit) lies strictly inside the face;
// done on products with the edge's direction rather than dividing by it.
bool CrossesFace(const QfVector3& a, const QfVector3& b, uint32_t bit, const QfBBox& box) {
    // Masks 0x03 and 0x0C select x and y, and anything else selects z; 0x15 collects the three
    // max-face bits. For example, bit 0x08 gives axis 1 with the plane at box.minimum.y.
    const int axis = bit & 0x03 ? 0 : bit & 0x0C ? 1 : 2;
    const bool isMax = (bit & 0x15) != 0;
    const float plane = At(isMax ? box.maximum : box.minimum, axis);
    const QfVector3 d = Sub(b, a);
    float run = At(d, axis);
    float along = plane - At(a, axis);  // the crossing is at s = along / run
    // The caller passes a bit set in exactly one end's outcode, so one end is strictly beyond the
    // plane and the other is not; run is therefore nonzero. Flipping both signs makes run
    // positive, so multiplying by it keeps the comparisons' direction.
    if (run < 0) {
        run = -run;
        along = -along;
    }
    for (int other = 0; other < 3; ++other) {
        if (other == axis) continue;
        // This is (a + s*d) on the other axis, scaled by run. For example, a=(0,0,0), b=(2,2,0)
        // and the x max face at 1 give run 2 and along 1; on y, at = 2 is compared with min.y*2
        // and max.y*2, which is the crossing at y=1.
        const float at = At(a, other) * run + along * At(d, other);  // coordinate x run
        if (!(at > At(box.minimum, other) * run && at < At(box.maximum, other) * run)) return false;
    }
    return true;
}

// The segment from -> to crosses the triangle's plane strictly between its
// ends and strictly inside the triangle, from either side.
bool DiagonalCrosses(const QfVector3& from, const QfVector3& to, const QfVector3& p0, const QfVector3& p1,
                     const QfVector3& p2) {
    // The Möller-Trumbore quantities are left unscaled: after the flip, u/det and v/det are the
    // barycentric weights of the crossing and t/det is its fraction along from->to. A det of zero,
    // from a parallel segment or a degenerate triangle, fails the first comparison.
    const QfVector3 e1 = Sub(p1, p0), e2 = Sub(p2, p0), d = Sub(to, from);
    const QfVector3 p = Cross(d, e2);
    float det = Dot(e1, p);
    const QfVector3 s = Sub(from, p0);
    const QfVector3 q = Cross(s, e1);
    float u = Dot(s, p), v = Dot(d, q), t = Dot(e2, q);
    if (det < 0) {
        det = -det;
        u = -u;
        v = -v;
        t = -t;
    }
    return det > 0 && u > 0 && v > 0 && u + v < det && t > 0 && t < det;
}

}  // namespace

// Returns the squared length of (p1-p0) x (p2-p0), which is zero for a degenerate triangle. When
// that length is zero or NaN, the normal is written as the zero vector; otherwise it is the cross
// product scaled by QfFastInvSqrt of that length, oriented by the winding p0, p1, p2.
float QfCollisionTriangleNormal(const QfVector3* p0, const QfVector3* p1, const QfVector3* p2, QfVector3* normal) {
    const QfVector3 n = Cross(Sub(*p1, *p0), Sub(*p2, *p0));
    const float lengthSquared = Dot(n, n);
    if (!(lengthSquared > 0.0f)) {
        *normal = QfVector3{0.0f, 0.0f, 0.0f};
        return lengthSquared;
    }
    const float k = QfFastInvSqrt(lengthSquared);
    *normal = QfVector3{n.x * k, n.y * k, n.z * k};
    return lengthSquared;
}

bool QfCollisionLineTriangleTest(const QfVector3* start, const QfVector3* delta, const QfVector3* p0,
                                 const QfVector3* p1, const QfVector3* p2, float* t) {
    const QfVector3 e1 = Sub(*p1, *p0), e2 = Sub(*p2, *p0);
    const QfVector3 p = Cross(*delta, e2);
    // det equals -(delta . ((p1-p0) x (p2-p0))), so it is positive only when delta points against
    // the triangle's normal.
    const float det = Dot(e1, p);
    // Only segments entering from the front count.
    if (!(det > kDeterminant)) return false;
    // Each weight may go down to -kTolerance and up to 1+kTolerance, in units of det. For example,
    // det=2 gives lo=-0.00002 and hi=2.00002, and u+v is held to the same upper bound.
    const float lo = -kTolerance * det;
    const float hi = (1.0f + kTolerance) * det;
    const QfVector3 s = Sub(*start, *p0);
    const float u = Dot(s, p);
    if (u < lo || u > hi) return false;
    const QfVector3 q = Cross(s, e1);
    const float v = Dot(*delta, q);
    if (v < lo || u + v > hi) return false;
    const float w = Dot(e2, q);
    if (w < lo || w > hi) return false;
    *t = w / det;
    return true;
}

// Checks run from cheapest to dearest: a vertex inside the box, a face shared by all three
// outcodes, each edge crossing a face it straddles, and finally one box diagonal piercing the
// triangle's interior, which catches a triangle larger than the box that cuts through it.
bool QfCollisionBoxTriangleTest(const QfBBox* box, const QfVector3* p0, const QfVector3* p1, const QfVector3* p2) {
    const QfVector3* points[3] = {p0, p1, p2};
    uint32_t codes[3];
    for (int i = 0; i < 3; ++i) {
        codes[i] = Outcode(*points[i], *box);
        if (codes[i] == 0) return true;
    }
    // All three vertices are beyond the same face plane, so no point of the triangle can reach the
    // box.
    if (codes[0] & codes[1] & codes[2]) return false;
    static constexpr int kEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& edge : kEdges) {
        const uint32_t a = codes[edge[0]], b = codes[edge[1]];
        // Both ends are beyond one face, so this edge stays outside the box.
        if (a & b) continue;
        for (uint32_t bit = 1; bit <= 0x20; bit <<= 1) {
            if (((a ^ b) & bit) && CrossesFace(*points[edge[0]], *points[edge[1]], bit, *box)) return true;
        }
    }
    // The box's diagonal nearest the normal's direction.
    QfVector3 n;
    QfCollisionTriangleNormal(p0, p1, p2, &n);
    // The diagonal's direction gets the sign pattern of the normal's components, so its two
    // corners are the extreme box corners along the normal; if the triangle's plane cuts the box,
    // it separates them. A zero product leaves that axis unflipped.
    const bool flipY = n.x * n.y < 0;
    const bool flipZ = n.x * n.z < 0;
    const QfVector3 from{box->minimum.x, flipY ? box->maximum.y : box->minimum.y, flipZ ? box->maximum.z : box->minimum.z};
    const QfVector3 to{box->maximum.x, flipY ? box->minimum.y : box->maximum.y, flipZ ? box->minimum.z : box->maximum.z};
    return DiagonalCrosses(from, to, *p0, *p1, *p2);
}

// Positions are taken relative to the sphere's centre. When the function reaches the vertex and
// edge checks, it has already written normal and distance, and a later false return leaves those
// values in place.
bool QfCollisionSphereTriangleTest(const QfSphere* sphere, const QfVector3* p0, const QfVector3* p1,
                                   const QfVector3* p2, QfVector3* normal, float* distance) {
    const float r = sphere->radius;
    const QfVector3 a = Sub(*p0, sphere->center), b = Sub(*p1, sphere->center), f = Sub(*p2, sphere->center);
    for (int axis = 0; axis < 3; ++axis) {
        const float ca = At(a, axis), cb = At(b, axis), cf = At(f, axis);
        const bool na = SignBit(ca), nb = SignBit(cb), nf = SignBit(cf);
        // The three vertices are on or beyond +r on this axis, or strictly below -r, so the sphere
        // cannot reach the triangle.
        if (!na && !nb && !nf && ca >= r && cb >= r && cf >= r) return false;
        if (na && nb && nf && ca < -r && cb < -r && cf < -r) return false;
    }
    QfVector3 n;
    // A degenerate triangle has no plane to measure against and is never a hit.
    if (!(QfCollisionTriangleNormal(p0, p1, p2, &n) > 0.0f)) return false;
    const float dist = Dot(n, a);
    if (dist < -r || dist > r) return false;
    *normal = n;
    *distance = -dist;
    const float r2 = r * r;
    const float aa = Dot(a, a), bb = Dot(b, b), ff = Dot(f, f);
    if (aa <= r2 || bb <= r2 || ff <= r2) return true;
    // Vertex regions: the nearest vertex, with both others beyond it.
    const QfVector3 *m, *x1, *x2;
    float mm;
    // Picks the vertex nearest the centre. Ties with b go to b, and ties between a and f go to a.
    if (bb <= aa && bb <= ff) {
        m = &b, x1 = &a, x2 = &f, mm = bb;
    } else if (ff < aa && ff < bb) {
        m = &f, x1 = &a, x2 = &b, mm = ff;
    } else {
        m = &a, x1 = &b, x2 = &f, mm = aa;
    }
    // Both other vertices lie beyond the plane through m perpendicular to m, so the whole triangle
    // is at least |m| from the centre, and |m| exceeds r here.
    if (Dot(*m, *x1) > mm && Dot(*m, *x2) > mm) return false;
    // Edge regions.
    const QfVector3* edges[3][3] = {{&a, &b, &f}, {&b, &f, &a}, {&f, &a, &b}};
    for (const auto& e : edges) {
        const QfVector3 d = Sub(*e[1], *e[0]);
        const float dd = Dot(d, d);
        if (!(dd > 0.0f)) continue;
        // p = e0 - d*k is the foot of the perpendicular from the centre to the edge's line; it is
        // orthogonal to d, and both edge ends satisfy x.p = |p|^2.
        const float k = Dot(d, *e[0]) / dd;
        const QfVector3 p{e[0]->x - d.x * k, e[0]->y - d.y * k, e[0]->z - d.z * k};
        const float pp = Dot(p, p);
        // The opposite vertex is beyond the same plane, so the triangle lies entirely at or beyond
        // distance |p|, which is greater than r. Zero-length edges are skipped at the check above.
        if (pp > r2 && pp < Dot(p, *e[2])) return false;
    }
    return true;
}
