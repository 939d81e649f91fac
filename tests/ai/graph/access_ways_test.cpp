// Access-ways data: computed on hand-made graphs against a brute-force
// visibility check, its block read and written byte for byte.
#include "ai/graph/access_ways_data.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "ai/core/engine/vec3.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/spatial_graph.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/memory_block.h"

namespace Tavo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using List = std::vector<std::uint16_t>;
using graphtest::FromHex;
using qfais::AisNode;

// The block of the wall scene below, by hand: three vertices, each with one
// access way (edge 0, edge 1, edge 0).
const char* const kGoldenAccessWays =
    "48616c7665726e204163636573735761797320446174 61 01000000 0300"
    "0100 0100 0100  0000 0100 0000";

// Boxes stay in the host world until they are cleared. Later calls in the same test, whether
// Compute, IsVertexSeen or SampledSegmentClear, see every box added before them.
void AddBox(float x0, float y0, float z0, float x1, float y1, float z1) {
    aihost::World().boxes.push_back({{x0, y0, z0}, {x1, y1, z1}});
}

// V (0,0,0), A (3,0,0) behind a tall wall at x 1 to 1.2, B (0,0,3) in the
// open; edges 0 A->B, 1 B->A, 2 V->B.
void BuildWallScene(CSpatialGraph& graph, float wallTop = 3.0f) {
    // Vertex indices follow insertion order (V 0, A 1, B 2), and edges are numbered 0, 1 and 2 in
    // the order they are added.
    graph.AddVertexAt(CVec3(0, 0, 0));
    graph.AddVertexAt(CVec3(3, 0, 0));
    graph.AddVertexAt(CVec3(0, 0, 3));
    graph.AddEdge(CEdgeData(), graph.GetVertex(1), graph.GetVertex(2), -1);
    graph.AddEdge(CEdgeData(), graph.GetVertex(2), graph.GetVertex(1), -1);
    graph.AddEdge(CEdgeData(), graph.GetVertex(0), graph.GetVertex(2), -1);
    // The default top of 3 m is above all six offsets (the highest is 0.9 m), so A is hidden from
    // V and from B. A lower wallTop lets the raised segments pass over the wall.
    AddBox(1.0f, -1.0f, -5.0f, 1.2f, wallTop, 5.0f);
}

// GetVertexAccessWays returns the count and sets list. A zero count may come with a null list, so
// the vector is built from the pointer only when n is nonzero.
List WaysOf(const CAccessWaysData& data, std::int32_t vertex) {
    const std::uint16_t* list = nullptr;
    const std::uint16_t n = data.GetVertexAccessWays(vertex, list);
    return n == 0 ? List{} : List(list, list + n);
}

// Brute force: the six offset segments written out again, each sampled
// finely against the boxes instead of clipped.
bool SampledSegmentClear(const CVec3& a, const CVec3& b) {
    // With 4000 steps, samples stay under about 0.005 m apart even across the 17 m diagonal of the
    // random scene. That is far finer than the thinnest wall (0.2 m), so no wall can fall between
    // two samples.
    constexpr int kSteps = 4000;
    for (int i = 0; i <= kSteps; ++i) {
        const float t = static_cast<float>(i) / kSteps;
        const float p[3] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
        for (const aihost::Box& box : aihost::World().boxes) {
            // The bounds are inclusive, so a sample touching a box face counts as blocked.
            if (p[0] >= box.min.x && p[0] <= box.max.x && p[1] >= box.min.y && p[1] <= box.max.y &&
                p[2] >= box.min.z && p[2] <= box.max.z) {
                return false;
            }
        }
    }
    return true;
}

