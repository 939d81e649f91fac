// Whole A* searches against Boost.Graph's astar_search over the same graphs,
// the same 100 start-goal pairs, the same float costs and the same
// straight-line estimate, in the same run. Each iteration runs the 100
// queries through both, in alternating order (the machine is shared); the
// iteration time is ours. Counters: "ours_ms" and "boost_ms" (medians per 100
// queries), "ratio" (the median of each iteration's ours / Boost: the two
// runs of an iteration share the machine's load; goal at most 1), "ratio_fastest"
// (the fastest iteration of ours over Boost's fastest: the two times least
// disturbed by other work on a shared machine), "differing" (pairs
// whose found flag or cost differ between the two beyond float rounding,
// goal 0), "same_cost" (pairs whose float costs are identical),
// "off_reference" (pairs whose cost is not the double-precision cheapest
// within 1e-4, goal 0), "expansions" per 100 queries, and the graph's size.
//
// Boost is a benchmark-only dependency (see README, "Benchmarks").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include "ai/core/memory/allocator.h"
#include "ai/graph/graph_edge.h"
#include "ai/pathfinding/constraints/heuristic_euclidian_distance.h"
#include "ai/pathfinding/search/path_buffer.h"
#include "ai/pathfinding/search/path_search.h"
#include "bench/astar_fields.h"
#include "bench/bench_timing.h"

