// Path constraints and A* heuristics: the edge costs and estimates of each
// class, their registration, and the edge cases of the flee factor.
#include <cmath>

#include "ai/core/entities/entity_attribute.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/constraints/constraint_cone_vision_stealth_path.h"
#include "ai/pathfinding/constraints/constraint_point_to_flee_path.h"
#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "ai/pathfinding/constraints/constraint_stealth_path.h"
#include "ai/pathfinding/constraints/heuristic_euclidian_distance.h"
#include "ai/pathfinding/search/path_cost_data.h"
#include "ai/pathfinding/constraints/path_cost_heuristic.h"
#include "ai/pathfinding/constraints/zero_heuristic.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/memory_block.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

class ConstraintTest : public aihost::AiHostTest {
protected:
    // Every test starts the host and a basic world, then works on the single edge s to t of length
    // 10, so each cost below is 10 times a factor or 10 plus penalties.
    void SetUp() override {
        ASSERT_TRUE(Start());
        ASSERT_NE(MakeWorld(BasicConfig()), nullptr);
        // One edge of length 10 along x, from (0,0,0) to (10,0,0).
        s = graph.AddVertexAt(CVec3(0, 0, 0));
        t = graph.AddVertexAt(CVec3(10, 0, 0));
        edge = graph.GetEdge(graph.AddEdge(CEdgeData(10.0f, 0.0f), s, t, -1));
        ASSERT_NE(edge, nullptr);
    }
    float Cost(CConstraint& constraint, CEntity* entity = nullptr) {
        // Starts at -1 so a constraint that leaves the cost unset shows up as a mismatch; EdgeCost
        // must also report success.
        float cost = -1.0f;
        EXPECT_TRUE(constraint.EdgeCost(entity, *edge, cost));
        return cost;
    }

    CSpatialGraph graph;
    CGraphVertex* s = nullptr;
    CGraphVertex* t = nullptr;
    CGraphEdge* edge = nullptr;
};

TEST_F(ConstraintTest, WithoutDangersEveryConstraintCostsTheEdgeLength) {
    CConstraintShortestPath shortest;
    CConstraintStealthPath stealth;
    CConstraintConeVisionStealthPath cone;
    CConstraintPointToFleePath flee;
    CConstraint* all[] = {&shortest, &stealth, &cone, &flee};
    for (CConstraint* c : all) {
        // With no danger points, entities or watchers, each of the four constraints returns the
        // bare length 10.
        EXPECT_EQ(Cost(*c), 10.0f) << c->GetClass()->GetName();
        EXPECT_EQ(c->GetClass()->GetParent(), &CConstraint::Descriptor());
        // Each class is found by its name with CConstraint as parent, and its creator makes a new
        // object of the same class, which the caller deletes.
        EXPECT_EQ(CConstraintDescriptor::Find(c->GetClass()->GetName()), c->GetClass());
        ASSERT_NE(c->GetClass()->GetCreator(), nullptr);
        CConstraint* made = c->GetClass()->GetCreator()();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetClass(), c->GetClass());
        delete made;
    }
    // These defaults feed the numbers below: a penalty of 100 per danger within 20, and a flee
    // multiplier and radius of 20.
    EXPECT_EQ(stealth.GetPenalty(), 100.0f);
    EXPECT_EQ(stealth.GetRange(), 20.0f);
    EXPECT_EQ(flee.GetMultiplier(), 20.0f);
    EXPECT_EQ(flee.GetRadius(), 20.0f);
}

