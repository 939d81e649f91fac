/*
 * Adapts the framework's game world to the two function pointers of CWorldRayQueries; each query
 * answers false while gWorld is null.
 */
#include "demo/host/game_world_queries.h"

#include "framework/application/framework_globals.h"
#include "framework/world/game_world.h"

namespace {

// Nothing is hit while there is no game world.
bool WorldSegment(const QfVector3& start, const QfVector3& end, bool skipShapes, float* fraction, QfVector3* normal) {
    // When there is no world, fraction and normal are not written here, so callers must not read
    // them after a false answer.
    return gWorld != nullptr && gWorld->IntersectSegment(start, end, skipShapes, fraction, normal, nullptr);
}

bool WorldThickSegment(const QfVector3& start, const QfVector3& end, float radius, bool skipShapes) {
    return gWorld != nullptr && gWorld->IntersectThickSegment(start, end, radius, skipShapes);
}

const CWorldRayQueries kGameWorldQueries = {WorldSegment, WorldThickSegment};

}  // namespace

const CWorldRayQueries& GameWorldQueries() { return kGameWorldQueries; }
