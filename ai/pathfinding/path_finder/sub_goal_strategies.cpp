// The stop condition and the two ways of advancing the sub-goal.
#include <cmath>

#include "ai/core/brains/constraint.h"
#include "ai/core/entities/entity.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_vertex.h"
#include "ai/pathfinding/path_finder/path_finder_strategy.h"
#include "ai/pathfinding/path_objects/path_object.h"

namespace Tavo {
namespace {

// Exact float equality with no tolerance; SimpleCheck uses it to see whether the sub-goal has
// already been set to the goal itself.
bool SameVec(const CVec3& a, const CVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

float Distance(const CVec3& a, const CVec3& b) { return std::sqrt(Vec3LengthSquared(Vec3Subtract(a, b))); }

// False when the path entry before point `index` carries a path object
// that does not let the entity pass towards that point.
bool MayPassTo(CPathFinderState& finder, std::int32_t index) {
    // Index 0 has no entry before it, and an index past the last point has no point, so both count
    // as passable; with count 4, only indexes 1 to 3 consult pathObjects[0] to [2].
    if (index < 1 || index > finder.path.count - 1) return true;
    CPathObject* object = finder.path.pathObjects[index - 1];
    return object == nullptr || object->CanPass(finder.entity, finder.position, finder.path.positions[index]);
}

// The constraint's cost of going straight from a to b, over a temporary
// edge as long as the distance.
bool StraightCost(CPathFinderState& finder, const CVec3& a, const CVec3& b, float& cost) {
    if (finder.constraint == nullptr) return false;
    // The vertices and the edge live on the stack only for this call, so the constraint must not
    // keep pointers to them after it returns.
    CGraphVertex from{CVertexData(a)};
    CGraphVertex to{CVertexData(b)};
    const float length = Distance(a, b);
    CGraphEdge edge{CEdgeData(length, length)};
    edge.SetEnds(&from, &to);
    return finder.constraint->EdgeCost(finder.entity, edge, cost);
}

// The next point after `index`, or the goal after the last one.
void AdvanceSubGoal(CPathFinderState& finder) {
    // Past the last point the index stays where it is and the sub-goal becomes the goal, which
    // SimpleCheck's first test then catches on every later call.
    if (finder.subGoalIndex + 1 < finder.path.count) {
        ++finder.subGoalIndex;
        finder.subGoal = finder.path.positions[finder.subGoalIndex];
    } else {
        finder.subGoal = finder.goal;
    }
}

}  // namespace

// Height is judged apart from the ground plane; goalVector (3, 0.5, 4) gives a horizontal length
// of 5, so the finder stops only when distGoal is above 5 and maxDeltaHeight above 0.5.
bool SimpleStopCondition(CPathFinderState& finder) {
    const CVec3& v = finder.goalVector;
    return std::sqrt(v.x * v.x + v.z * v.z) < finder.distGoal && std::fabs(v.y) < finder.maxDeltaHeight;
}

bool SimpleCheck(CPathFinderState& finder) {
    // Once the sub-goal is the goal, or the object before the sub-goal bars the way, the sub-goal
    // is kept as it is.
    if (SameVec(finder.subGoal, finder.goal)) return true;
    if (!MayPassTo(finder, finder.subGoalIndex)) return true;
    if (finder.path.count <= 0) return false;
    // The index is resynchronised with the path point nearest the current sub-goal before the
    // distance is measured.
    finder.subGoalIndex = finder.path.FindNearestPoint(finder.subGoal);
    // The sub-goal advances only once the entity is within distStop of it.
    if (Distance(finder.position, finder.subGoal) >= finder.distStop) return true;
    AdvanceSubGoal(finder);
    finder.MarkNewSubGoalDone();
    return true;
}

bool ComplexCheck(CPathFinderState& finder) {
    // While waiting, only the simple one-step advance is used.
    if (finder.waiting) return SimpleCheck(finder);
    // After a shortcut to the goal, or without both graph ends, the sub-goal is left alone.
    if (finder.goalShortcut || finder.startVertex == nullptr || finder.goalVertex == nullptr) return true;
    const CPathBuffer& path = finder.path;
    if (path.count <= 0) return true;
    const std::int32_t found = path.FindNearestPoint(finder.subGoal);
    if (found < 0) return true;
    finder.subGoalIndex = found;
    finder.subGoal = path.positions[found];
    const std::int32_t last = path.count - 1;
    const CVec3& position = finder.position;
    std::int32_t d = found;
    std::int32_t skipped = 0;
    // Skips ahead point by point while the next point is within distSubgoalMax and maxDeltaHeight,
    // canGo accepts it, and the straight run costs no more than the detour through the current
    // point.
    while (d != last) {
        if (!MayPassTo(finder, d)) return true;
        const CVec3& next = path.positions[d + 1];
        if (Distance(next, position) > finder.distSubgoalMax || std::fabs(next.y - position.y) > finder.maxDeltaHeight ||
            finder.canGo == nullptr || !finder.canGo(finder, next)) {
            break;
        }
        float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;
        // c1 prices current point to next, c2 position to current point, c3 position straight to
        // next; any cost the constraint cannot give ends the skipping.
        if (!StraightCost(finder, path.positions[d], next, c1) || !StraightCost(finder, position, path.positions[d], c2) ||
            !StraightCost(finder, position, next, c3) || !(c2 + c1 >= c3)) {
            break;
        }
        ++d;
        // At most nbMaxSubgoal points are skipped per call.
        if (++skipped >= finder.nbMaxSubgoal) break;
    }
    // The goal itself is tried only when the walk reached the last point without hitting the skip
    // limit.
    if (skipped < finder.nbMaxSubgoal && d == last && Distance(finder.goal, position) <= finder.distSubgoalMax &&
        std::fabs(finder.goal.y - position.y) <= finder.maxDeltaHeight) {
        if (finder.canGo != nullptr && finder.canGo(finder, finder.goal)) {
            float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;
            // Unlike the loop, the detour must be strictly dearer than the straight run; equal
            // costs keep the last path point.
            if (StraightCost(finder, path.positions[d], finder.goal, c1) &&
                StraightCost(finder, position, path.positions[d], c2) && StraightCost(finder, position, finder.goal, c3) &&
                c2 + c1 > c3) {
                finder.subGoal = finder.goal;
                finder.goalShortcut = true;
            }
        } else if (Distance(position, path.positions[d]) < finder.distStop) {
            finder.subGoal = finder.goal;
            finder.goalShortcut = true;
        }
    }
    // With nothing skipped, the index moves one point on only when the entity is already within
    // distStop of the found point; otherwise no new sub-goal is marked.
    if (d == found) {
        if (d != last && Distance(position, path.positions[d]) < finder.distStop) ++d;
        if (d == found) return true;
    }
    finder.subGoalIndex = d;
    // With a shortcut the sub-goal stays the goal, while the index still records the last path
    // point reached.
    if (!finder.goalShortcut) finder.subGoal = path.positions[d];
    finder.MarkNewSubGoalDone();
    return true;
}

}  // namespace Tavo