namespace {

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, float>>;
using BoostVertex = boost::graph_traits<BoostGraph>::vertex_descriptor;

// The straight-line estimate, in the same float arithmetic as VertexDistance.
class BoostEstimate : public boost::astar_heuristic<BoostGraph, float> {
public:
    BoostEstimate(const std::vector<Tavo::CVec3>& positions, BoostVertex goal)
        : m_positions(&positions), m_goal(goal) {}
    float operator()(BoostVertex v) const {
        const Tavo::CVec3& a = (*m_positions)[v];
        const Tavo::CVec3& b = (*m_positions)[m_goal];
        const float dx = a.x - b.x;
        const float dy = a.y - b.y;
        const float dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

private:
    const std::vector<Tavo::CVec3>* m_positions;
    BoostVertex m_goal;
};

// The library stops only when a visitor throws: at the goal's examination,
// the same moment our search stops.
struct GoalReached {};
class GoalVisitor : public boost::default_astar_visitor {
public:
    explicit GoalVisitor(BoostVertex goal) : m_goal(goal) {}
    void examine_vertex(BoostVertex u, const BoostGraph&) const {
        if (u == m_goal) throw GoalReached();
    }

private:
    BoostVertex m_goal;
};

struct Bench {
    std::unique_ptr<benchfield::Field> field;
    Tavo::CHeuristicEuclidianDistance euclid;
    Tavo::CPathBuffer path;
    std::unique_ptr<BoostGraph> boost;
    std::vector<Tavo::CVec3> positions;
    // The library's maps, made once: a query allocates nothing of its own.
    std::vector<BoostVertex> predecessor;
    std::vector<float> distance;
    std::vector<float> rank;
    std::vector<boost::default_color_type> colour;
    std::vector<BoostVertex> walk;
};

std::unique_ptr<benchfield::Field> MakeField(const std::string& name) {
    if (name == "grid4_walls") return benchfield::MakeWalledGrid4();
    if (name == "grid8_20") return benchfield::MakeScatteredGrid8(0.20, 820);
    if (name == "grid8_35") return benchfield::MakeScatteredGrid8(0.35, 835);
    return benchfield::MakeGeometric();
}

Bench& BenchOf(const std::string& name) {
    static auto* benches = new std::map<std::string, std::unique_ptr<Bench>>();
    static const bool ready = [] {
        Tavo::CHostAllocator::Instance().Setup(10, std::malloc, std::free);
        return Tavo::InitPathSearch(20000);
    }();
    (void)ready;
    std::unique_ptr<Bench>& slot = (*benches)[name];
    if (slot != nullptr) return *slot;
    slot = std::make_unique<Bench>();
    Bench& b = *slot;
    b.field = MakeField(name);
    Tavo::CSpatialGraph& graph = b.field->graph;
    graph.SetHeuristic(&b.euclid);
    const int n = graph.GetVertexCount();
    b.path.Resize(n);
    b.boost = std::make_unique<BoostGraph>(static_cast<std::size_t>(n));
    for (int v = 0; v < n; ++v) {
        const Tavo::CGraphVertex* vertex = graph.GetVertex(v);
        b.positions.push_back(vertex->GetPosition());
        for (int i = 0; i < vertex->GetOutCount(); ++i) {
            const Tavo::CGraphEdge* edge = vertex->GetOutEdge(i);
            boost::add_edge(static_cast<BoostVertex>(v), static_cast<BoostVertex>(edge->GetTo()->GetIndex()),
                            edge->GetData().length, *b.boost);
        }
    }
    b.predecessor.resize(static_cast<std::size_t>(n));
    b.distance.resize(static_cast<std::size_t>(n));
    b.rank.resize(static_cast<std::size_t>(n));
    b.colour.resize(static_cast<std::size_t>(n));
    b.walk.reserve(static_cast<std::size_t>(n));
    return b;
}

// Our search: the cost along the path in float, as the search adds it up,
// or -1 when there is none.
float OurQuery(Bench& b, int start, int goal) {
    Tavo::CSpatialGraph& graph = b.field->graph;
    if (!graph.FindPath(b.path, graph.GetVertex(start), graph.GetVertex(goal), nullptr)) return -1.0f;
    float cost = 0.0f;
    for (int i = 0; i + 1 < b.path.count; ++i) cost += graph.GetEdge(b.path.edges[i])->GetData().cost;
    return cost;
}

// The library's search, with the path walked back as a caller would.
float BoostQuery(Bench& b, int start, int goal) {
    const auto s = static_cast<BoostVertex>(start);
    const auto t = static_cast<BoostVertex>(goal);
    try {
        boost::astar_search(*b.boost, s, BoostEstimate(b.positions, t),
                            boost::predecessor_map(b.predecessor.data())
                                .distance_map(b.distance.data())
                                .rank_map(b.rank.data())
                                .color_map(b.colour.data())
                                .visitor(GoalVisitor(t)));
    } catch (const GoalReached&) {
        b.walk.clear();
        for (BoostVertex v = t; v != s; v = b.predecessor[v]) b.walk.push_back(v);
        b.walk.push_back(s);
        return b.distance[t];
    }
    return -1.0f;
}

template <class Query>
double Milliseconds(Bench& b, Query query) {
    const auto start = qfbench::Clock::now();
    for (const auto& [a, g] : b.field->pairs) benchmark::DoNotOptimize(query(b, a, g));
    return qfbench::Seconds(start) * 1e3;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void BM_AstarAgainstBoost(benchmark::State& state, const std::string& name) {
    Bench& b = BenchOf(name);
    // Answers first: both find the same pairs at the same cost.
    int differing = 0;
    int sameCost = 0;
    int offReference = 0;
    const std::uint64_t expansionsBefore = Tavo::GetPathSearchExpansions();
    for (std::size_t i = 0; i < b.field->pairs.size(); ++i) {
        const auto [start, goal] = b.field->pairs[i];
        const float ours = OurQuery(b, start, goal);
        const float theirs = BoostQuery(b, start, goal);
        const double cheapest = b.field->cheapest[i];
        if ((ours < 0.0f) != (theirs < 0.0f) || std::fabs(ours - theirs) > 1e-5f * std::max(1.0f, ours)) ++differing;
        if (ours == theirs) ++sameCost;
        if ((ours < 0.0f) != (cheapest < 0.0) || std::fabs(ours - cheapest) > 1e-4 * std::max(1.0, cheapest)) {
            ++offReference;
        }
    }
    const std::uint64_t expansions = Tavo::GetPathSearchExpansions() - expansionsBefore;
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double mine = 0.0;
        if (oursFirst) mine = Milliseconds(b, OurQuery);
        theirs.push_back(Milliseconds(b, BoostQuery));
        if (!oursFirst) mine = Milliseconds(b, OurQuery);
        ours.push_back(mine);
        ratios.push_back(mine / theirs.back());
        state.SetIterationTime(mine * 1e-3);
        oursFirst = !oursFirst;
    }
    const double oursMs = Median(ours);
    const double theirsMs = Median(theirs);
    state.counters["ours_ms"] = oursMs;
    state.counters["boost_ms"] = theirsMs;
    state.counters["ratio"] = Median(ratios);
    state.counters["ratio_fastest"] = *std::min_element(ours.begin(), ours.end()) /
                                      *std::min_element(theirs.begin(), theirs.end());
    state.counters["differing"] = differing;
    state.counters["same_cost"] = sameCost;
    state.counters["off_reference"] = offReference;
    state.counters["expansions"] = static_cast<double>(expansions);
    state.counters["vertices"] = b.field->graph.GetVertexCount();
    state.counters["edges"] = b.field->graph.GetEdgeCount();
}

BENCHMARK_CAPTURE(BM_AstarAgainstBoost, grid4_walls, std::string("grid4_walls"))
    ->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AstarAgainstBoost, grid8_20, std::string("grid8_20"))
    ->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AstarAgainstBoost, grid8_35, std::string("grid8_35"))
    ->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AstarAgainstBoost, geometric_20k, std::string("geometric_20k"))
    ->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
