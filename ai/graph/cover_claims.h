// ai/graph/ holds spatial graphs, their per-graph data and the searches over
// them.
//
// One soldier to a cover point: the graph vertices entities have taken as
// the place they hide at (a hide agent's destination, an attack-team
// member's cover vertex). A holder (the agent or team that took it) keeps
// at most one vertex per entity: taking another gives the first back. An
// entity that leaves its world gives back every vertex held for it, and the
// claims end with the world (they live as long as the engine's entity
// callbacks).
#pragma once

#include <cstdint>

namespace Tavo {

class CEntity;
class CSpatialGraph;

// Takes the vertex for the entity on the holder's behalf, in place of what
// the holder held for it before; false (nothing changed) when another
// entity holds the vertex, or when there is no room to note it.
bool ClaimCover(const void* holder, const CEntity* entity, const CSpatialGraph* graph, std::int32_t vertex);
// Gives back what the holder holds for the entity (nothing held: nothing).
void ReleaseCover(const void* holder, const CEntity* entity);
// Whether an entity other than `entity` holds the vertex.
bool IsCoverTakenByOther(const CSpatialGraph* graph, std::int32_t vertex, const CEntity* entity);
// The entity holding the vertex, null for none.
const CEntity* CoverHolder(const CSpatialGraph* graph, std::int32_t vertex);

}  // namespace Tavo
