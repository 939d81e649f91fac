// The path finder: its configuration, its move into actions, and an entity
// walking through the gap of the walled grid with the first-edge table, the
// whole search and the time-sliced search.
#include "ai/pathfinding/path_finder/path_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ai/core/brains/action.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/search/astar_data.h"
#include "ai/pathfinding/path_objects/path_object.h"
#include "ai/pathfinding/search/path_search.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/ai/pathfinding/grid_world.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/memory_block.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

using qfais::AisNode;

// Exact component comparison, used where a path point is expected to be copied unchanged.
bool SameVec(const CVec3& a, const CVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A 30 Hz step, used both for the host clock and for the body's dt.
constexpr float kFrame = 1.0f / 30.0f;

// An action set with a speed action and no heading action.
class CSpeedOnlyActionClass : public CActionClass {
public:
    // Only the speed action is created; this is what makes Init refuse the class.
    CSpeedOnlyActionClass() { CreateAction(&CActionSpeed::Descriptor()); }
    const CActionClassDescriptor* GetClass() const override;
    // Apply does nothing, so these actions never move the entity.
    void Apply(CEntity*) override {}
};

CActionClass* CreateSpeedOnlyActions() { return new CSpeedOnlyActionClass(); }
// The descriptor pairs the class name with its factory, and GetClass hands it back.
const CActionClassDescriptor gSpeedOnly("CSpeedOnlyActionClass", CreateSpeedOnlyActions);
const CActionClassDescriptor* CSpeedOnlyActionClass::GetClass() const { return &gSpeedOnly; }

// A path object whose answers the test sets, counting its calls.
class CScriptedPathObject : public CPathObject {
public:
    CScriptedPathObject() : CPathObject("scripted", nullptr) {}
    const CEntityDescriptor* GetClass() const override;
    bool Update() override { return true; }
    // Counts the call and keeps the point it was given. advance tells whether the sub-goal is
    // passed, and target is the point to steer to. The return value says whether the object drives
    // the entity itself.
    int Follow(CEntity*, const CVec3& pathPoint, CActionClass*, bool& advance, CVec3& target) override {
        ++follows;
        followed = pathPoint;
        advance = pass;
        target = steerTo;
        return drives;
    }
    int AllowReplan(CEntity*) override {
        ++replanAsks;
        return allowReplan;
    }
    bool CheckAccident(CEntity*) override {
        ++accidentAsks;
        return accident;
    }

    // Nonzero means the object moves the entity, and the path finder then sets no action.
    int drives = 0;
    bool pass = false;
    CVec3 steerTo;
    // 1 allows a replan by default, so the object stays out of the way until a test refuses one.
    int allowReplan = 1;
    bool accident = false;
    int follows = 0;
    int replanAsks = 0;
    int accidentAsks = 0;
    CVec3 followed;
};

// No factory; the parent descriptor makes the class a kind of path object.
const CEntityDescriptor gScriptedPathObject("CScriptedPathObject", nullptr, &CPathObject::Descriptor());
const CEntityDescriptor* CScriptedPathObject::GetClass() const { return &gScriptedPathObject; }

class PathFinderTest : public aihost::AiHostTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
    void TearDown() override {
        // The finder goes before the brain it was built on, and the brain before the entity;
        // config is deleted last, which is harmless when it is null.
        finder.reset();
        brain.reset();
        if (world != nullptr && entity != nullptr) world->RemoveEntity(entity.get());
        entity.reset();
        delete config;
    }

    // The walled grid as graph "Grid" (with its first-edge table when
    // asked), the four tasks, and the wall as a host box.
    void MakeGridWorld(bool withTable) {
        AisNode root = BasicConfig();
        ASSERT_TRUE(gridworld::AddGridWorld(root, withTable));
        world = MakeWorld(root);
        ASSERT_NE(world, nullptr);
        wall = gridworld::AddGridWall();
        // The entity is bound to body, so tests move or turn it by writing body and calling
        // Update.
        body.position = CVec3(0, 0, 0);
        body.dt = kFrame;
        entity = std::make_unique<aihost::CTestEntity>("walker", &body);
        ASSERT_TRUE(world->AddEntity(entity.get()));
        // Update pulls the body's state into the entity before the brain is made.
        entity->Update();
        brain = std::make_unique<aihost::CTestBrain>(entity.get(), &aihost::CTestActionClass::Descriptor());
        // Max speed 2 and width 0.3 are written after the brain exists, and both attributes are
        // assumed present.
        static_cast<CScalarAttribute*>(entity->GetAttribute(&CEntityMaxSpeed::Descriptor()))->value = 2.0f;
        static_cast<CScalarAttribute*>(entity->GetAttribute(&CEntityWidth::Descriptor()))->value = 0.3f;
    }

    // Allocates a fresh config on each call, so a caller must delete the previous one first; Class
    // comes first, then the keys in order. The finder exists even when Init fails, and one test
    // relies on that.
    bool MakeFinder(const std::vector<std::pair<const char*, const char*>>& keys) {
        config = new CXmlNode();
        AddConfigChild(config, nullptr, "Class", "CPathFinder");
        for (const auto& [key, value] : keys) AddConfigChild(config, nullptr, key, value);
        finder = std::make_unique<CPathFinder>(brain.get());
        return finder->Init(config);
    }

    // Strict bounds in x and z only, so a point on the wall's edge, or at any height, is not
    // inside.
    static bool InsideWall(const CVec3& p, const aihost::Box& box) {
        return p.x > box.min.x && p.x < box.max.x && p.z > box.min.z && p.z < box.max.z;
    }

    // Frames at 1/30 s towards the goal; answers the frame of arrival, -1.
    int Walk(const CVec3& goal, int frames, std::vector<CVec3>& visited) {
        // Per frame the clock moves, the time manager starts a frame, the entity takes the body's
        // state, the position is recorded and one step is taken. Arrival is checked before Apply,
        // so the actions of the arrival frame are never applied.
        for (int frame = 0; frame < frames; ++frame) {
            aihost::Clock().now += kFrame;
            world->GetTimeManager()->StartFrame();
            entity->Update();
            visited.push_back(entity->GetPosition());
            finder->FindNextMove(goal);
            if (finder->IsArrived()) return frame;
            finder->GetActionClass()->Apply(entity.get());
        }
        return -1;
    }

    // One frame: the clock moves on, the entity refreshes, one step.
    bool Frame(const CVec3& goal, float seconds = kFrame) {
        // Returns FindNextMove's result; the caller applies the actions whenever the entity should
        // move.
        aihost::Clock().now += seconds;
        world->GetTimeManager()->StartFrame();
        entity->Update();
        return finder->FindNextMove(goal);
    }

    // Walks until the sub-goal is at least the given path index.
    void WalkToSubGoal(const CVec3& goal, std::int32_t index) {
        // Bounded at 200 frames; the last assert also makes sure a path point follows the
        // sub-goal, so callers may use index + 1.
        for (int frame = 0; frame < 200 && finder->GetState().subGoalIndex < index; ++frame) {
            ASSERT_TRUE(Frame(goal));
            finder->GetActionClass()->Apply(entity.get());
        }
        ASSERT_GE(finder->GetState().subGoalIndex, index);
        ASSERT_LT(finder->GetState().subGoalIndex + 1, finder->GetState().path.count);
    }

    CWorld* world = nullptr;
    aihost::HostBody body;
    aihost::Box wall;
    std::unique_ptr<aihost::CTestEntity> entity;
    std::unique_ptr<aihost::CTestBrain> brain;
    std::unique_ptr<CPathFinder> finder;
    CXmlNode* config = nullptr;
};

