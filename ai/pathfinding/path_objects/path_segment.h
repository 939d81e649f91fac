// ai/pathfinding/path_objects/ holds entities that take over graph edges,
// their listeners and manager.
//
// A segment a path object reports to the graph generator: two points.
#pragma once

#include "ai/core/engine/vec3.h"

namespace Tavo {

struct CPathSegment {
    CVec3 a;
    CVec3 b;
};

}  // namespace Tavo
