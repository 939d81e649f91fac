#include "demo/host/game_world_queries.h"

namespace {

// Until the game world answers segment queries, the level is empty.
bool NoSegmentHit(const QfVector3&, const QfVector3&, bool, float*, QfVector3*) { return false; }
bool NoThickSegmentHit(const QfVector3&, const QfVector3&, float, bool) { return false; }

const CWorldRayQueries kGameWorldQueries = {NoSegmentHit, NoThickSegmentHit};

}  // namespace

const CWorldRayQueries& GameWorldQueries() { return kGameWorldQueries; }
