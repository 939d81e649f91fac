// The camera's frame-sync callback (view matrix, frustum corners, planes and
// bounding box) and the sphere test against the frustum.
#include <cmath>

#include "graphics/core/camera.h"

namespace {

// Component-wise vector helpers; every corner, edge and plane below is built from these.
QfVector3 Add(const QfVector3& a, const QfVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
QfVector3 Sub(const QfVector3& a, const QfVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
QfVector3 Times(const QfVector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
QfVector3 Neg(const QfVector3& a) { return {-a.x, -a.y, -a.z}; }
float Dot(const QfVector3& a, const QfVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
QfVector3 Cross(const QfVector3& a, const QfVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Gives the unit normal of the plane spanned by two edges. The sphere test compares a plane
// distance with a radius, so normals must have unit length.
QfVector3 UnitCross(const QfVector3& a, const QfVector3& b) {
    QfVector3 n = Cross(a, b);
    QfVector3NormalizeFast(&n, &n);
    return n;
}

// sign[k] is 1 when the normal's component is zero or positive and 0 when it is negative. Because
// signbit is used, -0.0 counts as negative. For example, normal (-0.6, 0, 0.8) gives signs {0, 1,
// 1}.
void SetPlane(QfFrustumPlane* plane, const QfVector3& normal, float distance) {
    plane->normal = normal;
    plane->distance = distance;
    plane->sign[0] = std::signbit(normal.x) ? 0 : 1;
    plane->sign[1] = std::signbit(normal.y) ? 0 : 1;
    plane->sign[2] = std::signbit(normal.z) ? 0 : 1;
}

// The view matrix's right, up and at hold the components of colx, coly and A. A world point X
// therefore maps to colx·X, coly·X and A·X plus the constants in pos. The z result, A·(X−P), is
// the depth along at from the camera position.
void ComputeViewMatrix(QfCamera* camera, const QfMatrix* world) {
    const QfVector3 &R = world->right, &U = world->up, &A = world->at, &P = world->pos;
    const float ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    // These are half the reciprocal view window, negated. The default 1 x 1 window gives ex = ey =
    // -0.5.
    const float ex = -0.5f * camera->recipViewWindow.x;
    const float ey = -0.5f * camera->recipViewWindow.y;
    float fx, fy;
    // With a zero view offset, perspective gives fx = fy = 0.5 and parallel gives fx = fy = 0.
    if (camera->projection == qfPERSPECTIVE) {
        fx = 0.5f - ex * ox;
        fy = 0.5f + ey * oy;
    } else {
        fx = -(ex * ox);
        fy = ey * oy;
    }
    const QfVector3 colx = Add(Times(R, ex), Times(A, fx));
    const QfVector3 coly = Add(Times(U, ey), Times(A, fy));
    QfMatrix* view = &camera->viewMatrix;
    view->right = {colx.x, coly.x, A.x};
    view->up = {colx.y, coly.y, A.y};
    view->at = {colx.z, coly.z, A.z};
    view->pos = {0.5f - (fx + Dot(colx, P)), 0.5f - (fy + Dot(coly, P)), -Dot(A, P)};
    QfMatrixOptimize(view, nullptr);
}

// Corner order: (+right, +up), (-right, +up), (-right, -up), (+right, -up);
// near plane first, then far.
constexpr float kSignX[4] = {1, -1, -1, 1};
constexpr float kSignY[4] = {1, 1, -1, -1};

// In perspective, each corner is the eye plus d scaled by the plane distance. Here d runs from the
// eye through a window corner, and the eye is P moved by the offset O, so an offset also moves the
// apex. For example, with zero offset, w = h = 1 and near 0.05, corner 0 is P + 0.05·(at + right +
// up).
void ComputeCorners(QfCamera* camera, const QfMatrix* world) {
    const float w = camera->viewWindow.x, h = camera->viewWindow.y;
    const float ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    QfVector3* c = camera->frustumCorners;
    if (camera->projection == qfPERSPECTIVE) {
        const QfVector3 &R = world->right, &U = world->up, &A = world->at, &P = world->pos;
        const QfVector3 O = Sub(Times(U, oy), Times(R, ox));
        const QfVector3 eye = Add(P, O);
        for (int i = 0; i < 4; ++i) {
            const QfVector3 v = Add(Add(A, Times(R, kSignX[i] * w)), Times(U, kSignY[i] * h));
            const QfVector3 d = Sub(v, O);
            c[i] = Add(eye, Times(d, camera->nearPlane));
            c[i + 4] = Add(eye, Times(d, camera->farPlane));
        }
    } else {
        // Parallel corners are built in camera space and then moved by the world matrix. The
        // offset is weighted by (1 − depth), so at depth 1 it has no effect.
        const float n = camera->nearPlane, f = camera->farPlane;
        for (int i = 0; i < 4; ++i) {
            c[i] = {kSignX[i] * w - (1.0f - n) * ox, kSignY[i] * h + (1.0f - n) * oy, n};
            c[i + 4] = {kSignX[i] * w - (1.0f - f) * ox, kSignY[i] * h + (1.0f - f) * oy, f};
        }
        QfVector3TransformPoints(c, c, 8, world);
    }
}

// Every normal points out of the frustum, and each distance is the normal dotted with a corner on
// that plane. Thus normal·X − distance is positive outside. For example, a point beyond the far
// plane has A·X > A·c[4]. The cross products rely on the corner order set by kSignX and kSignY.
void ComputePlanes(QfCamera* camera, const QfMatrix* world) {
    const QfVector3* c = camera->frustumCorners;
    const QfVector3& A = world->at;
    QfFrustumPlane* planes = camera->frustumPlanes;
    SetPlane(&planes[qfFRUSTUMFAR], A, Dot(A, c[4]));
    SetPlane(&planes[qfFRUSTUMNEAR], Neg(A), -Dot(A, c[0]));
    const QfVector3 left = UnitCross(Sub(c[1], c[5]), Sub(c[6], c[5]));
    SetPlane(&planes[qfFRUSTUMLEFT], left, Dot(left, c[1]));
    const QfVector3 top = UnitCross(Sub(c[4], c[5]), Sub(c[1], c[5]));
    SetPlane(&planes[qfFRUSTUMTOP], top, Dot(top, c[1]));
    QfVector3 right, bottom;
    // Parallel side planes are parallel to their opposites, so right and bottom reuse the negated
    // left and top normals. Perspective sides converge, so each needs its own cross product.
    if (camera->projection == qfPERSPECTIVE) {
        right = UnitCross(Sub(c[3], c[7]), Sub(c[4], c[7]));
        bottom = UnitCross(Sub(c[6], c[7]), Sub(c[3], c[7]));
    } else {
        right = Neg(left);
        bottom = Neg(top);
    }
    SetPlane(&planes[qfFRUSTUMRIGHT], right, Dot(right, c[3]));
    SetPlane(&planes[qfFRUSTUMBOTTOM], bottom, Dot(bottom, c[3]));
}

} // namespace

// A camera with no frame keeps its previous matrix, corners and planes and still reports success.
// The order of the steps matters: planes are built from the corners, and the box encloses all
// eight corners.
QfFramedObject* QfCameraSyncFrustum(QfFramedObject* object) {
    auto* camera = reinterpret_cast<QfCamera*>(object);
    QfFrame* frame = QfObjectGetFrame(object);
    if (frame == nullptr) {
        return object;
    }
    // Called while the frames synchronise: the world matrix is already current.
    const QfMatrix* world = &frame->world;
    ComputeViewMatrix(camera, world);
    ComputeCorners(camera, world);
    ComputePlanes(camera, world);
    QfBBoxCalculate(&camera->frustumBoundBox, camera->frustumCorners, 8);
    return object;
}

// s is the centre's signed distance from a plane, positive outside. If any plane has s > radius,
// the sphere is outside and the test stops at once. Otherwise, any plane with |s| within the
// radius makes the result boundary. For example, with radius 2, s = 1 gives boundary, while s = -3
// leaves that plane inside.
std::int32_t QfCameraFrustumTestSphere(const QfCamera* camera, const QfSphere* sphere) {
    std::int32_t result = qfSPHEREINSIDE;
    for (const QfFrustumPlane& plane : camera->frustumPlanes) {
        const float s = Dot(plane.normal, sphere->center) - plane.distance;
        if (s > sphere->radius) {
            return qfSPHEREOUTSIDE;
        }
        if (s > -sphere->radius) {
            result = qfSPHEREBOUNDARY;
        }
    }
    return result;
}
