// Whether the entity may go straight to a point: visibility, holes in the
// ground on the way, and the find-vertex strategies.
#include <cmath>
#include <initializer_list>

#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/graph/nearest_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/path_finder/path_finder_strategy.h"

namespace Tavo {
namespace {

// Flag sets passed to the host's segment tests: 2 for the thick segment test of VisibleGo, 1 for
// the downward ground probes.
constexpr int kThickSegmentFlags = 2;
constexpr int kGroundFlags = 1;

// True when the probe from `top` straight down by `depth` meets no ground.
bool MissesGround(CPathFinderState& finder, const CVec3& top, float depth) {
    // The probe runs along negative y only, so "down" here means decreasing y.
    const CVec3 bottom(top.x, top.y - depth, top.z);
    return IsSegmentClear(top, bottom, finder.entity, kGroundFlags);
}

}  // namespace

CGraphVertex* NearestVertex(CPathFinderState& finder, const CVec3& point, bool start, bool goal) {
    return FindNearestVertex(finder.graph, point, start, goal);
}

CGraphVertex* LocallyVisibleVertex(CPathFinderState& finder, const CVec3& point, bool start, bool goal) {
    return FindNearestVisibleVertexInRadius(finder.graph, point, finder.entity, finder.maxDeltaHeight, start, goal);
}

// Depends on the graph's find-nearest data, which CPathFinder::SetGraph looks up; without it no
// vertex is found, which is why CPathFinder::Init refuses this strategy on such a graph through
// CheckFindVertexData.
CGraphVertex* NearestVertexOpt(CPathFinderState& finder, const CVec3& point, bool start, bool goal) {
    if (finder.findNearest == nullptr) return nullptr;
    return FindNearestVisibleVertex(point, finder.entity, finder.maxDeltaHeight, finder.findNearest, start, goal);
}

// Tests from the entity's current position with the entity's width, not a thin line, so a gap
// narrower than the entity can fail the test.
bool VisibleGo(CPathFinderState& finder, const CVec3& point) {
    return IsThickSegmentClear(finder.position, point, finder.entity, kThickSegmentFlags, finder.GetWidth());
}

// The default for both canGo and moveModeCheck, so by default Step always takes the simple move
// towards the sub-goal.
bool AlwaysGo(CPathFinderState&, const CVec3&) { return true; }

// The ground probes run only once the straight segment has passed the visibility test.
bool VisibleWithoutHoleGo(CPathFinderState& finder, const CVec3& point) {
    return VisibleGo(finder, point) && !DetectHole(finder, point);
}

// No probing when the sub-goal is the final goal, when no path point has been passed yet (index 0
// or -1), or when the entity still lies along the edge it has been following. Otherwise a hole
// sets holeCounter to 2, which Step counts down as the sub-goal advances.
bool HoleCheck(CPathFinderState& finder, const CVec3& point) {
    const std::int32_t i = finder.subGoalIndex;
    if ((finder.subGoal.x == finder.goal.x && finder.subGoal.y == finder.goal.y && finder.subGoal.z == finder.goal.z) ||
        i == 0 || i == -1) {
        return true;
    }
    if (i > 0 && i < finder.path.count) {
        const CVec3& previous = finder.path.positions[i - 1];
        const CVec3 s = Vec3Subtract(finder.path.positions[i], previous);
        const CGraphEdge* edge = finder.graph != nullptr ? finder.graph->GetEdge(finder.path.edges[i - 1]) : nullptr;
        // Prefers the edge's stored length and falls back to the straight distance between the two
        // path points when there is no graph or no edge.
        const float length = edge != nullptr ? edge->GetData().length : std::sqrt(Vec3LengthSquared(s));
        if (length != 0.0f) {
            const CVec3 w = Vec3Subtract(finder.position, previous);
            // along is the entity's projection onto the edge from its previous point, and
            // |(s×w).y|/length is its sideways offset in the x-z plane. Example: an edge
            // (0,0,0)→(10,0,0) with the entity at (4,0,0.5) gives along 4 and offset 5/10 = 0.5.
            const float along = Vec3Dot(w, s) / length;
            // Inside the edge's span, with distStop of slack behind its start, and within
            // holeDistToEdge of it: the entity is on a graph edge, so it is taken as having no
            // hole.
            if (-finder.distStop <= along && along <= length &&
                std::fabs(Vec3Cross(s, w).y) / length < finder.holeDistToEdge) {
                return true;
            }
        }
    }
    if (DetectHole(finder, point)) {
        finder.holeCounter = 2;
        return false;
    }
    return true;
}

// Probes two lines parallel to the move, one on each side, each offset by the width times
// widthRatioForHoleDetection. Each line gets samples at 0 and one meter from its start, then one
// halfway through the rest. A sample probes down holeHeight plus half the entity's height (one
// meter without a height attribute); the middle sample probes with 1.2 × holeHeight. Example: a 6
// m line is sampled at 0, 1 and 1 + 5/2 = 3.5 m.
bool DetectHole(CPathFinderState& finder, const CVec3& point) {
    const CVec3 v = Vec3Subtract(point, finder.position);
    CVec3 side;
    // A point straight above or below the entity has no horizontal side vector, so it reports no
    // hole.
    if (!NormalizeInto(Vec3Cross(v, CVec3::UnitY), side)) return false;
    side = Vec3Scale(side, finder.GetWidth() * finder.widthRatioForHoleDetection);
    const auto* height = finder.entity != nullptr
                             ? static_cast<const CEntityHeight*>(finder.entity->GetAttribute(&CEntityHeight::Descriptor()))
                             : nullptr;
    const float h = height != nullptr ? height->value * 0.5f : GetOneMeter();
    const float step = GetOneMeter();
    for (float sign : {1.0f, -1.0f}) {
        const CVec3 offset = Vec3Scale(side, sign);
        const CVec3 a = Vec3Add(finder.position, offset);
        const CVec3 b = Vec3Add(point, offset);
        CVec3 dir;
        const float length = std::sqrt(Vec3LengthSquared(Vec3Subtract(b, a)));
        if (!NormalizeInto(Vec3Subtract(b, a), dir)) return false;
        float t = 0.0f;
        for (int sample = 0; sample < 2; ++sample) {
            if (t > length) return false;
            if (MissesGround(finder, Vec3Add(a, Vec3Scale(dir, t)), finder.holeHeight + h)) return true;
            t += step;
        }
        if (t > length) return false;
        const CVec3 middle = Vec3Add(a, Vec3Scale(dir, t + (length - t) / 2.0f));
        if (MissesGround(finder, middle, 1.2f * finder.holeHeight + h)) return true;
    }
    return false;
}

}  // namespace Tavo
