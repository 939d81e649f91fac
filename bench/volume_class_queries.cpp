// Per-call costs of the volume classes' support point, support feature and
// segment query, the calls the narrow phase makes millions of times a
// second. Each class is measured against the sphere class (the cheapest of
// them) in the same iterations over the same directions and segments;
// "ratio" = class time / sphere time, and "<op>_ns" the class's own time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_timing.h"
#include "graphics/core/engine/engine.h"
#include "physics/volume/volume_box.h"
#include "physics/volume/volume_capsule.h"
#include "physics/volume/volume_cylinder.h"
#include "physics/volume/volume_plane.h"
#include "physics/volume/volume_sphere.h"
#include "physics/volume/volume_triangle.h"

namespace {

// Inputs per pass; each timed pass makes this many calls on one volume.
constexpr int kInputs = 4096;
using qfbench::Clock;
using qfbench::Seconds;

// kShapes counts the shapes and sizes both arrays indexed by Shape, so kNames must stay in this
// order.
enum Shape { kSphere, kBox, kPlane, kCapsule, kCylinder, kTriangle, kShapes };
const char* const kNames[kShapes] = {"sphere", "box", "plane", "capsule", "cylinder", "triangle"};

struct Fixture {
    alignas(16) QfpVolume volumes[kShapes];
    std::vector<QfVector3> directions, starts, ends;
    // A scratch buffer of qfpCYLINDERCAPPOINTS entries, handed to every support feature call to
    // write its points into.
    std::vector<QfpVector4> room;
    bool ready = false;

    Fixture() : directions(kInputs), starts(kInputs), ends(kInputs), room(qfpCYLINDERCAPPOINTS) {
        static int window = 1;
        if (!QfEngineInit(nullptr, 0, 0) || !QfEngineOpen(&window) || !QfEngineStart()) return;
        QfpSphereInit(&volumes[kSphere], 1.0f);
        const QfVector3 half{1.0f, 0.6f, 0.4f};
        QfpBoxInit(&volumes[kBox], &half);
        QfpVolumeSetRadius(&volumes[kBox], 0.001f);
        QfpVolumeInit(&volumes[kPlane], &QfpPlaneClass);
        QfpVolumeInit(&volumes[kCapsule], &QfpCapsuleClass);
        volumes[kCapsule].shape.words[0] = 0.8f;
        QfpVolumeSetRadius(&volumes[kCapsule], 0.3f);
        QfpVolumeInit(&volumes[kCylinder], &QfpCylinderClass);
        volumes[kCylinder].shape.words[0] = 0.5f;
        volumes[kCylinder].shape.words[1] = 0.8f;
        QfpVolumeSetRadius(&volumes[kCylinder], 0.05f);
        QfpTriangleRecord t{};
        t.v0 = {{-1, -1, 0}, 0};
        t.v1 = {{1.5f, -0.5f, 0}, 0};
        t.v2 = {{0, 1.2f, 0}, 0};
        t.normal = {{0, 0, 1}, 0};
        QfpVolumeInit(&volumes[kTriangle], &QfpTriangleClass);
        QfpTriangleRecordPut(&volumes[kTriangle], &t);
        QfpVolumeSetRadius(&volumes[kTriangle], 0.05f);
        // A fixed seed, so every run and every class sees the same directions and segments.
        std::mt19937 random(5107);
        std::normal_distribution<float> normal;
        for (int i = 0; i < kInputs; ++i) {
            // Three independent normal draws scaled to unit length give a direction spread
            // uniformly over the sphere.
            QfVector3 d{normal(random), normal(random), normal(random)};
            const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            directions[i] = {d.x / n, d.y / n, d.z / n};
            // Starts spread about 3 units from the origin and ends about 0.5, so most segments run
            // from far out to near the origin.
            starts[i] = {3 * normal(random), 3 * normal(random), 3 * normal(random)};
            ends[i] = {0.5f * normal(random), 0.5f * normal(random), 0.5f * normal(random)};
        }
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

enum Op { kSupportPoint, kSupportFeature, kSegmentQuery };
// Indexed by Op, so the order must match the enum.
const char* const kOpNames[] = {"support_point_ns", "support_feature_ns", "segment_query_ns"};

// One pass of op over every input on volume; answers a value to keep.
float Pass(Fixture& f, QfpVolume* volume, Op op) {
    // Summing a value from every result keeps the calls from being optimized away.
    float keep = 0;
    // Every call goes through the class's function table, the same indirect call for each volume
    // class.
    const QfpVolumeClass* c = volume->volumeClass;
    for (int i = 0; i < kInputs; ++i) {
        if (op == kSupportPoint) {
            QfVector3 p;
            c->supportPoint(volume, &f.directions[i], &p);
            keep += p.x;
        } else if (op == kSupportFeature) {
            QfpSupportFeature feature;
            feature.points = f.room.data();
            c->supportFeature(volume, 1, &f.directions[i], &feature);
            keep += feature.offset;
        } else {
            QfpSegmentHit hit;
            // Set first so that the sum reads a defined value even if the query does not write it.
            hit.fraction = 0;
            keep += static_cast<float>(c->segmentQuery(volume, &f.starts[i], &f.ends[i], &hit)) + hit.fraction;
        }
    }
    return keep;
}

void PerCall(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    // range(0) is the Shape and range(1) the Op, in the order Arguments registers them.
    const auto shape = static_cast<Shape>(state.range(0));
    const auto op = static_cast<Op>(state.range(1));
    state.SetLabel(kNames[shape]);
    double classSeconds = 0, sphereSeconds = 0;
    float keep = 0;
    // Each iteration times the class and then the sphere on identical inputs. Only the class time
    // is reported, so the sphere row shows a ratio near 1.
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        keep += Pass(f, &f.volumes[shape], op);
        benchmark::ClobberMemory();
        const double classTime = Seconds(start);
        start = Clock::now();
        keep += Pass(f, &f.volumes[kSphere], op);
        benchmark::ClobberMemory();
        sphereSeconds += Seconds(start);
        classSeconds += classTime;
        state.SetIterationTime(classTime);
    }
    // One sink after the loop covers every summed result.
    benchmark::DoNotOptimize(keep);
    const double calls = static_cast<double>(state.iterations()) * kInputs;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["ratio"] = classSeconds / sphereSeconds;
    // For example, 0.004 s of class time over 10 iterations is 40960 calls, about 97.7 ns per
    // call.
    state.counters[kOpNames[op]] = 1e9 * classSeconds / calls;
}

// Three ops by six shapes makes 18 benchmarks, grouped by op.
void Arguments(benchmark::internal::Benchmark* b) {
    for (int op = kSupportPoint; op <= kSegmentQuery; ++op) {
        for (int shape = kSphere; shape < kShapes; ++shape) b->Args({shape, op});
    }
}

}  // namespace

// MinTime 0.3 counts only the class halves of each iteration.
BENCHMARK(PerCall)->Apply(Arguments)->UseManualTime()->Unit(benchmark::kNanosecond)->MinTime(0.3);