// Mirrors IsVertexSeen at a scale of 1: w is seen from p if any of six parallel offset segments is
// clear.
bool BruteSeen(const CVec3& p, const CVec3& w) {
    const double dx = w.x - p.x, dz = w.z - p.z;
    const double h = std::sqrt(dx * dx + dz * dz);
    // The side vector is the horizontal direction turned a quarter turn and made 0.4 long. For p
    // (0,0,0) and w (4,0,0): dx 4, dz 0, h 4, so the side is (0, 0, -0.4), or (0, 0, -0.8) at
    // scale 2 as the order test expects. When h is 0 the side stays zero instead of dividing by
    // zero.
    const float sx = h > 0 ? static_cast<float>(0.4 * dz / h) : 0.0f;
    const float sz = h > 0 ? static_cast<float>(-0.4 * dx / h) : 0.0f;
    const float offsets[6][3] = {{0, 0, 0},       {0, 0.7f, 0},      {sx, 0.2f, sz},
                                 {sx, 0.5f, sz},  {-sx, -0.2f, -sz}, {-sx, 0.9f, -sz}};
    // Returns on the first clear segment; w counts as hidden only when all six are blocked.
    for (const auto& o : offsets) {
        if (SampledSegmentClear(CVec3(p.x + o[0], p.y + o[1], p.z + o[2]), CVec3(w.x + o[0], w.y + o[1], w.z + o[2]))) {
            return true;
        }
    }
    return false;
}

class AccessWaysTest : public aihost::AiHostTest {
protected:
    void SetUp() override {
        ASSERT_NE(MakeWorld(BasicConfig()), nullptr);  // OneMeter 1
    }
    // knownSize sets whether the input tells the reader its total length. Tests run both modes so
    // that each refusal is checked with and without a known length.
    bool ReadBytes(CAccessWaysData& data, const Bytes& bytes, bool knownSize = true) {
        aihost::MemoryInput in(bytes, knownSize);
        return data.ReadBlock(in);
    }
    Bytes BlockOf(const CAccessWaysData& data) {
        aihost::MemoryOutput out;
        // A failed write yields an empty vector, which never equals a golden block, so a write
        // failure shows up as a mismatch.
        return data.WriteBlock(out) ? out.bytes : Bytes{};
    }
};

TEST_F(AccessWaysTest, HiddenToSeenIsAnAccessWayAndTheReverseIsNot) {
    CSpatialGraph graph;
    BuildWallScene(graph);
    CAccessWaysData data(&graph);
    ASSERT_TRUE(data.Compute());
    EXPECT_EQ(data.GetVertexCount(), 3);
    // An access way of a vertex is an edge whose destination it sees and whose source it does not.
    // V sees V and B but not A: edge 0 A->B qualifies, edge 1 B->A runs the wrong way, and edge 2
    // V->B starts at a seen vertex.
    EXPECT_EQ(WaysOf(data, 0), (List{0}));  // A->B enters V's view, B->A leaves it
    EXPECT_EQ(WaysOf(data, 1), (List{1}));  // A sees only itself
    EXPECT_EQ(WaysOf(data, 2), (List{0}));
    EXPECT_EQ(BlockOf(data), FromHex(kGoldenAccessWays));
    // Writing to a file must give the same bytes as WriteBlock.
    ASSERT_TRUE(data.Write("aw.bin"));
    EXPECT_EQ(aihost::World().files["aw.bin"], FromHex(kGoldenAccessWays));
}

TEST_F(AccessWaysTest, AWallBelowTheRaisedSegmentLeavesTheVertexSeen) {
    // The straight segment and the low side ones hit the wall; the one 0.7 m
    // up passes above it.
    CSpatialGraph graph;
    // With the wall top at 0.5, the 0 m, 0.2 m, 0.5 m and -0.2 m segments meet the wall, while the
    // 0.7 m and 0.9 m ones clear it.
    BuildWallScene(graph, 0.5f);
    CAccessWaysData data(&graph);
    ASSERT_TRUE(data.Compute());
    EXPECT_EQ(WaysOf(data, 0), List{});  // A is seen from V now: nothing enters
    EXPECT_TRUE(IsVertexSeen(CVec3(0, 0, 0), CVec3(3, 0, 0), 1.0f));
    // back() is the wall that BuildWallScene added. Changing its top switches between blocked and
    // clear without rebuilding the scene.
    aihost::World().boxes.back().max.y = 0.95f;  // above every segment
    EXPECT_FALSE(IsVertexSeen(CVec3(0, 0, 0), CVec3(3, 0, 0), 1.0f));
    aihost::World().boxes.back().max.y = 0.85f;  // only the highest side segment (0.9 m) passes
    EXPECT_TRUE(IsVertexSeen(CVec3(0, 0, 0), CVec3(3, 0, 0), 1.0f));
}

