// Collision queries on two level-sized worlds, each against the brute force
// in the same iterations over the same inputs: every triangle of every
// sector tested on its own.
// - "dense": 60 x 60 units, 8 sectors of 750 random triangles (floor
//   pieces and clutter up to 4 units high);
// - "arena": the game's generated arena (demo/content/arena.level), walls
//   and blocks standing on a 4-unit grid, its splits on the grid lines;
// both with a collision tree in every sector. Workloads:
// - line of sight: segments of 5 to 30 units at eye height, as soldiers
//   look and shoot; "speedup" = brute-force time / tree-walk time;
// - soldier spheres: radius 0.4 to 0.85 around walking height, as the
//   physics and the framework ask every frame; "speedup" likewise.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/streams/stream.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/collision/collision_query.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_plugin.h"
#include "tools/level_generator/level_description.h"
#include "tools/level_generator/level_file.h"
#include "tools/scene_writer/dense_world.h"
#include "tools/scene_writer/world_writer.h"

namespace {

// Both fixtures build this many lines and this many spheres once, and every iteration runs all of
// one kind, so the per-query counters divide by iterations times kQueries.
constexpr int kQueries = 2048;
using qfbench::Clock;
using qfbench::Seconds;

// One world and its queries. The world stays null when any step of set-up fails, and Compare then
// skips with an error instead of timing.
struct Fixture {
    QfWorld* world = nullptr;
    std::vector<QfWorldSector*> sectors;
    std::vector<QfCollisionPrimitive> lines, spheres;
    int64_t triangles = 0;

