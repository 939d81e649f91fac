/*
 * Keeps a route's waypoints in an engine-memory array whose slots are made with placement new and
 * destroyed one by one. InsertWaypoint shifts in place while there is room and otherwise grows by
 * kCapacityStep through Grow; Reserve sizes the array once for a known count; each waypoint an
 * insertion moves is reported through OnWaypointMoved.
 */
#include "ai/services/path_way.h"

#include <new>

#include "ai/core/memory/ai_memory.h"

namespace Tavo {
namespace {

// Waypoint arrays live in engine memory: `count` default waypoints, or null
// when the byte size would wrap or memory is out.
CWaypoint* NewWaypoints(std::int32_t count) {
    const auto n = static_cast<std::size_t>(count);
    // A count of zero or below gives no array.
    if (count <= 0 || n > SIZE_MAX / sizeof(CWaypoint)) return nullptr;
    void* memory = AiAlloc(n * sizeof(CWaypoint));
    if (memory == nullptr) return nullptr;
    auto* waypoints = static_cast<CWaypoint*>(memory);
    // Every slot up to the capacity is constructed, so later assignment and the per-slot
    // destruction are valid on all of them.
    for (std::size_t i = 0; i < n; ++i) ::new (&waypoints[i]) CWaypoint();
    return waypoints;
}

void DeleteWaypoints(CWaypoint* waypoints, std::int32_t count) {
    if (waypoints == nullptr) return;
    // Given the capacity, not the waypoint count, so that it matches the constructed slots.
    for (std::int32_t i = 0; i < count; ++i) waypoints[i].~CWaypoint();
    AiFree(waypoints);
}

}  // namespace

CPathWay::~CPathWay() { DeleteWaypoints(m_waypoints, m_capacity); }

void CPathWay::OnWaypointMoved(std::int32_t, std::int32_t) {}

void CPathWay::SetCyclic(bool cyclic) { m_cyclic = cyclic; }

bool CPathWay::InsertWaypoint(const CWaypoint& waypoint, std::int32_t index) {
    // With 3 waypoints, kAppend inserts at index 3.
    if (index == kAppend) index = m_count;
    if (index < 0 || index > m_count) return false;
    // The waypoint may be one of ours, which the shift below overwrites.
    const CWaypoint copy = waypoint;
    if (m_count == m_capacity) {
        if (!Grow(copy, index)) return false;
    } else {
        // Shifted from the top down so that no waypoint is overwritten before it has moved.
        for (std::int32_t i = m_count; i > index; --i) m_waypoints[i] = m_waypoints[i - 1];
        m_waypoints[index] = copy;
    }
    // Example: inserting at 1 among 3 waypoints reports 2 to 3, then 1 to 2.
    for (std::int32_t i = m_count - 1; i >= index; --i) OnWaypointMoved(i, i + 1);
    ++m_count;
    return true;
}

bool CPathWay::Grow(const CWaypoint& waypoint, std::int32_t index) {
    // Keeps the capacity within INT32_MAX; the capacity goes 0, 5, 10 as the array fills.
    if (m_capacity > INT32_MAX - kCapacityStep) return false;
    const std::int32_t capacity = m_capacity + kCapacityStep;
    CWaypoint* grown = NewWaypoints(capacity);
    if (grown == nullptr) return false;
    // The new waypoint is placed while copying into the new array, so no second shift is needed.
    for (std::int32_t i = 0; i < index; ++i) grown[i] = m_waypoints[i];
    grown[index] = waypoint;
    for (std::int32_t i = index; i < m_count; ++i) grown[i + 1] = m_waypoints[i];
    // The old array is released only after the copy, so when allocation fails the route is left as
    // it was.
    DeleteWaypoints(m_waypoints, m_capacity);
    m_waypoints = grown;
    m_capacity = capacity;
    return true;
}

bool CPathWay::Reserve(std::int32_t capacity) {
    if (capacity <= m_capacity) return true;
    CWaypoint* waypoints = NewWaypoints(capacity);
    if (waypoints == nullptr) return false;
    for (std::int32_t i = 0; i < m_count; ++i) waypoints[i] = m_waypoints[i];
    DeleteWaypoints(m_waypoints, m_capacity);
    m_waypoints = waypoints;
    m_capacity = capacity;
    return true;
}

}  // namespace Tavo
