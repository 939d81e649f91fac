// The path-way agent walking routes of the walled grid frame by frame: gaits,
// the departure time after each pause, turning scripts, the end of a route,
// and the speed and acceleration rules.
#include "ai/agents/path_way_agent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/agents/agent_support.h"
#include "ai/core/brains/action.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/services/path_way.h"
#include "ai/services/path_way_manager.h"
#include "tests/ai/agents/agent_world.h"
#include "tools/ais_writer/path_way_writer.h"

namespace Tavo {
namespace {

using qfais::PathWayWriter;

// The gait codes are written into each move record of a route. The tests expect kWalk legs to stay
// at or below a quarter of the walker's max speed, while kRun legs may go faster. kCrouch and
// kJump must show up as the crouch and jump actions.
constexpr std::int8_t kWalk = 1;
constexpr std::int8_t kRun = 2;
constexpr std::int8_t kJump = 3;
constexpr std::int8_t kCrouch = 4;
// These codes tag the float that follows a move. The tests read kPause as a pause in seconds and
// kRotate as a turn in degrees, applied once the waypoint is reached.
constexpr std::int8_t kPause = 11;
constexpr std::int8_t kRotate = 12;

class PathWayAgentTest : public agentworld::AgentWorldTest {
protected:
    // SetUp registers one "Routes" service of class CPathWayManager, holding one PathWay element
    // per route. Each test picks its route by name, either through the PathWayName key or through
    // Route.
    void SetUp() override {
        gridworld::Extras extras;
        extras.services.push_back({"Routes", "CPathWayManager", [](qfais::AisNode& routes) {
            // Along the bottom row, then up through the gap.
            routes.Element("PathWay", "level0")
                .RawData(PathWayWriter("level0")
                             .Move(kWalk, 2, 0, 0).Value(kPause, 1.0f)
                             .Move(kRun, 4, 0, 0).Value(kPause, 2.0f)
                             .Move(kWalk, 4, 0, 2)
                             .End());
            // The only waypoint of "turn" is the start point itself, so the walker arrives at once
            // and only the 270 degree turn is left to do.
            routes.Element("PathWay", "turn").RawData(PathWayWriter("turn").Move(kRun, 0, 0, 0).Value(kRotate, 270.0f).End());
            // The writer gets 1 as a second argument here. The cyclic test expects this route to
            // wrap from waypoint 1 back to 0 and never finish.
            routes.Element("PathWay", "loop").RawData(
                PathWayWriter("loop", 1).Move(kRun, 1, 0, 0).Move(kRun, 0, 0, 0).End());
            // The lambda builds a two-waypoint route whose first waypoint, at the start point,
            // carries the given script text. A test can then see whether the script holds the
            // agent there or lets it move on to waypoint 1.
            const auto scripted = [&](const char* name, const std::string& script) {
                routes.Element("PathWay", name).RawData(
                    PathWayWriter(name).Move(kRun, 0, 0, 0).Script(script).Move(kRun, 1, 0, 0).End());
            };
            // The scripts "capitals", "oneword", "longword" and "nan", and also "longargument",
            // are expected to be taken as no command and finished at once. Of these scripted
            // routes, only "orient" is a command the agent acts on.
            scripted("capitals", "PAUSE 5");
            scripted("oneword", "pause");
            scripted("longword", "pauseeeeeeeeeeeee 5");
            scripted("longargument", "pause 5.000000000000000000");
            scripted("nan", "rotate nan");
            scripted("orient", "orient 270");
            // The first waypoint of "crate" lies past the crate the tests put on the edge from (0,
            // 0) to (1, 0). Its 5 s pause must never start if that waypoint is given up.
            routes.Element("PathWay", "crate").RawData(
                PathWayWriter("crate").Move(kRun, 2, 0, 0).Value(kPause, 5.0f).Move(kRun, 0, 0, 1).End());
            // The routes "far", "crouch" and "jump" are one 4 m leg each and differ only in gait,
            // which isolates the speed and action checks.
            routes.Element("PathWay", "far").RawData(PathWayWriter("far").Move(kWalk, 4, 0, 0).End());
            routes.Element("PathWay", "crouch").RawData(PathWayWriter("crouch").Move(kCrouch, 4, 0, 0).End());
            routes.Element("PathWay", "jump").RawData(PathWayWriter("jump").Move(kJump, 4, 0, 0).End());
        }});
        // A fatal failure here stops SetUp, and gtest then skips the test body.
        ASSERT_TRUE(MakeAgentWorld(extras));
    }

