// What the behaviour agents share: their brain's services, the world's
// graph data for a graph, the heading and stopping actions, and the list of
// entities an agent keeps away from (which forgets an entity as it leaves
// the world, so a search spread over frames never reads a removed one).
#pragma once

#include <cstdint>

#include "ai/core/brains/action.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CActionClass;
class CActionRotate;
class CActionSteering;
class CBrain;
class CEntity;
class CEntityManager;
class CFindNearestData;
class CSpatialGraph;
class IPathFinder;

// The brain's path finder (any service under the path-finder interface) and
// its entity manager; null when the brain has none.
IPathFinder* FindBrainPathFinder(CBrain* brain);
CEntityManager* FindBrainEntityManager(CBrain* brain);

// The time manager's frame start; 0 without a world.
float AgentFrameStart();

// Marks the set's speed 0 (or, with acceleration control, braking while
// the entity moves), so that an entity at its goal halts.
void StopEntity(CActionClass& actions, CBrain* brain);

// Turns towards `target` (degrees): a rotate action takes it; otherwise
// the steering action takes +1 when target - heading > 3, -1 when below -3,
// else 0 (the difference is not wrapped). The action written is marked set.
void SteerTowards(CActionRotate* rotate, CActionSteering* steering, float target, float heading);

// The set's action of that class, or null (also for a null set).
template <class Action>
Action* ActionOf(const CActionClass* actions) {
    return actions != nullptr ? static_cast<Action*>(actions->GetAction(&Action::Descriptor())) : nullptr;
}

// A configuration number (read as the engine reads reals) times `scale`;
// false when that is not finite, so that no infinity or NaN reaches an
// angle or a distance.
bool ReadFiniteReal(const char* text, float scale, float& out);

// The unit direction from `from` to `to`, or `fallback` when the two
// points coincide (a zero vector has no direction).
CVec3 DirectionOrFallback(const CVec3& from, const CVec3& to, const CVec3& fallback);

// Copies the path finder's action set into the agent's.
void CopyPathFinderActions(CActionClass* actions, const IPathFinder& finder);

// What the world knows of a graph: its point-mapper container (0xFFFF when
// the graph's name is not a container or there is no point mapper) and its
// find-nearest data (null when none). False, leaving both at "none", when
// the world has no graph manager.
struct CGraphLinks {
    std::uint16_t container = 0xFFFF;
    CFindNearestData* findNearest = nullptr;
};
bool LookUpGraphLinks(const CSpatialGraph* graph, CGraphLinks& links);

// Notices a way blocked by something the graph does not hold. The path
// finder re-plans after an accident (no progress towards its sub-goal), but
// over the same graph it plans the same way: the accident then either stays
// (the same sub-goal, still out of reach) or comes back. An accident that
// lasts kPersistentAccident seconds, or a second one on the way to the same
// goal, means the re-plan did not help, and the agent gives that goal up.
class CBlockedWay {
public:
    static constexpr std::uint32_t kAccidentsToGiveUp = 2;
    static constexpr float kPersistentAccident = 1.0f;
    // Starts watching the way to a new goal.
    void Restart(const IPathFinder& finder);
    // Called once per think after the path finder's move.
    bool IsBlocked(const IPathFinder& finder, float now);

private:
    std::uint32_t m_start = 0;
    float m_accidentSince = -1.0f;
};

// One wrap of 360 towards [-180, 180].
inline float WrapDegrees(float angle) {
    if (angle > 180.0f) return angle - 360.0f;
    if (angle < -180.0f) return angle + 360.0f;
    return angle;
}

// Entities an agent keeps away from, in insertion order, up to a capacity
// fixed by Allocate. While allocated the list watches the world: an entity
// leaving it leaves the list, keeping the order of the others.
class CWatchedEntities {
public:
    CWatchedEntities() = default;
    ~CWatchedEntities();
    CWatchedEntities(const CWatchedEntities&) = delete;
    CWatchedEntities& operator=(const CWatchedEntities&) = delete;

    // Room for `capacity` entities; 0 or less allocates nothing and every
    // Add is refused. False when memory ran out.
    bool Allocate(std::int32_t capacity);
    // False when the list is full (or was never allocated) or the entity is
    // null.
    bool Add(CEntity* entity);
    void Remove(const CEntity* entity);
    void Clear() { m_count = 0; }
    std::int32_t GetCount() const { return m_count; }
    std::int32_t GetCapacity() const { return m_capacity; }
    CEntity* Get(std::int32_t index) const { return index >= 0 && index < m_count ? m_items[index] : nullptr; }
    // Counts removals, so that a caller holding an index learns that the
    // list shifted under it.
    std::uint32_t GetRemovals() const { return m_removals; }

private:
    static void OnEntityRemoved(CEntity* entity, void* data);

    CEntity** m_items = nullptr;
    std::int32_t m_count = 0;
    std::int32_t m_capacity = 0;
    std::uint32_t m_removals = 0;
    bool m_watching = false;
};

}  // namespace Tavo
