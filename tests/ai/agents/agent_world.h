// The world the behaviour-agent scenarios run in: the walled grid (graph
// "Grid", its wall as a host box), the path finder's tasks and each agent's
// own, an entity manager in every brain, and test entities moved by the
// test kinematics (position += direction(heading) x speed x dt). A frame
// moves the clock on, refreshes every entity from its body, lets the agent
// think and applies its actions to its body.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ai/core/brains/brain.h"
#include "ai/core/config/xml_node.h"
#include "ai/core/engine/vec3.h"
#include "tests/ai/pathfinding/grid_world.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/test_classes.h"

namespace agentworld {

constexpr float kFrame = 1.0f / 30.0f;

using Keys = std::vector<std::pair<std::string, std::string>>;

class AgentWorldTest : public aihost::AiHostTest {
protected:
    // The world with these extras on top of the agents' tasks (every agent
    // task granted `calls` times per frame unless the extras name it).
    bool MakeAgentWorld(gridworld::Extras extras = {}, int calls = 100);
    void TearDown() override;

    // A test entity at the position, in the world and refreshed, with the
    // given team side (-1: no side attribute), max speed and width.
    Tavo::CEntity* Spawn(const std::string& label, const Tavo::CVec3& position, float heading = 0.0f,
                         int side = -1);
    aihost::HostBody& Body(const Tavo::CEntity* entity);
    // The configuration of a brain holding the path finder on "Grid", an
    // entity manager and one agent of the class with its keys.
    static std::unique_ptr<Tavo::CXmlNode> BrainConfig(const char* agentClass, const Keys& keys = {},
                                                       bool withFinder = true, bool withManager = true);
    // A brain for the entity made from BrainConfig; the agent, or null when
    // the brain's Init failed.
    Tavo::CAgent* MakeAgent(Tavo::CEntity* entity, const char* agentClass, const Keys& keys = {},
                            const Tavo::CActionClassDescriptor* actions = nullptr, bool withFinder = true,
                            bool withManager = true);
    template <class Agent>
    Agent* Make(Tavo::CEntity* entity, const char* agentClass, const Keys& keys = {},
                const Tavo::CActionClassDescriptor* actions = nullptr) {
        return static_cast<Agent*>(MakeAgent(entity, agentClass, keys, actions));
    }

    // The clock moves on by one frame and a new time-manager frame starts;
    // every entity refreshes from its body.
    void StartFrame();
    // StartFrame, then the agent's think, then its actions move the body of
    // its entity (a move into a crate leaves it where it was); the think's
    // answer.
    template <class Agent>
    bool Frame(Agent& agent) {
        StartFrame();
        const bool answer = agent.ThinkStep();
        Tavo::CEntity* entity = agent.GetBrain()->GetEntity();
        const Tavo::CVec3 before = Body(entity).position;
        agent.GetActionClass()->Apply(entity);
        if (InCrate(Body(entity).position)) Body(entity).position = before;
        return answer;
    }

    // An obstacle the graph does not know: a host box that hides what lies
    // behind it and that no agent's body can enter.
    void AddCrate(const Tavo::CVec3& min, const Tavo::CVec3& max);
    bool InCrate(const Tavo::CVec3& p) const;

    std::deque<aihost::HostBody> bodies;
    std::vector<Tavo::CEntity*> entities;
    std::vector<std::unique_ptr<Tavo::CBrain>> brains;
    std::vector<std::unique_ptr<Tavo::CXmlNode>> nodes;
    aihost::Box wall;
    std::vector<aihost::Box> crates;
};

float FlatDistance(const Tavo::CVec3& a, const Tavo::CVec3& b);

}  // namespace agentworld
