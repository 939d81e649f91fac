// The "Halvern Spatial graph" block: golden bytes, the readers' checks of
// every count and index, truncation, short writes and allocation failures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ai/graph/graph_block.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/spatial_graph.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/support/aihost/error_record_host.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/memory_block.h"

namespace Tavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

using graphtest::FromHex;
using qfais::AisNode;
using graphtest::PutWord;

// The graph of graphtest::BuildThreeVertices; the bytes are written out by
// hand from the format.
const char* const kGoldenGraph =
    "48616c7665726e205370617469616c206772617068"  // "Halvern Spatial graph"
    "01000000 0000a040 03000000"                   // version 1, radius 5, N 3
    "00000000 00000040 0000803f 00000000 01000000"  // (0, 2, 1), in 0, out 1
    "00004040 00000000 00008040 01000000 01000000"  // (3, 0, 4), in 1, out 1
    "0000803f 0000803f 00000000 01000000 00000000"  // (1, 1, 0), in 1, out 0
    "02000000 00000000 01000000 01000000 02000000";  // M 2, 0->1, 1->2

bool ReadBytes(CSpatialGraph& graph, const Bytes& bytes, bool knownSize = true) {
    aihost::MemoryInput in(bytes, knownSize);
    return graph.ReadBlock(in);
}

class GraphBlockTest : public aihost::AiHostTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
};

TEST_F(GraphBlockTest, WriterMakesTheGoldenBytes) {
    CSpatialGraph graph;
    graphtest::BuildThreeVertices(graph);
    EXPECT_EQ(graphtest::BlockOf(graph), FromHex(kGoldenGraph));
    ASSERT_TRUE(graph.Write("graphs\\golden.gr"));
    EXPECT_EQ(aihost::World().files["graphs/golden.gr"], FromHex(kGoldenGraph));
}

TEST_F(GraphBlockTest, ReaderTakesTheGoldenBytes) {
    for (const bool knownSize : {true, false}) {
        CSpatialGraph graph;
        ASSERT_TRUE(ReadBytes(graph, FromHex(kGoldenGraph), knownSize));
        ASSERT_EQ(graph.GetVertexCount(), 3);
        ASSERT_EQ(graph.GetEdgeCount(), 2);
        EXPECT_EQ(graph.GetRadius(), 5.0f);
        EXPECT_EQ(graph.GetVertex(1)->GetPosition().z, 4.0f);
        const CGraphEdge* e = graph.GetEdge(1);
        EXPECT_EQ(e->GetFrom(), graph.GetVertex(1));
        EXPECT_EQ(e->GetTo(), graph.GetVertex(2));
        EXPECT_FLOAT_EQ(e->GetData().length, std::sqrt(4.0f + 1.0f + 16.0f));
        EXPECT_EQ(e->GetData().cost, e->GetData().length);
        EXPECT_EQ(graph.GetVertex(0)->GetOutCapacity(), 1);  // reserved from the record
        EXPECT_EQ(graph.GetVertex(0)->GetInCapacity(), 0);
    }
}

TEST_F(GraphBlockTest, HeaderLetterCaseIsIgnoredByBothReaders) {
    Bytes bytes = FromHex(kGoldenGraph);
    const char* mixed = "HALVERN spatial GRAPH";
    std::memcpy(bytes.data(), mixed, 21);
    CSpatialGraph graph;
    EXPECT_TRUE(ReadBytes(graph, bytes));
    aihost::World().files["mixed.gr"] = bytes;
    EXPECT_TRUE(graph.ReadFile("mixed.gr"));
    EXPECT_EQ(graph.GetEdgeCount(), 2);
    bytes[0] = 'X';
    EXPECT_FALSE(ReadBytes(graph, bytes));
    Bytes version = FromHex(kGoldenGraph);
    PutWord(version, 21, 2);
    EXPECT_FALSE(ReadBytes(graph, version));
}

TEST_F(GraphBlockTest, NoVerticesReadsAsAnEmptyGraphWhateverFollows) {
    Bytes bytes = FromHex(kGoldenGraph);
    PutWord(bytes, 29, 0);
    CSpatialGraph graph;
    EXPECT_TRUE(ReadBytes(graph, bytes));
    EXPECT_EQ(graph.GetVertexCount(), 0);
    bytes.resize(33);
    EXPECT_TRUE(ReadBytes(graph, bytes));
    Bytes noEdges = FromHex(kGoldenGraph);
    PutWord(noEdges, 93, 0);
    noEdges.resize(97);
    EXPECT_TRUE(ReadBytes(graph, noEdges));
    EXPECT_EQ(graph.GetVertexCount(), 3);
    EXPECT_EQ(graph.GetEdgeCount(), 0);
}