TEST_F(PathFinderTest, TheEntityWalksThroughTheGapWithoutSearchingWhenATableIsPresent) {
    MakeGridWorld(true);
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}, {"DistStop", "0.3"}}));
    // An expansion count unchanged over the whole walk shows that the first-edge table gave every
    // path.
    const std::uint64_t expansions = GetPathSearchExpansions();
    std::vector<CVec3> visited;
    const CVec3 goal(0, 0, 4);
    const int arrival = Walk(goal, 300, visited);
    ASSERT_GE(arrival, 0);
    // Arrival is measured in x and z only, within 0.75.
    EXPECT_LT(std::hypot(entity->GetPosition().x - goal.x, entity->GetPosition().z - goal.z), 0.75f);
    for (const CVec3& p : visited) EXPECT_FALSE(InsideWall(p, wall)) << p.x << " " << p.z;
    EXPECT_EQ(GetPathSearchExpansions(), expansions);  // the table answered
}

TEST_F(PathFinderTest, WithoutATableTheSearchRunsAndTheEntityArrives) {
    MakeGridWorld(false);
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}, {"DistStop", "0.3"}}));
    const std::uint64_t expansions = GetPathSearchExpansions();
    std::vector<CVec3> visited;
    ASSERT_GE(Walk(CVec3(0, 0, 4), 300, visited), 0);
    for (const CVec3& p : visited) EXPECT_FALSE(InsideWall(p, wall));
    // The same walk without the table, so the count must grow.
    EXPECT_GT(GetPathSearchExpansions(), expansions);
}

TEST_F(PathFinderTest, ATimeSlicedSearchIsSuspendedResumedAndGivesTheSamePath) {
    MakeGridWorld(false);
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}, {"DistStop", "0.3"}}));
    std::vector<CVec3> visited;
    aihost::Clock().now += kFrame;
    world->GetTimeManager()->StartFrame();
    entity->Update();
    finder->FindNextMove(CVec3(0, 0, 4));
    // A reference into the finder's state, copied into wholePath before finder.reset frees it.
    const CPathBuffer& whole = finder->GetState().path;
    const std::vector<std::int32_t> wholePath(whole.vertices, whole.vertices + whole.count);
    ASSERT_GT(wholePath.size(), 5u);
    finder.reset();
    // Deleted by hand because MakeFinder allocates a new config and would otherwise lose this one.
    delete config;
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}, {"DistStop", "0.3"}, {"AvoidCpuPeaks", "1"}}));
    // Every read of the clock moves it on: slices end after few expansions.
    aihost::Clock().stepPerRead = 0.003;
    bool suspended = false;
    // Stops once the path is valid; suspended records whether any frame left the search
    // unfinished.
    for (int frame = 0; frame < 300 && !finder->IsPathValid(); ++frame) {
        aihost::Clock().now += kFrame;
        world->GetTimeManager()->StartFrame();
        entity->Update();
        finder->FindNextMove(CVec3(0, 0, 4));
        suspended = suspended || finder->IsSuspended();
    }
    EXPECT_TRUE(suspended);
    ASSERT_TRUE(finder->IsPathValid());
    const CPathBuffer& sliced = finder->GetState().path;
    // The sliced search must reach exactly the same vertex list as the whole one.
    EXPECT_EQ(std::vector<std::int32_t>(sliced.vertices, sliced.vertices + sliced.count), wholePath);
    // Reads stop advancing the clock before the walk, so the walk runs at normal time.
    aihost::Clock().stepPerRead = 0.0;
    EXPECT_GE(Walk(CVec3(0, 0, 4), 300, visited), 0);
}