TEST_F(AccessWaysTest, SegmentsAreTestedInOrderWithOffsetsScaledByOneMeter) {
    std::vector<aihost::Line> asked;
    // Records every segment asked of the host, in order, so the test sees both the order and the
    // positions.
    aihost::World().onSegment = [&](const CHostPoint& a, const CHostPoint& b) {
        asked.push_back({a, b, 0, 0, 0});
    };
    AddBox(1.0f, -5.0f, -5.0f, 1.2f, 5.0f, 5.0f);  // everything blocked
    // Preset to -1 so that reading 1 afterwards proves the check set it.
    aihost::World().lastSegmentFlags = -1;
    EXPECT_FALSE(IsVertexSeen(CVec3(0, 0, 0), CVec3(4, 0, 0), 2.0f));
    // All six segments are asked only because each one is blocked; a clear segment ends the check
    // early, as in BruteSeen.
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_EQ(aihost::World().lastSegmentEntity, nullptr);  // no entity, flags 1
    EXPECT_EQ(aihost::World().lastSegmentFlags, 1);
    // d = +x, side = 0.8 * (0, 0, -1); u1 = 1.4 up, u2 = 0.4 up.
    const float expected[6][3] = {{0, 0, 0}, {0, 1.4f, 0}, {0, 0.4f, -0.8f}, {0, 1.0f, -0.8f}, {0, -0.4f, 0.8f},
                                  {0, 1.8f, 0.8f}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(asked[i].from.y, expected[i][1]);
        EXPECT_FLOAT_EQ(asked[i].from.z, expected[i][2]);
        // to.x stays 4 in every row, because offsets on a segment along x move only y and z.
        EXPECT_FLOAT_EQ(asked[i].to.x, 4.0f);
        EXPECT_FLOAT_EQ(asked[i].to.y, expected[i][1]);
        EXPECT_FLOAT_EQ(asked[i].to.z, expected[i][2]);
    }
}

TEST_F(AccessWaysTest, CoincidentAndStackedVerticesNeverTestNaNPoints) {
    bool finite = true;
    aihost::World().onSegment = [&](const CHostPoint& a, const CHostPoint& b) {
        for (float v : {a.x, a.y, a.z, b.x, b.y, b.z}) finite = finite && std::isfinite(v);
    };
    // A box around the shared point: every segment from it is blocked, so all
    // six are asked for, including the zero-length and vertical ones.
    AddBox(-0.1f, -0.5f, -0.1f, 0.1f, 3.0f, 0.1f);
    CSpatialGraph graph;
    // Two vertices share one spot and the third stands 2 m straight above them. Every pair
    // therefore has zero horizontal distance, and the side vector must come out finite.
    graph.AddVertexAt(CVec3(0, 0, 0));
    graph.AddVertexAt(CVec3(0, 0, 0));
    graph.AddVertexAt(CVec3(0, 2, 0));
    graphtest::Link(graph, graph.GetVertex(0), graph.GetVertex(1));
    graphtest::Link(graph, graph.GetVertex(1), graph.GetVertex(2));
    CAccessWaysData data(&graph);
    ASSERT_TRUE(data.Compute());
    EXPECT_TRUE(finite);
    // Three vertices give 9 ordered pairs, each vertex paired with itself as well. Every pair is
    // blocked, so there are 9 × 6 segment checks; a skipped pair or an early stop would change
    // this count.
    EXPECT_EQ(aihost::World().segmentClears, 9 * 6);
}

