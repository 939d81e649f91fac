/*
 * Gives path objects their base behaviour: each reads its record capacity from its XML, finds the
 * world's path-object manager, and keeps an array of linked-edge records, one per graph edge it
 * has taken over. LinkEdge pushes the object onto the edge's stack by storing the previous holder
 * in its record and making itself the edge's linkedPathObject; UnlinkEdge splices it out wherever
 * it sits, walking the other objects' records. UnlinkAll first reports each graph that updates
 * with path objects as unbound, then unlinks every record whose graph still exists. The virtual
 * hooks return neutral defaults for derived classes to override.
 */
#include "ai/pathfinding/path_objects/path_object.h"

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/config_number.h"
#include "ai/core/brains/constraint.h"
#include "ai/core/engine/engine.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_entry.h"
#include "ai/graph/graph_manager.h"
#include "ai/pathfinding/path_objects/path_object_listeners.h"
#include "ai/pathfinding/path_objects/path_object_manager.h"

namespace Tavo {
namespace {

const CEntityDescriptor gDescriptor("CPathObject", nullptr);


}  // namespace

const CEntityDescriptor& CPathObject::Descriptor() { return gDescriptor; }

CPathObject::CPathObject(const char* name, void* hostData) : CEntity(name, hostData) {}

CPathObject::~CPathObject() { AiFree(m_linked); }

bool CPathObject::Init(CXmlNode* node) {
    // Without a node or the attribute, the default of 25 records stays.
    long max = kDefaultLinkedEdgeMax;
    const char* text = node != nullptr ? node->GetAttribute("LinkedEdgeMax") : nullptr;
    if (text != nullptr) {
        max = ParseConfigInteger(text);
        // A negative capacity is a broken configuration.
        if (max < 0) return false;
        // Zero is raised to one, so the record array is never of size zero.
        if (max == 0) max = 1;
    }
    AiFree(m_linked);
    m_linkedCount = 0;
    m_linked = AiAllocArray<LinkedEdge>(static_cast<std::size_t>(max));
    // A null array with a capacity of 0 makes LinkEdge refuse every edge.
    if (m_linked == nullptr) {
        m_linkedMax = 0;
        return false;
    }
    m_linkedMax = static_cast<std::int32_t>(max);
    // The current world's service (not the entity's world, which it has
    // not joined yet).
    CWorld* world = Tavo::GetWorld();
    // A null manager leaves NotifyChanged silent.
    m_manager = world != nullptr
                    ? static_cast<CPathObjectManager*>(world->FindGlobalService(&CPathObjectManager::Descriptor()))
                    : nullptr;
    return true;
}

bool CPathObject::EdgeCost(CEntity* entity, const CGraphEdge& edge, CConstraint* constraint, float& cost) {
    // Without a constraint the edge is unpriced, and the search skips it.
    return constraint != nullptr && constraint->EdgeCost(entity, edge, cost);
}

bool CPathObject::CanPass(CEntity*, const CVec3&, const CVec3&) { return true; }

int CPathObject::Follow(CEntity* entity, const CVec3& pathPoint, CActionClass*, bool& advance, CVec3& target) {
    target = pathPoint;
    // False without an entity; a point 0.8 away gives 0.64, which advances only if GetOneMeter()
    // returns more than 0.64.
    advance = entity != nullptr &&
              Vec3LengthSquared(Vec3Subtract(pathPoint, entity->GetPosition())) < GetOneMeter();
    return 0;
}

int CPathObject::AllowReplan(CEntity*) { return 1; }

bool CPathObject::CheckAccident(CEntity*) { return false; }

void CPathObject::NotifyChanged(CEntity* filter) {
    if (m_manager != nullptr) NotifyPathObjectListeners(this, filter);
}

std::int32_t CPathObject::GetSegmentCount() { return 0; }

const CPathSegment* CPathObject::GetSegments() { return nullptr; }

void CPathObject::BindGraph(CSpatialGraph*) {}

// By default an unbound graph notifies every listener, since the filter is null.
void CPathObject::OnGraphUnbound(CSpatialGraph*) { NotifyChanged(nullptr); }

void CPathObject::OnEdgeUnlinked(CSpatialGraph*, CGraphEdge*) {}

// Linear scan of the records; the first match is returned.
const CPathObject::LinkedEdge* CPathObject::FindRecord(const CGraphEdge* edge) const {
    for (std::int32_t i = 0; i < m_linkedCount; ++i) {
        if (m_linked[i].edge == edge) return &m_linked[i];
    }
    return nullptr;
}

CPathObject::LinkedEdge* CPathObject::FindRecord(const CGraphEdge* edge) {
    // The non-const overload reuses the const search; casting away const is sound because the
    // object itself is not const.
    return const_cast<LinkedEdge*>(static_cast<const CPathObject*>(this)->FindRecord(edge));
}

bool CPathObject::LinkEdge(CSpatialGraph* graph, CGraphEdge* edge) {
    if (graph == nullptr || edge == nullptr) return false;
    // An edge this object already holds a record for is accepted again without a second record.
    if (GetEdgePathObject(*edge) != nullptr && FindRecord(edge) != nullptr) return true;
    if (m_linked == nullptr || m_linkedCount >= m_linkedMax) return false;
    // The record remembers the current holder, possibly null, before this object takes the edge;
    // linking A then B leaves B on the edge with B's record pointing to A.
    m_linked[m_linkedCount++] = LinkedEdge{graph, edge, GetEdgePathObject(*edge)};
    edge->GetData().linkedPathObject = this;
    return true;
}

bool CPathObject::UnlinkEdge(CSpatialGraph* graph, CGraphEdge* edge) {
    if (graph == nullptr || edge == nullptr) return false;
    LinkedEdge* mine = FindRecord(edge);
    if (mine == nullptr) return false;
    OnEdgeUnlinked(graph, edge);
    CPathObject* top = GetEdgePathObject(*edge);
    // On top, the edge now points to whatever this object covered.
    if (top == this) {
        edge->GetData().linkedPathObject = mine->below;
        return true;
    }
    // Walk down the stack from the top. A sound stack passes each object
    // once; a second pointer at half speed detects a stack that cycles.
    LinkedEdge* above = nullptr;
    CPathObject* slow = top;
    std::uint32_t steps = 0;
    // Each step moves one object down through that object's record for this edge; when this object
    // is reached, the record of the one above skips over it.
    for (CPathObject* object = top; object != nullptr; object = above->below) {
        if (object == this) {
            above->below = mine->below;
            return true;
        }
        above = object->FindRecord(edge);
        // An object in the stack without a record for the edge stops the walk, and nothing is
        // changed.
        if (above == nullptr) return false;
        // The slow pointer moves one object down every second step; meeting the next object of the
        // fast walk means the stack cycles.
        if ((++steps & 1u) == 0) {
            slow = slow->FindRecord(edge)->below;
            if (slow == above->below) return false;
        }
    }
    // The bottom was reached without meeting this object.
    return false;
}

void CPathObject::UnlinkAll() {
    // Without a graph manager nothing is unlinked and the records are kept.
    CGraphManager* graphs = GetWorldGraphManager();
    if (graphs == nullptr) return;
    const CNamedObjectList& list = graphs->GetList();
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        const auto* entry = static_cast<const CGraphEntry*>(list.GetEntry(i));
        // OnGraphUnbound fires once per such graph, so by default listeners hear of this object
        // that many times.
        if (entry->GetUpdateWithPathObjects()) OnGraphUnbound(entry->GetGraph());
    }
    for (std::int32_t i = 0; i < m_linkedCount; ++i) {
        // Records on graphs the manager no longer holds are dropped without touching their edges.
        if (graphs->HasGraph(m_linked[i].graph)) UnlinkEdge(m_linked[i].graph, m_linked[i].edge);
    }
    m_linkedCount = 0;
}

}  // namespace Tavo