TEST_F(PathFinderTest, ABlockedGapIsAnAccidentAndThePathIsComputedAgain) {
    MakeGridWorld(false);
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}, {"DistStop", "0.3"}}));
    // The gap, closed for the body once the first path is made: the goal
    // does not move, so only the progress check can ask for a new path.
    const aihost::Box gap{{3.5f, -1, 1.0f}, {4.5f, 3, 1.6f}};
    std::uint64_t expansionsAtBlock = 0;
    bool blocked = false;
    for (int frame = 0; frame < 300; ++frame) {
        aihost::Clock().now += kFrame;
        world->GetTimeManager()->StartFrame();
        entity->Update();
        // The count is read at frame 5, before that frame's step, the frame from which moves into
        // the gap are undone.
        if (frame == 5) expansionsAtBlock = GetPathSearchExpansions();
        finder->FindNextMove(CVec3(0, 0, 4));
        const CVec3 before = body.position;
        finder->GetActionClass()->Apply(entity.get());
        // A step that ends inside the gap is undone by restoring the body's position, which closes
        // the gap for the body alone.
        if (frame >= 5 && InsideWall(body.position, gap)) {
            body.position = before;
            blocked = true;
        }
    }
    ASSERT_TRUE(blocked);
    // Blocked progress must lead to another search, and the goal is never reached.
    EXPECT_GT(GetPathSearchExpansions(), expansionsAtBlock);
    EXPECT_FALSE(finder->IsArrived());
}

TEST_F(PathFinderTest, ConfigurationValuesAndRefusals) {
    MakeGridWorld(false);
    struct Angle {
        const char* given;
        float taken;
    };
    // MaxDeltaAngle is shifted by 360 at most once: 400 gives 40 and -30 gives 330, but 800 gives
    // 440; 0 stays 0.
    for (const Angle& a : {Angle{"400", 40}, Angle{"-30", 330}, Angle{"800", 440}, Angle{"0", 0}}) {
        ASSERT_TRUE(MakeFinder({{"MaxDeltaAngle", a.given}}));
        EXPECT_FLOAT_EQ(finder->GetState().maxDeltaAngle, a.taken) << a.given;
        finder.reset();
        delete config;
        // Set to null so that neither the next MakeFinder nor TearDown touches a freed config.
        config = nullptr;
    }
    ASSERT_TRUE(MakeFinder({{"DistGoal", "2"}, {"MaxPathSize", "7"}}));
    EXPECT_FLOAT_EQ(finder->GetState().distGoal, 2.0f);
    // MaxPathSize sets the capacity of the path buffer.
    EXPECT_EQ(finder->GetState().path.capacity, 7);
    finder.reset();
    delete config;
    config = nullptr;
    // Each entry alone makes Init fail: a negative size, a strategy name in the wrong case, a
    // graph name the world does not have, a key Init does not know, and NearestVertexOpt as the
    // find-vertex strategy.
    for (const auto& bad : std::vector<std::pair<const char*, const char*>>{{"MaxPathSize", "-1"},
                                                                           {"SimpleMove", "visiblemove"},
                                                                           {"Graph", "Nowhere"},
                                                                           {"NoSuchKey", "1"},
                                                                           {"FindVertex", "NearestVertexOpt"}}) {
        EXPECT_FALSE(MakeFinder({bad})) << bad.first;
        finder.reset();
        delete config;
        config = nullptr;
    }
}

TEST_F(PathFinderTest, ApplyMoveNeverWritesNaNAndScalesTheSpeedBeyondTheLimit) {
    MakeGridWorld(false);
    ASSERT_TRUE(MakeFinder({{"MaxDeltaAngle", "0"}}));
    auto* rotate = static_cast<CActionRotate*>(finder->GetActionClass()->GetAction(&CActionRotate::Descriptor()));
    auto* speed = static_cast<CActionSpeed*>(finder->GetActionClass()->GetAction(&CActionSpeed::Descriptor()));
    ASSERT_NE(rotate, nullptr);
    ASSERT_NE(speed, nullptr);
    CPathFinderMove move;
    move.speed = 2.0f;
    // With a limit of 0 and a move along the current direction there is no turn, and speed 2
    // passes through unchanged.
    move.direction = entity->GetDirection();  // no turn with a limit of 0
    ASSERT_TRUE(finder->ApplyMove(move));
    EXPECT_TRUE(std::isfinite(speed->speed));
    EXPECT_TRUE(std::isfinite(rotate->heading));
    EXPECT_FLOAT_EQ(speed->speed, 2.0f);
    finder.reset();
    delete config;
    config = nullptr;
    ASSERT_TRUE(MakeFinder({{"MaxDeltaAngle", "45"}}));
    // A new finder, so the action pointers are looked up again from its own action class.
    rotate = static_cast<CActionRotate*>(finder->GetActionClass()->GetAction(&CActionRotate::Descriptor()));
    speed = static_cast<CActionSpeed*>(finder->GetActionClass()->GetAction(&CActionSpeed::Descriptor()));
    move.speed = 2.0f;
    move.direction = CVec3(1, 0, 0);  // a quarter turn from facing +z
    ASSERT_TRUE(finder->ApplyMove(move));
    // A 90-degree turn against a 45-degree limit gives a heading change of 45 and half the speed,
    // 1.
    EXPECT_FLOAT_EQ(speed->speed, 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(rotate->heading), 45.0f);
}

