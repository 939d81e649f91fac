/*
 * Places attack-team members on edges of a spatial graph around a shared target. An edge qualifies
 * when its from vertex is hidden from the target and its to vertex sees it. Each member slot holds
 * at most one edge, both of whose vertices are marked with the slot so no two members share a
 * vertex, and its from vertex is claimed as cover. GetPosition reuses the assignment until the
 * target changes vertex, stays still past a delay, or a re-init task fires, and only while the
 * position task is due. It then re-scores the target vertex's access ways and gives each member
 * needing one the cheapest free edge.
 */
#include "demo/teams/attack_team.h"

#include <cmath>

#include "ai/agents/agent_support.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/config/ascii.h"
#include "ai/core/config/xml_node.h"
#include "ai/core/engine/engine.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/entities/entity.h"
#include "ai/core/memory/ai_memory.h"
#include "ai/graph/access_ways_data.h"
#include "ai/graph/cover_claims.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/nearest_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "ai/graph/vertex_target.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "platform/crt/rand.h"

using Tavo::CEntity;
using Tavo::CGraphEdge;
using Tavo::CGraphVertex;
using Tavo::CVec3;

namespace {

// Segment tests of the attack team look through the level's dynamic
// shapes: what matters is whether a soldier can see and shoot.
constexpr int kSightKind = 1;

bool Clear(const CVec3& from, const CVec3& to, CEntity* target) {
    return Tavo::IsSegmentClear(from, to, target, kSightKind);
}

// The access-ways data the world's graph manager holds for the graph.
Tavo::CAccessWaysData* FindAccessWays(const Tavo::CSpatialGraph* graph) {
    Tavo::CGraphManager* graphs = Tavo::GetWorldGraphManager();
    // Null when there is no world graph manager or no access-ways data for this graph; GetPosition
    // keeps retrying this lookup until the data appears.
    return graphs != nullptr ? static_cast<Tavo::CAccessWaysData*>(
                                   graphs->FindGraphData(graph, &Tavo::CAccessWaysData::Descriptor()))
                             : nullptr;
}

// A uniform draw in [0, 1] from the game's 15-bit generator.
float Draw() { return static_cast<float>(qfcrt::rand()) / static_cast<float>(qfcrt::kRandMax); }

}  // namespace

// A negative capacity becomes 0, giving a team with no slots; the slot arrays are allocated only
// in Init.
CAttackTeam::CAttackTeam(int memberCapacity, const char* name)
    : IDisplacementTeam(memberCapacity, name), m_capacity(memberCapacity > 0 ? memberCapacity : 0) {}

CAttackTeam::~CAttackTeam() {
    // Covers are released while the member array still exists, which is why the arrays are freed
    // only afterwards.
    for (int slot = 0; m_members != nullptr && slot < m_capacity; ++slot) Tavo::ReleaseCover(this, m_members[slot]);
    ReleaseGraphArrays();
    Tavo::AiFree(m_members);
    Tavo::AiFree(m_memberEdges);
}

const Tavo::CTeamDescriptor* CAttackTeam::GetClass() const { return &AttackTeamDescriptor(); }

Tavo::CTeam* CAttackTeam::Create(int memberCapacity, const char* name) {
    return new CAttackTeam(memberCapacity, name);
}

