// The seeds of the path-table fuzz target, made by the project's writers: a
// selector byte, a graph block, then its first-edge and path-cost blocks.
// Each seed must read back whole. With QF_WRITE_FUZZ_SEEDS naming a folder,
// they are also written there (fuzz/seeds/path_tables).
#include <random>
#include <vector>

#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/search/astar_data.h"
#include "ai/pathfinding/search/path_cost_data.h"
#include "ai/pathfinding/search/path_search.h"
#include "tests/ai/core/ai_test_fixture.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/ai/pathfinding/path_reference.h"
#include "tests/support/aihost/fuzz_seeds.h"
#include "tests/support/aihost/memory_block.h"

namespace Tavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

class PathTableFuzzSeeds : public AiMemoryTest {};

Bytes Seed(CSpatialGraph& graph, std::uint8_t selector) {
    Bytes seed{selector};
    const Bytes block = graphtest::BlockOf(graph);
    seed.insert(seed.end(), block.begin(), block.end());
    CAstarData astar(&graph);
    CPathCostData costs(&graph);
    aihost::MemoryOutput out;
    EXPECT_TRUE(astar.Compute() && astar.WriteBlock(out));
    EXPECT_TRUE(costs.Compute() && costs.WriteBlock(out));
    seed.insert(seed.end(), out.bytes.begin(), out.bytes.end());
    return seed;
}

TEST_F(PathTableFuzzSeeds, SeedsAreWrittenByTheWritersAndReadBack) {
    ASSERT_TRUE(InitPathSearch(64));
    std::vector<Bytes> seeds;
    for (int which = 0; which < 5; ++which) {
        CSpatialGraph graph;
        std::mt19937 random(static_cast<unsigned>(which));
        if (which == 0) graphtest::BuildThreeVertices(graph);
        if (which == 1) graphtest::BuildWalledGrid(graph);
        if (which == 2) graphtest::BuildTwoComponents(graph);
        if (which == 3) graphtest::BuildRandom(graph, 40, random);
        if (which == 4) graph.AddVertexAt(CVec3(1, 2, 3));  // one vertex, no edges
        seeds.push_back(Seed(graph, static_cast<std::uint8_t>(which & 1)));
    }
    for (const Bytes& seed : seeds) {
        aihost::MemoryInput in(seed.data() + 1, seed.size() - 1);
        CSpatialGraph graph;
        ASSERT_TRUE(graph.ReadBlock(in));
        aihost::MemoryInput rest(seed.data() + 1 + in.Position(), seed.size() - 1 - in.Position());
        CAstarData astar(&graph);
        CPathCostData costs(&graph);
        EXPECT_TRUE(astar.ReadBlock(rest));
        EXPECT_TRUE(costs.ReadBlock(rest));
        EXPECT_EQ(rest.Remaining(), 0u);
    }
    aihost::WriteFuzzSeedsWhenAsked(seeds);
    FreePathSearch();
}

}  // namespace
}  // namespace Tavo
