// Camera creation, update hooks and settings.
#include "graphics/core/cameras/camera.h"

#include "graphics/core/cameras/camera_module.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/rasters/raster.h"

// Create, Destroy and Clone run plug-in constructors, destructors and copies through this
// registry. Its base size is sizeof(QfCamera), and QfCameraRegisterPlugin adds to it.
QfPluginRegistry QfCameraRegistry = QfPluginRegistryMake(sizeof(QfCamera));

namespace {

constexpr std::uint32_t kCameraHint = 0x30005;

// Calls the engine's standard function table by index. Callers treat a zero result as failure.
std::int32_t CallStandard(QfStandardFunctionIndex index, void* out, void* in, std::int32_t number) {
    return QfEngine->standardFunctions.slots[index](out, in, number);
}

// Maps near and far onto the device's depth range, kept clear of its ends.
// False when the mapping would divide by zero.
bool DepthScale(std::int32_t projection, float nearPlane, float farPlane, float* scale, float* shift) {
    // lo and hi sit 0.01% of the device range inside each end. A device range of 0..1 gives lo =
    // 0.0001 and hi = 0.9999.
    const float a = QfEngine->deviceBlock.zBufferNear;
    const float b = QfEngine->deviceBlock.zBufferFar;
    const float e = (b - a) * 0.0001f;
    const float lo = a + e;
    const float hi = b - e;
    float p = nearPlane, q = farPlane;
    // Perspective maps the reciprocals of the planes, so a zero plane cannot be used.
    if (projection == qfPERSPECTIVE) {
        if (nearPlane == 0.0f || farPlane == 0.0f) {
            return false;
        }
        p = 1.0f / nearPlane;
        q = 1.0f / farPlane;
    }
    // Equal planes give q = p and are refused. Worked example for a 0..1 range, near 1 and far 10:
    // p = 1 and q = 0.1, so scale ≈ −1.1109 and shift ≈ 1.1110. Depth 1 then maps to 0.0001 (lo)
    // and depth 10 to 0.9999 (hi).
    if (q - p == 0.0f) {
        return false;
    }
    *scale = (hi - lo) / (q - p);
    *shift = (lo + hi - *scale * (p + q)) / 2.0f;
    return true;
}

// Stores near, far and projection when they give a usable depth mapping.
QfCamera* SetDepthRange(QfCamera* camera, std::int32_t projection, float nearPlane, float farPlane) {
    float scale, shift;
    // On failure the camera is left untouched, so its old projection, planes and mapping stay in
    // force.
    if (!DepthScale(projection, nearPlane, farPlane, &scale, &shift)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Clip planes near %f far %f give no depth range",
                                         nearPlane, farPlane));
        return nullptr;
    }
    camera->projection = projection;
    camera->nearPlane = nearPlane;
    camera->farPlane = farPlane;
    camera->zScale = scale;
    camera->zShift = shift;
    return camera;
}

// New settings reach the view matrix and frustum only when the frame syncs again. A camera with no
// frame has nothing to mark.
void MarkFrameDirty(QfCamera* camera) {
    if (QfFrame* frame = QfObjectGetFrame(&camera->object)) {
        QfFrameMarkDirty(frame);
    }
}

} // namespace

QfCamera* QfCameraCreate() {
    auto* camera = static_cast<QfCamera*>(QfFreeListEntryAlloc(QfCameraModuleData()->freeList, kCameraHint));
    if (camera == nullptr) {
        return nullptr;
    }
    QfObjectInitialise(&camera->object.object, qfOBJECTTYPECAMERA, 0);
    QfLinkInitialise(&camera->object.inFrameList);
    // Frame sync calls this hook. Until a frame is attached and synced, the planes, corners and
    // box keep the zero values set below.
    camera->object.sync = QfCameraSyncFrustum;
    camera->beginUpdate = QfCameraBeginUpdateDefault;
    camera->endUpdate = QfCameraEndUpdateDefault;
    camera->viewMatrix = QfMatrix{};
    camera->frameBuffer = nullptr;
    camera->zBuffer = nullptr;
    camera->viewWindow = {1.0f, 1.0f};
    camera->recipViewWindow = {1.0f, 1.0f};
    camera->viewOffset = {0.0f, 0.0f};
    camera->fogPlane = 5.0f;
    camera->zScale = 0.0f;
    camera->zShift = 0.0f;
    SetDepthRange(camera, qfPERSPECTIVE, 0.05f, 10.0f);
    for (QfFrustumPlane& plane : camera->frustumPlanes) {
        plane = QfFrustumPlane{};
    }
    camera->frustumBoundBox = QfBBox{};
    for (QfVector3& corner : camera->frustumCorners) {
        corner = QfVector3{};
    }
    if (QfPluginRegistryInitObject(&QfCameraRegistry, camera) == nullptr) {
        QfFreeListEntryFree(QfCameraModuleData()->freeList, camera);
        return nullptr;
    }
    return camera;
}

// Plug-in destructors run while the camera is still whole. The camera is then unlinked from its
// frame before the entry returns to the free list. It always returns 1.
std::int32_t QfCameraDestroy(QfCamera* camera) {
    QfPluginRegistryDeinitObject(&QfCameraRegistry, camera);
    QfObjectUnlinkFrame(&camera->object);
    QfFreeListEntryFree(QfCameraModuleData()->freeList, camera);
    return 1;
}