    // The static_cast relies on the manager holding a CPathWay under each name that SetUp
    // registered.
    CPathWay* Route(const char* name) const {
        return static_cast<CPathWay*>(FindService<CPathWayManager>()->Find(name));
    }
};

TEST_F(PathWayAgentTest, ARouteIsWalkedWithItsGaitsAndLeftOnTimeAfterEachPause) {
    CEntity* walker = Spawn("walker", CVec3(0, 0, 0));
    auto* agent = Make<CPathWayAgent>(walker, "CPathWayAgent", {{"PathWayName", "level0"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->Prepare());
    // pauses[i] is the wait after reaching targets[i]. The last waypoint has no pause, so the
    // route must finish on the first think after the walker arrives there.
    const float pauses[] = {1.0f, 2.0f, 0.0f};
    const CVec3 targets[] = {CVec3(2, 0, 0), CVec3(4, 0, 0), CVec3(4, 0, 2)};
    std::int32_t waypoint = 0;
    // scriptStart stays at -1 until the first frame that begins with the agent at the current
    // waypoint. That frame's time is taken as the start of the script.
    float scriptStart = -1.0f;
    float fastest[3] = {};
    for (int frame = 0; frame < 1200 && !agent->IsFinished(); ++frame) {
        const bool wasAt = agent->IsAtWaypoint();
        ASSERT_TRUE(Frame(*agent)) << frame;
        const float now = world->GetTimeManager()->GetFrameStart();
        aihost::HostBody& body = Body(walker);
        // Speed is recorded only while the walker is heading for the current waypoint, so each
        // leg's gait is measured on its own leg.
        if (!agent->IsAtWaypoint() && agent->GetCurrentWaypoint() == waypoint) {
            fastest[waypoint] = std::max(fastest[waypoint], body.speed);
        }
        if (wasAt && scriptStart < 0.0f) scriptStart = now;  // the script's first call
        if (agent->IsAtWaypoint() && agent->GetCurrentWaypoint() == waypoint) {
            EXPECT_LT(agentworld::FlatDistance(body.position, targets[waypoint]), 0.75f) << waypoint;
            if (scriptStart >= 0.0f) {
                // Paused: standing, and only before the pause's end.
                EXPECT_EQ(body.speed, 0.0f);
                EXPECT_LT(now, scriptStart + pauses[waypoint]);
            }
        }
        // Worked example: with scriptStart 3.0 and the 1.0 s pause at (2, 0, 0), the waypoint must
        // change in the first frame where now >= 4.0 and now - kFrame < 4.0, so it is left neither
        // early nor a frame late.
        if (agent->GetCurrentWaypoint() != waypoint || agent->IsFinished()) {
            // Left on the first think at or after the pause's end.
            ASSERT_GE(scriptStart, 0.0f) << waypoint;
            EXPECT_GE(now, scriptStart + pauses[waypoint]) << waypoint;
            EXPECT_LT(now - agentworld::kFrame, scriptStart + pauses[waypoint]) << waypoint;
            ++waypoint;
            scriptStart = -1.0f;
        }
    }
    // Passing all three waypoints raises waypoint to 3, and no waypoint is skipped.
    ASSERT_TRUE(agent->IsFinished());
    EXPECT_EQ(waypoint, 3);
    // Walking is a quarter of the max speed (2); running may use it all.
    EXPECT_LE(fastest[0], 0.5f);
    EXPECT_GT(fastest[0], 0.0f);
    EXPECT_GT(fastest[1], 0.5f);
    EXPECT_LE(fastest[2], 0.5f);
    // Finished: every later think answers true with no action.
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_TRUE(agent->ThinkStep());
        EXPECT_FALSE(ActionOf<CActionSpeed>(agent->GetActionClass())->IsSet());
        EXPECT_FALSE(ActionOf<CActionRotate>(agent->GetActionClass())->IsSet());
    }
}

// The crate is unknown to the graph and sits on the first leg, so every re-plan runs into it. The
// agent must give up waypoint 0 exactly once and still reach (0, 0, 1).
TEST_F(PathWayAgentTest, AWaypointBehindACrateTheGraphDoesNotKnowIsGivenUp) {
    CEntity* walker = Spawn("walker", CVec3(0, 0, 0));
    // On the edge from (0, 0) to (1, 0): every re-plan takes the same way.
    AddCrate(CVec3(0.4f, -1, -0.3f), CVec3(0.7f, 3, 0.3f));
    auto* agent = Make<CPathWayAgent>(walker, "CPathWayAgent", {{"PathWayName", "crate"}});
    ASSERT_NE(agent, nullptr);
    bool paused = false;
    int frame = 0;
    for (; frame < 900 && !agent->IsFinished(); ++frame) {
        ASSERT_TRUE(Frame(*agent)) << frame;
        paused = paused || agent->IsPausing();
        // While waypoint 0 is still current, nothing may be given up yet, because one failed
        // attempt does not yet count as a blocked way.
        if (agent->GetCurrentWaypoint() == 0) {
            EXPECT_EQ(agent->GetGivenUpCount(), 0) << frame;
        }
    }
    ASSERT_TRUE(agent->IsFinished()) << Body(walker).position.x << " " << Body(walker).position.z;
    EXPECT_EQ(agent->GetGivenUpCount(), 1);
    // The blocked waypoint's script never ran; the next one was reached.
    EXPECT_FALSE(paused);
    EXPECT_LT(agentworld::FlatDistance(Body(walker).position, CVec3(0, 0, 1)), 0.75f);
    // Update restarts the route.
    EXPECT_FALSE(agent->Update());
    EXPECT_EQ(agent->GetCurrentWaypoint(), 0);
}

TEST_F(PathWayAgentTest, ACrateTakenAwayAfterTheFirstAccidentLetsTheReplanThrough) {
    CEntity* walker = Spawn("walker", CVec3(0, 0, 0));
    AddCrate(CVec3(0.4f, -1, -0.3f), CVec3(0.7f, 3, 0.3f));
    auto* agent = Make<CPathWayAgent>(walker, "CPathWayAgent", {{"PathWayName", "crate"}});
    ASSERT_NE(agent, nullptr);
    const IPathFinder* finder = FindBrainPathFinder(agent->GetBrain());
    ASSERT_NE(finder, nullptr);
    // The loop runs for up to 300 frames and stops at the path finder's first new accident after
    // this baseline.
    const std::uint32_t before = finder->GetAccidentCount();
    int frame = 0;
    for (; frame < 300 && finder->GetAccidentCount() == before; ++frame) ASSERT_TRUE(Frame(*agent));
    ASSERT_EQ(finder->GetAccidentCount(), before + 1);
    // One accident is no blocked way yet: the path finder's re-plan gets
    // its chance, and with the crate gone the waypoint is reached.
    EXPECT_EQ(agent->GetCurrentWaypoint(), 0);
    // The crate is removed both from the fixture's list and from the host world's boxes. The
    // pop_back relies on the crate being the last box added.
    crates.clear();
    aihost::World().boxes.pop_back();
    bool paused = false;
    for (frame = 0; frame < 900 && !agent->IsFinished(); ++frame) {
        ASSERT_TRUE(Frame(*agent));
        paused = paused || agent->IsPausing();
    }
    ASSERT_TRUE(agent->IsFinished());
    EXPECT_EQ(agent->GetGivenUpCount(), 0);
    // A pause that ran shows that waypoint 0 was reached, not given up.
    EXPECT_TRUE(paused);
}

TEST_F(PathWayAgentTest, ARotateScriptTurnsByItsArgumentWithinThreeDegrees) {
    CEntity* walker = Spawn("walker", CVec3(0, 0, 0));
    auto* agent = Make<CPathWayAgent>(walker, "CPathWayAgent", {{"PathWayName", "turn"}});
    ASSERT_NE(agent, nullptr);
    // The first frame reaches the waypoint, which is at the start point. The second frame runs the
    // rotate script.
    ASSERT_TRUE(Frame(*agent));
    ASSERT_TRUE(agent->IsAtWaypoint());
    // A heading of 0 plus 270 gives 270, and wrapped into the range -180 to 180 that is -90.
    ASSERT_TRUE(Frame(*agent));  // heading 0 + 270 is -90
    EXPECT_TRUE(agent->IsRotating());
    EXPECT_EQ(agent->GetRotateHeading(), -90.0f);
    EXPECT_EQ(ActionOf<CActionRotate>(agent->GetActionClass())->heading, -90.0f);
    // While turning, the walker is asked to stand still.
    EXPECT_EQ(ActionOf<CActionSpeed>(agent->GetActionClass())->speed, 0.0f);
    EXPECT_EQ(Body(walker).heading, -90.0f);
    ASSERT_TRUE(Frame(*agent));  // within 3 degrees: done
    EXPECT_FALSE(agent->IsRotating());
    // With the turn done and no waypoint left, the route is finished.
    EXPECT_TRUE(agent->IsFinished());
}

TEST_F(PathWayAgentTest, AnOrientScriptTurnsToItsAbsoluteHeading) {
    // Heading 30: an absolute 270 is -90, where a turn by 270 would be -60.
    CEntity* walker = Spawn("walker", CVec3(0, 0, 0), 30.0f);
    auto* agent = Make<CPathWayAgent>(walker, "CPathWayAgent", {{"PathWayName", "orient"}});
    ASSERT_NE(agent, nullptr);
    // The walker needs a few frames to reach waypoint 0 before the orient script starts, so the
    // loop allows up to 30.
    for (int frame = 0; frame < 30 && !agent->IsOrienting(); ++frame) ASSERT_TRUE(Frame(*agent));
    ASSERT_TRUE(agent->IsOrienting());
    EXPECT_EQ(ActionOf<CActionRotate>(agent->GetActionClass())->heading, -90.0f);
    EXPECT_EQ(ActionOf<CActionSpeed>(agent->GetActionClass())->speed, 0.0f);
    ASSERT_TRUE(Frame(*agent));  // within 3 degrees: done, on to the next waypoint
    EXPECT_FALSE(agent->IsOrienting());
    EXPECT_EQ(agent->GetCurrentWaypoint(), 1);
}

TEST_F(PathWayAgentTest, ScriptsThatAreNoCommandAreDoneAtOnce) {
    // Each script gets its own walker, removed at the end of the iteration so the next spawn
    // starts fresh.
    for (const char* name : {"capitals", "oneword", "longword", "nan"}) {
        SCOPED_TRACE(name);
        CEntity* walker = Spawn(name, CVec3(0, 0, 0));
        auto* agent = Make<CPathWayAgent>(walker, "CPathWayAgent", {{"PathWayName", name}});
        ASSERT_NE(agent, nullptr);
        ASSERT_TRUE(Frame(*agent));
        ASSERT_TRUE(agent->IsAtWaypoint());
        // RunScript returns true when the script is finished in this same call, which is what
        // happens for a script that is no command.
        EXPECT_TRUE(agent->RunScript(0));
        // The next frame then leaves for waypoint 1 without pausing or rotating.
        ASSERT_TRUE(Frame(*agent));
        EXPECT_EQ(agent->GetCurrentWaypoint(), 1);
        EXPECT_FALSE(agent->IsPausing());
        EXPECT_FALSE(agent->IsRotating());
        world->RemoveEntity(walker);
    }
    // An argument longer than the word buffer is refused too; a word of 15
    // characters is read.
    CEntity* walker = Spawn("long", CVec3(0, 0, 0));
    auto* agent = Make<CPathWayAgent>(walker, "CPathWayAgent", {{"PathWayName", "longargument"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(Frame(*agent));
    // The over-long numeric argument "5.000000000000000000" is refused, so no pause starts.
    EXPECT_TRUE(agent->RunScript(0));
    EXPECT_FALSE(agent->IsPausing());
}

TEST_F(PathWayAgentTest, ACyclicRouteStartsAgainAndSetPathWayRestarts) {
    CEntity* walker = Spawn("walker", CVec3(0, 0, 0));
    auto* agent = Make<CPathWayAgent>(walker, "CPathWayAgent", {{"PathWayName", "loop"}});
    ASSERT_NE(agent, nullptr);
    bool wrapped = false;
    std::int32_t last = 0;
    for (int frame = 0; frame < 600 && !wrapped; ++frame) {
        ASSERT_TRUE(Frame(*agent));
        // A wrap is a frame where the waypoint goes from 1 back to 0. The loop stops at the first
        // one, or after 600 frames.
        wrapped = last == 1 && agent->GetCurrentWaypoint() == 0;
        last = agent->GetCurrentWaypoint();
    }
    EXPECT_TRUE(wrapped);
    EXPECT_FALSE(agent->IsFinished());
    // Another route restarts at its first waypoint; the same route changes
    // nothing.
    Frame(*agent);
    agent->SetPathWay(Route("loop"));
    const std::int32_t kept = agent->GetCurrentWaypoint();
    agent->SetPathWay(Route("loop"));
    EXPECT_EQ(agent->GetCurrentWaypoint(), kept);
    // A different route resets the agent to waypoint 0, not yet arrived. Update then returns
    // false.
    agent->SetPathWay(Route("far"));
    EXPECT_EQ(agent->GetCurrentWaypoint(), 0);
    EXPECT_FALSE(agent->IsAtWaypoint());
    EXPECT_FALSE(agent->Update());
}

TEST_F(PathWayAgentTest, GaitSpeedAndAcceleration) {
    CEntity* walker = Spawn("walker", CVec3(0, 0, 0));
    // A max speed of 4 makes a quarter of it 1.0 exactly, so the walking speed can be compared
    // with EXPECT_EQ.
    AttributeOf<CEntityMaxSpeed>(walker)->value = 4.0f;
    auto* agent = Make<CPathWayAgent>(walker, "CPathWayAgent", {{"PathWayName", "far"}});
    ASSERT_NE(agent, nullptr);
    // Walking at a quarter of 4.
    StartFrame();
    ASSERT_TRUE(agent->ThinkStep());
    EXPECT_EQ(ActionOf<CActionSpeed>(agent->GetActionClass())->speed, 1.0f);
    // Each SetPathWay call switches to a different route, so the agent restarts at waypoint 0 and
    // the first think already uses the new gait. An action that is not set counts as 0.
    for (const auto& [route, crouch, jump] : {std::tuple{"crouch", 1, 0}, std::tuple{"jump", 0, 1}}) {
        agent->SetPathWay(Route(route));
        StartFrame();
        ASSERT_TRUE(agent->ThinkStep());
        const auto* c = ActionOf<CActionCrouch>(agent->GetActionClass());
        const auto* j = ActionOf<CActionJump>(agent->GetActionClass());
        EXPECT_EQ(c->IsSet() ? c->crouch : 0, crouch) << route;
        EXPECT_EQ(j->IsSet() ? j->jump : 0, jump) << route;
    }

    // With acceleration control: s = 1 (walk, max speed 4).
    CEntity* driver = Spawn("driver", CVec3(0, 0, 0));
    AttributeOf<CEntityMaxSpeed>(driver)->value = 4.0f;
    // This agent uses the test steering action class, so it is driven through CActionAcceleration
    // instead of a speed.
    auto* steered = Make<CPathWayAgent>(driver, "CPathWayAgent", {{"PathWayName", "far"}},
                                        &aihost::CTestSteeringActionClass::Descriptor());
    ASSERT_NE(steered, nullptr);
    struct Case {
        float speed;
        bool set;
        float acceleration;
    };
    // With a target speed s = 1, the band is 0.95 to 1.05 inclusive. At 1.06 the speed is above
    // the band and the agent brakes with -1. At 1.05, 0.95 and 1.0 it asks for 0, and the action
    // is still set.
    const Case cases[] = {{1.06f, true, -1.0f}, {1.05f, true, 0.0f}, {0.95f, true, 0.0f}, {1.0f, true, 0.0f}};
    for (const Case& c : cases) {
        Body(driver).speed = c.speed;
        StartFrame();
        ASSERT_TRUE(steered->ThinkStep());
        const auto* a = ActionOf<CActionAcceleration>(steered->GetActionClass());
        EXPECT_EQ(a->IsSet(), c.set) << c.speed;
        EXPECT_EQ(a->acceleration, c.acceleration) << c.speed;
    }
    // Below 0.95 s the finder's acceleration is taken, at most 1.
    Body(driver).speed = 0.0f;
    StartFrame();
    ASSERT_TRUE(steered->ThinkStep());
    const auto* a = ActionOf<CActionAcceleration>(steered->GetActionClass());
    EXPECT_TRUE(a->IsSet());
    EXPECT_LE(a->acceleration, 1.0f);
}

TEST_F(PathWayAgentTest, Configuration) {
    CEntity* walker = Spawn("walker", CVec3(0, 0, 0));
    // An unknown route name, a Graph key, and the call with the extra flag arguments each make
    // creation fail.
    EXPECT_EQ(MakeAgent(walker, "CPathWayAgent", {{"PathWayName", "nosuchroute"}}), nullptr);
    EXPECT_EQ(MakeAgent(walker, "CPathWayAgent", {{"Graph", "Grid"}}), nullptr);
    EXPECT_EQ(MakeAgent(walker, "CPathWayAgent", {}, nullptr, false, true), nullptr);
    auto* agent = Make<CPathWayAgent>(walker, "CPathWayAgent");
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->HasPathFinder());
    EXPECT_TRUE(agent->HasPathWayManager());
    EXPECT_TRUE(agent->HasMoveActions());
    // An agent made without a route can't prepare until SetPathWay gives it one.
    EXPECT_FALSE(agent->Prepare());
    agent->SetPathWay(Route("level0"));
    EXPECT_TRUE(agent->Prepare());
    CPathWayAgent bare(agent->GetBrain());
    // A bare agent built on the same brain must refuse Init with no configuration.
    EXPECT_FALSE(bare.Init(nullptr));
}

}  // namespace
}  // namespace Tavo
