// Whether a sphere or a box lies wholly inside a camera's frustum (the
// camera's planes face outward), apart from the camera update so that the
// world renderer's drawing needs nothing else of it.
#include "graphics/core/cameras/camera.h"
#include "graphics/d3d9/device/camera_update.h"

int32_t QfD3D9CameraSphereInFrustum(const QfCamera* camera, const QfSphere* sphere) {
    for (const QfFrustumPlane& plane : camera->frustumPlanes) {
        const float d = plane.normal.x * sphere->center.x + plane.normal.y * sphere->center.y +
                        plane.normal.z * sphere->center.z - plane.distance;
        if (d > -sphere->radius) return 0;
    }
    return 1;
}

int32_t QfD3D9CameraBoxInFrustum(const QfCamera* camera, const QfBBox* box) {
    for (const QfFrustumPlane& plane : camera->frustumPlanes) {
        const float x = plane.sign[0] ? box->maximum.x : box->minimum.x;
        const float y = plane.sign[1] ? box->maximum.y : box->minimum.y;
        const float z = plane.sign[2] ? box->maximum.z : box->minimum.z;
        if (plane.normal.x * x + plane.normal.y * y + plane.normal.z * z > plane.distance) return 0;
    }
    return 1;
}
