// The precomputed path tables: first edges and quantised costs, their
// blocks (golden bytes, round trips, truncation and short writes, broken
// entries), and paths read from the table against the A* search's.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/search/astar_data.h"
#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "ai/pathfinding/constraints/heuristic_euclidian_distance.h"
#include "ai/pathfinding/search/path_buffer.h"
#include "ai/pathfinding/search/path_cost_data.h"
#include "ai/pathfinding/search/path_search.h"
#include "ai/pathfinding/constraints/zero_heuristic.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/ai/pathfinding/path_reference.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/memory_block.h"

namespace Tavo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using graphtest::FromHex;

// Vertices (0,0,0) and (2,0,0) joined both ways: edge 0 is 0 -> 1, edge 1
// is 1 -> 0, both 2 long.
const char* const kGoldenAstar =
    "48616c7665726e2041737461722044617461 01000000"
    "00000000 00000000  01000000 01000000";
// Scale 254 / 2 = 127 (0x42fe0000).
const char* const kGoldenPathCost =
    "48616c7665726e2050617468436f73742044617461 01000000 0000fe42"
    "00 fe  fe 00";

void BuildPair(CSpatialGraph& graph) {
    CGraphVertex* a = graph.AddVertexAt(CVec3(0, 0, 0));
    CGraphVertex* b = graph.AddVertexAt(CVec3(2, 0, 0));
    graphtest::Link(graph, a, b);
}

// A chain 0 - 1 - 2 - 3 at 1, 2 and 3 m steps, both ways, and vertex 4
// that only leads into the chain (nothing reaches it).
void BuildChain(CSpatialGraph& graph) {
    const float x[] = {0, 1, 3, 6, 6};
    for (float v : x) graph.AddVertexAt(CVec3(v, 0, v == 6 && graph.GetVertexCount() == 4 ? 5.0f : 0.0f));
    for (int i = 0; i < 3; ++i) graphtest::Link(graph, graph.GetVertex(i), graph.GetVertex(i + 1));
    const float d = VertexDistance(*graph.GetVertex(4), *graph.GetVertex(3));
    graph.AddEdge(CEdgeData(d, d), graph.GetVertex(4), graph.GetVertex(3), -1);
}

class PathTablesTest : public aihost::AiHostTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(InitPathSearch(512));
    }
    template <class Data>
    static Bytes BlockOf(const Data& data) {
        aihost::MemoryOutput out;
        return data.WriteBlock(out) ? out.bytes : Bytes{};
    }
    template <class Data>
    static bool ReadBytes(Data& data, const Bytes& bytes, bool knownSize = true) {
        aihost::MemoryInput in(bytes, knownSize);
        return data.ReadBlock(in);
    }
};

TEST_F(PathTablesTest, ComputeMakesTheGoldenBlocks) {
    CSpatialGraph graph;
    BuildPair(graph);
    CAstarData astar(&graph);
    ASSERT_TRUE(astar.Compute());
    EXPECT_EQ(BlockOf(astar), FromHex(kGoldenAstar));
    CPathCostData costs(&graph);
    ASSERT_TRUE(costs.Compute());
    EXPECT_EQ(costs.GetScale(), 127.0f);
    EXPECT_EQ(BlockOf(costs), FromHex(kGoldenPathCost));
    // The graph keeps no constraint or heuristic of the computation.
    EXPECT_EQ(graph.GetConstraint(), nullptr);
    EXPECT_EQ(graph.GetHeuristic(), nullptr);

    // Through the host's files, and read back from the golden bytes with
    // the header in any letter case.
    ASSERT_TRUE(astar.Write("astar.bin"));
    ASSERT_TRUE(costs.Write("costs.bin"));
    EXPECT_EQ(aihost::World().files["astar.bin"], FromHex(kGoldenAstar));
    EXPECT_EQ(aihost::World().files["costs.bin"], FromHex(kGoldenPathCost));
    Bytes mixed = FromHex(kGoldenAstar);
    std::copy_n("hALVERN aSTAR dATA", 18, mixed.begin());
    CAstarData readAstar(&graph);
    ASSERT_TRUE(ReadBytes(readAstar, mixed, false));
    EXPECT_EQ(BlockOf(readAstar), FromHex(kGoldenAstar));
    Bytes mixedCosts = FromHex(kGoldenPathCost);
    std::copy_n("HALVERN pathcost DATA", 21, mixedCosts.begin());
    CPathCostData readCosts(&graph);
    ASSERT_TRUE(ReadBytes(readCosts, mixedCosts, false));
    EXPECT_EQ(BlockOf(readCosts), FromHex(kGoldenPathCost));
    EXPECT_EQ(readCosts.GetScale(), 127.0f);
}

