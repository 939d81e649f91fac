#pragma once
// A level description as the boxes the AI host stub casts its rays against:
// each floor a slab whose top is the ground (y = 0), each solid less its
// cuts (walls with their doorways open), so that the graph generator walks
// the level the game plays in.
#include <string>
#include <vector>

#include "ai/core/engine/vec3.h"
#include "tests/support/aihost/host_world.h"

namespace qfgraph {

// Depth of the slab under a floor: deeper than any downward test of a
// walker reaches from standing height.
constexpr float kFloorDepth = 1.0f;

struct LevelBoxes {
    std::vector<aihost::Box> boxes;
    // The mark "player_start" lifted to standing height, or the centre of
    // the first floor when the level has no such mark.
    Tavo::CVec3 start;
};

// Parses a level text into *out; false with *error ("line N: ..." from the
// level reader, or what else is wrong) when it cannot be read.
bool ReadLevelBoxes(const std::string& text, float standingHeight, LevelBoxes* out, std::string* error);

}  // namespace qfgraph
