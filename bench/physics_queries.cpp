// Per-call costs of two of the physics engine's heavier helpers, each against
// a cheap relative measured in the same iterations over the same inputs:
// - principal axes of an inertia tensor (cyclic Jacobi and the axes
//   quaternion) against building a tensor from principal axes;
//   "ratio" = principal axes time / tensor building time;
// - the segment-torus test (a quartic solved by polynomial roots) against
//   the segment-sphere test (a closed form); "ratio" = torus / sphere.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_timing.h"
#include "graphics/core/engine/engine.h"
#include "physics/utils/physics_math.h"
#include "physics/volume/volume_segment_utils.h"

namespace {

// Each timed loop makes kInputs calls, so per-call nanoseconds come out as 1e9 × total seconds /
// (iterations × 4096).
constexpr int kInputs = 4096;
using qfbench::Clock;
using qfbench::Seconds;

// The segment runs from start to start + move, and it is tested against a torus at centre around
// the unit axis, with the major and minor radii.
struct Segment {
    QfVector3 start, move, centre, axis;
    float major, minor;
};

// Built once and shared by both benchmarks. ready is set only after the engine has started and
// every input is filled. tensors holds input i's nine floats from 9 * i.
struct Fixture {
    std::vector<QfpMassProps> principal;
    std::vector<float> tensors;  // 9 per input
    std::vector<Segment> segments;
    bool ready = false;

    Fixture() : principal(kInputs), tensors(9 * kInputs), segments(kInputs) {
        static int window = 1;
        // If any engine step fails, ready stays false and both benchmarks skip with an error.
        if (!QfEngineInit(nullptr, 0, 0) || !QfEngineOpen(&window) || !QfEngineStart()) return;
        // The fixed seed gives every run the same inputs.
        std::mt19937 random(5143);
        std::normal_distribution<float> normal;
        std::uniform_real_distribution<float> uniform(0.1f, 10.0f);
        for (int i = 0; i < kInputs; ++i) {
            // Four normal draws divided by their length give a uniformly distributed unit
            // quaternion.
            QfQuat q{normal(random), normal(random), normal(random), normal(random)};
            const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            principal[i] = {{uniform(random), uniform(random), uniform(random)}, {q.x / n, q.y / n, q.z / n, q.w / n}};
            // Each tensor is built from known principal props, so principal axes always runs on a
            // tensor whose answer exists.
            QfpMathInertiaFromPrincipal(&tensors[9 * i], &principal[i]);
            QfVector3 axis{normal(random), normal(random), normal(random)};
            const float a = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
            const QfVector3 start{normal(random) * 3, normal(random) * 3, normal(random) * 3};
            // move = -2 × start, so the segment ends at the mirror of its start through the
            // origin. For example, start (1, 2, 0) gives move (-2, -4, 0) and end (-1, -2, 0).
            // Every segment therefore passes through the centre of the torus, which has radii 1
            // and 0.3.
            segments[i] = {start, {-start.x * 2, -start.y * 2, -start.z * 2}, {0, 0, 0},
                           {axis.x / a, axis.y / a, axis.z / a}, 1.0f, 0.3f};
        }
        ready = true;
    }
    ~Fixture() {
        qfbench::StopEngine();
    }
};

// As a function-local static, the fixture is built on the first call, by whichever benchmark runs
// first, and it is destroyed at exit.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void PrincipalAxesPerCall(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    double axesSeconds = 0, tensorSeconds = 0;
    std::vector<float> rebuilt(9 * kInputs);
    std::vector<QfpMassProps> found(kInputs);
    // Both loops run in every iteration. Only the principal-axes loop becomes the manual iteration
    // time; the tensor-building time only feeds the ratio and its own counter.
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kInputs; ++i) QfpMathPrincipalAxes(&found[i], &f.tensors[9 * i]);
        // DoNotOptimize with ClobberMemory keeps the results' stores from being dropped or moved
        // past the clock read.
        benchmark::DoNotOptimize(found.data());
        benchmark::ClobberMemory();
        const double axesTime = Seconds(start);

        start = Clock::now();
        for (int i = 0; i < kInputs; ++i) QfpMathInertiaFromPrincipal(&rebuilt[9 * i], &f.principal[i]);
        benchmark::DoNotOptimize(rebuilt.data());
        benchmark::ClobberMemory();
        tensorSeconds += Seconds(start);
        axesSeconds += axesTime;
        state.SetIterationTime(axesTime);
    }
    const double calls = static_cast<double>(state.iterations()) * kInputs;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    // A ratio above 1 means principal axes is slower. For example, 2e-3 s against 5e-4 s gives 4.
    state.counters["ratio"] = axesSeconds / tensorSeconds;
    state.counters["principal_axes_ns"] = 1e9 * axesSeconds / calls;
    state.counters["tensor_from_axes_ns"] = 1e9 * tensorSeconds / calls;
}

void SegmentTorusPerCall(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    double torusSeconds = 0, sphereSeconds = 0;
    // hits sums the results of both tests so that no call's result goes unused. fraction is
    // shared, and only its last value survives.
    int hits = 0;
    for (auto _ : state) {
        QfpFraction fraction{};
        Clock::time_point start = Clock::now();
        for (const Segment& s : f.segments) {
            hits += QfpVolumeUtilsSegmentTorus(&fraction, &s.start, &s.move, &s.centre, &s.axis, s.major, s.minor);
        }
        benchmark::DoNotOptimize(fraction);
        const double torusTime = Seconds(start);

        start = Clock::now();
        for (const Segment& s : f.segments) {
            // A radius of major + minor (1.3) gives the sphere that encloses the torus.
            hits += QfpVolumeUtilsSegmentSphere(&fraction, &s.start, &s.move, &s.centre, s.major + s.minor);
        }
        benchmark::DoNotOptimize(fraction);
        sphereSeconds += Seconds(start);
        torusSeconds += torusTime;
        state.SetIterationTime(torusTime);
    }
    benchmark::DoNotOptimize(hits);
    const double calls = static_cast<double>(state.iterations()) * kInputs;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["ratio"] = torusSeconds / sphereSeconds;
    state.counters["segment_torus_ns"] = 1e9 * torusSeconds / calls;
    state.counters["segment_sphere_ns"] = 1e9 * sphereSeconds / calls;
}

}  // namespace

// With manual time, the reported time per iteration covers only the principal-axes or torus loop.
// Each benchmark runs for at least one second.
BENCHMARK(PrincipalAxesPerCall)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(SegmentTorusPerCall)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