TEST_F(PathTablesTest, EdgeCasesOfTheTables) {
    CSpatialGraph graph;
    BuildChain(graph);
    CAstarData astar(&graph);
    CPathCostData costs(&graph);
    ASSERT_TRUE(astar.Compute());
    ASSERT_TRUE(costs.Compute());
    // The largest finite cost (0 -> 4 is unreachable; 4 -> 0 costs 5 + 6)
    // is 254, a pair without path 255, the diagonal 0.
    EXPECT_EQ(costs.GetCost(4, 0), 254);
    EXPECT_EQ(costs.GetCost(0, 4), 255);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(costs.GetCost(i, i), 0);
    EXPECT_FLOAT_EQ(costs.GetScale(), 254.0f / 11.0f);
    // Costs round down: 0 -> 1 costs 1, 1 * 254 / 11 = 23.09.
    EXPECT_EQ(costs.GetCost(0, 1), 23);
    EXPECT_EQ(costs.GetCost(1, 3), static_cast<int>(5.0f * 254.0f / 11.0f));
    EXPECT_EQ(costs.GetCost(5, 0), 255);  // outside the table

    CPathBuffer path;
    ASSERT_TRUE(path.Resize(8));
    EXPECT_TRUE(astar.GetPath(2, 2, path));
    EXPECT_EQ(pathtest::VerticesOf(path), (std::vector<std::int32_t>{2}));
    EXPECT_FALSE(astar.GetPath(0, 4, path));
    EXPECT_EQ(path.count, 0);
    ASSERT_TRUE(astar.GetPath(4, 0, path));
    EXPECT_EQ(pathtest::VerticesOf(path), (std::vector<std::int32_t>{4, 3, 2, 1, 0}));
    EXPECT_TRUE(pathtest::IsConnected(graph, path));
    // Truncated: the first two vertices, the rest of the way in the tail.
    ASSERT_TRUE(path.Resize(2));
    ASSERT_TRUE(astar.GetPath(4, 0, path));
    EXPECT_EQ(pathtest::VerticesOf(path), (std::vector<std::int32_t>{4, 3}));
    EXPECT_EQ(path.truncated, 1);
    EXPECT_FLOAT_EQ(path.tailLength, 3.0f + 2.0f + 1.0f);
    EXPECT_EQ(graph.GetEdge(path.edges[1])->GetTo()->GetIndex(), 2);
    ASSERT_TRUE(path.Resize(0));
    EXPECT_FALSE(astar.GetPath(0, 0, path));

    // One vertex: a one-entry table holding 0.
    CSpatialGraph single;
    single.AddVertexAt(CVec3(1, 2, 3));
    CAstarData one(&single);
    ASSERT_TRUE(one.Compute());
    ASSERT_NE(one.GetRow(0), nullptr);
    EXPECT_EQ(one.GetRow(0)[0], 0);
    ASSERT_TRUE(path.Resize(1));
    ASSERT_TRUE(one.GetPath(0, 0, path));
    EXPECT_EQ(path.count, 1);
    EXPECT_EQ(path.positions[0].z, 3.0f);
    CPathCostData oneCost(&single);
    ASSERT_TRUE(oneCost.Compute());
    EXPECT_EQ(oneCost.GetCost(0, 0), 0);
}

