// Until the game exists, the main program opens the engine on the Direct3D 9
// driver, draws a few frames through a camera on a headless window (world
// triangles and lines in immediate-mode 3D, a 2D overlay on top) and writes
// the last one as PNG. With --window and a display, the frames are shown in
// a window on the screen until Escape or the window's close button.
//
//   qf_first_frames [--window] [png path]   (default: last_frame.png)
//   qf_first_frames --help                  (prints the usage; -h too)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/immediate/im2d_vertex.h"
#include "graphics/core/immediate/im3d.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/d3d9/device/device.h"
#include "platform/d3d9/present/image.h"
#include "platform/d3d9/present/present.h"
#include "platform/win32/input_script.h"
#include "platform/win32/messages.h"
#include "platform/win32/window/screen.h"
#include "platform/win32/window/window.h"
#include "tools/tool_support/command_line.h"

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

void* Value(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

QfIm3DVertex World(float x, float y, float z, uint32_t argb) { return QfIm3DVertex{x, y, z, 0, 1, 0, argb, 0, 0}; }

// The camera looks along +z from the origin: a ground grid below the eye
// and two standing triangles in front of it, the second turning per frame.
bool DrawWorld(int n) {
    QfIm3DVertex grid[2 * 18];
    int count = 0;
    for (int i = 0; i <= 8; ++i) {
        const float x = -4.0f + static_cast<float>(i);
        grid[count++] = World(x, -1.0f, 3.0f, 0xFFB0D0B0u);
        grid[count++] = World(x, -1.0f, 15.0f, 0xFFB0D0B0u);
    }
    for (int i = 0; i <= 8; ++i) {
        const float z = 3.0f + 1.5f * static_cast<float>(i);
        grid[count++] = World(-4.0f, -1.0f, z, 0xFFB0D0B0u);
        grid[count++] = World(4.0f, -1.0f, z, 0xFFB0D0B0u);
    }
    bool ok = QfIm3DTransform(grid, count, nullptr, 0x2) != nullptr && QfIm3DRenderPrimitive(qfIM3DPRIMLINELIST) &&
              QfIm3DEnd();
    const float lean = 0.25f * static_cast<float>(n);
    QfIm3DVertex shapes[6] = {
        World(-2.5f, -1.0f, 7.0f, 0xFFE04030u), World(-0.5f, -1.0f, 7.0f, 0xFFE0A030u),
        World(-1.5f, 1.2f, 7.0f, 0xFFF0E040u),  World(0.5f, -1.0f, 6.0f, 0xFF3060E0u),
        World(2.5f, -1.0f, 6.0f, 0xFF30C0E0u),  World(1.5f + lean, 1.4f, 6.0f, 0xFF8040E0u),
    };
    const uint16_t outline[8] = {0, 1, 1, 2, 2, 0, 3, 5};
    ok = ok && QfIm3DTransform(shapes, 6, nullptr, 0x2) != nullptr && QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST) &&
         QfIm3DRenderIndexedPrimitive(qfIM3DPRIMLINELIST, outline, 8) && QfIm3DEnd();
    return ok;
}

// A translucent bar along the bottom with a frame line, and a cross at the
// centre, in screen pixels.
bool DrawOverlay() {
    QfDeviceBlock& block = QfEngine->deviceBlock;
    const float w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
    const uint32_t bar = 0xA0101820u;
    QfIm2DVertex strip[4] = {{16, h - 72, 0, 1, bar, 0, 0}, {16, h - 16, 0, 1, bar, 0, 0},
                             {w - 16, h - 72, 0, 1, bar, 0, 0}, {w - 16, h - 16, 0, 1, bar, 0, 0}};
    block.renderStateSet(qfRSVERTEXALPHAENABLE, Value(1));
    bool ok = block.im2DPrimitive(4, strip, 4) != 0;
    block.renderStateSet(qfRSVERTEXALPHAENABLE, Value(0));
    const uint32_t white = 0xFFF0F0F0u;
    QfIm2DVertex frame[5] = {{16, h - 72, 0, 1, white, 0, 0}, {w - 17, h - 72, 0, 1, white, 0, 0},
                             {w - 17, h - 17, 0, 1, white, 0, 0}, {16, h - 17, 0, 1, white, 0, 0},
                             {16, h - 72, 0, 1, white, 0, 0}};
    ok = ok && block.im2DPrimitive(2, frame, 5) != 0;
    QfIm2DVertex cross[4] = {{w / 2 - 12, h / 2, 0, 1, white, 0, 0}, {w / 2 + 12, h / 2, 0, 1, white, 0, 0},
                             {w / 2, h / 2 - 12, 0, 1, white, 0, 0}, {w / 2, h / 2 + 12, 0, 1, white, 0, 0}};
    ok = ok && block.im2DLine(cross, 4, 0, 1) && block.im2DLine(cross, 4, 2, 3);
    return ok;
}

