/*
 * Keeps two global lists of (function, data) pairs: one is run when an entity is added, the other
 * when an entity is removed. The public functions forward to a CallbackTable, which grows its own
 * array, keeps pairs in registration order and calls them in that order. ReleaseEntityCallbacks
 * frees both arrays and empties the tables, which can then be filled again.
 */
#include "ai/core/memory/ai_memory.h"
#include "ai/core/engine/world.h"

namespace Tavo {
namespace {

struct CallbackPair {
    EntityCallback function;
    void* data;
};

// A table of pairs: 16 entries when the first is added, doubling when full.
struct CallbackTable {
    CallbackPair* pairs = nullptr;
    int count = 0;
    int capacity = 0;

    int Add(EntityCallback function, void* data) {
        // The array grows 16, 32, 64 and so on. If the bigger array cannot be allocated, the pair
        // is not added and the unchanged count is returned.
        if (count == capacity) {
            const int grown = capacity == 0 ? 16 : capacity * 2;
            auto* bigger = AiAllocArray<CallbackPair>(static_cast<std::size_t>(grown));
            if (bigger == nullptr) return count;
            for (int i = 0; i < count; ++i) bigger[i] = pairs[i];
            AiFree(pairs);
            pairs = bigger;
            capacity = grown;
        }
        // Duplicates are not checked, so the same pair can be registered more than once and is
        // then called once per registration.
        pairs[count++] = {function, data};
        return count;
    }

    void Remove(EntityCallback function, void* data) {
        for (int i = 0; i < count; ++i) {
            if (pairs[i].function == function && pairs[i].data == data) {
                // Only the first matching pair is removed; later pairs shift down one place,
                // keeping their order.
                for (int j = i + 1; j < count; ++j) pairs[j - 1] = pairs[j];
                --count;
                return;
            }
        }
    }

    bool Contains(EntityCallback function, void* data) const {
        for (int i = 0; i < count; ++i) {
            if (pairs[i].function == function && pairs[i].data == data) return true;
        }
        return false;
    }

    void Call(CEntity* entity) const {
        for (int i = 0; i < count; ++i) pairs[i].function(entity, pairs[i].data);
    }

    void Release() {
        AiFree(pairs);
        *this = CallbackTable{};
    }
};

CallbackTable gAdded;
CallbackTable gRemoved;

}  // namespace

int AddEntityAddedCallback(EntityCallback function, void* data) { return gAdded.Add(function, data); }
void RemoveEntityAddedCallback(EntityCallback function, void* data) { gAdded.Remove(function, data); }
int AddEntityRemovedCallback(EntityCallback function, void* data) { return gRemoved.Add(function, data); }
void RemoveEntityRemovedCallback(EntityCallback function, void* data) { gRemoved.Remove(function, data); }
bool HasEntityRemovedCallback(EntityCallback function, void* data) { return gRemoved.Contains(function, data); }
void CallEntityAddedCallbacks(CEntity* entity) { gAdded.Call(entity); }
void CallEntityRemovedCallbacks(CEntity* entity) { gRemoved.Call(entity); }

void ReleaseEntityCallbacks() {
    gAdded.Release();
    gRemoved.Release();
}

}  // namespace Tavo
