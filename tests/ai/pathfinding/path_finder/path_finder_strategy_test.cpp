// The path finder's strategies, each run on its own over a path-finder
// state, an entity and the host's boxes.
#include "ai/pathfinding/path_finder/path_finder_strategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/world.h"
#include "ai/graph/graph_vertex.h"
#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

// True only when all three components are finite, so a NaN or an infinity in any axis fails the
// checks that use it.
bool Finite(const CVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Each test gets a fresh world and a walker whose path-finder state holds fixed settings; the
// expected numbers in the tests below are worked from these values, so changing one here changes
// many expectations.
class PathFinderStrategyTest : public aihost::AiHostTest {
protected:
    void SetUp() override {
        // Start runs before MakeWorld and before the walker is made, because the walker and its
        // attributes are created only once the engine runs.
        ASSERT_TRUE(Start());
        world = MakeWorld(BasicConfig());  // OneMeter 1
        ASSERT_NE(world, nullptr);
        walker = new aihost::CTestEntity("walker", nullptr);
        finder.entity = walker;
        // The attributes are created on the walker and the state keeps pointers to them; both are
        // checked for null before their values are written.
        finder.width = static_cast<CEntityWidth*>(walker->CreateAttribute(&CEntityWidth::Descriptor()));
        finder.maxSpeed = static_cast<CEntityMaxSpeed*>(walker->CreateAttribute(&CEntityMaxSpeed::Descriptor()));
        ASSERT_NE(finder.width, nullptr);
        ASSERT_NE(finder.maxSpeed, nullptr);
        finder.width->value = 1.0f;
        // MaxSpeed 4 is the full speed the move cases expect, and 2 is the half speed they expect.
        finder.maxSpeed->value = 4.0f;
        // DistGoal and DistStop are both 0.75, the limit that the stop and sub-goal cases sit on;
        // MaxDeltaHeight 1 is the vertical limit of the stop condition.
        finder.distGoal = finder.distStop = 0.75f;
        finder.distSlowDown = 1.0f;
        finder.distGoalSlowDown = 3.0f;
        finder.maxDeltaHeight = 1.0f;
        finder.distSubgoalMax = 100.0f;
        finder.holeHeight = 0.5f;
        finder.holeDistToEdge = 1.0f;
        // The constraint is a fixture member, so the state's pointer to it stays valid for the
        // whole test.
        finder.constraint = &shortest;
        // AlwaysGo as the go check, so no visibility test decides anything in the strategies run
        // here.
        finder.canGo = AlwaysGo;
        walker->direction = CVec3(1, 0, 0);
        // Added last, after every attribute and the direction are in place.
        ASSERT_TRUE(world->AddEntity(walker));
    }
    void TearDown() override {
        // Every entity is removed from the world before the walker is deleted; the walker belongs
        // to the fixture, not to the world.
        for (aihost::CTestEntity* e : added) world->RemoveEntity(e);
        world->RemoveEntity(walker);
        delete walker;
    }
    // A path through the points, with the sub-goal at `index`.
    void SetPath(const std::vector<CVec3>& points, std::int32_t index) {
        // Resize must succeed before the four parallel arrays are written; each entry gets its own
        // index as vertex, no edge (-1) and no path object, so only the positions matter to the
        // strategies.
        ASSERT_TRUE(finder.path.Resize(static_cast<std::int32_t>(points.size())));
        for (std::size_t i = 0; i < points.size(); ++i) {
            finder.path.positions[i] = points[i];
            finder.path.vertices[i] = static_cast<std::int32_t>(i);
            finder.path.edges[i] = -1;
            finder.path.pathObjects[i] = nullptr;
        }
        // The count is set only after every entry is filled; index must lie inside points, since
        // the sub-goal position is copied from points[index].
        finder.path.count = static_cast<std::int32_t>(points.size());
        finder.subGoalIndex = index;
        finder.subGoal = points[index];
    }

    CWorld* world = nullptr;
    aihost::CTestEntity* walker = nullptr;  // made once the engine runs
    CConstraintShortestPath shortest;
    CPathFinderState finder;
    std::vector<aihost::CTestEntity*> added;
};

// The registries list names in registration order, and an alias returns the same function pointer
// as the strategy it stands for; lookups compare names exactly, so "nocheck" finds nothing.
TEST(PathFinderStrategyRegistry, EveryNameIsRegisteredInOrderAndAliasesShareTheirFunction) {
    const std::vector<std::string> stop = {"SimpleStopCondition", "SimpleCheck", "ComplexCheck"};
    const std::vector<std::string> find = {"NearestVertex", "LocallyVisibleVertex", "NearestVertexOpt"};
    const std::vector<std::string> go = {"VisibleGo", "AlwaysGo", "VisibleWithoutHoleGo",
                                         "VisibilityCheck", "HoleCheck", "NoCheck"};
    const std::vector<std::string> move = {"VisibleMove", "InvisibleMove", "VisibleAvoidDynMove", "StopAndRelaunchPath"};
    // A generic lambda, so one helper reads all four registries even though their strategy types
    // differ.
    auto names = [](const auto& registry) {
        std::vector<std::string> out;
        for (int i = 0; i < registry.GetCount(); ++i) out.emplace_back(registry.At(i).name);
        return out;
    };
    EXPECT_EQ(names(StopStrategies()), stop);
    EXPECT_EQ(names(FindVertexStrategies()), find);
    EXPECT_EQ(names(GoCheckStrategies()), go);
    EXPECT_EQ(names(MoveStrategies()), move);
    EXPECT_EQ(GoCheckStrategies().Find("VisibilityCheck"), &VisibleGo);
    EXPECT_EQ(GoCheckStrategies().Find("NoCheck"), &AlwaysGo);
    EXPECT_EQ(GoCheckStrategies().Find("nocheck"), nullptr);  // exact case
    EXPECT_TRUE(CheckPathFinderStrategiesRegistered());
}

// The registry holds 16 records: s0 to s15 take indices 0 to 15, registering s3 again keeps index
// 3 but swaps its function to ComplexCheck, and a 17th new name returns -1 and leaves the count at
// 16.
TEST(PathFinderStrategyRegistry, AnEqualNameReplacesItsRecordAndAFullRegistryIgnoresMore) {
    TStrategyRegistry<StopStrategy> registry;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(registry.Register(std::string("s").append(std::to_string(i)).c_str(), SimpleCheck), i);
    }
    EXPECT_EQ(registry.Register("s3", ComplexCheck), 3);
    EXPECT_EQ(registry.Find("s3"), &ComplexCheck);
    EXPECT_EQ(registry.Register("more", ComplexCheck), -1);
    EXPECT_EQ(registry.GetCount(), 16);
    EXPECT_EQ(registry.Find("more"), nullptr);
}

