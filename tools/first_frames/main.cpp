// Until the game exists, the main program opens the engine on the Direct3D 9
// driver, clears and presents a few frames through a camera on a headless
// window and writes the last one as PNG.
//
//   qf_first_frames [png path]     (default: last_frame.png)
#include <cstdio>
#include <string>

#include "graphics/core/camera.h"
#include "graphics/core/engine.h"
#include "graphics/core/frame.h"
#include "graphics/core/raster.h"
#include "graphics/d3d9/device.h"
#include "platform/d3d9/image.h"
#include "platform/d3d9/present.h"
#include "platform/win32/window.h"

namespace {

constexpr int kFrames = 4;
constexpr LONG kWidth = 640;
constexpr LONG kHeight = 480;

// Frame n's clear colour: from dusk blue towards the colour of a field.
void FrameColour(int n, uint8_t rgba[4]) {
    const int t = n * 255 / (kFrames - 1);
    rgba[0] = static_cast<uint8_t>(30 + t * 40 / 255);
    rgba[1] = static_cast<uint8_t>(40 + t * 110 / 255);
    rgba[2] = static_cast<uint8_t>(120 - t * 80 / 255);
    rgba[3] = 255;
}

// One frame through the camera: clear colour and depth, begin and end the
// update (nothing is drawn yet), present.
bool DrawFrame(QfCamera* camera, int n) {
    uint8_t colour[4];
    FrameColour(n, colour);
    if (QfCameraClear(camera, colour, 3) == nullptr) return false;
    if (QfCameraBeginUpdate(camera) == nullptr) return false;
    QfCameraEndUpdate(camera);
    return QfCameraShowRaster(camera, nullptr, 0) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string png = argc > 1 ? argv[1] : "last_frame.png";
    std::printf("Skirmhold: the engine on the Direct3D 9 driver, headless\n");
    HWND window = qfwin32::WindowCreate(0, 0, kWidth, kHeight);
    if (!QfEngineInit(nullptr, 0, 4 * 1024 * 1024) || !QfEngineOpen(&window)) {
        std::printf("the engine did not open\n");
        return 1;
    }
    QfSubSystemInfo info{};
    if (QfEngineGetSubSystemInfo(&info, QfEngineGetCurrentSubSystem())) {
        std::printf("adapter: %s, %d video modes\n", info.name, QfEngineGetNumVideoModes());
    }
    if (!QfEngineStart()) {
        std::printf("the device did not start\n");
        QfEngineClose();
        QfEngineTerm();
        return 1;
    }
    const D3DPRESENT_PARAMETERS& pp = QfD3D9Device.presentParameters;
    std::printf("device: %u x %u, %s, %s vertex processing\n", QfD3D9Device.currentMode.width,
                QfD3D9Device.currentMode.height, pp.Windowed ? "windowed" : "full screen",
                QfD3D9DeviceHasHardwareTnL() ? "hardware" : "software");
    QfCamera* camera = QfCameraCreate();
    QfFrame* frame = QfFrameCreate();
    int shown = 0;
    if (camera != nullptr && frame != nullptr) {
        QfObjectSetFrame(&camera->object, frame);
        camera->frameBuffer = QfRasterCreate(kWidth, kHeight, 0, qfRASTERTYPECAMERA);
        camera->zBuffer = QfRasterCreate(kWidth, kHeight, 0, qfRASTERTYPEZBUFFER);
        if (camera->frameBuffer != nullptr && camera->zBuffer != nullptr) {
            for (int n = 0; n < kFrames; ++n) shown += DrawFrame(camera, n) ? 1 : 0;
        }
        if (camera->frameBuffer != nullptr) QfRasterDestroy(camera->frameBuffer);
        if (camera->zBuffer != nullptr) QfRasterDestroy(camera->zBuffer);
    }
    if (camera != nullptr) QfCameraDestroy(camera);
    if (frame != nullptr) QfFrameDestroy(frame);
    std::printf("frames presented: %d of %d\n", shown, kFrames);

    bool ok = shown == kFrames;
    const qfd3d9::Image* last = qfd3d9::PresentedFrame(window);
    if (last != nullptr && qfd3d9::WritePng(*last, png)) {
        std::printf("last frame written to %s\n", png.c_str());
    } else {
        std::printf("the last frame could not be written to %s\n", png.c_str());
        ok = false;
    }
    ok = QfEngineStop() && ok;
    ok = QfEngineClose() && ok;
    ok = QfEngineTerm() && ok;
    qfwin32::WindowDestroy(window);
    return ok ? 0 : 1;
}
