/*
 * Turns a level text into LevelBoxes. ParseLevel reads the records, and CutSolids splits each
 * solid by the level's cuts. Each floor becomes a slab kFloorDepth deep just under y = 0, followed
 * by one box per cut piece. The start point is then chosen from the first floor or the
 * player_start mark.
 */
#include "tools/graph_generator/level_boxes.h"

#include "tools/level_generator/level_description.h"
#include "tools/level_generator/level_faces.h"

namespace qfgraph {

bool ReadLevelBoxes(const std::string& text, float standingHeight, LevelBoxes* out, std::string* error) {
    qflevel::LevelDescription level;
    if (!ParseLevel(text, &level, error)) return false;
    bool complete = true;
    const std::vector<qflevel::Piece> pieces = qflevel::CutSolids(level, qflevel::kMostPieces, &complete);
    // When CutSolids reports its pieces incomplete, the level is refused instead of being walked
    // with partial geometry.
    if (!complete) {
        *error = "the cuts split the solids into too many pieces";
        return false;
    }
    out->boxes.clear();
    for (const qflevel::FloorSpec& floor : level.floors) {
        out->boxes.push_back({{floor.x0, -kFloorDepth, floor.z0}, {floor.x1, 0.0f, floor.z1}});
    }
    for (const qflevel::Piece& piece : pieces) {
        out->boxes.push_back({{piece.lo[0], piece.lo[1], piece.lo[2]}, {piece.hi[0], piece.hi[1], piece.hi[2]}});
    }
    if (level.floors.empty()) {
        *error = "the level has no floor";
        return false;
    }
    const qflevel::FloorSpec& first = level.floors.front();
    out->start = Tavo::CVec3(0.5f * (first.x0 + first.x1), standingHeight, 0.5f * (first.z0 + first.z1));
    // The mark's y is raised by standingHeight, as the floor centre's ground is.
    for (const qflevel::MarkSpec& mark : level.marks) {
        if (mark.name == "player_start") out->start = Tavo::CVec3(mark.x, mark.y + standingHeight, mark.z);
    }
    return true;
}

}  // namespace qfgraph