bool CAttackTeam::Init(Tavo::CXmlNode* node) {
    // Tuning defaults in engine units: a height limit of one meter and a height-difference weight
    // of five meters.
    const float oneMeter = Tavo::GetOneMeter();
    m_maxHeight = oneMeter;
    m_coefDeltaHeight = 5.0f * oneMeter;
    m_notMovingDelay = kDefaultNotMovingDelay;
    m_randomShare = kDefaultRandomShare;
    m_targetStill = 0;
    m_lastTargetVertex = nullptr;
    // Member slots go into 16-bit vertex marks.
    if (m_capacity > kMaxGraphIndex) return false;
    if (!Tavo::CTeam::Init(node)) return false;
    // A repeated Init frees the previous slot arrays, so every earlier member and edge is dropped.
    Tavo::AiFree(m_members);
    Tavo::AiFree(m_memberEdges);
    m_members = nullptr;
    m_memberEdges = nullptr;
    if (m_capacity > 0) {
        m_members = Tavo::AiAllocArray<CEntity*>(static_cast<std::size_t>(m_capacity));
        m_memberEdges = Tavo::AiAllocArray<std::int16_t>(static_cast<std::size_t>(m_capacity));
        // A partial allocation fails Init; whichever array did come is freed by the destructor or
        // the next Init.
        if (m_members == nullptr || m_memberEdges == nullptr) return false;
    }
    // Every slot starts empty with no edge, and no mark is set.
    ClearAssignments();
    const Tavo::CTimeManager* time = Tavo::GetTimeManager();
    // -1 when there is no time manager or no such task. IsTaskDue then always answers false, so
    // with the position task missing GetPosition never assigns edges.
    m_getPositionTask = time != nullptr ? time->FindPeriodicTask(kGetPositionTask) : -1;
    m_reInitTask = time != nullptr ? time->FindPeriodicTask(kReInitTask) : -1;
    return true;
}

bool CAttackTeam::ReadParam(Tavo::CXmlNode* node) {
    if (node == nullptr) return false;
    const char* tag = node->GetTag();
    const char* value = node->GetValue();
    if (Tavo::AsciiEqualNoCase(tag, "Graph")) {
        Tavo::CGraphManager* graphs = Tavo::GetWorldGraphManager();
        // An unknown name or missing manager gives null, which SetGraph answers with false after
        // dropping the old graph.
        Tavo::CSpatialGraph* graph = graphs != nullptr && value != nullptr ? graphs->FindGraph(value) : nullptr;
        return SetGraph(graph);
    }
    const float oneMeter = Tavo::GetOneMeter();
    if (Tavo::AsciiEqualNoCase(tag, "MaxHeight")) return Tavo::ReadFiniteReal(value, oneMeter, m_maxHeight);
    if (Tavo::AsciiEqualNoCase(tag, "CoefDeltaHeight")) return Tavo::ReadFiniteReal(value, oneMeter, m_coefDeltaHeight);
    // Scaled like the lengths, as the configuration has always been read.
    if (Tavo::AsciiEqualNoCase(tag, "TargetNotMovingDeltaTimer")) {
        return Tavo::ReadFiniteReal(value, oneMeter, m_notMovingDelay);
    }
    // Any other tag is refused.
    return false;
}

// Frees only the graph-sized arrays; the slot arrays survive a change of graph.
void CAttackTeam::ReleaseGraphArrays() {
    Tavo::AiFree(m_vertexMarks);
    Tavo::AiFree(m_candidates);
    m_vertexMarks = nullptr;
    m_candidates = nullptr;
    m_markCount = 0;
    m_candidateCapacity = 0;
}

bool CAttackTeam::SetGraph(Tavo::CSpatialGraph* graph) {
    // Edges of the old graph mean nothing in the new one.
    for (int slot = 0; m_memberEdges != nullptr && slot < m_capacity; ++slot) m_memberEdges[slot] = -1;
    // Every link to the old graph is cleared before the new one is checked, so a refused graph
    // leaves the team with none.
    ReleaseGraphArrays();
    m_graph = nullptr;
    m_nearest = nullptr;
    m_accessWays = nullptr;
    m_container = -1;
    m_lastTargetVertex = nullptr;
    if (graph == nullptr) return false;
    // Vertex marks are indexed by vertex and member edges hold edge
    // indices, both in 16 bits.
    const std::int32_t vertices = graph->GetLastVertexIndex() + 1;
    // E.g. a graph whose last vertex index equals kMaxGraphIndex has kMaxGraphIndex + 1 vertices
    // and is refused.
    if (vertices > kMaxGraphIndex || graph->GetLastEdgeIndex() + 1 > kMaxGraphIndex) return false;
    Tavo::CGraphLinks links;
    Tavo::LookUpGraphLinks(graph, links);
    m_nearest = links.findNearest;
    // The lookup's 0xFFFF is kept as -1, which ChooseEdge turns back into kUnknownContainer.
    m_container = links.container == 0xFFFF ? -1 : static_cast<std::int16_t>(links.container);
    m_accessWays = FindAccessWays(graph);
    // The candidate flags hold one entry per access way of the target's
    // vertex: as many as the largest list of the data.
    std::int32_t largest = 0;
    // E.g. vertices with 3, 7 and 2 access ways give 7 candidate flags.
    for (std::int32_t v = 0; m_accessWays != nullptr && v < m_accessWays->GetVertexCount(); ++v) {
        const std::uint16_t* list = nullptr;
        const std::int32_t count = m_accessWays->GetVertexAccessWays(v, list);
        if (count > largest) largest = count;
    }
    if (vertices > 0) {
        m_vertexMarks = Tavo::AiAllocArray<std::int16_t>(static_cast<std::size_t>(vertices));
        // m_graph stays null on this failure, so GetPosition reports missing graph data.
        if (m_vertexMarks == nullptr) return false;
        m_markCount = vertices;
        for (std::int32_t v = 0; v < vertices; ++v) m_vertexMarks[v] = -1;
    }
    if (largest > 0) {
        m_candidates = Tavo::AiAllocArray<std::uint8_t>(static_cast<std::size_t>(largest));
        if (m_candidates == nullptr) {
            ReleaseGraphArrays();
            return false;
        }
        m_candidateCapacity = largest;
    }
    m_graph = graph;
    return true;
}