TEST_F(PathFinderTest, ApplyMoveTurnsTowardsTheMoveWithTheSignOfTheSide) {
    MakeGridWorld(false);
    ASSERT_TRUE(MakeFinder({{"MaxDeltaAngle", "45"}}));
    auto* rotate = static_cast<CActionRotate*>(finder->GetActionClass()->GetAction(&CActionRotate::Descriptor()));
    auto* speed = static_cast<CActionSpeed*>(finder->GetActionClass()->GetAction(&CActionSpeed::Descriptor()));
    ASSERT_NE(rotate, nullptr);
    ASSERT_NE(speed, nullptr);
    // The entity's current heading, the base of every expected absolute heading below.
    const float heading = entity->GetAngles().y;
    // Facing +z: a direction towards +x turns one way, towards -x the other;
    // within the limit the heading is the turn itself and the speed stays.
    struct Case {
        CVec3 direction;
        float heading;
        float speed;
    };
    // Sine and cosine of 30 degrees: the first two cases turn 30 degrees, inside the 45 limit.
    const float s30 = 0.5f;
    const float c30 = std::sqrt(3.0f) / 2.0f;
    for (const Case& c : {Case{CVec3(s30, 0, c30), heading + 30.0f, 2.0f}, Case{CVec3(-s30, 0, c30), heading - 30.0f, 2.0f},
                          Case{CVec3(1, 0, 0), heading + 45.0f, 1.0f}, Case{CVec3(-1, 0, 0), heading - 45.0f, 1.0f},
                          Case{CVec3(0, 0, 0), heading, 2.0f}}) {
        CPathFinderMove move;
        move.speed = 2.0f;
        move.direction = c.direction;
        ASSERT_TRUE(finder->ApplyMove(move));
        EXPECT_NEAR(rotate->heading, c.heading, 1e-3f) << c.direction.x;
        EXPECT_FLOAT_EQ(speed->speed, c.speed) << c.direction.x;
    }
}

TEST_F(PathFinderTest, TheDistanceToGoalFollowsThePathFromTheSubGoal) {
    MakeGridWorld(false);
    // Even with no keys MakeFinder succeeds here; the path is then written by hand, relative to
    // the entity.
    ASSERT_TRUE(MakeFinder({}));
    ASSERT_FALSE(finder->IsArrived());
    CPathFinderState& s = finder->GetState();
    const CVec3 here = entity->GetPosition();
    ASSERT_GE(s.path.capacity, 3);
    s.path.positions[0] = Vec3Add(here, CVec3(1, 0, 0));
    s.path.positions[1] = Vec3Add(here, CVec3(2, 0, 0));
    s.path.positions[2] = Vec3Add(here, CVec3(2, 0, 2));
    s.path.count = 3;
    // The first point lies before the sub-goal and does not count towards the distance.
    s.subGoalIndex = 1;
    s.subGoal = s.path.positions[1];
    s.goal = Vec3Add(here, CVec3(2, 0, 5));
    // 2 to the sub-goal, 2 along the last segment, 3 from the last point.
    EXPECT_FLOAT_EQ(finder->GetDistanceToGoal(), 7.0f);
    s.subGoal = s.goal;  // heading for the goal itself: straight distance
    EXPECT_FLOAT_EQ(finder->GetDistanceToGoal(), std::sqrt(29.0f));
}

TEST_F(PathFinderTest, TheSteeringActionTurnsInProportionWithinTheLimit) {
    MakeGridWorld(false);
    // The brain is replaced before MakeFinder, so the finder takes the steering action class.
    brain = std::make_unique<aihost::CTestBrain>(entity.get(), &aihost::CTestSteeringActionClass::Descriptor());
    ASSERT_TRUE(MakeFinder({{"MaxDeltaAngle", "45"}}));
    auto* steering = static_cast<CActionSteering*>(finder->GetActionClass()->GetAction(&CActionSteering::Descriptor()));
    auto* acceleration =
        static_cast<CActionAcceleration*>(finder->GetActionClass()->GetAction(&CActionAcceleration::Descriptor()));
    ASSERT_NE(steering, nullptr);
    ASSERT_NE(acceleration, nullptr);
    struct Case {
        float heading;  // the entity's
        float towards;  // the move direction's heading
        float steering;
    };
    // Steering is the turn divided by the 45 limit, clamped to ±1, and the turn is taken the short
    // way across ±180: from 170 to -170 is +20, which gives 20/45.
    const std::vector<Case> cases = {{0, 30, 30.0f / 45.0f},   {0, -30, -30.0f / 45.0f}, {0, 45, 1},
                                     {0, 90, 1},               {0, -90, -1},             {0, -45, -1},
                                     {170, -170, 20.0f / 45.0f}, {-170, 170, -20.0f / 45.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.heading) + " -> " + std::to_string(c.towards));
        body.heading = c.heading;
        entity->Update();
        // Cleared before each call, so IsSet reflects this ApplyMove alone.
        finder->GetActionClass()->ClearActions();
        CPathFinderMove move;
        move.speed = 2.0f;
        const float r = c.towards * kDegToRad;
        // Heading 0 points along +z and positive headings turn towards +x, hence (sin r, 0, cos
        // r).
        move.direction = CVec3(std::sin(r), 0, std::cos(r));
        ASSERT_TRUE(finder->ApplyMove(move));
        EXPECT_TRUE(steering->IsSet());
        EXPECT_NEAR(steering->steering, c.steering, 1e-4f);
    }
    // Acceleration: towards the move's speed from the entity's.
    body.speed = 1.0f;
    entity->Update();
    // Only the sign of the speed difference is set: from speed 1, a move at 2 gives 1, a move at
    // 0.5 gives -1 (not -0.5), and a move at 1 gives 0.
    for (const auto& [speed, expected] : std::vector<std::pair<float, float>>{{2, 1}, {0.5f, -1}, {1, 0}}) {
        finder->GetActionClass()->ClearActions();
        CPathFinderMove move;
        move.speed = speed;
        move.direction = entity->GetDirection();
        ASSERT_TRUE(finder->ApplyMove(move));
        EXPECT_TRUE(acceleration->IsSet());
        EXPECT_EQ(acceleration->acceleration, expected) << speed;
    }
}

