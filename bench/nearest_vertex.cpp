// Nearest-vertex queries on random graphs of 1,000 to 20,000 vertices: the
// find-nearest data's query against a brute-force scan of every vertex for
// the same points, measured in the same run. Both must give the same answers
// (the same distance); the counter "speedup" is brute force / find-nearest,
// "speedup_vs_flat" the same against a scan of flat coordinate arrays (the
// fastest plain scan: no pointer per vertex to follow).
#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "ai/core/memory/allocator.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/nearest_vertex.h"
#include "ai/graph/spatial_graph.h"

namespace {

using Tavo::CGraphVertex;
using Tavo::CVec3;

constexpr int kQueries = 4096;
constexpr float kHeightWindow = 2.0f;

// Vertices on a jittered grid of 1 m cells, heights 0 to 1, each linked both
// ways to its left and lower neighbours; query points over the same field.
struct Field {
    std::unique_ptr<Tavo::CSpatialGraph> graph;
    std::unique_ptr<Tavo::CFindNearestData> nearest;
    std::vector<CVec3> queries;
    // The positions copied into three flat arrays, for the second baseline.
    std::vector<float> x, y, z;
};

void Link(Tavo::CSpatialGraph& graph, CGraphVertex* a, CGraphVertex* b) {
    const float d = Tavo::VertexDistance(*a, *b);
    graph.AddEdge(Tavo::CEdgeData(d, d), a, b, -1);
    graph.AddEdge(Tavo::CEdgeData(d, d), b, a, -1);
}

Field& FieldOf(int vertices) {
    // Kept to the end of the process: the engine's memory goes first.
    static auto* fields = new std::map<int, Field>();
    Field& field = (*fields)[vertices];
    if (field.graph != nullptr) return field;
    static const bool ready = [] {
        Tavo::CHostAllocator::Instance().Setup(10, std::malloc, std::free);
        return true;
    }();
    (void)ready;
    std::mt19937 random(static_cast<unsigned>(vertices));
    std::uniform_real_distribution<float> jitter(0.0f, 0.8f);
    std::uniform_real_distribution<float> height(0.0f, 1.0f);
    int side = 1;
    while (side * side < vertices) ++side;
    field.graph.reset(new Tavo::CSpatialGraph());
    for (int i = 0; i < vertices; ++i) {
        const int row = i / side;
        const int column = i % side;
        CGraphVertex* v = field.graph->AddVertexAt(CVec3(column + jitter(random), height(random), row + jitter(random)));
        if (column > 0) Link(*field.graph, v, field.graph->GetVertex(i - 1));
        if (row > 0) Link(*field.graph, v, field.graph->GetVertex(i - side));
    }
    for (int i = 0; i < vertices; ++i) {
        const CVec3& p = field.graph->GetVertex(i)->GetPosition();
        field.x.push_back(p.x);
        field.y.push_back(p.y);
        field.z.push_back(p.z);
    }
    field.nearest.reset(new Tavo::CFindNearestData(field.graph.get()));
    field.nearest->Compute();
    std::uniform_real_distribution<float> across(0.0f, static_cast<float>(side));
    for (int q = 0; q < kQueries; ++q) field.queries.emplace_back(across(random), height(random), across(random));
    return field;
}

float DistanceSquared(const CVec3& a, const CGraphVertex* v) {
    const CVec3& b = v->GetPosition();
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

// The baseline: every vertex looked at.
const CGraphVertex* BruteForce(const Tavo::CSpatialGraph& graph, const CVec3& p) {
    const CGraphVertex* best = nullptr;
    float bestD = 0.0f;
    for (int i = 0; i <= graph.GetLastVertexIndex(); ++i) {
        const CGraphVertex* v = graph.GetVertex(i);
        const float d = DistanceSquared(p, v);
        if (best == nullptr || d < bestD) best = v, bestD = d;
    }
    return best;
}

// The second baseline: the same scan over flat arrays of coordinates, which
// the compiler can vectorise; the answer is the index of the first nearest.
const CGraphVertex* FlatScan(const Field& field, const CVec3& p) {
    const std::size_t n = field.x.size();
    std::size_t best = 0;
    float bestD = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const float dx = p.x - field.x[i];
        const float dy = p.y - field.y[i];
        const float dz = p.z - field.z[i];
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < bestD) best = i, bestD = d;
    }
    return field.graph->GetVertex(static_cast<std::int32_t>(best));
}

const CGraphVertex* FindNearest(Field& field, const CVec3& p) {
    return Tavo::FindNearestVisibleVertex(p, nullptr, kHeightWindow, field.nearest.get(), false, false);
}

// The best of five passes over the query points: the machine is shared.
template <class Query>
double SecondsPerQuery(Field& field, Query query) {
    double best = 1e30;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        for (const CVec3& p : field.queries) benchmark::DoNotOptimize(query(p));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) best = seconds;
    }
    return best / kQueries;
}

void BM_BruteForceScan(benchmark::State& state) {
    Field& field = FieldOf(static_cast<int>(state.range(0)));
    std::size_t q = 0;
    for (auto _ : state) benchmark::DoNotOptimize(BruteForce(*field.graph, field.queries[q++ % kQueries]));
}

void BM_FindNearestData(benchmark::State& state) {
    Field& field = FieldOf(static_cast<int>(state.range(0)));
    std::size_t q = 0;
    for (auto _ : state) benchmark::DoNotOptimize(FindNearest(field, field.queries[q++ % kQueries]));
    // The same answers, and the baseline over the same points in this run.
    int differing = 0;
    for (const CVec3& p : field.queries) {
        const CGraphVertex* a = FindNearest(field, p);
        const CGraphVertex* b = BruteForce(*field.graph, p);
        if (a == nullptr || DistanceSquared(p, a) != DistanceSquared(p, b)) ++differing;
    }
    const double brute = SecondsPerQuery(field, [&](const CVec3& p) { return BruteForce(*field.graph, p); });
    const double flat = SecondsPerQuery(field, [&](const CVec3& p) { return FlatScan(field, p); });
    const double fast = SecondsPerQuery(field, [&](const CVec3& p) { return FindNearest(field, p); });
    for (const CVec3& p : field.queries) {
        if (DistanceSquared(p, FlatScan(field, p)) != DistanceSquared(p, BruteForce(*field.graph, p))) ++differing;
    }
    state.counters["speedup"] = brute / fast;
    state.counters["speedup_vs_flat"] = flat / fast;
    state.counters["brute_us"] = brute * 1e6;
    state.counters["flat_us"] = flat * 1e6;
    state.counters["fast_us"] = fast * 1e6;
    state.counters["differing"] = differing;
    state.counters["radius"] = field.graph->GetRadius();
}

BENCHMARK(BM_BruteForceScan)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindNearestData)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
