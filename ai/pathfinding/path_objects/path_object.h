// ai/pathfinding/path_objects/ holds entities that take over graph edges,
// their listeners and manager.
//
// An entity that takes over graph edges: it can price an edge instead of the
// constraint, veto passing, drive the entity along the edge, allow or refuse
// replanning, report accidents and tell path finders that something changed.
// Edges carry a stack of path objects, newest first: each linked-edge record
// keeps the object that held the edge before this one. Registered in the
// entity family as "CPathObject" without creator; the class query and the
// host-state update are left to the derived class.
#pragma once

#include <cstdint>

#include "ai/core/entities/entity.h"
#include "ai/graph/graph_edge.h"

namespace Tavo {

class CActionClass;
class CConstraint;
class CGraphEdge;
class CPathObjectManager;
class CSpatialGraph;
struct CPathSegment;

class CPathObject : public CEntity {
public:
    static constexpr std::int32_t kDefaultLinkedEdgeMax = 25;

    struct LinkedEdge {
        CSpatialGraph* graph;
        CGraphEdge* edge;
        // The object that held the edge before this one (null when none).
        CPathObject* below;
    };

    CPathObject(const char* name, void* hostData);
    // Releases the records; the entity part goes with the base.
    ~CPathObject() override;

    // "LinkedEdgeMax" when present (0 becomes 1; a negative or unreadable
    // value fails), the records, and the world's path-object manager.
    bool Init(CXmlNode* node) override;

    // The cost of an edge linked to this object: by default the
    // constraint's.
    virtual bool EdgeCost(CEntity* entity, const CGraphEdge& edge, CConstraint* constraint, float& cost);
    virtual bool CanPass(CEntity* entity, const CVec3& position, const CVec3& point);
    // 1 when the object set the entity's actions itself; by default 0, with
    // the target the path point and `advance` set within one world meter
    // (squared distance below OneMeter).
    virtual int Follow(CEntity* entity, const CVec3& pathPoint, CActionClass* actions, bool& advance,
                       CVec3& target);
    virtual int AllowReplan(CEntity* entity);
    virtual bool CheckAccident(CEntity* entity);
    // Calls every listener matching the filter (null: all), when the object
    // knows the manager.
    virtual void NotifyChanged(CEntity* filter);
    virtual std::int32_t GetSegmentCount();
    virtual const CPathSegment* GetSegments();
    virtual void BindGraph(CSpatialGraph* graph);
    virtual bool LinkEdge(CSpatialGraph* graph, CGraphEdge* edge);
    virtual bool UnlinkEdge(CSpatialGraph* graph, CGraphEdge* edge);
    virtual void UnlinkAll();
    virtual void OnGraphUnbound(CSpatialGraph* graph);
    virtual void OnEdgeUnlinked(CSpatialGraph* graph, CGraphEdge* edge);

    std::int32_t GetLinkedEdgeCount() const { return m_linkedCount; }
    std::int32_t GetLinkedEdgeMax() const { return m_linkedMax; }
    const LinkedEdge* GetLinkedEdges() const { return m_linked; }
    CPathObjectManager* GetManager() const { return m_manager; }

    static const CEntityDescriptor& Descriptor();

private:
    // The record of this object for the edge; null when none.
    const LinkedEdge* FindRecord(const CGraphEdge* edge) const;
    LinkedEdge* FindRecord(const CGraphEdge* edge);

    LinkedEdge* m_linked = nullptr;
    std::int32_t m_linkedCount = 0;
    std::int32_t m_linkedMax = kDefaultLinkedEdgeMax;
    CPathObjectManager* m_manager = nullptr;
};

// The path object linked to the edge, or null (inline: the search asks for
// every edge it expands).
inline CPathObject* GetEdgePathObject(const CGraphEdge& edge) {
    return static_cast<CPathObject*>(edge.GetData().linkedPathObject);
}

}  // namespace Tavo