// The copy shares the source's frame, buffer pointers and update hooks. zScale and zShift are
// recomputed for the current device range rather than copied, and plug-in data is copied last.
QfCamera* QfCameraClone(QfCamera* camera) {
    QfCamera* copy = QfCameraCreate();
    if (copy == nullptr) {
        return nullptr;
    }
    if (QfFrame* frame = QfObjectGetFrame(&camera->object)) {
        QfObjectSetFrame(&copy->object, frame);
    }
    copy->beginUpdate = camera->beginUpdate;
    copy->endUpdate = camera->endUpdate;
    copy->viewWindow = camera->viewWindow;
    copy->recipViewWindow = camera->recipViewWindow;
    copy->viewOffset = camera->viewOffset;
    copy->fogPlane = camera->fogPlane;
    copy->frameBuffer = camera->frameBuffer;
    copy->zBuffer = camera->zBuffer;
    copy->projection = camera->projection;
    copy->nearPlane = camera->nearPlane;
    copy->farPlane = camera->farPlane;
    DepthScale(copy->projection, copy->nearPlane, copy->farPlane, &copy->zScale, &copy->zShift);
    QfPluginRegistryCopyObject(&QfCameraRegistry, copy, camera);
    return copy;
}

// Dirty frames are synced after the current camera is set and before the device begins. This makes
// the view matrix and frustum current. If the device call fails, the current camera stays set.
QfCamera* QfCameraBeginUpdateDefault(QfCamera* camera) {
    QfEngine->currentCamera = camera;
    QfFrameSyncDirty();
    if (!CallStandard(qfSTDFNCAMERABEGINUPDATE, nullptr, camera, 0)) {
        return nullptr;
    }
    return camera;
}

// The current camera is cleared only after the device's end-update succeeds.
QfCamera* QfCameraEndUpdateDefault(QfCamera* camera) {
    if (!CallStandard(qfSTDFNCAMERAENDUPDATE, nullptr, camera, 0)) {
        return nullptr;
    }
    QfEngine->currentCamera = nullptr;
    return camera;
}

// These dispatch through the per-camera hooks, which QfCameraCreate sets to the defaults above and
// QfCameraClone copies.
QfCamera* QfCameraBeginUpdate(QfCamera* camera) { return camera->beginUpdate(camera); }

QfCamera* QfCameraEndUpdate(QfCamera* camera) { return camera->endUpdate(camera); }

QfCamera* QfCameraClear(QfCamera* camera, void* colour, std::int32_t clearFlags) {
    if (!CallStandard(qfSTDFNCAMERACLEAR, camera, colour, clearFlags)) {
        return nullptr;
    }
    return camera;
}

QfCamera* QfCameraShowRaster(QfCamera* camera, void* deviceParameter, std::uint32_t flags) {
    if (QfRasterShow(camera->frameBuffer, deviceParameter, flags) == nullptr) {
        return nullptr;
    }
    return camera;
}

// Zero in either axis is refused because the reciprocal is stored. For example, 2 x 1 gives
// recipViewWindow (0.5, 1).
QfCamera* QfCameraSetViewWindow(QfCamera* camera, const QfVector2* size) {
    if (size->x == 0.0f || size->y == 0.0f) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "View window %f x %f", size->x, size->y));
        return nullptr;
    }
    camera->viewWindow = *size;
    camera->recipViewWindow = {1.0f / size->x, 1.0f / size->y};
    MarkFrameDirty(camera);
    return camera;
}

QfCamera* QfCameraSetViewOffset(QfCamera* camera, const QfVector2* offset) {
    camera->viewOffset = *offset;
    MarkFrameDirty(camera);
    return camera;
}

// This goes through SetDepthRange, which refuses a value that leaves no mapping and keeps the old
// one. Such a value is zero in perspective, or one equal to the other plane.
QfCamera* QfCameraSetNearClipPlane(QfCamera* camera, float value) {
    if (SetDepthRange(camera, camera->projection, value, camera->farPlane) == nullptr) {
        return nullptr;
    }
    MarkFrameDirty(camera);
    return camera;
}

QfCamera* QfCameraSetFarClipPlane(QfCamera* camera, float value) {
    if (SetDepthRange(camera, camera->projection, camera->nearPlane, value) == nullptr) {
        return nullptr;
    }
    MarkFrameDirty(camera);
    return camera;
}

// The mapping is recomputed because perspective maps reciprocals while parallel maps the planes
// directly. An unusable combination keeps the old projection.
QfCamera* QfCameraSetProjection(QfCamera* camera, std::int32_t projection) {
    if (projection != qfPERSPECTIVE && projection != qfPARALLEL) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADENUM, "Invalid projection type specified"));
        return nullptr;
    }
    if (SetDepthRange(camera, projection, camera->nearPlane, camera->farPlane) == nullptr) {
        return nullptr;
    }
    MarkFrameDirty(camera);
    return camera;
}

// Adds a plug-in's extension to every camera created afterwards through QfCameraRegistry.
std::int32_t QfCameraRegisterPlugin(std::int32_t size, std::int32_t pluginId,
                                    QfPluginConstructor constructor, QfPluginDestructor destructor,
                                    QfPluginCopy copy) {
    return QfPluginRegistryAddPlugin(&QfCameraRegistry, size, pluginId, constructor, destructor, copy);
}
