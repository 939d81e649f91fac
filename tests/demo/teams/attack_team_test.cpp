/*
 * Tests how the attack team picks attack edges on the skirmish battlefield. It covers which access
 * ways count as attack edges, how members get distinct edges, how a cover is shared with hiders,
 * why an evaluation can end with no edge, the 16-bit graph limit, and the reshuffle after the
 * target stands still. Every test goes through team 0 of the fixture, with Spawn, Place and
 * Advance moving the world on. Edges() runs one evaluation through GetPosition(0) before reading
 * each slot's edge, so later reads see the assignment that call made. ExpectMarksMatchEdges checks
 * that vertex marks name the owning slot and that no vertex is shared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ai/core/entities/entity.h"
#include "ai/graph/cover_claims.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "demo/teams/attack_team.h"
#include "platform/crt/rand.h"
#include "tests/demo/skirmish_fixture.h"

namespace {

using namespace skirmish;

class AttackTeamTest : public SkirmishTest {
protected:
    // Team 0 is cast to the attack team; the cast relies on the fixture having made team 0 one.
    CAttackTeam* Attack() const { return static_cast<CAttackTeam*>(Team(0)); }
    // Spawns a "Player" at (x, z) and makes it the team's target; when spawning fails it returns
    // null and no target is set.
    Tavo::CEntity* Target(float x = 0.0f, float z = 0.0f) {
        Tavo::CEntity* player = Spawn("Player", "Player", x, z);
        if (player != nullptr) Attack()->SetTarget(player);
        return player;
    }
    // Returns null when either the spawn or AddMember fails, so a caller's ASSERT_NE also catches
    // a team that refuses the member.
    Tavo::CEntity* Member(const std::string& name, float x, float z) {
        Tavo::CEntity* member = Spawn(name.c_str(), "Prober", x, z);
        if (member != nullptr && !Attack()->AddMember(member)) return nullptr;
        return member;
    }
    // Every member's edge after one evaluation.
    std::vector<int> Edges() {
        // The result is ignored: the call is made only so that the team evaluates before the edges
        // are read.
        Attack()->GetPosition(0);
        std::vector<int> edges;
        for (int slot = 0; slot < Attack()->GetCapacity(); ++slot) {
            // Empty slots are skipped, so the vector lists the occupied slots' edges in slot
            // order, whatever GetMemberEdge returns for each.
            if (Attack()->GetMember(slot) != nullptr) edges.push_back(Attack()->GetMemberEdge(slot));
        }
        return edges;
    }
    // No two members' edges touch one vertex, and the marks say whose each is.
    void ExpectMarksMatchEdges() {
        std::set<int> used;
        for (int slot = 0; slot < Attack()->GetCapacity(); ++slot) {
            const int edge = Attack()->GetMemberEdge(slot);
            // A negative edge claims no vertex, so it is left out of both the sharing check and
            // the mark check.
            if (edge < 0) continue;
            for (int v : kEdgeEnds[edge]) {
                // insert reports false in .second when an earlier slot's edge already put this
                // vertex in the set.
                EXPECT_TRUE(used.insert(v).second) << "vertex " << v << " shared";
                EXPECT_EQ(Attack()->GetVertexMark(v), slot);
            }
        }
    }
};

TEST_F(AttackTeamTest, AnAccessWayIsAnAttackEdgeWhenCoverHidesItsStartAndItsEndSeesTheTarget) {
    ASSERT_TRUE(MakeBattlefield());
    ASSERT_NE(Target(), nullptr);
    // One entry per edge index, with the target at the origin: edges 4 and 8 are the only ones
    // that are not attack edges.
    const bool attack[kEdgeCount] = {true, true, true, true, false, true, true, true, false, true};
    for (int e = 0; e < kEdgeCount; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(Attack()->IsAttackEdge(*Graph()->GetEdge(e)), attack[e]);
    }
    // From the far north the north cover is in plain sight.
    Place(Attack()->GetTarget(), 0.0f, 9.0f);
    EXPECT_FALSE(Attack()->IsAttackEdge(*Graph()->GetEdge(kNorthEastEdge)));
}

TEST_F(AttackTeamTest, MembersTakeTheCheapestFreeEdgeNeverSharingAVertexAndTheFarSideOnlyWhenNothingElseIsLeft) {
    struct Case {
        const char* what;
        std::vector<Vertex> members;
        std::vector<int> edges;
    };
    // Each case lists the vertices the members spawn at and the edges expected for them, in slot
    // order.
    const Case cases[] = {
        {"alone in the north: the nearer of two equal edges, the first", {kFarNorth}, {kNorthEastEdge}},
        {"a second northerner cannot share the cover vertex", {kFarNorth, kFarNorth}, {kNorthEastEdge, kEastEdge}},
        {"near the target: the far side is nearer but costs more", {kNearNorth}, {kNorthEastEdge}},
        {"the far side when every near-side edge is taken",
         {kFarNorth, kFarEast, kFarWest, kNearNorth},
         {kNorthEastEdge, kEastEdge, kWestNorthEdge, kSouthNearEdge}},
        {"from the south", {kFarSouth}, {kSouthEdge}},
        {"a second member at one attack vertex cannot share it, though the covers differ",
         {kWestSouth, kWestSouth},
         {kWestSouthEdge, kWestNorthEdge}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a fresh battlefield and ends with ShutDown, so no member, mark or claim
        // carries over into the next case.
        ASSERT_TRUE(MakeBattlefield());
        ASSERT_NE(Target(), nullptr);
        int n = 0;
        for (Vertex v : c.members) {
            // A second member at one vertex stands a little aside.
            const float aside = n > 0 && v == c.members[0] ? 0.2f : 0.0f;
            // Any later member at the first member's vertex stands 0.2 to the side in x. In
            // {kWestSouth, kWestSouth}, for example, M0 stands on the vertex and M1 stands 0.2
            // away.
            ASSERT_NE(Member("M" + std::to_string(n), kVertexXZ[v][0] + aside, kVertexXZ[v][1]), nullptr);
            ++n;
        }
        EXPECT_EQ(Edges(), c.edges);
        ExpectMarksMatchEdges();
        ShutDown();
    }
}

// One soldier to a cover point, across the team and the hiders: a member's
// cover is his while he holds the edge (a hider finds it taken), and a
// cover a hider holds is left to him (the member takes the next edge).
TEST_F(AttackTeamTest, ACoverIsOneSoldiersWhetherHeHidesThereOrAttacksFromIt) {
    ASSERT_TRUE(MakeBattlefield());
    ASSERT_NE(Target(), nullptr);
    Tavo::CEntity* hider = Spawn("Hider", "Prober", kVertexXZ[kFarEast][0], kVertexXZ[kFarEast][1]);
    ASSERT_NE(hider, nullptr);
    // Only this variable's address is used, as the holder identity handed to ClaimCover.
    const int hiding = 0;  // the hider's holder
    // The hider claims the north cover before the member joins, so the member's first evaluation
    // already finds it taken.
    ASSERT_TRUE(Tavo::ClaimCover(&hiding, hider, Graph(), kNorthCover));
    Tavo::CEntity* member = Member("M0", kVertexXZ[kFarNorth][0], kVertexXZ[kFarNorth][1]);
    ASSERT_NE(member, nullptr);
    // Alone in the north he would take the north cover's edge.
    EXPECT_EQ(Edges(), std::vector<int>{kEastEdge});
    // The east edge's first end is the cover vertex the member now holds, which CoverHolder
    // confirms below.
    const int a = kEdgeEnds[kEastEdge][0];
    EXPECT_EQ(Tavo::CoverHolder(Graph(), a), member);
    EXPECT_EQ(Tavo::CoverHolder(Graph(), kNorthCover), hider);
    EXPECT_FALSE(Tavo::ClaimCover(&hiding, hider, Graph(), a)) << "the member's cover";
    // Leaving the team gives it back.
    Attack()->RemoveMember(member);
    EXPECT_EQ(Tavo::CoverHolder(Graph(), a), nullptr);
    EXPECT_TRUE(Tavo::ClaimCover(&hiding, hider, Graph(), a));
}

TEST_F(AttackTeamTest, ATeamWithoutWhatItNeedsAnswersNoEdge) {
    struct Case {
        const char* what;
        Omit omit;
        bool target;
        bool blind;
        CAttackTeam::ENoEdge reason;
    };
    // Each case takes away one thing: fixture data through Omit, the target, or every sight line
    // (blind). It also gives the reason GetNoEdgeReason must then report.
    const Case cases[] = {
        {"no target", {}, false, false, CAttackTeam::ENoEdge::kNoTarget},
        {"no access-ways data", {.accessWays = true}, true, false, CAttackTeam::ENoEdge::kNoGraphData},
        {"no find-nearest data", {.nearest = true}, true, false, CAttackTeam::ENoEdge::kNoGraphData},
        {"no assignment task", {.getPositionTask = true}, true, false, CAttackTeam::ENoEdge::kNotAssigned},
        {"no place sees the target", {}, true, true, CAttackTeam::ENoEdge::kNotAssigned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MakeBattlefield(c.omit));
        if (c.target) {
            ASSERT_NE(Target(), nullptr);
        }
        ASSERT_NE(Member("M", 0.0f, 12.0f), nullptr);
        BlockAllSegments(c.blind);
        // One short step lets the team run with the blocked segments before it is asked for a
        // position.
        Advance(0.1);
        CVec3 place;
        EXPECT_EQ(Attack()->GetPosition(0), nullptr);
        EXPECT_EQ(Attack()->GetNoEdgeReason(), c.reason);
        EXPECT_FALSE(Attack()->GetMemberPosition(0, place));
        // After a failed GetMemberPosition, place holds the member's own position, so z is the 12
        // he was spawned at.
        EXPECT_FLOAT_EQ(place.z, 12.0f);
        // Sight lines are cleared again before ShutDown, so the next case starts unblocked.
        BlockAllSegments(false);
        ShutDown();
    }
    // A slot without member.
    ASSERT_TRUE(MakeBattlefield());
    // A fresh battlefield has no member in slot 3, so asking for it gives kBadSlot.
    EXPECT_EQ(Attack()->GetPosition(3), nullptr);
    EXPECT_EQ(Attack()->GetNoEdgeReason(), CAttackTeam::ENoEdge::kBadSlot);
}

TEST_F(AttackTeamTest, CandidateFlagsAreSizedByTheLongestAccessWayListAndGraphsBeyondSixteenBitsAreRefused) {
    ASSERT_TRUE(MakeBattlefield());
    // The candidate flags are sized by the longest access-way list, which on this battlefield is
    // all kEdgeCount edges.
    EXPECT_EQ(Attack()->GetCandidateCapacity(), kEdgeCount);
    ASSERT_NE(Target(), nullptr);
    ASSERT_NE(Member("M", 0.0f, 12.0f), nullptr);
    CVec3 place;
    ASSERT_TRUE(Attack()->GetMemberPosition(0, place));
    EXPECT_FLOAT_EQ(place.x, kVertexXZ[kNorthEast][0]);
    EXPECT_FLOAT_EQ(place.z, kVertexXZ[kNorthEast][1]);
    EXPECT_FLOAT_EQ(place.y, kY);
    // A graph refused by the 16-bit limits leaves the team without graph.
    Tavo::CSpatialGraph big;
    // Adds kMaxGraphIndex + 1 vertices, one more index than the limit allows, so SetGraph refuses
    // the graph and leaves the team with none.
    for (int i = 0; i <= CAttackTeam::kMaxGraphIndex; ++i) ASSERT_NE(big.AddVertexAt(CVec3(static_cast<float>(i), 0, 0)), nullptr);
    EXPECT_FALSE(Attack()->SetGraph(&big));
    EXPECT_EQ(Attack()->GetGraph(), nullptr);
    EXPECT_EQ(Attack()->GetPosition(0), nullptr);
    EXPECT_EQ(Attack()->GetNoEdgeReason(), CAttackTeam::ENoEdge::kNoGraphData);
    // A refused graph does not block a later SetGraph: the fixture's graph is accepted again.
    EXPECT_TRUE(Attack()->SetGraph(Graph()));
}

TEST_F(AttackTeamTest, AMemberWhoseEdgeStopsBeingAnAttackEdgeLosesItAtTheNextEvaluation) {
    ASSERT_TRUE(MakeBattlefield());
    Tavo::CEntity* target = Target();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(Member("M", 0.0f, 12.0f), nullptr);
    ASSERT_EQ(Edges(), std::vector<int>{kNorthEastEdge});
    // Once the target stands next to the north cover, the north-east edge stops being an attack
    // edge.
    Place(target, 0.0f, 8.5f);  // beside the north cover
    Advance(0.1);
    EXPECT_NE(Edges(), std::vector<int>{kNorthEastEdge});
    // Slot 0 marks the north cover exactly when its new edge is the north-west edge; any other new
    // edge leaves the cover without slot 0's mark.
    EXPECT_EQ(Attack()->GetVertexMark(kNorthCover) == 0, Attack()->GetMemberEdge(0) == kNorthWestEdge);
    ExpectMarksMatchEdges();
}

// Draws the generator makes for `count` members from `seed`: the slots it
// marks for reassignment.
std::set<int> Marked(unsigned seed, int count) {
    // Replays the global generator's sequence from seed: slot by slot in order, a draw scaled to
    // [0, 1) below 0.4 marks that slot.
    std::uint32_t state = seed;
    std::set<int> marked;
    for (int slot = 0; slot < count; ++slot) {
        if (static_cast<float>(qfcrt::RandNext(&state)) / static_cast<float>(qfcrt::kRandMax) < 0.4f) marked.insert(slot);
    }
    return marked;
}

TEST_F(AttackTeamTest, ATargetStandingStillFiveSecondsReshufflesTheMembersTheSeededGeneratorMarks) {
    ASSERT_TRUE(MakeBattlefield());
    ASSERT_NE(Target(), nullptr);
    const Vertex places[] = {kFarNorth, kFarEast, kFarSouth, kFarWest};
    for (int i = 0; i < 4; ++i) ASSERT_NE(Member("M" + std::to_string(i), kVertexXZ[places[i]][0], kVertexXZ[places[i]][1]), nullptr);
    const std::vector<int> before = Edges();
    ASSERT_EQ(before, (std::vector<int>{kNorthEastEdge, kEastEdge, kSouthEdge, kWestNorthEdge}));
    // The edges stay as first assigned through six one-second steps.
    for (int second = 1; second <= 6; ++second) {
        Advance(1.0);
        EXPECT_EQ(Edges(), before) << "at " << second << " s";
    }
    EXPECT_TRUE(Attack()->IsTargetStill());
    constexpr unsigned kSeed = 7;
    // The global generator is seeded just before the step that reshuffles, so the team's draws are
    // the ones Marked replays from kSeed.
    qfcrt::srand(kSeed);
    Advance(0.5);
    const std::vector<int> after = Edges();
    std::set<int> changed;
    for (int slot = 0; slot < 4; ++slot) {
        if (after[static_cast<std::size_t>(slot)] != before[static_cast<std::size_t>(slot)]) changed.insert(slot);
    }
    EXPECT_EQ(changed, Marked(kSeed, 4));
    // With seed 7, the draws for slots 0 and 3 are the ones below 0.4.
    EXPECT_EQ(changed, (std::set<int>{0, 3}));
    ExpectMarksMatchEdges();
    // One reshuffle: the next seconds keep the new edges.
    for (int second = 1; second <= 4; ++second) {
        Advance(1.0);
        EXPECT_EQ(Edges(), after);
    }
}

TEST_F(AttackTeamTest, ATargetThatMovedCountsItsStillnessFromItsNewVertex) {
    ASSERT_TRUE(MakeBattlefield());
    Tavo::CEntity* target = Target();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(Member("M0", 0.0f, 12.0f), nullptr);
    ASSERT_NE(Member("M1", 12.0f, 0.0f), nullptr);
    Edges();
    Advance(1.0);
    Edges();  // still since 1 s
    Advance(2.0);
    // The move puts the target on another vertex, so its stillness is counted again from this
    // point.
    Place(target, 0.0f, 1.4f);  // at the near-north vertex
    Edges();
    Advance(1.0);
    const std::vector<int> settled = Edges();  // still since 4 s
    qfcrt::srand(3);
    Advance(2.5);  // 6.5 s: 5.5 s after the first stillness, 2.5 s after the second
    EXPECT_EQ(Edges(), settled);
    EXPECT_TRUE(Attack()->IsTargetStill());
    std::uint32_t state = 3;
    // Had the team drawn for any member, rand() would have moved past the first value after
    // seeding 3. Equality shows that no draw was made, because the second stillness is only 2.5 s
    // old.
    EXPECT_EQ(qfcrt::rand(), qfcrt::RandNext(&state)) << "no member was drawn for";
}

}  // namespace