TEST_F(ConstraintTest, StealthPenalisesVisibleDangersWithinRangeOfTheTarget) {
    CConstraintStealthPath stealth;
    // Exactly at the range still counts; just beyond does not.
    ASSERT_TRUE(stealth.GetDangerPoints().Add(CVec3(10, 0, 20)));
    // The point is 20 from the target (10,0,0), exactly the range, so one penalty is added: 10 +
    // 100.
    EXPECT_EQ(Cost(stealth), 110.0f);
    ASSERT_TRUE(stealth.GetDangerPoints().Add(CVec3(10, 0, 20.01f)));
    EXPECT_EQ(Cost(stealth), 110.0f);
    aihost::CTestEntity danger("danger", nullptr);
    danger.position = CVec3(15, 0, 0);
    ASSERT_TRUE(stealth.GetDangerEntities().Add(&danger));
    // The entity is 5 from the target, so a second penalty gives 210.
    EXPECT_EQ(Cost(stealth), 210.0f);
    // A wall between the target and the dangers hides them.
    aihost::World().boxes.push_back({{9.0f, -1.0f, 1.0f}, {11.0f, 1.0f, 2.0f}});
    // The box spans z 1 to 2 around x 10, crossing the line from the target to the point at z 20
    // but not the line along z 0 to the entity, so only the entity's penalty remains.
    EXPECT_EQ(Cost(stealth), 110.0f);
    stealth.GetDangerPoints().Clear();
    // The danger-point list holds 20 entries; the 21st add is refused.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(stealth.GetDangerPoints().Add(CVec3(0, 0, 0)));
    EXPECT_FALSE(stealth.GetDangerPoints().Add(CVec3(0, 0, 0)));
}

TEST_F(ConstraintTest, ConeVisionCountsWatchersThatSeeTheTarget) {
    CConstraintConeVisionStealthPath cone;
    aihost::CTestEntity watcher("watcher", nullptr);
    watcher.position = CVec3(10, 0, 10);
    watcher.direction = CVec3(0, 0, -1);  // towards the target
    // The eye and head follow the body here.
    for (const CAttributeDescriptor* d : {&CEntityEyePosition::Descriptor(), &CEntityHeadDirection::Descriptor()}) {
        if (watcher.GetAttribute(d) == nullptr) {
            ASSERT_NE(watcher.CreateAttribute(d), nullptr);
        }
    }
    auto* eye = static_cast<CVectorAttribute*>(watcher.GetAttribute(&CEntityEyePosition::Descriptor()));
    auto* head = static_cast<CVectorAttribute*>(watcher.GetAttribute(&CEntityHeadDirection::Descriptor()));
    auto place = [&](const CVec3& at, const CVec3& facing) {
        watcher.position = at;
        eye->SetValue(at);
        head->SetValue(facing);
    };
    place(CVec3(10, 0, 10), CVec3(0, 0, -1));
    ASSERT_TRUE(cone.GetWatchers().Add(&watcher));
    // The watcher, 10 away and facing the target, sees it: one penalty of 100 on top of the
    // length.
    EXPECT_EQ(Cost(cone), 110.0f);
    // A narrow cone looking away does not see it.
    auto* vision = static_cast<CEntityVisualAcuteness*>(watcher.CreateAttribute(&CEntityVisualAcuteness::Descriptor()));
    ASSERT_NE(vision, nullptr);
    vision->SetAngle(30.0f);
    EXPECT_EQ(Cost(cone), 110.0f);
    place(CVec3(10, 0, 10), CVec3(0, 0, 1));
    EXPECT_EQ(Cost(cone), 10.0f);
    place(CVec3(10, 0, 20.5f), CVec3(0, 0, -1));
    // At 20.5 the target is out of sight range; at exactly 20 it is seen again, so the limit is
    // inclusive.
    EXPECT_EQ(Cost(cone), 10.0f);
    place(CVec3(10, 0, 20.0f), CVec3(0, 0, -1));
    EXPECT_EQ(Cost(cone), 110.0f);
    // A wall between them hides the target.
    aihost::World().boxes.push_back({{9.0f, -1.0f, 4.0f}, {11.0f, 1.0f, 5.0f}});
    // The box at z 4 to 5 lies between the watcher at z 20 and the target, so no penalty is added.
    EXPECT_EQ(Cost(cone), 10.0f);
}

