// Cameras on the main window: creation with their rasters, resizing and
// presentation.
#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/shared/skel/win/skeleton_engine.h"
#include "graphics/shared/skel/win/skeleton_state.h"

// Each part depends on the one before: no frame means no frame buffer, and no frame buffer means
// no depth buffer. Any missing part sends the partly built camera to SkelCameraDestroy, which
// accepts null members.
QfCamera* SkelCameraCreate(std::int32_t width, std::int32_t height, std::int32_t withDepth) {
    QfCamera* camera = QfCameraCreate();
    if (camera == nullptr) return nullptr;
    QfFrame* frame = QfFrameCreate();
    if (frame != nullptr) QfObjectSetFrame(&camera->object, frame);
    camera->frameBuffer = frame != nullptr ? QfRasterCreate(width, height, 0, qfRASTERTYPECAMERA)
                                           : nullptr;
    if (camera->frameBuffer != nullptr && withDepth) {
        camera->zBuffer = QfRasterCreate(width, height, 0, qfRASTERTYPEZBUFFER);
    }
    if (frame == nullptr || camera->frameBuffer == nullptr ||
        (withDepth && camera->zBuffer == nullptr)) {
        SkelCameraDestroy(camera);
        return nullptr;
    }
    return camera;
}

void SkelCameraDestroy(QfCamera* camera) {
    if (camera == nullptr) return;
    // The frame is detached before it is destroyed, and both raster members are cleared before the
    // camera itself is destroyed.
    QfFrame* frame = QfObjectGetFrame(&camera->object);
    if (frame != nullptr) {
        QfObjectSetFrame(&camera->object, nullptr);
        QfFrameDestroy(frame);
    }
    if (camera->frameBuffer != nullptr) QfRasterDestroy(camera->frameBuffer);
    if (camera->zBuffer != nullptr) QfRasterDestroy(camera->zBuffer);
    camera->frameBuffer = nullptr;
    camera->zBuffer = nullptr;
    QfCameraDestroy(camera);
}

// With no rectangle, the frame buffer's size is used. In a fullscreen mode the mode's size
// replaces it and is also written back through a caller's rectangle. A zero or negative size
// leaves the camera unchanged.
void SkelCameraResize(QfCamera* camera, SkelRectangle* rectangle, float viewWidth,
                      float aspectRatio) {
    if (camera == nullptr) return;
    SkelRectangle whole{0, 0, 0, 0};
    if (camera->frameBuffer != nullptr) {
        whole.width = camera->frameBuffer->width;
        whole.height = camera->frameBuffer->height;
    }
    SkelRectangle* rect = rectangle != nullptr ? rectangle : &whole;
    const SkelEngineFunctions& engine = *SkelGetEngineFunctions();
    QfVideoMode mode{};
    const bool fullScreen = engine.videoModeInfo(&mode, engine.currentVideoMode()) != nullptr &&
                            (mode.flags & qfVIDEOMODEFULLSCREEN) != 0;
    if (fullScreen) *rect = SkelRectangle{0, 0, mode.width, mode.height};
    if (rect->width <= 0 || rect->height <= 0) return;

    // The rasters are resized in place through their width and height fields, not recreated.
    if (camera->frameBuffer != nullptr) {
        camera->frameBuffer->width = rect->width;
        camera->frameBuffer->height = rect->height;
    }
    if (camera->zBuffer != nullptr) {
        camera->zBuffer->width = rect->width;
        camera->zBuffer->height = rect->height;
    }
    const float width = static_cast<float>(rect->width);
    const float height = static_cast<float>(rect->height);
    // The longer side gets viewWidth: 800 x 600 with 0.5 gives 0.5 x 0.375, and 600 x 800 gives
    // 0.375 x 0.5. Fullscreen divides viewWidth by aspectRatio instead.
    QfVector2 window;
    if (fullScreen) window = QfVector2{viewWidth, viewWidth / aspectRatio};
    else if (rect->width > rect->height) window = QfVector2{viewWidth, viewWidth * height / width};
    else window = QfVector2{viewWidth * width / height, viewWidth};
    QfCameraSetViewWindow(camera, &window);
}

void SkelCameraShowRaster(QfCamera* camera) {
    // Presents on the skeleton's main window with flags 0; a null camera does nothing.
    if (camera != nullptr) QfCameraShowRaster(camera, &gSkel.window.window, 0);
}
