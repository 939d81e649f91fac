#pragma once
// The clumps of the level's furniture, authored in world units:
// - the switch's four buttons, "models/boutonvert.qfm" (green),
//   "models/boutonrouge.qfm" (red), "models/boutonverton.qfm" and
//   "models/boutonrougeon.qfm" (lit): flat square buttons 0.4 m across and
//   0.1 m deep along x, for a wall facing -x or +x, shown at the switch's
//   position (green) and 0.5 m below it (red), the dark one and the lit one
//   of a colour in the same place;
// - "models/lift.qfm": the lift's steel platform, a box of the platform
//   body's half sizes (1 x 0.1 x 1 m), which its body places.
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/core/maths/vector.h"

namespace qfcontent {

constexpr QfVector3 kButtonHalfSize = {0.05f, 0.2f, 0.2f};
constexpr QfVector3 kLiftPlatformHalfSize = {1.0f, 0.1f, 1.0f};

struct ClumpFile {
    std::string name;  // under the content folder
    std::vector<uint8_t> bytes;
};

// The four button clumps and the lift platform, by file name; a clump's
// bytes are empty when the engine could not make it. Need a started engine
// with the world plug-in family.
std::vector<ClumpFile> FurnitureClumps();

}  // namespace qfcontent
