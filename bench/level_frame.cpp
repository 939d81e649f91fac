// A 640 x 480 frame of the generated arena from four fixed cameras, headless,
// the stand-in rasterising on one thread: the whole frame (clear, the world
// drawn through the world renderer, present), split into the stand-in's
// rasterising time and the engine's own time (the rest). The baseline of the
// same run is an empty frame (clear and present only): "ratio" = frame time /
// empty frame time. The game's goal is the whole frame under 8 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/arena_views.h"
#include "bench/bench_timing.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/engine.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/world/world_plugin.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/win32/window/window.h"
#include "tools/level_generator/level_description.h"
#include "tools/level_generator/level_file.h"
#include "tools/level_view/level_view.h"

namespace {

using qfbench::ArenaPath;
using qfbench::Clock;
using qfbench::Seconds;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

struct Scene {
    HWND window = nullptr;
    bool ready = false;
    std::string dir;
    qfview::LevelView view;
    std::string error;

    Scene() {
        window = qfwin32::WindowCreate(0, 0, kWidth, kHeight);
        if (!QfEngineInit(nullptr, 0, 16 << 20) || !QfWorldPluginAttach() || !QfCollisionPluginAttach() ||
            !QfEngineOpen(&window) || !QfEngineStart()) {
            error = "the engine did not start on the driver";
            return;
        }
        std::ifstream in(ArenaPath());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        qflevel::LevelDescription level;
        qflevel::GeneratedLevel generated;
        char pattern[] = "/tmp/qf_bench_level_XXXXXX";
        if (!qflevel::ParseLevel(text, &level, &error) || !qflevel::GenerateLevel(level, &generated, &error) ||
            mkdtemp(pattern) == nullptr) {
            error = "no level (set QF_SOURCE_DIR): " + error;
            return;
        }
        dir = pattern;
        if (!qflevel::SaveLevel(generated, dir + "/models", "arena", &error) ||
            !qfview::LevelViewPicturesOpen(dir + "/models/arena.qfw") ||
            !qfview::LevelViewOpen(&view, generated.world, kWidth, kHeight, &error)) {
            return;
        }
        qfd3d9::DeviceSetRasterThreads(QfD3D9Device.device, 1);
        ready = true;
    }
    ~Scene() {
        qfview::LevelViewClose(&view);
        qfview::LevelViewPicturesClose();
        if (!dir.empty()) std::filesystem::remove_all(dir);
        qfbench::StopEngine();
    }
};

Scene& Shared() {
    static Scene scene;
    return scene;
}

// An empty frame: the camera's clear and present with nothing drawn.
double EmptyFrame(Scene& s) {
    uint8_t sky[4] = {0x8C, 0xB4, 0xDC, 255};
    const auto t = Clock::now();
    QfCameraClear(s.view.camera, sky, 3);
    QfCameraBeginUpdate(s.view.camera);
    QfCameraEndUpdate(s.view.camera);
    QfCameraShowRaster(s.view.camera, nullptr, 0);
    return Seconds(t);
}

void BM_LevelFrame(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ready) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const qfbench::ArenaCamera& c = qfbench::kArenaCameras[state.range(0)];
    qfview::LevelViewLook(&s.view, c.eye, c.yaw, c.pitch);
    qfview::LevelViewDraw(&s.view, 0x8CB4DC);  // the level instanced before timing
    double frame = 0, raster = 0, empty = 0;
    for (auto _ : state) {
        const long long before = qfd3d9::DeviceRasterNanoseconds(QfD3D9Device.device);
        const auto t = Clock::now();
        if (!qfview::LevelViewDraw(&s.view, 0x8CB4DC)) {
            state.SkipWithError("a frame was not drawn");
            return;
        }
        frame += Seconds(t);
        raster += 1e-9 * static_cast<double>(qfd3d9::DeviceRasterNanoseconds(QfD3D9Device.device) - before);
        empty += EmptyFrame(s);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = 1e3 * frame / n;
    state.counters["raster_ms"] = 1e3 * raster / n;
    state.counters["engine_ms"] = 1e3 * (frame - raster) / n;
    state.counters["empty_ms"] = 1e3 * empty / n;
    state.counters["ratio"] = frame / empty;
}
BENCHMARK(BM_LevelFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