// Adding a present member succeeds without change. A new one takes the lowest free slot, and only
// once the base team has accepted it.
bool CAttackTeam::AddMember(CEntity* entity) {
    if (entity == nullptr || m_members == nullptr) return false;
    if (FindMember(entity) >= 0) return true;
    for (int slot = 0; slot < m_capacity; ++slot) {
        if (m_members[slot] != nullptr) continue;
        if (!Tavo::CTeam::AddMember(entity)) return false;
        m_members[slot] = entity;
        m_memberEdges[slot] = -1;
        return true;
    }
    // Every slot is taken.
    return false;
}

void CAttackTeam::RemoveMember(CEntity* entity) {
    // The base removal runs even for an entity without a slot; a slotted one also loses its edge,
    // marks and cover.
    Tavo::CTeam::RemoveMember(entity);
    const int slot = FindMember(entity);
    if (slot < 0) return;
    ReleaseMemberEdge(slot);
    m_members[slot] = nullptr;
}

int CAttackTeam::FindMember(const CEntity* entity) const {
    if (entity == nullptr || m_members == nullptr) return -1;
    for (int slot = 0; slot < m_capacity; ++slot) {
        if (m_members[slot] == entity) return slot;
    }
    return -1;
}

CEntity* CAttackTeam::GetMember(int slot) const {
    return m_members != nullptr && slot >= 0 && slot < m_capacity ? m_members[slot] : nullptr;
}

std::int16_t CAttackTeam::GetMemberEdge(int slot) const {
    return m_memberEdges != nullptr && slot >= 0 && slot < m_capacity ? m_memberEdges[slot] : -1;
}

std::int16_t CAttackTeam::GetVertexMark(std::int32_t vertex) const {
    return m_vertexMarks != nullptr && vertex >= 0 && vertex < m_markCount ? m_vertexMarks[vertex] : -1;
}

// Turns the slot's stored 16-bit edge index back into the graph's edge; -1 or no graph gives null.
CGraphEdge* CAttackTeam::MemberEdge(int slot) const {
    const std::int16_t edge = GetMemberEdge(slot);
    return edge >= 0 && m_graph != nullptr ? m_graph->GetEdge(edge) : nullptr;
}

// True only when GetPosition gives the member an edge, with position set to that edge's to vertex.
// Otherwise false, with position set to the member's own position when the slot is filled. The
// call may re-assign the whole team.
bool CAttackTeam::GetMemberPosition(int slot, CVec3& position) {
    if (const CGraphEdge* edge = GetPosition(slot)) {
        position = edge->GetTo()->GetPosition();
        return true;
    }
    if (const CEntity* member = GetMember(slot)) position = member->GetPosition();
    return false;
}

float CAttackTeam::GetMemberFacingY(int slot) const {
    const CEntity* member = GetMember(slot);
    return member != nullptr ? member->GetDirection().y : 0.0f;
}

