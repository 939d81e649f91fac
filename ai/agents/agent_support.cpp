/*
 * Shared helpers for the behaviour agents: looking up brain services, writing stop and turn
 * actions, reading finite configuration reals, taking safe unit directions, and finding a graph's
 * container and find-nearest data through the world's graph manager. CBlockedWay compares the path
 * finder's accident count with the count it took at Restart, so Restart belongs with every new
 * goal. CWatchedEntities registers an entity-removed callback with its own address as data in
 * Allocate and unregisters it in the destructor, which is why copying is deleted.
 */
#include "ai/agents/agent_support.h"

#include <cmath>
#include <cstdlib>

#include "ai/core/brains/action.h"
#include "ai/core/memory/ai_memory.h"
#include "ai/core/brains/brain.h"
#include "ai/core/config/config_number.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/point_mapper.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/perception/entity_manager.h"
#include "ai/services/named_object_list.h"

namespace Tavo {

// A null brain gives null; otherwise the result is whatever the brain's service lookup returns for
// the path-finder descriptor, cast without a check.
IPathFinder* FindBrainPathFinder(CBrain* brain) {
    return brain != nullptr ? static_cast<IPathFinder*>(brain->FindService(&IPathFinder::Descriptor())) : nullptr;
}

CEntityManager* FindBrainEntityManager(CBrain* brain) {
    return brain != nullptr ? static_cast<CEntityManager*>(brain->FindService(&CEntityManager::Descriptor()))
                            : nullptr;
}

float AgentFrameStart() {
    const CTimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetFrameStart() : 0.0f;
}

// A speed action takes precedence: it gets speed 0 and acceleration is left alone. Without one,
// the acceleration action brakes with -1 while the entity's speed is positive and gets 0 once it
// is not. Nothing is written when the acceleration action or the entity is missing.
void StopEntity(CActionClass& actions, CBrain* brain) {
    if (auto* speed = static_cast<CActionSpeed*>(actions.GetAction(&CActionSpeed::Descriptor()))) {
        speed->speed = 0.0f;
        speed->SetFlag(true);
        return;
    }
    auto* acceleration = static_cast<CActionAcceleration*>(actions.GetAction(&CActionAcceleration::Descriptor()));
    CEntity* entity = brain != nullptr ? brain->GetEntity() : nullptr;
    if (acceleration != nullptr && entity != nullptr) {
        acceleration->acceleration = entity->GetSpeed() > 0.0f ? -1.0f : 0.0f;
        acceleration->SetFlag(true);
    }
}

void SteerTowards(CActionRotate* rotate, CActionSteering* steering, float target, float heading) {
    if (rotate != nullptr) {
        rotate->heading = target;
        rotate->SetFlag(true);
        return;
    }
    if (steering == nullptr) return;
    const float difference = target - heading;
    // A dead band of 3 degrees each way. Target 10 and heading 5 give +1. Target 2 and heading 0
    // give 0, and the steering action is still marked set.
    steering->steering = difference > 3.0f ? 1.0f : (difference < -3.0f ? -1.0f : 0.0f);
    steering->SetFlag(true);
}

bool ReadFiniteReal(const char* text, float scale, float& out) {
    if (text == nullptr) return false;
    // The scale converts units: "2.5" with a one-meter scale of 100 gives 250. On a non-finite
    // result, out keeps its previous value.
    const float value = ParseConfigReal(text) * scale;
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

CVec3 DirectionOrFallback(const CVec3& from, const CVec3& to, const CVec3& fallback) {
    const CVec3 d = Vec3Subtract(to, from);
    const float length2 = Vec3LengthSquared(d);
    // Written as !(length2 > 0), so a NaN length also takes the fallback, as does an infinite one
    // from overflowing squares.
    if (!(length2 > 0.0f) || !std::isfinite(length2)) return fallback;
    return Vec3Scale(d, 1.0f / std::sqrt(length2));
}

// Nothing happens when the agent has no action set or the path finder exposes none.
void CopyPathFinderActions(CActionClass* actions, const IPathFinder& finder) {
    if (actions != nullptr && finder.GetActionClass() != nullptr) actions->CopyFrom(*finder.GetActionClass());
}

// Finds the graph by object identity among the manager's named entries. The matching entry's name
// is what the point mapper is then asked for.
bool LookUpGraphLinks(const CSpatialGraph* graph, CGraphLinks& links) {
    // Reset first, so every return leaves either fresh results or the defaults.
    links = CGraphLinks();
    CGraphManager* manager = GetWorldGraphManager();
    if (manager == nullptr) return false;
    const CNamedObjectList& list = manager->GetList();
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        const CNamedEntry* entry = list.GetEntry(i);
        if (graph == nullptr || entry == nullptr || entry->GetObject() != static_cast<const CBaseObject*>(graph)) {
            continue;
        }
        links.findNearest =
            static_cast<CFindNearestData*>(manager->FindGraphData(graph, &CFindNearestData::Descriptor()));
        CWorld* world = GetWorld();
        auto* mapper = world != nullptr
                           ? static_cast<CPointMapper*>(world->FindGlobalService(&CPointMapper::Descriptor()))
                           : nullptr;
        // With no point mapper, the container keeps the 0xFFFF from the reset.
        if (mapper != nullptr && !mapper->FindContainer(entry->GetName(), links.container)) links.container = 0xFFFF;
        return true;
    }
    // A null graph, or one missing from the list, also returns true with both links at their
    // defaults. Only a missing manager gives false.
    return true;
}

void CBlockedWay::Restart(const IPathFinder& finder) {
    m_start = finder.GetAccidentCount();
    m_accidentSince = -1.0f;
}

// Unsigned subtraction from the Restart snapshot: start 3 and count 5 give 2, which meets
// kAccidentsToGiveUp.
bool CBlockedWay::IsBlocked(const IPathFinder& finder, float now) {
    if (finder.GetAccidentCount() - m_start >= kAccidentsToGiveUp) return true;
    if (!finder.HasAccident()) {
        m_accidentSince = -1.0f;
        return false;
    }
    // The first think with an accident stamps its time. An accident seen at 10.0 and still present
    // at 11.0 reports blocked. Any think without an accident clears the stamp.
    if (m_accidentSince < 0.0f) m_accidentSince = now;
    return now - m_accidentSince >= kPersistentAccident;
}

CWatchedEntities::~CWatchedEntities() {
    if (m_watching) RemoveEntityRemovedCallback(OnEntityRemoved, this);
    AiFree(m_items);
}

// Any previous array is freed and the list emptied, so re-allocating drops all entries. A capacity
// of 0 or less returns true without registering the callback.
bool CWatchedEntities::Allocate(std::int32_t capacity) {
    AiFree(m_items);
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
    if (capacity <= 0) return true;
    m_items = AiAllocArray<CEntity*>(static_cast<std::size_t>(capacity));
    if (m_items == nullptr) return false;
    m_capacity = capacity;
    if (!m_watching) {
        AddEntityRemovedCallback(OnEntityRemoved, this);
        // Registration is confirmed by asking again. Once the list is watching, later calls do not
        // register a second time.
        m_watching = HasEntityRemovedCallback(OnEntityRemoved, this);
    }
    // Without the watch a removed entity would stay in the list.
    return m_watching;
}

bool CWatchedEntities::Add(CEntity* entity) {
    if (entity == nullptr || m_count >= m_capacity) return false;
    m_items[m_count++] = entity;
    return true;
}

// Stable in-place compaction: every occurrence of the entity is dropped and the rest keep their
// order. m_removals grows by one per call that removed anything, not by one per entry.
void CWatchedEntities::Remove(const CEntity* entity) {
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < m_count; ++i) {
        if (m_items[i] != entity) m_items[kept++] = m_items[i];
    }
    if (kept != m_count) ++m_removals;
    m_count = kept;
}

// data is the list that registered itself in Allocate.
void CWatchedEntities::OnEntityRemoved(CEntity* entity, void* data) {
    static_cast<CWatchedEntities*>(data)->Remove(entity);
}

}  // namespace Tavo
