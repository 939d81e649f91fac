// The point mapper: building the table from graphs of a world (height
// window, visibility, ties), its block (golden bytes, round trip, letter
// case, versions, truncation, broken counts and entries, long names) and
// the choice between a stored block and a rebuild.
#include "ai/graph/point_mapper.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ai/core/engine/flat_api.h"
#include "ai/core/engine/world.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/spatial_graph.h"
#include "ai/graph/vertex_target.h"
#include "tests/ai/core/ai_test_fixture.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/memory_block.h"

namespace Tavo {
namespace {

using qfais::AisNode;
using Bytes = std::vector<std::uint8_t>;

Bytes GraphOf(const std::vector<CVec3>& points) {
    CSpatialGraph graph;
    for (const CVec3& p : points) graph.AddVertexAt(p);
    return graphtest::BlockOf(graph);
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The block of two containers "A" (2 points) and "B" (3 points): A maps to
// B's 0 and 1; B maps to A's 0 and 1, and its high point to nothing.
const char kGolden[] =
    "48616c7665726e20506f696e74206d617070696e672064617461"  // header
    "01000000"                                              // version
    "0200" "0200" "0300"                                    // n, counts
    "4100" "4200"                                           // "A", "B"
    "0000" "0100"                                           // A -> B
    "0000" "0100" "ffff";                                   // B -> A

class PointMapperTest : public aihost::AiHostTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }

    // Graphs "A" (0,0,0), (10,0,0); "B" (1,0,0), (9,0,0), (5,3,0); "C"
    // (-1,0,0), (1,0,0) at equal distances from A's first point. The mapper
    // gets the attributes and containers given, and the block when there
    // is one.
    CPointMapper* MakeMapper(const std::vector<std::pair<std::string, std::string>>& attributes,
                             const std::vector<std::string>& containers, const Bytes* block = nullptr) {
        CWorld* world = MakeWorld(MapperConfig(attributes, containers, block));
        if (world == nullptr) return nullptr;
        return static_cast<CPointMapper*>(world->FindGlobalService(&CPointMapper::Descriptor()));
    }

    static AisNode MapperConfig(const std::vector<std::pair<std::string, std::string>>& attributes,
                                const std::vector<std::string>& containers, const Bytes* block) {
        AisNode root = AisNode::MakeElement("AIConfig");
        root.Attribute("MaxEntity", "16").Attribute("MaxTeam", "4").Attribute("OneMeter", "1").Attribute("Tpf", "10");
        root.Element("GlobalServices").Attribute("Service", "Graphs").Attribute("Service", "Mapper");
        AisNode& services = root.Element("Services");
        AisNode& graphs = services.Element("Service", "Graphs");
        graphs.Attribute("Class", "CGraphManager");
        graphs.Element("Graph", "A").RawData(GraphOf({{0, 0, 0}, {10, 0, 0}}));
        graphs.Element("Graph", "B").RawData(GraphOf({{1, 0, 0}, {9, 0, 0}, {5, 3, 0}}));
        graphs.Element("Graph", "C").RawData(GraphOf({{-1, 0, 0}, {1, 0, 0}}));
        AisNode& mapper = services.Element("Service", "Mapper");
        mapper.Attribute("Class", "CPointMapper");
        for (const auto& [tag, value] : attributes) mapper.Attribute(tag, value);
        for (const std::string& name : containers) mapper.Element("Container", name).Attribute("Class", "CGraphWrapper");
        if (block != nullptr) mapper.RawData(*block);
        return root;
    }

