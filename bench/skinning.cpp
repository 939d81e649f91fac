// Skinning 20 generated soldiers a frame, every form in one run, on the
// Direct3D 9 driver over the stand-in:
// - the processor's blend alone: the SSE kernels against the scalar
//   (x87-form) kernels, bones included ("ratio" = SSE time / scalar time);
// - the whole draw of 20 soldiers: the vertex-shader form (bone rows
//   uploaded, the stand-in running the generated shader over the vertices)
//   against the processor form (SSE blend into the vertex stream, fixed
//   function draw). The soldiers stand 20 m away, so that few pixels are
//   filled and the vertex work dominates; the stand-in's own time (vertex
//   processing and pixels) is reported apart from the engine's
//   ("ratio" = shader draw / processor draw);
// - and the bone matrix update of one soldier's hierarchy (node matrices
//   from the player, then the bones) per frame.
// Each soldier is a new camera update, so its bones are computed every time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/streams/stream.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/skin/skin_d3d9.h"
#include "graphics/plugins/skin/skin_d3d9_render.h"
#include "graphics/plugins/world/world_plugin.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/win32/window/window.h"
#include "tools/level_view/level_soldier.h"
#include "tools/scene_writer/scene_writers.h"
#include "tools/scene_writer/soldier.h"

namespace {

using qfbench::Clock;
using qfbench::Seconds;

constexpr int kSoldiers = 20;
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

// One soldier read as the game reads a model (so the skin plug-in gives it
// its pipeline), walking, 20 m in front of the camera.
struct Soldier {
    QfClump* clump = nullptr;
    QfAtomic* atomic = nullptr;
    QfAnimHierarchy* hierarchy = nullptr;
    QfAnimation* walk = nullptr;

    bool Open(const std::vector<uint8_t>& clumpBytes, const std::vector<uint8_t>& walkBytes, float x) {
        clump = qfview::ReadFirstChunk<QfClump>(clumpBytes, qfCHUNKCLUMP, [](QfStream* s, uint32_t) { return QfClumpStreamRead(s); });
        walk = qfview::ReadFirstChunk<QfAnimation>(walkBytes, qfCHUNKANIMATION,
                                      [](QfStream* s, uint32_t length) { return QfAnimationStreamRead(s, length); });
        if (clump == nullptr || walk == nullptr) return false;
        QfClumpForEachAtomic(
            clump, [](QfAtomic* a, void* data) -> QfAtomic* { return *static_cast<QfAtomic**>(data) = a, nullptr; },
            &atomic);
        hierarchy = QfFrameGetAnimHierarchy(QfClumpGetFrame(clump)->child);
        if (atomic == nullptr || hierarchy == nullptr) return false;
        hierarchy->flags = qfANIMHIERARCHYUPDATEMODELLINGMATRICES | qfANIMHIERARCHYUPDATELTMS;
        QfAnimHierarchyAttach(hierarchy);
        if (QfSkinAtomicSetHierarchy(atomic, hierarchy) == nullptr) return false;
        const QfVector3 at{x, -1.0f, 20.0f};
        QfFrameTranslate(QfClumpGetFrame(clump), &at, qfCOMBINEREPLACE);
        QfFrameSyncDirty();
        QfAnimPlayerSetAnimation(hierarchy->player, walk);
        QfAnimPlayerAddTime(hierarchy->player, 0.3f);
        QfAnimHierarchyUpdateMatrices(hierarchy);
        return true;
    }
    void Close() {
        if (clump != nullptr) QfClumpDestroy(clump);
        if (walk != nullptr) QfAnimationDestroy(walk);
    }
};

// Which soldier the renderer instances for the processor: the device can
// blend by vertex shader, so the other soldier is.
QfAtomic* processorAtomic = nullptr;
bool InstanceChoosingForm(QfAtomic* atomic, const QfSkinD3D9Caps& caps) {
    QfSkinD3D9Caps chosen = caps;
    if (atomic == processorAtomic) {
        chosen.shaderSkinning = 0;
        chosen.maxVertexShaderConst = 0;
        chosen.bonesPerShader = 0;
    }
    return QfSkinD3D9RendererHooksGet().instance(atomic, chosen);
}

struct Scene {
    HWND window = nullptr;
    QfCamera* camera = nullptr;
    QfFrame* eye = nullptr;
    Soldier shader, processor;
    std::vector<float> vertices;
    std::string error;
    bool ready = false;

