/*
 * Sets up the world for the perception tests. A config tree holds an entity-manager task, a sound
 * world service, three brains whose services are managers tuned differently, and named entity
 * definitions. A sensing entity class turns each definition's Side, Vision, Range and Hearing keys
 * into attributes when the entity is initialised. SetUp builds the world from that tree and opens
 * a frame at 1 s. Spawn and Move drive entities through host bodies that the fixture owns, and
 * Frame advances the host clock before each new time-manager frame.
 */
#include "tests/ai/pathfinding/perception_fixture.h"

#include "ai/core/brains/brain.h"
#include "ai/core/config/config_number.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "tests/support/aihost/host_clock.h"

namespace perception {
namespace {

using Tavo::CEntity;
using Tavo::CXmlNode;

// A test entity whose senses come from its definition: "Side", "Vision"
// with "Range", "Hearing".
class CSensingEntity : public aihost::CTestEntity {
public:
    using CTestEntity::CTestEntity;
    const Tavo::CEntityDescriptor* GetClass() const override;
    // Each attribute is made only when its key is present, so Plain or Rock get no senses. Init
    // returns false at the first attribute that cannot be created, keeping any made before it.
    bool Init(CXmlNode* node) override {
        if (const char* side = node->GetAttribute("Side")) {
            auto* a = static_cast<Tavo::CEntityTeamSide*>(CreateAttribute(&Tavo::CEntityTeamSide::Descriptor()));
            if (a == nullptr) return false;
            a->value = static_cast<std::int32_t>(Tavo::ParseConfigInteger(side));
        }
        if (const char* vision = node->GetAttribute("Vision")) {
            auto* a = static_cast<Tavo::CEntityVisualAcuteness*>(
                CreateAttribute(&Tavo::CEntityVisualAcuteness::Descriptor()));
            if (a == nullptr) return false;
            a->SetAngle(Tavo::ParseConfigReal(vision));
            const char* range = node->GetAttribute("Range");
            // Range is read only inside the Vision branch, so a Range without Vision is ignored.
            // Vision without Range stores -1.
            a->range = range != nullptr ? Tavo::ParseConfigReal(range) : -1.0f;
        }
        if (const char* hearing = node->GetAttribute("Hearing")) {
            auto* a = static_cast<Tavo::CEntityHearingAcuteness*>(
                CreateAttribute(&Tavo::CEntityHearingAcuteness::Descriptor()));
            if (a == nullptr) return false;
            a->value = Tavo::ParseConfigReal(hearing);
        }
        return true;
    }
};

// The descriptor pairs the class name used as "Class" in the config with this factory. GetClass
// returns it, so the engine can tell which descriptor built the entity.
CEntity* CreateSensingEntity(const char* name, void* hostData) { return new CSensingEntity(name, hostData); }
const Tavo::CEntityDescriptor gSensing("CSensingEntity", CreateSensingEntity);
const Tavo::CEntityDescriptor* CSensingEntity::GetClass() const { return &gSensing; }

}  // namespace

// maxEntity goes in as a number and maxCall as a string, both taken from the arguments. Every
// other value in the tree is fixed here.
qfais::AisNode PerceptionConfig(int maxEntity, const char* maxCall) {
    qfais::AisNode root = qfais::AisNode::MakeElement("AIConfig");
    root.Attribute("MaxEntity", std::to_string(maxEntity)).Attribute("MaxTeam", "4").Attribute("OneMeter", "1")
        .Attribute("Tpf", "10");
    root.Element("TimeMgt").Element("Aperiodic", Tavo::CEntityManager::kTaskName)
        .Attribute("MaxCall", maxCall).Attribute("Priority", "1").Attribute("Tpf", "1000");
    root.Element("GlobalServices").Attribute("Service", "Sounds");
    qfais::AisNode& services = root.Element("Services");
    services.Element("Service", "Sounds").Attribute("Class", "CSoundManager");
    services.Element("Service", "EM").Attribute("Class", "CEntityManager");
    services.Element("Service", "EMTuned").Attribute("Class", "CEntityManager")
        .Attribute("ComputeInfoDelay", "0.25").Attribute("computecommoninfodelay", "2");
    services.Element("Service", "EMBad").Attribute("Class", "CEntityManager").Attribute("Nonsense", "1");
    qfais::AisNode& brains = root.Element("Brains");
    brains.Element("Brain", "Senses").Attribute("Class", "CTestBrain").Attribute("Service", "EM");
    brains.Element("Brain", "Tuned").Attribute("Class", "CTestBrain").Attribute("Service", "EMTuned");
    brains.Element("Brain", "Bad").Attribute("Class", "CTestBrain").Attribute("Service", "EMBad");
    qfais::AisNode& entities = root.Element("Entities");
    // Returns the new node by reference so a caller can chain extra attributes. A null side or
    // brain leaves that attribute out entirely.
    const auto define = [&](const char* name, const char* side, const char* brain) -> qfais::AisNode& {
        qfais::AisNode& e = entities.Element("Entity", name);
        e.Attribute("Class", "CSensingEntity").Attribute("ActionClass", "CTestActionClass");
        if (brain != nullptr) e.Attribute("Brain", brain);
        if (side != nullptr) e.Attribute("Side", side);
        return e;
    };
    define("Watcher", "1", "Senses").Attribute("Vision", "45").Attribute("Range", "10").Attribute("Hearing", "1");
    define("Blind", "1", "Senses");
    define("Friend", "1", "Senses");
    define("Foe", "2", "Senses");
    define("Neutral", "-1", "Senses");
    define("Plain", nullptr, "Senses");
    // With no Brain attribute, ManagerOf finds no brain for a Rock and returns nullptr.
    define("Rock", "2", nullptr);
    define("Tuned", nullptr, "Tuned");
    define("Bad", nullptr, "Bad");
    return root;
}

void PerceptionTest::SetUp() {
    ASSERT_NE(MakeWorld(PerceptionConfig()), nullptr);
    Frame(1.0);
}

CEntity* PerceptionTest::Spawn(const char* definition, const Tavo::CVec3& position, float heading,
                               std::uint32_t flags) {
    // bodies is a deque, so emplace_back keeps the addresses of earlier bodies valid, and entities
    // hold those addresses as host data.
    bodies.emplace_back();
    aihost::HostBody& body = bodies.back();
    // The count is appended to keep labels distinct, e.g. two Foe spawns after one Watcher become
    // "Foe2" and "Foe3".
    body.label = std::string(definition) + std::to_string(bodies.size());
    body.position = position;
    body.heading = heading;
    CXmlNode* tree = Tavo::AiGetEntityConfig(world, definition);
    // The default ~0u keeps every default flag, and a narrower mask can only clear flags. The tree
    // is freed right after, on the failure path too.
    CEntity* entity = Tavo::AiCreateEntity(body.label.c_str(), tree, Tavo::AiGetDefaultEntityFlags() & flags, &body);
    Tavo::AiFreeConfig(tree);
    if (entity == nullptr) return nullptr;
    if (!Tavo::AiAddEntity(world, entity)) return nullptr;
    // Refreshes the entity from its body straight away, so it starts at the given position and
    // heading.
    entity->Update();
    return entity;
}

void PerceptionTest::Move(CEntity* entity, const Tavo::CVec3& position) {
    // Assumes the host data is a HostBody, which holds for entities made by Spawn.
    static_cast<aihost::HostBody*>(entity->GetHostData())->position = position;
    entity->Update();
}

Tavo::CEntityManager* PerceptionTest::ManagerOf(const CEntity* entity) {
    if (entity == nullptr || entity->GetBrain() == nullptr) return nullptr;
    return static_cast<Tavo::CEntityManager*>(entity->GetBrain()->FindService(&Tavo::CEntityManager::Descriptor()));
}

Tavo::CSoundManager* PerceptionTest::Sounds() const {
    return static_cast<Tavo::CSoundManager*>(world->FindGlobalService(&Tavo::CSoundManager::Descriptor()));
}

// seconds is an absolute time, not a step. The clock is set first so the new frame reads it.
void PerceptionTest::Frame(double seconds) {
    aihost::Clock().now = seconds;
    Tavo::GetTimeManager()->StartFrame();
}

}  // namespace perception
