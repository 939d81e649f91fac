// What the frame benchmarks over the generated arena share: the level's
// description in the source tree and four fixed views of it.
#pragma once

#include <cstdlib>
#include <string>

#include "graphics/core/maths/vector.h"

namespace qfbench {

struct ArenaCamera {
    QfVector3 eye;
    float yaw, pitch;
};
// The yard, the south wall, the doorway and the back court.
inline constexpr ArenaCamera kArenaCameras[] = {
    {{0, 1.7f, -24}, 0.0f, -0.05f},
    {{0, 1.7f, -20}, 3.14159f, 0.0f},
    {{-14, 1.7f, 2}, 0.0f, 0.0f},
    {{8, 1.7f, -4}, 0.8f, -0.05f},
};

// QF_SOURCE_DIR names the source tree (the current folder without it).
inline std::string ArenaPath() {
    const char* source = std::getenv("QF_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/demo/content/arena.level";
}

}  // namespace qfbench
