/*
 * Builds one world from its XML root: it reads the entity, team and task limits, sizes the pooled
 * lists and the time manager to them, registers the timed tasks and creates the global services
 * named in the configuration. Update runs three passes each frame: every entity's Update, then
 * every service's Update, then the brains in the order the time manager gives. Entities and teams
 * enter through their pooled lists, and the node handed back is stored on the object. The
 * destructor frees teams first, then entities, services and the time manager.
 */
#include "ai/core/engine/world.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "ai/core/brains/action.h"
#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain.h"
#include "ai/core/config/config_number.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/brains/service.h"
#include "ai/core/entities/team.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/config/xml_node.h"

namespace Tavo {
namespace {

constexpr int kInitialServiceCapacity = 8;

long ParseInteger(const char* text) { return ParseConfigInteger(text); }

float ParseReal(const char* text) { return ParseConfigReal(text); }

// A missing attribute reads as 0.
float RealAttribute(const CXmlNode& node, const char* name) {
    const char* text = node.GetAttribute(name);
    return text != nullptr ? ParseReal(text) : 0.0f;
}

// A count attribute within [0, limit]; false for a negative or absurd value.
bool CountAttribute(const CXmlNode& node, const char* name, long limit, long& out) {
    // A missing attribute leaves out unchanged and counts as valid, so the caller's default
    // stands.
    const char* text = node.GetAttribute(name);
    if (text == nullptr) return true;
    out = ParseInteger(text);
    return out >= 0 && out <= limit;
}

// A null node counts 0, and tags are compared without ASCII case.
long CountChildren(const CXmlNode* node, const char* tag) {
    long count = 0;
    if (node == nullptr) return 0;
    for (std::uint32_t i = 0; i < node->GetChildCount(); ++i) {
        if (AsciiEqualNoCase(node->GetChild(i)->GetTag(), tag)) ++count;
    }
    return count;
}

// False only when a task's name could not be copied: a capacity used up
// leaves the extra tasks out, as the configuration asks.
bool ConfigureTasks(CTimeManager& time, const CXmlNode* timing) {
    if (timing == nullptr) return true;
    for (std::uint32_t i = 0; i < timing->GetChildCount(); ++i) {
        const CXmlNode& task = *timing->GetChild(i);
        // Unnamed tasks are skipped, since a task is found only by its name.
        if (task.GetName() == nullptr) continue;
        if (AsciiEqualNoCase(task.GetTag(), "Aperiodic")) {
            // Room is read before the addition. A failed addition with room left means the name
            // could not be copied. Without room the task is dropped: with capacity 2, a third
            // Aperiodic entry is skipped.
            const bool room = time.GetAperiodicCount() < time.GetAperiodicCapacity();
            const int index = time.AddAperiodicTask(task.GetName());
            if (index < 0 && room) return false;
            if (index < 0) continue;
            time.SetPriority(index, RealAttribute(task, "Priority"));
            // Tpf is in milliseconds and stored in seconds: 5 becomes 0.005.
            time.SetTaskBudget(index, RealAttribute(task, "Tpf") * 0.001f);
            const char* maxCall = task.GetAttribute("MaxCall");
            // A missing MaxCall sets 0.
            const long calls = maxCall != nullptr ? ParseInteger(maxCall) : 0;
            time.SetMaxCall(index, static_cast<int>(calls));
        } else if (AsciiEqualNoCase(task.GetTag(), "Periodic")) {
            const bool room = time.GetPeriodicCount() < time.GetPeriodicCapacity();
            const int index = time.AddPeriodicTask(task.GetName());
            if (index < 0 && room) return false;
            if (index < 0) continue;
            const char* period = task.GetAttribute("Period");
            // Period 250 becomes 0.25 seconds, and a missing Period becomes 1000000 seconds.
            time.SetPeriod(index, period != nullptr ? ParseReal(period) * 0.001f : 1000000.0f);
        }
    }
    return true;
}

}  // namespace

CWorld::CWorld(IRawDataSource* source) : m_source(source) {}

CWorld::~CWorld() {
    if (m_teams != nullptr) {
        while (m_teams->First() != nullptr) {
            CPooledListNode* node = m_teams->First();
            delete static_cast<CTeam*>(node->item);
            m_teams->Remove(node);
        }
        delete m_teams;
        m_teams = nullptr;
    }
    if (m_entities != nullptr) {
        while (m_entities->First() != nullptr) {
            // The loop ends only when DestroyEntity takes the first node out of the list.
            DestroyEntity(static_cast<CEntity*>(m_entities->First()->item));
        }
    }
    if (CPooledList* pool = GetGlobalEntityPool()) {
        while (pool->First() != nullptr) DestroyEntity(static_cast<CEntity*>(pool->First()->item));
    }
    // Services are deleted one by one before their array is freed. The time manager outlives the
    // entity list it reads.
    for (int i = 0; i < m_serviceCount; ++i) delete m_services[i];
    AiFree(m_services);
    delete m_entities;
    delete m_time;
    ReleaseEntityCallbacks();
    ForgetWorld(this);
}

// m_root is stored even when it is null. A missing MaxEntity, OneMeter or Tpf makes Init fail.
bool CWorld::Init(CXmlNode* root) {
    m_root = root;
    if (root == nullptr) return false;
    const char* maxEntity = root->GetAttribute("MaxEntity");
    if (maxEntity == nullptr) return false;
    const long entities = ParseInteger(maxEntity);
    // A world that can hold no entity would take every entity's addition
    // as a failure; it is refused where its limit is read.
    if (entities == 0) return false;

    long teams = 0;
    if (!CountAttribute(*root, "MaxTeam", kMaxTeams, teams)) return false;
    // Without MaxTeam, m_maxTeam stays 0 and m_teams stays null, so AddTeam refuses every team.
    if (root->GetAttribute("MaxTeam") != nullptr) {
        m_maxTeam = static_cast<int>(teams);
        m_teams = new CPooledList(static_cast<std::uint32_t>(m_maxTeam));
        // A list without its nodes would refuse every team of a valid file.
        if (m_teams == nullptr || m_teams->GetCapacity() != static_cast<std::uint32_t>(m_maxTeam)) {
            return false;
        }
    }

    const char* oneMeter = root->GetAttribute("OneMeter");
    if (oneMeter == nullptr) return false;
    m_oneMeter = ParseReal(oneMeter);

    // Lowered to the engine's maximum, compared unsigned as the engine does.
    const auto engineMax = static_cast<std::uint32_t>(GetEngineParams().maxEntities);
    // A negative MaxEntity wraps through the unsigned cast: -1 becomes 4294967295, which is then
    // lowered to the engine's maximum.
    auto capacity = static_cast<std::uint32_t>(static_cast<std::int32_t>(entities));
    if (capacity > engineMax) capacity = engineMax;
    m_maxEntity = static_cast<int>(capacity);
    m_entities = new CPooledList(capacity);
    if (m_entities == nullptr || m_entities->GetCapacity() != capacity) return false;

    const CXmlNode* timing = root->FindChild("TimeMgt");
    // The counted entries are the default capacities. A smaller Max attribute leaves the extra
    // tasks out in ConfigureTasks.
    long aperiodic = CountChildren(timing, "Aperiodic");
    long periodic = CountChildren(timing, "Periodic");
    if (!CountAttribute(*root, "MaxAperiodicTask", kMaxTasks, aperiodic) ||
        !CountAttribute(*root, "MaxPeriodicTask", kMaxTasks, periodic)) {
        return false;
    }
    // The world makes and owns its time manager, sized by its own limits.
    m_time = new CTimeManager(static_cast<int>(aperiodic), static_cast<int>(periodic), m_maxEntity,
                              m_maxTeam);
    if (m_time == nullptr || !m_time->IsUsable()) return false;
    m_time->SetEntityList(m_entities);

    const char* tpf = root->GetAttribute("Tpf");
    if (tpf == nullptr) return false;
    // Milliseconds to seconds: 10 gives 0.01.
    m_time->SetBudget(ParseReal(tpf) * 0.001f);
    if (!ConfigureTasks(*m_time, timing)) return false;

    const CXmlNode* global = root->FindChild("GlobalServices");
    const CXmlNode* definitions = root->FindChild("Services");
    // Without both sections the world has no services and Init still succeeds.
    if (global == nullptr || definitions == nullptr) return true;
    for (std::uint32_t i = 0; i < global->GetChildCount(); ++i) {
        const CXmlNode* entry = global->GetChild(i);
        // The entry's value names the definition looked up in Services.
        if (!AsciiEqualNoCase(entry->GetTag(), "Service") || entry->GetValue() == nullptr) continue;
        CXmlNode* definition = definitions->FindNamedChild("Service", entry->GetValue());
        if (definition == nullptr) continue;
        const CGlobalServiceDescriptor* cls =
            CGlobalServiceDescriptor::Find(definition->GetAttribute("Class"));
        if (cls == nullptr || cls->GetCreator() == nullptr) continue;
        CGlobalService* service = cls->GetCreator()();
        if (service == nullptr) continue;
        // A service that fails Init or cannot be appended is deleted here, so the world owns only
        // the services in its array.
        if (!service->Init(definition) || !AddGlobalService(service)) delete service;
    }
    // Then each service's checks against the others, made before or after it.
    for (int i = 0; i < m_serviceCount;) {
        if (m_services[i]->OnServicesMade()) {
            ++i;
            continue;
        }
        delete m_services[i];
        for (int j = i + 1; j < m_serviceCount; ++j) m_services[j - 1] = m_services[j];
        --m_serviceCount;
    }
    return true;
}

void CWorld::Update() {
    CTimeManager* time = m_time;
    if (time != nullptr) time->StartFrame();
    // An entity may take itself or others out of the world in its Update,
    // which puts their nodes on the free chain: the walk goes on from the
    // entity's own node while it stays, else from the node that followed it
    // while that one stays, else it ends for this frame.
    for (auto p = m_entities != nullptr ? m_entities->First() : nullptr; p != nullptr;) {
        // The follower is read before Update, which may free p.
        auto next = CPooledList::Next(p);
        static_cast<CEntity*>(p->item)->Update();
        if (p->inUse) {
            next = p->next;
        } else if (next != nullptr && !next->inUse) {
            next = nullptr;
        }
        p = next;
    }
    for (int i = 0; i < m_serviceCount; ++i) m_services[i]->Update();
    if (time == nullptr || m_entities == nullptr) return;
    // The slot's node is checked again, since an action applied earlier in this loop may have
    // removed its entity.
    for (int slot = time->NextEntity(); slot != -1; slot = time->NextEntity()) {
        const CPooledListNode* node = m_entities->NodeAt(slot);
        if (node == nullptr || !node->inUse) continue;
        auto* entity = static_cast<CEntity*>(node->item);
        CBrain* brain = entity->GetBrain();
        if (brain == nullptr) continue;
        // The action is applied only when Think answers 1.
        if (brain->Think() == 1 && brain->GetActionClass() != nullptr) {
            brain->GetActionClass()->Apply(entity);
        }
    }
}

bool CWorld::AddEntity(CEntity* entity) {
    if (m_entities == nullptr || m_entities->IsFull()) return false;
    CPooledListNode* node = m_entities->Insert(entity);
    if (node == nullptr) return false;
    // The entity gets its world and node before the callbacks run, so they already see it in the
    // world.
    entity->SetWorldNode(this, node);
    CallEntityAddedCallbacks(entity);
    return true;
}

bool CWorld::RemoveEntity(CEntity* entity) {
    // Only an entity of this world is removed. Callbacks run first, while it still holds its teams
    // and node.
    if (entity == nullptr || entity->GetWorldNode() == nullptr || entity->GetWorld() != this) return false;
    CallEntityRemovedCallbacks(entity);
    entity->LeaveAllTeams();
    m_entities->Remove(entity->GetWorldNode());
    entity->SetWorldNode(nullptr, nullptr);
    return true;
}

CEntity* CWorld::FindEntity(const char* name) const {
    if (m_entities == nullptr) return nullptr;
    for (auto p = m_entities->First(); p != nullptr; p = CPooledList::Next(p)) {
        auto* entity = static_cast<CEntity*>(p->item);
        if (AsciiEqualNoCase(entity->GetName(), name)) return entity;
    }
    return nullptr;
}

bool CWorld::AddGlobalService(CGlobalService* service) {
    if (service == nullptr) return false;
    // The array grows from 8 by doubling: 8, 16, 32. When allocation fails the old array stays and
    // the service is not added.
    if (m_serviceCount == m_serviceCapacity) {
        const int capacity = m_serviceCapacity == 0 ? kInitialServiceCapacity : m_serviceCapacity * 2;
        auto* grown = AiAllocArray<CGlobalService*>(static_cast<std::size_t>(capacity));
        if (grown == nullptr) return false;
        for (int i = 0; i < m_serviceCount; ++i) grown[i] = m_services[i];
        AiFree(m_services);
        m_services = grown;
        m_serviceCapacity = capacity;
    }
    m_services[m_serviceCount++] = service;
    return true;
}

CGlobalService* CWorld::FindGlobalService(const CGlobalServiceDescriptor* descriptor) const {
    for (int i = 0; i < m_serviceCount; ++i) {
        // Returns the first service, in the order added, whose class IsKindOf accepts.
        if (IsKindOf(m_services[i]->GetClass(), descriptor)) return m_services[i];
    }
    return nullptr;
}

CGlobalService* CWorld::GetGlobalService(int index) const {
    return (index >= 0 && index < m_serviceCount) ? m_services[index] : nullptr;
}

bool CWorld::AddTeam(CTeam* team) {
    // With no MaxTeam there is no list, and every team is refused.
    if (m_teams == nullptr || m_teams->IsFull()) return false;
    CPooledListNode* node = m_teams->Insert(team);
    if (node == nullptr) return false;
    team->SetWorldNode(node);
    return true;
}

bool AddEntity(CWorld* world, CEntity* entity) {
    // Unlike the member, this refuses an entity that already holds a world node.
    if (world == nullptr || entity == nullptr || entity->GetWorldNode() != nullptr) return false;
    return world->AddEntity(entity);
}

bool RemoveEntity(CWorld* world, CEntity* entity) {
    if (world == nullptr) return false;
    return world->RemoveEntity(entity);
}

}  // namespace Tavo
