// Whole A* searches on a 128 x 128 grid graph with obstacles: one corner to
// corner search and 100 random pairs of open cells. Reported: vertex
// expansions per second; the expansions of the Euclidean heuristic against
// the same search with the zero heuristic (the order Dijkstra's algorithm
// expands in); the time against the tests' reference Dijkstra over the same
// pairs in the same run ("vs_dijkstra" = Dijkstra time / A* time); and the
// host allocations per search after the first ("allocs_per_call", goal 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "ai/core/memory/allocator.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/constraints/heuristic_euclidian_distance.h"
#include "ai/pathfinding/search/path_buffer.h"
#include "ai/pathfinding/search/path_search.h"
#include "ai/pathfinding/constraints/zero_heuristic.h"
#include "bench/astar_fields.h"
#include "bench/bench_timing.h"
#include "tests/ai/pathfinding/path_reference.h"

namespace {

std::size_t gAllocations = 0;

void* CountedAllocate(std::size_t bytes) {
    ++gAllocations;
    return std::malloc(bytes);
}

struct Field {
    std::unique_ptr<benchfield::Field> grid;
    Tavo::CSpatialGraph& graph;
    Tavo::CHeuristicEuclidianDistance euclid;
    Tavo::CZeroHeuristic zero;
    Tavo::CPathBuffer path;
    std::vector<std::pair<int, int>>& pairs;

    explicit Field(std::unique_ptr<benchfield::Field> made)
        : grid(std::move(made)), graph(grid->graph), pairs(grid->pairs) {}
};

// Obstacles: a quarter of the cells at random, plus walls with gaps every
// 16 rows; the corners stay open. Pairs are open cells joined by a path.
Field& TheField() {
    static Field* field = [] {
        Tavo::CHostAllocator::Instance().Setup(10, CountedAllocate, std::free);
        auto* f = new Field(benchfield::MakeWalledGrid4());
        Tavo::InitPathSearch(benchfield::kSide * benchfield::kSide);
        f->path.Resize(benchfield::kSide * benchfield::kSide);
        return f;
    }();
    return *field;
}

std::uint64_t RunPairs(Field& f, Tavo::CHeuristic* heuristic) {
    f.graph.SetHeuristic(heuristic);
    const std::uint64_t before = Tavo::GetPathSearchExpansions();
    for (const auto& [a, b] : f.pairs) {
        const bool found = f.graph.FindPath(f.path, f.graph.GetVertex(a), f.graph.GetVertex(b), nullptr);
        benchmark::DoNotOptimize(found);
    }
    return Tavo::GetPathSearchExpansions() - before;
}

void BM_AstarWhole(benchmark::State& state) {
    Field& f = TheField();
    RunPairs(f, &f.euclid);  // the first calls
    const std::size_t allocationsBefore = gAllocations;
    std::uint64_t expansions = 0;
    std::size_t searches = 0;
    for (auto _ : state) {
        expansions += RunPairs(f, &f.euclid);
        searches += f.pairs.size();
    }
    const double allocations = static_cast<double>(gAllocations - allocationsBefore);
    state.counters["expansions_per_s"] = benchmark::Counter(static_cast<double>(expansions), benchmark::Counter::kIsRate);
    state.counters["allocs_per_call"] = allocations / static_cast<double>(searches);
    // The same pairs with the zero heuristic: Dijkstra's expansions.
    const std::uint64_t perRunAstar = RunPairs(f, &f.euclid);
    const std::uint64_t perRunZero = RunPairs(f, &f.zero);
    state.counters["astar_expansions"] = static_cast<double>(perRunAstar);
    state.counters["dijkstra_expansions"] = static_cast<double>(perRunZero);
    state.counters["expansion_ratio"] = static_cast<double>(perRunZero) / static_cast<double>(perRunAstar);
    // The tests' reference Dijkstra over the same pairs, best of 3 runs, and
    // the A* time of one run, best of 3.
    double dijkstra = 1e30;
    double astar = 1e30;
    for (int pass = 0; pass < 3; ++pass) {
        auto t = qfbench::Clock::now();
        for (const auto& pair : f.pairs) benchmark::DoNotOptimize(pathtest::Dijkstra(f.graph, pair.first));
        dijkstra = std::min(dijkstra, qfbench::Seconds(t));
        t = qfbench::Clock::now();
        RunPairs(f, &f.euclid);
        astar = std::min(astar, qfbench::Seconds(t));
    }
    state.counters["astar_ms"] = astar * 1e3;
    state.counters["dijkstra_ms"] = dijkstra * 1e3;
    state.counters["vs_dijkstra"] = dijkstra / astar;
}

BENCHMARK(BM_AstarWhole)->Unit(benchmark::kMillisecond);

}  // namespace