TEST_F(PathFinderTest, TheProgressCheckFiresWhenLessThanFivePercentWasClosed) {
    MakeGridWorld(false);
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}, {"DistStop", "0.3"}}));
    const CVec3 goal(0, 0, 4);
    ASSERT_TRUE(Frame(goal));
    ASSERT_FALSE(finder->HasAccident());
    CPathFinderState& s = finder->GetState();
    // The sub-goal changed in that step: its distance is the reference.
    float reference = std::sqrt(Vec3LengthSquared(Vec3Subtract(s.position, s.subGoal)));
    ASSERT_GT(reference, 0.0f);
    const CVec3 subGoal = s.subGoal;
    // Moves the state's position along x from the sub-goal, so the distance to it is exactly the
    // given one.
    auto placeAt = [&](float distance) { s.position = Vec3Add(subGoal, CVec3(distance, 0, 0)); };
    // Not due yet (period 0.5 s): no check, even far away.
    placeAt(10.0f * reference);
    finder->CheckAccident();
    EXPECT_FALSE(finder->HasAccident());
    // 6% closed: progress.
    aihost::Clock().now += 0.6;
    world->GetTimeManager()->StartFrame();
    placeAt(0.94f * reference);
    finder->CheckAccident();
    EXPECT_FALSE(finder->HasAccident());
    // The reference becomes the distance measured at this check.
    reference *= 0.94f;
    // 4% closed since the last check: an accident.
    aihost::Clock().now += 0.6;
    world->GetTimeManager()->StartFrame();
    // 0.96 of the new reference closes 4 %, below the 5 % needed.
    placeAt(0.96f * reference);
    finder->CheckAccident();
    EXPECT_TRUE(finder->HasAccident());
}

TEST_F(PathFinderTest, WhileWaitingTheActionsAreMarkedSetAgainWithTheirValues) {
    MakeGridWorld(false);
    // Replaced before MakeFinder, so the finder's action class is the speed-only one.
    brain = std::make_unique<aihost::CTestBrain>(entity.get(), &gSpeedOnly);
    // No heading action: Init refuses, and ApplyMove cannot turn.
    EXPECT_FALSE(MakeFinder({}));
    // Init failed, but the finder and its action class still exist.
    auto* speed = static_cast<CActionSpeed*>(finder->GetActionClass()->GetAction(&CActionSpeed::Descriptor()));
    ASSERT_NE(speed, nullptr);
    CPathFinderMove move;
    move.speed = 5.0f;
    // A value different from the move's 5, so a kept value can be told from a new one.
    speed->speed = 3.0f;
    finder->GetActionClass()->ClearActions();
    EXPECT_FALSE(finder->ApplyMove(move));
    EXPECT_FALSE(speed->IsSet());
    // While waiting, ApplyMove still returns false but marks the speed set again with its kept
    // value 3.
    finder->GetState().waiting = true;
    EXPECT_FALSE(finder->ApplyMove(move));
    EXPECT_TRUE(speed->IsSet());
    EXPECT_EQ(speed->speed, 3.0f);  // the previous value, set again
}