// The cases fit a horizontal (x, z) length compared with DistGoal 0.75 and a height |y| compared
// with MaxDeltaHeight 1, both strictly: (0.5,0.5,0.5) gives 0.707 and 0.5, so stop; (0.75,0,0)
// sits on DistGoal and (0,1,0) on the height limit, so no stop; (0,-0.9,0.7) gives 0.7 and 0.9, so
// stop.
TEST_F(PathFinderStrategyTest, TheStopConditionNeedsBothDistancesBelowTheirLimits) {
    struct Case {
        CVec3 goalVector;
        bool stop;
    };
    for (const Case& c : {Case{{0.5f, 0.5f, 0.5f}, true}, Case{{0.75f, 0, 0}, false}, Case{{0, 1.0f, 0}, false},
                          Case{{0, -0.9f, 0.7f}, true}}) {
        finder.goalVector = c.goalVector;
        EXPECT_EQ(SimpleStopCondition(finder), c.stop) << c.goalVector.x << " " << c.goalVector.y;
    }
}

TEST_F(PathFinderStrategyTest, SimpleCheckAdvancesOnlyBelowDistStop) {
    // The goal lies beyond the last path point, so moving on to the goal can be told apart from
    // staying on the last point.
    finder.goal = CVec3(9, 0, 0);
    SetPath({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}, 1);
    finder.position = CVec3(1.25f, 0, 0);  // exactly DistStop away
    // At 0.75 from the sub-goal (2,0,0) the check returns true but keeps index 1: advancing needs
    // a distance strictly below DistStop.
    EXPECT_TRUE(SimpleCheck(finder));
    EXPECT_EQ(finder.subGoalIndex, 1);
    // 0.7 from the sub-goal is below DistStop, so the sub-goal moves to index 2 at x 4.
    finder.position = CVec3(1.3f, 0, 0);
    EXPECT_TRUE(SimpleCheck(finder));
    EXPECT_EQ(finder.subGoalIndex, 2);
    EXPECT_EQ(finder.subGoal.x, 4.0f);
    finder.position = CVec3(3.5f, 0, 0);  // the last point: the goal is next
    EXPECT_TRUE(SimpleCheck(finder));
    EXPECT_EQ(finder.subGoal.x, 9.0f);
    // With an empty path and a sub-goal 1 away, SimpleCheck returns false.
    finder.path.count = 0;
    finder.subGoal = CVec3(1, 0, 0);
    EXPECT_FALSE(SimpleCheck(finder));
}

