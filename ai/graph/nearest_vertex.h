// The nearest-vertex queries over a graph: the plain nearest vertex
// (city-block distance over every vertex), the nearest within the graph's
// radius that a body of the entity's width reaches in a straight line, and
// the same over the candidates of the find-nearest data. With `needsOut` a
// vertex without outgoing edges is passed over, with `needsIn` one without
// incoming edges.
#pragma once

namespace Tavo {

class CEntity;
class CFindNearestData;
class CGraphVertex;
class CSpatialGraph;
class CVec3;

// Stops at a vertex at distance 0; the first wins on ties.
CGraphVertex* FindNearestVertex(CSpatialGraph* graph, const CVec3& position, bool needsOut, bool needsIn);

// A tolerance of -1 ignores heights; otherwise a vertex may lie at most 2t
// below the position and 1.5t above it. When no vertex is clear, the
// nearest one is answered without the clearance test.
CGraphVertex* FindNearestVisibleVertexInRadius(CSpatialGraph* graph, const CVec3& position, CEntity* entity,
                                               float heightTolerance, bool needsOut, bool needsIn);

// The first 1000 candidates of the data's box, by distance: the first clear
// one, else the first that passes the flags.
CGraphVertex* FindNearestVisibleVertex(const CVec3& position, CEntity* entity, float heightWindow,
                                       CFindNearestData* data, bool needsOut, bool needsIn);

}  // namespace Tavo
