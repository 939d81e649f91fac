// The walk every per-graph data class uses over a graph's vertices and
// edges. Concrete visitors keep their state in their own fields.
#pragma once

namespace Tavo {

class CGraphEdge;
class CGraphVertex;
class CSpatialGraph;

class CGraphVisitor {
public:
    virtual void BeginVertices(CSpatialGraph*) {}
    virtual void BeginEdges(CSpatialGraph*) {}
    // False stops the walk.
    virtual bool VisitVertex(CGraphVertex* vertex) = 0;
    virtual bool VisitEdge(CGraphEdge* edge) = 0;

protected:
    // Visitors live on the stack of their walk and are never deleted
    // through this base.
    ~CGraphVisitor() = default;
};

}  // namespace Tavo
