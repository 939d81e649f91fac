// ai/pathfinding/constraints/ holds path constraints, heuristics and the
// descriptors that register them.
//
// The dangers a path constraint keeps away from: at most 20 points and 20
// entities, filled by the game. Adding beyond the limit is refused.
#pragma once

#include <cstdint>

#include "ai/core/engine/vec3.h"

namespace Tavo {

class CEntity;

template <class T>
class TDangerList {
public:
    static constexpr std::int32_t kCapacity = 20;

    // False when the list is full.
    bool Add(const T& item) {
        if (m_count >= kCapacity) return false;
        m_items[m_count++] = item;
        return true;
    }
    void Clear() { m_count = 0; }
    std::int32_t GetCount() const { return m_count; }
    const T& Get(std::int32_t index) const { return m_items[index]; }

private:
    T m_items[kCapacity] = {};
    std::int32_t m_count = 0;
};

using CDangerPoints = TDangerList<CVec3>;
using CDangerEntities = TDangerList<CEntity*>;

}  // namespace Tavo
