// Renders the generated level on the Direct3D 9 driver, headless, from a
// camera walking round the yard while crates fall onto the yard's floor
// and come to rest, writes every frame as PNG and prints the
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
#include <string>
#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/skin/skin_d3d9_render.h"
#include "graphics/plugins/world/world_plugin.h"
#include "physics/body/body_std.h"
#include "platform/d3d9/present/image.h"
#include "platform/d3d9/present/present.h"
#include "platform/win32/window/window.h"
#include "tools/level_view/level_physics.h"
#include "tools/level_view/level_soldier.h"
#include "tools/level_view/level_view.h"
#include "tools/tool_support/command_line.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr uint32_t kSky = 0x8CB4DC;
// Frames are a fixed step apart so that the pictures are the same each run.
constexpr float kFrameStep = 1.0f / 30.0f;
// How far along the round (radians) the soldier walks ahead of the camera.
constexpr float kSoldierAhead = 0.45f;
// Crates of 0.5 m half size dropped a few metres onto open yard floor in
// front of the first frame's camera (it sees them again as its round
// closes, at rest by then).
constexpr float kCrateHalf = 0.5f;
const QfVector3 kCrates[] = {{5.5f, 2.5f, -6.5f}, {4.0f, 3.5f, -7.5f}, {7.0f, 4.5f, -8.0f}};

constexpr const char* kProgram = "qf_level_view";

constexpr char kUsage[] =
    "usage: qf_level_view <world file> <png folder> [frames]\n"
    "Draws the level from a camera walking round the yard, headless, writes each\n"
    "frame as PNG into the folder and prints the frame times (default: 24 frames).\n";

// A point of the walk round the yard's centre, a radians along it.
QfVector3 Round(float a, float height) { return {14.0f * std::sin(a), height, -12.0f + 8.0f * std::cos(a)}; }

// Frame n of count: round the yard's centre at eye height, looking ahead
// and a little inwards; the soldier walks the same round a few metres
// ahead, facing the way he goes.
void Place(qfview::LevelView* view, qfview::LevelSoldier* soldier, int n, int count) {
    const float a = 6.2831853f * static_cast<float>(n) / static_cast<float>(count);
    qfview::LevelViewLook(view, Round(a, 1.7f), a + 1.9f, -0.05f);
    const float ahead = a + kSoldierAhead;
    const QfVector3 from = Round(ahead, 0.0f), to = Round(ahead + 0.01f, 0.0f);
    qfview::LevelSoldierPlace(soldier, from, std::atan2(to.x - from.x, to.z - from.z));
}

int Run(const std::vector<uint8_t>& bytes, const std::string& folder, int frames, HWND window) {
    qfview::LevelView view;
    std::string error;
    if (!qfview::LevelViewOpen(&view, bytes, kWidth, kHeight, &error)) {
        return qftool::Fail(kProgram, error);
    }
    if (!view.level.warning.empty()) qftool::Tell(kProgram, "warning: " + view.level.warning);
    qfview::LevelSoldier soldier;
    std::vector<uint8_t> clumpBytes, walkBytes;
    if (!qfview::LevelSoldierGenerate(&clumpBytes, &walkBytes) ||
        !qfview::LevelSoldierOpen(&soldier, view.level.world, clumpBytes, walkBytes, &error)) {
        qfview::LevelViewClose(&view);
        return qftool::Fail(kProgram, error.empty() ? "no soldier" : error);
    }
    qfview::LevelPhysics physics;
    bool dropped = qfview::LevelPhysicsOpen(&physics, view.level.world, &error);
    for (const QfVector3& at : kCrates) dropped = dropped && qfview::LevelPhysicsDropCrate(&physics, at, kCrateHalf, &error);
    if (!dropped) {
        qfview::LevelPhysicsClose(&physics);
        qfview::LevelSoldierClose(&soldier);
        qfview::LevelViewClose(&view);
        return qftool::Fail(kProgram, error);
    }
    double total = 0, slowest = 0;
    int written = 0;
    for (int n = 0; n < frames; ++n) {
        Place(&view, &soldier, n, frames);
        const auto start = std::chrono::steady_clock::now();
        qfview::LevelSoldierAdvance(&soldier, n > 0 ? kFrameStep : 0.0f);
        if (n > 0) qfview::LevelPhysicsStep(&physics, kFrameStep);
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
    qfview::LevelPhysicsClose(&physics);
    qfview::LevelSoldierClose(&soldier);
    qfview::LevelViewClose(&view);
    std::printf("%d frames of %d x %d written to %s; frame time mean %.2f ms, slowest %.2f ms\n", written, kWidth,
                kHeight, folder.c_str(), frames > 0 ? total / frames : 0.0, slowest);
    return written == frames ? 0 : 1;
}

// The engine on the Direct3D 9 driver over a headless window, the plug-ins
// the game attaches, then the walk.
int View(const std::vector<uint8_t>& bytes, const char* worldFile, const std::string& folder, int frames) {
    HWND window = qfwin32::WindowCreate(0, 0, kWidth, kHeight);
    if (!QfEngineInit(nullptr, 0, 8 * 1024 * 1024)) return qftool::Fail(kProgram, "the engine did not initialise");
    int status = 1;
    bool started = false;
    // The skin plug-in builds its pipeline for the device when the engine
    // starts: the renderer is installed first.
    QfSkinD3D9RendererInstall(true);
    if (QfWorldPluginAttach() && QfCollisionPluginAttach() && QfAnimPluginAttach() && QfAnimHierarchyPluginAttach() &&
        QfSkinPluginAttach() && QfpBodyStdPluginAttach() && QfEngineOpen(&window)) {
        started = QfEngineStart() != 0;
        if (started) {
            if (qfview::LevelViewPicturesOpen(worldFile)) {
                status = Run(bytes, folder, frames, window);
            } else {
                qftool::Tell(kProgram, "no file system for the pictures");
            }
            qfview::LevelViewPicturesClose();
            QfEngineStop();
        }
        QfEngineClose();
    }
    QfEngineTerm();
    qfwin32::WindowDestroy(window);
    if (!started) qftool::Tell(kProgram, "the engine did not start");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = qftool::AnswerOptions(kProgram, argc, argv, kUsage)) return *answer;
    if (argc < 3 || argc > 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return qftool::Run(kProgram, [&] {
        int frames = 24;
        if (argc == 4 && !qftool::ParseCount(kProgram, "the frame count", argv[3], 1, 10000, &frames)) return 2;
        std::vector<uint8_t> bytes;
        if (!qftool::ReadFile(kProgram, argv[1], &bytes) || !qftool::MakeFolder(kProgram, argv[2])) return 1;
        return View(bytes, argv[1], argv[2], frames);
    });
}