    Scene() {
        window = qfwin32::WindowCreate(0, 0, kWidth, kHeight);
        if (!QfEngineInit(nullptr, 0, 16 << 20)) {
            error = "the engine did not initialise";
            return;
        }
        // The skin plug-in builds its pipeline for the device at the start.
        QfSkinD3D9RendererInstall(true);
        QfSkinD3D9RendererHooks hooks = QfSkinD3D9RendererHooksGet();
        hooks.instance = InstanceChoosingForm;
        QfSkinD3D9RendererHooksSet(&hooks);
        if (!QfWorldPluginAttach() || !QfAnimPluginAttach() || !QfAnimHierarchyPluginAttach() ||
            !QfSkinPluginAttach() || !QfEngineOpen(&window) || !QfEngineStart()) {
            error = "the engine did not start on the driver";
            return;
        }
        qfd3d9::DeviceSetRasterThreads(QfD3D9Device.device, 1);
        camera = QfCameraCreate();
        eye = QfFrameCreate();
        if (camera == nullptr || eye == nullptr) {
            error = "no camera";
            return;
        }
        QfObjectSetFrame(&camera->object, eye);
        QfCameraSetNearClipPlane(camera, 0.1f);
        QfCameraSetFarClipPlane(camera, 100.0f);
        camera->frameBuffer = QfRasterCreate(kWidth, kHeight, 0, qfRASTERTYPECAMERA);
        camera->zBuffer = QfRasterCreate(kWidth, kHeight, 0, qfRASTERTYPEZBUFFER);

        std::vector<uint8_t> clumpBytes, walkBytes;
        QfClump* made = qfscene::MakeSoldierClump();
        qfscene::ChunkWriter out;
        const bool written = made != nullptr && qfscene::WriteClump(out, made, true);
        if (made != nullptr) QfClumpDestroy(made);
        clumpBytes = out.Take();
        for (const auto& clip : qfscene::MakeSoldierClips()) {
            if (clip.role == "Walk") walkBytes = clip.bytes;
        }
        if (!written || !shader.Open(clumpBytes, walkBytes, -1.0f) || !processor.Open(clumpBytes, walkBytes, 1.0f)) {
            error = "the soldiers did not read";
            return;
        }
        processorAtomic = processor.atomic;
        vertices.assign(8 * static_cast<size_t>(shader.atomic->geometry->numVertices), 0.0f);
        // Instanced before timing.
        double draw = 0, raster = 0;
        if (!DrawFrame(shader.atomic, &draw, &raster) || !DrawFrame(processor.atomic, &draw, &raster)) {
            error = "a frame was not drawn";
            return;
        }
        const QfSkin* shaderSkin = QfSkinGeometryGetSkin(shader.atomic->geometry);
        const QfSkin* processorSkin = QfSkinGeometryGetSkin(processor.atomic->geometry);
        if (!shaderSkin->shaderSkinning || processorSkin->shaderSkinning) {
            error = "the soldiers did not take the forms asked for";
            return;
        }
        ready = true;
    }
    ~Scene() {
        shader.Close();
        processor.Close();
        if (camera != nullptr) {
            if (camera->frameBuffer != nullptr) QfRasterDestroy(camera->frameBuffer);
            if (camera->zBuffer != nullptr) QfRasterDestroy(camera->zBuffer);
            camera->frameBuffer = camera->zBuffer = nullptr;
            QfCameraDestroy(camera);
        }
        if (eye != nullptr) QfFrameDestroy(eye);
        qfbench::StopEngine();
        QfSkinD3D9RendererHooksSet(nullptr);
        qfwin32::WindowDestroy(window);
    }

