// The game's physics workload: 200 bodies (crates and balls) dropped into a
// pit of static triangles (a triangle list whose callback hands out the
// pit's floor and walls), stepped at 1/60 s on one thread. Measured: a step
// while the bodies fall and pile up (the first two seconds), and a step once
// they have settled (after twenty seconds, most asleep). The baseline is a
// step of the same world holding one falling crate, so the ratios say what
// 200 bodies cost over the pipeline's fixed work; and the same pit solved
// with every multiplier starting from zero, so the ratios also say what the
// carried contact loads save.
//
// Each world's far field draws its octant bits from its own generator,
// started here at the world's seed, and every figure is the mean of the same
// five seeds: a pile settles a little differently with each.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "physics/context/context.h"
#include "physics/context/mgr.h"
#include "physics/farfield/farfield.h"
#include "physics/pipeline/pipeline.h"
#include "physics/pipeline/pipeline_step.h"
#include "physics/solver/solver_batch.h"
#include "physics/volume/volume_box.h"
#include "physics/volume/volume_sphere.h"
#include "physics/volume/volume_trilist.h"
#include "tests/support/driver/test_driver.h"

namespace {

constexpr float kStep = 1.0f / 60;
constexpr float kHalf = 4.0f;    // the pit's floor spans +-kHalf
constexpr float kWall = 30.0f;   // wall height

QfMatrix At(QfVector3 pos) {
    QfMatrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = pos;
    m.flags = qfMATRIXORTHONORMAL;
    return m;
}

// Floor and four walls, two triangles each, facing into the pit.
QfpVolume* PitTriangles(QfpVolume* volume, const QfMatrix*, const QfpBoundingBox*, void*, QfpTriangleList* list) {
    const float h = kHalf, t = kWall;
    const QfVector3 quads[5][4] = {
        {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}},    // floor, up
        {{-h, -h, 0}, {-h, h, 0}, {-h, h, t}, {-h, -h, t}},  // x = -h, facing +x
        {{h, h, 0}, {h, -h, 0}, {h, -h, t}, {h, h, t}},      // x = +h, facing -x
        {{h, -h, 0}, {-h, -h, 0}, {-h, -h, t}, {h, -h, t}},  // y = -h, facing +y
        {{-h, h, 0}, {h, h, 0}, {h, h, t}, {-h, h, t}},      // y = +h, facing -y
    };
    const QfVector3 normals[5] = {{0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int q = 0; q < 5; ++q) {
        QfpTriangleListAppend(list, &quads[q][0], &quads[q][1], &quads[q][2], &normals[q], volume, 2 * q);
        QfpTriangleListAppend(list, &quads[q][0], &quads[q][2], &quads[q][3], &normals[q], volume, 2 * q + 1);
    }
    return volume;
}

struct Pit {
    int window = 1;
    QfpContext* context = nullptr;
    QfpVolume* pit = nullptr;
    std::vector<QfpBodyObj*> bodies;
    std::vector<std::unique_ptr<QfMatrix>> frames;

