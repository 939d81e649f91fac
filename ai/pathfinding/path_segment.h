// A segment a path object reports to the graph generator: two points.
#pragma once

#include "ai/core/vec3.h"

namespace Tavo {

struct CPathSegment {
    CVec3 a;
    CVec3 b;
};

}  // namespace Tavo