TEST_F(ConstraintTest, TheFleeFactorGrowsAsTheCubeOfTheDangersNearness) {
    CConstraintPointToFleePath flee;
    struct Case {
        CVec3 danger;
        float factor;
    };
    // The factor is 1 + M * k^3 with k = (R - d) / R, where d is the distance from the danger to
    // the nearest point of the edge and M = R = 20; it stays 1 once d reaches R, and for d = 10, k
    // = 1/2 gives 1 + 20 * 0.125 = 3.5.
    const Case cases[] = {
        {{5, 0, 0}, 21.0f},                 // on the edge: 1 + M
        {{5, 0, 20}, 1.0f},                 // exactly at R: k = 0
        {{5, 0, 25}, 1.0f},                 // beyond R
        {{-10, 0, 0}, 1.0f + 20 * 0.125f},  // beyond the start: d = 10, k = 1/2
        {{15, 0, 5}, 1.0f + 20 * 0.421875f},  // d = |(5,0,5)| ~ 7.07... checked below
    };
    // Only the first four cases run in this loop; the danger past the end is checked below with
    // its own k.
    for (int i = 0; i < 4; ++i) {
        flee.GetDangerPoints().Clear();
        ASSERT_TRUE(flee.GetDangerPoints().Add(cases[i].danger));
        EXPECT_NEAR(Cost(flee), 10.0f * cases[i].factor, 1e-4) << i;
    }
    // Past the end the nearest point is the end itself.
    flee.GetDangerPoints().Clear();
    ASSERT_TRUE(flee.GetDangerPoints().Add(CVec3(15, 0, 5)));
    // The nearest point to (15,0,5) is the end (10,0,0), so d = sqrt(50) ≈ 7.07 and k ≈ 0.646.
    const float k = (20.0f - std::sqrt(50.0f)) / 20.0f;
    EXPECT_NEAR(Cost(flee), 10.0f * (1.0f + 20.0f * k * k * k), 1e-3);
    // Points first, then entities, each multiplying.
    aihost::CTestEntity danger("danger", nullptr);
    danger.position = CVec3(5, 0, 0);
    ASSERT_TRUE(flee.GetDangerEntities().Add(&danger));
    // The entity at (5,0,0) lies on the edge, so it multiplies a further 21 onto the point's
    // factor.
    EXPECT_NEAR(Cost(flee), 10.0f * (1.0f + 20.0f * k * k * k) * 21.0f, 1e-2);
}

TEST_F(ConstraintTest, AFleeCostOnAZeroLengthEdgeIsFinite) {
    CGraphVertex* u = graph.AddVertexAt(CVec3(10, 0, 0));
    CGraphEdge* zero = graph.GetEdge(graph.AddEdge(CEdgeData(0.0f, 0.0f), t, u, -1));
    ASSERT_NE(zero, nullptr);
    CConstraintPointToFleePath flee;
    ASSERT_TRUE(flee.GetDangerPoints().Add(CVec3(10, 0, 10)));
    float cost = -1.0f;
    ASSERT_TRUE(flee.EdgeCost(nullptr, *zero, cost));
    // A zero length gives a zero cost, not a NaN or infinity, even with a danger 10 away.
    EXPECT_EQ(cost, 0.0f);
    // Measured from the point the edge is: d = 10, k = 1/2.
    zero->GetData().length = 1.0f;
    ASSERT_TRUE(flee.EdgeCost(nullptr, *zero, cost));
    // With length 1 the cost is 1 * 3.5: the factor comes from the distance to the edge's point,
    // and the length only scales it.
    EXPECT_NEAR(cost, 1.0f + 20.0f * 0.125f, 1e-5);
}

