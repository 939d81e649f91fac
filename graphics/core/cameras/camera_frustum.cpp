// The camera's frame-sync callback (view matrix, frustum corners, planes and
// bounding box) and the sphere test against the frustum.
#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "graphics/core/cameras/camera.h"

namespace {


// Swapping the two edges flips the normal, so each call below orders its edges to make the normal
// point out of the frustum.
QfVector3 UnitCross(const QfVector3& a, const QfVector3& b) {
    QfVector3 n = QfV3Cross(a, b);
    QfVector3NormalizeFast(&n, &n);
    return n;
}

// signbit counts -0.0 as negative, so a component of negative zero gets sign 0, while +0.0 and
// positive values get 1.
void SetPlane(QfFrustumPlane* plane, const QfVector3& normal, float distance) {
    plane->normal = normal;
    plane->distance = distance;
    plane->sign[0] = std::signbit(normal.x) ? 0 : 1;
    plane->sign[1] = std::signbit(normal.y) ? 0 : 1;
    plane->sign[2] = std::signbit(normal.z) ? 0 : 1;
}

// colx, coly and at become the view matrix's columns, and pos takes the eye to the origin. For a
// perspective camera with no offset, fx is 0.5, so x / depth = 0.5 + ex × (right distance /
// depth). With a half-width of 2, ex is -0.25, and a point 2 to the right per unit of depth maps
// to 0.5 - 0.5 = 0.
void ComputeViewMatrix(QfCamera* camera, const QfMatrix* world) {
    const QfVector3 &R = world->right, &U = world->up, &A = world->at, &P = world->pos;
    const float ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    const float ex = -0.5f * camera->recipViewWindow.x;
    const float ey = -0.5f * camera->recipViewWindow.y;
    float fx, fy;
    if (camera->projection == qfPERSPECTIVE) {
        fx = 0.5f - ex * ox;
        fy = 0.5f + ey * oy;
    } else {
        fx = -(ex * ox);
        fy = ey * oy;
    }
    const QfVector3 colx = QfV3Add(QfV3Scale(R, ex), QfV3Scale(A, fx));
    const QfVector3 coly = QfV3Add(QfV3Scale(U, ey), QfV3Scale(A, fy));
    QfMatrix* view = &camera->viewMatrix;
    view->right = {colx.x, coly.x, A.x};
    view->up = {colx.y, coly.y, A.y};
    view->at = {colx.z, coly.z, A.z};
    view->pos = {0.5f - (fx + QfV3Dot(colx, P)), 0.5f - (fy + QfV3Dot(coly, P)), -QfV3Dot(A, P)};
    QfMatrixOptimize(view, nullptr);
}

// Corner order: (+right, +up), (-right, +up), (-right, -up), (+right, -up);
// near plane first, then far.
constexpr float kSignX[4] = {1, -1, -1, 1};
constexpr float kSignY[4] = {1, 1, -1, -1};

// The perspective corner is eye + d × t, which equals pos + t × (at ± right×w ± up×h) + (1 - t) ×
// offset. So near 1 puts corner 0 at pos + at + right×w + up×h, whatever the offset.
void ComputeCorners(QfCamera* camera, const QfMatrix* world) {
    const float w = camera->viewWindow.x, h = camera->viewWindow.y;
    const float ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    QfVector3* c = camera->frustumCorners;
    if (camera->projection == qfPERSPECTIVE) {
        const QfVector3 &R = world->right, &U = world->up, &A = world->at, &P = world->pos;
        const QfVector3 O = QfV3Sub(QfV3Scale(U, oy), QfV3Scale(R, ox));
        const QfVector3 eye = QfV3Add(P, O);
        for (int i = 0; i < 4; ++i) {
            const QfVector3 v = QfV3Add(QfV3Add(A, QfV3Scale(R, kSignX[i] * w)), QfV3Scale(U, kSignY[i] * h));
            const QfVector3 d = QfV3Sub(v, O);
            c[i] = QfV3Add(eye, QfV3Scale(d, camera->nearPlane));
            c[i + 4] = QfV3Add(eye, QfV3Scale(d, camera->farPlane));
        }
    } else {
        const float n = camera->nearPlane, f = camera->farPlane;
        QfVector3 local[8];
        for (int i = 0; i < 4; ++i) {
            // This is the same (1 - t) × offset shift the perspective branch gets, so the offset
            // vanishes at depth 1.
            local[i] = {kSignX[i] * w - (1.0f - n) * ox, kSignY[i] * h + (1.0f - n) * oy, n};
            local[i + 4] = {kSignX[i] * w - (1.0f - f) * ox, kSignY[i] * h + (1.0f - f) * oy, f};
        }
        // A kernel installed by the driver may not transform in place.
        QfVector3TransformPoints(c, local, 8, world);
    }
}

// The planes read the corners, so ComputeCorners must run first. Each distance is the normal
// dotted with a corner on that plane: c[1] lies on both left and top, and c[3] on both right and
// bottom.
void ComputePlanes(QfCamera* camera, const QfMatrix* world) {
    const QfVector3* c = camera->frustumCorners;
    const QfVector3& A = world->at;
    QfFrustumPlane* planes = camera->frustumPlanes;
    SetPlane(&planes[qfFRUSTUMFAR], A, QfV3Dot(A, c[4]));
    SetPlane(&planes[qfFRUSTUMNEAR], QfV3Negate(A), -QfV3Dot(A, c[0]));
    const QfVector3 left = UnitCross(QfV3Sub(c[1], c[5]), QfV3Sub(c[6], c[5]));
    SetPlane(&planes[qfFRUSTUMLEFT], left, QfV3Dot(left, c[1]));
    const QfVector3 top = UnitCross(QfV3Sub(c[4], c[5]), QfV3Sub(c[1], c[5]));
    SetPlane(&planes[qfFRUSTUMTOP], top, QfV3Dot(top, c[1]));
    QfVector3 right, bottom;
    if (camera->projection == qfPERSPECTIVE) {
        right = UnitCross(QfV3Sub(c[3], c[7]), QfV3Sub(c[4], c[7]));
        bottom = UnitCross(QfV3Sub(c[6], c[7]), QfV3Sub(c[3], c[7]));
    } else {
        // Opposite sides of a parallel frustum are parallel, so flipped normals replace two more
        // cross products.
        right = QfV3Negate(left);
        bottom = QfV3Negate(top);
    }
    SetPlane(&planes[qfFRUSTUMRIGHT], right, QfV3Dot(right, c[3]));
    SetPlane(&planes[qfFRUSTUMBOTTOM], bottom, QfV3Dot(bottom, c[3]));
}

} // namespace

QfFramedObject* QfCameraSyncFrustum(QfFramedObject* object) {
    auto* camera = reinterpret_cast<QfCamera*>(object);
    QfFrame* frame = QfObjectGetFrame(object);
    // With no frame, the view matrix, corners, planes and box keep their previous values.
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

std::int32_t QfCameraFrustumTestSphere(const QfCamera* camera, const QfSphere* sphere) {
    std::int32_t result = qfSPHEREINSIDE;
    for (const QfFrustumPlane& plane : camera->frustumPlanes) {
        // Normals point out, so a positive s means outside. With radius 1, s = 2 returns outside
        // at once. s = 0.5 marks the sphere as boundary, but the loop goes on because a later
        // plane may still reject it. Only s ≤ -1 on all six planes leaves it inside.
        const float s = QfV3Dot(plane.normal, sphere->center) - plane.distance;
        if (s > sphere->radius) {
            return qfSPHEREOUTSIDE;
        }
        if (s > -sphere->radius) {
            result = qfSPHEREBOUNDARY;
        }
    }
    return result;
}
