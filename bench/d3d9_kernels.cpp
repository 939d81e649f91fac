// The Direct3D 9 driver's transform kernels on 1,000,000 points (or
// vectors) against the core's scalar kernel of the same kind, timed in the
// same iterations. "ratio" = kernel time / scalar time (below 1: the kernel
// is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/bench_timing.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector.h"
#include "graphics/d3d9/device/transform_kernels.h"

namespace {

// Each timed call transforms this many points, and the buffers in Data are sized to match.
constexpr int kPoints = 1000000;
using qfbench::Clock;
using qfbench::Seconds;

// Input points, output buffer and matrix, all shared by the six benchmarks; every call overwrites
// the whole of out.
struct Data {
    std::vector<QfVector3> in;
    std::vector<QfVector3> out;
    // Aligned to 16 bytes, the width of an SSE register.
    alignas(16) QfMatrix matrix{};

    Data() : in(kPoints), out(kPoints) {
        for (int i = 0; i < kPoints; ++i) {
            // The x values repeat every 1000 points, the y values every 37 and the z values every
            // 101. For example, i = 1234 gives x = 234 * 0.01 = 2.34, y = 13 - 18 = -5 and z = 22
            // * 0.5 = 11.
            in[i] = {float(i % 1000) * 0.01f, float(i % 37) - 18.0f, float(i % 101) * 0.5f};
        }
        matrix.right = {0.8f, 0.1f, -0.59f};
        matrix.up = {-0.2f, 0.97f, 0.1f};
        matrix.at = {0.56f, 0.2f, 0.8f};
        // The translation is non-zero, so it contributes to the output.
        matrix.pos = {4.0f, -2.0f, 9.0f};
    }
};

Data& Shared() {
    // Built on the first call, before any timing starts, and reused by every later benchmark.
    static Data data;
    return data;
}

// Times a kernel against the scalar kernel that does the same work (points
// against points, vectors against vectors).
void Compare(benchmark::State& state, QfTransformPointsFunc kernel, QfTransformPointsFunc scalar) {
    Data& d = Shared();
    double kernelTime = 0.0, scalarTime = 0.0;
    for (auto _ : state) {
        auto t = Clock::now();
        // The kernel and the scalar kernel run back to back in the same iteration on the same
        // input, so both see the same cache state.
        kernel(d.out.data(), d.in.data(), kPoints, &d.matrix);
        // Keeps the written buffer observable, so the call cannot be dropped as dead work.
        benchmark::DoNotOptimize(d.out.data());
        kernelTime += Seconds(t);
        t = Clock::now();
        scalar(d.out.data(), d.in.data(), kPoints, &d.matrix);
        benchmark::DoNotOptimize(d.out.data());
        scalarTime += Seconds(t);
    }
    benchmark::ClobberMemory();
    // For example, 2 ms for the kernel against 8 ms for the scalar kernel gives 0.25.
    state.counters["ratio"] = kernelTime / scalarTime;
    // The average milliseconds per iteration, that is, per million points.
    state.counters["kernel_ms"] = 1000.0 * kernelTime / static_cast<double>(state.iterations());
    state.counters["scalar_ms"] = 1000.0 * scalarTime / static_cast<double>(state.iterations());
}

void BM_PointsSSE(benchmark::State& state) { Compare(state, QfD3D9TransformPointsSSE, QfTransformPointsDefault); }
void BM_PointsSSE2(benchmark::State& state) { Compare(state, QfD3D9TransformPointsSSE2, QfTransformPointsDefault); }
void BM_PointsX87(benchmark::State& state) { Compare(state, QfTransformPointsX87, QfTransformPointsDefault); }
void BM_VectorsSSE(benchmark::State& state) { Compare(state, QfD3D9TransformVectorsSSE, QfTransformVectorsDefault); }
void BM_VectorsSSE2(benchmark::State& state) {
    Compare(state, QfD3D9TransformVectorsSSE2, QfTransformVectorsDefault);
}
void BM_VectorsX87(benchmark::State& state) { Compare(state, QfTransformVectorsX87, QfTransformVectorsDefault); }

}  // namespace

BENCHMARK(BM_PointsSSE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointsSSE2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointsX87)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorsSSE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorsSSE2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorsX87)->Unit(benchmark::kMillisecond);
