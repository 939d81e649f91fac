/*
 * Turns the navigation text into settings and patrol routes, lays a walkable graph over the
 * level's floors, and checks the routes against both. ParseNavigation fills a Navigation, which
 * BuildFloorGraph then reads for its spacing, height, clearance and body. CanStand is the shared
 * standing test: the graph uses it to place its vertices, and CheckRoutes uses it to judge each
 * waypoint. CheckRouteStops needs a graph that BuildFloorGraph has already built, since it matches
 * stops against that graph's vertices.
 */
#include "tools/ai_content/navigation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "ai/services/route_stops.h"

namespace qfaicontent {
namespace {

// The AI keeps vertex and edge indices in 16 bits; stay well below.
constexpr std::size_t kMostVertices = 30000;
// Edges are stored once in each direction, so this bound allows at most 15000 links between
// neighbouring vertices.
constexpr std::size_t kMostEdges = 30000;
// Feet a little above the floor, so the floor itself is no obstacle.
constexpr float kFeet = 0.05f;

// Always returns false, so every caller can report a fault and leave with a single return
// statement.
bool Fail(std::string* error, int line, const std::string& what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// The whole word must parse as a number: "1.5m" is refused because end does not reach '\0', and
// words such as "inf" are refused by the isfinite test.
bool ReadNumber(std::istringstream& words, float* value) {
    std::string word;
    if (!(words >> word)) return false;
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// True only when the line has nothing left after the words already read.
bool NoMoreWords(std::istringstream& words) {
    std::string extra;
    return !(words >> extra);
}

// Opcodes 1 to 4 are the moves; the parser and both checks depend on "opcode <= 4" to tell a move
// from a script.
const std::map<std::string, std::int8_t>& StepOpcodes() {
    static const std::map<std::string, std::int8_t> opcodes = {
        {"walk", 1}, {"run", 2}, {"jump", 3}, {"crouch", 4}, {"pause", 11}, {"rotate", 12}, {"orient", 13}};
    return opcodes;
}

}  // namespace

// *out is reset first; on failure it keeps whatever was parsed before the faulty line.
bool ParseNavigation(const std::string& text, Navigation* out, std::string* error) {
    *out = Navigation{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::size_t hash = line.find('#');
        // Comments are removed before the blank test, so a line holding only spaces and a comment
        // is skipped.
        if (hash != std::string::npos) line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // Only the line's first character decides between a route step and a top-level statement.
        const bool indented = line[0] == ' ' || line[0] == '\t';
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (indented) {
            if (out->routes.empty()) return Fail(error, number, "a route step outside a route");
            const auto op = StepOpcodes().find(word);
            if (op == StepOpcodes().end()) return Fail(error, number, "unknown route step '" + word + "'");
            RouteStep step;
            step.opcode = op->second;
            step.line = number;
            const bool move = step.opcode <= 4;
            if (move ? !(ReadNumber(words, &step.x) && ReadNumber(words, &step.z)) : !ReadNumber(words, &step.value)) {
                return Fail(error, number, move ? "a waypoint needs x and z" : "'" + word + "' needs a number");
            }
            if (!NoMoreWords(words)) return Fail(error, number, "more words than '" + word + "' takes");
            if (step.opcode == 11 && step.value < 0) return Fail(error, number, "a pause cannot be negative");
            Route& route = out->routes.back();
            // A non-move first step fails here, and this check must come before the next one,
            // which reads steps.back() and needs a step to exist.
            if (route.steps.empty() && !move) return Fail(error, number, "a route starts with a waypoint");
            // A waypoint holds one script: a second would silently replace
            // the first in the route's block.
            if (!move && route.steps.back().opcode > 4) {
                return Fail(error, number,
                            "a waypoint takes one of pause, rotate and orient, and line " +
                                std::to_string(route.steps.back().line) + " gave it one already");
            }
            route.steps.push_back(step);
            continue;
        }
        if (word == "route") {
            Route route;
            route.line = number;
            std::string mode;
            if (!(words >> route.name >> mode) || !NoMoreWords(words)) {
                return Fail(error, number, "route <name> cyclic|once");
            }
            if (mode != "cyclic" && mode != "once") return Fail(error, number, "a route is cyclic or once");
            if (route.name.size() > 255) return Fail(error, number, "a route name is at most 255 characters");
            for (const Route& other : out->routes) {
                if (other.name == route.name) return Fail(error, number, "route '" + route.name + "' given twice");
            }
            route.cyclic = mode == "cyclic";
            out->routes.push_back(route);
            continue;
        }
        // ReadNumber writes straight into the field, so the range checks below run on the stored
        // value.
        float* setting = word == "spacing" ? &out->spacing
                         : word == "height"  ? &out->height
                         : word == "clearance" ? &out->clearance
                         : word == "body"    ? &out->body
                                             : nullptr;
        if (setting == nullptr) return Fail(error, number, "unknown statement '" + word + "'");
        if (!ReadNumber(words, setting) || !NoMoreWords(words)) return Fail(error, number, "'" + word + "' needs one number");
        if (word == "spacing" && (*setting < 0.25f || *setting > 20.0f)) {
            return Fail(error, number, "the spacing lies from 0.25 to 20 metres");
        }
        // This covers height, clearance and body, which must lie in (0, 10]; the spacing has its
        // own range above.
        if (word != "spacing" && (*setting <= 0.0f || *setting > 10.0f)) {
            return Fail(error, number, "'" + word + "' lies above 0 and up to 10 metres");
        }
    }
    // An empty route can only be found once every line has been read; its header line is reported.
    for (const Route& route : out->routes) {
        if (route.steps.empty()) return Fail(error, route.line, "route '" + route.name + "' has no waypoint");
    }
    return true;
}

// A zero-length body path from (x, z) to itself tests whether the soldier's column at that point
// is clear.
bool CanStand(const LevelSolids& level, const Navigation& navigation, float x, float z) {
    return IsOnFloor(level, x, z) && !BodyPathHitsSolid(level, x, z, x, z, navigation.clearance, kFeet, navigation.body);
}

bool BuildFloorGraph(const LevelSolids& level, const Navigation& navigation, FloorGraph* out, std::string* error) {
    *out = FloorGraph{};
    if (level.floors.empty()) {
        *error = "the level has no floor";
        return false;
    }
    // The bounding box of all floors is the region the grid covers.
    float x0 = level.floors[0].x0, z0 = level.floors[0].z0, x1 = level.floors[0].x1, z1 = level.floors[0].z1;
    for (const qflevel::FloorSpec& f : level.floors) {
        x0 = std::min(x0, f.x0);
        z0 = std::min(z0, f.z0);
        x1 = std::max(x1, f.x1);
        z1 = std::max(z1, f.z1);
    }
    const float s = navigation.spacing;
    // A floor of 10 m with a spacing of 2 gives floor(5) = 5 columns; left is then the centre
    // minus 4, so the columns fall at centre-4 through centre+4, leaving 1 m on each side.
    const int columns = static_cast<int>(std::floor((x1 - x0) / s));
    const int rows = static_cast<int>(std::floor((z1 - z0) / s));
    // The raw grid may be up to four times the vertex bound, since many of its cells may not be
    // standable; the product is taken in double so it cannot overflow int.
    if (static_cast<double>(columns) * rows > 4.0 * kMostVertices) {
        *error = "the spacing is too fine for the level: too many graph vertices";
        return false;
    }
    // Cells centred on the grid, the grid centred on the floors' bounds.
    const float left = 0.5f * (x0 + x1) - 0.5f * s * static_cast<float>(columns - 1);
    const float top = 0.5f * (z0 + z1) - 0.5f * s * static_cast<float>(rows - 1);
    // Maps each grid cell to its vertex index in all, or to -1 where no soldier can stand.
    std::vector<std::int32_t> cell(static_cast<std::size_t>(columns) * rows, -1);
    std::vector<Point> all;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const float x = left + s * static_cast<float>(c), z = top + s * static_cast<float>(r);
            if (!CanStand(level, navigation, x, z)) continue;
            cell[static_cast<std::size_t>(r) * columns + c] = static_cast<std::int32_t>(all.size());
            all.push_back({x, navigation.height, z});
        }
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> links;
    const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};  // each neighbour pair once
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::int32_t a = cell[static_cast<std::size_t>(r) * columns + c];
            if (a < 0) continue;
            for (const auto& step : steps) {
                const int nc = c + step[0], nr = r + step[1];
                // Only the {-1, 1} step can make nc negative; nr never decreases.
                if (nc < 0 || nc >= columns || nr >= rows) continue;
                const std::int32_t b = cell[static_cast<std::size_t>(nr) * columns + nc];
                if (b < 0) continue;
                const Point& p = all[static_cast<std::size_t>(a)];
                const Point& q = all[static_cast<std::size_t>(b)];
                // Both ends can stand yet the midpoint lie off every floor, for example across a
                // gap between two floors; such a pair is not linked.
                if (!IsOnFloor(level, 0.5f * (p.x + q.x), 0.5f * (p.z + q.z))) continue;
                if (BodyPathHitsSolid(level, p.x, p.z, q.x, q.z, navigation.clearance, kFeet, navigation.body)) continue;
                links.emplace_back(a, b);
            }
        }
    }
    // The largest connected part.
    std::vector<std::int32_t> part(all.size(), -1);
    // An undirected adjacency list built from the one-way links.
    std::vector<std::vector<std::int32_t>> around(all.size());
    for (const auto& [a, b] : links) {
        around[static_cast<std::size_t>(a)].push_back(b);
        around[static_cast<std::size_t>(b)].push_back(a);
    }
    std::int32_t best = -1;
    std::size_t bestSize = 0;
    // A depth-first fill labels each part with its lowest vertex index; because the comparison is
    // strict, a tie keeps the earlier part.
    for (std::size_t v = 0; v < all.size(); ++v) {
        if (part[v] >= 0) continue;
        const auto label = static_cast<std::int32_t>(v);
        std::vector<std::int32_t> pending{label};
        part[v] = label;
        std::size_t size = 0;
        while (!pending.empty()) {
            const std::int32_t u = pending.back();
            pending.pop_back();
            ++size;
            for (std::int32_t w : around[static_cast<std::size_t>(u)]) {
                if (part[static_cast<std::size_t>(w)] < 0) {
                    part[static_cast<std::size_t>(w)] = label;
                    pending.push_back(w);
                }
            }
        }
        if (size > bestSize) {
            bestSize = size;
            best = label;
        }
    }
    // Kept vertices are renumbered in their original order, so the output stays in row-major grid
    // order.
    std::vector<std::int32_t> renumber(all.size(), -1);
    for (std::size_t v = 0; v < all.size(); ++v) {
        if (part[v] != best) continue;
        renumber[v] = static_cast<std::int32_t>(out->vertices.size());
        out->vertices.push_back(all[v]);
    }
    // Each kept link becomes two directed edges, so edges.size() is twice the link count.
    for (const auto& [a, b] : links) {
        const std::int32_t ra = renumber[static_cast<std::size_t>(a)], rb = renumber[static_cast<std::size_t>(b)];
        if (ra < 0 || rb < 0) continue;
        out->edges.emplace_back(ra, rb);
        out->edges.emplace_back(rb, ra);
    }
    if (out->vertices.size() < 2 || out->edges.empty()) {
        *error = "no two places of the floor a soldier can walk between";
        return false;
    }
    // This bound is checked after filtering, so a grid whose discarded islands exceed it still
    // passes when the largest part fits.
    if (out->vertices.size() > kMostVertices || out->edges.size() > kMostEdges) {
        *error = "the graph has " + std::to_string(out->vertices.size()) + " vertices and " +
                 std::to_string(out->edges.size()) + " edges; at most " + std::to_string(kMostVertices) +
                 " of each fit: use a larger spacing";
        return false;
    }
    return true;
}

