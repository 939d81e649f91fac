// A designer-made route: waypoints in route order, whether it starts again
// after the last one, and the route's own name. Read from a "Halvern Path
// Way" block and not changed afterwards; agents read the waypoints.
//
// The block, little-endian: the 16-byte header (compared without regard to
// letter case), version 1, the name length L (0 to 255), L name bytes, the
// cyclic byte, then opcode records ending with opcode 0:
//   1-4   move walk/run/jump/crouch to x, y, z (3 floats): starts a waypoint
//   11    pause t (float)      12  rotate by a (float)   13  orient to a (float)
//   14    a 64-byte script, cut to 63 characters when it has no terminator
//   other opcodes carry no operand and are skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/core/classes/base_object.h"
#include "ai/services/waypoint.h"

namespace Tavo {

class CXmlNode;
class IBlockInput;

constexpr char kPathWayHeader[] = "Halvern Path Way";
constexpr std::size_t kPathWayHeaderLength = sizeof kPathWayHeader - 1;
constexpr std::uint32_t kPathWayVersion = 1;
static_assert(kPathWayHeaderLength == 16);

class CPathWay : public CBaseObject {
public:
    static constexpr std::size_t kNameSize = 256;
    static constexpr std::int32_t kCapacityStep = 5;
    static constexpr std::int32_t kAppend = -2;

    CPathWay() = default;
    // Destroys the waypoint array.
    ~CPathWay() override;
    CPathWay(const CPathWay&) = delete;
    CPathWay& operator=(const CPathWay&) = delete;

    // Called for every waypoint an insertion moved, from the last one down.
    virtual void OnWaypointMoved(std::int32_t from, std::int32_t to);
    virtual void SetCyclic(bool cyclic);

    // Inserts a copy of the waypoint before `index` (kAppend: after the
    // last). False for an index above the count or below 0 (other than
    // kAppend), or when the array cannot grow; nothing changes then.
    bool InsertWaypoint(const CWaypoint& waypoint, std::int32_t index);

    // From a "RawData" block through the current world's raw-data source;
    // false without one, when the block does not open, or when it is bad.
    bool Read(const CXmlNode* rawData);
    // The same from any source. On failure the count is 0.
    bool ReadBlock(IBlockInput& in);

    std::int32_t GetCount() const { return m_count; }
    std::int32_t GetCapacity() const { return m_capacity; }
    bool IsCyclic() const { return m_cyclic; }
    const char* GetName() const { return m_name; }
    // Null for an index outside 0 .. count - 1.
    const CWaypoint* GetWaypoint(std::int32_t index) const {
        return index >= 0 && index < m_count ? &m_waypoints[index] : nullptr;
    }

private:
    bool Grow(const CWaypoint& waypoint, std::int32_t index);
    // Room for `capacity` waypoints in one array; false, with nothing
    // changed, when it cannot be made.
    bool Reserve(std::int32_t capacity);
    bool ReadRoute(IBlockInput& in);

    CWaypoint* m_waypoints = nullptr;
    std::int32_t m_count = 0;
    bool m_cyclic = false;
    char m_name[kNameSize] = {};
    std::int32_t m_capacity = 0;
};

}  // namespace Tavo