// One frame through the camera: clear colour and depth, the world and the
// overlay drawn during the update, present.
bool DrawFrame(QfCamera* camera, int n) {
    uint8_t colour[4];
    FrameColour(n, colour);
    if (QfCameraClear(camera, colour, 3) == nullptr) return false;
    if (QfCameraBeginUpdate(camera) == nullptr) return false;
    // Both faces of the standing triangles are seen.
    QfEngine->deviceBlock.renderStateSet(qfRSCULLMODE, Value(1));
    const bool drawn = DrawWorld(n) && DrawOverlay();
    QfCameraEndUpdate(camera);
    if (!drawn) return false;
    return QfCameraShowRaster(camera, nullptr, 0) != nullptr;
}

// Takes the window's input: false once Escape is pressed or the window is
// closed.
bool KeepShowing() {
    MSG message{};
    bool keep = true;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        const unsigned scan = (static_cast<unsigned>(message.lParam) >> 16) & 0xFFu;
        if (message.message == WM_CLOSE || message.message == WM_QUIT) keep = false;
        if (message.message == WM_KEYDOWN && scan == 0x01) keep = false;
    }
    return keep;
}

// Shows frames in the on-screen window until the user is done; the
// picture steps through the four frames' colours and poses.
int ShowInWindow(QfCamera* camera) {
    int shown = 0;
    for (int n = 0; KeepShowing(); ++n) {
        if (!DrawFrame(camera, (n / 45) % kFrames)) break;
        ++shown;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return shown;
}

constexpr char kProgram[] = "qf_first_frames";
constexpr char kUsage[] =
    "usage: qf_first_frames [--window] [png path]\n"
    "Draws a few frames through the engine on the Direct3D 9 driver, headless,\n"
    "and writes the last one as PNG (default: last_frame.png).\n"
    "--window: with a display, shows the frames in a window until Escape.\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = qftool::AnswerOptions(kProgram, argc, argv, kUsage, {"--window"})) return *answer;
    int first = 1;
    bool windowed = false;
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0) {
        windowed = true;
        first = 2;
    }
    // --window elsewhere is a mistake, not a file name to write over.
    if (argc > first + 1 || (argc > first && argv[first][0] == '-')) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string png = argc > first ? argv[first] : "last_frame.png";
    if (windowed && !qfwin32::ScreenAvailable()) {
        std::printf("no display: the frames are drawn headless\n");
        windowed = false;
    }
    std::printf("Skirmhold: the engine on the Direct3D 9 driver, %s\n", windowed ? "in a window (Escape quits)" : "headless");
    HWND window = qfwin32::WindowCreate(0, 0, kWidth, kHeight);
    if (windowed && !qfwin32::ScreenOpen(window)) {
        std::printf("the window could not be opened (%s): the frames are drawn headless\n",
                    qfwin32::ScreenOpenFailure());
        windowed = false;
    }
    if (!QfEngineInit(nullptr, 0, 4 * 1024 * 1024) || !QfEngineOpen(&window)) {
        std::fprintf(stderr, "qf_first_frames: the engine did not open\n");
        return 1;
    }
    QfSubSystemInfo info{};
    if (QfEngineGetSubSystemInfo(&info, QfEngineGetCurrentSubSystem())) {
        std::printf("adapter: %s, %d video modes\n", info.name, QfEngineGetNumVideoModes());
    }
    if (!QfEngineStart()) {
        std::fprintf(stderr, "qf_first_frames: the device did not start\n");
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
        const QfVector2 window{0.6f, 0.45f};  // the 4:3 picture
        QfCameraSetViewWindow(camera, &window);
        camera->frameBuffer = QfRasterCreate(kWidth, kHeight, 0, qfRASTERTYPECAMERA);
        camera->zBuffer = QfRasterCreate(kWidth, kHeight, 0, qfRASTERTYPEZBUFFER);
        if (camera->frameBuffer != nullptr && camera->zBuffer != nullptr) {
            for (int n = 0; n < kFrames; ++n) shown += DrawFrame(camera, n) ? 1 : 0;
            if (windowed) shown += ShowInWindow(camera);
        }
        if (camera->frameBuffer != nullptr) QfRasterDestroy(camera->frameBuffer);
        if (camera->zBuffer != nullptr) QfRasterDestroy(camera->zBuffer);
    }
    if (camera != nullptr) QfCameraDestroy(camera);
    if (frame != nullptr) QfFrameDestroy(frame);
    if (windowed) std::printf("frames presented: %d\n", shown);
    else std::printf("frames presented: %d of %d\n", shown, kFrames);

    bool ok = shown >= kFrames;
    const qfd3d9::Image* last = qfd3d9::PresentedFrame(window);
    if (last != nullptr && qfd3d9::WritePng(*last, png)) {
        std::printf("last frame written to %s\n", png.c_str());
    } else {
        std::fprintf(stderr, "qf_first_frames: %s: the last frame could not be written\n", png.c_str());
        ok = false;
    }
    ok = QfEngineStop() && ok;
    ok = QfEngineClose() && ok;
    ok = QfEngineTerm() && ok;
    qfwin32::WindowDestroy(window);
    return ok ? 0 : 1;
}
