// Until the game exists, the main program opens the engine on the Direct3D 9
// driver, clears and presents a few frames on a headless window and writes
// the last one as PNG.
//
//   qf_first_frames [png path]     (default: last_frame.png)
#include <cstdio>
#include <string>

#include "graphics/core/engine.h"
#include "graphics/d3d9/device.h"
#include "platform/d3d9/image.h"
#include "platform/d3d9/present.h"
#include "platform/win32/window.h"

namespace {

constexpr int kFrames = 4;
constexpr LONG kWidth = 640;
constexpr LONG kHeight = 480;

// Frame n's clear colour: from dusk blue towards the colour of a field.
D3DCOLOR FrameColour(int n) {
    const int t = n * 255 / (kFrames - 1);
    const int red = 30 + t * 40 / 255;
    const int green = 40 + t * 110 / 255;
    const int blue = 120 - t * 80 / 255;
    return 0xFF000000u | static_cast<D3DCOLOR>(red << 16 | green << 8 | blue);
}

bool DrawFrame(int n) {
    if (!QfD3D9DeviceLostCheck()) return false;
    IDirect3DDevice9* device = QfD3D9StateCacheReset();
    if (FAILED(device->BeginScene())) return false;
    const bool cleared =
        SUCCEEDED(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, FrameColour(n), 1.0f, 0));
    device->EndScene();
    return cleared && SUCCEEDED(device->Present(nullptr, nullptr, nullptr, nullptr));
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
    int shown = 0;
    for (int n = 0; n < kFrames; ++n) shown += DrawFrame(n) ? 1 : 0;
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
