/*
 * Provides name-keyed registries for the four strategy function-pointer types, plus small helpers
 * used by the strategies. Register copies a name and function into a fixed record, either
 * overwriting a record with the same name or appending one until capacity is reached. Find scans
 * the records linearly with strcmp. Each registry is a function-local static, created on first
 * access. The explicit instantiations emit the template code for all four types. The state
 * accessors fall back to zero or do nothing when a pointer is null.
 */
#include "ai/pathfinding/path_finder/path_finder_strategy.h"

#include <cmath>
#include <cstring>

#include "ai/core/config/ascii.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"

namespace Tavo {

template <class Function>
int TStrategyRegistry<Function>::Register(const char* name, Function function) {
    CPathFinderStrategy<Function> record;
    // A null name is stored as an empty string.
    CopyBounded(record.name, sizeof record.name, name != nullptr ? name : "");
    record.function = function;
    // A duplicate name replaces the earlier function in place and returns the old index, so the
    // count stays the same.
    for (int i = 0; i < m_count; ++i) {
        if (std::strcmp(m_records[i].name, record.name) == 0) {
            m_records[i] = record;
            return i;
        }
    }
    // When the registry is full, a new name is not stored and -1 is returned.
    if (m_count >= kCapacity) return -1;
    m_records[m_count] = record;
    return m_count++;
}

template <class Function>
Function TStrategyRegistry<Function>::Find(const char* name) const {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < m_count; ++i) {
        if (std::strcmp(m_records[i].name, name) == 0) return m_records[i].function;
    }
    return nullptr;
}

// Register and Find are defined in this file, so these instantiations must exist for other files
// to link against them.
template class TStrategyRegistry<StopStrategy>;
template class TStrategyRegistry<FindVertexStrategy>;
template class TStrategyRegistry<GoCheckStrategy>;
template class TStrategyRegistry<MoveStrategy>;

TStrategyRegistry<StopStrategy>& StopStrategies() {
    static TStrategyRegistry<StopStrategy> registry;
    return registry;
}

TStrategyRegistry<FindVertexStrategy>& FindVertexStrategies() {
    static TStrategyRegistry<FindVertexStrategy> registry;
    return registry;
}

TStrategyRegistry<GoCheckStrategy>& GoCheckStrategies() {
    static TStrategyRegistry<GoCheckStrategy> registry;
    return registry;
}

TStrategyRegistry<MoveStrategy>& MoveStrategies() {
    static TStrategyRegistry<MoveStrategy> registry;
    return registry;
}

// The "!(length > 0)" test also rejects NaN. On failure, out is left unchanged. For example,
// (3,0,4) has length 5 and becomes (0.6,0,0.8).
bool NormalizeInto(const CVec3& v, CVec3& out) {
    const float length = std::sqrt(Vec3LengthSquared(v));
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    out = Vec3Divide(v, length);
    return true;
}

// Returns 0 when the entity has no max-speed attribute; GetWidth below does the same for width.
float CPathFinderState::GetMaxSpeed() const { return maxSpeed != nullptr ? maxSpeed->value : 0.0f; }

float CPathFinderState::GetWidth() const { return width != nullptr ? width->value : 0.0f; }

// Does nothing if the entity, world or time manager is missing, or if the task index is negative.
void CPathFinderState::MarkNewSubGoalDone() const {
    CWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    CTimeManager* time = world != nullptr ? world->GetTimeManager() : nullptr;
    if (time != nullptr && newSubGoalTask >= 0) time->MarkEntityTaskDone(newSubGoalTask, entity);
}

}  // namespace Tavo
