// Find-nearest data (its block, its candidate boxes) and the three
// nearest-vertex queries, checked against brute-force searches.
#include "ai/graph/find_nearest_data.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "ai/core/entities/entity_attribute.h"
#include "ai/graph/nearest_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/memory_block.h"

namespace Tavo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using graphtest::FromHex;
using graphtest::PutWord;

// The find-nearest block of graphtest::BuildThreeVertices, by hand: x row
// 0 2 1, y row 1 2 0, z row 2 0 1, then the ranks.
const char* const kGoldenFindNearest =
    "48616c7665726e2046696e644e6561726573742044617461 01000000"
    "00000000 02000000 01000000  01000000 02000000 00000000  02000000 00000000 01000000"
    "00000000 02000000 01000000  02000000 00000000 01000000  01000000 02000000 00000000";

class FindNearestTest : public aihost::AiHostTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }

    bool ReadBytes(CFindNearestData& data, const Bytes& bytes, bool knownSize = true) {
        aihost::MemoryInput in(bytes, knownSize);
        return data.ReadBlock(in);
    }
    Bytes BlockOf(const CFindNearestData& data) {
        aihost::MemoryOutput out;
        return data.WriteBlock(out) ? out.bytes : Bytes{};
    }
};

TEST_F(FindNearestTest, ComputeMakesTheGoldenBlock) {
    CSpatialGraph graph;
    graphtest::BuildThreeVertices(graph);
    CFindNearestData data(&graph);
    ASSERT_TRUE(data.Compute());
    EXPECT_EQ(BlockOf(data), FromHex(kGoldenFindNearest));
    ASSERT_TRUE(data.Write("fn.bin"));
    EXPECT_EQ(aihost::World().files["fn.bin"], FromHex(kGoldenFindNearest));

    CFindNearestData read(&graph);
    ASSERT_TRUE(ReadBytes(read, FromHex(kGoldenFindNearest)));
    for (int a = 0; a < 3; ++a) {
        EXPECT_TRUE(std::equal(read.GetSorted(a), read.GetSorted(a) + 3, data.GetSorted(a)));
        EXPECT_TRUE(std::equal(read.GetRanks(a), read.GetRanks(a) + 3, data.GetRanks(a)));
    }
    Bytes mixed = FromHex(kGoldenFindNearest);
    std::copy_n("hALVERN findnearest dATA", 24, mixed.begin());
    EXPECT_TRUE(ReadBytes(read, mixed));
}

TEST_F(FindNearestTest, EveryTruncationAndShortWriteFails) {
    CSpatialGraph graph;
    graphtest::BuildThreeVertices(graph);
    const Bytes full = FromHex(kGoldenFindNearest);
    for (std::size_t n = 0; n < full.size(); ++n) {
        CFindNearestData data(&graph);
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(ReadBytes(data, prefix)) << n;
        EXPECT_EQ(data.GetSorted(0), nullptr);  // nothing half-read is kept
    }
    CFindNearestData data(&graph);
    ASSERT_TRUE(data.Compute());
    for (std::size_t limit = 0; limit < full.size(); ++limit) {
        aihost::MemoryOutput out(limit);
        EXPECT_FALSE(data.WriteBlock(out)) << limit;
        aihost::World().fileSizeLimit = limit;
        EXPECT_FALSE(data.Write("fn.bin")) << limit;
    }
    aihost::World().fileSizeLimit = SIZE_MAX;
    CFindNearestData empty(&graph);
    EXPECT_FALSE(empty.Write("fn.bin"));  // nothing computed or read
}

