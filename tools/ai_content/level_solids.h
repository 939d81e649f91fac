// A level description as the solids the AI content is computed against:
// every solid after its cuts (walls with their doorways open), the props as
// boxes turned about y, and a slab under each floor: what the graph's
// clearance and the routes are checked against. Floors are where soldiers
// walk. (The access ways are seen with the game's own test in the generated
// world instead.)
#pragma once

#include <string>
#include <vector>

#include "tools/level_generator/level_description.h"

namespace qfaicontent {

struct Point {
    float x = 0, y = 0, z = 0;
};

// A box of half sizes around a centre, turned by yaw degrees about y
// (0 for the axis-aligned solids).
struct Solid {
    Point centre;
    Point half;
    float cosYaw = 1, sinYaw = 0;
    bool floorSlab = false;
};

struct LevelSolids {
    std::vector<Solid> solids;
    std::vector<qflevel::FloorSpec> floors;
    std::vector<qflevel::MarkSpec> marks;
};

// Depth of the slab under a floor: below anything a segment test reaches.
constexpr float kFloorSlabDepth = 1.0f;

// Parses the description and builds its solids; false with *error
// ("line N: ..." from the level reader, or what else is wrong).
bool ReadLevelSolids(const std::string& text, LevelSolids* out, std::string* error);

// Whether the segment a-b meets a solid (end points equal: never).
bool SegmentHitsSolid(const LevelSolids& level, const Point& a, const Point& b);
// The fraction along a-b of the first solid it meets; above 1 when none.
float SegmentHitFraction(const LevelSolids& level, const Point& a, const Point& b);
// Whether a body of the radius, standing on the floor with its feet at
// `feetY` and its head at `headY`, moving from a to b (horizontally), would
// touch a solid other than the floor slabs.
bool BodyPathHitsSolid(const LevelSolids& level, float ax, float az, float bx, float bz, float radius, float feetY,
                       float headY);
// Whether (x, z) lies on a floor (edges included).
bool IsOnFloor(const LevelSolids& level, float x, float z);

}  // namespace qfaicontent