TEST_F(PathFinderStrategyTest, ComplexCheckSkipsWhenTheDetourCostsAtLeastTheDirectWay) {
    CGraphVertex start, goal;
    finder.startVertex = &start;
    finder.goalVertex = &goal;
    finder.position = CVec3(0, 0, 0);
    // On a straight line c2 + c1 = c3: a point is skipped, but the goal
    // shortcut needs strictly more and is not taken.
    finder.goal = CVec3(6, 0, 0);
    // With the position at the origin, points at x 1, 2, 3 and the goal at x 6, every detour along
    // the line costs exactly as much as the direct way.
    SetPath({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0);
    // NbMaxSubgoal 1 allows one skipped point per call, so index 0 moves only to 1.
    finder.nbMaxSubgoal = 1;
    EXPECT_TRUE(ComplexCheck(finder));
    EXPECT_EQ(finder.subGoalIndex, 1);  // one point per call
    // With NbMaxSubgoal 5 the check goes on to index 2 (x 3) and stops short of the goal: 3 to the
    // last point plus 3 from it equals the direct 6.
    finder.nbMaxSubgoal = 5;
    finder.subGoal = finder.path.positions[0];
    EXPECT_TRUE(ComplexCheck(finder));
    EXPECT_EQ(finder.subGoalIndex, 2);
    EXPECT_FALSE(finder.goalShortcut);
    EXPECT_EQ(finder.subGoal.x, 3.0f);
    // A goal off the line: the detour through the last point costs more.
    finder.goal = CVec3(3, 0, 3);
    finder.subGoal = finder.path.positions[0];
    // From the origin the way through (3,0,0) costs 3 + 3 = 6 against a direct sqrt(18) ≈ 4.24, so
    // the goal becomes the sub-goal and goalShortcut is set.
    EXPECT_TRUE(ComplexCheck(finder));
    EXPECT_TRUE(finder.goalShortcut);
    EXPECT_EQ(finder.subGoal.z, 3.0f);
}

// The table fits the roots of a t² + b t + c = 0, with the smaller root returned even when it is
// negative: (1,0,-4) gives -2, and (1,-6,8), with roots 2 and 4, gives 2. The linear (0,2,-4)
// gives 2. (1,0,4) has no real root and (0,0,1) has no solution.
TEST_F(PathFinderStrategyTest, CollisionTimesFollowTheRootTable) {
    struct Case {
        float a, b, c;
        bool solved;
        float time;
    };
    for (const Case& k : {Case{1, 0, -4, true, -2}, Case{1, 0, 4, false, 0}, Case{0, 0, 1, false, 0},
                          Case{0, 2, -4, true, 2}, Case{1, -6, 8, true, 2}}) {
        // Starts at 99 so that a solved time left unwritten would show; the time is read only when
        // the solver reports success.
        float time = 99.0f;
        EXPECT_EQ(SolveCollisionTime(k.a, k.b, k.c, time), k.solved) << k.a << " " << k.b << " " << k.c;
        if (k.solved) {
            EXPECT_FLOAT_EQ(time, k.time);
        }
    }
}

TEST_F(PathFinderStrategyTest, ZeroVectorsNeverGiveANaNDirection) {
    // The point handed to the moves is the position itself, so the vector to it is zero and a
    // plain normalisation would divide by zero.
    finder.position = CVec3(2, 0, 2);
    CPathFinderMove move;
    move.direction = CVec3(0, 0, 1);
    EXPECT_TRUE(VisibleMove(finder, move, finder.position));
    EXPECT_TRUE(Finite(move.direction));
    EXPECT_TRUE(std::isfinite(move.speed));
    EXPECT_TRUE(InvisibleMove(finder, move, finder.position));
    EXPECT_TRUE(Finite(move.direction));
    // Two colliders on opposite sides: their mean is zero.
    aihost::CTestEntity left("left", nullptr), right("right", nullptr);
    left.position = CVec3(2, 0, 3);
    right.position = CVec3(2, 0, 1);
    finder.colliders[0] = &left;
    finder.colliders[1] = &right;
    finder.colliderCount = 2;
    // Offsets from the position are (0,0,1) and (0,0,-1), with a mean of zero; with the goal
    // offset g = (4,0,0), (0,1,0) x g = (0,0,-4), so the normalised avoid direction is (0,0,-1).
    ComputeAvoidDirection(finder, CVec3(6, 0, 2));
    EXPECT_TRUE(Finite(finder.avoidDirection));
    EXPECT_FLOAT_EQ(std::sqrt(Vec3LengthSquared(finder.avoidDirection)), 1.0f);
    // No side from the colliders counts as the positive side: (0,1,0) x g.
    EXPECT_LT(finder.avoidDirection.z, 0.0f);
    // A goal at the position makes g zero as well, and the direction must still be finite.
    ComputeAvoidDirection(finder, finder.position);
    EXPECT_TRUE(Finite(finder.avoidDirection));
}

TEST_F(PathFinderStrategyTest, DynamicAvoidanceIgnoresEntitiesBehindFarOrWithoutThePathFinderBit) {
    // Only entities carrying the bit 0x100 count as colliders; the walker at the origin moves at
    // speed 2 towards (10,0,0).
    finder.pathFinderFlag = 0x100;
    finder.position = walker->position = CVec3(0, 0, 0);
    walker->speed = 2.0f;
    struct Case {
        const char* name;
        CVec3 at;
        std::uint32_t flags;
        bool collides;
    };
    const std::vector<Case> cases = {{"ahead", {2, 0, 0}, 0x100, true},
                                     {"behind", {-2, 0, 0}, 0x100, false},
                                     {"far", {6, 0, 0}, 0x100, false},
                                     {"unflagged", {2, 0, 0}, 0x1, false}};
    // One other entity per case, added and removed inside the loop, so each detection sees only
    // that one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        aihost::CTestEntity other(c.name, nullptr);
        other.position = c.at;
        other.SetFlags(c.flags);
        ASSERT_TRUE(world->AddEntity(&other));
        DetectDynamicCollisions(finder, CVec3(10, 0, 0));
        EXPECT_EQ(finder.avoiding, c.collides);
        // The collider count is 1 exactly when avoiding, so the flag and the count must agree.
        EXPECT_EQ(finder.colliderCount, c.collides ? 1 : 0);
        world->RemoveEntity(&other);
    }
    // The collision time of the one ahead, then the trigger set to it.
    aihost::CTestEntity other("ahead", nullptr);
    other.position = CVec3(2, 0, 0);
    other.SetFlags(0x100);
    ASSERT_TRUE(world->AddEntity(&other));
    DetectDynamicCollisions(finder, CVec3(10, 0, 0));
    // The detected collision time, kept so that both trigger limits can be placed exactly on it.
    const float time = finder.smallestCollisionTime;
    ASSERT_TRUE(finder.avoiding);
    // With the max trigger equal to the time, avoidance turns off: the time must lie strictly
    // below timeMaxTrigger.
    finder.timeMaxTrigger = time;
    DetectDynamicCollisions(finder, CVec3(10, 0, 0));
    EXPECT_FALSE(finder.avoiding);
    finder.timeMaxTrigger = 10.0f;
    // With the min trigger equal to the time, avoidance is off again: the time must also lie
    // strictly above timeMinTrigger.
    finder.timeMinTrigger = time;
    DetectDynamicCollisions(finder, CVec3(10, 0, 0));
    EXPECT_FALSE(finder.avoiding);
    world->RemoveEntity(&other);
}

