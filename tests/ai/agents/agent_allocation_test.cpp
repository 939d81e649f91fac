// Every agent made through its brain with each allocation refused in turn:
// the brain fails or holds a working agent, and all memory comes back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ai/agents/attack_nn_agent.h"
#include "ai/agents/flee_agent.h"
#include "ai/agents/follower_agent.h"
#include "ai/agents/hide_agent.h"
#include "ai/agents/shooter_agent.h"
#include "ai/core/brains/agent.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "tests/ai/agents/agent_world.h"
#include "tests/ai/services/neural_net_writer.h"
#include "tools/ais_writer/path_way_writer.h"
#include "tests/support/aihost/host_memory.h"

namespace Tavo {
namespace {

// Fixture for the allocation sweep. The world carries a net service holding "net" and a path-way
// service holding "route". It also holds two entities on different sides, so that each agent class
// in the table can find what its keys name.
class AgentAllocationTest : public agentworld::AgentWorldTest {
protected:
    void SetUp() override {
        gridworld::Extras extras;
        extras.services.push_back({"Nets", "CNeuralNetManager", [](qfais::AisNode& nets) {
            // The 56 weights are 7 outputs, each with a bias and 7 input weights, which is the
            // size of a 7 x 7 net.
            nets.Element("NeuralNet", "net").RawData(nettest::NetBlock(true, {7, 7}, std::vector<float>(56, 0.5f)));
        }});
        extras.services.push_back({"Routes", "CPathWayManager", [](qfais::AisNode& routes) {
            routes.Element("PathWay", "route").RawData(qfais::PathWayWriter("route").Move(1, 1, 0, 3).End());
        }});
        ASSERT_TRUE(MakeAgentWorld(extras));
        // "own" is on side 1 and "other" on side 2, 2 m along x; the test's keys ("TargetBot",
        // "EntityToFollow") name "other".
        own = Spawn("own", CVec3(0, 0, 3), 0.0f, 1);
        ASSERT_NE(Spawn("other", CVec3(2, 0, 3), 0.0f, 2), nullptr);
        // The world's table of entity callbacks is made with the first one
        // added and kept with the world: made here, before any count.
        ASSERT_NE(MakeAgent(own, "CGotoAgent"), nullptr);
    }

    CEntity* own = nullptr;
};

// For each agent class, the brain is built again and again while allocations are refused; each
// attempt either fails or yields an agent that passes its check.
TEST_F(AgentAllocationTest, EveryAgentFailsCleanlyAtEveryRefusedAllocation) {
    CEntity* other = world->FindEntity("other");
    // What a made agent must still hold: its lists, its target, its net.
    using Check = std::function<bool(CAgent&)>;
    // One row per agent class: the class name, the agent keys for BrainConfig, and a check run on
    // each agent that was made.
    struct Case {
        const char* agentClass;
        agentworld::Keys keys;
        Check works;
    };
    const Case cases[] = {
        {"CHideAgent", {{"Graph", "Grid"}, {"MaxDangerousEntities", "4"}},
         [&](CAgent& a) { return static_cast<CHideAgent&>(a).AddDangerousEntity(other); }},
        {"CFleeAgent", {{"Graph", "Grid"}, {"MaxPointsToFlee", "3"}, {"MaxEntitiesToFlee", "3"}},
         [&](CAgent& a) {
             auto& flee = static_cast<CFleeAgent&>(a);
             return flee.AddEntityToFlee(other) && flee.AddPointToFlee(CVec3());
         }},
        {"CShooterAgent", {{"TargetBot", "other"}}, [&](CAgent& a) { return static_cast<CShooterAgent&>(a).GetTarget() == other; }},
        {"CFollowerAgent", {{"EntityToFollow", "other"}},
         [&](CAgent& a) { return static_cast<CFollowerAgent&>(a).GetLeader() == other; }},
        {"CAttackNNAgent", {{"StrategyUsed", "net"}}, [&](CAgent& a) { return static_cast<CAttackNNAgent&>(a).GetNet() != nullptr; }},
        {"CPathWayAgent", {{"PathWayName", "route"}}, [&](CAgent& a) { return a.Prepare(); }},
        {"CGotoAgent", {}, [&](CAgent& a) { return a.Prepare(); }},
        {"CWanderAgent", {{"Graph", "Grid"}}, [&](CAgent&) { return true; }},
    };
    // One configuration node serves every attempt for a class, while the brain is replaced on each
    // attempt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agentClass);
        std::unique_ptr<CXmlNode> node = BrainConfig(c.agentClass, c.keys);
        std::unique_ptr<aihost::CTestBrain> brain;
        int made = 0;
        // The sweep runs twice, first with `once` true and then false; `made` counts successful
        // builds across both runs.
        for (const bool once : {true, false}) {
            aihost::SweepAllocationFailures(
                once,
                [&](std::size_t) {
                    // The refusal count is taken before the build, so a count that has not moved
                    // afterwards means nothing was refused in this attempt.
                    const std::size_t refusals = aihost::Memory().refusals;
                    brain = std::make_unique<aihost::CTestBrain>(own, &aihost::CTestActionClass::Descriptor());
                    if (brain == nullptr) return;
                    const bool ok = brain->Init(node.get()) && brain->GetAgentCount() == 1;
                    // With no refusal, Init must succeed; with a refusal, either outcome is
                    // allowed, but only a clean success is counted and checked.
                    if (aihost::Memory().refusals == refusals) {
                        EXPECT_TRUE(ok);
                    }
                    if (ok) {
                        ++made;
                        ASSERT_NE(brain->GetAgent(0), nullptr);
                        EXPECT_TRUE(c.works(*brain->GetAgent(0)));
                    }
                },
                [&] { brain.reset(); });
        }
        // At least two agents must be made in total, since runs with nothing refused must succeed.
        EXPECT_GE(made, 2);
    }
}

}  // namespace
}  // namespace Tavo