    // Without a started engine the fixture stays empty. Otherwise the world data is made from the
    // level file or generated, written to chunk bytes in memory, and read back as an engine world.
    Fixture(bool engineStarted, bool arena) {
        if (!engineStarted) return;
        qfscene::WorldData data;
        if (arena) {
            std::ifstream in(QF_ARENA_LEVEL, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            qflevel::LevelDescription level;
            std::string error;
            // A failed parse or level build returns here with world still null.
            if (!qflevel::ParseLevel(text, &level, &error) || !qflevel::BuildLevelWorld(level, &data, &error)) return;
        } else {
            data = qfscene::GenerateDenseWorld(2026, 3, 750, 30.0f);
        }
        {
            // The trees are built into the data before it is written, so the world read back has a
            // collision tree in every sector for the tree walk to use. The brute force never looks
            // at them.
            if (!qfscene::BuildCollisionTrees(&data.root)) return;
            qfscene::ChunkWriter out;
            if (!qfscene::WriteWorld(out, data)) return;
            // The bytes must stay alive while the stream reads from them. The stream is closed
            // before this block ends and frees them.
            std::vector<uint8_t> bytes = out.Take();
            QfMemoryBlock block{bytes.data(), bytes.size()};
            QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
            // The world is read only when the world chunk is found; the stream is closed either
            // way.
            if (stream && QfStreamFindChunk(stream, qfCHUNKWORLD, nullptr, nullptr)) world = QfWorldStreamRead(stream);
            if (stream) QfStreamClose(stream, nullptr);
        }
        if (!world) return;
        // The callback gets this fixture back through the data pointer and collects every sector.
        QfWorldForAllWorldSectors(
            world, [](QfWorldSector* s, void* d) { static_cast<Fixture*>(d)->sectors.push_back(s); }, this);
        for (QfWorldSector* s : sectors) triangles += s->numTriangles;
        // Each fixture seeds its own generator with the same value and draws in the same order, so
        // the dense world and the arena get identical queries.
        std::mt19937 random(109);
        std::uniform_real_distribution<float> x(-30.0f, 30.0f), unit(0.0f, 1.0f), turn(0.0f, 6.2831853f);
        for (int i = 0; i < kQueries; ++i) {
            // Eye height is 0.5 to 2 units, with x and z each within 30 units of the origin.
            const QfVector3 eye{x(random), 0.5f + 1.5f * unit(random), x(random)};
            const float length = 5.0f + 25.0f * unit(random), angle = turn(random);
            QfCollisionPrimitive line{};
            line.type = qfCOLLPRIMITIVELINE;
            // The end is the eye moved by the length along the angle on the ground, with its
            // height shifted by at most 0.5 either way. For example, angle 0 and length 10 from
            // (0, 1, 0) gives an end near (10, 1, 0).
            line.shape.line = {eye, {eye.x + length * std::cos(angle), eye.y + (unit(random) - 0.5f), eye.z + length * std::sin(angle)}};
            lines.push_back(line);
            QfCollisionPrimitive sphere{};
            sphere.type = qfCOLLPRIMITIVESPHERE;
            // The centre is 0.3 to 1.3 units high, and the radius is 0.4 to 0.85.
            sphere.shape.sphere = {{x(random), 0.3f + unit(random), x(random)}, 0.4f + 0.45f * unit(random)};
            spheres.push_back(sphere);
        }
    }
    ~Fixture() {
        if (world) QfWorldDestroy(world);
    }
};

// The engine outlives both worlds.
struct Engine {
    bool started = false;
    Engine() {
        static int window = 1;
        // The && chain stops at the first failing step, so started is true only if every step
        // succeeds. window is static so its address stays valid after the constructor returns.
        started = QfEngineInit(nullptr, 0, 0) && QfWorldPluginAttach() && QfCollisionPluginAttach() &&
                  QfEngineOpen(&window) && QfEngineStart();
    }
    ~Engine() { qfbench::StopEngine(); }
};

// Function-local statics are destroyed in reverse order of construction, so both worlds are
// destroyed before the engine stops. The first call, from either workload, builds both fixtures.
Fixture& Shared(bool arena) {
    static Engine engine;
    static Fixture dense(engine.started, false), level(engine.started, true);
    return arena ? level : dense;
}

// Adds one to the 64-bit counter passed as data for each triangle the query reports.
QfCollisionPrimitive* CountHit(QfCollisionPrimitive* p, QfWorldSector*, QfCollisionTriangle*, float, void* data) {
    ++*static_cast<int64_t*>(data);
    return p;
}

// Every triangle of every sector, as a caller without trees would test them.
int64_t BruteForce(const Fixture& f, const QfCollisionPrimitive& p) {
    int64_t hits = 0;
    for (const QfWorldSector* s : f.sectors) {
        for (int32_t t = 0; t < s->numTriangles; ++t) {
            const QfTriangle& tri = s->triangles[t];
            const QfVector3* a = &s->vertices[tri.vertIndex[0]];
            const QfVector3* b = &s->vertices[tri.vertIndex[1]];
            const QfVector3* c = &s->vertices[tri.vertIndex[2]];
            if (p.type == qfCOLLPRIMITIVELINE) {
                // The line test takes a direction, end minus start, instead of the end point.
                const QfVector3 d{p.shape.line.end.x - p.shape.line.start.x, p.shape.line.end.y - p.shape.line.start.y,
                                  p.shape.line.end.z - p.shape.line.start.z};
                float distance;
                hits += QfCollisionLineTriangleTest(&p.shape.line.start, &d, a, b, c, &distance);
            } else {
                QfVector3 normal;
                float distance;
                hits += QfCollisionSphereTriangleTest(&p.shape.sphere, a, b, c, &normal, &distance);
            }
        }
    }
    return hits;
}

void Compare(benchmark::State& state, bool arena, bool lines) {
    Fixture& f = Shared(arena);
    std::vector<QfCollisionPrimitive>& queries = lines ? f.lines : f.spheres;
    if (!f.world) {
        state.SkipWithError("set-up failed");
        return;
    }
    double treeSeconds = 0, bruteSeconds = 0;
    int64_t treeHits = 0, bruteHits = 0;
    // Hit counts and both time totals build up over all iterations. Only the tree time is reported
    // as the iteration time; the brute-force time only feeds the counters.
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (QfCollisionPrimitive& p : queries) QfCollisionWorldQuery(f.world, &p, CountHit, &treeHits);
        benchmark::DoNotOptimize(treeHits);
        const double treeTime = Seconds(start);
        start = Clock::now();
        for (const QfCollisionPrimitive& p : queries) bruteHits += BruteForce(f, p);
        benchmark::DoNotOptimize(bruteHits);
        bruteSeconds += Seconds(start);
        treeSeconds += treeTime;
        state.SetIterationTime(treeTime);
    }
    // The totals match only if both ways count the same triangles for every query.
    if (treeHits != bruteHits) state.SkipWithError("the tree walk and the brute force disagree");
    const double calls = static_cast<double>(state.iterations()) * kQueries;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    // For example, 2 s of brute force against 0.1 s of tree walks gives a speedup of 20.
    state.counters["speedup"] = bruteSeconds / treeSeconds;
    state.counters["tree_ns"] = 1e9 * treeSeconds / calls;
    state.counters["brute_ns"] = 1e9 * bruteSeconds / calls;
    state.counters["triangles"] = static_cast<double>(f.triangles);
    state.counters["hits_per_query"] = static_cast<double>(treeHits) / calls;
}

// An argument of 0 selects the dense world and 1 selects the arena.
void LineOfSight(benchmark::State& state) { Compare(state, state.range(0) != 0, true); }
void SoldierSpheres(benchmark::State& state) { Compare(state, state.range(0) != 0, false); }

}  // namespace

BENCHMARK(LineOfSight)->ArgName("arena")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(SoldierSpheres)->ArgName("arena")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