// Both vertices take the slot's mark, so IsEdgeTaken turns away any other edge touching them;
// GetPosition releases the slot's old edge before calling this.
void CAttackTeam::AssignMemberEdge(std::int32_t edgeIndex, int slot) {
    const CGraphEdge* edge = m_graph != nullptr ? m_graph->GetEdge(edgeIndex) : nullptr;
    if (edge == nullptr || m_memberEdges == nullptr || slot < 0 || slot >= m_capacity) return;
    m_memberEdges[slot] = static_cast<std::int16_t>(edgeIndex);
    for (const CGraphVertex* v : {edge->GetFrom(), edge->GetTo()}) {
        if (v->GetIndex() >= 0 && v->GetIndex() < m_markCount) m_vertexMarks[v->GetIndex()] = static_cast<std::int16_t>(slot);
    }
    // Its cover is the member's alone: no hider runs for it meanwhile.
    Tavo::ClaimCover(this, m_members[slot], m_graph, edge->GetFrom()->GetIndex());
}

void CAttackTeam::ReleaseMemberEdge(int slot) {
    const CGraphEdge* edge = MemberEdge(slot);
    if (edge != nullptr) {
        for (const CGraphVertex* v : {edge->GetFrom(), edge->GetTo()}) {
            if (v->GetIndex() >= 0 && v->GetIndex() < m_markCount) m_vertexMarks[v->GetIndex()] = -1;
        }
    }
    // With no edge, only the slot entry is reset and the member's cover released.
    if (m_memberEdges != nullptr && slot >= 0 && slot < m_capacity) {
        m_memberEdges[slot] = -1;
        Tavo::ReleaseCover(this, m_members != nullptr ? m_members[slot] : nullptr);
    }
}

bool CAttackTeam::IsEdgeTaken(const CGraphEdge& edge) const {
    return GetVertexMark(edge.GetFrom()->GetIndex()) >= 0 || GetVertexMark(edge.GetTo()->GetIndex()) >= 0;
}

bool CAttackTeam::IsMemberEdgeValid(int slot) const {
    const CGraphEdge* edge = MemberEdge(slot);
    return edge != nullptr && IsAttackEdge(*edge);
}

void CAttackTeam::ClearAssignments() {
    for (int slot = 0; m_members != nullptr && slot < m_capacity; ++slot) Tavo::ReleaseCover(this, m_members[slot]);
    // m_markCount is 0 when no graph arrays exist, so this loop then does nothing.
    for (std::int32_t v = 0; v < m_markCount; ++v) m_vertexMarks[v] = -1;
    for (int slot = 0; m_memberEdges != nullptr && slot < m_capacity; ++slot) m_memberEdges[slot] = -1;
    for (int slot = 0; m_members != nullptr && slot < m_capacity; ++slot) m_members[slot] = nullptr;
}

// An attack edge leads from a hidden place to a firing place. Neither a's ground point nor a point
// eye height above it may see the target's eye, and b must see the target's feet or eye. E.g. a
// behind a wall and b at its corner with a clear line to the eye gives true.
bool CAttackTeam::IsAttackEdge(const CGraphEdge& edge) const {
    if (m_target == nullptr) return false;
    const float eyeHeight = kEyeHeight * Tavo::GetOneMeter();
    const CVec3 target = m_target->GetPosition();
    const CVec3 eye = Tavo::Vec3Add(target, CVec3(0.0f, eyeHeight, 0.0f));
    const CVec3 a = edge.GetFrom()->GetPosition();
    const CVec3 b = edge.GetTo()->GetPosition();
    const bool aSees = Clear(a, eye, m_target) || Clear(Tavo::Vec3Add(a, CVec3(0.0f, eyeHeight, 0.0f)), eye, m_target);
    if (aSees) return false;
    return Clear(b, target, m_target) || Clear(b, eye, m_target);
}

CGraphVertex* CAttackTeam::NearestVertex(CEntity* entity) const {
    // The entity must be non-null; callers pass the target or a listed member.
    return Tavo::FindNearestVisibleVertex(entity->GetPosition(), entity, m_maxHeight, m_nearest, false, false);
}

