/*
 * Registers the wandering agent under "CWanderAgent" and runs it. Init resets its state and finds
 * the brain's path finder, and ReadParam binds a named graph from the world's graph manager.
 * Prepare picks the first random vertex. Each ThinkStep clears the agent's action set and asks the
 * path finder for the next move towards that vertex, through its container when one is known. When
 * the entity arrives, or when no move is found, it draws another vertex. m_destinationIndex stays
 * -1 until a pick succeeds.
 */
#include "ai/agents/wander_agent.h"

#include "ai/agents/goto_agent.h"
#include "ai/core/brains/action.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/engine/engine.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/point_mapper.h"
#include "ai/graph/spatial_graph.h"
#include "ai/graph/vertex_target.h"
#include "ai/services/named_object_list.h"
#include "platform/crt/rand.h"

namespace Tavo {
namespace {

CAgent* CreateWanderAgent(CBrain* brain) { return new CWanderAgent(brain); }

const CAgentDescriptor gDescriptor("CWanderAgent", CreateWanderAgent);

// Draws repeated on empty slots before the pick gives up.
constexpr int kMaxDraws = 16;

}  // namespace

const CAgentDescriptor& CWanderAgent::Descriptor() { return gDescriptor; }
const CAgentDescriptor* CWanderAgent::GetClass() const { return &gDescriptor; }

// m_graph is cleared before the children are read because a "Graph" child sets it. A configuration
// that is accepted still fails when the brain has no path finder. A configuration with no "Graph"
// child passes here, but Prepare then refuses.
bool CWanderAgent::Init(CXmlNode* node) {
    m_destination = CVec3();
    m_destinationIndex = -1;
    m_reached = false;
    m_pathFinder = FindBrainPathFinder(GetBrain());
    m_graph = nullptr;
    return ConfigureFromChildren(*this, node) && HasPathFinder();
}

// Only a "Graph" child is accepted. Any other tag, a missing manager or an unknown name refuses
// the child, which fails Init through ConfigureFromChildren.
bool CWanderAgent::ReadParam(CXmlNode* node) {
    if (node == nullptr || !AsciiEqualNoCase(node->GetTag(), "Graph")) return false;
    CGraphManager* manager = GetWorldGraphManager();
    const char* name = node->GetValue();
    CSpatialGraph* graph = manager != nullptr && name != nullptr ? manager->FindGraph(name) : nullptr;
    if (graph == nullptr) return false;
    SetGraph(graph);
    return true;
}

void CWanderAgent::SetGraph(CSpatialGraph* graph) {
    m_graph = graph;
    CGraphLinks links;
    // The graph's links supply the container; ThinkStep reads 0xFFFF as no container and then
    // steers towards the plain point.
    LookUpGraphLinks(graph, links);
    m_container = links.container;
}

bool CWanderAgent::HasPathFinder() const { return m_pathFinder != nullptr; }

bool CWanderAgent::PickDestination() {
    // Indexes run over every slot, so that a graph with empty slots still
    // reaches its last vertices; an empty slot is drawn again, and an empty
    // graph has nothing to draw (the modulo would divide by zero).
    const std::int32_t count = m_graph != nullptr && m_graph->GetVertexCount() > 0 ? m_graph->GetLastVertexIndex() + 1 : 0;
    // With last index 9, count is 10 and rand() % 10 draws slots 0 to 9.
    if (count <= 0) return false;
    for (int draw = 0; draw < kMaxDraws; ++draw) {
        const std::int32_t index = qfcrt::rand() % count;
        // An empty slot is drawn again, up to kMaxDraws times. If every draw misses, the previous
        // destination is kept and false is returned.
        if (CGraphVertex* vertex = m_graph->GetVertex(index)) {
            m_destinationIndex = index;
            m_destination = vertex->GetPosition();
            return true;
        }
    }
    return false;
}

bool CWanderAgent::Prepare() {
    if (m_graph == nullptr) return false;
    // Only the first pick happens here; later picks come from ThinkStep.
    if (m_destinationIndex < 0) return PickDestination();
    return true;
}

void CWanderAgent::Think() { ThinkStep(); }

bool CWanderAgent::ThinkStep() {
    CActionClass* actions = GetActionClass();
    // Clearing first means flags left set by the previous step are not copied into the brain's
    // set.
    if (actions != nullptr) actions->ClearActions();
    if (m_graph == nullptr || m_pathFinder == nullptr) return false;
    bool moved = false;
    CGraphVertex* vertex = m_graph->GetVertex(m_destinationIndex);
    // A vertex that cannot be found falls back to the stored point, so a failed first pick still
    // steers towards the zero vector set in Init.
    if (m_container == 0xFFFF || vertex == nullptr) {
        moved = m_pathFinder->FindNextMove(m_destination);
    } else {
        moved = m_pathFinder->FindNextMove(CVertexTarget(vertex, m_container));
    }
    if (moved) {
        CopyPathFinderActions(actions, *m_pathFinder);
        // Arrival triggers a new pick in the same step, so the next step already heads for the new
        // vertex.
        m_reached = m_pathFinder->IsArrived();
        if (m_reached) PickDestination();
    } else {
        // A failed move is treated like an unreachable goal: another vertex is drawn and the
        // arrival flag is lowered.
        PickDestination();
        m_reached = false;
    }
    return true;
}

}  // namespace Tavo
