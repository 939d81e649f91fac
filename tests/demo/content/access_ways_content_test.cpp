// The access ways shipped in the game's AI data against the game's own sight
// test: the AI engine on the game's host binding, the shipped AI data loaded,
// and the shipped generated world in the game world; a sample of vertices is
// computed again and must give the shipped lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ai/core/engine/world.h"
#include "ai/graph/access_ways_data.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/spatial_graph.h"
#include "tests/demo/content/shipped_world_fixture.h"

namespace {

class ShippedAccessWaysTest : public demotest::ShippedWorldTest {};

TEST_F(ShippedAccessWaysTest, ASampleOfVerticesSeesWhatTheGamesSightTestSees) {
    auto* graphs = static_cast<Tavo::CGraphManager*>(world->FindGlobalService(&Tavo::CGraphManager::Descriptor()));
    ASSERT_NE(graphs, nullptr);
    Tavo::CSpatialGraph* dense = graphs->FindGraph("DenseGraph");
    ASSERT_NE(dense, nullptr);
    auto* shipped =
        static_cast<Tavo::CAccessWaysData*>(graphs->FindGraphData(dense, &Tavo::CAccessWaysData::Descriptor()));
    ASSERT_NE(shipped, nullptr);
    const std::int32_t count = dense->GetVertexCount();
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(count));
    std::vector<std::uint16_t> ways(static_cast<std::size_t>(dense->GetEdgeCount()));
    // Every tenth vertex: the open ground, the yards, the platform and the
    // foot of every wall, among them vertices a box model of the level
    // answers differently (rays grazing a corner).
    int compared = 0, withWays = 0;
    for (std::int32_t v = 0; v < count; v += 10) {
        const std::size_t n = shipped->ComputeVertexAccessWays(v, marks.data(), ways.data());
        const std::uint16_t* list = nullptr;
        const std::uint16_t shippedCount = shipped->GetVertexAccessWays(v, list);
        const std::vector<std::uint16_t> expected(ways.begin(), ways.begin() + static_cast<std::ptrdiff_t>(n));
        const std::vector<std::uint16_t> got(list, list + shippedCount);
        EXPECT_EQ(got, expected) << "vertex " << v;
        ++compared;
        if (n > 0) ++withWays;
    }
    EXPECT_EQ(compared, (count + 9) / 10);
    EXPECT_GT(withWays, compared / 2);
}

}  // namespace
