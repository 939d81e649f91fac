// The graphs the A* benchmarks search, each with its start-goal pairs:
// the 4-neighbour grid with walls the open list was first tuned on, 8-neighbour
// grids with scattered obstacles, and a random geometric graph of a level's
// size with one-way edges and costs above the straight-line length. Pairs
// that cannot be joined are part of the workload: such a search visits all
// that the start reaches before it answers no path.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "ai/graph/graph_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "tests/ai/pathfinding/path_reference.h"

namespace benchfield {

constexpr int kSide = 128;
constexpr int kPairs = 100;

// A graph priced by its length fields (the shortest-path constraint).
struct Field {
    Field() { graph.SetConstraint(&shortest); }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    Tavo::CConstraintShortestPath shortest;
    Tavo::CSpatialGraph graph;
    std::vector<std::pair<int, int>> pairs;
    // The cheapest cost of each pair in double (pathtest::kNoPath when none).
    std::vector<double> cheapest;
};

// Vertex i at (i % side, 0, i / side); a blocked cell gets no edge.
inline void AddGridVertices(Tavo::CSpatialGraph& graph, int side) {
    for (int i = 0; i < side * side; ++i) {
        graph.AddVertexAt(Tavo::CVec3(static_cast<float>(i % side), 0.0f, static_cast<float>(i / side)));
    }
}

inline void LinkBothWays(Tavo::CSpatialGraph& graph, int a, int b, float length) {
    Tavo::CGraphVertex* va = graph.GetVertex(a);
    Tavo::CGraphVertex* vb = graph.GetVertex(b);
    graph.AddEdge(Tavo::CEdgeData(length, length), va, vb, -1);
    graph.AddEdge(Tavo::CEdgeData(length, length), vb, va, -1);
}

// Links each open cell to its 8 neighbours; a diagonal step needs both
// cells it passes between open (no corner cutting).
inline void BuildGrid8(Tavo::CSpatialGraph& graph, int side, const std::vector<bool>& blocked) {
    AddGridVertices(graph, side);
    auto open = [&](int row, int column) {
        return row >= 0 && row < side && column >= 0 && column < side && !blocked[static_cast<std::size_t>(row * side + column)];
    };
    const float diagonal = std::sqrt(2.0f);
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            if (!open(row, column)) continue;
            const int i = row * side + column;
            if (open(row, column + 1)) LinkBothWays(graph, i, i + 1, 1.0f);
            if (open(row + 1, column)) LinkBothWays(graph, i, i + side, 1.0f);
            if (open(row + 1, column + 1) && open(row, column + 1) && open(row + 1, column)) {
                LinkBothWays(graph, i, i + side + 1, diagonal);
            }
            if (open(row + 1, column - 1) && open(row, column - 1) && open(row + 1, column)) {
                LinkBothWays(graph, i, i + side - 1, diagonal);
            }
        }
    }
}