TEST_F(PathFinderTest, APathObjectOnTheEdgeDrivesOrSteersAndPassesTheSubGoal) {
    MakeGridWorld(false);
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}, {"DistStop", "0.3"}, {"MaxDeltaAngle", "45"}}));
    const CVec3 goal(0, 0, 4);
    // The sub-goal must be at index 2 or later, so an edge ends at it and a point follows it.
    WalkToSubGoal(goal, 2);
    CPathFinderState& s = finder->GetState();
    CScriptedPathObject object;
    const std::int32_t index = s.subGoalIndex;
    // The object sits on the edge that ends at the sub-goal, at index - 1.
    s.path.pathObjects[index - 1] = &object;
    auto* rotate = static_cast<CActionRotate*>(finder->GetActionClass()->GetAction(&CActionRotate::Descriptor()));
    auto* speed = static_cast<CActionSpeed*>(finder->GetActionClass()->GetAction(&CActionSpeed::Descriptor()));
    // The object leaves the moving to the path finder and names a point 30
    // degrees off the entity's heading: the move goes there, not to the
    // sub-goal.
    const float heading = body.heading;
    const float r = (heading + 30.0f) * kDegToRad;
    object.steerTo = Vec3Add(body.position, CVec3(5 * std::sin(r), 0, 5 * std::cos(r)));
    ASSERT_TRUE(Frame(goal));
    EXPECT_EQ(object.follows, 1);
    EXPECT_EQ(object.accidentAsks, 1);
    // Follow receives the sub-goal's path point.
    EXPECT_TRUE(SameVec(object.followed, s.path.positions[index]));
    EXPECT_TRUE(rotate->IsSet());
    // The expected heading is the current one plus 30, brought back by 360 when it passes 180.
    EXPECT_NEAR(rotate->heading, heading + 30.0f > 180.0f ? heading - 330.0f : heading + 30.0f, 1e-3f);
    // Inside the turn limit the speed stays at the entity's max speed, 2.
    EXPECT_FLOAT_EQ(speed->speed, 2.0f);
    EXPECT_EQ(s.subGoalIndex, index);  // not passed
    // Passed: the next path point becomes the sub-goal.
    object.pass = true;
    ASSERT_TRUE(Frame(goal));
    EXPECT_EQ(s.subGoalIndex, index + 1);
    EXPECT_TRUE(SameVec(s.subGoal, s.path.positions[index + 1]));
    // The object drives the entity itself: the path finder sets no action.
    s.path.pathObjects[index] = &object;
    object.pass = false;
    object.drives = 1;
    ASSERT_TRUE(Frame(goal));
    // One Follow per frame over the three frames.
    EXPECT_EQ(object.follows, 3);
    EXPECT_FALSE(rotate->IsSet());
    EXPECT_FALSE(speed->IsSet());
    EXPECT_FALSE(finder->IsArrived());
}

TEST_F(PathFinderTest, APathObjectDecidesOnReplanningAndReportsItsOwnAccidents) {
    MakeGridWorld(false);
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}, {"DistStop", "0.3"}}));
    const CVec3 goal(0, 0, 4);
    WalkToSubGoal(goal, 3);
    CPathFinderState& s = finder->GetState();
    CScriptedPathObject object;
    object.steerTo = s.subGoal;
    auto place = [&] {
        ASSERT_GE(s.subGoalIndex, 1);
        s.path.pathObjects[s.subGoalIndex - 1] = &object;
    };
    place();
    // A forced replan that the object refuses: no search.
    object.allowReplan = 0;
    std::uint64_t expansions = GetPathSearchExpansions();
    finder->ForceReplan();
    ASSERT_TRUE(Frame(goal));
    EXPECT_EQ(object.replanAsks, 1);
    EXPECT_EQ(GetPathSearchExpansions(), expansions);
    // Allowed: the search runs again.
    object.allowReplan = 1;
    // The replan refused in the last frame is asked about again without a new ForceReplan, and
    // this time the search runs.
    ASSERT_TRUE(Frame(goal));
    EXPECT_EQ(object.replanAsks, 2);
    EXPECT_GT(GetPathSearchExpansions(), expansions);
    // A goal that moved is asked about the same way.
    WalkToSubGoal(goal, 3);
    place();
    object.allowReplan = 0;
    const CVec3 moved(1, 0, 4);
    expansions = GetPathSearchExpansions();
    // A goal moved 1 in x also asks the object, which refuses, so no search runs.
    ASSERT_TRUE(Frame(moved));
    EXPECT_EQ(object.replanAsks, 3);
    EXPECT_EQ(GetPathSearchExpansions(), expansions);
    // The object's accident, not the progress check, restarts the path.
    object.allowReplan = 1;
    WalkToSubGoal(goal, 3);
    place();
    // The object reports an accident while allowing replans; the path restarts, so the sub-goal
    // index falls back to 1 or less.
    object.accident = true;
    const int asks = object.accidentAsks;
    ASSERT_TRUE(Frame(goal));
    EXPECT_EQ(object.accidentAsks, asks + 1);
    EXPECT_LE(s.subGoalIndex, 1);
}

TEST_F(PathFinderTest, AGoalThatMovesNearTheSameVertexKeepsTheSubGoalNearTheEnd) {
    MakeGridWorld(false);
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}, {"DistStop", "0.3"}, {"DistGoal", "0.1"}}));
    // Both goals are nearest to the corner vertex (0, 0, 4), the last point.
    const CVec3 goal(0, 0, 4.45f);
    const CVec3 moved(-0.25f, 0, 4.0f);
    CPathFinderState& s = finder->GetState();
    // Walks until the goal itself is the sub-goal, past the last point of the path.
    for (int frame = 0; frame < 300 && !SameVec(s.subGoal, goal); ++frame) {
        ASSERT_TRUE(Frame(goal));
        finder->GetActionClass()->Apply(entity.get());
    }
    ASSERT_TRUE(SameVec(s.subGoal, goal));
    ASSERT_FALSE(finder->IsArrived());
    // More than three points are required, so keeping the end of the path can be told apart from
    // falling back to its start.
    const std::int32_t last = s.path.count - 1;
    ASSERT_GT(last, 2);
    const std::uint64_t expansions = GetPathSearchExpansions();
    ASSERT_TRUE(Frame(moved));
    EXPECT_EQ(GetPathSearchExpansions(), expansions);  // same vertices: no search
    // The entity keeps heading for the end of the path, not its start.
    EXPECT_EQ(s.subGoalIndex, last);
    EXPECT_TRUE(SameVec(s.subGoal, goal) || SameVec(s.subGoal, moved)) << s.subGoal.x << " " << s.subGoal.z;
}