TEST_F(PathFinderStrategyTest, DetectHoleTowardsAClosePointTakesOneSampleOnly) {
    finder.position = CVec3(0, 0.5f, 0);
    // Ground only under the entity's sides at the start.
    aihost::World().boxes.push_back({{-0.5f, -2, -2}, {0.5f, 0, 2}});
    EXPECT_FALSE(DetectHole(finder, CVec3(0.9f, 0.5f, 0)));
    EXPECT_TRUE(DetectHole(finder, CVec3(3, 0.5f, 0)));
    // The ground goes on: no hole.
    aihost::World().boxes.push_back({{-0.5f, -2, -2}, {5, 0, 2}});
    EXPECT_FALSE(DetectHole(finder, CVec3(3, 0.5f, 0)));
}

TEST_F(PathFinderStrategyTest, DetectHoleProbesTheMiddleOfTheRestOfTheWayDeeper) {
    finder.position = CVec3(0, 0.5f, 0);
    auto* height = static_cast<CEntityHeight*>(walker->GetAttribute(&CEntityHeight::Descriptor()));
    // The height attribute is created only when the walker does not have one yet.
    if (height == nullptr) height = static_cast<CEntityHeight*>(walker->CreateAttribute(&CEntityHeight::Descriptor()));
    ASSERT_NE(height, nullptr);
    // HoleHeight 0.5 from the fixture, so the probe depths are 1.5 and 1.6.
    height->value = 2.0f;  // h = 1
    // Ground everywhere: every probe is asked, none finds a hole.
    aihost::World().boxes.push_back({{-5, -3, -5}, {10, 0, 5}});
    std::vector<std::pair<CVec3, CVec3>> probes;
    // Records the two ends of every segment probe, in order; the hook captures the local vector by
    // reference, so it is cleared right after the call.
    aihost::World().onSegment = [&](const CHostPoint& from, const CHostPoint& to) {
        probes.push_back({CVec3(from.x, from.y, from.z), CVec3(to.x, to.y, to.z)});
    };
    EXPECT_FALSE(DetectHole(finder, CVec3(5, 0.5f, 0)));
    aihost::World().onSegment = nullptr;
    // Two samples a meter apart and the middle of the remaining 3 m, on each
    // side, each lowered by HoleHeight + h, the middle one by 1.2 HoleHeight + h.
    ASSERT_EQ(probes.size(), 6u);
    const float alongs[] = {0.0f, 1.0f, 3.5f};
    const float depths[] = {0.5f + 1.0f, 0.5f + 1.0f, 1.2f * 0.5f + 1.0f};
    for (std::size_t i = 0; i < probes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(probes[i].first.x, alongs[i % 3]);
        EXPECT_FLOAT_EQ(probes[i].first.z, i < 3 ? 1.0f : -1.0f);
        EXPECT_NEAR(probes[i].first.y - probes[i].second.y, depths[i % 3], 1e-5f);
    }
    // Ground 1.55 below the start near the middle only: the shallow probes
    // miss it, the middle one reaches it.
    aihost::World().boxes.clear();
    // The start stands 0.5 above the box top at y 0. The lower box, with its top at -1.05, lies
    // 1.55 below: beyond the 1.5 reach of the probes at x 0 and 1, but within the 1.6 reach of the
    // probe at x 3.5. That is the only probe over it.
    aihost::World().boxes.push_back({{-5, -3, -5}, {2.5f, 0, 5}});
    aihost::World().boxes.push_back({{2.5f, -3, -5}, {10, -1.05f, 5}});
    EXPECT_FALSE(DetectHole(finder, CVec3(5, 0.5f, 0)));
    // 1.65 below the start is beyond the middle probe's 1.6 as well, so a hole is found.
    aihost::World().boxes.back().max.y = -1.15f;  // now out of reach too
    EXPECT_TRUE(DetectHole(finder, CVec3(5, 0.5f, 0)));
}

