/*
 * Box and sphere helpers for bounding volumes. Boxes are held as an upper and a lower corner; the
 * transform functions convert to centre and half-extent form, work in that form, and rebuild the
 * corners with SetFromCentre. QfpMathBoxUnion and QfpMathBoxAddPoint grow boxes.
 * QfpMathBoxToSphere and QfpMathSphereAddPoint produce and grow bounding spheres. Each function
 * writes through its out pointer and returns it, so calls can be chained.
 */
#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "physics/utils/physics_math.h"

namespace {

// Per-axis minimum. When exactly one argument is NaN, std::fmin returns the other one, so a NaN
// component gives way to a number.
QfVector3 Min(const QfVector3& a, const QfVector3& b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}
QfVector3 Max(const QfVector3& a, const QfVector3& b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

// Corners from centre c and half extent h: upper = c + h and lower = c - h, so a non-negative h
// keeps lower <= upper.
void SetFromCentre(QfpBoundingBox* out, const QfVector3& centre, const QfVector3& half) {
    out->upper = QfV3Add(centre, half);
    out->lower = QfV3Sub(centre, half);
}

} // namespace

// Both inputs are read into locals before out is written, so out may be the same record as a or b.
QfpBoundingBox* QfpMathBoxUnion(QfpBoundingBox* out, const QfpBoundingBox* a, const QfpBoundingBox* b) {
    const QfVector3 upper = Max(a->upper, b->upper);
    const QfVector3 lower = Min(a->lower, b->lower);
    out->upper = upper;
    out->lower = lower;
    return out;
}

QfpBoundingBox* QfpMathBoxAddPoint(QfpBoundingBox* box, const QfVector3* point) {
    float* upper = &box->upper.x;
    float* lower = &box->lower.x;
    const float* p = &point->x;
    // Reads x, y and z as p[0], p[1] and p[2], treating the three consecutive floats of QfVector3
    // as an array.
    for (int axis = 0; axis < 3; ++axis) {
        // The else-if is enough only while lower <= upper on the axis, since a point below lower
        // then cannot also be above upper. Example: a box spanning [0, 2] on x and a point with
        // p.x = 3 raises upper.x to 3.
        if (p[axis] < lower[axis]) {
            lower[axis] = p[axis];
        } else if (p[axis] > upper[axis]) {
            upper[axis] = p[axis];
        }
    }
    return box;
}

// The centre is the box centre and the radius is half the diagonal, so every corner lies on the
// sphere. Example: the box (0,0,0) to (2,2,1) gives centre (1,1,0.5) and radius 3 / 2 = 1.5.
QfpSphere* QfpMathBoxToSphere(QfpSphere* out, const QfpBoundingBox* box) {
    const QfVector3 diagonal = QfV3Sub(box->upper, box->lower);
    out->centre = QfV3Scale(QfV3Add(box->upper, box->lower), 0.5f);
    out->radius = 0.5f * std::sqrt(QfV3Dot(diagonal, diagonal));
    return out;
}

QfpSphere* QfpMathSphereAddPoint(QfpSphere* out, const QfpSphere* sphere, const QfVector3* point) {
    const QfVector3 offset = QfV3Sub(*point, sphere->centre);
    const float d = std::sqrt(QfV3Dot(offset, offset));
    const float r = sphere->radius;
    // The new diameter runs from the far side of the old sphere to the point, so its length is d +
    // r. Example: centre 0, r = 1 and a point at x = 3 give d = 3; the centre moves by 3 * 2/6 =
    // 1, the radius becomes 2, and the sphere covers [-1, 3].
    if (d > r) {
        out->centre = QfV3Add(sphere->centre, QfV3Scale(offset, (d - r) / (2.0f * d)));
        out->radius = (d + r) * 0.5f;
    } else {
        *out = *sphere;
    }
    return out;
}

QfpBoundingBox* QfpMathSweptSphereBox(QfpBoundingBox* out, const QfVector3* start,
                                      const QfVector3* end, float radius) {
    // This is the box of the two endpoints, grown by radius on every side. Example: start (0,0,0),
    // end (4,1,0) and radius 1 give lower (-1,-1,-1) and upper (5,2,1).
    const QfVector3 grow{radius, radius, radius};
    out->upper = QfV3Add(Max(*start, *end), grow);
    out->lower = QfV3Sub(Min(*start, *end), grow);
    return out;
}

// The centre is carried by the frame rows plus pos. Each world half extent sums |row component|
// times the local half extents, which gives the tight box around the turned box. Example: right =
// (0,1,0) and up = (-1,0,0) map half (2,1,0) to (1,2,0).
QfpBoundingBox* QfpMathTransformBox(QfpBoundingBox* out, const QfpBoundingBox* box, const QfMatrix* frame) {
    const QfVector3 c = QfV3Scale(QfV3Add(box->upper, box->lower), 0.5f);
    const QfVector3 h = QfV3Scale(QfV3Sub(box->upper, box->lower), 0.5f);
    const QfVector3& r = frame->right;
    const QfVector3& u = frame->up;
    const QfVector3& a = frame->at;
    const QfVector3 centre = QfV3Add(
        QfV3Add(QfV3Add(QfV3Scale(r, c.x), QfV3Scale(u, c.y)), QfV3Scale(a, c.z)), frame->pos);
    const QfVector3 half{
        std::fabs(r.x) * h.x + std::fabs(u.x) * h.y + std::fabs(a.x) * h.z,
        std::fabs(r.y) * h.x + std::fabs(u.y) * h.y + std::fabs(a.y) * h.z,
        std::fabs(r.z) * h.x + std::fabs(u.z) * h.y + std::fabs(a.z) * h.z,
    };
    SetFromCentre(out, centre, half);
    return out;
}

// Removes pos from the centre, then projects it onto right, up and at, so the rotation's transpose
// serves as the inverse. Half extents use the rows of |R| instead of its columns. The transpose
// equals the inverse only for an orthonormal rotation part.
QfpBoundingBox* QfpMathInverseTransformBox(QfpBoundingBox* out, const QfpBoundingBox* box,
                                           const QfMatrix* frame) {
    const QfVector3 c = QfV3Sub(QfV3Scale(QfV3Add(box->upper, box->lower), 0.5f), frame->pos);
    const QfVector3 h = QfV3Scale(QfV3Sub(box->upper, box->lower), 0.5f);
    const QfVector3& r = frame->right;
    const QfVector3& u = frame->up;
    const QfVector3& a = frame->at;
    const QfVector3 centre{QfV3Dot(r, c), QfV3Dot(u, c), QfV3Dot(a, c)};
    const QfVector3 half{
        std::fabs(r.x) * h.x + std::fabs(r.y) * h.y + std::fabs(r.z) * h.z,
        std::fabs(u.x) * h.x + std::fabs(u.y) * h.y + std::fabs(u.z) * h.z,
        std::fabs(a.x) * h.x + std::fabs(a.y) * h.y + std::fabs(a.z) * h.z,
    };
    SetFromCentre(out, centre, half);
    return out;
}