TEST_F(AccessWaysTest, ComputeMatchesABruteForceVisibilityCheck) {
    std::mt19937 random(23);
    std::uniform_real_distribution<float> coordinate(0.0f, 12.0f);
    // Two walls, one low enough to be looked over from 0.7 m up.
    AddBox(3.05f, -1.0f, 1.05f, 3.55f, 3.0f, 8.05f);
    AddBox(7.05f, -1.0f, 4.05f, 11.05f, 0.45f, 4.55f);
    // The 0.6 margin exceeds the 0.4 side offset, so no offset segment starts or ends inside a
    // wall.
    const auto inWall = [](const CVec3& p) {
        for (const aihost::Box& b : aihost::World().boxes) {
            if (p.x > b.min.x - 0.6f && p.x < b.max.x + 0.6f && p.z > b.min.z - 0.6f && p.z < b.max.z + 0.6f) return true;
        }
        return false;
    };
    CSpatialGraph graph;
    while (graph.GetVertexCount() < 24) {
        const CVec3 p(coordinate(random), 0.0f, coordinate(random));
        if (!inWall(p)) graph.AddVertexAt(p);
    }
    std::uniform_int_distribution<int> pick(0, 23);
    for (int i = 0; i < 70; ++i) {
        const int a = pick(random), b = pick(random);
        // Self-loops are skipped. Repeated pairs may occur, and each one gets its own edge index.
        if (a != b) graph.AddEdge(CEdgeData(), graph.GetVertex(a), graph.GetVertex(b), -1);
    }
    CAccessWaysData data(&graph);
    ASSERT_TRUE(data.Compute());
    int total = 0;
    for (std::int32_t v = 0; v < 24; ++v) {
        std::vector<bool> seen(24);
        for (std::int32_t w = 0; w < 24; ++w) {
            seen[w] = BruteSeen(graph.GetVertex(v)->GetPosition(), graph.GetVertex(w)->GetPosition());
        }
        List expected;
        // The expected list is built in rising edge index order, so Compute must list access ways
        // in that order too.
        for (std::int32_t e = 0; e <= graph.GetLastEdgeIndex(); ++e) {
            const CGraphEdge* edge = graph.GetEdge(e);
            if (seen[edge->GetTo()->GetIndex()] && !seen[edge->GetFrom()->GetIndex()]) {
                expected.push_back(static_cast<std::uint16_t>(e));
            }
        }
        EXPECT_EQ(WaysOf(data, v), expected) << "vertex " << v;
        total += static_cast<int>(expected.size());
    }
    EXPECT_GT(total, 20);  // the walls hide enough to make the check mean something

    CAccessWaysData read(&graph);
    // Reading the written block into a fresh object must reproduce every list and the same bytes.
    ASSERT_TRUE(ReadBytes(read, BlockOf(data)));
    for (std::int32_t v = 0; v < 24; ++v) EXPECT_EQ(WaysOf(read, v), WaysOf(data, v));
    EXPECT_EQ(BlockOf(read), BlockOf(data));
    // One vertex computed again over the block as read gives its list.
    std::vector<std::uint8_t> marks(24);
    std::vector<std::uint16_t> ways(static_cast<std::size_t>(graph.GetEdgeCount()));
    for (std::int32_t v = 0; v < 24; ++v) {
        // marks (one byte per vertex) and ways (one slot per edge) are scratch space the caller
        // supplies. The call returns how many slots of ways it filled.
        const std::size_t n = read.ComputeVertexAccessWays(v, marks.data(), ways.data());
        EXPECT_EQ(List(ways.begin(), ways.begin() + static_cast<std::ptrdiff_t>(n)), WaysOf(data, v)) << "vertex " << v;
    }
}

TEST_F(AccessWaysTest, LookupsOutsideTheVerticesAnswerNothing) {
    CSpatialGraph graph;
    BuildWallScene(graph);
    CAccessWaysData data(&graph);
    // list starts non-null so the check proves the getter clears it rather than leaving it
    // untouched.
    const std::uint16_t* list = reinterpret_cast<const std::uint16_t*>(&graph);
    EXPECT_EQ(data.GetVertexAccessWays(0, list), 0);  // empty object
    EXPECT_EQ(list, nullptr);
    ASSERT_TRUE(data.Compute());
    // Indices out of range, including the 16-bit extremes, answer zero with a null list.
    for (std::int32_t v : {-1, 3, 32767, -32768}) {
        list = reinterpret_cast<const std::uint16_t*>(&graph);
        EXPECT_EQ(data.GetVertexAccessWays(v, list), 0) << v;
        EXPECT_EQ(list, nullptr) << v;
    }
    // A vertex with nothing entering its view.
    aihost::World().boxes.clear();
    ASSERT_TRUE(data.Compute());
    EXPECT_EQ(data.GetVertexAccessWays(1, list), 0);
    EXPECT_EQ(list, nullptr);
}

