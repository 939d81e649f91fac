// graphics/core/cameras/ holds camera objects, their frustums and stream
// chunks.
//
// Cameras: framed objects that render into a frame-buffer raster and a depth
// raster through the driver, with view window, offset, clip planes, a
// projection and a frustum cached each time their frame moves.
#pragma once

#include <cstdint>

#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/engine/object.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/maths/vector.h"

struct QfRaster;
struct QfStream;

enum QfCameraProjection : std::int32_t {
    qfPERSPECTIVE = 1,
    qfPARALLEL = 2,
};

// Frustum plane as the scene plug-ins read it: sign byte k is 1 when
// component k of the normal is zero or positive, so box corners are picked
// without comparisons.
struct QfFrustumPlane {
    QfVector3 normal; // points out of the frustum
    float distance;
    std::uint8_t sign[3];
    std::uint8_t spare;
};

enum QfFrustumPlaneIndex : std::int32_t {
    qfFRUSTUMFAR = 0,
    qfFRUSTUMNEAR = 1,
    qfFRUSTUMLEFT = 2,
    qfFRUSTUMTOP = 3,
    qfFRUSTUMRIGHT = 4,
    qfFRUSTUMBOTTOM = 5,
};

enum QfFrustumTestResult : std::int32_t {
    qfSPHEREOUTSIDE = 0,
    qfSPHEREBOUNDARY = 1,
    qfSPHEREINSIDE = 2,
};

struct QfSphere {
    QfVector3 center;
    float radius;
};

struct QfCamera;
using QfCameraBeginUpdateFunc = QfCamera* (*)(QfCamera* camera);
using QfCameraEndUpdateFunc = QfCamera* (*)(QfCamera* camera);

struct QfCamera {
    QfFramedObject object;
    std::int32_t projection;
    QfCameraBeginUpdateFunc beginUpdate;
    QfCameraEndUpdateFunc endUpdate;
    QfMatrix viewMatrix;
    QfRaster* frameBuffer;
    QfRaster* zBuffer;
    QfVector2 viewWindow;
    QfVector2 recipViewWindow;
    QfVector2 viewOffset;
    float nearPlane;
    float farPlane;
    float fogPlane;
    float zScale;
    float zShift;
    QfFrustumPlane frustumPlanes[6];
    QfBBox frustumBoundBox;
    QfVector3 frustumCorners[8];
};

extern QfPluginRegistry QfCameraRegistry;

QfCamera* QfCameraCreate();
std::int32_t QfCameraDestroy(QfCamera* camera);
QfCamera* QfCameraClone(QfCamera* camera);

QfCamera* QfCameraBeginUpdate(QfCamera* camera);
QfCamera* QfCameraEndUpdate(QfCamera* camera);
// The default hooks, for plug-ins that install their own and chain to these.
QfCamera* QfCameraBeginUpdateDefault(QfCamera* camera);
QfCamera* QfCameraEndUpdateDefault(QfCamera* camera);

QfCamera* QfCameraClear(QfCamera* camera, void* colour, std::int32_t clearFlags);
QfCamera* QfCameraShowRaster(QfCamera* camera, void* deviceParameter, std::uint32_t flags);

// Setters refuse (null, error recorded, nothing changed) values that would
// make the projection divide by zero: a zero view window, near == far, near 0.
QfCamera* QfCameraSetViewWindow(QfCamera* camera, const QfVector2* size);
QfCamera* QfCameraSetViewOffset(QfCamera* camera, const QfVector2* offset);
QfCamera* QfCameraSetNearClipPlane(QfCamera* camera, float value);
QfCamera* QfCameraSetFarClipPlane(QfCamera* camera, float value);
QfCamera* QfCameraSetProjection(QfCamera* camera, std::int32_t projection);

std::int32_t QfCameraFrustumTestSphere(const QfCamera* camera, const QfSphere* sphere);

std::int32_t QfCameraRegisterPlugin(std::int32_t size, std::int32_t pluginId,
                                    QfPluginConstructor constructor, QfPluginDestructor destructor,
                                    QfPluginCopy copy);

QfCamera* QfCameraStreamRead(QfStream* stream);

// The frame-sync callback: view matrix, frustum corners, planes and box.
QfFramedObject* QfCameraSyncFrustum(QfFramedObject* object);
