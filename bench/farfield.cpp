// The far field's refile-and-pair update against the brute-force all-pairs
// test, for boxes that all move every step. Both keep the set of overlapping
// pairs current; compare their times per step at the same count.
#include <benchmark/benchmark.h>

#include <random>
#include <utility>
#include <vector>

#include "physics/src/core/farfield/src/farfield.h"
#include "tests/physics/core/farfield/farfield_world.h"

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
            QfpFarfieldRemove(world.farfield, static_cast<uint16_t>(i));
            QfpFarfieldInsert(world.farfield, static_cast<uint16_t>(i), &box);
        }
        benchmark::ClobberMemory();
    }
    state.counters["dropped"] = world.table->dropped;
}

void BruteForceAllPairs(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Movers movers(count);
    std::vector<QfpBoundingBox> boxes(count);
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    pairs.reserve(count * 20);
    for (auto _ : state) {
        movers.Step();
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
        benchmark::ClobberMemory();
    }
    state.counters["pairs"] = static_cast<double>(pairs.size());
}

BENCHMARK(FarfieldRefile)->Arg(200)->Arg(500)->Arg(1000)->Arg(1023);
BENCHMARK(BruteForceAllPairs)->Arg(200)->Arg(500)->Arg(1000)->Arg(1023);

}  // namespace