    // One frame of the atomic drawn 20 times, each as a new camera update;
    // adds the draws' time and the stand-in's share of it.
    bool DrawFrame(QfAtomic* atomic, double* draw, double* raster) {
        uint8_t clear[4] = {0, 0, 0, 255};
        if (QfCameraClear(camera, clear, 3) == nullptr || QfCameraBeginUpdate(camera) == nullptr) return false;
        const long long before = qfd3d9::DeviceRasterNanoseconds(QfD3D9Device.device);
        const auto t = Clock::now();
        for (int i = 0; i < kSoldiers; ++i) {
            ++QfEngine->renderFrame;
            if (QfAtomicRender(atomic) == nullptr) return false;
        }
        *draw += Seconds(t);
        *raster += 1e-9 * static_cast<double>(qfd3d9::DeviceRasterNanoseconds(QfD3D9Device.device) - before);
        QfCameraEndUpdate(camera);
        return QfCameraShowRaster(camera, nullptr, 0) != nullptr;
    }
};

Scene& Shared() {
    static Scene scene;
    return scene;
}

// The processor's blend of 20 soldiers, bones included.
void Blend(Scene& s, bool sse) {
    for (int i = 0; i < kSoldiers; ++i) {
        ++QfEngine->renderFrame;
        QfSkinD3D9ProcessorBlend(s.processor.atomic, sse, s.vertices.data(), 32);
    }
    benchmark::DoNotOptimize(s.vertices.data());
}

void TwentySoldiersSseAgainstScalar(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ready) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double sseTime = 0, scalarTime = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        Blend(s, true);
        sseTime += Seconds(t);
        t = Clock::now();
        Blend(s, false);
        scalarTime += Seconds(t);
    }
    state.counters["vertices"] = s.processor.atomic->geometry->numVertices;
    state.counters["sse_us"] = 1e6 * sseTime / static_cast<double>(state.iterations());
    state.counters["scalar_us"] = 1e6 * scalarTime / static_cast<double>(state.iterations());
    state.counters["ratio"] = sseTime / scalarTime;
}
BENCHMARK(TwentySoldiersSseAgainstScalar);

void TwentySoldiersDrawnShaderAgainstProcessor(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ready) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double shaderDraw = 0, shaderRaster = 0, processorDraw = 0, processorRaster = 0;
    for (auto _ : state) {
        if (!s.DrawFrame(s.shader.atomic, &shaderDraw, &shaderRaster) ||
            !s.DrawFrame(s.processor.atomic, &processorDraw, &processorRaster)) {
            state.SkipWithError("a frame was not drawn");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["shader_us"] = 1e6 * shaderDraw / n;
    state.counters["shader_standin_us"] = 1e6 * shaderRaster / n;
    state.counters["processor_us"] = 1e6 * processorDraw / n;
    state.counters["processor_standin_us"] = 1e6 * processorRaster / n;
    state.counters["ratio"] = shaderDraw / processorDraw;
}
BENCHMARK(TwentySoldiersDrawnShaderAgainstProcessor)->MinTime(1.0);

// The animation half of a soldier's frame (player advance and node
// matrices) against the skin half (bones of one hierarchy).
void HierarchyUpdateAgainstBones(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ready) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    QfAnimHierarchy* hierarchy = s.processor.hierarchy;
    double animate = 0, bones = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        QfAnimPlayerAddTime(hierarchy->player, 0.016f);
        QfAnimHierarchyUpdateMatrices(hierarchy);
        animate += Seconds(t);
        t = Clock::now();
        ++QfEngine->renderFrame;
        QfSkinBoneMatricesUpdateSSE(s.processor.atomic, QfSkinGeometryGetSkin(s.processor.atomic->geometry),
                                    hierarchy);
        bones += Seconds(t);
    }
    state.counters["animate_us"] = 1e6 * animate / static_cast<double>(state.iterations());
    state.counters["bones_us"] = 1e6 * bones / static_cast<double>(state.iterations());
    state.counters["ratio"] = bones / animate;
}
BENCHMARK(HierarchyUpdateAgainstBones);

}  // namespace
