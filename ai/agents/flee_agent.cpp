/*
 * Moves an agent away from dangers, which are fixed points and watched entities. At most once per
 * compute interval, inside an aperiodic time-manager task, ComputeDestination finds the graph
 * vertex nearest the agent and runs Explore. Explore is a depth-limited search over out-edges that
 * scores each path by the mean summed distance to the dangers, reduced for every edge passing near
 * one; the best path's end becomes the destination. ThinkStep then asks the path finder for a move
 * there and stops on arrival. With StopWhenHidden, it also halts once a periodic check finds no
 * danger seeing the agent. Init sizes the danger storage from configuration, so dangers can be
 * added only after Init.
 */
#include "ai/agents/flee_agent.h"

#include <cmath>

#include "ai/core/brains/action.h"
#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/config/config_number.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/nearest_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "ai/graph/vertex_target.h"
#include "ai/pathfinding/perception/entity_manager.h"

namespace Tavo {
namespace {

CAgent* CreateFleeAgent(CBrain* brain) { return new CFleeAgent(brain); }

const CAgentDescriptor gDescriptor("CFleeAgent", CreateFleeAgent);

// Full 3D distance, height included.
float Distance(const CVec3& a, const CVec3& b) { return std::sqrt(Vec3LengthSquared(Vec3Subtract(a, b))); }

}  // namespace

const CAgentDescriptor& CFleeAgent::Descriptor() { return gDescriptor; }
const CAgentDescriptor* CFleeAgent::GetClass() const { return &gDescriptor; }

CFleeAgent::~CFleeAgent() { AiFree(m_points); }

CEntity* CFleeAgent::OwnEntity() const { return GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr; }

// Defaults are set before ConfigureFromChildren, so configuration overrides them. The point array
// and entity list are sized after it, from MaxPointsToFlee and MaxEntitiesToFlee.
bool CFleeAgent::Init(CXmlNode* node) {
    const float oneMeter = GetOneMeter();
    m_oneMeterSquared = oneMeter * oneMeter;
    m_destination = m_lastStartPosition = CVec3();
    m_startVertex = m_destinationVertex = nullptr;
    // Seen and valid at start, so the agent does not halt before the first visibility check or the
    // first computation.
    m_seen = m_destinationValid = true;
    m_started = false;
    m_maxDeltaHeight = oneMeter;
    m_pointCount = 0;
    m_computeInterval = 1.0f;
    m_pathLength = 2;
    m_stopWhenHidden = false;
    m_graph = nullptr;
    if (!ConfigureFromChildren(*this, node)) return false;
    AiFree(m_points);
    m_points = nullptr;
    // A size of 0 or less allocates no points, and AddPointToFlee then refuses every point.
    if (m_maxPoints > 0) {
        m_points = AiAllocArray<CVec3>(static_cast<std::size_t>(m_maxPoints));
        if (m_points == nullptr) return false;
    }
    if (!m_entities.Allocate(m_maxEntities)) return false;
    m_pathFinder = FindBrainPathFinder(GetBrain());
    m_entityManager = FindBrainEntityManager(GetBrain());
    CTimeManager* time = GetTimeManager();
    // A task id is -1 when the time manager or the named task is missing, and HasTasks rejects
    // that.
    m_checkTask = time != nullptr ? time->FindPeriodicTask("CFleeAgent::CheckDangerVisible") : -1;
    m_computeTask = time != nullptr ? time->FindAperiodicTask("CFleeAgent::ComputeDestination") : -1;
    m_nextComputeTime = 0.0f;
    return HasServices() && HasTasks();
}

bool CFleeAgent::ReadParam(CXmlNode* node) {
    const char* value = node != nullptr ? node->GetValue() : nullptr;
    if (value == nullptr) return false;
    const char* tag = node->GetTag();
    if (AsciiEqualNoCase(tag, "ComputeDestInterval")) return ReadFiniteReal(value, 1.0f, m_computeInterval);
    if (AsciiEqualNoCase(tag, "PathLength")) {
        // Taken as is, with no range check; Explore treats 0 or less as staying at the start
        // vertex.
        m_pathLength = static_cast<std::int32_t>(ParseConfigInteger(value));
        return true;
    }
    if (AsciiEqualNoCase(tag, "StopWhenHidden")) {
        // Anything but "No" (in any case) enables it: "no" disables, "false" enables.
        m_stopWhenHidden = !AsciiEqualNoCase(value, "No");
        return true;
    }
    if (AsciiEqualNoCase(tag, "MaxDeltaHeight")) return ReadFiniteReal(value, GetOneMeter(), m_maxDeltaHeight);
    if (AsciiEqualNoCase(tag, "Graph")) {
        CGraphManager* manager = GetWorldGraphManager();
        CSpatialGraph* graph = manager != nullptr ? manager->FindGraph(value) : nullptr;
        // An unknown graph name fails configuration.
        return graph != nullptr && SetGraph(graph);
    }
    if (AsciiEqualNoCase(tag, "MaxPointsToFlee")) {
        m_maxPoints = static_cast<std::int32_t>(ParseConfigInteger(value));
        return true;
    }
    if (AsciiEqualNoCase(tag, "MaxEntitiesToFlee")) {
        m_maxEntities = static_cast<std::int32_t>(ParseConfigInteger(value));
        return true;
    }
    return false;
}

// The start vertex is dropped because it belongs to the previous graph. The result is false only
// when there is no graph manager.
bool CFleeAgent::SetGraph(CSpatialGraph* graph) {
    m_graph = graph;
    m_startVertex = nullptr;
    return LookUpGraphLinks(graph, m_links);
}

bool CFleeAgent::AddPointToFlee(const CVec3& point) {
    if (m_points == nullptr || m_pointCount >= m_maxPoints) return false;
    m_points[m_pointCount++] = point;
    return true;
}

bool CFleeAgent::AddEntityToFlee(CEntity* entity) { return m_entities.Add(entity); }

// Keeps the allocations; only the counts reset.
void CFleeAgent::ClearDangers() {
    m_pointCount = 0;
    m_entities.Clear();
}

// Needs a graph and at least one danger.
bool CFleeAgent::Prepare() { return m_graph != nullptr && (m_pointCount > 0 || m_entities.GetCount() > 0); }

bool CFleeAgent::HasServices() const { return m_pathFinder != nullptr && m_entityManager != nullptr; }
bool CFleeAgent::HasTasks() const { return m_checkTask >= 0 && m_computeTask >= 0; }

float CFleeAgent::ScorePath(std::int32_t blocked, float distanceSum, std::int32_t depth) const {
    // The mean distance sum over the depth + 1 vertices of the path, divided by 10 per
    // near-passing edge plus 1. A sum of 30 at depth 2 scores 10 with no such edge and about 0.91
    // with one.
    return distanceSum / static_cast<float>(depth + 1) / (10.0f * static_cast<float>(blocked) + 1.0f);
}

void CFleeAgent::Think() { ThinkStep(); }

// A point sees the agent when the segment between them is clear. An entity does unless the entity
// manager reports its line of sight blocked, and an entity the manager knows nothing of counts as
// seeing.
bool CFleeAgent::IsSeenByDanger(CEntity* own) {
    for (std::int32_t i = 0; i < m_pointCount; ++i) {
        if (IsSegmentClear(own->GetPosition(), m_points[i], own, 1)) return true;
    }
    for (std::int32_t i = 0; i < m_entities.GetCount(); ++i) {
        const CEntityInfo* info = m_entityManager->GetEntityInfo(m_entities.Get(i));
        if (info == nullptr || info->lineOfSightBlocked == 0) return true;
    }
    return false;
}

bool CFleeAgent::ThinkStep() {
    CActionClass* actions = GetActionClass();
    if (actions != nullptr) actions->ClearActions();
    CEntity* own = OwnEntity();
    if (own == nullptr || m_pathFinder == nullptr || m_entityManager == nullptr) return false;
    // Until the first computation, the destination is where the agent already stands.
    if (!m_started) {
        m_destination = own->GetPosition();
        m_started = true;
    }
    CTimeManager* time = GetTimeManager();
    if (m_stopWhenHidden) {
        // Visibility is refreshed only when the periodic task is due for this entity; between
        // checks the last answer holds.
        if (time != nullptr && time->IsEntityTaskDue(m_checkTask, own)) m_seen = IsSeenByDanger(own);
        if (!m_seen) {
            m_destination = own->GetPosition();
            // It stays: halted, not coasting out of its cover.
            if (actions != nullptr) StopEntity(*actions, GetBrain());
            return true;
        }
    }
    const float now = AgentFrameStart();
    // When the time manager refuses the task slot, the next compute time is not advanced, so the
    // following think tries again.
    if (time != nullptr && now > m_nextComputeTime && time->BeginAperiodicTask(m_computeTask, own)) {
        m_destinationValid = ComputeDestination();
        time->EndAperiodicTask(m_computeTask, own);
        m_nextComputeTime = now + m_computeInterval;
    }
    if (!m_destinationValid) {
        if (actions != nullptr) StopEntity(*actions, GetBrain());
        return true;
    }
    // A vertex target is used when the graph has a point-mapper container and a vertex was chosen;
    // otherwise the destination position is used.
    const bool moved = m_links.container != 0xFFFF && m_destinationVertex != nullptr
                           ? m_pathFinder->FindNextMove(CVertexTarget(m_destinationVertex, m_links.container))
                           : m_pathFinder->FindNextMove(m_destination);
    if (!moved) return false;
    CopyPathFinderActions(actions, *m_pathFinder);
    // On arrival, the copied movement is overridden by a stop.
    if (m_pathFinder->IsArrived() && actions != nullptr) StopEntity(*actions, GetBrain());
    return true;
}

float CFleeAgent::DistanceSum(const CVec3& position) const {
    float sum = 0.0f;
    for (std::int32_t i = 0; i < m_pointCount; ++i) sum += Distance(position, m_points[i]);
    // Items below GetCount are not null, since Add refuses null and removed entities leave the
    // list.
    for (std::int32_t i = 0; i < m_entities.GetCount(); ++i) sum += Distance(position, m_entities.Get(i)->GetPosition());
    return sum;
}

bool CFleeAgent::ComputeDestination() {
    CEntity* own = OwnEntity();
    const CVec3 p = own->GetPosition();
    // Reset first, so a failed computation leaves the agent's own position as destination and no
    // vertex.
    m_destination = p;
    m_destinationVertex = nullptr;
    if (m_graph == nullptr) return false;
    // The start vertex is searched for again only when none is held or the agent moved more than
    // one meter since the last search (squared distances compared). A move of 0.8 m reuses it.
    if (m_startVertex == nullptr || Vec3LengthSquared(Vec3Subtract(p, m_lastStartPosition)) > m_oneMeterSquared) {
        // With find-nearest data, the search is limited by MaxDeltaHeight; otherwise the
        // graph-wide nearest vertex is taken.
        m_startVertex = m_links.findNearest != nullptr
                            ? FindNearestVisibleVertex(p, own, m_maxDeltaHeight, m_links.findNearest, false, false)
                            : FindNearestVertex(m_graph, p, true, false);
        m_lastStartPosition = p;
    }
    if (m_startVertex == nullptr) return false;
    CGraphVertex* best = nullptr;
    Explore(m_startVertex, 0, 0, DistanceSum(m_startVertex->GetPosition()), best);
    if (best == nullptr) return false;
    m_destination = best->GetPosition();
    m_destinationVertex = best;
    return true;
}

// Depth-first search over out-edges, up to m_pathLength edges. It returns the best score among
// this vertex's own path and every deeper one, and sets best to the vertex that ends the best
// path. There is no visited set, so a vertex reached by two routes is scored once per route. The
// shared budget of kMaxExploredVertices calls, reset at the root, bounds the work.
float CFleeAgent::Explore(CGraphVertex* vertex, std::int32_t depth, std::int32_t blocked, float sum,
                          CGraphVertex*& best) {
    // Depth 0 is the root call: the budget restarts, and m_explorations counts whole searches.
    if (depth == 0) {
        m_explored = 0;
        ++m_explorations;
    }
    ++m_explored;
    float bestScore = ScorePath(blocked, sum, depth);
    best = vertex;
    // At the depth or beyond it: a negative length explores nothing, where
    // waiting for equality would never end. Past the budget the paths not
    // yet tried are left out.
    if (depth >= m_pathLength || m_explored >= kMaxExploredVertices) return bestScore;
    for (std::int32_t e = 0; e < vertex->GetOutCount(); ++e) {
        const CGraphEdge* edge = vertex->GetOutEdge(e);
        CGraphVertex* next = edge != nullptr ? edge->GetTo() : nullptr;
        if (next == nullptr) continue;
        bool near = false;
        // An edge counts as near when it passes close to any point or any watched entity. One near
        // edge adds one to blocked for the whole path below it.
        for (std::int32_t i = 0; i < m_pointCount && !near; ++i) {
            near = PassesNear(vertex->GetPosition(), next->GetPosition(), m_points[i]);
        }
        for (std::int32_t i = 0; i < m_entities.GetCount() && !near; ++i) {
            near = PassesNear(vertex->GetPosition(), next->GetPosition(), m_entities.Get(i)->GetPosition());
        }
        // Checked again for each edge, since the recursive calls spend the same budget.
        if (m_explored >= kMaxExploredVertices) break;
        CGraphVertex* reached = nullptr;
        const float score = Explore(next, depth + 1, blocked + (near ? 1 : 0), sum + DistanceSum(next->GetPosition()),
                                    reached);
        // Strictly greater, so a tie keeps the shallower end.
        if (score > bestScore) {
            bestScore = score;
            best = reached;
        }
    }
    return bestScore;
}

// True when x lies within 2 meters of the line through a and b and its projection falls between
// them. Positions beyond either end do not count.
bool CFleeAgent::PassesNear(const CVec3& a, const CVec3& b, const CVec3& x) const {
    const float limit = 2.0f * GetOneMeter();
    const CVec3 q = Vec3Subtract(x, a);
    const CVec3 r = Vec3Subtract(b, a);
    const float length2 = Vec3LengthSquared(r);
    // An edge of no length is its start point: no direction to measure along.
    if (!(length2 > 0.0f)) return Vec3LengthSquared(q) < limit * limit;
    const CVec3 u = Vec3Scale(r, 1.0f / std::sqrt(length2));
    // t is x's projection along the edge, and l is the edge length.
    const float t = Vec3Dot(u, q);
    const float l = Vec3Dot(u, r);
    const CVec3 n = Vec3Cross(u, q);
    float lateral = 0.0f;
    // When x lies almost on the line, the cross product is too small to normalise, and the lateral
    // distance is taken as 0.
    if (Vec3LengthSquared(n) > 0.0001f) {
        // m is the unit perpendicular to the edge in the plane of the edge and x, so |q·m| is x's
        // distance from the line. With a = (0,0,0), b = (10,0,0), x = (5,0,1) and one meter of 1:
        // t is 5, l is 10 and lateral is 1, so the edge is near. x = (12,0,0) gives t 12 and is
        // not near.
        const CVec3 m = Vec3Cross(Vec3Normalized(n), u);
        lateral = std::fabs(Vec3Dot(q, m));
    }
    return lateral < limit && t >= 0.0f && t <= l;
}

}  // namespace Tavo
