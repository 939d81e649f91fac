/*
 * Storage and the less frequent work of the open list: allocation aligned to cache lines,
 * clearing, renumbering before insertion numbers wrap, sifting down, removal from any place, and
 * the validity check. The inline operations in the header reach Renumber through
 * TakeInsertionNumber.
 */
#include "ai/pathfinding/search/open_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ai/core/memory/ai_memory.h"

namespace Tavo {
namespace {

constexpr std::size_t kLine = 64;

}  // namespace

bool COpenList::Allocate(std::int32_t n) {
    Free();
    if (n <= 0) return false;
    const auto size = static_cast<std::size_t>(n);
    // Room to move the start so that entry 1, the first child, begins a
    // cache line: the children of entry i are then the line 4i + 1 .. 4i + 4.
    m_block = AiAllocArray<Entry>(size + kLine / sizeof(Entry));
    m_places = AiAllocArray<std::int32_t>(size);
    if (m_block == nullptr || m_places == nullptr) {
        Free();
        return false;
    }
    m_entries = m_block;
    const auto address = reinterpret_cast<std::uintptr_t>(m_block + 1);
    // With 16-byte entries, if entry 1 would sit at address 1040, then 1040 % 64 is 16, (64 - 16)
    // % 64 is 48, and 48 / 16 is 3, so the start moves 3 entries and entry 1 lands at 1088. The
    // extra room allocated covers the largest possible shift.
    if (address % sizeof(Entry) == 0) m_entries += (kLine - address % kLine) % kLine / sizeof(Entry);
    std::fill(m_places, m_places + n, -1);
    m_capacity = n;
    return true;
}

void COpenList::Free() {
    AiFree(m_block);
    AiFree(m_places);
    m_block = nullptr;
    m_entries = nullptr;
    m_places = nullptr;
    m_capacity = m_used = 0;
    m_next = 0;
}

void COpenList::Clear() {
    // Only the listed vertices' places are reset, which is why clearing costs the list's length.
    for (std::int32_t i = 0; i < m_used; ++i) m_places[m_entries[i].vertex] = -1;
    m_used = 0;
    m_next = 0;
}

// Numbers the entries 0, 1, ... in their order. A sorted array is a heap.
void COpenList::Renumber() {
    std::sort(m_entries, m_entries + m_used, [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (std::int32_t i = 0; i < m_used; ++i) {
        // The f half of each key is kept and only the insertion half is replaced. Sorting by the
        // whole key keeps ties in their old insertion order.
        m_entries[i].key = (m_entries[i].key & 0xFFFFFFFF00000000u) | static_cast<std::uint32_t>(i);
        m_places[m_entries[i].vertex] = i;
    }
    // New insertions number after every renumbered entry, so they still follow their equals.
    m_next = static_cast<std::uint32_t>(m_used);
}

void COpenList::SiftDown(std::int32_t at, Entry entry) {
    for (;;) {
        const std::int32_t first = at * kArity + 1;
        if (first >= m_used) break;
        const std::int32_t least = LeastChild(first);
        // Stops at the first level where the entry is not above its least child.
        if (entry.key <= m_entries[least].key) break;
        Place(at, m_entries[least]);
        at = least;
    }
    Place(at, entry);
}

void COpenList::Remove(std::int32_t vertex) {
    const std::int32_t at = m_places[vertex];
    m_places[vertex] = -1;
    const Entry last = m_entries[--m_used];
    // The removed entry was the last one, so no entry has to move into its place.
    if (at == m_used) return;
    // The last entry fills the gap and can only need to move one way: up when it is below the new
    // parent, otherwise down.
    if (at > 0 && last.key < m_entries[(at - 1) / kArity].key) {
        SiftUp(at, last);
    } else {
        SiftDown(at, last);
    }
}

bool COpenList::IsValid() const {
    if (m_used < 0 || m_used > m_capacity) return false;
    std::int32_t listed = 0;
    for (std::int32_t v = 0; v < m_capacity; ++v) {
        const std::int32_t at = m_places[v];
        if (at < 0) continue;
        if (at >= m_used || m_entries[at].vertex != v) return false;
        ++listed;
    }
    if (listed != m_used) return false;
    for (std::int32_t i = 1; i < m_used; ++i) {
        if (m_entries[i].key < m_entries[(i - 1) / kArity].key) return false;
        // Every listed insertion number must be below m_next, or a later insertion could tie with
        // it or sort before it.
        if ((m_entries[i].key & 0xFFFFFFFFu) >= m_next) return false;
    }
    return m_used == 0 || (m_entries[0].key & 0xFFFFFFFFu) < m_next;
}

}  // namespace Tavo