TEST_F(PathFinderTest, BadGoalsPositionsAndCallsOutOfOrderAreRefusedWithoutNaNActions) {
    MakeGridWorld(false);
    // Reads both actions without null checks, so it is called only after a successful MakeFinder.
    auto finite = [this] {
        CActionClass* actions = finder->GetActionClass();
        auto* rotate = static_cast<CActionRotate*>(actions->GetAction(&CActionRotate::Descriptor()));
        auto* speed = static_cast<CActionSpeed*>(actions->GetAction(&CActionSpeed::Descriptor()));
        return std::isfinite(rotate->heading) && std::isfinite(speed->speed);
    };
    // Before Init: no strategies, no graph, no actions looked up.
    finder = std::make_unique<CPathFinder>(brain.get());
    CPathFinderMove move;
    EXPECT_FALSE(finder->FindNextMove(CVec3(0, 0, 4)));
    EXPECT_FALSE(finder->ApplyMove(move));
    EXPECT_FALSE(finder->IsArrived());
    finder->CheckAccident();
    EXPECT_TRUE(std::isfinite(finder->GetDistanceToGoal()));
    finder->Update();
    // A goal or a position that is not a number never finds a path.
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const CVec3& bad : {CVec3(nan, 0, 4), CVec3(0, nan, 4), CVec3(inf, 0, 4), CVec3(-inf, 0, -inf)}) {
        SCOPED_TRACE(std::to_string(bad.x) + " " + std::to_string(bad.y) + " " + std::to_string(bad.z));
        // Forced before each bad goal, so a search is attempted every time.
        finder->ForceReplan();
        EXPECT_FALSE(Frame(bad));
        EXPECT_FALSE(finder->IsArrived());
        EXPECT_TRUE(finite());
    }
    // The NaN position reaches the finder through the entity's Update inside Frame.
    body.position = CVec3(nan, 0, 0);
    finder->ForceReplan();
    EXPECT_FALSE(Frame(CVec3(0, 0, 4)));
    EXPECT_TRUE(finite());
    // Restored before the graph is removed.
    body.position = CVec3(0, 0, 0);
    // Without a graph nothing is found either.
    ASSERT_TRUE(finder->SetGraph(static_cast<CSpatialGraph*>(nullptr)));
    finder->ForceReplan();
    EXPECT_FALSE(Frame(CVec3(0, 0, 4)));
    EXPECT_TRUE(std::isfinite(finder->GetDistanceToGoal()));
}

TEST_F(PathFinderTest, ZeroAndNegativeSettingsNeverGiveNaNActionsOrBadReads) {
    MakeGridWorld(false);
    const std::vector<std::vector<std::pair<const char*, const char*>>> settings = {
        {{"DistStop", "0"}, {"DistGoal", "0"}, {"DistMinNewGoal", "0"}},
        {{"DistStop", "-1"}, {"DistGoal", "-1"}, {"DistSlowDown", "-1"}, {"DistGoalSlowDown", "-1"}},
        {{"MaxPathSize", "0"}},
        {{"MaxPathSize", "1"}, {"NextSubgoal", "ComplexCheck"}},
        {{"NextSubgoal", "ComplexCheck"}, {"NbMaxSubgoal", "0"}},
        {{"NextSubgoal", "ComplexCheck"}, {"NbMaxSubgoal", "-1"}, {"DistSubgoalMax", "0"}},
        {{"MoveModeCheck", "HoleCheck"}, {"HoleHeight", "-1"}, {"WidthRatioForHoleDetection", "0"}},
        {{"MoveModeCheck", "HoleCheck"}, {"HoleDistToEdge", "-1"}, {"MaxDeltaHeight", "0"}},
        {{"MaxDeltaAngle", "0"}, {"SimpleMove", "VisibleAvoidDynMove"}, {"DynRatioAttrRep", "0"}},
        {{"MaxDeltaAngle", "360"}, {"SimpleMove", "VisibleAvoidDynMove"}, {"DynDelayTime", "-1"}},
        {{"AvoidCpuPeaks", "1"}, {"CpuPrudence", "0"}},
        {{"AvoidCpuPeaks", "1"}, {"CpuPrudence", "-1"}},
        {{"SimpleMove", "StopAndRelaunchPath"}}};
    // Each set is Grid plus its values and runs 120 frames whose results go unchecked; only the
    // actions and the body position must stay finite.
    for (std::size_t i = 0; i < settings.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<std::pair<const char*, const char*>> keys = {{"Graph", "Grid"}};
        keys.insert(keys.end(), settings[i].begin(), settings[i].end());
        // A fresh body with dt restored, so each set starts at the origin, not where the last walk
        // ended.
        body = aihost::HostBody();
        body.dt = kFrame;
        entity->Update();
        ASSERT_TRUE(MakeFinder(keys));
        auto* rotate = static_cast<CActionRotate*>(finder->GetActionClass()->GetAction(&CActionRotate::Descriptor()));
        auto* speed = static_cast<CActionSpeed*>(finder->GetActionClass()->GetAction(&CActionSpeed::Descriptor()));
        for (int frame = 0; frame < 120; ++frame) {
            Frame(CVec3(0, 0, 4));
            ASSERT_TRUE(std::isfinite(rotate->heading)) << frame;
            ASSERT_TRUE(std::isfinite(speed->speed)) << frame;
            finder->GetActionClass()->Apply(entity.get());
            // Checked after Apply, since a bad action shows up in the body's position.
            ASSERT_TRUE(std::isfinite(body.position.x) && std::isfinite(body.position.z)) << frame;
        }
        finder.reset();
        delete config;
        config = nullptr;
    }
}

