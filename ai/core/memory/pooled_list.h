// ai/core/memory/ holds the AI engine's allocators, allocation hooks and
// pooled lists.
//
// Doubly linked list over a node pool allocated once. A node's position in
// the pool is a stable slot index: the time manager keys its per-entity and
// per-team records by it.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"

namespace Tavo {

struct CPooledListNode {
    void* item = nullptr;
    CPooledListNode* previous = nullptr;
    CPooledListNode* next = nullptr;
    std::uint8_t inUse = 0;
};

class CPooledList : public CBaseObject {
public:
    // A null position marks the end.
    using Position = CPooledListNode*;

    explicit CPooledList(std::uint32_t capacity);
    ~CPooledList() override;
    CPooledList(const CPooledList&) = delete;
    CPooledList& operator=(const CPooledList&) = delete;

    // Takes the first free node; the end position when none is free.
    Position Insert(void* item, CPooledListNode* before = nullptr);
    void Remove(CPooledListNode* node);
    Position First() const { return m_first; }
    static Position Next(Position position) { return position ? position->next : nullptr; }
    // Free nodes are answered too; callers check the in-use flag.
    Position NodeAt(std::int64_t slot) const;
    int SlotOf(const CPooledListNode* node) const;
    // The first used node holding the item, or the end position.
    Position Find(const void* item) const;

    std::uint32_t GetCount() const { return m_count; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    bool IsFull() const { return m_count >= m_capacity; }

private:
    CPooledListNode* m_nodes = nullptr;
    CPooledListNode* m_first = nullptr;
    CPooledListNode* m_last = nullptr;
    CPooledListNode* m_free = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_capacity = 0;
};

}  // namespace Tavo