    static Bytes BlockOf(const CPointMapper& mapper) {
        aihost::MemoryOutput out;
        EXPECT_TRUE(mapper.WriteBlock(out));
        return out.bytes;
    }
};

TEST_F(PointMapperTest, TwoGraphsGiveTheGoldenBlock) {
    CPointMapper* mapper = MakeMapper({{"OutputFile", "mapping.bin"}}, {"A", "B"});
    ASSERT_NE(mapper, nullptr);
    EXPECT_FLOAT_EQ(mapper->GetMaxDeltaUp(), 1.5f);
    EXPECT_EQ(BlockOf(*mapper), graphtest::FromHex(kGolden));
    EXPECT_EQ(aihost::World().files["mapping.bin"], graphtest::FromHex(kGolden));
}

TEST_F(PointMapperTest, ATieKeepsTheLowerIndexAndAWallHidesAPoint) {
    CPointMapper* mapper = MakeMapper({}, {"A", "C", "B"});
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(mapper->GetEntry(0, 1, 0), 0);  // C's two points are 1 away
    ShutDown();
    ASSERT_TRUE(Start());
    // A wall at x = 0.5: A's first point sees no point of B; B's first
    // point sees only A's second.
    aihost::World().boxes.push_back({{0.4f, -1, -1}, {0.6f, 1, 1}});
    mapper = MakeMapper({}, {"A", "B"});
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(mapper->GetEntry(0, 1, 0), CPointMapper::kNoPoint);
    EXPECT_EQ(mapper->GetEntry(1, 0, 0), 1);
}

TEST_F(PointMapperTest, TheHeightWindowIsUsedUnscaledAndANegativeOneKeepsTheDefault) {
    struct Case {
        const char* value;
        float window;
        std::uint16_t highPoint;  // where B's point at height 3 maps in A
    };
    for (const Case& c : {Case{"0", 0.0f, CPointMapper::kNoPoint}, Case{"-1", 1.5f, CPointMapper::kNoPoint},
                          Case{"3", 3.0f, 0}}) {
        SCOPED_TRACE(c.value);
        CPointMapper* mapper = MakeMapper({{"MaxDeltaUp", c.value}}, {"A", "B"});
        ASSERT_NE(mapper, nullptr);
        EXPECT_FLOAT_EQ(mapper->GetMaxDeltaUp(), c.window);
        EXPECT_EQ(mapper->GetEntry(1, 0, 2), c.highPoint);
        EXPECT_EQ(mapper->GetEntry(1, 0, 0), 0);  // same height: mapped for 0 too
        ShutDown();
        ASSERT_TRUE(Start());
    }
}

TEST_F(PointMapperTest, MapPointUsesTheTableAndKeepsPointsOfTheirOwnContainer) {
    CPointMapper* mapper = MakeMapper({}, {"A", "B"});
    ASSERT_NE(mapper, nullptr);
    CSpatialGraph* b = GetWorldGraphManager()->FindGraph("B");
    std::uint16_t point = 77;
    EXPECT_TRUE(mapper->MapPoint(CVertexTarget(b->GetVertex(1), 1), 0, point));
    EXPECT_EQ(point, 1);
    EXPECT_TRUE(mapper->MapPoint(CVertexTarget(b->GetVertex(2), 1), 1, point));
    EXPECT_EQ(point, 2);  // its own container: itself
    EXPECT_FALSE(mapper->MapPoint(CVertexTarget(b->GetVertex(2), 1), 0, point));  // 0xFFFF
    EXPECT_FALSE(mapper->MapPoint(CVertexTarget(b->GetVertex(2)), 0, point));   // no container
    EXPECT_FALSE(mapper->MapPoint(CVertexTarget(b->GetVertex(2), 9), 0, point));  // outside the table
    std::uint16_t index = 0;
    EXPECT_TRUE(mapper->FindContainer("b", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(mapper->FindContainer("D", index));
    EXPECT_EQ(index, 2);
}

TEST_F(PointMapperTest, NoContainersGiveAnEmptyTableAndBrokenContainersDropTheService) {
    CPointMapper* mapper = MakeMapper({}, {});
    ASSERT_NE(mapper, nullptr);
    std::uint16_t index = 5;
    EXPECT_FALSE(mapper->FindContainer("A", index));
    EXPECT_EQ(index, 0);
    ShutDown();
    ASSERT_TRUE(Start());
    EXPECT_EQ(MakeMapper({}, {"A", "Missing"}), nullptr);
}

TEST_F(PointMapperTest, ForceRebuildChoosesBetweenTheBlockAndTheGraphs) {
    // A valid block that maps everything to nothing, unlike the graphs.
    Bytes stored = graphtest::FromHex(kGolden);
    for (std::size_t i = stored.size() - 10; i < stored.size(); ++i) stored[i] = 0xFF;
    struct Case {
        const char* force;
        bool fromBlock;
    };
    for (const Case& c : {Case{"TRUE", false}, Case{"Yes", false}, Case{"1", false}, Case{"no", true}, Case{"", true}}) {
        SCOPED_TRACE(c.force);
        std::vector<std::pair<std::string, std::string>> attributes;
        if (*c.force != '\0') attributes.emplace_back("ForceRebuild", c.force);
        CPointMapper* mapper = MakeMapper(attributes, {"A", "B"}, &stored);
        ASSERT_NE(mapper, nullptr);
        EXPECT_EQ(BlockOf(*mapper), c.fromBlock ? stored : graphtest::FromHex(kGolden));
        ShutDown();
        ASSERT_TRUE(Start());
    }
}

TEST_F(PointMapperTest, ACapitalHeaderIsReadAndOtherVersionsOrGraphsRebuild) {
    Bytes stored = graphtest::FromHex(kGolden);
    for (std::size_t i = stored.size() - 10; i < stored.size(); ++i) stored[i] = 0xFF;
    Bytes capitals = stored;
    for (std::size_t i = 0; i < 26; ++i) capitals[i] = static_cast<std::uint8_t>(std::toupper(capitals[i]));
    Bytes version2 = stored;
    version2[26] = 2;
    Bytes otherCount = stored;  // B said to have 4 points: not the world's B
    otherCount[34] = 4;
    otherCount.insert(otherCount.end(), {0xFF, 0xFF});
    Bytes otherName = stored;  // "D" is no graph of the world
    otherName[38] = 'D';
    struct Case {
        const char* what;
        const Bytes* block;
        bool fromBlock;
    };
    for (const Case& c : {Case{"capitals", &capitals, true}, Case{"version 2", &version2, false},
                          Case{"count", &otherCount, false}, Case{"name", &otherName, false}}) {
        SCOPED_TRACE(c.what);
        CPointMapper* mapper = MakeMapper({}, {"A", "B"}, c.block);
        ASSERT_NE(mapper, nullptr);
        EXPECT_EQ(BlockOf(*mapper), c.fromBlock ? stored : graphtest::FromHex(kGolden));
        ShutDown();
        ASSERT_TRUE(Start());
    }
}

TEST_F(PointMapperTest, AWrittenFileReadsBackWhole) {
    CPointMapper* mapper = MakeMapper({}, {"A", "C", "B"});
    ASSERT_NE(mapper, nullptr);
    ASSERT_TRUE(mapper->WriteFile("all.bin"));
    const Bytes written = aihost::World().files["all.bin"];
    aihost::MemoryInput in(written, false);
    CPointMapper copy;
    ASSERT_TRUE(copy.ReadBlock(in));
    EXPECT_EQ(BlockOf(copy), written);
    ASSERT_EQ(copy.GetContainerCount(), 3);
    EXPECT_STREQ(copy.GetContainerName(2), "B");
    EXPECT_EQ(copy.GetPointCount(2), 3);
    // A full disk fails the write at every length.
    for (std::size_t limit = 0; limit < written.size(); ++limit) {
        aihost::MemoryOutput out(limit);
        EXPECT_FALSE(mapper->WriteBlock(out)) << limit;
    }
}

class PointMapperBlockTest : public AiMemoryTest {};

// The seeds of the point-mapping fuzz target (a selector byte, then a
// block), made by the writer from tables built over the test graphs. With
// QF_WRITE_FUZZ_SEEDS naming a folder they are written there
// (fuzz/seeds/point_mapping).
TEST_F(PointMapperTest, FuzzSeedsAreWrittenByTheWriterAndReadBack) {
    std::vector<Bytes> seeds;
    const std::vector<std::vector<std::string>> tables = {{}, {"A"}, {"A", "B"}, {"B", "C", "A"}};
    for (std::size_t t = 0; t < tables.size(); ++t) {
        CPointMapper* mapper = MakeMapper({{"MaxDeltaUp", t == 3 ? "5" : "1"}}, tables[t]);
        ASSERT_NE(mapper, nullptr);
        Bytes seed{static_cast<std::uint8_t>(t & 1)};
        const Bytes block = BlockOf(*mapper);
        seed.insert(seed.end(), block.begin(), block.end());
        seeds.push_back(seed);
        ShutDown();
        ASSERT_TRUE(Start());
    }
    for (const Bytes& seed : seeds) {
        aihost::MemoryInput in(seed.data() + 1, seed.size() - 1, (seed[0] & 1) != 0);
        CPointMapper mapper;
        EXPECT_TRUE(mapper.ReadBlock(in));
        EXPECT_EQ(in.Position(), seed.size() - 1);
    }
    if (const char* folder = std::getenv("QF_WRITE_FUZZ_SEEDS")) {
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            std::ofstream file(std::string(folder) + "/seed-" + std::to_string(i) + ".bin", std::ios::binary);
            file.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
            ASSERT_TRUE(file.good());
        }
    }
}

TEST_F(PointMapperBlockTest, EveryPrefixFailsAndKeepsNothing) {
    const Bytes golden = graphtest::FromHex(kGolden);
    for (bool known : {true, false}) {
        for (std::size_t size = 0; size < golden.size(); ++size) {
            aihost::MemoryInput in(golden.data(), size, known);
            CPointMapper mapper;
            EXPECT_FALSE(mapper.ReadBlock(in)) << size;
            EXPECT_EQ(mapper.GetContainerCount(), 0);
        }
        aihost::MemoryInput in(golden, known);
        CPointMapper mapper;
        EXPECT_TRUE(mapper.ReadBlock(in));
    }
}

TEST_F(PointMapperBlockTest, EntriesBeyondTheTargetAndOverlongNamesAreRefused) {
    Bytes beyond = graphtest::FromHex(kGolden);
    beyond[beyond.size() - 2] = 2;  // B's third point to A's point 2 of 2
    beyond[beyond.size() - 1] = 0;
    aihost::MemoryInput in(beyond);
    CPointMapper mapper;
    EXPECT_FALSE(mapper.ReadBlock(in));
    EXPECT_EQ(mapper.GetContainerCount(), 0);

    // One container without points and a name of 1023 or 1024 characters.
    for (std::size_t length : {1023u, 1024u, 5000u}) {
        Bytes block = Text("Halvern Point mapping data");
        block.insert(block.end(), {1, 0, 0, 0, 1, 0, 0, 0});
        block.insert(block.end(), length, 'n');
        block.push_back(0);
        for (bool known : {true, false}) {
            aihost::MemoryInput named(block, known);
            CPointMapper one;
            EXPECT_EQ(one.ReadBlock(named), length < 1024) << length;
        }
    }
}

TEST_F(PointMapperBlockTest, AHugeCountInAShortBlockIsRefusedBeforeAllocating) {
    Bytes block = Text("Halvern Point mapping data");
    block.insert(block.end(), {1, 0, 0, 0, 0xFF, 0xFE, 1, 0});
    aihost::MemoryInput in(block);
    CPointMapper mapper;
    EXPECT_FALSE(mapper.ReadBlock(in));
    EXPECT_EQ(in.Position(), 32u);  // stopped after the count
}

// Every allocation of making a world with a point mapper from a loaded
// configuration refused in turn: the world or the mapper fails and gives
// back all it took; a mapper that was made gives the golden table.
TEST_F(PointMapperTest, RefusedAllocationsFailCleanly) {
    const AisNode config = MapperConfig({}, {"A", "B"}, nullptr);
    ShutDown();
    for (const bool once : {true, false}) {
        aihost::SweepAllocationFailures(
            once,
            [&](std::size_t k) {
                // The blocks are read once per load: each attempt loads
                // again, with every allocation served.
                aihost::Memory().failAfter = static_cast<std::size_t>(-1);
                ASSERT_TRUE(Start());
                ASSERT_NE(Load(config), nullptr);
                aihost::Memory().failAfter = aihost::Memory().allocations + k;
                world = AiCreateWorld(root, 0);
                CPointMapper* mapper = FindService<CPointMapper>();
                if (aihost::Memory().refusals == 0) {
                    ASSERT_NE(mapper, nullptr);
                }
                if (mapper != nullptr) {
                    EXPECT_EQ(BlockOf(*mapper), graphtest::FromHex(kGolden));
                }
            },
            [&] { ShutDown(); });
    }
}

// The game's configuration holds the table as a block and no containers:
// a block refused memory while it is read leaves no mapper, never an empty
// table reported as made.
TEST_F(PointMapperTest, RefusedAllocationsWhileReadingTheBlockLeaveNoEmptyTable) {
    const Bytes golden = graphtest::FromHex(kGolden);
    for (const bool containers : {false, true}) {
        SCOPED_TRACE(containers ? "with containers" : "block only");
        const AisNode config = MapperConfig({}, containers ? std::vector<std::string>{"A", "B"} : std::vector<std::string>{},
                                            &golden);
        ShutDown();
        int refusedAndMade = 0;
        aihost::SweepAllocationFailures(
            true,
            [&](std::size_t k) {
                aihost::Memory().failAfter = static_cast<std::size_t>(-1);
                ASSERT_TRUE(Start());
                ASSERT_NE(Load(config), nullptr);
                const std::size_t refusals = aihost::Memory().refusals;
                aihost::Memory().failAfter = aihost::Memory().allocations + k;
                world = AiCreateWorld(root, 0);
                CPointMapper* mapper = FindService<CPointMapper>();
                if (aihost::Memory().refusals == refusals) {
                    ASSERT_NE(mapper, nullptr);
                }
                // Read again or, with containers, computed: the one table.
                // (Without the world's graphs, refused before, the block
                // describes no graph of the world.)
                if (mapper != nullptr && GetWorldGraphManager() != nullptr) {
                    EXPECT_EQ(BlockOf(*mapper), golden) << k;
                    if (aihost::Memory().refusals != refusals) ++refusedAndMade;
                }
            },
            [&] { ShutDown(); });
        // With containers some refusals are recovered by computing the table.
        if (containers) {
            EXPECT_GT(refusedAndMade, 0);
        }
        ASSERT_TRUE(Start());
    }
}

}  // namespace
}  // namespace Tavo
