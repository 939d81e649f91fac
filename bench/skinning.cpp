// Skinning 20 generated soldiers a frame: the processor's SSE kernels
// against the scalar (x87-form) kernels, bones and blend included, timed in
// the same iterations ("ratio" = SSE time / scalar time); and the bone
// matrix update of one soldier's hierarchy (node matrices from the player,
// then the bones) per frame. The vertex-shader form needs the world
// renderer's instancing and is not timed here.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_timing.h"
#include "graphics/core/chunk_header.h"
#include "graphics/core/engine_instance.h"
#include "graphics/core/frame.h"
#include "graphics/core/stream.h"
#include "graphics/plugins/anim.h"
#include "graphics/plugins/anim_hierarchy.h"
#include "graphics/plugins/atomic.h"
#include "graphics/plugins/clump.h"
#include "graphics/plugins/geometry.h"
#include "graphics/plugins/skin.h"
#include "graphics/plugins/skin_d3d9.h"
#include "graphics/plugins/world_plugin.h"
#include "tools/scene_writer/soldier.h"

namespace {

using qfbench::Clock;
using qfbench::Seconds;

constexpr int kSoldiers = 20;

struct Scene {
    QfClump* clump = nullptr;
    QfAtomic* atomic = nullptr;
    QfAnimHierarchy* hierarchy = nullptr;
    QfAnimation* walk = nullptr;
    std::vector<float> vertices;

    Scene() {
        static int window = 1;
        if (!QfEngineInit(nullptr, 0, 0) || !QfWorldPluginAttach() || !QfAnimPluginAttach() ||
            !QfAnimHierarchyPluginAttach() || !QfSkinPluginAttach() || !QfEngineOpen(&window) || !QfEngineStart()) {
            return;
        }
        clump = qfscene::MakeSoldierClump();
        QfClumpForEachAtomic(
            clump, [](QfAtomic* a, void* data) -> QfAtomic* { return *static_cast<QfAtomic**>(data) = a, nullptr; },
            &atomic);
        QfFrame* top = QfClumpGetFrame(clump)->child;
        hierarchy = QfFrameGetAnimHierarchy(top);
        hierarchy->flags = 0x3000;
        QfAnimHierarchyAttach(hierarchy);
        QfSkinAtomicSetHierarchy(atomic, hierarchy);
        for (const auto& clip : qfscene::MakeSoldierClips()) {
            if (clip.role != "Walk") continue;
            std::vector<uint8_t> bytes = clip.bytes;
            QfMemoryBlock block{bytes.data(), bytes.size()};
            QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
            uint32_t length = 0;
            if (QfStreamFindChunk(stream, qfCHUNKANIMATION, &length, nullptr)) walk = QfAnimationStreamRead(stream, length);
            QfStreamClose(stream, nullptr);
        }
        QfAnimPlayerSetAnimation(hierarchy->player, walk);
        QfAnimPlayerAddTime(hierarchy->player, 0.3f);
        QfAnimHierarchyUpdateMatrices(hierarchy);
        vertices.assign(8 * static_cast<size_t>(atomic->geometry->numVertices), 0.0f);
    }
};

Scene& Shared() {
    static Scene scene;
    return scene;
}

// One frame of 20 soldiers: each a new camera update, so the bones are
// computed every time, then blended.
void Frame(Scene& s, bool sse) {
    for (int i = 0; i < kSoldiers; ++i) {
        ++QfEngine->renderFrame;
        QfSkinD3D9ProcessorBlend(s.atomic, sse, s.vertices.data(), 32);
    }
    benchmark::DoNotOptimize(s.vertices.data());
}

void TwentySoldiersSseAgainstScalar(benchmark::State& state) {
    Scene& s = Shared();
    double sseTime = 0, scalarTime = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        Frame(s, true);
        sseTime += Seconds(t);
        t = Clock::now();
        Frame(s, false);
        scalarTime += Seconds(t);
    }
    state.counters["vertices"] = s.atomic->geometry->numVertices;
    state.counters["sse_us"] = 1e6 * sseTime / static_cast<double>(state.iterations());
    state.counters["scalar_us"] = 1e6 * scalarTime / static_cast<double>(state.iterations());
    state.counters["ratio"] = sseTime / scalarTime;
}
BENCHMARK(TwentySoldiersSseAgainstScalar);

// The animation half of a soldier's frame (player advance and node
// matrices) against the skin half (bones of one hierarchy).
void HierarchyUpdateAgainstBones(benchmark::State& state) {
    Scene& s = Shared();
    double animate = 0, bones = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        QfAnimPlayerAddTime(s.hierarchy->player, 0.016f);
        QfAnimHierarchyUpdateMatrices(s.hierarchy);
        animate += Seconds(t);
        t = Clock::now();
        ++QfEngine->renderFrame;
        QfSkinBoneMatricesUpdateSSE(s.atomic, QfSkinGeometryGetSkin(s.atomic->geometry), s.hierarchy);
        bones += Seconds(t);
    }
    state.counters["animate_us"] = 1e6 * animate / static_cast<double>(state.iterations());
    state.counters["bones_us"] = 1e6 * bones / static_cast<double>(state.iterations());
    state.counters["ratio"] = bones / animate;
}
BENCHMARK(HierarchyUpdateAgainstBones);

}  // namespace
