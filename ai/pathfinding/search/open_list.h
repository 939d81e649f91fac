// ai/pathfinding/search/ holds the A* search, its open list and path buffers,
// and the precomputed path tables.
//
// Internal to the path search (`path_search.cpp` and its tests): the A*
// search's open list. It hands out vertex indices in the order of a list
// kept sorted by f in which each newcomer goes after its equals: by f, then
// by insertion number. A vertex whose f drops is taken out and inserted
// again, so it becomes the newest of its new equals. Kept as a 4-ary heap of
// (f, insertion number) keys with each vertex's place in a table, so that
// insertion, lowering and removal cost a logarithm of the list's length
// instead of a walk through it.
//
// Invariant (`IsValid`): every entry's key is not below its parent's, and
// the table gives each listed vertex its entry and every other vertex -1.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Tavo {

class COpenList {
public:
    COpenList() = default;
    ~COpenList() { Free(); }
    COpenList(const COpenList&) = delete;
    COpenList& operator=(const COpenList&) = delete;

    // Room for vertex indices below n (n > 0), empty. False, with nothing
    // held, when memory ran out.
    bool Allocate(std::int32_t n);
    void Free();
    // Empties the list; costs its length, not its capacity. Insertion
    // numbers start again at 0.
    void Clear();

    bool IsEmpty() const { return m_used == 0; }
    std::int32_t GetCount() const { return m_used; }
    bool Contains(std::int32_t vertex) const { return m_places[vertex] >= 0; }
    // The first vertex; the list must not be empty.
    std::int32_t First() const { return m_entries[0].vertex; }

    // Inserts a vertex not in the list.
    void Insert(std::int32_t vertex, float f);
    // A listed vertex's f drops below its value: the same as its removal and
    // a new insertion.
    void Lower(std::int32_t vertex, float f);
    // Removes a listed vertex.
    void Remove(std::int32_t vertex);
    // Removes the first vertex; the list must not be empty. The same as
    // Remove(First()), cheaper: the gap walks down to a leaf along the least
    // children without comparing, and the last entry rises from there
    // (it usually belongs near the bottom).
    void RemoveFirst();

    // The number the next insertion takes. Numbers are 32 bits: before they
    // would wrap, the listed vertices are numbered again from 0 in their
    // order. Tests set it near the wrap.
    std::uint32_t GetNextInsertion() const { return m_next; }
    void SetNextInsertion(std::uint32_t next) { m_next = next; }

    bool IsValid() const;

private:
    // Four children per entry: a shallower heap than a binary one, whose
    // children share a cache line.
    static constexpr std::int32_t kArity = 4;

    struct Entry {
        // f mapped to an unsigned order (high word), insertion number (low).
        std::uint64_t key;
        std::int32_t vertex;
    };

    static std::uint64_t KeyOf(float f, std::uint32_t insertion);
    std::uint32_t TakeInsertionNumber();
    void Renumber();
    void Place(std::int32_t at, const Entry& entry);
    void SiftUp(std::int32_t at, Entry entry);
    void SiftDown(std::int32_t at, Entry entry);
    std::int32_t LeastChild(std::int32_t first) const;

    // The allocation; the entries start inside it so that each group of
    // children fills one cache line.
    Entry* m_block = nullptr;
    Entry* m_entries = nullptr;
    // Per vertex index: its entry, or -1.
    std::int32_t* m_places = nullptr;
    std::int32_t m_capacity = 0;
    std::int32_t m_used = 0;
    std::uint32_t m_next = 0;
};

// Inline below: the search inserts, lowers and removes for every vertex it
// reaches.

// Unsigned order of the floats: negative values reversed below the
// positive ones; both zeros are one value (they compare equal); a value that
// is not a number goes after every number, as it would at the end of a list
// it cannot be compared into.
inline std::uint64_t COpenList::KeyOf(float f, std::uint32_t insertion) {
    std::uint32_t bits = 0xFFFFFFFFu;
    if (!std::isnan(f)) {
        bits = std::bit_cast<std::uint32_t>(f + 0.0f);  // -0 becomes +0
        bits = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    }
    return (static_cast<std::uint64_t>(bits) << 32) | insertion;
}

inline std::uint32_t COpenList::TakeInsertionNumber() {
    if (m_next == std::numeric_limits<std::uint32_t>::max()) Renumber();
    return m_next++;
}

inline void COpenList::Place(std::int32_t at, const Entry& entry) {
    m_entries[at] = entry;
    m_places[entry.vertex] = at;
}

inline void COpenList::SiftUp(std::int32_t at, Entry entry) {
    while (at > 0) {
        const std::int32_t parent = (at - 1) / kArity;
        if (m_entries[parent].key <= entry.key) break;
        Place(at, m_entries[parent]);
        at = parent;
    }
    Place(at, entry);
}

// The least of the children starting at `first` (which must exist). A
// full group is settled by comparisons whose outcome picks an index, not a
// branch: which child is least is not predictable.
inline std::int32_t COpenList::LeastChild(std::int32_t first) const {
    const Entry* c = m_entries + first;
    if (first + kArity <= m_used) {
        const std::int32_t a = c[1].key < c[0].key ? 1 : 0;
        const std::int32_t b = c[3].key < c[2].key ? 3 : 2;
        return first + (c[b].key < c[a].key ? b : a);
    }
    const std::int32_t end = m_used;
    std::int32_t least = first;
    for (std::int32_t i = first + 1; i < end; ++i) {
        if (m_entries[i].key < m_entries[least].key) least = i;
    }
    return least;
}

inline void COpenList::Insert(std::int32_t vertex, float f) {
    const std::uint32_t insertion = TakeInsertionNumber();
    SiftUp(m_used++, Entry{KeyOf(f, insertion), vertex});
}

inline void COpenList::Lower(std::int32_t vertex, float f) {
    const std::uint32_t insertion = TakeInsertionNumber();
    SiftUp(m_places[vertex], Entry{KeyOf(f, insertion), vertex});
}

inline void COpenList::RemoveFirst() {
    m_places[m_entries[0].vertex] = -1;
    const Entry last = m_entries[--m_used];
    if (m_used == 0) return;
    std::int32_t at = 0;
    for (;;) {
        const std::int32_t first = at * kArity + 1;
        if (first >= m_used) break;
        const std::int32_t least = LeastChild(first);
        Place(at, m_entries[least]);
        at = least;
    }
    SiftUp(at, last);
}

}  // namespace Tavo
