// The far field's refile-and-pair update against the brute-force all-pairs
// test, for boxes that all move every step. Both keep the set of overlapping
// pairs current; compare their times per step at the same count.
//
// The same through the world manager, as the pipeline refiles its objects
// after each step (QfpObjUpdateBox): every object moving, and a world where
// most objects rest (a resting object keeps its box and is not refiled).
// Each of these runs the brute-force test on the same boxes after every step
// and reports the ratio (vs_brute: brute-force time over its own).
#include <benchmark/benchmark.h>


#include <deque>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_timing.h"
#include "graphics/core/engine/engine.h"
#include "physics/context/mgr.h"

#include "physics/farfield/farfield.h"
#include "tests/physics/context/fake_object.h"
#include "tests/physics/farfield/farfield_world.h"

namespace {

constexpr float kWorldSize = 100.0f;
constexpr float kHalf = 1.0f;

struct Movers {
    std::vector<float> position, velocity;
    explicit Movers(int count) : position(3 * count), velocity(3 * count) {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> place(kHalf, kWorldSize - kHalf), speed(-0.3f, 0.3f);
        for (float& p : position) p = place(rng);
        for (float& v : velocity) v = speed(rng);
    }
    // Moves every box, bouncing off the world's walls.
    void Step() {
        for (size_t i = 0; i < position.size(); ++i) {
            position[i] += velocity[i];
            if (position[i] < kHalf || position[i] > kWorldSize - kHalf) {
                velocity[i] = -velocity[i];
                position[i] += 2 * velocity[i];
            }
        }
    }
    QfpBoundingBox Box(int i) const {
        const float* p = &position[3 * i];
        return FarfieldBox(p[0] - kHalf, p[1] - kHalf, p[2] - kHalf, p[0] + kHalf, p[1] + kHalf, p[2] + kHalf);
    }
};

void FarfieldRefile(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Movers movers(count);
    FarfieldWorld world(static_cast<uint32_t>(count), static_cast<uint32_t>(count * 20),
                        FarfieldBox(0, 0, 0, kWorldSize, kWorldSize, kWorldSize), 0.01f);
    for (int i = 0; i < count; ++i) {
        const QfpBoundingBox box = movers.Box(i);
        QfpFarfieldInsert(world.farfield, static_cast<uint16_t>(i), &box);
    }
    for (auto _ : state) {
        movers.Step();
        for (int i = 0; i < count; ++i) {
            const QfpBoundingBox box = movers.Box(i);
            QfpFarfieldRefile(world.farfield, static_cast<uint16_t>(i), &box);
        }
        benchmark::ClobberMemory();
    }
    state.counters["dropped"] = world.table->dropped;
}

// One brute-force step over the movers' boxes (grown by the margin): the pairs.
size_t BruteForceStep(const Movers& movers, int count, std::vector<QfpBoundingBox>& boxes,
                      std::vector<std::pair<uint16_t, uint16_t>>& pairs) {
    for (int i = 0; i < count; ++i) {
        boxes[i] = movers.Box(i);
        for (int axis = 0; axis < 3; ++axis) {
            QfpFarfieldAxis(boxes[i].upper, axis) += 0.01f;
            QfpFarfieldAxis(boxes[i].lower, axis) -= 0.01f;
        }
    }
    pairs.clear();
    for (int a = 0; a < count; ++a) {
        for (int b = a + 1; b < count; ++b) {
            bool overlap = true;
            for (int axis = 0; axis < 3; ++axis) {
                overlap = overlap && QfpFarfieldAxis(boxes[a].upper, axis) >= QfpFarfieldAxis(boxes[b].lower, axis) &&
                          QfpFarfieldAxis(boxes[a].lower, axis) <= QfpFarfieldAxis(boxes[b].upper, axis);
            }
            if (overlap) pairs.emplace_back(static_cast<uint16_t>(a), static_cast<uint16_t>(b));
        }
    }
    benchmark::DoNotOptimize(pairs.data());
    return pairs.size();
}

void BruteForceAllPairs(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Movers movers(count);
    std::vector<QfpBoundingBox> boxes(count);
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    pairs.reserve(count * 20);
    for (auto _ : state) {
        movers.Step();
        BruteForceStep(movers, count, boxes, pairs);
        benchmark::ClobberMemory();
    }
    state.counters["pairs"] = static_cast<double>(pairs.size());
}

// range(0) objects in a manager, range(1) percent of them moving each step;
// each step is followed by a brute-force step over the same boxes, timed
// apart, so that both sides of the ratio meet the same machine. range(2) 1
// times the simulated motion (Movers::Step) with the manager's side, as
// earlier runs did; 0 leaves it out, since neither side finds pairs in it.
void ManagerRefile(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int moving = count * static_cast<int>(state.range(1)) / 100;
    const bool timedMotion = state.range(2) != 0;
    static int window = 1;
    if (!QfEngineInit(nullptr, 0, 0) || !QfEngineOpen(&window) || !QfEngineStart()) {
        state.SkipWithError("engine start failed");
        return;
    }
    QfpContextSettings settings;
    QfpContextSettingsInit(&settings);
    settings.words[qfpSETTINGSOBJECTS] = count;
    settings.words[qfpSETTINGSPAIRS] = count * 20;
    const QfpBoundingBox world = FarfieldBox(0, 0, 0, kWorldSize, kWorldSize, kWorldSize);
    QfpMgr* manager = QfpMgrCreate(&settings, &world, 1.0f, 0);
    Movers movers(count);
    std::deque<qfptest::FakeObject> objects;
    for (int i = 0; i < count; ++i) {
        const float* p = &movers.position[3 * i];
        objects.emplace_back(p[0], p[1], p[2], kHalf);
        QfpMgrAddObject(manager, &objects.back().obj, -1, 0);
    }
    std::vector<QfpBoundingBox> boxes(count);
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    pairs.reserve(count * 20);
    double spent = 0, brute = 0;
    const uint32_t stamp = manager->farfield->grid.stamp;
    for (auto _ : state) {
        if (!timedMotion) movers.Step();
        auto t = qfbench::Clock::now();
        if (timedMotion) movers.Step();
        for (int i = 0; i < moving; ++i) {
            const float* p = &movers.position[3 * i];
            objects[i].MoveTo(p[0], p[1], p[2], kHalf);
        }
        for (qfptest::FakeObject& o : objects) QfpObjUpdateBox(&o.obj);
        benchmark::ClobberMemory();
        spent += qfbench::Seconds(t);
        t = qfbench::Clock::now();
        BruteForceStep(movers, count, boxes, pairs);
        benchmark::ClobberMemory();
        brute += qfbench::Seconds(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["vs_brute"] = brute / spent;
    state.counters["step_ns"] = 1e9 * spent / n;
    state.counters["brute_ns"] = 1e9 * brute / n;
    // Grid searches per moving object and step (fat boxes filed again).
    state.counters["searched"] = (manager->farfield->grid.stamp - stamp) / (n * (moving > 0 ? moving : 1));
    // Candidates and partners per object at the end.
    const QfpFarfieldPairTable& found = *manager->farfield->pairTable;
    uint32_t candidateLinks = 0, pairLinks = 0;
    for (int i = 0; i < count; ++i) {
        candidateLinks += manager->farfield->candidates[i].count;
        for (uint16_t node = found.nodes[i].next; node != i; node = found.nodes[node].next) ++pairLinks;
    }
    state.counters["candidates"] = static_cast<double>(candidateLinks) / count;
    state.counters["partners"] = static_cast<double>(pairLinks) / count;
    for (qfptest::FakeObject& o : objects) QfpMgrRemoveObject(manager, &o.obj);
    QfpMgrDestroy(manager);
    qfbench::StopEngine();
}

// The far field holds at most 1023 entries (10-bit indices), so its largest
// point is 1023; brute force also runs at 5000 to show how its cost grows.
BENCHMARK(FarfieldRefile)->Arg(200)->Arg(500)->Arg(1000)->Arg(1023);
BENCHMARK(BruteForceAllPairs)->Arg(200)->Arg(500)->Arg(1000)->Arg(1023)->Arg(5000);
BENCHMARK(ManagerRefile)
    ->ArgNames({"objects", "percent", "timed_motion"})
    ->ArgsProduct({{200, 500, 1023}, {100, 10}, {1, 0}});

}  // namespace
