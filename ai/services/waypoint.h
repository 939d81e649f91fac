// One stop of a designer-made route: where to go, how to move there ("walk",
// "run", "jump" or "crouch") and an optional one-line script to run on
// arrival. Both texts are always NUL-terminated within their arrays.
#pragma once

#include "ai/core/classes/base_object.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CWaypoint : public CBaseObject {
public:
    static constexpr std::size_t kMoveSize = 8;
    static constexpr std::size_t kScriptSize = 64;

    // A new waypoint walks to the origin and runs no script.
    CWaypoint();
    CWaypoint(const CWaypoint&) = default;
    CWaypoint& operator=(const CWaypoint&) = default;

    // Both texts are cut to fit and terminated.
    void SetMove(const char* move);
    void SetScript(const char* script);

    CVec3 position;
    char move[kMoveSize] = {};
    char script[kScriptSize] = {};
};

}  // namespace Tavo