TEST_F(AccessWaysTest, ComputeRefusesGraphsItCannotDescribe) {
    CSpatialGraph empty;
    CAccessWaysData a(&empty);
    // A graph with no vertices, one with no edges and the sparse one all fail. After a failed
    // Compute the vertex count stays zero.
    EXPECT_FALSE(a.Compute());
    CSpatialGraph noEdges;
    noEdges.AddVertexAt(CVec3());
    CAccessWaysData b(&noEdges);
    EXPECT_FALSE(b.Compute());
    CSpatialGraph sparse;
    graphtest::BuildSparse(sparse);
    CAccessWaysData c(&sparse);
    EXPECT_FALSE(c.Compute());
    EXPECT_EQ(c.GetVertexCount(), 0);
}

TEST_F(AccessWaysTest, AListLongerThanSixteenBitsCanCountIsRefused) {
    // 256 hidden vertices each with an edge to each of 256 seen ones: 65536
    // access ways for vertex 0, one more than a count can hold.
    AddBox(1.0f, -1.0f, -1000.0f, 1.2f, 3.0f, 1000.0f);
    CSpatialGraph graph;
    graph.AddVertexAt(CVec3(0, 0, 0));
    for (int i = 0; i < 256; ++i) graph.AddVertexAt(CVec3(5.0f, 0.0f, static_cast<float>(i)));
    for (int i = 0; i < 256; ++i) graph.AddVertexAt(CVec3(-5.0f, 0.0f, static_cast<float>(i)));
    ASSERT_TRUE(graph.ReserveEdges(65536));
    // Every edge runs from a hidden vertex (1 to 256) to a seen one (257 to 512), so each is an
    // access way for vertex 0. That makes 256 × 256 = 65536, one past the 65535 a 16-bit count
    // holds.
    for (int h = 0; h < 256; ++h) {
        for (int s = 0; s < 256; ++s) graph.AddEdge(CEdgeData(), graph.GetVertex(1 + h), graph.GetVertex(257 + s), -1);
    }
    ASSERT_EQ(graph.GetEdgeCount(), 65536);
    CAccessWaysData data(&graph);
    EXPECT_FALSE(data.Compute());
    EXPECT_EQ(data.GetVertexCount(), 0);
    // One edge more has an index that 16 bits cannot hold at all.
    graph.AddEdge(CEdgeData(), graph.GetVertex(0), graph.GetVertex(1), -1);
    EXPECT_FALSE(data.Compute());
}