// Only move steps are tested. A waypoint need not sit on a grid vertex; it only needs to pass the
// same standing test.
bool CheckRoutes(const LevelSolids& level, const Navigation& navigation, std::string* error) {
    for (const Route& route : navigation.routes) {
        for (const RouteStep& step : route.steps) {
            if (step.opcode > 4) continue;
            if (!CanStand(level, navigation, step.x, step.z)) {
                return Fail(error, step.line,
                            "route '" + route.name + "': a soldier cannot stand at (" + std::to_string(step.x) + ", " +
                                std::to_string(step.z) + ")");
            }
        }
    }
    return true;
}

// A stop is a move whose next step is a script. Every vertex is offered to the stop, and IsOnPoint
// gives the verdict; Describe writes the fault text into the 320-byte buffer.
bool CheckRouteStops(const Navigation& navigation, const FloorGraph& graph, std::string* error) {
    for (const Route& route : navigation.routes) {
        for (std::size_t i = 0; i + 1 < route.steps.size(); ++i) {
            const RouteStep& step = route.steps[i];
            if (step.opcode > 4 || route.steps[i + 1].opcode <= 4) continue;
            Tavo::CRouteStop stop(step.x, step.z);
            for (const Point& v : graph.vertices) stop.Offer(v.x, v.z);
            if (stop.IsOnPoint()) continue;
            char what[320];
            return Fail(error, step.line, stop.Describe(route.name.c_str(), what, sizeof what));
        }
    }
    return true;
}

}  // namespace qfaicontent
