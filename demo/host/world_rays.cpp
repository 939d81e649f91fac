/*
 * Adapts the AI's ray and segment services to a replaceable table of world queries. Each function
 * answers "nothing hit" for null or equal end points before asking anything, converts the host
 * points to graphics vectors, and asks the installed table, or the game world's own when none is
 * installed. SetWorldRayQueries stores only the pointer, so the table it names must stay alive
 * while it is installed.
 */
#include "demo/host/world_rays.h"

#include "demo/host/game_world_queries.h"

namespace {

const CWorldRayQueries* gQueries = nullptr;

QfVector3 Vector(const Tavo::CHostPoint& point) { return QfVector3{point.x, point.y, point.z}; }

bool SamePoint(const Tavo::CHostPoint& a, const Tavo::CHostPoint& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

void SetWorldRayQueries(const CWorldRayQueries* queries) { gQueries = queries; }
const CWorldRayQueries& WorldRayQueries() { return gQueries != nullptr ? *gQueries : GameWorldQueries(); }

bool SkipsShapes(int kind) { return kind == 1; }

float GameWorldRayCast(const Tavo::CHostPoint* from, const Tavo::CHostPoint* to, Tavo::CEntity*, int kind,
                       float length, Tavo::CHostPoint* normalOut) {
    if (from == nullptr || to == nullptr || SamePoint(*from, *to)) return length;
    float fraction = 0.0f;
    QfVector3 normal{0.0f, 0.0f, 0.0f};
    // A false answer means no hit: the full length comes back and normalOut keeps its old value.
    if (!WorldRayQueries().segment(Vector(*from), Vector(*to), SkipsShapes(kind), &fraction, &normal)) {
        return length;
    }
    if (normalOut != nullptr) *normalOut = Tavo::CHostPoint{normal.x, normal.y, normal.z};
    // The fraction scales the caller's length, e.g. a hit at fraction 0.25 with length 40 answers
    // 10.
    return fraction * length;
}

int GameWorldSegmentClear(const Tavo::CHostPoint* from, const Tavo::CHostPoint* to, Tavo::CEntity*, int kind) {
    if (from == nullptr || to == nullptr || SamePoint(*from, *to)) return 1;
    // The query answers whether something was hit, so its answer is inverted to give 1 for a clear
    // segment.
    return WorldRayQueries().segment(Vector(*from), Vector(*to), SkipsShapes(kind), nullptr, nullptr) ? 0 : 1;
}

int GameWorldThickSegmentClear(const Tavo::CHostPoint* from, const Tavo::CHostPoint* to, float radius,
                               Tavo::CEntity*, int kind) {
    if (from == nullptr || to == nullptr || SamePoint(*from, *to)) return 1;
    return WorldRayQueries().thickSegment(Vector(*from), Vector(*to), radius, SkipsShapes(kind)) ? 0 : 1;
}