TEST_F(ConstraintTest, HeuristicsEstimateAndRegisterInTheirFamily) {
    CHeuristicEuclidianDistance euclid;
    CZeroHeuristic zero;
    CPathCostHeuristic table;
    float value = -1.0f;
    EXPECT_TRUE(euclid.Estimate(nullptr, *s, *t, value));
    EXPECT_EQ(value, 10.0f);
    EXPECT_TRUE(zero.Estimate(nullptr, *s, *t, value));
    EXPECT_EQ(value, 0.0f);
    // Without a table: 0 and no estimate.
    value = -1.0f;
    EXPECT_FALSE(table.Estimate(nullptr, *s, *t, value));
    EXPECT_EQ(value, 0.0f);
    const char* names[] = {"CHeuristicEuclidianDistance", "CZeroHeuristic", "CPathCostHeuristic"};
    for (const char* name : names) {
        // Each heuristic is found by its class name, and its creator makes an object whose class
        // is that descriptor.
        const CHeuristicDescriptor* d = CHeuristicDescriptor::Find(name);
        ASSERT_NE(d, nullptr) << name;
        CHeuristic* made = d->GetCreator()();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetClass(), d);
        delete made;
    }
    // Descriptor indices follow the order Euclidean, zero, then path-cost.
    EXPECT_LT(CHeuristicDescriptor::Find("CHeuristicEuclidianDistance")->GetIndex(),
              CHeuristicDescriptor::Find("CZeroHeuristic")->GetIndex());
    EXPECT_LT(CHeuristicDescriptor::Find("CZeroHeuristic")->GetIndex(),
              CHeuristicDescriptor::Find("CPathCostHeuristic")->GetIndex());
    EXPECT_TRUE(CheckGraphModuleRegistered());
}

// The table bytes of a two-vertex graph: [0][1] = 200, [1][0] = 255.
std::vector<std::uint8_t> TwoVertexCosts(float scale) {
    // Subtracting 1 from std::end drops the literal's terminating zero, so the header is written
    // as bare characters.
    std::vector<std::uint8_t> bytes(std::begin("Halvern PathCost Data"), std::end("Halvern PathCost Data") - 1);
    const std::uint8_t version[] = {1, 0, 0, 0};
    // After the header come the version bytes 1,0,0,0, the scale as a little-endian float, and
    // four table bytes, one per ordered pair of the two vertices.
    bytes.insert(bytes.end(), version, version + 4);
    std::uint8_t raw[4];
    StoreLeFloat(raw, scale);
    bytes.insert(bytes.end(), raw, raw + 4);
    const std::uint8_t table[] = {0, 200, 255, 0};
    bytes.insert(bytes.end(), table, table + 4);
    return bytes;
}

TEST_F(ConstraintTest, ThePathCostHeuristicDividesTheByteByTheScale) {
    CPathCostData data(&graph);
    const std::vector<std::uint8_t> bytes = TwoVertexCosts(4.0f);
    aihost::MemoryInput in(bytes);
    ASSERT_TRUE(data.ReadBlock(in));
    CPathCostHeuristic heuristic;
    heuristic.SetTable(&data);
    float value = -1.0f;
    EXPECT_TRUE(heuristic.Estimate(nullptr, *s, *t, value));
    // The table byte 200 divided by the scale 4 gives 50.
    EXPECT_EQ(value, 50.0f);
    EXPECT_TRUE(heuristic.Estimate(nullptr, *s, *s, value));
    // A vertex to itself reads the zero byte on the diagonal, so the estimate is 0 and succeeds.
    EXPECT_EQ(value, 0.0f);
    // 255: unreachable, no estimate (the search skips that edge).
    EXPECT_FALSE(heuristic.Estimate(nullptr, *t, *s, value));
    // A scale of 0 (or below, or not a number) in a block is refused: it
    // cannot turn a byte back into a cost.
    for (float bad : {0.0f, -1.0f, std::nanf("")}) {
        CPathCostData broken(&graph);
        const std::vector<std::uint8_t> badBytes = TwoVertexCosts(bad);
        aihost::MemoryInput badIn(badBytes);
        EXPECT_FALSE(broken.ReadBlock(badIn)) << bad;
        EXPECT_EQ(broken.GetCost(0, 1), CPathCostData::kNoPath);
    }
}

}  // namespace
}  // namespace Tavo
