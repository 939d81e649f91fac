/*
 * Keeps the listener table in three parallel arrays indexed by slot, holding a callback, its
 * opaque listener pointer and its entity filter; a null callback marks a free slot. Registration
 * reuses the lowest free slot and grows the arrays only when every slot is taken, so slot indexes
 * handed out earlier keep their meaning after growth. Notification and unregistration scan every
 * slot up to the capacity, not the count.
 */
#include "ai/pathfinding/path_objects/path_object_listeners.h"

#include "ai/core/memory/ai_memory.h"
#include "ai/core/engine/engine.h"
#include "ai/core/engine/world.h"

namespace Tavo {
namespace {

struct ListenerTable {
    PathObjectListener* callbacks = nullptr;
    void** listeners = nullptr;
    CEntity** filters = nullptr;
    std::int32_t count = 0;
    std::int32_t capacity = 0;
};

ListenerTable gTable;

void FreeArrays(ListenerTable& table) {
    AiFree(table.callbacks);
    AiFree(table.listeners);
    AiFree(table.filters);
    // The table goes back to zero capacity, so the next Grow sizes it from MaxEntity again.
    table = ListenerTable();
}

// Doubles the table (the first capacity is the world's MaxEntity, at least
// 1, so that a table of any size grows); false when memory ran out.
bool Grow() {
    std::int32_t capacity = gTable.capacity * 2;
    // Without a world, or with a MaxEntity of 0, the first size is 1 and later ones 2, 4, 8.
    if (gTable.capacity == 0) capacity = GetWorld() != nullptr ? GetWorld()->GetMaxEntity() : 0;
    if (capacity < 1) capacity = 1;
    // Doubling past INT32_MAX is refused.
    if (gTable.capacity > INT32_MAX / 2) return false;
    ListenerTable grown;
    const auto size = static_cast<std::size_t>(capacity);
    grown.callbacks = AiAllocArray<PathObjectListener>(size);
    grown.listeners = AiAllocArray<void*>(size);
    grown.filters = AiAllocArray<CEntity*>(size);
    // All three arrays or none: on a partial failure the old table stays as it was.
    if (grown.callbacks == nullptr || grown.listeners == nullptr || grown.filters == nullptr) {
        FreeArrays(grown);
        return false;
    }
    for (std::int32_t i = 0; i < gTable.capacity; ++i) {
        grown.callbacks[i] = gTable.callbacks[i];
        grown.listeners[i] = gTable.listeners[i];
        grown.filters[i] = gTable.filters[i];
    }
    grown.count = gTable.count;
    grown.capacity = capacity;
    FreeArrays(gTable);
    gTable = grown;
    return true;
}

}  // namespace

std::int32_t RegisterPathObjectListener(PathObjectListener callback, void* listener, CEntity* filter) {
    if (callback == nullptr) return -1;
    std::int32_t slot = 0;
    while (slot < gTable.capacity && gTable.callbacks[slot] != nullptr) ++slot;
    // After growth, the slot equal to the old capacity is the first new one.
    if (slot == gTable.capacity && !Grow()) return -1;
    gTable.callbacks[slot] = callback;
    gTable.listeners[slot] = listener;
    gTable.filters[slot] = filter;
    ++gTable.count;
    return slot;
}

void UnregisterPathObjectListener(PathObjectListener callback, void* listener, CEntity* filter) {
    for (std::int32_t i = 0; i < gTable.capacity; ++i) {
        // Only the first slot matching all three is cleared, so each duplicate registration needs
        // its own unregistration; a null callback matches nothing.
        if (gTable.callbacks[i] == callback && callback != nullptr && gTable.listeners[i] == listener &&
            gTable.filters[i] == filter) {
            gTable.callbacks[i] = nullptr;
            gTable.listeners[i] = nullptr;
            gTable.filters[i] = nullptr;
            --gTable.count;
            return;
        }
    }
}

void NotifyPathObjectListeners(CPathObject* object, CEntity* filter) {
    for (std::int32_t i = 0; i < gTable.capacity; ++i) {
        // The count is not consulted; empty slots in the middle are skipped.
        if (gTable.callbacks[i] == nullptr) continue;
        if (gTable.filters[i] == nullptr || filter == nullptr || gTable.filters[i] == filter) {
            gTable.callbacks[i](object, gTable.listeners[i]);
        }
    }
}

// Also run by the manager's destructor.
void ReleasePathObjectListeners() { FreeArrays(gTable); }

std::int32_t GetPathObjectListenerCapacity() { return gTable.capacity; }

}  // namespace Tavo