    // smallIslandBudget < 0 keeps the pipeline's default; restless bodies never sleep.
    Pit(int count, int warmStart, unsigned seed, int smallIslandBudget = -1, bool restless = false) {
        QfTestDriverReset();
        QfEngineInit(nullptr, 0, 0);
        QfEngineOpen(&window);
        QfEngineStart();
        QfpObjType* type = QfpBodyObjGetType();
        type->activeCount = 0;
        QfpContextSettings settings;
        QfpContextSettingsInit(&settings);
        QfpBodyObjReserve(&settings, 256, 256);
        settings.words[qfpSETTINGSSTATICS] = 4;
        const QfpBoundingBox world{{1000, 1000, 1000}, 0, {-1000, -1000, -1000}, 0};
        context = QfpContextCreate(&settings, 1.0f, &world);
        context->manager->farfield->randomState = seed;
        const QfVector3 gravity{0, 0, -10};
        QfpPipelineSetGravity(context->pipeline, &gravity);
        context->pipeline->warmStart = warmStart;
        if (smallIslandBudget >= 0) context->pipeline->velocitySmallIslandBudget = smallIslandBudget;
        pit = QfpTrilistCreate(nullptr, qfpTRILISTNONE);
        QfpTrilistSetTriangleCallback(pit, PitTriangles);
        pit->friction = 1.0f;
        QfpContextAddStaticVolume(context, pit, nullptr);
        for (int i = 0; i < count; ++i) {
            QfpBodyDef* def = QfpBodyDefCreate();
            if (i % 2 == 0) {
                const QfVector3 half{0.3f, 0.3f, 0.3f};
                QfpBoxInit(def->partDef.volume, &half);
            } else {
                QfpSphereInit(def->partDef.volume, 0.3f);
            }
            def->partDef.volume->friction = 0.6f;
            def->partDef.volume->restitution = 0.2f;
            QfpPartDefSetMass(&def->partDef, 10.0f, 1);
            QfpBodyObj* body = QfpBodyObjCreate(def);
            QfpBodyDefRelease(def);
            const int layer = i / 36, k = i % 36;
            frames.push_back(std::make_unique<QfMatrix>(
                At({-3.0f + 1.2f * (k % 6) + 0.1f * (layer % 2), -3.0f + 1.2f * (k / 6), 1.0f + 1.0f * layer})));
            body->object.parts[0].frame = frames.back().get();
            if (restless) body->object.flags &= ~qfpOBJMAYREST;
            QfpMgrAddObject(context->manager, &body->object, -1,
                            qfpMGRADDAWAKE | qfpMGRADDMAYACTIVATE | qfpMGRADDACTIVATE);
            bodies.push_back(body);
        }
    }
    ~Pit() {
        for (QfpBodyObj* b : bodies) QfpMgrRemoveObject(context->manager, &b->object);
        QfpContextDestroy(context);
        for (QfpBodyObj* b : bodies) {
            b->object.parts[0].frame = nullptr;
            QfpBodyObjDestroy(b);
        }
        QfpVolumeDestroy(pit);
        qfbench::StopEngine();
    }
    void Step(int steps) {
        for (int i = 0; i < steps; ++i) QfpPipelineStep(context->pipeline, kStep);
    }
    int Awake() {
        int n = 0;
        for (QfpBodyObj* b : bodies) n += QfpMgrIsObjectAwake(context->manager, &b->object) ? 1 : 0;
        return n;
    }
};

constexpr unsigned kSeeds = 5;

// Times steps of fresh worlds (one per seed), first skipping `before`
// seconds unmeasured; counts the bodies still awake after the measured steps.
void StepPit(benchmark::State& state, int count, float before, int measured, int warmStart = 1, int smallIslandBudget = -1,
             bool restless = false) {
    double total = 0;
    double awake = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (unsigned seed = 1; seed <= kSeeds; ++seed) {
            auto world = std::make_unique<Pit>(count, warmStart, seed, smallIslandBudget, restless);
            world->Step(static_cast<int>(before / kStep));
            const auto start = qfbench::Clock::now();
            world->Step(measured);
            total += qfbench::Seconds(start);
            awake += world->Awake();
        }
        state.ResumeTiming();
    }
    const double worlds = static_cast<double>(state.iterations()) * kSeeds;
    state.counters["ms_per_step"] = 1000.0 * total / (worlds * measured);
    state.counters["awake"] = awake / worlds;
}

void BM_OneCrateBaseline(benchmark::State& state) { StepPit(state, 1, 0.0f, 120); }
void BM_PitFalling(benchmark::State& state) { StepPit(state, 200, 0.0f, 120); }
void BM_PitSettled(benchmark::State& state) { StepPit(state, 200, 20.0f, 120); }
void BM_PitFallingFromZero(benchmark::State& state) { StepPit(state, 200, 0.0f, 120, 0); }
void BM_PitSettledFromZero(benchmark::State& state) { StepPit(state, 200, 20.0f, 120, 0); }

// Every body awake for good (none may rest), stepped after the pile has
// formed, and every body falling: the velocity pass with the shares of its
// budget alone (the default) and with the small-island budget that holds a
// leaning stack. The ratios say what that budget would cost a pile.
void BM_PitAwakeSharesOnly(benchmark::State& state) { StepPit(state, 200, 3.0f, 120, 1, 0, true); }
void BM_PitAwakeSmallIslands(benchmark::State& state) {
    StepPit(state, 200, 3.0f, 120, 1, qfpSMALLISLANDBUDGET, true);
}
void BM_PitFallingSmallIslands(benchmark::State& state) { StepPit(state, 200, 0.0f, 120, 1, qfpSMALLISLANDBUDGET); }

BENCHMARK(BM_OneCrateBaseline)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitFalling)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitSettled)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitFallingFromZero)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitSettledFromZero)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitAwakeSharesOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitAwakeSmallIslands)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitFallingSmallIslands)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
