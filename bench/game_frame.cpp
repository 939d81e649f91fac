// A game-shaped 640 x 480 frame, headless, drawn through the engine on the
// Direct3D 9 driver and the stand-in device:
// - the generated arena from four fixed cameras, its textures read with full
//   mip chains and trilinear filtering (the texture chunks ask for
//   linear-mip-linear, so the driver sets MIN, MAG and MIP filters linear);
// - four skinned soldiers walking in view (the skin pipeline on the driver);
// - 400 particles: additive (ONE, ONE), textured, depth-tested quads without
//   depth writes, in three bursts;
// - the HUD: source-alpha blended panels and 64 glyph quads of a font
//   with alpha, drawn through the immediate-mode 2D path as the game's HUD is.
// Each iteration draws the frame on one raster thread and on the
// benchmark's count (2, or 0: every processor the affinity allows), in the
// same run: "speedup" = one-thread time / that time, "median speedup" the
// median of the iterations' own ratios. On one thread the
// frame's time is split into the stand-in's vertex work (vertex programs),
// set-up (primitive assembly, clipping, triangle set-up: the frame again with
// spans that draw nothing, minus the vertex work), spans (the rest of the
// rasterising time) and the engine's own time (the frame less rasterising).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/arena_views.h"
#include "bench/bench_timing.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/core/driver/driver.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/immediate/im2d_vertex.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/skin/skin_d3d9_render.h"
#include "graphics/plugins/world/world_membership.h"
#include "graphics/plugins/world/world_plugin.h"
#include "platform/d3d9/present/present.h"
#include "platform/d3d9/raster/raster_workers.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/win32/window/window.h"
#include "tools/level_generator/level_description.h"
#include "tools/level_generator/level_file.h"
#include "tools/level_view/level_soldier.h"
#include "tools/level_view/level_view.h"

