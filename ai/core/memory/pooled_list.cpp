/*
 * Keeps a doubly linked list whose nodes all come from one array that the constructor allocates
 * through the engine allocator. Unused nodes form a singly linked free chain threaded through
 * their next pointers: Insert pops its head and Remove pushes the node back. A node therefore
 * never moves, and its array index, read through SlotOf and NodeAt, stays fixed while it is in
 * use. Nothing grows after construction, so the capacity bounds the count for the list's whole
 * life.
 */
#include "ai/core/memory/pooled_list.h"

#include "ai/core/memory/ai_memory.h"

namespace Tavo {

CPooledList::CPooledList(std::uint32_t capacity) {
    if (capacity == 0) return;
    m_nodes = AiAllocArray<CPooledListNode>(capacity);
    if (m_nodes == nullptr) return;  // no nodes: the list is always full
    m_capacity = capacity;
    for (std::uint32_t i = 0; i < capacity; ++i) {
        m_nodes[i] = CPooledListNode{};
        // Chains the nodes in slot order, so the first inserts on a fresh list take slots 0, 1, 2
        // and so on.
        m_nodes[i].next = (i + 1 < capacity) ? &m_nodes[i + 1] : nullptr;
    }
    m_free = &m_nodes[0];
}

CPooledList::~CPooledList() { AiFree(m_nodes); }

CPooledList::Position CPooledList::Insert(void* item, CPooledListNode* before) {
    CPooledListNode* node = m_free;
    if (node == nullptr) return nullptr;
    // Must be read before next is overwritten below, because next doubles as the free-chain link.
    m_free = node->next;
    node->inUse = 1;
    node->item = item;
    if (before != nullptr) {
        node->next = before;
        node->previous = before->previous;
        if (before->previous != nullptr) before->previous->next = node;
        before->previous = node;
        if (m_first == before) m_first = node;
    } else {
        node->next = nullptr;
        node->previous = m_last;
        if (m_last != nullptr) m_last->next = node;
        m_last = node;
        if (m_first == nullptr) m_first = node;
    }
    ++m_count;
    return node;
}

void CPooledList::Remove(CPooledListNode* node) {
    // Ignores null and already free nodes, so a second Remove neither pushes a node twice nor
    // lowers the count again.
    if (node == nullptr || !node->inUse) return;
    node->inUse = 0;
    if (m_first == node) m_first = node->next;
    if (m_last == node) m_last = node->previous;
    if (node->previous != nullptr) node->previous->next = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    node->item = nullptr;
    node->previous = nullptr;
    // The freed node is reused first: a Remove followed by an Insert gets the same slot back.
    node->next = m_free;
    m_free = node;
    --m_count;
}

CPooledList::Position CPooledList::NodeAt(std::int64_t slot) const {
    if (slot < 0 || static_cast<std::uint64_t>(slot) >= m_capacity) return nullptr;
    return &m_nodes[slot];
}

int CPooledList::SlotOf(const CPooledListNode* node) const {
    if (node == nullptr) return -1;
    // Pointer difference in nodes, so &m_nodes[3] gives 3.
    return static_cast<int>(node - m_nodes);
}

CPooledList::Position CPooledList::Find(const void* item) const {
    for (Position p = m_first; p != nullptr; p = p->next) {
        if (p->item == item) return p;
    }
    return nullptr;
}

}  // namespace Tavo