bool CAttackTeam::IsTaskDue(std::int32_t task) {
    Tavo::CTimeManager* time = Tavo::GetTimeManager();
    return time != nullptr && task >= 0 && time->IsTeamTaskDue(task, this);
}

void CAttackTeam::MarkTaskDone(std::int32_t task) {
    Tavo::CTimeManager* time = Tavo::GetTimeManager();
    if (time != nullptr && task >= 0) time->MarkTeamTaskDone(task, this);
}

// Writes one flag per access way in list order, so ChooseEdge reads m_candidates[k] for ways[k].
// The flags are computed once per evaluation for the whole team, and ways beyond the capacity are
// never flagged or chosen.
void CAttackTeam::EvaluateCandidateEdges(const std::uint16_t* ways, std::uint16_t count) {
    for (std::uint16_t k = 0; k < count && k < m_candidateCapacity; ++k) {
        // An index above kMaxGraphIndex is flagged 0 without asking the graph.
        const CGraphEdge* edge = ways[k] <= kMaxGraphIndex ? m_graph->GetEdge(ways[k]) : nullptr;
        m_candidates[k] = edge != nullptr && IsAttackEdge(*edge) ? 1 : 0;
    }
}

// Picks the lowest-cost free attack edge for a member, or -1 with no path finder or no usable
// edge. The cost is the path estimate to the edge's to vertex, plus the height difference times
// m_coefDeltaHeight, plus kBackSidePenalty when that vertex is across the target. E.g. an estimate
// of 10 and a height difference of 2 with weight 5 cost 20 before any penalty.
std::int32_t CAttackTeam::ChooseEdge(CEntity& member, CGraphVertex& memberVertex, const std::uint16_t* ways,
                                     std::uint16_t count) const {
    Tavo::IPathFinder* finder = Tavo::FindBrainPathFinder(member.GetBrain());
    if (finder == nullptr) return -1;
    const std::uint16_t container = m_container < 0 ? Tavo::CVertexTarget::kUnknownContainer
                                                    : static_cast<std::uint16_t>(m_container);
    const Tavo::CVertexTarget from(&memberVertex, container);
    const CVec3 target = m_target->GetPosition();
    const CVec3 own = member.GetPosition();
    std::int32_t best = -1;
    float bestCost = 0.0f;
    for (std::uint16_t k = 0; k < count && k < m_candidateCapacity; ++k) {
        if (m_candidates[k] == 0) continue;
        CGraphEdge* edge = m_graph->GetEdge(ways[k]);
        // The member's own current edge is still marked here, so a reshuffle never picks it again.
        if (edge == nullptr || IsEdgeTaken(*edge)) continue;
        // A cover another soldier took to hide at is his.
        if (Tavo::IsCoverTakenByOther(m_graph, edge->GetFrom()->GetIndex(), &member)) continue;
        CGraphVertex* b = edge->GetTo();
        float cost = 0.0f;
        // No estimate: no way known from the member to that place.
        if (!finder->EstimateCost(cost, from, Tavo::CVertexTarget(b, container))) continue;
        const CVec3 bp = b->GetPosition();
        cost += std::fabs(own.y - bp.y) * m_coefDeltaHeight;
        // Horizontal dot product of target-to-place and target-to-member; a negative value puts
        // the place on the far side of the target.
        const float dot = (bp.x - target.x) * (own.x - target.x) + (bp.z - target.z) * (own.z - target.z);
        if (dot < 0.0f) cost += kBackSidePenalty;
        // On equal costs the earlier way in the list wins.
        if (best < 0 || cost < bestCost) {
            best = ways[k];
            bestCost = cost;
        }
    }
    return best;
}

