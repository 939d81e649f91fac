// The seeds of the graph-block fuzz target, made by the project's writers:
// a selector byte, a graph block, then its find-nearest block. Each seed must
// read back whole. With QF_WRITE_FUZZ_SEEDS naming a folder, they are also
// written there (fuzz/seeds/graph_blocks).
#include <random>
#include <vector>

#include "ai/graph/find_nearest_data.h"
#include "ai/graph/spatial_graph.h"
#include "tests/ai/core/ai_test_fixture.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/support/aihost/fuzz_seeds.h"
#include "tests/support/aihost/memory_block.h"

namespace Tavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

class GraphFuzzSeeds : public AiMemoryTest {};

Bytes Seed(CSpatialGraph& graph, std::uint8_t selector) {
    Bytes seed{selector};
    const Bytes block = graphtest::BlockOf(graph);
    seed.insert(seed.end(), block.begin(), block.end());
    CFindNearestData nearest(&graph);
    aihost::MemoryOutput out;
    if (nearest.Compute() && graph.GetVertexCount() > 0 && nearest.WriteBlock(out)) {
        seed.insert(seed.end(), out.bytes.begin(), out.bytes.end());
    }
    return seed;
}

TEST_F(GraphFuzzSeeds, SeedsAreWrittenByTheWritersAndReadBack) {
    std::vector<Bytes> seeds;
    for (int which = 0; which < 6; ++which) {
        CSpatialGraph graph;
        std::mt19937 random(static_cast<unsigned>(which));
        if (which == 0) graphtest::BuildThreeVertices(graph);
        if (which == 1) graphtest::BuildWalledGrid(graph);
        if (which == 2) graphtest::BuildTwoComponents(graph);
        if (which == 3) graphtest::BuildSparse(graph);
        if (which == 4) graphtest::BuildRandom(graph, 60, random);
        if (which == 5) graph.AddVertexAt(CVec3(1, 2, 3));  // one vertex, no edges
        seeds.push_back(Seed(graph, static_cast<std::uint8_t>(which & 1)));
    }
    for (const Bytes& seed : seeds) {
        aihost::MemoryInput in(seed.data() + 1, seed.size() - 1);
        CSpatialGraph graph;
        ASSERT_TRUE(graph.ReadBlock(in));
        aihost::MemoryInput rest(seed.data() + 1 + in.Position(), seed.size() - 1 - in.Position());
        CFindNearestData nearest(&graph);
        EXPECT_TRUE(nearest.ReadBlock(rest));
        EXPECT_EQ(rest.Remaining(), 0u);
    }
    aihost::WriteFuzzSeedsWhenAsked(seeds);
}

}  // namespace
}  // namespace Tavo
