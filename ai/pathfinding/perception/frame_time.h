// ai/pathfinding/perception/ holds the entity managers, entity-pair tables and
// sounds.
//
// The clock of the perception services: the time manager's frame start, 0
// without a world.
#pragma once

#include "ai/core/engine/time_manager.h"

namespace Tavo {

inline float GetFrameTime() {
    const CTimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetFrameStart() : 0.0f;
}

}  // namespace Tavo