CGraphEdge* CAttackTeam::GetPosition(int slot) {
    // Each early return records its reason in m_noEdge.
    if (GetMember(slot) == nullptr) {
        m_noEdge = ENoEdge::kBadSlot;
        return nullptr;
    }
    if (m_target == nullptr) {
        m_noEdge = ENoEdge::kNoTarget;
        return nullptr;
    }
    // A graph that came without access ways gets them from the first state
    // brain, after the team was made: take them once they are there.
    if (m_graph != nullptr && m_accessWays == nullptr && FindAccessWays(m_graph) != nullptr) SetGraph(m_graph);
    if (m_graph == nullptr || m_nearest == nullptr || m_accessWays == nullptr) {
        m_noEdge = ENoEdge::kNoGraphData;
        return nullptr;
    }
    CGraphVertex* targetVertex = NearestVertex(m_target);
    if (targetVertex == nullptr) {
        m_noEdge = ENoEdge::kTargetOffGraph;
        return nullptr;
    }
    // The re-init task forgets the last target vertex, forcing a full evaluation at the next due
    // position task.
    if (IsTaskDue(m_reInitTask)) {
        m_lastTargetVertex = nullptr;
        MarkTaskDone(m_reInitTask);
    }
    const float now = Tavo::AgentFrameStart();
    // A target seen at another vertex than the last one moved: its stillness
    // counts from its new vertex.
    if (m_lastTargetVertex != nullptr && targetVertex != m_lastTargetVertex) m_targetStill = 0;
    bool reshuffle = false;
    // The first call that finds the target at the same vertex starts the stillness clock. E.g. a
    // delay of 3 at time 10 sets the deadline to 13, and a call after 13 asks for a reshuffle.
    if (targetVertex == m_lastTargetVertex && m_targetStill == 0) {
        m_targetStill = 1;
        m_stillDeadline = now + m_notMovingDelay;
    }
    // Forgetting the last vertex lets the evaluation below run, though only once the position task
    // is due.
    if (m_targetStill != 0 && now > m_stillDeadline) {
        m_lastTargetVertex = nullptr;
        reshuffle = true;
    }
    // The current assignment is reused unless the target changed vertex and the position task is
    // due.
    if (targetVertex == m_lastTargetVertex || !IsTaskDue(m_getPositionTask)) {
        CGraphEdge* edge = MemberEdge(slot);
        m_noEdge = edge != nullptr ? ENoEdge::kNone : ENoEdge::kNotAssigned;
        return edge;
    }
    // Stillness is reset only when the reshuffle is carried out; if the task was not due, the
    // reshuffle waits for a due call.
    if (reshuffle) m_targetStill = 0;
    const std::uint16_t* ways = nullptr;
    const std::uint16_t count = m_accessWays->GetVertexAccessWays(targetVertex->GetIndex(), ways);
    if (count == 0 || ways == nullptr) {
        m_noEdge = ENoEdge::kNoAccessWays;
        return nullptr;
    }
    EvaluateCandidateEdges(ways, count);
    // Marked once per evaluation, so later calls for other slots in the same period reuse its
    // result.
    MarkTaskDone(m_getPositionTask);
    for (int i = 0; i < m_capacity; ++i) {
        CEntity* member = m_members[i];
        if (member == nullptr) continue;
        CGraphVertex* own = NearestVertex(member);
        if (own == nullptr) continue;
        // In a reshuffle each member is re-placed with probability m_randomShare. The others keep
        // a still-valid edge and lose an invalid one.
        const bool reassign = reshuffle && Draw() < m_randomShare;
        if (!reassign) {
            if (IsMemberEdgeValid(i)) continue;
            ReleaseMemberEdge(i);
        }
        const std::int32_t found = ChooseEdge(*member, *own, ways, count);
        // A reshuffled member with no alternative keeps its valid edge; otherwise the old edge is
        // released before the new one is taken.
        if (reassign && found < 0 && IsMemberEdgeValid(i)) continue;
        ReleaseMemberEdge(i);
        if (found >= 0) AssignMemberEdge(found, i);
    }
    // The assignment now answers for this vertex, also when every member
    // kept the edge it had: it is evaluated again only when the target
    // changes vertex, stands still long enough, or the re-init task is due.
    for (int i = 0; i < m_capacity; ++i) {
        // The last vertex is kept only when some member holds an edge, so with none assigned the
        // next due call evaluates again.
        if (m_memberEdges[i] >= 0) m_lastTargetVertex = targetVertex;
    }
    CGraphEdge* edge = MemberEdge(slot);
    m_noEdge = edge != nullptr ? ENoEdge::kNone : ENoEdge::kNotAssigned;
    return edge;
}
