// The seeds of the graph-generator fuzz target, made by the graph's writer:
// dense graphs with edges as the generator's first step writes them. Each
// seed reads back whole. With QF_WRITE_FUZZ_SEEDS naming a folder, they are
// also written there (fuzz/seeds/graph_generator).
#include <random>
#include <vector>

#include "ai/graph/spatial_graph.h"
#include "tests/ai/core/ai_test_fixture.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/support/aihost/fuzz_seeds.h"
#include "tests/support/aihost/memory_block.h"

namespace Tavo {
namespace {

class GeneratorFuzzSeeds : public AiMemoryTest {};

TEST_F(GeneratorFuzzSeeds, SeedsAreDenseGraphsWrittenByTheGraphWriterAndReadBack) {
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int which = 0; which < 4; ++which) {
        CSpatialGraph graph;
        std::mt19937 random(static_cast<unsigned>(which));
        // Squares of vertices 2 m apart at the generator's height, every
        // neighbour linked both ways (as the dense step links them).
        const int side = 2 + which;
        for (int i = 0; i < side * side; ++i) {
            graph.AddVertexAt(CVec3(2.0f * static_cast<float>(i % side), 0.9f, 2.0f * static_cast<float>(i / side)));
        }
        for (int i = 0; i < side * side; ++i) {
            for (int j = i + 1; j < side * side; ++j) {
                if (VertexDistance(*graph.GetVertex(i), *graph.GetVertex(j)) < 3.0f && (which < 3 || random() % 4 != 0)) {
                    graphtest::Link(graph, graph.GetVertex(i), graph.GetVertex(j));
                }
            }
        }
        graph.SetRadius(5.0f);
        seeds.push_back(graphtest::BlockOf(graph));
    }
    for (const auto& seed : seeds) {
        aihost::MemoryInput in(seed.data(), seed.size());
        CSpatialGraph graph;
        ASSERT_TRUE(graph.ReadBlock(in));
        EXPECT_GT(graph.GetEdgeCount(), 0);
    }
    aihost::WriteFuzzSeedsWhenAsked(seeds);
}

}  // namespace
}  // namespace Tavo