TEST_F(PathTablesTest, CostsThatAreAllZeroGiveAFiniteScale) {
    CSpatialGraph graph;
    CGraphVertex* a = graph.AddVertexAt(CVec3(0, 0, 0));
    CGraphVertex* b = graph.AddVertexAt(CVec3(0, 0, 0));
    graph.AddVertexAt(CVec3(5, 0, 0));
    graph.AddEdge(CEdgeData(0.0f, 0.0f), a, b, -1);
    CPathCostData costs(&graph);
    ASSERT_TRUE(costs.Compute());
    EXPECT_TRUE(std::isfinite(costs.GetScale()));
    EXPECT_GT(costs.GetScale(), 0.0f);
    EXPECT_EQ(costs.GetCost(0, 1), 0);
    EXPECT_EQ(costs.GetCost(1, 0), 255);
    CSpatialGraph lone;
    lone.AddVertexAt(CVec3(0, 0, 0));
    CPathCostData single(&lone);
    ASSERT_TRUE(single.Compute());
    EXPECT_TRUE(std::isfinite(single.GetScale()));
}

// A path whose cost overflows to infinity must not set the scale, or the
// table written would hold a scale of 0 that no reader takes back.
TEST_F(PathTablesTest, AnInfiniteCostLeavesAScaleTheTableReadsBackWith) {
    CSpatialGraph graph;
    CGraphVertex* far0 = graph.AddVertexAt(CVec3(-3.0e38f, 0, 0));
    CGraphVertex* far1 = graph.AddVertexAt(CVec3(3.0e38f, 0, 0));
    CGraphVertex* a = graph.AddVertexAt(CVec3(0, 0, 0));
    CGraphVertex* b = graph.AddVertexAt(CVec3(2, 0, 0));
    graphtest::Link(graph, far0, far1);
    graphtest::Link(graph, a, b);
    CPathCostData costs(&graph);
    ASSERT_TRUE(costs.Compute());
    EXPECT_TRUE(std::isfinite(costs.GetScale()));
    EXPECT_GT(costs.GetScale(), 0.0f);
    EXPECT_EQ(costs.GetCost(2, 3), 254);
    EXPECT_EQ(costs.GetCost(0, 1), 254);
    CPathCostData back(&graph);
    ASSERT_TRUE(ReadBytes(back, BlockOf(costs)));
    EXPECT_EQ(back.GetScale(), costs.GetScale());
}

TEST_F(PathTablesTest, ComputeNeedsASearchStateThatCoversTheGraph) {
    CSpatialGraph graph;
    BuildChain(graph);
    ASSERT_TRUE(InitPathSearch(4));
    CAstarData astar(&graph);
    CPathCostData costs(&graph);
    EXPECT_FALSE(astar.Compute());
    EXPECT_FALSE(costs.Compute());
    EXPECT_EQ(astar.GetRow(0), nullptr);
    EXPECT_FALSE(astar.Write("never.bin"));
    EXPECT_FALSE(costs.Write("never.bin"));
    EXPECT_EQ(aihost::World().files.count("never.bin"), 0u);
    CSpatialGraph sparse;
    graphtest::BuildSparse(sparse);
    ASSERT_TRUE(InitPathSearch(64));
    CAstarData sparseData(&sparse);
    EXPECT_FALSE(sparseData.Compute());
}

TEST_F(PathTablesTest, ComputeUsesTheGraphsOwnConstraintAndHeuristic) {
    CSpatialGraph graph;
    BuildChain(graph);
    CConstraintShortestPath shortest;
    CHeuristicEuclidianDistance euclid;
    graph.SetConstraint(&shortest);
    graph.SetHeuristic(&euclid);
    CPathCostData costs(&graph);
    ASSERT_TRUE(costs.Compute());
    EXPECT_EQ(costs.GetCost(4, 0), 254);
    EXPECT_EQ(graph.GetConstraint(), &shortest);
    EXPECT_EQ(graph.GetHeuristic(), &euclid);
}

