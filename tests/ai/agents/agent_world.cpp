/*
 * Builds and drives the agent scenarios: the grid world with each agent task given a per-frame
 * budget, host-backed test entities, and brains made from an XML tree. MakeAgentWorld must come
 * before Spawn and MakeAgent, which use `world`. The fixture owns bodies, entities, brains and
 * config nodes, and TearDown frees brains first, then removes and deletes entities. StartFrame
 * advances the shared host clock and refreshes each entity that is still in a world.
 */
#include "tests/ai/agents/agent_world.h"

#include <cmath>

#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/pathfinding/perception/entity_manager.h"
#include "platform/crt/rand.h"

namespace agentworld {

using namespace Tavo;

namespace {

// These tasks get an aperiodic budget of `calls` unless the extras already list them by name.
const char* const kAgentTasks[] = {
    "CHideAgent::ComputeDestination", "CHideAgent::CheckPositionVisible", "CShooterAgent::BotShootAtEnemy",
    "CFollowerAgent::ComputeRealDistance", "CFleeAgent::ComputeDestination", CEntityManager::kTaskName,
};

}  // namespace

bool AgentWorldTest::MakeAgentWorld(gridworld::Extras extras, int calls) {
    if (!Start()) return false;
    for (const char* name : kAgentTasks) {
        bool named = false;
        // For example, extras naming "CHideAgent::ComputeDestination" with 5 calls keep that 5,
        // while the other five names get `calls` (100 by default).
        for (const auto& task : extras.aperiodic) named = named || task.name == name;
        if (!named) extras.aperiodic.push_back({name, calls});
    }
    // This periodic entry is appended whatever the extras hold.
    extras.periodic.push_back({"CFleeAgent::CheckDangerVisible", 0});
    qfais::AisNode root = BasicConfig();
    if (!gridworld::AddGridWorld(root, false, extras)) return false;
    if (MakeWorld(root) == nullptr) return false;
    wall = gridworld::AddGridWall();
    // A fixed seed makes random choices repeat from run to run.
    qfcrt::srand(7);
    // The clock starts at 1.0, and each StartFrame adds kFrame.
    aihost::Clock().now = 1.0;
    return true;
}

void AgentWorldTest::TearDown() {
    // Brains are freed before the entities; each entity is then taken out of the world when one
    // exists, detached from its brain and deleted.
    brains.clear();
    for (CEntity* entity : entities) {
        if (world != nullptr) world->RemoveEntity(entity);
        entity->SetBrain(nullptr);
        delete entity;
    }
    entities.clear();
    nodes.clear();
}

CEntity* AgentWorldTest::Spawn(const std::string& label, const CVec3& position, float heading, int side) {
    // `bodies` is a deque, so adding a body leaves the references that earlier entities hold to
    // their bodies valid.
    bodies.emplace_back();
    aihost::HostBody& body = bodies.back();
    body.label = label;
    body.position = position;
    body.heading = heading;
    body.dt = kFrame;
    auto* entity = new aihost::CTestEntity(label.c_str(), &body);
    if (entity == nullptr) return nullptr;
    entities.push_back(entity);
    entity->SetFlags(AiGetDefaultEntityFlags());
    // A negative side, -1 by default, adds no team attribute.
    if (side >= 0) {
        auto* team = static_cast<CEntityTeamSide*>(entity->CreateAttribute(&CEntityTeamSide::Descriptor()));
        if (team == nullptr) return nullptr;
        team->value = side;
    }
    if (!world->AddEntity(entity)) return nullptr;
    // Update runs once after joining the world and again after max speed, width and height are
    // set, so the entity reads those values.
    entity->Update();
    AttributeOf<CEntityMaxSpeed>(entity)->value = 2.0f;
    AttributeOf<CEntityWidth>(entity)->value = 0.3f;
    AttributeOf<CEntityHeight>(entity)->value = 1.8f;
    entity->Update();
    return entity;
}

aihost::HostBody& AgentWorldTest::Body(const CEntity* entity) {
    // The host data is the HostBody given at construction, so this holds only for entities made by
    // Spawn.
    return *static_cast<aihost::HostBody*>(entity->GetHostData());
}

// The tree holds Class, then an optional "Finder" path-finder service on "Grid", then an optional
// "Senses" entity manager with zero delays, then "Agent" with its class and the keys in order.
std::unique_ptr<CXmlNode> AgentWorldTest::BrainConfig(const char* agentClass, const Keys& keys, bool withFinder,
                                                      bool withManager) {
    auto node = std::make_unique<CXmlNode>();
    AddConfigChild(node.get(), nullptr, "Class", "CTestBrain");
    if (withFinder) {
        CXmlNode* finder = AddConfigChild(node.get(), "Finder", "Service", "Finder");
        AddConfigChild(finder, nullptr, "Class", "CPathFinder");
        AddConfigChild(finder, nullptr, "Graph", "Grid");
        AddConfigChild(finder, nullptr, "DistStop", "0.3");
        // Arrival within a quarter metre: the scenarios check where agents stop.
        AddConfigChild(finder, nullptr, "DistGoal", "0.25");
    }
    if (withManager) {
        CXmlNode* manager = AddConfigChild(node.get(), "Senses", "Service", "Senses");
        AddConfigChild(manager, nullptr, "Class", "CEntityManager");
        AddConfigChild(manager, nullptr, "ComputeInfoDelay", "0");
        AddConfigChild(manager, nullptr, "ComputeCommonInfoDelay", "0");
    }
    CXmlNode* agent = AddConfigChild(node.get(), "Agent", "Agent", "Agent");
    AddConfigChild(agent, nullptr, "Class", agentClass);
    for (const auto& [key, value] : keys) AddConfigChild(agent, nullptr, key.c_str(), value.c_str());
    return node;
}

CAgent* AgentWorldTest::MakeAgent(CEntity* entity, const char* agentClass, const Keys& keys,
                                  const CActionClassDescriptor* actions, bool withFinder, bool withManager) {
    std::unique_ptr<CXmlNode> node = BrainConfig(agentClass, keys, withFinder, withManager);
    auto brain = std::make_unique<aihost::CTestBrain>(
        entity, actions != nullptr ? actions : &aihost::CTestActionClass::Descriptor());
    const bool made = brain->Init(node.get()) && brain->GetAgentCount() == 1;
    // The node is kept even when Init fails. On failure the brain is freed when `brain` goes out
    // of scope and the entity keeps its previous brain.
    nodes.push_back(std::move(node));
    if (!made) return nullptr;
    entity->SetBrain(brain.get());
    CAgent* result = brain->GetAgent(0);
    brains.push_back(std::move(brain));
    return result;
}

void AgentWorldTest::StartFrame() {
    aihost::Clock().now += kFrame;
    world->GetTimeManager()->StartFrame();
    for (CEntity* entity : entities) {
        // Entities removed from the world are skipped.
        if (entity->GetWorld() != nullptr) entity->Update();
    }
}

void AgentWorldTest::AddCrate(const CVec3& min, const CVec3& max) {
    const aihost::Box crate{{min.x, min.y, min.z}, {max.x, max.y, max.z}};
    // The box goes to the host world, where it blocks sight, and to `crates`, which InCrate uses
    // to block movement.
    aihost::World().boxes.push_back(crate);
    crates.push_back(crate);
}

bool AgentWorldTest::InCrate(const CVec3& p) const {
    for (const aihost::Box& crate : crates) {
        // Inequalities are strict and only x and z are tested, so a point on a face or above a
        // crate is not inside.
        if (p.x > crate.min.x && p.x < crate.max.x && p.z > crate.min.z && p.z < crate.max.z) return true;
    }
    return false;
}

// This is the distance in the x-z plane, ignoring y: (0, 5, 0) to (3, 0, 4) gives hypot(3, 4) = 5.
float FlatDistance(const CVec3& a, const CVec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace agentworld
