// ai/pathfinding/perception/ holds the entity managers, entity-pair tables and
// sounds.
//
// What an entity manager knows about one other entity: when its visibility
// and its other facts are next refreshed, its distance, and whether it is
// visible, behind a blocked line of sight, heard, an enemy.
#pragma once

#include <cstdint>

namespace Tavo {

struct CEntityInfo {
    float nextVisibilityTime = 0.0f;  // frame time
    float nextInformationTime = 0.0f;
    float distance = 0.0f;
    std::uint8_t visible = 0;
    std::uint8_t lineOfSightBlocked = 0;
    std::uint8_t heard = 0;
    std::uint8_t enemy = 0;
};

}  // namespace Tavo
