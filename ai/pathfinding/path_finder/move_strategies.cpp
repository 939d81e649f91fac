// The move strategies: straight towards the point, around a static
// obstacle by two probe rays, around moving entities, or stop and replan.
// A direction that cannot be normalised (a point at the entity's position,
// colliders that cancel out) leaves the move's direction as it was, so no
// NaN heading reaches the host.
#include <cmath>

#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/engine/world.h"
#include "ai/pathfinding/path_finder/path_finder_strategy.h"

namespace Tavo {
namespace {

// Flags passed to the host ray casts in InvisibleMove.
constexpr int kRayFlags = 2;

float Distance(const CVec3& a, const CVec3& b) { return std::sqrt(Vec3LengthSquared(Vec3Subtract(a, b))); }

}  // namespace

// Heads straight at the point with the vertical component dropped after normalising, so a climbing
// direction gives a shorter vector. Outside the slow-down distance it moves at full speed, inside
// it at half speed. Example with the defaults: a point 2 m away is approached at full speed as a
// sub-goal (1 m limit), but at half speed when it is exactly the goal (3 m limit).
bool VisibleMove(CPathFinderState& finder, CPathFinderMove& move, const CVec3& point) {
    CVec3 direction;
    if (NormalizeInto(Vec3Subtract(point, finder.position), direction)) {
        direction.y = 0.0f;
        move.direction = direction;
    }
    const bool toGoal = point.x == finder.goal.x && point.y == finder.goal.y && point.z == finder.goal.z;
    const float slowDown = toGoal ? finder.distGoalSlowDown : finder.distSlowDown;
    move.speed = Distance(point, finder.position) > slowDown ? finder.GetMaxSpeed() : finder.GetMaxSpeed() * 0.5f;
    return true;
}

bool InvisibleMove(CPathFinderState& finder, CPathFinderMove& move, const CVec3& point) {
    move.speed = finder.GetMaxSpeed();
    CVec3 u;
    // A point at the entity's position has no direction: full speed, direction left as it was.
    if (!NormalizeInto(Vec3Subtract(point, finder.position), u)) return true;
    const float reach = 5.0f * GetOneMeter();
    const CVec3 centre = Vec3Add(finder.position, Vec3Scale(u, reach));
    const CVec3 r = Vec3Cross(u, CVec3::UnitY);
    const float l = reach / 3.0f;
    const CVec3 left = Vec3Add(centre, Vec3Scale(r, l));
    const CVec3 right = Vec3Subtract(centre, Vec3Scale(r, l));
    const CRayHit first = RayCast(finder.position, left, finder.entity, kRayFlags);
    CVec3 target = left;
    if (first.fraction != 1.0f) {
        const CRayHit second = RayCast(finder.position, right, finder.entity, kRayFlags);
        if (second.fraction == 1.0f || !(second.fraction < first.fraction)) target = right;
    }
    // The chosen direction keeps the y component of the probe line.
    NormalizeInto(Vec3Subtract(target, finder.position), move.direction);
    return true;
}

// Halts, pulls the sub-goal onto the entity's position and sets forceReplan, so the next Step call
// asks for a new path.
bool StopAndRelaunchPath(CPathFinderState& finder, CPathFinderMove& move, const CVec3&) {
    move.speed = 0.0f;
    finder.subGoal = finder.position;
    finder.forceReplan = true;
    return true;
}

// Solves a·t² + b·t + c = 0 and keeps the smaller root. With a = 0 (no relative velocity) it
// solves the linear case, and it returns false when there is no real root or b is also 0. Example:
// a=1, b=-4, c=3 gives roots 3 and 1, so time 1.
bool SolveCollisionTime(float a, float b, float c, float& time) {
    if (a != 0.0f) {
        const float discriminant = b * b - 4.0f * a * c;
        if (discriminant < 0.0f) return false;
        const float root = std::sqrt(discriminant);
        const float t1 = (root - b) / (2.0f * a);
        const float t2 = (-b - root) / (2.0f * a);
        time = t1 < t2 ? t1 : t2;
        return true;
    }
    if (b == 0.0f) return false;
    time = -c / b;
    return true;
}

// Assumes both entities keep their current velocities. With relative position p and relative
// velocity rel, |p + rel·t|² = radius² gives the quadratic's a=|rel|², b=2p·rel, c=|p|²−radius².
// Only entities carrying the path-finder flag, within five own widths and in front of the facing
// are tested. A contact must fall between timeMinTrigger and both timeMaxTrigger and the time to
// reach the point.
void DetectDynamicCollisions(CPathFinderState& finder, const CVec3& point) {
    finder.avoiding = false;
    finder.smallestCollisionTime = 1e6f;
    finder.colliderCount = 0;
    CEntity* self = finder.entity;
    CWorld* world = self != nullptr ? self->GetWorld() : nullptr;
    if (world == nullptr || world->GetEntities() == nullptr) return;
    const float ownWidth = finder.GetWidth();
    const float ownSpeed = self->GetSpeed();
    const CVec3 vs = Vec3Scale(self->GetDirection(), ownSpeed);
    // A standing entity would divide by zero, so it gets a very large time to target, and only
    // timeMaxTrigger limits it.
    const float timeToTarget = ownSpeed != 0.0f ? Distance(finder.position, point) / ownSpeed : 10000.0f;
    for (CPooledListNode* node = world->GetEntities()->First(); node != nullptr; node = CPooledList::Next(node)) {
        auto* other = static_cast<CEntity*>(node->item);
        if (other == nullptr || other == self || (other->GetFlags() & finder.pathFinderFlag) == 0 ||
            finder.pathFinderFlag == 0) {
            continue;
        }
        const CVec3 p = Vec3Subtract(other->GetPosition(), finder.position);
        if (std::sqrt(Vec3LengthSquared(p)) > 5.0f * ownWidth) continue;
        CVec3 towards;
        if (!NormalizeInto(p, towards) || !(Vec3Dot(towards, self->GetDirection()) > 0.0f)) continue;
        const auto* attribute = static_cast<const CEntityWidth*>(other->GetAttribute(&CEntityWidth::Descriptor()));
        const float otherWidth = attribute != nullptr ? attribute->value : 0.0f;
        const CVec3 rel = Vec3Subtract(Vec3Scale(other->GetDirection(), other->GetSpeed()), vs);
        // Contact is 1.5 times the mean width; example: widths 1 and 1 give a radius of 1.5.
        const float radius = 1.5f * (ownWidth + otherWidth) / 2.0f;
        float time = 0.0f;
        if (!SolveCollisionTime(Vec3LengthSquared(rel), 2.0f * Vec3Dot(p, rel), Vec3LengthSquared(p) - radius * radius,
                                time) ||
            !(time < finder.timeMaxTrigger && time < timeToTarget && time > finder.timeMinTrigger)) {
            continue;
        }
        finder.colliders[finder.colliderCount++] = other;
        if (time < finder.smallestCollisionTime) {
            finder.smallestCollisionTime = time;
            finder.avoiding = true;
        }
        // Stops scanning once the collider array is full, so later entities are not tested.
        if (finder.colliderCount >= CPathFinderState::kMaxColliders) break;
    }
}

// Blends the direction to the point (weight dynRatioAttrRep) with the perpendicular side (weight 1
// − dynRatioAttrRep). The cross-product sign picks the side lying on the same side as the mean
// direction away from the colliders. Example: the default 0.5 gives equal parts, about 45° off the
// point direction.
void ComputeAvoidDirection(CPathFinderState& finder, const CVec3& point) {
    CVec3 sum;
    for (std::int32_t i = 0; i < finder.colliderCount; ++i) {
        sum = Vec3Add(sum, Vec3Subtract(finder.position, finder.colliders[i]->GetPosition()));
    }
    // Colliders that cancel out give no side: m stays zero and the sign +1.
    CVec3 m;
    if (finder.colliderCount > 0) NormalizeInto(Vec3Divide(sum, static_cast<float>(finder.colliderCount)), m);
    CVec3 g;
    if (!NormalizeInto(Vec3Subtract(point, finder.position), g)) {
        // At the point there is nothing to steer towards: keep facing.
        if (finder.entity != nullptr) finder.avoidDirection = finder.entity->GetDirection();
        return;
    }
    const float sign = Vec3Cross(g, m).y >= 0.0f ? 1.0f : -1.0f;
    const CVec3 side = Vec3Scale(Vec3Cross(CVec3::UnitY, g), sign);
    const float k = finder.dynRatioAttrRep;
    NormalizeInto(Vec3Add(Vec3Scale(g, k), Vec3Scale(side, 1.0f - k)), finder.avoidDirection);
}

// Within about 45° of the current facing (dot above 0.7) it takes the avoid direction at full
// speed; otherwise it steers to the unnormalised average of the two at half speed.
bool AvoidMove(CPathFinderState& finder, CPathFinderMove& move) {
    const CVec3 facing = finder.entity != nullptr ? finder.entity->GetDirection() : CVec3();
    if (Vec3Dot(facing, finder.avoidDirection) > 0.7f) {
        move.direction = finder.avoidDirection;
        move.speed = finder.GetMaxSpeed();
    } else {
        move.direction = Vec3Scale(Vec3Add(finder.avoidDirection, facing), 0.5f);
        move.speed = finder.GetMaxSpeed() * 0.5f;
    }
    return true;
}

// A fresh detection recomputes the avoid direction and restarts a window of dynDelayTime. While
// the window lasts, the last avoid direction is kept even with no collider, and VisibleMove
// resumes only after it ends.
bool VisibleAvoidDynMove(CPathFinderState& finder, CPathFinderMove& move, const CVec3& point) {
    DetectDynamicCollisions(finder, point);
    const double now = AiGetTime();
    if (finder.avoiding) {
        ComputeAvoidDirection(finder, point);
        finder.avoidActive = true;
        finder.avoidEndTime = now + finder.dynDelayTime;
        return AvoidMove(finder, move);
    }
    if (finder.avoidActive) {
        if (finder.avoidEndTime < now) {
            finder.avoidActive = false;
        } else {
            return AvoidMove(finder, move);
        }
    }
    return VisibleMove(finder, move, point);
}

}  // namespace Tavo