// Rows that are not permutations of 0..N-1, ranks that are not their
// inverse, and rows out of coordinate order are refused.
TEST_F(FindNearestTest, RowsMustBePermutationsWithTheirRanks) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    };
    const std::size_t sorted = 28;
    const std::size_t ranks = 28 + 36;
    const Case cases[] = {
        {"index beyond N", sorted + 4, 3},
        {"negative index", sorted, 0xFFFFFFFFu},
        {"repeated index", sorted + 8, 0},
        {"rank beyond N", ranks + 4, 7},
        {"ranks not the inverse", ranks + 12, 0},
        {"rows swapped out of order", sorted + 12, 0},
    };
    CSpatialGraph graph;
    graphtest::BuildThreeVertices(graph);
    for (const Case& c : cases) {
        Bytes bytes = FromHex(kGoldenFindNearest);
        PutWord(bytes, c.offset, c.value);
        CFindNearestData data(&graph);
        EXPECT_FALSE(ReadBytes(data, bytes)) << c.what;
    }
    // The y row written in the x row's place: a permutation with its ranks,
    // but not in x order.
    Bytes swapped = FromHex(kGoldenFindNearest);
    std::copy_n(swapped.begin() + 28 + 12, 12, swapped.begin() + 28);
    std::copy_n(swapped.begin() + 64 + 12, 12, swapped.begin() + 64);
    CFindNearestData data(&graph);
    EXPECT_FALSE(ReadBytes(data, swapped));

    CSpatialGraph empty;
    CFindNearestData none(&empty);
    EXPECT_FALSE(ReadBytes(none, FromHex(kGoldenFindNearest)));
    EXPECT_FALSE(none.Read(nullptr));
    EXPECT_EQ(none.FindCandidates(CVec3(), 1.0f), 0);
    EXPECT_TRUE(none.Compute());
}

TEST_F(FindNearestTest, ComputeRefusesAGraphWithEmptySlots) {
    CSpatialGraph graph;
    graphtest::BuildSparse(graph);
    CFindNearestData data(&graph);
    EXPECT_FALSE(data.Compute());
    graph.Compact();
    EXPECT_TRUE(data.Compute());
    EXPECT_EQ(data.GetCount(), 4);
}

// The vertices of a box, as the data's value ranges give them: on each axis
// the window's ends move to the nearest coordinate (the higher on a tie),
// and a window wholly beyond the coordinates is empty.
std::vector<std::int32_t> BruteCandidates(CSpatialGraph& graph, const CVec3& p, float h) {
    const float radius = graph.GetRadius();
    float low[3];
    float high[3];
    for (int a = 0; a < 3; ++a) {
        std::vector<float> k;
        for (int i = 0; i < graph.GetVertexCount(); ++i) {
            const CVec3& v = graph.GetVertex(i)->GetPosition();
            k.push_back(a == 0 ? v.x : (a == 1 ? v.y : v.z));
        }
        std::sort(k.begin(), k.end());
        const float c = a == 0 ? p.x : (a == 1 ? p.y : p.z);
        const float w = a == 1 ? h : radius;
        auto nearest = [&](float x) {
            float best = k[0];
            for (float value : k) {
                if ((x - value) * (x - value) <= (x - best) * (x - best)) best = value;
            }
            return best;
        };
        if (c - w > k.back() || c + w < k.front()) return {};
        low[a] = nearest(c - w);
        high[a] = nearest(c + w);
    }
    std::vector<std::int32_t> out;
    for (int i = 0; i < graph.GetVertexCount(); ++i) {
        const CVec3& v = graph.GetVertex(i)->GetPosition();
        const float c[3] = {v.x, v.y, v.z};
        bool inside = true;
        for (int a = 0; a < 3; ++a) inside = inside && c[a] >= low[a] && c[a] <= high[a];
        if (inside) out.push_back(i);
    }
    return out;
}

