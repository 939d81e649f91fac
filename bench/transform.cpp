// Transforming 1,000,000 points by a matrix through the engine's point-array
// kernel slot, against a plain scalar loop doing the same arithmetic, timed
// in the same iterations. "ratio" = kernel time / scalar loop time, so the
// cost of going through the slot shows, and a processor-specific kernel that
// a driver installs in the slot shows its gain the same way.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/bench_timing.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector.h"

namespace {

constexpr int kPoints = 1000000;
using qfbench::Clock;
using qfbench::Seconds;

struct Fixture {
    std::vector<QfVector3> in;
    std::vector<QfVector3> out;
    QfMatrix matrix{};
    bool ready = false;

    Fixture() : in(kPoints), out(kPoints) {
        for (int i = 0; i < kPoints; ++i) {
            in[i] = {float(i % 1000) * 0.01f, float(i % 37) - 18.0f, float(i % 101) * 0.5f};
        }
        static int window = 1;
        if (!QfEngineInit(nullptr, 0, 0) || !QfEngineOpen(&window) || !QfEngineStart()) return;
        QfMatrixSetIdentity(&matrix);
        const QfVector3 axis{0.3f, 1.0f, -0.4f}, move{4, -2, 9};
        QfMatrixRotate(&matrix, &axis, 33.0f, qfCOMBINEREPLACE);
        QfMatrixTranslate(&matrix, &move, qfCOMBINEPOSTCONCAT);
        ready = true;
    }
    ~Fixture() {
        qfbench::StopEngine();
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// The baseline: the same products and sums in the same order, inline.
void ScalarLoop(QfVector3* out, const QfVector3* in, int count, const QfMatrix* m) {
    for (int i = 0; i < count; ++i) {
        const QfVector3 p = in[i];
        out[i].x = p.x * m->right.x + p.y * m->up.x + p.z * m->at.x + m->pos.x;
        out[i].y = p.x * m->right.y + p.y * m->up.y + p.z * m->at.y + m->pos.y;
        out[i].z = p.x * m->right.z + p.y * m->up.z + p.z * m->at.z + m->pos.z;
    }
}

void KernelSlotVersusScalarLoop(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    double slotSeconds = 0, loopSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        QfVector3TransformPoints(f.out.data(), f.in.data(), kPoints, &f.matrix);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
        const double slotTime = Seconds(start);

        start = Clock::now();
        ScalarLoop(f.out.data(), f.in.data(), kPoints, &f.matrix);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
        const double loopTime = Seconds(start);
        slotSeconds += slotTime;
        loopSeconds += loopTime;
        state.SetIterationTime(slotTime);
    }
    const double n = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPoints);
    state.counters["ratio"] = slotSeconds / loopSeconds;
    state.counters["slot_ms"] = 1000 * slotSeconds / n;
    state.counters["scalar_loop_ms"] = 1000 * loopSeconds / n;
}


}  // namespace

BENCHMARK(KernelSlotVersusScalarLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