namespace {

using qfbench::ArenaPath;
using qfbench::Clock;
using qfbench::Seconds;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr uint32_t kSky = 0x8CB4DC;
constexpr int kSoldiers = 4;
constexpr int kParticles = 400;
constexpr int kGlyphs = 64;

uint32_t Read32(const std::vector<uint8_t>& b, std::size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// Every texture chunk of the world's bytes asks for trilinear filtering
// (filter mode linear-mip-linear, addressing kept), as a level whose
// textures are mipmapped is written: the pictures are then read with their
// mip chains and drawn as the driver sets such textures. Answers how many.
int AskTrilinear(std::vector<uint8_t>* world) {
    constexpr uint32_t kTextureChunk = 6, kStructChunk = 1, kLinearMipLinear = 6;
    int patched = 0;
    std::vector<uint8_t>& b = *world;
    // A texture chunk's header (type, size, version), its struct's header
    // (type 1, size 4, version), then the filter and addressing word.
    for (std::size_t at = 0; at + 28 <= b.size(); at += 4) {
        if (Read32(b, at) != kTextureChunk || Read32(b, at + 12) != kStructChunk || Read32(b, at + 16) != 4) continue;
        if (Read32(b, at + 8) != Read32(b, at + 20)) continue;  // both stamped with the engine's version
        const uint32_t word = Read32(b, at + 24);
        if ((word & 0xFF) < 1 || (word & 0xFF) > 6) continue;
        const uint32_t trilinear = (word & ~0xFFu) | kLinearMipLinear;
        std::memcpy(&b[at + 24], &trilinear, 4);
        ++patched;
    }
    return patched;
}

// A 32-bit texture raster filled by texel(x, y) (0xAARRGGBB).
template <class Texel>
QfRaster* MakeRaster(int size, Texel texel) {
    QfRaster* r = QfRasterCreate(size, size, 32, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
    if (r == nullptr) return nullptr;
    uint8_t* p = QfRasterLock(r, 0, qfRASTERLOCKWRITE | qfRASTERLOCKNOFETCH);
    if (p == nullptr) {
        QfRasterDestroy(r);
        return nullptr;
    }
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(p + static_cast<std::ptrdiff_t>(y) * r->stride);
        for (int x = 0; x < size; ++x) row[x] = texel(x, y);
    }
    QfRasterUnlock(r);
    return r;
}

struct Game {
    HWND window = nullptr;
    bool ready = false;
    std::string dir, error;
    qfview::LevelView view;
    qfview::LevelSoldier soldiers[kSoldiers];
    int soldiersOpen = 0;
    QfRaster* spark = nullptr;
    QfRaster* panel = nullptr;
    QfRaster* font = nullptr;
    int trilinearTextures = 0;

    Game() {
        window = qfwin32::WindowCreate(0, 0, kWidth, kHeight);
        QfSkinD3D9RendererInstall(true);
        if (!QfEngineInit(nullptr, 0, 16 << 20) || !QfWorldPluginAttach() || !QfCollisionPluginAttach() ||
            !QfAnimPluginAttach() || !QfAnimHierarchyPluginAttach() || !QfSkinPluginAttach() ||
            !QfEngineOpen(&window) || !QfEngineStart()) {
            error = "the engine did not start on the driver";
            return;
        }
        std::ifstream in(ArenaPath());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        qflevel::LevelDescription level;
        qflevel::GeneratedLevel generated;
        char pattern[] = "/tmp/qf_bench_game_XXXXXX";
        if (!qflevel::ParseLevel(text, &level, &error) || !qflevel::GenerateLevel(level, &generated, &error) ||
            mkdtemp(pattern) == nullptr) {
            error = "no level (set QF_SOURCE_DIR): " + error;
            return;
        }
        dir = pattern;
        std::vector<uint8_t> world = generated.world;
        trilinearTextures = AskTrilinear(&world);
        if (!qflevel::SaveLevel(generated, dir + "/models", "arena", &error) ||
            !qfview::LevelViewPicturesOpen(dir + "/models/arena.qfw") ||
            !qfview::LevelViewOpen(&view, world, kWidth, kHeight, &error)) {
            return;
        }
        std::vector<uint8_t> clump, walk;
        if (!qfview::LevelSoldierGenerate(&clump, &walk)) {
            error = "no soldier";
            return;
        }
        for (qfview::LevelSoldier& s : soldiers) {
            if (!qfview::LevelSoldierOpen(&s, view.level.world, clump, walk, &error)) return;
            ++soldiersOpen;
        }
        // A soft round spark, a panel whose alpha falls off to its edges,
        // and a font of 8 x 8 cells with opaque strokes on clear ground.
        spark = MakeRaster(32, [](int x, int y) {
            const float d = std::hypot(static_cast<float>(x) - 15.5f, static_cast<float>(y) - 15.5f) / 16.0f;
            const uint32_t a = d >= 1.0f ? 0u : static_cast<uint32_t>(255.0f * (1.0f - d));
            return a << 24 | 0xFFC060u;
        });
        panel = MakeRaster(64, [](int x, int y) {
            const int edge = std::min(std::min(x, 63 - x), std::min(y, 63 - y));
            return static_cast<uint32_t>(std::min(200, 60 + edge * 8)) << 24 | 0x203850u;
        });
        font = MakeRaster(128, [](int x, int y) {
            const bool stroke = ((x * 7 + y * 3) % 11 < 4) && (x % 8) != 0 && (y % 8) != 0;
            return stroke ? 0xFFFFFFFFu : 0x00FFFFFFu;
        });
        if (spark == nullptr || panel == nullptr || font == nullptr) {
            error = "no texture rasters";
            return;
        }
        ready = true;
    }
    ~Game() {
        for (QfRaster* r : {spark, panel, font}) {
            if (r != nullptr) QfRasterDestroy(r);
        }
        for (int i = 0; i < soldiersOpen; ++i) qfview::LevelSoldierClose(&soldiers[i]);
        qfview::LevelViewClose(&view);
        qfview::LevelViewPicturesClose();
        if (!dir.empty()) std::filesystem::remove_all(dir);
        qfbench::StopEngine();
    }

    // The camera, and the soldiers walking across its view 5 to 11 m ahead.
    void Look(const qfbench::ArenaCamera& c) {
        qfview::LevelViewLook(&view, c.eye, c.yaw, c.pitch);
        const float fx = std::sin(c.yaw), fz = std::cos(c.yaw);
        for (int i = 0; i < kSoldiers; ++i) {
            const float ahead = 5.0f + 2.0f * static_cast<float>(i), side = -2.0f + 1.3f * static_cast<float>(i);
            const QfVector3 at{c.eye.x + fx * ahead + fz * side, 0.0f, c.eye.z + fz * ahead - fx * side};
            qfview::LevelSoldierPlace(&soldiers[i], at, c.yaw + 1.57f * static_cast<float>(i % 2 == 0 ? 1 : -1));
        }
    }

    void Quad(std::vector<QfIm2DVertex>* out, float x, float y, float w, float h, float z, float rhw,
              uint32_t colour, float u0, float v0, float u1, float v1) {
        const QfIm2DVertex a{x, y, z, rhw, colour, u0, v0}, b{x + w, y, z, rhw, colour, u1, v0};
        const QfIm2DVertex c{x, y + h, z, rhw, colour, u0, v1}, d{x + w, y + h, z, rhw, colour, u1, v1};
        // Wound as the engine's own 2D quads are (counter-clockwise on
        // screen), which its cull mode keeps.
        out->insert(out->end(), {a, c, b, b, c, d});
    }

    void Particles(QfDeviceBlock& device) {
        std::vector<QfIm2DVertex> v;
        const float z = device.zBufferNear + 0.9f * (device.zBufferFar - device.zBufferNear);
        const float bursts[3][2] = {{180, 260}, {420, 220}, {330, 330}};
        uint32_t seed = 12345;
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
        };
        for (int i = 0; i < kParticles; ++i) {
            const float* b = bursts[i % 3];
            const float r = 90.0f * next(), a = 6.2831853f * next(), size = 6.0f + 18.0f * next();
            const uint32_t alpha = 80u + static_cast<uint32_t>(175.0f * next());
            Quad(&v, b[0] + r * std::cos(a) - size / 2, b[1] + r * std::sin(a) - size / 2, size, size, z, 0.2f,
                 alpha << 24 | 0xFFFFFF, 0, 0, 1, 1);
        }
        device.renderStateSet(qfRSZWRITEENABLE, reinterpret_cast<void*>(0));
        device.renderStateSet(qfRSVERTEXALPHAENABLE, reinterpret_cast<void*>(1));
        device.renderStateSet(qfRSSRCBLEND, reinterpret_cast<void*>(2));   // one
        device.renderStateSet(qfRSDESTBLEND, reinterpret_cast<void*>(2));  // one
        device.renderStateSet(qfRSTEXTURERASTER, spark);
        device.im2DPrimitive(3, v.data(), static_cast<int32_t>(v.size()));  // triangle list
    }

    void Hud(QfDeviceBlock& device) {
        std::vector<QfIm2DVertex> panels, glyphs;
        const float z = device.zBufferNear, rhw = 1.0f;
        Quad(&panels, 8, 8, 160, 120, z, rhw, 0xFFFFFFFF, 0, 0, 1, 1);     // radar
        Quad(&panels, 8, 400, 220, 72, z, rhw, 0xFFFFFFFF, 0, 0, 1, 1);    // health and armour
        Quad(&panels, 472, 400, 160, 72, z, rhw, 0xFFFFFFFF, 0, 0, 1, 1);  // weapon and ammunition
        Quad(&panels, 240, 8, 160, 32, z, rhw, 0xC0FFFFFF, 0, 0, 1, 1);    // messages
        for (int i = 0; i < kGlyphs; ++i) {
            const int cell = (i * 37) % 256;
            const float u = static_cast<float>(cell % 16) / 16.0f, v = static_cast<float>(cell / 16) / 16.0f;
            const float x = i < 32 ? 20.0f + 10.0f * static_cast<float>(i % 16) : 484.0f + 9.0f * static_cast<float>(i % 16);
            const float y = (i < 32 ? 412.0f : 412.0f) + 16.0f * static_cast<float>((i / 16) % 2);
            Quad(&glyphs, x, y, 8, 12, z, rhw, 0xFFE0FFE0, u, v, u + 1.0f / 16.0f, v + 1.0f / 16.0f);
        }
        device.renderStateSet(qfRSZTESTENABLE, reinterpret_cast<void*>(0));
        device.renderStateSet(qfRSZWRITEENABLE, reinterpret_cast<void*>(0));
        device.renderStateSet(qfRSVERTEXALPHAENABLE, reinterpret_cast<void*>(1));
        device.renderStateSet(qfRSSRCBLEND, reinterpret_cast<void*>(5));   // source alpha
        device.renderStateSet(qfRSDESTBLEND, reinterpret_cast<void*>(6));  // inverse source alpha
        device.renderStateSet(qfRSTEXTURERASTER, panel);
        device.im2DPrimitive(3, panels.data(), static_cast<int32_t>(panels.size()));
        device.renderStateSet(qfRSTEXTURERASTER, font);
        device.im2DPrimitive(3, glyphs.data(), static_cast<int32_t>(glyphs.size()));
        device.renderStateSet(qfRSZTESTENABLE, reinterpret_cast<void*>(1));
        device.renderStateSet(qfRSZWRITEENABLE, reinterpret_cast<void*>(1));
        device.renderStateSet(qfRSVERTEXALPHAENABLE, reinterpret_cast<void*>(0));
        device.renderStateSet(qfRSTEXTURERASTER, nullptr);
    }

    // One frame: soldiers posed a frame further, cleared, world (with the
    // soldiers), particles and HUD drawn, shown.
    bool Frame() {
        for (qfview::LevelSoldier& s : soldiers) qfview::LevelSoldierAdvance(&s, 1.0f / 30.0f);
        uint8_t sky[4] = {static_cast<uint8_t>(kSky >> 16), static_cast<uint8_t>(kSky >> 8),
                          static_cast<uint8_t>(kSky), 255};
        QfFrameSyncDirty();
        if (QfCameraClear(view.camera, sky, 3) == nullptr || QfCameraBeginUpdate(view.camera) == nullptr) {
            return false;
        }
        QfWorldRender(view.level.world);
        QfDeviceBlock& device = QfEngine->deviceBlock;
        Particles(device);
        Hud(device);
        QfCameraEndUpdate(view.camera);
        return QfCameraShowRaster(view.camera, nullptr, 0) != nullptr;
    }
};

Game& Shared() {
    static Game game;
    return game;
}

// Wall time of one frame on `threads` raster threads, and the device's
// rasterising and vertex time in it.
struct Timed {
    double frame = 0, raster = 0, vertex = 0;
};
bool TimeFrame(Game& g, int threads, Timed* sum) {
    IDirect3DDevice9* device = QfD3D9Device.device;
    qfd3d9::DeviceSetRasterThreads(device, threads);
    const long long raster = qfd3d9::DeviceRasterNanoseconds(device);
    const long long vertex = qfd3d9::DeviceVertexNanoseconds(device);
    const auto t = Clock::now();
    if (!g.Frame()) return false;
    sum->frame += Seconds(t);
    sum->raster += 1e-9 * static_cast<double>(qfd3d9::DeviceRasterNanoseconds(device) - raster);
    sum->vertex += 1e-9 * static_cast<double>(qfd3d9::DeviceVertexNanoseconds(device) - vertex);
    return true;
}

void BM_GameFrame(benchmark::State& state) {
    Game& g = Shared();
    if (!g.ready) {
        state.SkipWithError(g.error.c_str());
        return;
    }
    const int camera = static_cast<int>(state.range(0));
    const int arg = static_cast<int>(state.range(1));
    const int threads = arg > 0 ? arg : qfd3d9::RasterThreadsAllowed();
    g.Look(qfbench::kArenaCameras[camera]);
    // Textures decoded and mip chains made before timing; with
    // QF_GAME_FRAME_PNG set, that frame is written there to be looked at.
    const char* png = std::getenv("QF_GAME_FRAME_PNG");
    if (png != nullptr) qfd3d9::PresentPngDirectory(png);
    Timed warm;
    TimeFrame(g, threads, &warm);
    if (png != nullptr) qfd3d9::PresentPngDirectory("");
    Timed one, many, bare;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double before = one.frame, beforeMany = many.frame;
        if (!TimeFrame(g, 1, &one) || !TimeFrame(g, threads, &many)) {
            state.SkipWithError("a frame was not drawn");
            return;
        }
        ratios.push_back((one.frame - before) / (many.frame - beforeMany));
        qfd3d9::RasterSkipSpans(true);
        const bool drawn = TimeFrame(g, 1, &bare);
        qfd3d9::RasterSkipSpans(false);
        if (!drawn) {
            state.SkipWithError("a frame was not drawn");
            return;
        }
    }
    qfd3d9::DeviceSetRasterThreads(QfD3D9Device.device, 1);
    const double n = static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    state.counters["1-thread ms"] = 1e3 * one.frame / n;
    state.counters["n-thread ms"] = 1e3 * many.frame / n;
    state.counters["speedup"] = one.frame / many.frame;
    state.counters["median speedup"] = qfbench::MedianRatio(ratios);
    state.counters["vertex ms"] = 1e3 * one.vertex / n;
    state.counters["setup ms"] = 1e3 * (bare.raster - bare.vertex) / n;
    state.counters["spans ms"] = 1e3 * (one.raster - bare.raster) / n;
    state.counters["engine ms"] = 1e3 * (one.frame - one.raster) / n;
    state.counters["trilinear textures"] = g.trilinearTextures;
}
BENCHMARK(BM_GameFrame)
    ->ArgsProduct({{0, 1, 2, 3}, {2, 0}})
    ->ArgNames({"camera", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace
