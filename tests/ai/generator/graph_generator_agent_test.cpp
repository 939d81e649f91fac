// The generator agent's configuration, its step machine across agents, the
// run that starts at the data step, and the reporting of write failures.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/config/xml_node.h"
#include "ai/generator/graph_gen_data.h"
#include "ai/generator/seed_path_object.h"
#include "ai/graph/access_ways_data.h"
#include "ai/graph/astar_memory.h"
#include "ai/graph/block_io.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/search/astar_data.h"
#include "tests/ai/generator/generator_fixture.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/host_memory.h"

namespace gentest {
namespace {

using namespace Tavo;

// One row of the configuration table: the attributes given to the agent, whether creation must
// succeed, and the values the agent must then hold. The field defaults (36 sectors, maximum radius
// 10, longest valid edge 100, average radius 5, 10 hole checkpoints, semi-transparent test on) are
// exactly what the "defaults" row expects.
struct ConfigCase {
    const char* what;
    Attributes extra;
    bool created;
    std::int32_t sectors = 36;
    float maxRadius = 10.0f;
    float maxEdge = 100.0f;
    float average = 5.0f;
    std::int32_t holes = 10;
    bool semiTransparent = true;
};

// Lets gtest name each parameter by its label in test names and failure output, instead of dumping
// the struct's bytes.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.what; }

// Both graph paths go first, because the rows without one of them expect creation to fail. The
// extra entries are appended in order, so in the "a later maximum radius wins" row, RADIUS_MAX
// comes after RADIUS_AVERAGE.
Attributes WithPaths(Attributes extra) {
    Attributes all = {{"DenseGraph", "a/dense"}, {"FinalGraph", "a/final"}};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

class GeneratorConfigTest : public GeneratorTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(GeneratorConfigTest, ReadsEachEntryWithItsBounds) {
    const ConfigCase& c = GetParam();
    RunConfig config;
    config.agent = c.extra;
    // A refused configuration leaves no agent to query, so only the result of Begin is checked.
    ASSERT_EQ(Begin(config), c.created);
    if (!c.created) return;
    const CGraphGeneratorAgent* agent = Agent();
    // Each expected value is read back through the agent's accessors or its config, not from the
    // attributes.
    EXPECT_EQ(agent->GetSectorCount(), c.sectors);
    EXPECT_FLOAT_EQ(agent->GetMaxRadius(), c.maxRadius);
    EXPECT_FLOAT_EQ(agent->GetConfig().maxLengthValidEdge, c.maxEdge);
    EXPECT_FLOAT_EQ(agent->GetAverageRadius(), c.average);
    EXPECT_EQ(agent->GetConfig().holeCheckpoints, c.holes);
    EXPECT_EQ(agent->GetConfig().semiTransparentObjectsTest, c.semiTransparent);
}

// Worked rows: RADIUS_AVERAGE 4 expects a maximum radius of 8 and a longest edge of 12 (twice and
// three times the average), and a following RADIUS_MAX 6 changes only the maximum radius. Sector
// counts of 3, 35 and 36 are kept, while 2 and an overflowing 99999999999 fall back to 36. A huge
// hole count is clamped to kMaxHoleCheckpoints. A missing path, a short vector or a non-finite
// number refuses creation.
INSTANTIATE_TEST_SUITE_P(
    Entries, GeneratorConfigTest,
    ::testing::Values(
        ConfigCase{"defaults", WithPaths({}), true},
        ConfigCase{"two sectors keep 36", WithPaths({{"NB_SECTORS", "2"}}), true, 36},
        ConfigCase{"three sectors", WithPaths({{"NB_SECTORS", "3"}}), true, 3},
        ConfigCase{"35 sectors", WithPaths({{"NB_SECTORS", "35"}}), true, 35},
        ConfigCase{"36 sectors", WithPaths({{"NB_SECTORS", "36"}}), true, 36},
        ConfigCase{"a huge sector count", WithPaths({{"NB_SECTORS", "99999999999"}}), true, 36},
        ConfigCase{"the average radius sets the others", WithPaths({{"RADIUS_AVERAGE", "4"}}), true, 36, 8.0f, 12.0f, 4.0f},
        ConfigCase{"a later maximum radius wins", WithPaths({{"RADIUS_AVERAGE", "4"}, {"RADIUS_MAX", "6"}}), true, 36,
                   6.0f, 12.0f, 4.0f},
        ConfigCase{"hole checkpoints are bounded", WithPaths({{"HOLE_NB_CHECKPOINTS", "5000000"}}), true, 36, 10.0f,
                   100.0f, 5.0f, CGraphGeneratorConfig::kMaxHoleCheckpoints},
        ConfigCase{"semi-transparent test off", WithPaths({{"SEMI_TRANSPARENT_OBJECTS_TEST", "no"}}), true, 36, 10.0f,
                   100.0f, 5.0f, 10, false},
        ConfigCase{"no dense graph file", {{"FinalGraph", "a/final"}}, false},
        ConfigCase{"no final graph file", {{"DenseGraph", "a/dense"}}, false},
        ConfigCase{"a starting point without z", WithPaths({{"STARTING_POINT", "1 2"}}), false},
        ConfigCase{"a box corner without y", WithPaths({{"BB_MAX", "1"}}), false},
        // Numbers that are no numbers: a NaN ratio can keep a step from ever
        // ending.
        ConfigCase{"a NaN ratio", WithPaths({{"RATIO_BODY_WIDTH", "nan"}}), false},
        ConfigCase{"an infinite stop distance", WithPaths({{"DistStop", "inf"}}), false},
        ConfigCase{"a NaN average radius", WithPaths({{"RADIUS_AVERAGE", "NaN"}}), false},
        ConfigCase{"a negative infinite timer ratio", WithPaths({{"RATIO_TIMER_DENSE_GRAPH", "-inf"}}), false},
        ConfigCase{"a NaN starting point", WithPaths({{"STARTING_POINT", "1 nan 2"}}), false}));

// Exactly kGeneratorPathLength characters are accepted. One more is refused and leaves the buffer
// empty, not truncated. A null source is refused, and forward slashes come back as backslashes.
TEST(GeneratorPaths, APathBeyond1023CharactersIsRefusedNotCut) {
    GeneratorPath path;
    const std::string longest(kGeneratorPathLength, 'p');
    ASSERT_TRUE(CopyGeneratorPath(longest.c_str(), path));
    EXPECT_EQ(std::string(path), longest);
    EXPECT_FALSE(CopyGeneratorPath((longest + "q").c_str(), path));
    EXPECT_STREQ(path, "");
    EXPECT_FALSE(CopyGeneratorPath(nullptr, path));
    ASSERT_TRUE(CopyGeneratorPath("a/b/c", path));
    EXPECT_STREQ(path, "a\\b\\c");
}

// Lookups are by class name: the data descriptor must be the very object CGraphGenData returns,
// and the seed path object's entity descriptor must have CPathObject as its parent.
TEST(GeneratorRegistration, TheThreeClassesAreRegistered) {
    EXPECT_TRUE(CheckGraphGeneratorRegistered());
    EXPECT_EQ(CGraphDataDescriptor::Find("CGraphGenData"), &CGraphGenData::Descriptor());
    EXPECT_EQ(CEntityDescriptor::Find("CSeedPathObject")->GetParent(), &CPathObject::Descriptor());
}

class GeneratorStepTest : public GeneratorTest {};

// The step name is given here in lower case; other tests use upper and mixed case for the same
// names. Starting at the simplify step skips the dense step, expects the graph already in memory,
// and gives the only agent slot 0.
TEST_F(GeneratorStepTest, PathsAreStoredWithBackslashesAndTheFirstStepFollowsTheConfiguration) {
    RunConfig config;
    config.agent = {{"DenseGraph", "out/d.gph"}, {"FinalGraph", "out/f.gph"}, {"FIRST_STEP", "simplify_edges"}};
    ASSERT_TRUE(Begin(config));
    EXPECT_STREQ(State().denseGraphFile, "out\\d.gph");
    EXPECT_STREQ(State().finalGraphFile, "out\\f.gph");
    EXPECT_EQ(State().step, kStepSimplifyEdges);
    EXPECT_FALSE(Agent()->RunsDense());
    EXPECT_TRUE(Agent()->RunsSimplify());
    EXPECT_TRUE(Agent()->GraphInMemory());
    EXPECT_EQ(Agent()->GetSlot(), 0);
    EXPECT_EQ(State().agentCount, 1);
}

TEST_F(GeneratorStepTest, TheDataStepReadsTheFinalGraphFileAndWritesEveryRequestedFile) {
    ASSERT_TRUE(Start());
    {
        CSpatialGraph hand;
        graphtest::BuildThreeVertices(hand);
        // The final graph is put straight into the host's file map, so the data step has a file to
        // read.
        aihost::World().files["hand/final.gph"] = graphtest::BlockOf(hand);
    }
    // The world's search memory is sized before the run so that the check afterwards can show the
    // run gave it back unchanged.
    ASSERT_TRUE(SizeAstarMemory(77));
    RunConfig config;
    config.agent = {{"DenseGraph", "hand/dense.gph"}, {"FinalGraph", "hand/final.gph"}, {"FIRST_STEP", "Additional_Data"}};
    // Five entries: an unknown class and a second CAstarData entry must produce no file, which
    // leaves three files to check.
    config.data = {{"CFindNearestData", "hand/nearest.dat"}, {"CAccessWaysData", "hand/access.dat"},
                   {"CAstarData", "hand/astar.dat"}, {"CNoSuchData", "hand/none.dat"},
                   {"CAstarData", "hand/second.dat"}};
    ASSERT_TRUE(Begin(config));
    EXPECT_EQ(State().step, kStepAdditionalData);
    // Before the first frame, nothing has been loaded. A single Frame must then read the
    // three-vertex graph, write the data files and finish.
    EXPECT_FALSE(Agent()->GraphInMemory());
    EXPECT_EQ(Graph().GetVertexCount(), 0);
    Frame();
    EXPECT_EQ(State().step, kStepFinished);
    ASSERT_EQ(Graph().GetVertexCount(), 3);
    EXPECT_GT(Graph().GetEdgeCount(), 0);
    // Starting at the data step writes no dense graph.
    EXPECT_FALSE(HostFileExists("hand/dense.gph"));
    EXPECT_FALSE(HostFileExists("hand/none.dat"));
    EXPECT_FALSE(HostFileExists("hand/second.dat"));  // one object per class
    // The world's own search memory is back to what it was.
    EXPECT_EQ(GetAstarMemoryVertices(), 77);
    {
        // Each written file is read back by its own class against the loaded graph. The search
        // data must count one entry per vertex, so 3.
        CFindNearestData nearest(&Graph());
        CHostFile in("hand/nearest.dat", "rb");
        EXPECT_TRUE(nearest.ReadBlock(in));
    }
    {
        CAccessWaysData access(&Graph());
        CHostFile in("hand/access.dat", "rb");
        EXPECT_TRUE(access.ReadBlock(in));
    }
    CAstarData astar(&Graph());
    CHostFile in("hand/astar.dat", "rb");
    ASSERT_TRUE(astar.ReadBlock(in));
    EXPECT_EQ(astar.GetCount(), 3);
    EXPECT_EQ(State().writeFailures, 0);
    // Releases the memory that SizeAstarMemory reserved at the start of the test.
    ReleaseAstarMemory();
}

TEST_F(GeneratorStepTest, TwoAgentsExploreTogetherAndTheStepWaitsForBoth) {
    AddRoom();
    RunConfig config;
    config.agent = RoomAttributes();
    // The bounding box spans both start positions, and its twelve edges are the white lines
    // counted below.
    config.agent.push_back({"BB_MIN", "0 -5 0"});
    config.agent.push_back({"BB_MAX", "20 5 20"});
    // Two start positions give two agents, which take slots 0 and 1 in order.
    ASSERT_TRUE(Begin(config, {{4.0f, 0.9f, 4.0f}, {16.0f, 0.9f, 16.0f}}));
    ASSERT_EQ(Agent(0)->GetSlot(), 0);
    ASSERT_EQ(Agent(1)->GetSlot(), 1);
    std::set<std::int32_t> owners;
    bool oneDoneAlone = false;
    int frames = 0;
    // The frame cap makes a step that never ends fail the assertion below instead of looping for
    // ever.
    while (State().step == kStepDenseGraph && frames++ < 100000) {
        Frame();
        if (State().step != kStepDenseGraph) break;
        // Becomes true on any frame where exactly one agent is done, which shows the step did not
        // end at the first agent's finish.
        oneDoneAlone = oneDoneAlone || (State().done[0] != State().done[1]);
        // Collects the owner slot of every vertex index, so that both slots can be shown to have
        // added vertices.
        for (std::int32_t i = 0; i <= Graph().GetLastVertexIndex(); ++i) {
            owners.insert(State().data->GetVertexInfo(i)->owner);
        }
    }
    ASSERT_EQ(State().step, kStepSimplifyEdges);
    EXPECT_EQ(State().done[0], 1);
    EXPECT_EQ(State().done[1], 1);
    EXPECT_TRUE(oneDoneAlone) << "one agent waited for the other";
    EXPECT_TRUE(owners.count(0) && owners.count(1)) << "both explored";
    // Only the lower slot draws: the box is twelve white lines.
    auto whiteLines = [] {
        int n = 0;
        for (const aihost::Line& line : aihost::World().lines) n += line.red == 255 && line.green == 255 && line.blue == 255;
        return n;
    };
    // Cleared so that only what the next Think calls draw is counted.
    aihost::World().lines.clear();
    aihost::World().crosses.clear();
    // Slot 1 must draw nothing; slot 0 must draw the box and one cross per vertex.
    Brain(1)->Think();
    EXPECT_EQ(whiteLines(), 0);
    EXPECT_TRUE(aihost::World().crosses.empty());
    Brain(0)->Think();
    EXPECT_EQ(whiteLines(), 12);
    EXPECT_EQ(aihost::World().crosses.size(), static_cast<std::size_t>(Graph().GetVertexCount()));
    ASSERT_TRUE(RunUntilStep(kStepFinished));
    EXPECT_TRUE(IsConnected(Graph()));
}

TEST_F(GeneratorStepTest, WhenTheFirstAgentLeavesTheNextOneLeadsTheMerging) {
    AddRoom();
    RunConfig config;
    config.agent = RoomAttributes();
    ASSERT_TRUE(Begin(config, {{4.0f, 0.9f, 4.0f}, {16.0f, 0.9f, 16.0f}}));
    ASSERT_TRUE(RunUntilStep(kStepSimplifyEdges));
    const std::int32_t dense = Graph().GetVertexCount();
    // Removing the slot-0 agent drops the count to one and makes slot 1 the lowest, so slot 1 must
    // lead the merging alone.
    ASSERT_TRUE(AiRemoveEntity(world, generators[0]->entity));
    EXPECT_EQ(State().agentCount, 1);
    EXPECT_EQ(LowestGeneratorSlot(), 1);
    ASSERT_TRUE(RunUntilStep(kStepFinished, 50000)) << "the step would wait for slot 0 for ever";
    // Fewer vertices than after the dense step shows that merging actually ran under the new lead.
    EXPECT_LT(Graph().GetVertexCount(), dense) << "merged";
    EXPECT_TRUE(IsConnected(Graph()));
}

TEST_F(GeneratorStepTest, RestartingTheLeadAloneRestartsEveryAgentOnTheNewGraph) {
    // A host may reload one entity only. The lead then replaces the graph,
    // and the other agents must not go on with vertices and edges of the
    // one it destroyed.
    AddRoom();
    RunConfig config;
    config.agent = RoomAttributes();
    // The same restart is tried during the dense step and during the create-arcs step.
    for (const std::uint8_t step : {kStepDenseGraph, kStepCreateArcs}) {
        SCOPED_TRACE(static_cast<int>(step));
        ASSERT_TRUE(Begin(config, {{4.0f, 0.9f, 4.0f}, {16.0f, 0.9f, 16.0f}}));
        ASSERT_TRUE(RunUntilStep(step));
        // Forty more frames put the second agent in motion, so the restart happens while it still
        // follows the old graph.
        for (int frame = 0; frame < 40; ++frame) Frame();
        ASSERT_EQ(State().step, step);
        ASSERT_TRUE(Agent(1)->IsMoving()) << "the second agent is on its way";
        // Only the lead's brain is updated; the second agent is left as it is.
        generators[0]->entity->UpdateBrain();
        ASSERT_TRUE(RunUntilStep(kStepFinished));
        EXPECT_GT(Graph().GetVertexCount(), 0);
        EXPECT_TRUE(IsConnected(Graph()));
        // Each round starts from a fresh shutdown, so the second round does not inherit the first
        // round's agents.
        generators.clear();
        ShutDown();
    }
}

TEST_F(GeneratorStepTest, AnAgentDestroyedAfterTheLeadReplacedTheGraphTouchesNothingOfTheOldOne) {
    AddRoom();
    RunConfig config;
    config.agent = RoomAttributes();
    ASSERT_TRUE(Begin(config, {{4.0f, 0.9f, 4.0f}, {16.0f, 0.9f, 16.0f}}));
    for (int frame = 0; frame < 40; ++frame) Frame();
    ASSERT_TRUE(Agent(1)->IsMoving());
    generators[0]->entity->UpdateBrain();
    // The second agent is destroyed after the lead has replaced the graph, then its record is
    // dropped from the fixture's list.
    DestroyEntity(generators[1]->entity);
    generators.pop_back();
    ASSERT_TRUE(RunUntilStep(kStepFinished));
    EXPECT_TRUE(IsConnected(Graph()));
}

TEST_F(GeneratorStepTest, AnEmptyDenseGraphWithEdgesPathFailsItsWriteAndALaterRunCannotStartThere) {
    AddRoom();
    RunConfig config;
    // No FIRST_STEP is given, so the run starts at the dense step and writes the dense file at
    // e/dense.
    config.agent = {{"NB_SECTORS", "4"}, {"RADIUS_AVERAGE", "6"}, {"DenseGraph", "e/dense"}, {"FinalGraph", "e/final"}};
    ASSERT_TRUE(Begin(config));
    ASSERT_TRUE(RunUntilStep(kStepSimplifyEdges));
    // The write is counted as failed even though e/dense exists, and that file is the only one in
    // the host's map.
    EXPECT_EQ(State().writeFailures, 1);
    EXPECT_TRUE(HostFileExists("e/dense"));
    EXPECT_EQ(aihost::World().files.size(), 1u);
    ASSERT_TRUE(RunUntilStep(kStepFinished));
    // Starting at the simplify step has no file to read: the run goes on
    // with an empty graph.
    generators.clear();
    ShutDown();
    // This second run starts at the simplify step with the same paths; it must finish within 100
    // frames and write an empty final graph.
    config.agent.push_back({"FIRST_STEP", "SIMPLIFY_EDGES"});
    ASSERT_TRUE(Begin(config));
    EXPECT_EQ(State().step, kStepSimplifyEdges);
    ASSERT_TRUE(RunUntilStep(kStepFinished, 100));
    CSpatialGraph final;
    ASSERT_TRUE(final.ReadFile("e/final"));
    EXPECT_EQ(final.GetVertexCount(), 0);
}

TEST_F(GeneratorStepTest, ACutGraphFileAtTheStartingStepGivesAnEmptyGraphAndIsReported) {
    AddRoom();
    RunConfig config;
    config.agent = RoomAttributes();
    ASSERT_TRUE(Begin(config));
    ASSERT_TRUE(RunUntilStep(kStepFinished));
    std::vector<std::uint8_t>& file = aihost::World().files["gen/final.gph"];
    ASSERT_GT(file.size(), 100u);
    // Cutting the last 10 bytes makes the final graph file incomplete, so the next run that reads
    // it must report a read failure.
    file.resize(file.size() - 10);
    generators.clear();
    ShutDown();
    // Starting at the data step makes this run read the cut file.
    config.agent.push_back({"FIRST_STEP", "ADDITIONAL_DATA"});
    ASSERT_TRUE(Begin(config));
    ASSERT_TRUE(RunUntilStep(kStepFinished));
    EXPECT_EQ(State().readFailures, 1);
    EXPECT_EQ(Graph().GetVertexCount(), 0) << "nothing of the cut file was taken for whole";
}

TEST_F(GeneratorStepTest, AFinalGraphThatCannotBeWrittenLeavesNoPartialFileAndIsReported) {
    AddRoom();
    RunConfig config;
    config.agent = RoomAttributes();
    ASSERT_TRUE(Begin(config));
    ASSERT_TRUE(RunUntilStep(kStepCreateArcs));
    // A disk that fills up in the middle of the final graph.
    aihost::World().fileSizeLimit = 60;
    aihost::World().files.erase("gen/final.gph");
    int frames = 0;
    const std::int32_t before = State().writeFailures;
    while (State().writeFailures == before && frames++ < 50000) Frame();
    // After the failed write, the run stays in the create-arcs step, the graph is emptied and the
    // file is left with zero bytes.
    EXPECT_EQ(State().step, kStepCreateArcs);
    EXPECT_EQ(Graph().GetVertexCount(), 0);
    ASSERT_TRUE(HostFileExists("gen/final.gph"));
    EXPECT_TRUE(HostFile("gen/final.gph").empty()) << "no block cut short";
    // The next frame writes and reads back the now empty graph.
    aihost::World().fileSizeLimit = SIZE_MAX;
    Frame();
    EXPECT_EQ(State().step, kStepFinished);
    EXPECT_FALSE(HostFile("gen/final.gph").empty());
}

TEST_F(GeneratorStepTest, AGeneratorRefusedMemoryAtAnyPointIsNotMadeAndGivesEverythingBack) {
    AddRoom();
    RunConfig config;
    config.agent = RoomAttributes();
    config.data = {{"CFindNearestData", "s/nearest.dat"}};
    // No start positions, so no generator is made here; each one comes from CreateFromDefinition
    // below.
    ASSERT_TRUE(Begin(config, {}));
    // The engine's callback tables are made by the first generator and kept.
    {
        aihost::HostBody first;
        DestroyEntity(CreateFromDefinition("Gen", "first", &first));
    }
    // The baseline is taken after the first generator is gone, so the kept callback tables are
    // already counted in it.
    const std::size_t before = aihost::Memory().liveBlocks;
    aihost::HostBody body;
    body.position = CVec3(4.0f, 0.9f, 4.0f);
    CEntity* entity = nullptr;
    int made = 0;
    // The sweep runs once with the flag set and once with it cleared, and each time the body and
    // the cleanup run as a pair.
    for (const bool once : {true, false}) {
        aihost::SweepAllocationFailures(
            once,
            [&](std::size_t) {
                entity = CreateFromDefinition("Gen", "swept", &body);
                // A refused creation returns null and skips the frames. The cleanup must still
                // find the shared state torn down.
                if (entity == nullptr) return;
                ++made;
                ASSERT_TRUE(AiAddEntity(world, entity));
                // A few frames of the dense step, whatever memory it gets.
                for (int frame = 0; frame < 5; ++frame) {
                    aihost::Clock().now += kFrame;
                    entity->Update();
                    entity->GetBrain()->Think();
                }
            },
            [&] {
                if (entity != nullptr) DestroyEntity(entity);
                entity = nullptr;
                EXPECT_EQ(State().graph, nullptr) << "the last agent tears the state down";
            });
    }
    // At least two creations must succeed across both sweeps, and the live block count back at the
    // baseline shows nothing was kept.
    EXPECT_GE(made, 2);
    EXPECT_EQ(aihost::Memory().liveBlocks, before);
}

TEST_F(GeneratorStepTest, TheWorkingDataGrowsOnAccessAndWritesAnEmptyFile) {
    ASSERT_TRUE(Start());
    CSpatialGraph graph;
    CGraphGenData data(&graph);
    CXmlNode node;
    // An empty node is enough for Read to succeed, and the data starts at kInitialCapacity.
    ASSERT_TRUE(data.Read(&node));
    EXPECT_EQ(data.GetVertexCapacity(), CGraphGenData::kInitialCapacity);
    data.GetVertexInfo(5)->seed = 1;
    data.GetEdgeInfo(7)->taken = 1;
    // Reaching index 12000 grows the capacity to 24000. The new records start with owner -1 and
    // sector 35 open, and the values set earlier are kept.
    CGenVertexInfo* far = data.GetVertexInfo(12000);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->owner, -1);
    EXPECT_EQ(far->sectorOpen[35], 1);
    EXPECT_EQ(data.GetVertexCapacity(), 24000);
    EXPECT_EQ(data.GetVertexInfo(5)->seed, 1);
    ASSERT_NE(data.GetEdgeInfo(30000), nullptr);
    EXPECT_EQ(data.GetEdgeInfo(7)->taken, 1);
    // A negative index returns null instead of growing the data.
    EXPECT_EQ(data.GetVertexInfo(-1), nullptr);
    // Moving record 5 to 2 copies its seed flag and resets record 5 to zero.
    data.MoveVertexRecord(5, 2);
    EXPECT_EQ(data.GetVertexInfo(2)->seed, 1);
    EXPECT_EQ(data.GetVertexInfo(5)->seed, 0);
    EXPECT_TRUE(data.Compute());
    // Write succeeds and leaves an empty file at the given path.
    EXPECT_TRUE(data.Write("w/gen.dat"));
    EXPECT_TRUE(HostFileExists("w/gen.dat"));
    EXPECT_TRUE(HostFile("w/gen.dat").empty());
}

}  // namespace
}  // namespace gentest
