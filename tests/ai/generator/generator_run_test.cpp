// Whole runs of the graph generator over the walled room: the final graph,
// the files every step writes, and restarts in the middle of each step.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "ai/core/engine/engine.h"
#include "ai/graph/access_ways_data.h"
#include "ai/graph/astar_memory.h"
#include "ai/graph/block_io.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/search/astar_data.h"
#include "ai/pathfinding/search/path_cost_data.h"
#include "tests/ai/generator/generator_fixture.h"
#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/memory_block.h"

namespace gentest {
namespace {

using namespace Tavo;

// The room attributes plus a bounding box over the room's floor (0 to 20 in x and z, -5 to 5 in y)
// and four data classes, each writing its own file that the tests compare.
RunConfig FullRoomRun() {
    RunConfig config;
    config.agent = RoomAttributes();
    config.agent.push_back({"BB_MIN", "0 -5 0"});
    config.agent.push_back({"BB_MAX", "20 5 20"});
    config.data = {{"CFindNearestData", "gen/nearest.dat"},
                   {"CAccessWaysData", "gen/access.dat"},
                   {"CAstarData", "gen/astar.dat"},
                   {"CPathCostData", "gen/cost.dat"}};
    return config;
}

// The data block a fresh computation over the graph gives, and the block
// the file holds read back by the class's reader and written again.
template <class Data>
void ExpectFileEqualsFreshComputation(CSpatialGraph& graph, const char* file) {
    // Each failure below is labelled with the file name.
    SCOPED_TRACE(file);
    Data fresh(&graph);
    ASSERT_TRUE(fresh.Compute());
    aihost::MemoryOutput expected;
    ASSERT_TRUE(fresh.WriteBlock(expected));
    Data loaded(&graph);
    // The file is read back and written again instead of compared raw, so the test compares the
    // data as the class serialises it against a fresh computation over the same graph.
    CHostFile in(file, "rb");
    ASSERT_TRUE(in.IsOpen());
    ASSERT_TRUE(loaded.ReadBlock(in));
    aihost::MemoryOutput actual;
    ASSERT_TRUE(loaded.WriteBlock(actual));
    EXPECT_EQ(actual.bytes, expected.bytes);
}

class GeneratorRunTest : public GeneratorTest {};

TEST_F(GeneratorRunTest, TheRoomGivesAConnectedGraphInsideItsWallsAndReadableDataFiles) {
    AddRoom();
    ASSERT_TRUE(Begin(FullRoomRun()));
    // The default limit of 200000 frames bounds the whole run.
    ASSERT_TRUE(RunUntilStep(kStepFinished));
    CSpatialGraph& graph = Graph();
    EXPECT_GE(graph.GetVertexCount(), 4);
    EXPECT_GT(graph.GetEdgeCount(), graph.GetVertexCount());
    for (std::int32_t i = 0; i < graph.GetVertexCount(); ++i) {
        const CVec3& p = graph.GetVertex(i)->GetPosition();
        // Vertices must lie strictly inside the walls, at the generator's height of 0.9 and
        // outside the pillar from 8 to 12.
        EXPECT_GT(p.x, 0.0f);
        EXPECT_LT(p.x, kRoomSize);
        EXPECT_GT(p.z, 0.0f);
        EXPECT_LT(p.z, kRoomSize);
        EXPECT_NEAR(p.y, 0.9f, 1e-4f);
        EXPECT_FALSE(p.x > 8.0f && p.x < 12.0f && p.z > 8.0f && p.z < 12.0f) << "in the pillar";
        EXPECT_GT(graph.GetVertex(i)->GetOutCount(), 0);
        EXPECT_GT(graph.GetVertex(i)->GetInCount(), 0);
    }
    EXPECT_TRUE(IsConnected(graph));
    for (std::int32_t i = 0; i < graph.GetEdgeCount(); ++i) {
        const CGraphEdge* e = graph.GetEdge(i);
        EXPECT_TRUE(Tavo::IsSegmentClear(e->GetFrom()->GetPosition(), e->GetTo()->GetPosition(), nullptr, 2)) << i;
    }
    EXPECT_EQ(State().writeFailures, 0);
    // Every file reloads; the final graph is the one in memory.
    CSpatialGraph dense, withEdges, final;
    ASSERT_TRUE(dense.ReadFile("gen/dense.gph"));
    ASSERT_TRUE(withEdges.ReadFile("gen/dense_edges.gph"));
    ASSERT_TRUE(final.ReadFile("gen/final.gph"));
    // The dense file holds vertices only; adding edges keeps the vertex count, and the final graph
    // can only have as many vertices as the dense one or fewer.
    EXPECT_EQ(dense.GetEdgeCount(), 0);
    EXPECT_EQ(withEdges.GetVertexCount(), dense.GetVertexCount());
    EXPECT_GT(withEdges.GetEdgeCount(), 0);
    EXPECT_EQ(final.GetVertexCount(), graph.GetVertexCount());
    EXPECT_EQ(final.GetEdgeCount(), graph.GetEdgeCount());
    EXPECT_LE(final.GetVertexCount(), dense.GetVertexCount());
    // The A* memory is sized for the final graph before the four data classes compute over it.
    ASSERT_TRUE(SizeAstarMemory(final.GetVertexCount()));
    ExpectFileEqualsFreshComputation<CFindNearestData>(final, "gen/nearest.dat");
    ExpectFileEqualsFreshComputation<CAccessWaysData>(final, "gen/access.dat");
    ExpectFileEqualsFreshComputation<CAstarData>(final, "gen/astar.dat");
    ExpectFileEqualsFreshComputation<CPathCostData>(final, "gen/cost.dat");
    ReleaseAstarMemory();
}

// A restart point: the step to reach and how many frames to run past it.
struct RestartCase {
    std::uint8_t step;
    int framesInto;
};

// Used by the test framework to print a parameter, e.g. the step value followed by "+30".
void PrintTo(const RestartCase& c, std::ostream* os) { *os << "step " << int(c.step) << " +" << c.framesInto; }

class GeneratorRestartTest : public GeneratorTest, public ::testing::WithParamInterface<RestartCase> {
protected:
    // A whole run in a fresh engine: the final graph file and data files.
    std::map<std::string, std::vector<std::uint8_t>> Run(const RestartCase* restart) {
        // Each run starts from nothing, with generators, engine, host world with its files, and
        // clock all reset, so the reference and the restarted run share no state.
        generators.clear();
        ShutDown();
        aihost::ResetHostWorld();
        aihost::ResetClock();
        AddRoom();
        if (!Begin(FullRoomRun())) return {};
        if (restart != nullptr) {
            if (!RunUntilStep(restart->step)) return {};
            for (int i = 0; i < restart->framesInto; ++i) Frame();
            // The last steps end in the frame that reaches them.
            if (restart->step < kStepAdditionalData) {
                EXPECT_EQ(State().step, restart->step) << "inside the step";
            }
            // A restart must send the shared state back to the first step with an empty graph.
            Restart();
            EXPECT_EQ(State().step, kStepDenseGraph);
            EXPECT_EQ(Graph().GetVertexCount(), 0);
        }
        if (!RunUntilStep(kStepFinished)) return {};
        std::map<std::string, std::vector<std::uint8_t>> files;
        // HostFile gives an empty vector for a missing file, so every name has an entry and a file
        // missing from one run shows as a difference.
        for (const char* name : {"gen/dense.gph", "gen/dense_edges.gph", "gen/final.gph", "gen/nearest.dat", "gen/access.dat", "gen/astar.dat", "gen/cost.dat"}) {
            files[name] = HostFile(name);
        }
        return files;
    }
};

TEST_P(GeneratorRestartTest, ARestartInsideAStepGivesTheSameFinalGraphAndData) {
    // The run without a restart gives the files every restarted run must match byte for byte.
    const auto reference = Run(nullptr);
    ASSERT_FALSE(reference.empty());
    ASSERT_FALSE(reference.at("gen/final.gph").empty());
    const RestartCase c = GetParam();
    const auto restarted = Run(&c);
    ASSERT_FALSE(restarted.empty());
    for (const auto& [name, bytes] : reference) EXPECT_EQ(restarted.at(name), bytes) << name;
}

// kStepFinished with 0 frames restarts a run that has already finished.
INSTANTIATE_TEST_SUITE_P(EachStep, GeneratorRestartTest,
                         ::testing::Values(RestartCase{kStepDenseGraph, 200}, RestartCase{kStepSimplifyEdges, 5},
                                           RestartCase{kStepCreateArcs, 30}, RestartCase{kStepFinished, 0}));

}  // namespace
}  // namespace gentest
