// The bounded solver's iteration kernel on one island of 1,000 rows: 250
// constraints of four rows (a normal-like row bounded below, two friction-like
// boxes, one free row) among 100 bodies, scaled to a unit diagonal with their
// blocks built, as the velocity pass receives them. Each run starts from the
// same residuals and zero multipliers and spends 1,000 iterations (tolerance
// 0, so none is saved). The scalar form is the baseline of the SSE form; the
// last benchmark times both in one loop and reports their ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_timing.h"
#include "physics/solver/matrix_cap.h"
#include "tests/physics/solver/solver_world.h"
#include "tests/support/driver/test_driver.h"

namespace {

constexpr std::int32_t kBodies = 100;
constexpr std::int32_t kRows = 1000;
constexpr std::int32_t kIterations = 1000;

struct Island {
    int window = 1;
    std::unique_ptr<solver_world::World> world;
    std::vector<float> residual;
    Island() {
        QfTestDriverReset();
        QfEngineInit(nullptr, 0, 0);
        QfEngineOpen(&window);
        QfEngineStart();
        std::mt19937 random(46);
        world = std::make_unique<solver_world::World>(kBodies, kRows, 1);
        world->Randomise(random);
        std::uniform_int_distribution<std::int32_t> pick(0, kBodies - 1);
        QfpConstraintsReset(&world->rows);
        QfpConstraintsBeginIsland(&world->rows, kBodies);
        for (std::int32_t c = 0; c < kRows / 4; ++c) {
            const std::int32_t a = pick(random);
            const std::int32_t b = c % 5 == 0 ? -1 : (a + 1 + pick(random) % (kBodies - 1)) % kBodies;
            QfpConstraintsBeginConstraint(&world->rows, a, b);
            const float bounds[4][2] = {{0.0f, 3.4028235e38f}, {-0.5f, 0.5f}, {-0.5f, 0.5f},
                                        {-3.4028235e38f, 3.4028235e38f}};
            for (const auto& bound : bounds) {
                QfpConstraintRow row = solver_world::World::RandomRow(random, bound[0], bound[1]);
                QfpConstraintsAddRow(&world->rows, &row);
            }
            QfpConstraintsEndConstraint(&world->rows);
        }
        QfpConstraintsEndIsland(&world->rows);
        world->PrepareToSolve();
        residual.assign(world->batch.velocityResidual, world->batch.velocityResidual + kRows);
    }
    ~Island() {
        world.reset();
        qfbench::StopEngine();
    }
    // One pass of kIterations with the kernel, from the saved start.
    std::int32_t Run(QfpMatrixCapSolveFunc kernel) {
        std::memcpy(world->batch.velocityResidual, residual.data(), sizeof(float) * kRows);
        std::memset(world->rows.velocityMultiplier.data, 0, sizeof(float) * kRows);
        const QfpMatrixCapPass pass = world->VelocityPass();
        QfpMatrixCapRows rows;
        QfpMatrixCapIslandRows(&rows, &world->batch, &pass, world->rows.softness.data, 60.0f, 0);
        return kernel(&rows, kIterations, 0.0f);
    }
};

Island& Shared() {
    static Island island;
    return island;
}

void Iterations(benchmark::State& state, QfpMatrixCapSolveFunc kernel) {
    Island& island = Shared();
    std::int64_t done = 0;
    for (auto _ : state) {
        done += island.Run(kernel);
        benchmark::DoNotOptimize(island.world->rows.velocityMultiplier.data[0]);
    }
    state.counters["iterations/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
    state.counters["used"] = static_cast<double>(done) / static_cast<double>(state.iterations());
}

void BM_SolverScalar(benchmark::State& state) { Iterations(state, QfpMatrixCapSolveX87); }
void BM_SolverSse(benchmark::State& state) { Iterations(state, QfpMatrixCapSolveSSE); }

// Both forms in one loop: the ratio of their times in the same run.
void BM_SolverSseOverScalar(benchmark::State& state) {
    Island& island = Shared();
    double scalar = 0.0, sse = 0.0;
    for (auto _ : state) {
        auto start = qfbench::Clock::now();
        island.Run(QfpMatrixCapSolveX87);
        scalar += qfbench::Seconds(start);
        start = qfbench::Clock::now();
        island.Run(QfpMatrixCapSolveSSE);
        sse += qfbench::Seconds(start);
    }
    state.counters["scalar/sse"] = scalar / sse;
}

BENCHMARK(BM_SolverScalar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SolverSse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SolverSseOverScalar)->Unit(benchmark::kMicrosecond);

} // namespace