TEST_F(PathTablesTest, EveryTruncationAndShortWriteFails) {
    CSpatialGraph graph;
    BuildPair(graph);
    const Bytes astarBytes = FromHex(kGoldenAstar);
    const Bytes costBytes = FromHex(kGoldenPathCost);
    for (bool known : {true, false}) {
        for (std::size_t n = 0; n < astarBytes.size(); ++n) {
            CAstarData data(&graph);
            EXPECT_FALSE(ReadBytes(data, Bytes(astarBytes.begin(), astarBytes.begin() + static_cast<std::ptrdiff_t>(n)), known))
                << n;
            EXPECT_EQ(data.GetRow(0), nullptr);
        }
        for (std::size_t n = 0; n < costBytes.size(); ++n) {
            CPathCostData data(&graph);
            EXPECT_FALSE(ReadBytes(data, Bytes(costBytes.begin(), costBytes.begin() + static_cast<std::ptrdiff_t>(n)), known))
                << n;
            EXPECT_EQ(data.GetCost(0, 1), CPathCostData::kNoPath);
        }
    }
    CAstarData astar(&graph);
    CPathCostData costs(&graph);
    ASSERT_TRUE(astar.Compute());
    ASSERT_TRUE(costs.Compute());
    for (std::size_t limit = 0; limit < astarBytes.size(); ++limit) {
        aihost::MemoryOutput out(limit);
        EXPECT_FALSE(astar.WriteBlock(out)) << limit;
    }
    for (std::size_t limit = 0; limit < costBytes.size(); ++limit) {
        aihost::MemoryOutput out(limit);
        EXPECT_FALSE(costs.WriteBlock(out)) << limit;
    }
    // Through the host's file functions on a full disk too.
    aihost::World().fileSizeLimit = astarBytes.size() - 1;
    EXPECT_FALSE(astar.Write("full.bin"));
    aihost::World().fileSizeLimit = costBytes.size() - 1;
    EXPECT_FALSE(costs.Write("full.bin"));
    // Wrong versions.
    Bytes badVersion = astarBytes;
    badVersion[18] = 2;
    CAstarData data(&graph);
    EXPECT_FALSE(ReadBytes(data, badVersion));
    Bytes badCostVersion = costBytes;
    badCostVersion[21] = 0;
    CPathCostData costData(&graph);
    EXPECT_FALSE(ReadBytes(costData, badCostVersion));
}

TEST_F(PathTablesTest, BrokenEntriesAreRefusedAndALoopingTableEnds) {
    CSpatialGraph graph;
    BuildChain(graph);
    CAstarData astar(&graph);
    ASSERT_TRUE(astar.Compute());
    const Bytes good = BlockOf(astar);
    const std::size_t rows = 22;
    auto entry = [&](int i, int j) { return rows + 4 * static_cast<std::size_t>(5 * i + j); };
    // An edge that does not leave the row's vertex, one that does not exist,
    // and a value below -1.
    for (std::uint32_t bad : {static_cast<std::uint32_t>(graph.FindEdge(graph.GetVertex(1), graph.GetVertex(2))->GetIndex()),
                              99u, 0xfffffffeu}) {
        Bytes broken = good;
        graphtest::PutWord(broken, entry(0, 3), bad);
        CAstarData data(&graph);
        EXPECT_FALSE(ReadBytes(data, broken)) << bad;
        EXPECT_EQ(data.GetRow(0), nullptr);
    }
    // Sound edges that lead round in a circle: 0 -> 1 -> 0 -> ... towards 3.
    Bytes looping = good;
    graphtest::PutWord(looping, entry(1, 3),
                       static_cast<std::uint32_t>(graph.FindEdge(graph.GetVertex(1), graph.GetVertex(0))->GetIndex()));
    CAstarData data(&graph);
    ASSERT_TRUE(ReadBytes(data, looping));
    CPathBuffer path;
    for (int capacity : {2, 8}) {
        ASSERT_TRUE(path.Resize(capacity));
        EXPECT_FALSE(data.GetPath(0, 3, path)) << capacity;
        EXPECT_EQ(path.count, 0);
    }
    ASSERT_TRUE(data.GetPath(2, 0, path));
    // A block whose size says it is too short is refused before any table.
    CSpatialGraph big;
    pathtest::BuildGrid(big, 100);
    CAstarData bigData(&big);
    EXPECT_FALSE(ReadBytes(bigData, good));
    CPathCostData bigCosts(&big);
    EXPECT_FALSE(ReadBytes(bigCosts, FromHex(kGoldenPathCost)));
    CSpatialGraph empty;
    CAstarData none(&empty);
    EXPECT_FALSE(ReadBytes(none, good));
    EXPECT_FALSE(none.Read(nullptr));
}