// Every prefix of the block fails, through both readers, and leaves only an
// empty or partial graph that its destructor frees.
TEST_F(GraphBlockTest, EveryTruncationFails) {
    const Bytes full = FromHex(kGoldenGraph);
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        CSpatialGraph graph;
        EXPECT_FALSE(ReadBytes(graph, prefix, true));
        EXPECT_FALSE(ReadBytes(graph, prefix, false));
        aihost::World().files["cut.gr"] = prefix;
        EXPECT_FALSE(graph.ReadFile("cut.gr"));
    }
    CSpatialGraph graph;
    EXPECT_FALSE(graph.ReadFile("missing.gr"));
}

// Refusals of a configuration's block name the graph and say why.
class GraphBlockRefusalTest : public aihost::ErrorRecordHostTest {
protected:
    void SetUp() override {
        aihost::ErrorRecordHostTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Start());
    }
};

// Counts and indices that the block cannot back are refused, never used to
// size arrays or to look vertices up; so are a block of another kind and
// one cut short. Each reason, read from the configuration's block, is said
// as the error record's reason.
TEST_F(GraphBlockRefusalTest, BadBlocksAreRefusedSayingWhy) {
    constexpr std::size_t kWhole = SIZE_MAX;
    constexpr std::size_t kNoWord = SIZE_MAX;
    struct Case {
        const char* what;
        std::size_t offset;  // of a word written over, or kNoWord
        std::uint32_t value;
        const char* reason;
        std::size_t size = kWhole;  // bytes kept
    };
    const char* const kNotAGraph = "its block is not a \"Halvern Spatial graph\" block of version 1";
    const Case cases[] = {
        {"empty", kNoWord, 0, "its block is empty", 0},
        {"another block's header", 0, 0x766c6158u /* "Xalv" */, kNotAGraph},
        {"cut in its header", kNoWord, 0, kNotAGraph, 12},
        {"version 2", 21, 2, kNotAGraph},
        {"version 0", 21, 0, kNotAGraph},
        {"cut before its radius", kNoWord, 0, "its block ends before its radius", 25},
        {"cut before its N", kNoWord, 0, "its block ends before its vertex count", 29},
        {"negative N", 29, 0xFFFFFFFFu, "its vertex count -1 is not 0 to 32767"},
        {"N beyond the block", 29, 5, "its vertex count 5 is more than the 80 bytes left in it hold"},
        {"N at the vertex limit, beyond the block", 29, 32767,
         "its vertex count 32767 is more than the 80 bytes left in it hold"},
        {"N one past the vertex limit", 29, 32768, "its vertex count 32768 is not 0 to 32767"},
        {"N beyond the vertex limit", 29, 40000, "its vertex count 40000 is not 0 to 32767"},
        {"huge N", 29, 0x7FFFFFFFu, "its vertex count 2147483647 is not 0 to 32767"},
        {"negative in count", 33 + 12, 0xFFFFFFFFu, "its vertex 0 counts edges below 0"},
        {"negative out count", 33 + 16, 0x80000000u, "its vertex 0 counts edges below 0"},
        {"negative out count of the last vertex", 73 + 16, 0xFFFFFFFFu, "its vertex 2 counts edges below 0"},
        {"in count beyond the edge limit", 33 + 12, 70000,
         "its vertices count more than the 65535 edges a graph holds"},
        {"cut before its M", kNoWord, 0, "its block ends before its edge count", 93},
        {"negative M", 93, 0xFFFFFFFFu, "its edge count -1 is not 0 to 65535"},
        {"M beyond the block", 93, 3, "its edge count 3 is more than the 16 bytes left in it hold"},
        {"M one past the edge limit", 93, 65536, "its edge count 65536 is not 0 to 65535"},
        {"huge M", 93, 0x10000000u, "its edge count 268435456 is not 0 to 65535"},
        {"from index beyond N", 97, 3, "its edge 0 joins 3 to 1, not both among its 3 vertices"},
        {"negative to index", 101, 0xFFFFFFFFu, "its edge 0 joins 0 to -1, not both among its 3 vertices"},
        {"to index beyond N", 109, 7, "its edge 1 joins 1 to 7, not both among its 3 vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = FromHex(kGoldenGraph);
        if (c.offset != kNoWord) PutWord(bytes, c.offset, c.value);
        bytes.resize(std::min(bytes.size(), c.size));
        {
            CSpatialGraph graph;
            EXPECT_FALSE(ReadBytes(graph, bytes));
        }
        AisNode* service;
        AisNode config = ServiceConfig("Graphs", "CGraphManager", service);
        service->Element("Graph", "Bad").RawData(bytes);
        ASSERT_NE(MakeWorld(config), nullptr);
        EXPECT_EQ(FindService<CGraphManager>(), nullptr);
        EXPECT_EQ(TakeRefusal(), std::string("graph 'Bad': ") + c.reason);
        ShutDown();
        ASSERT_TRUE(Start());
    }
    // Without a known size (a file) the limits still hold.
    Bytes bytes = FromHex(kGoldenGraph);
    PutWord(bytes, 29, 40000);
    CSpatialGraph graph;
    EXPECT_FALSE(ReadBytes(graph, bytes, false));
    // A block the configuration cannot give.
    EXPECT_FALSE(graph.ReadRawData(nullptr));
    EXPECT_EQ(TakeRefusal(), "its raw data cannot be read");
}

// Later data keeps vertex counts in signed and edge indices in unsigned 16
// bits: complete blocks beyond those limits are refused, at the limits read.
TEST_F(GraphBlockTest, GraphsBeyondTheSixteenBitLimitsAreRefused) {
    auto block = [](std::uint32_t vertices, std::uint32_t edges) {
        Bytes bytes = FromHex("48616c7665726e205370617469616c206772617068 01000000 0000803f");
        bytes.resize(bytes.size() + 4 + 20 * vertices + 4 + 8 * edges, 0);
        PutWord(bytes, 29, vertices);
        PutWord(bytes, 33 + 20 * vertices, edges);
        for (std::uint32_t e = 0; e < edges; ++e) PutWord(bytes, 37 + 20 * vertices + 8 * e + 4, 1);  // 0 -> 1
        return bytes;
    };
    for (const bool knownSize : {true, false}) {
        CSpatialGraph graph;
        EXPECT_TRUE(ReadBytes(graph, block(32767, 0), knownSize));
        EXPECT_EQ(graph.GetVertexCount(), 32767);
        EXPECT_FALSE(ReadBytes(graph, block(32768, 0), knownSize));
        EXPECT_TRUE(ReadBytes(graph, block(2, 65535), knownSize));
        EXPECT_EQ(graph.GetEdgeCount(), 1);  // the same edge each time
        EXPECT_FALSE(ReadBytes(graph, block(2, 65536), knownSize));
    }
}

// What the readers refuse is never written: a graph at the limits writes a
// block that reads back whole; one past a limit writes nothing at all (no
// byte, no file, an older file of that name kept).
TEST_F(GraphBlockTest, WritersRefuseGraphsTheReadersWouldRefuse) {
    auto roundTrips = [](CSpatialGraph& graph) {
        aihost::MemoryOutput out;
        if (!graph.WriteBlock(out)) return false;
        CSpatialGraph read;
        return ReadBytes(read, out.bytes) && read.GetVertexCount() == graph.GetVertexCount() &&
               read.GetEdgeCount() == graph.GetEdgeCount() && graphtest::BlockOf(read) == out.bytes;
    };
    auto refused = [](CSpatialGraph& graph) {
        aihost::MemoryOutput out;
        aihost::World().files["level.gr"] = {1, 2, 3};
        const bool written = graph.WriteBlock(out) || graph.Write("level.gr") || graph.Write("new.gr");
        return !written && out.bytes.empty() && aihost::World().files["level.gr"] == Bytes{1, 2, 3} &&
               aihost::World().files.count("new.gr") == 0;
    };
    CSpatialGraph vertices;
    for (int i = 0; i < CSpatialGraph::kMaxBlockVertices; ++i) vertices.AddVertexAt(CVec3(static_cast<float>(i), 0, 0));
    EXPECT_TRUE(roundTrips(vertices));
    vertices.AddVertexAt(CVec3(-1, 0, 0));
    EXPECT_TRUE(refused(vertices));
    // Removing one brings it back within the limit (the writer compacts).
    ASSERT_TRUE(vertices.RemoveVertex(7));
    EXPECT_TRUE(roundTrips(vertices));

    // 257 vertices hold 257 x 256 distinct edges, more than the limit.
    CSpatialGraph edges;
    for (int i = 0; i < 257; ++i) edges.AddVertexAt(CVec3(static_cast<float>(i % 16), 0, static_cast<float>(i / 16)));
    for (int from = 0, added = 0; from < 257 && added < CSpatialGraph::kMaxBlockEdges; ++from) {
        for (int to = 0; to < 257 && added < CSpatialGraph::kMaxBlockEdges; ++to) {
            if (to == from) continue;
            ASSERT_GE(edges.AddEdge(CEdgeData(1, 1), edges.GetVertex(from), edges.GetVertex(to), -1), 0);
            ++added;
        }
    }
    ASSERT_EQ(edges.GetEdgeCount(), CSpatialGraph::kMaxBlockEdges);
    EXPECT_TRUE(roundTrips(edges));
    ASSERT_GE(edges.AddEdge(CEdgeData(1, 1), edges.GetVertex(256), edges.GetVertex(255), -1), 0);
    EXPECT_TRUE(refused(edges));
}

TEST_F(GraphBlockTest, ARadiusThatIsNotANumberOrNegativeIsComputed) {
    for (const std::uint32_t bits : {0x7FC00000u, 0xC0A00000u /* -5 */}) {
        Bytes bytes = FromHex(kGoldenGraph);
        PutWord(bytes, 25, bits);
        CSpatialGraph graph;
        ASSERT_TRUE(ReadBytes(graph, bytes));
        EXPECT_FLOAT_EQ(graph.GetRadius(), 1.5f * std::sqrt(22.0f));
    }
}

TEST_F(GraphBlockTest, WriteCompactsAndRoundTripsByteForByte) {
    CSpatialGraph graph;
    graphtest::BuildSparse(graph);
    ASSERT_TRUE(graph.Write("sparse.gr"));
    EXPECT_EQ(graph.GetLastVertexIndex(), 3);  // compacted before writing
    const Bytes first = aihost::World().files["sparse.gr"];
    CSpatialGraph again;
    ASSERT_TRUE(again.ReadFile("sparse.gr"));
    EXPECT_EQ(again.GetVertexCount(), 4);
    ASSERT_TRUE(again.Write("sparse2.gr"));
    EXPECT_EQ(aihost::World().files["sparse2.gr"], first);

    std::mt19937 random(3);
    CSpatialGraph big;
    graphtest::BuildRandom(big, 2000, random);  // more than one piece of each
    const Bytes bigBytes = graphtest::BlockOf(big);
    CSpatialGraph bigAgain;
    ASSERT_TRUE(ReadBytes(bigAgain, bigBytes));
    EXPECT_EQ(graphtest::BlockOf(bigAgain), bigBytes);
}

TEST_F(GraphBlockTest, HandMadeGraphsRoundTrip) {
    for (int which = 0; which < 3; ++which) {
        CSpatialGraph graph;
        if (which == 0) graphtest::BuildWalledGrid(graph);
        if (which == 1) graphtest::BuildTwoComponents(graph);
        if (which == 2) graphtest::BuildSparse(graph);
        const Bytes bytes = graphtest::BlockOf(graph);
        CSpatialGraph read;
        ASSERT_TRUE(ReadBytes(read, bytes)) << which;
        EXPECT_EQ(read.GetVertexCount(), graph.GetVertexCount());
        EXPECT_EQ(read.GetEdgeCount(), graph.GetEdgeCount());
        EXPECT_EQ(graphtest::BlockOf(read), bytes);
    }
    CSpatialGraph grid;
    graphtest::BuildWalledGrid(grid);
    EXPECT_EQ(grid.GetEdgeCount(), 2 * (20 + 15 + 1));  // rows, columns crossing no wall, the gap
}

// A file that cannot take every byte is a failed write.
TEST_F(GraphBlockTest, EveryShortWriteFails) {
    CSpatialGraph graph;
    graphtest::BuildThreeVertices(graph);
    const std::size_t size = FromHex(kGoldenGraph).size();
    for (std::size_t limit = 0; limit < size; ++limit) {
        aihost::World().fileSizeLimit = limit;
        EXPECT_FALSE(graph.Write("full.gr")) << limit;
        aihost::MemoryOutput out(limit);
        EXPECT_FALSE(graph.WriteBlock(out)) << limit;
    }
    aihost::World().fileSizeLimit = size;
    EXPECT_TRUE(graph.Write("full.gr"));
}

// Refusing any one allocation, or every one from some point on, fails the
// read cleanly: what was built is freed with the graph.
TEST_F(GraphBlockTest, AllocationFailuresLeaveNothingBehind) {
    std::mt19937 random(5);
    CSpatialGraph source;
    graphtest::BuildRandom(source, 30, random);
    source.AddVertexAt(CVec3(50, 0, 50));  // no edge refers to it
    const Bytes bytes = graphtest::BlockOf(source);
    for (const bool once : {false, true}) {
        aihost::SweepAllocationFailures(once, [&](std::size_t) {
            bool read = false;
            if (auto* graph = new CSpatialGraph()) {
                read = ReadBytes(*graph, bytes);
                if (read) {
                    EXPECT_EQ(graph->GetVertexCount(), 31);
                    EXPECT_EQ(graphtest::BlockOf(*graph), bytes);
                }
                delete graph;
            }
            EXPECT_EQ(read, aihost::Memory().refusals == 0);
        });
    }
}

}  // namespace
}  // namespace Tavo