// `reachable` pairs whose goal the start reaches, then the rest of kPairs
// whose goal it does not; every start reaches at least a quarter of the
// graph, so a failed search is a long one.
inline void ChoosePairs(Field& field, int reachable, std::mt19937& random) {
    const int n = field.graph.GetVertexCount();
    auto pick = [&] { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    while (static_cast<int>(field.pairs.size()) < kPairs) {
        const int a = pick();
        const std::vector<double> from = pathtest::Dijkstra(field.graph, a);
        int reached = 0;
        for (double d : from) reached += d >= 0.0 ? 1 : 0;
        if (reached < n / 4) continue;
        const bool wantReachable = static_cast<int>(field.pairs.size()) < reachable;
        for (int tries = 0; tries < 100000; ++tries) {
            const int b = pick();
            if (b != a && (from[static_cast<std::size_t>(b)] >= 0.0) == wantReachable) {
                field.pairs.push_back({a, b});
                field.cheapest.push_back(from[static_cast<std::size_t>(b)]);
                break;
            }
        }
    }
    // Failed searches spread among the others, as in play.
    std::vector<std::size_t> order(field.pairs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<std::pair<int, int>> pairs;
    std::vector<double> cheapest;
    for (std::size_t i : order) {
        pairs.push_back(field.pairs[i]);
        cheapest.push_back(field.cheapest[i]);
    }
    field.pairs = std::move(pairs);
    field.cheapest = std::move(cheapest);
}

// The field the sorted open list was chosen on: a quarter of the cells
// blocked at random plus walls with gaps every 16 rows, 4 neighbours, the
// corner-to-corner pair and 100 random pairs of the corner's component.
inline std::unique_ptr<Field> MakeWalledGrid4() {
    auto field = std::make_unique<Field>();
    std::mt19937 random(128);
    std::vector<bool> blocked(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) {
        const int row = i / kSide;
        const int column = i % kSide;
        blocked[static_cast<std::size_t>(i)] = random() % 4 == 0 || (row % 16 == 8 && column % 32 != 5);
    }
    blocked[0] = blocked[kSide * kSide - 1] = false;
    pathtest::BuildGrid(field->graph, kSide, blocked);
    const std::vector<double> fromCorner = pathtest::Dijkstra(field->graph, 0);
    field->pairs.push_back({0, kSide * kSide - 1});
    while (static_cast<int>(field->pairs.size()) < kPairs + 1) {
        const int a = static_cast<int>(random() % (kSide * kSide));
        const int b = static_cast<int>(random() % (kSide * kSide));
        if (a != b && fromCorner[static_cast<std::size_t>(a)] >= 0.0 && fromCorner[static_cast<std::size_t>(b)] >= 0.0) {
            field->pairs.push_back({a, b});
        }
    }
    for (const auto& [a, b] : field->pairs) {
        field->cheapest.push_back(pathtest::Dijkstra(field->graph, a)[static_cast<std::size_t>(b)]);
    }
    return field;
}

// The 128 x 128 grid with the given share of cells blocked at random.
inline std::unique_ptr<Field> MakeScatteredGrid8(double blockedShare, unsigned seed) {
    auto field = std::make_unique<Field>();
    std::mt19937 random(seed);
    std::bernoulli_distribution block(blockedShare);
    std::vector<bool> blocked(kSide * kSide);
    for (std::size_t i = 0; i < blocked.size(); ++i) blocked[i] = block(random);
    BuildGrid8(field->graph, kSide, blocked);
    ChoosePairs(*field, kPairs - kPairs / 10, random);
    return field;
}

// 20,000 vertices spread evenly over a square of 1 m per vertex, heights up
// to 2 m; vertices closer than 1.5 m on the ground are joined, one pair in
// ten one way only. Each edge costs 1 to 2 times its length (its length
// field holds the cost, which the shortest-path constraint reads), so the
// straight-line estimate stays below the cost. About 130,000 edges.
inline std::unique_ptr<Field> MakeGeometric(int vertices = 20000, unsigned seed = 2024) {
    auto field = std::make_unique<Field>();
    std::mt19937 random(seed);
    const float side = std::sqrt(static_cast<float>(vertices));
    constexpr float kReach = 1.5f;
    std::uniform_real_distribution<float> across(0.0f, side);
    std::uniform_real_distribution<float> height(0.0f, 2.0f);
    std::uniform_real_distribution<float> factor(1.0f, 2.0f);
    std::bernoulli_distribution oneWay(0.1);
    const int cells = static_cast<int>(side / kReach) + 1;
    std::vector<std::vector<int>> cell(static_cast<std::size_t>(cells * cells));
    auto cellOf = [&](float v) { return std::min(cells - 1, static_cast<int>(v / kReach)); };
    for (int i = 0; i < vertices; ++i) {
        const Tavo::CVec3 p(across(random), height(random), across(random));
        field->graph.AddVertexAt(p);
        cell[static_cast<std::size_t>(cellOf(p.z) * cells + cellOf(p.x))].push_back(i);
    }
    auto link = [&](int a, int b) {
        Tavo::CGraphVertex* va = field->graph.GetVertex(a);
        Tavo::CGraphVertex* vb = field->graph.GetVertex(b);
        const float d = Tavo::VertexDistance(*va, *vb);
        const float ab = d * factor(random);
        const float ba = d * factor(random);
        const bool one = oneWay(random);
        const bool forward = (random() & 1) != 0;
        if (!one || forward) field->graph.AddEdge(Tavo::CEdgeData(ab, ab), va, vb, -1);
        if (!one || !forward) field->graph.AddEdge(Tavo::CEdgeData(ba, ba), vb, va, -1);
    };
    for (int a = 0; a < vertices; ++a) {
        const Tavo::CVec3& p = field->graph.GetVertex(a)->GetPosition();
        const int cx = cellOf(p.x);
        const int cz = cellOf(p.z);
        for (int z = std::max(0, cz - 1); z <= std::min(cells - 1, cz + 1); ++z) {
            for (int x = std::max(0, cx - 1); x <= std::min(cells - 1, cx + 1); ++x) {
                for (int b : cell[static_cast<std::size_t>(z * cells + x)]) {
                    if (b <= a) continue;
                    const Tavo::CVec3& q = field->graph.GetVertex(b)->GetPosition();
                    const float dx = p.x - q.x;
                    const float dz = p.z - q.z;
                    if (dx * dx + dz * dz < kReach * kReach) link(a, b);
                }
            }
        }
    }
    ChoosePairs(*field, kPairs - kPairs / 10, random);
    return field;
}

}  // namespace benchfield