TEST_F(PathFinderStrategyTest, HoleCheckTestsOnlyOffThePathCorridor) {
    finder.goal = CVec3(20, 0, 0);
    finder.distStop = 0.75f;
    finder.holeDistToEdge = 1.0f;
    // The edge from (2,0,0) to (6,0,0), the sub-goal at its end; no ground
    // anywhere, so every probe that is made finds a hole.
    SetPath({{0, 0, 0}, {2, 0, 0}, {6, 0, 0}}, 2);
    struct Case {
        const char* name;
        CVec3 at;
        bool probed;
    };
    // Lateral distances below HoleDistToEdge 1 are skipped, and 1.0 itself is tested. Before the
    // edge start, 0.75 (DistStop) back is skipped and 0.8 back is tested. At x 6, beside the end
    // is skipped and 0.1 past it is tested.
    const std::vector<Case> cases = {{"on the edge", {4, 0, 0}, false},
                                     {"beside it", {4, 0, 0.9f}, false},
                                     {"at HoleDistToEdge", {4, 0, 1.0f}, true},
                                     {"past the lateral limit", {4, 0, -1.5f}, true},
                                     {"DistStop before the start", {1.25f, 0, 0}, false},
                                     {"farther before it", {1.2f, 0, 0}, true},
                                     {"at the end", {6, 0, 0.5f}, false},
                                     {"past the end", {6.1f, 0, 0}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finder.position = c.at;
        // Reset for each case, so a count of 2 belongs to this case alone.
        finder.holeCounter = 0;
        const int before = aihost::World().segmentClears;
        EXPECT_EQ(HoleCheck(finder, finder.subGoal), !c.probed);
        EXPECT_EQ(aihost::World().segmentClears > before, c.probed);
        EXPECT_EQ(finder.holeCounter, c.probed ? 2 : 0);
    }
    // The first point and the goal itself are never tested.
    finder.holeCounter = 0;
    // Three to the side, well past HoleDistToEdge, so only the kind of sub-goal can keep the
    // probes away; the counter stays 0 through both calls.
    finder.position = CVec3(4, 0, 3);
    finder.subGoalIndex = 0;
    EXPECT_TRUE(HoleCheck(finder, finder.subGoal));
    finder.subGoalIndex = 2;
    finder.subGoal = finder.goal;
    EXPECT_TRUE(HoleCheck(finder, finder.subGoal));
    EXPECT_EQ(finder.holeCounter, 0);
}

// Inside the limit the speed is half of MaxSpeed 4, whatever the distance, and beyond it the speed
// is the full 4. Which limit applies depends on whether the point is the goal: the goal at 2.5 is
// within 3, while a sub-goal at 2.5 is beyond 1.
TEST_F(PathFinderStrategyTest, VisibleMoveSlowsDownWithinTheDistanceOfItsKindOfPoint) {
    finder.position = CVec3(0, 0, 0);
    finder.goal = CVec3(2.5f, 0, 0);
    struct Case {
        const char* name;
        CVec3 point;
        float speed;
    };
    // DistSlowDown 1 for sub-goals, DistGoalSlowDown 3 for the goal.
    const std::vector<Case> cases = {{"goal within 3", {2.5f, 0, 0}, 2.0f},
                                     {"sub-goal at 2.5", {0, 0, 2.5f}, 4.0f},
                                     {"sub-goal at exactly 1", {1, 0, 0}, 2.0f},
                                     {"sub-goal beyond 1", {0, 0, 1.01f}, 4.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPathFinderMove move;
        EXPECT_TRUE(VisibleMove(finder, move, c.point));
        EXPECT_FLOAT_EQ(move.speed, c.speed);
    }
    finder.goal = CVec3(3, 0, 0);  // exactly DistGoalSlowDown
    CPathFinderMove move;
    // At exactly 3 the goal still slows the move to 2, and at 3.1 full speed returns, so the limit
    // itself counts as within.
    EXPECT_TRUE(VisibleMove(finder, move, finder.goal));
    EXPECT_FLOAT_EQ(move.speed, 2.0f);
    finder.goal = CVec3(3.1f, 0, 0);
    EXPECT_TRUE(VisibleMove(finder, move, finder.goal));
    EXPECT_FLOAT_EQ(move.speed, 4.0f);
    // Normalised in three dimensions, then flattened without normalising.
    EXPECT_TRUE(VisibleMove(finder, move, CVec3(3, 4, 0)));
    EXPECT_FLOAT_EQ(move.direction.x, 0.6f);
    EXPECT_FLOAT_EQ(move.direction.y, 0.0f);
    EXPECT_FLOAT_EQ(move.direction.z, 0.0f);
}

TEST_F(PathFinderStrategyTest, InvisibleMoveTakesTheProbeThatGoesFarther) {
    // Each move goes towards (10,0,0) at full speed 4; the expected direction (3,0,±1)/sqrt(10) is
    // the normalised probe end (5,0,±5/3).
    finder.position = CVec3(0, 0, 0);
    // Towards +x the probe ends are (5, 0, 5/3) (first) and (5, 0, -5/3).
    const aihost::Box nearLeft{{1, -1, 0.2f}, {1.5f, 1, 0.6f}};
    const aihost::Box farLeft{{2, -1, 0.3f}, {3, 1, 1.5f}};
    const aihost::Box nearRight{{1, -1, -0.6f}, {1.5f, 1, -0.2f}};
    const aihost::Box farRight{{2, -1, -1.5f}, {3, 1, -0.3f}};
    struct Case {
        const char* name;
        std::vector<aihost::Box> boxes;
        float side;  // sign of the direction's z
    };
    // With both sides free the move goes to +z; a blocked side loses, the side blocked nearer
    // loses, and when both are blocked alike the -z probe wins.
    const std::vector<Case> cases = {{"nothing in the way", {}, 1.0f},
                                     {"first blocked", {farLeft}, -1.0f},
                                     {"second blocked", {farRight}, 1.0f},
                                     {"first blocked nearer", {nearLeft, farRight}, -1.0f},
                                     {"second blocked nearer", {farLeft, nearRight}, 1.0f},
                                     {"both blocked alike", {farLeft, farRight}, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        aihost::World().boxes = c.boxes;
        CPathFinderMove move;
        EXPECT_TRUE(InvisibleMove(finder, move, CVec3(10, 0, 0)));
        EXPECT_FLOAT_EQ(move.speed, 4.0f);
        EXPECT_NEAR(move.direction.x, 3.0f / std::sqrt(10.0f), 1e-5f);
        EXPECT_NEAR(move.direction.z, c.side / std::sqrt(10.0f), 1e-5f);
    }
}

}  // namespace
}  // namespace Tavo