TEST_F(AccessWaysTest, BlocksThatDoNotFitTheGraphAreRefused) {
    CSpatialGraph graph;
    BuildWallScene(graph);
    const Bytes golden = FromHex(kGoldenAccessWays);
    struct Case {
        const char* name;
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
    };
    // Offsets in the golden block: 23 is the version, 27 the vertex count N, 29 the first vertex's
    // count, and 35 and 37 the first two edge indices. "count beyond the block" makes the counts
    // sum to 4 with only three indices left; edge index 3 equals the edge count and names no edge.
    const Case cases[] = {
        {"N one more", 27, {0x04, 0x00}},
        {"N one less", 27, {0x02, 0x00}},
        {"N negative", 27, {0xFF, 0xFF}},
        {"version 2", 23, {0x02}},
        {"header", 0, {'X'}},
        {"edge index = edge count", 35, {0x03, 0x00}},
        {"edge index 65535", 37, {0xFF, 0xFF}},
        {"count beyond the block", 29, {0x02, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = golden;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
        // Each bad block must fail both with and without a known size, and leave no vertices.
        for (bool known : {true, false}) {
            CAccessWaysData data(&graph);
            EXPECT_FALSE(ReadBytes(data, bytes, known));
            EXPECT_EQ(data.GetVertexCount(), 0);
        }
    }
    CAccessWaysData data(&graph);
    Bytes mixed = golden;
    // Overwriting the 23 header bytes with this text still reads. Writing then gives back the
    // golden header, so the writer emits its own header, not the bytes it read.
    std::copy_n("hALVERN aCCESSwAYS dATA", 23, mixed.begin());
    ASSERT_TRUE(ReadBytes(data, mixed));
    EXPECT_EQ(WaysOf(data, 1), (List{1}));
    EXPECT_EQ(BlockOf(data), golden);
}

TEST_F(AccessWaysTest, EveryTruncationAndShortWriteFails) {
    CSpatialGraph graph;
    BuildWallScene(graph);
    const Bytes full = FromHex(kGoldenAccessWays);
    // Every strict prefix, including the empty one, must fail and keep nothing, whether or not the
    // length is known.
    for (std::size_t n = 0; n < full.size(); ++n) {
        for (bool known : {true, false}) {
            CAccessWaysData data(&graph);
            const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_FALSE(ReadBytes(data, prefix, known)) << n;
            EXPECT_EQ(data.GetVertexCount(), 0) << n;
        }
    }
    CAccessWaysData data(&graph);
    ASSERT_TRUE(data.Compute());
    // Any output limit below the block's 41 bytes makes both WriteBlock and Write fail.
    for (std::size_t limit = 0; limit < full.size(); ++limit) {
        aihost::MemoryOutput out(limit);
        EXPECT_FALSE(data.WriteBlock(out)) << limit;
        aihost::World().fileSizeLimit = limit;
        EXPECT_FALSE(data.Write("short.bin")) << limit;
    }
    // The limit is restored before the null-name case so that only the missing name can make Write
    // fail.
    aihost::World().fileSizeLimit = SIZE_MAX;
    EXPECT_FALSE(data.Write(nullptr));
}

TEST_F(AccessWaysTest, AllocationFailuresLoseNothing) {
    CSpatialGraph graph;
    BuildWallScene(graph);
    const Bytes golden = FromHex(kGoldenAccessWays);
    // In both modes of once, Compute must succeed exactly when Memory().refusals is zero, and then
    // yield the golden block. A read that fails must leave no vertices.
    for (bool once : {false, true}) {
        aihost::SweepAllocationFailures(once, [&](std::size_t) {
            CAccessWaysData computed(&graph);
            const bool ok = computed.Compute();
            EXPECT_EQ(ok, aihost::Memory().refusals == 0);
            if (ok) {
                EXPECT_EQ(BlockOf(computed), golden);
            }
        });
        aihost::SweepAllocationFailures(once, [&](std::size_t) {
            CAccessWaysData read(&graph);
            const bool ok = ReadBytes(read, golden);
            EXPECT_EQ(ok, aihost::Memory().refusals == 0);
            if (!ok) {
                EXPECT_EQ(read.GetVertexCount(), 0);
            }
        });
    }
}

TEST_F(AccessWaysTest, TheGraphManagerReadsItAsAdditionalData) {
    CSpatialGraph scene;
    BuildWallScene(scene);
    const Bytes graphBlock = graphtest::BlockOf(scene);
    // SetUp already made a world; it is shut down so that MakeWorld can build one from this
    // configuration.
    ShutDown();
    AisNode root = BasicConfig();
    root.Element("GlobalServices").Attribute("Service", "Graphs");
    AisNode& service = root.Element("Services").Element("Service", "Graphs");
    service.Attribute("Class", "CGraphManager");
    AisNode& good = service.Element("Graph", "Dense");
    good.RawData(graphBlock);
    good.Element("AdditionalData").Attribute("Class", "CAccessWaysData").RawData(FromHex(kGoldenAccessWays));
    Bytes wrongN = FromHex(kGoldenAccessWays);
    // Byte 27 is N. Setting it to 4 for a three-vertex graph makes the data of the "Other" graph
    // fail to read.
    wrongN[27] = 4;
    AisNode& bad = service.Element("Graph", "Other");
    bad.RawData(graphBlock);
    bad.Element("AdditionalData").Attribute("Class", "CAccessWaysData").RawData(wrongN);
    ASSERT_NE(MakeWorld(root), nullptr);
    auto* manager = static_cast<CGraphManager*>(world->FindGlobalService(&CGraphManager::Descriptor()));
    ASSERT_NE(manager, nullptr);
    auto* data = static_cast<CAccessWaysData*>(
        manager->FindGraphData(manager->FindGraph("Dense"), &CAccessWaysData::Descriptor()));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(WaysOf(*data, 1), (List{1}));
    // The bad block leaves "Other" without access-ways data, while the world still builds and the
    // good graph keeps its data.
    EXPECT_EQ(manager->FindGraphData(manager->FindGraph("Other"), &CAccessWaysData::Descriptor()), nullptr);
    EXPECT_TRUE(CheckGraphModuleRegistered());
    CXmlNode none;
    EXPECT_FALSE(data->Read(&none));  // no "RawData" child
}

}  // namespace
}  // namespace Tavo

