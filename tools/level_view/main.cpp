// Renders the generated level on the Direct3D 9 driver, headless, from a
// camera walking round the yard, writes every frame as PNG and prints the
// time each frame took.
//
//   qf_level_view <world file> <png folder> [frames]   (default: 24 frames)
//   qf_level_view --help
//
// Pictures are looked for in the folder named after the world file, then in
// textures/ beside it, as the game looks for them.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/core/engine.h"
#include "graphics/plugins/collision_plugin.h"
#include "graphics/plugins/world_plugin.h"
#include "platform/d3d9/image.h"
#include "platform/d3d9/present.h"
#include "platform/win32/window.h"
#include "tools/level_view/level_view.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr uint32_t kSky = 0x8CB4DC;

void Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: qf_level_view <world file> <png folder> [frames]\n"
                 "Draws the level from a camera walking round the yard, headless, writes each\n"
                 "frame as PNG into the folder and prints the frame times (default: 24 frames).\n");
}

// Frame n of count: round the yard's centre at eye height, looking ahead
// and a little inwards.
void Place(qfview::LevelView* view, int n, int count) {
    const float a = 6.2831853f * static_cast<float>(n) / static_cast<float>(count);
    const QfVector3 eye{14.0f * std::sin(a), 1.7f, -12.0f + 8.0f * std::cos(a)};
    qfview::LevelViewLook(view, eye, a + 1.9f, -0.05f);
}

int Run(const std::vector<uint8_t>& bytes, const std::string& folder, int frames, HWND window) {
    qfview::LevelView view;
    std::string error;
    if (!qfview::LevelViewOpen(&view, bytes, kWidth, kHeight, &error)) {
        std::fprintf(stderr, "qf_level_view: %s\n", error.c_str());
        return 1;
    }
    std::filesystem::create_directories(folder);
    double total = 0, slowest = 0;
    int written = 0;
    for (int n = 0; n < frames; ++n) {
        Place(&view, n, frames);
        const auto start = std::chrono::steady_clock::now();
        const bool drawn = qfview::LevelViewDraw(&view, kSky);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        total += ms;
        slowest = ms > slowest ? ms : slowest;
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03d.png", n);
        const qfd3d9::Image* picture = drawn ? qfd3d9::PresentedFrame(window) : nullptr;
        const bool saved = picture != nullptr && qfd3d9::WritePng(*picture, folder + "/" + name);
        written += saved ? 1 : 0;
        std::printf("frame %3d: %7.2f ms%s\n", n, ms, saved ? "" : " (not written)");
    }
    qfview::LevelViewClose(&view);
    std::printf("%d frames of %d x %d written to %s; frame time mean %.2f ms, slowest %.2f ms\n", written, kWidth,
                kHeight, folder.c_str(), frames > 0 ? total / frames : 0.0, slowest);
    return written == frames ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc < 3 || argc > 4) {
        Usage(stderr);
        return 2;
    }
    const int frames = argc == 4 ? std::atoi(argv[3]) : 24;
    if (frames <= 0 || frames > 10000) {
        Usage(stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qf_level_view: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HWND window = qfwin32::WindowCreate(0, 0, kWidth, kHeight);
    if (!QfEngineInit(nullptr, 0, 8 * 1024 * 1024)) return 1;
    int status = 1;
    bool started = false;
    if (QfWorldPluginAttach() && QfCollisionPluginAttach() && QfEngineOpen(&window)) {
        started = QfEngineStart() != 0;
        if (started) {
            if (qfview::LevelViewPicturesOpen(argv[1])) {
                status = Run(bytes, argv[2], frames, window);
            } else {
                std::fprintf(stderr, "qf_level_view: no file system for the pictures\n");
            }
            qfview::LevelViewPicturesClose();
            QfEngineStop();
        }
        QfEngineClose();
    }
    QfEngineTerm();
    qfwin32::WindowDestroy(window);
    if (!started) std::fprintf(stderr, "qf_level_view: the engine did not start\n");
    return status;
}