std::vector<std::int32_t> Candidates(CFindNearestData& data, const CVec3& p, float h) {
    const std::int32_t n = data.FindCandidates(p, h);
    std::vector<std::int32_t> out(data.GetCandidates(), data.GetCandidates() + n);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(FindNearestTest, CandidatesMatchABruteForceBox) {
    std::mt19937 random(11);
    CSpatialGraph graph;
    graphtest::BuildRandom(graph, 900, random);
    CFindNearestData data(&graph);
    ASSERT_TRUE(data.Compute());
    std::uniform_real_distribution<float> across(-3.0f, 33.0f);
    std::uniform_real_distribution<float> height(-2.0f, 3.0f);
    std::uniform_real_distribution<float> window(0.0f, 2.0f);
    for (int q = 0; q < 2000; ++q) {
        const CVec3 p(across(random), height(random), across(random));
        const float h = window(random);
        ASSERT_EQ(Candidates(data, p, h), BruteCandidates(graph, p, h)) << q;
    }
}

TEST_F(FindNearestTest, CandidateEdgeCases) {
    // A flat 10 x 10 grid at 1 m: every vertex at height 0.
    CSpatialGraph flat;
    for (int i = 0; i < 100; ++i) flat.AddVertexAt(CVec3(float(i % 10), 0.0f, float(i / 10)));
    flat.SetRadius(1.0f);
    CFindNearestData data(&flat);
    ASSERT_TRUE(data.Compute());
    // All at one height: the y slab holds them all whatever the window; x
    // and z decide (columns and rows 3 to 5 around 4.4).
    for (const float h : {0.0f, 0.5f, 100.0f}) {
        EXPECT_EQ(Candidates(data, CVec3(4.4f, 0.0f, 4.4f), h).size(), 9u) << h;
        EXPECT_EQ(Candidates(data, CVec3(4.4f, 0.0f, 4.4f), h), BruteCandidates(flat, CVec3(4.4f, 0.0f, 4.4f), h));
    }
    EXPECT_EQ(data.FindCandidates(CVec3(4.4f, 3.0f, 4.4f), 1.0f), 0);  // the window is above every vertex
    // A window end halfway between two columns moves to the higher one.
    const std::vector<std::int32_t> halfway = Candidates(data, CVec3(4.5f, 0.0f, 4.4f), 0.0f);
    EXPECT_EQ(halfway, BruteCandidates(flat, CVec3(4.5f, 0.0f, 4.4f), 0.0f));
    ASSERT_EQ(halfway.size(), 9u);
    for (std::int32_t v : halfway) EXPECT_GE(v % 10, 4) << v;
    // A point far away along x: nothing.
    EXPECT_EQ(data.FindCandidates(CVec3(50.0f, 0.0f, 4.0f), 1.0f), 0);
    EXPECT_EQ(data.FindCandidates(CVec3(-50.0f, 0.0f, 4.0f), 1.0f), 0);
    EXPECT_EQ(FindNearestVisibleVertex(CVec3(50.0f, 0.0f, 4.0f), nullptr, 1.0f, &data, false, false), nullptr);
    // A negative height window holds nothing, even where its ends fall
    // inside the heights (they come out in the wrong order).
    CSpatialGraph hilly;
    for (int i = 0; i < 100; ++i) hilly.AddVertexAt(CVec3(float(i % 10), float(i % 7) * 0.25f, float(i / 10)));
    hilly.SetRadius(1.0f);
    CFindNearestData hills(&hilly);
    ASSERT_TRUE(hills.Compute());
    EXPECT_EQ(hills.FindCandidates(CVec3(4.4f, 0.75f, 4.4f), -0.3f), 0);
    const std::vector<std::int32_t> someHeights = Candidates(hills, CVec3(4.4f, 0.75f, 4.4f), 0.3f);
    EXPECT_FALSE(someHeights.empty());
    EXPECT_EQ(someHeights, BruteCandidates(hilly, CVec3(4.4f, 0.75f, 4.4f), 0.3f));

    // A run of equal heights at the top of the y row, just above the
    // window's end: it is the nearest element, so the whole run is in.
    CSpatialGraph stepped;
    for (int i = 0; i < 20; ++i) stepped.AddVertexAt(CVec3(0.0f, i < 10 ? float(i) * 0.1f : 5.0f, 0.0f));
    stepped.SetRadius(1.0f);
    CFindNearestData steps(&stepped);
    ASSERT_TRUE(steps.Compute());
    EXPECT_EQ(Candidates(steps, CVec3(0.0f, 2.95f, 0.0f), 2.0f).size(), 11u);  // 0.9 and the run of ten at 5
    EXPECT_EQ(Candidates(steps, CVec3(0.0f, 4.0f, 0.0f), 0.95f).size(), 10u);  // the run alone
}

// A window far wider than the graph takes in every vertex: below the lowest
// coordinate the lowest is the nearest, even where the distances to the two
// lowest round to the same float.
TEST_F(FindNearestTest, AWindowFarWiderThanTheGraphTakesInEveryVertex) {
    CSpatialGraph graph;
    for (int i = 0; i < 12; ++i) graph.AddVertexAt(CVec3(float(i % 4), float(i) * 0.5f, float(i / 4)));
    graph.SetRadius(1.0e9f);
    CFindNearestData data(&graph);
    ASSERT_TRUE(data.Compute());
    for (const float h : {1.0e8f, 1.0e20f, 3.0e38f}) {
        EXPECT_EQ(Candidates(data, CVec3(1.0f, 2.0f, 1.0f), h).size(), 12u) << h;
    }
    CSpatialGraph two;
    two.AddVertexAt(CVec3(0.0f, 0.0f, 0.0f));
    two.AddVertexAt(CVec3(0.0f, 0.5f, 0.0f));
    two.SetRadius(1.0f);
    CFindNearestData pair(&two);
    ASSERT_TRUE(pair.Compute());
    EXPECT_EQ(Candidates(pair, CVec3(0.0f, 0.0f, 0.0f), 1.0e20f).size(), 2u);
}

TEST_F(FindNearestTest, OnlyTheFirstThousandCandidatesAreRanked) {
    // 1200 vertices on a 40 x 30 grid, all inside the box.
    CSpatialGraph graph;
    for (int i = 0; i < 1200; ++i) graph.AddVertexAt(CVec3(float(i % 40) * 0.01f, 0.0f, float(i / 40) * 0.01f));
    graph.SetRadius(10.0f);
    CFindNearestData data(&graph);
    ASSERT_TRUE(data.Compute());
    ASSERT_EQ(data.FindCandidates(CVec3(), 1.0f), 1200);
    // The slab is scanned along x (the first row on ties): the first 1000 in
    // x order reach x = 0.33 only, so the vertex at the point's own place is
    // beyond them.
    const CVec3 p(0.39f, 0.0f, 0.0f);
    CGraphVertex* found = FindNearestVisibleVertex(p, nullptr, 1.0f, &data, false, false);
    ASSERT_NE(found, nullptr);
    std::set<std::int32_t> first(data.GetCandidates(), data.GetCandidates() + 1000);
    EXPECT_TRUE(first.count(found->GetIndex()));
    EXPECT_NE(found->GetIndex(), 39);
}

// The nearest of the candidates by straight-line distance: first a clear
// one that passes the flags, else one that passes the flags.
CGraphVertex* BruteVisible(CSpatialGraph& graph, const CVec3& p, CEntity* entity, float h, bool out, bool in) {
    CGraphVertex* clear = nullptr;
    CGraphVertex* any = nullptr;
    float clearD = 0.0f, anyD = 0.0f;
    for (std::int32_t i : BruteCandidates(graph, p, h)) {
        CGraphVertex* v = graph.GetVertex(i);
        if ((out && v->GetOutCount() == 0) || (in && v->GetInCount() == 0)) continue;
        const CVec3& w = v->GetPosition();
        const float d = (w.x - p.x) * (w.x - p.x) + (w.y - p.y) * (w.y - p.y) + (w.z - p.z) * (w.z - p.z);
        if (any == nullptr || d < anyD) any = v, anyD = d;
        if (IsThickSegmentClear(p, w, entity, 2, 0.0f) && (clear == nullptr || d < clearD)) clear = v, clearD = d;
    }
    return clear != nullptr ? clear : any;
}

float Squared(const CVec3& a, const CGraphVertex* v) {
    if (v == nullptr) return -1.0f;
    const CVec3& b = v->GetPosition();
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

class NearestVertexTest : public FindNearestTest {
protected:
    void SetUp() override {
        FindNearestTest::SetUp();
        std::mt19937 build(21);
        graphtest::BuildRandom(graph, 400, build);
        // Remove a few edges so that the flags matter.
        for (int i = 0; i < 400; i += 7) {
            CGraphVertex* v = graph.GetVertex(i);
            while (v->GetOutCount() > 0) graph.RemoveEdge(v->GetOutEdge(0)->GetIndex());
        }
        // Walls across the field for the clearance test.
        for (int w = 0; w < 6; ++w) {
            aihost::World().boxes.push_back({{3.0f * w + 1.2f, -1.0f, 0.0f}, {3.0f * w + 1.4f, 3.0f, 15.0f}});
        }
    }
    CSpatialGraph graph;
};

TEST_F(NearestVertexTest, QueriesMatchBruteForceOverRandomPoints) {
    CFindNearestData data(&graph);
    ASSERT_TRUE(data.Compute());
    std::mt19937 random(99);
    std::uniform_real_distribution<float> across(-2.0f, 22.0f);
    std::uniform_real_distribution<float> height(-1.0f, 2.0f);
    for (int q = 0; q < 1500; ++q) {
        const CVec3 p(across(random), height(random), across(random));
        const bool out = q % 3 == 1;
        const bool in = q % 5 == 2;
        SCOPED_TRACE(q);

        // City-block nearest, first on ties.
        CGraphVertex* plain = nullptr;
        float plainD = 0.0f;
        for (int i = 0; i < graph.GetVertexCount(); ++i) {
            CGraphVertex* v = graph.GetVertex(i);
            if ((out && v->GetOutCount() == 0) || (in && v->GetInCount() == 0)) continue;
            const CVec3& w = v->GetPosition();
            const float d = std::fabs(w.x - p.x) + std::fabs(w.y - p.y) + std::fabs(w.z - p.z);
            if (plain == nullptr || d < plainD) plain = v, plainD = d;
        }
        ASSERT_EQ(FindNearestVertex(&graph, p, out, in), plain);

        // Within the radius and the height window: the nearest clear one,
        // else the nearest.
        const float t = q % 4 == 0 ? -1.0f : 0.5f;
        const float r2 = graph.GetRadius() * graph.GetRadius();
        CGraphVertex* clear = nullptr;
        CGraphVertex* any = nullptr;
        for (int i = 0; i < graph.GetVertexCount(); ++i) {
            CGraphVertex* v = graph.GetVertex(i);
            const float d = Squared(p, v);
            if (!(d < r2) || (out && v->GetOutCount() == 0) || (in && v->GetInCount() == 0)) continue;
            const float below = p.y - v->GetPosition().y;
            if (t != -1.0f && !(below <= 2 * t && -below <= 1.5f * t)) continue;
            if (any == nullptr || d < Squared(p, any)) any = v;
            if (IsThickSegmentClear(p, v->GetPosition(), nullptr, 2, 0.0f) && (clear == nullptr || d < Squared(p, clear))) {
                clear = v;
            }
        }
        ASSERT_EQ(FindNearestVisibleVertexInRadius(&graph, p, nullptr, t, out, in), clear != nullptr ? clear : any);

        // From the find-nearest data: the same distance as the brute force
        // over the same box (ties may pick another vertex).
        const float h = 1.0f;
        CGraphVertex* visible = FindNearestVisibleVertex(p, nullptr, h, &data, out, in);
        CGraphVertex* brute = BruteVisible(graph, p, nullptr, h, out, in);
        ASSERT_EQ(visible == nullptr, brute == nullptr);
        ASSERT_EQ(Squared(p, visible), Squared(p, brute));
        if (visible != nullptr) {
            ASSERT_EQ(IsThickSegmentClear(p, visible->GetPosition(), nullptr, 2, 0.0f),
                      IsThickSegmentClear(p, brute->GetPosition(), nullptr, 2, 0.0f));
        }
    }
}

TEST_F(NearestVertexTest, QueryEdgeCases) {
    // At a vertex's exact place the plain query answers it.
    const CVec3 at = graph.GetVertex(123)->GetPosition();
    EXPECT_EQ(FindNearestVertex(&graph, at, false, false), graph.GetVertex(123));
    EXPECT_EQ(FindNearestVertex(nullptr, at, false, false), nullptr);

    // Height tolerance 1: 2 below is accepted, 1.6 above refused.
    CSpatialGraph tall;
    CGraphVertex* low = tall.AddVertexAt(CVec3(0.0f, -2.0f, 0.0f));
    CGraphVertex* high = tall.AddVertexAt(CVec3(0.0f, 1.6f, 0.0f));
    tall.SetRadius(10.0f);
    EXPECT_EQ(FindNearestVisibleVertexInRadius(&tall, CVec3(), nullptr, 1.0f, false, false), low);
    tall.RemoveVertex(0);
    EXPECT_EQ(FindNearestVisibleVertexInRadius(&tall, CVec3(), nullptr, 1.0f, false, false), nullptr);
    EXPECT_EQ(FindNearestVisibleVertexInRadius(&tall, CVec3(), nullptr, -1.0f, false, false), high);

    // Behind the grid's wall and a post: the nearest clear vertex wins.
    CSpatialGraph walled;
    graphtest::BuildWalledGrid(walled);
    const graphtest::WallBox w = graphtest::WalledGridWall();
    aihost::World().boxes = {{{w.minX, w.minY, w.minZ}, {w.maxX, w.maxY, w.maxZ}},
                             {{0.9f, -1.0f, 1.8f}, {1.1f, 3.0f, 1.9f}}};
    CFindNearestData data(&walled);
    ASSERT_TRUE(data.Compute());
    // From (1, 0, 1.7): vertex 11 at (1, 0, 2) is behind the post and vertex
    // 6 at (1, 0, 1) behind the wall; 10 and 12 are next, equally far.
    const CVec3 p(1.0f, 0.0f, 1.7f);
    EXPECT_EQ(FindNearestVisibleVertexInRadius(&walled, p, nullptr, -1.0f, false, false), walled.GetVertex(10));
    const CGraphVertex* seen = FindNearestVisibleVertex(p, nullptr, 1.0f, &data, false, false);
    EXPECT_TRUE(seen == walled.GetVertex(10) || seen == walled.GetVertex(12));
    // Walled in on both sides: nothing is clear, so the nearest is answered.
    aihost::World().boxes.push_back({{-1.0f, -1.0f, 1.65f}, {5.0f, 3.0f, 1.68f}});
    aihost::World().boxes.push_back({{-1.0f, -1.0f, 1.72f}, {5.0f, 3.0f, 1.75f}});
    EXPECT_EQ(FindNearestVisibleVertex(p, nullptr, 1.0f, &data, false, false), walled.GetVertex(11));
    EXPECT_EQ(FindNearestVisibleVertexInRadius(&walled, p, nullptr, -1.0f, false, false), walled.GetVertex(11));
    // With the flags, a vertex without edges is passed over.
    walled.RemoveEdge(walled.FindEdge(walled.GetVertex(11), walled.GetVertex(10))->GetIndex());
    walled.RemoveEdge(walled.FindEdge(walled.GetVertex(11), walled.GetVertex(12))->GetIndex());
    walled.RemoveEdge(walled.FindEdge(walled.GetVertex(11), walled.GetVertex(16))->GetIndex());
    EXPECT_NE(FindNearestVisibleVertex(p, nullptr, 1.0f, &data, true, false), walled.GetVertex(11));
    EXPECT_EQ(FindNearestVisibleVertex(p, nullptr, 1.0f, &data, false, true), walled.GetVertex(11));
}

}  // namespace
}  // namespace Tavo
