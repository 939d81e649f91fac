// The navigation source of the game's AI content: how the graph over the
// walkable floor is laid out and the routes the patrols follow. One
// statement a line ('#' starts a comment):
//
//   spacing <metres>        distance between neighbouring graph vertices
//   height <metres>         vertex height above the floor (where the AI
//                           places a soldier's entity: half its height)
//   clearance <metres>      a soldier's radius: vertices and edges keep it
//                           from every solid
//   body <metres>           a soldier's height (the column kept clear)
//   route <name> cyclic|once
//     walk|run|jump|crouch <x> <z>   a waypoint, at graph height
//     pause <seconds>
//     rotate <degrees>
//     orient <degrees>
//
// A route's steps are indented below it; its first step is a waypoint, and
// each waypoint takes at most one of pause, rotate and orient.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ai_content/level_solids.h"

namespace qfaicontent {

struct RouteStep {
    std::int8_t opcode = 0;  // 1-4 moves, 11 pause, 12 rotate, 13 orient
    float x = 0, z = 0;      // moves
    float value = 0;         // pause, rotate, orient
    int line = 0;
};

struct Route {
    std::string name;
    bool cyclic = true;
    std::vector<RouteStep> steps;
    int line = 0;
};

struct Navigation {
    float spacing = 2.0f;
    float height = 0.9f;
    float clearance = 0.4f;
    float body = 1.8f;
    std::vector<Route> routes;
};

// False with *error "line N: what" at the first fault.
bool ParseNavigation(const std::string& text, Navigation* out, std::string* error);

// Whether a soldier may stand at (x, z): on a floor, clear of every solid.
bool CanStand(const LevelSolids& level, const Navigation& navigation, float x, float z);

// The graph over the walkable floor: vertices on a square grid of the
// spacing where a soldier can stand, at graph height; edges both ways
// between the eight neighbours a soldier can walk between. Only the largest
// connected part is kept (islands, such as a lift shaft, are left out).
struct FloorGraph {
    std::vector<Point> vertices;
    std::vector<std::pair<std::int32_t, std::int32_t>> edges;  // from, to
};
// False with *error when nothing of the floor is walkable or the graph does
// not fit the 16-bit fields the AI keeps its indices in.
bool BuildFloorGraph(const LevelSolids& level, const Navigation& navigation, FloorGraph* out, std::string* error);

// Checks the routes against the level: every waypoint where a soldier can
// stand; false with *error "line N: what" for the first that is not.
bool CheckRoutes(const LevelSolids& level, const Navigation& navigation, std::string* error);

// Checks that every stop (a waypoint with a pause, rotate or orient) lies on
// a graph point, by the AI engine's own check (ai/services/route_stops.h),
// which the game runs again when it reads the data. False with *error "line
// N: what" (naming the nearest point) for the first that does not.
bool CheckRouteStops(const Navigation& navigation, const FloorGraph& graph, std::string* error);

}  // namespace qfaicontent