// A table kept while its graph changes: an edge index it holds may come to
// name a new edge towards a vertex the table has no row for. The walk
// refuses it instead of reading a row that does not exist.
TEST_F(PathTablesTest, AnEdgeIndexReusedTowardsANewVertexEndsTheWalk) {
    CSpatialGraph graph;
    BuildPair(graph);
    CAstarData astar(&graph);
    ASSERT_TRUE(astar.Compute());
    const std::int32_t first = astar.GetRow(0)[1];
    ASSERT_GE(first, 0);
    ASSERT_TRUE(graph.RemoveEdge(first));
    CGraphVertex* added = graph.AddVertexAt(CVec3(5, 0, 0));
    ASSERT_EQ(graph.AddEdge(CEdgeData(5.0f, 5.0f), graph.GetVertex(0), added, first), first);
    CPathBuffer path;
    ASSERT_TRUE(path.Resize(4));
    EXPECT_FALSE(astar.GetPath(0, 1, path));
    EXPECT_EQ(path.count, 0);
    EXPECT_TRUE(astar.GetPath(1, 0, path));
}

// On a grid with obstacles, every pair's path read from the table is the
// path the A* search finds with the shortest-path constraint (the table's
// own search), also when the buffer truncates it.
TEST_F(PathTablesTest, TablePathsAreTheSearchsPaths) {
    std::mt19937 random(7);
    const int side = 7;
    std::vector<bool> blocked(side * side);
    for (std::size_t i = 0; i < blocked.size(); ++i) blocked[i] = random() % 5 == 0;
    CSpatialGraph graph;
    pathtest::BuildGrid(graph, side, blocked);
    CAstarData astar(&graph);
    CPathCostData costs(&graph);
    ASSERT_TRUE(astar.Compute());
    ASSERT_TRUE(costs.Compute());
    CConstraintShortestPath shortest;
    CZeroHeuristic zero;
    graph.SetConstraint(&shortest);
    graph.SetHeuristic(&zero);
    CPathBuffer table;
    CPathBuffer search;
    int found = 0;
    for (int capacity : {64, 3}) {
        ASSERT_TRUE(table.Resize(capacity));
        ASSERT_TRUE(search.Resize(capacity));
        for (int i = 0; i < side * side; ++i) {
            for (int j = 0; j < side * side; ++j) {
                SCOPED_TRACE(testing::Message() << capacity << ": " << i << " -> " << j);
                const bool bySearch = graph.FindPath(search, graph.GetVertex(i), graph.GetVertex(j), nullptr);
                ASSERT_EQ(astar.GetPath(i, j, table), bySearch);
                EXPECT_EQ(costs.GetCost(i, j) != CPathCostData::kNoPath, bySearch);
                if (!bySearch) continue;
                ++found;
                EXPECT_EQ(pathtest::VerticesOf(table), pathtest::VerticesOf(search));
                EXPECT_EQ(std::vector<std::int32_t>(table.edges, table.edges + table.count),
                          std::vector<std::int32_t>(search.edges, search.edges + search.count));
                EXPECT_EQ(table.truncated, search.truncated);
                EXPECT_FLOAT_EQ(table.tailLength, search.tailLength);
            }
        }
    }
    EXPECT_GT(found, 1000);
}

}  // namespace
}  // namespace Tavo