namespace Tavo {
namespace {

// The access-ways seeds of the AI data-block fuzz target: selector 2 (high
// bit: size unknown), a graph block, then its access-ways block, both made
// by the writers. With QF_WRITE_FUZZ_SEEDS naming a folder, they are also
// written there (fuzz/seeds/ai_blocks, as access-ways-<n>.bin).
TEST_F(AccessWaysTest, FuzzSeedsAreWrittenByTheWritersAndReadBack) {
    // Selector value for access-ways seeds. The high bit 0x80 marks the size as unknown and is set
    // for odd values of which.
    constexpr std::uint8_t kAccessWaysSeed = 2;
    constexpr std::uint8_t kSizeUnknown = 0x80;
    std::vector<Bytes> seeds;
    for (int which = 0; which < 4; ++which) {
        // Boxes are cleared each round so that one scene's walls do not carry over into the next.
        aihost::World().boxes.clear();
        CSpatialGraph graph;
        if (which == 0) BuildWallScene(graph);
        if (which == 1 || which == 2) {
            graphtest::BuildWalledGrid(graph, which == 1 ? 4 : 2);
            const graphtest::WallBox w = graphtest::WalledGridWall(which == 1 ? 4 : 2);
            AddBox(w.minX, w.minY, w.minZ, w.maxX, w.maxY, w.maxZ);
        }
        if (which == 3) {
            std::mt19937 random(7);
            graphtest::BuildRandom(graph, 40, random);
            AddBox(2.2f, -1.0f, 0.5f, 2.6f, 0.6f, 4.0f);  // a low wall
        }
        CAccessWaysData data(&graph);
        ASSERT_TRUE(data.Compute());
        // Seed layout: the selector byte, then the graph block, then the access-ways block.
        Bytes seed{static_cast<std::uint8_t>(kAccessWaysSeed | (which % 2 == 1 ? kSizeUnknown : 0))};
        for (const Bytes& block : {graphtest::BlockOf(graph), BlockOf(data)}) seed.insert(seed.end(), block.begin(), block.end());
        seeds.push_back(seed);
    }
    for (const Bytes& seed : seeds) {
        // Reading skips the selector byte, and the reader is given a known size only when the high
        // bit is clear.
        aihost::MemoryInput in(seed.data() + 1, seed.size() - 1, (seed[0] & kSizeUnknown) == 0);
        CSpatialGraph graph;
        ASSERT_TRUE(graph.ReadBlock(in));
        CAccessWaysData data(&graph);
        EXPECT_TRUE(data.ReadBlock(in));
        // A position equal to the byte count after the selector shows that the two readers
        // consumed exactly their blocks, with nothing left over.
        EXPECT_EQ(in.Position(), seed.size() - 1);
    }
    if (const char* folder = std::getenv("QF_WRITE_FUZZ_SEEDS")) {
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            std::ofstream file(std::string(folder) + "/access-ways-" + std::to_string(i) + ".bin", std::ios::binary);
            file.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
            // A failed write to the seed folder fails the test.
            ASSERT_TRUE(file.good());
        }
    }
}

}  // namespace
}  // namespace Tavo