TEST_F(PathFinderTest, AGoalNearTheOriginIsPlannedAtTheFirstRequest) {
    MakeGridWorld(false);
    // Starts 3 away, so reaching the goal takes a real walk.
    body.position = CVec3(3, 0, 0);
    entity->Update();
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}, {"DistStop", "0.3"}}));
    // The goal lies within the new-goal distance of the origin: nothing
    // requested before, so the first call still plans.
    const CVec3 goal(0, 0, 0.2f);
    ASSERT_TRUE(Frame(goal));
    EXPECT_TRUE(finder->IsPathValid());
    std::vector<CVec3> visited;
    EXPECT_GE(Walk(goal, 300, visited), 0);
}

TEST_F(PathFinderTest, TheSameGoalAskedAgainAfterARestartIsPlannedAtOnce) {
    MakeGridWorld(false);
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}, {"DistStop", "0.3"}}));
    const CVec3 goal(0, 0, 4);
    for (int frame = 0; frame < 20; ++frame) {
        ASSERT_TRUE(Frame(goal));
        finder->GetActionClass()->Apply(entity.get());
    }
    // Update drops the path, which the next line checks; the same goal must then be planned again
    // in the very next frame.
    finder->Update();
    ASSERT_FALSE(finder->IsPathValid());
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(Frame(goal)) << frame;
        EXPECT_TRUE(finder->IsPathValid()) << frame;
        finder->GetActionClass()->Apply(entity.get());
    }
}

TEST_F(PathFinderTest, AReplanForAMovedGoalKeepsTheSubGoalThatLiesOnTheNewPath) {
    MakeGridWorld(false);
    ASSERT_TRUE(MakeFinder({{"Graph", "Grid"}, {"DistStop", "0.3"}}));
    const CVec3 goal(0, 0, 4);
    const CVec3 gapExit(4, 0, 2);  // every path into the upper rows passes it
    CPathFinderState& s = finder->GetState();
    // Past the stop distance of the vertex below the gap, still nearest to
    // it: the new path starts there, behind the entity.
    for (int frame = 0; frame < 300 && !(SameVec(s.subGoal, gapExit) && body.position.z >= 1.35f); ++frame) {
        ASSERT_TRUE(Frame(goal));
        finder->GetActionClass()->Apply(entity.get());
    }
    ASSERT_TRUE(SameVec(s.subGoal, gapExit));
    ASSERT_LT(body.position.z, 1.5f);
    const std::uint64_t expansions = GetPathSearchExpansions();
    // Moving the goal 1 in x makes a new search.
    ASSERT_TRUE(Frame(CVec3(1, 0, 4)));
    ASSERT_GT(GetPathSearchExpansions(), expansions);  // a new path was made
    // The new path starts at the vertex below the gap, behind the entity.
    ASSERT_TRUE(SameVec(s.path.positions[0], CVec3(4, 0, 1)));
    EXPECT_TRUE(SameVec(s.subGoal, gapExit)) << s.subGoal.x << " " << s.subGoal.z;
    ASSERT_GT(s.subGoalIndex, 0);
    ASSERT_LT(s.subGoalIndex, s.path.count);
    // The kept sub-goal sits at the index where the new path holds the same point.
    EXPECT_TRUE(SameVec(s.path.positions[s.subGoalIndex], gapExit));
}

TEST_F(PathFinderTest, InitFailsCleanlyAtEveryRefusedAllocation) {
    MakeGridWorld(false);
    config = new CXmlNode();
    AddConfigChild(config, nullptr, "Class", "CPathFinder");
    AddConfigChild(config, nullptr, "Graph", "Grid");
    // Init runs under a sweep of refused allocations in both of the sweep's modes; each failure
    // must come with a refusal.
    for (const bool once : {true, false}) aihost::SweepAllocationFailures(
        once,
        [&](std::size_t) {
            // The refusal count before the run, to tell whether a failure came with a refusal.
            const std::size_t refusals = aihost::Memory().refusals;
            finder = std::make_unique<CPathFinder>(brain.get());
            if (finder == nullptr) {  // the object itself was refused
                EXPECT_NE(aihost::Memory().refusals, refusals);
                return;
            }
            const bool ok = finder->Init(config);
            if (!ok) {
                EXPECT_NE(aihost::Memory().refusals, refusals);
                return;
            }
            // Init survives only refusals of what the finder can do
            // without (actions it never sets, the search statistics): it
            // still has its constraint and heuristic and plans.
            EXPECT_NE(finder->GetHeuristic(), nullptr);
            EXPECT_NE(finder->GetConstraint(), nullptr);
            // Refusals are turned off before planning, so the frame can allocate freely.
            aihost::Memory().failAfter = static_cast<std::size_t>(-1);
            EXPECT_TRUE(Frame(CVec3(0, 0, 4)));
            EXPECT_TRUE(finder->IsPathValid());
        },
        [&] { finder.reset(); });
}

}  // namespace
}  // namespace Tavo
