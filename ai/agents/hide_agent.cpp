/*
 * Finds a graph vertex that no dangerous entity can see and walks the entity there through the
 * brain's path finder. At most every kSearchInterval, inside the compute task, ComputeDestination
 * keeps the current destination while no danger sees it, or else runs SearchStep. SearchStep
 * sweeps every vertex slot and ranks candidates by summed cost from the dangers or by cost from
 * the entity. It accepts a candidate only when a check inside the check task finds it hidden, and
 * a refused check suspends the sweep until the next search. The accepted vertex is claimed as
 * cover, and one whose way is blocked is given up until ResetSearch.
 */
#include "ai/agents/hide_agent.h"

#include <cmath>

#include "ai/core/brains/action.h"
#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/config/config_number.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/graph/cover_claims.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/nearest_vertex.h"
#include "ai/graph/point_mapper.h"
#include "ai/graph/spatial_graph.h"
#include "ai/graph/vertex_target.h"
#include "ai/pathfinding/perception/entity_manager.h"

namespace Tavo {
namespace {

CAgent* CreateHideAgent(CBrain* brain) { return new CHideAgent(brain); }

const CAgentDescriptor gDescriptor("CHideAgent", CreateHideAgent);

// This is the largest finite float, so any smaller first distance of a sweep beats it.
constexpr float kNoDistance = 3.4028235e38f;

}  // namespace

const CAgentDescriptor& CHideAgent::Descriptor() { return gDescriptor; }
const CAgentDescriptor* CHideAgent::GetClass() const { return &gDescriptor; }

CHideAgent::~CHideAgent() {
    ReleaseCover(this, m_coverEntity);
    AiFree(m_dangerVertices);
}

CEntity* CHideAgent::OwnEntity() const { return GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr; }

void CHideAgent::ResetSearch() {
    ReleaseCover(this, m_coverEntity);
    m_coverEntity = nullptr;
    m_destination = CVec3();
    m_destinationVertex = nullptr;
    m_destinationIndex = -1;
    m_reached = m_hidden = false;
    // The danger list is emptied too, so after ResetSearch, and so after Update, the owner must
    // add its dangers again.
    m_dangers.Clear();
    m_destinationKnown = false;
    m_searchIdle = true;
    m_resumeIndex = -1;
    ResetScores();
    m_candidateFound = false;
    m_watchedIndex = -1;
    // Given-up vertices become candidates again only here.
    m_givenUp.clear();
}

bool CHideAgent::IsGivenUp(std::int32_t index) const {
    for (const std::int32_t given : m_givenUp) {
        if (given == index) return true;
    }
    return false;
}

bool CHideAgent::Update() {
    ResetSearch();
    return false;
}

void CHideAgent::ResetScores() {
    m_bestSum = 0.0f;
    m_bestDistance = kNoDistance;
}

bool CHideAgent::Init(CXmlNode* node) {
    ResetSearch();
    m_graph = nullptr;
    m_researchType = kCloseToMe;
    m_maxDeltaHeight = GetOneMeter();
    m_nextComputeTime = 0.0f;
    CTimeManager* time = GetTimeManager();
    m_computeTask = time != nullptr ? time->FindAperiodicTask("CHideAgent::ComputeDestination") : -1;
    m_checkTask = time != nullptr ? time->FindAperiodicTask("CHideAgent::CheckPositionVisible") : -1;
    if (!ConfigureFromChildren(*this, node)) return false;
    m_pathFinder = FindBrainPathFinder(GetBrain());
    m_entityManager = FindBrainEntityManager(GetBrain());
    CWorld* world = GetWorld();
    m_pointMapper =
        world != nullptr ? static_cast<CPointMapper*>(world->FindGlobalService(&CPointMapper::Descriptor())) : nullptr;
    m_eye = AttributeOf<CEntityEyePosition>(OwnEntity());
    if (!HasServices() || !HasTasks()) return false;
    // The array is allocated after configuration because "MaxDangerousEntities" is read there;
    // with a limit of zero or less no vertex array is made.
    if (m_maxDangerous > 0) {
        // Both arrays or neither: the danger vertices run parallel to the
        // dangers.
        AiFree(m_dangerVertices);
        m_dangerVertices = AiAllocArray<CGraphVertex*>(static_cast<std::size_t>(m_maxDangerous));
        if (m_dangerVertices == nullptr) return false;
    }
    return m_dangers.Allocate(m_maxDangerous);
}

bool CHideAgent::ReadParam(CXmlNode* node) {
    const char* value = node != nullptr ? node->GetValue() : nullptr;
    if (value == nullptr) return false;
    const char* tag = node->GetTag();
    if (AsciiEqualNoCase(tag, "Graph")) {
        CGraphManager* manager = GetWorldGraphManager();
        CSpatialGraph* graph = manager != nullptr ? manager->FindGraph(value) : nullptr;
        // A name the graph manager doesn't know fails the child. A found graph whose links lookup
        // fails also fails it, though SetGraph has already stored the graph.
        return graph != nullptr && SetGraph(graph);
    }
    if (AsciiEqualNoCase(tag, "ResearchType")) {
        if (AsciiEqualNoCase(value, "FAR_FROM_ENEMY")) {
            m_researchType = kFarFromEnemy;
        } else if (AsciiEqualNoCase(value, "CLOSE_TO_ME")) {
            m_researchType = kCloseToMe;
        } else {
            return false;
        }
        return true;
    }
    if (AsciiEqualNoCase(tag, "MaxDeltaHeight")) {
        // The value is scaled by the one-meter unit: a value of 1.5 becomes 1.5 x GetOneMeter().
        m_maxDeltaHeight = ParseConfigReal(value) * GetOneMeter();
        return true;
    }
    if (AsciiEqualNoCase(tag, "MaxDangerousEntities")) {
        m_maxDangerous = static_cast<std::int32_t>(ParseConfigInteger(value));
        return true;
    }
    return false;
}

bool CHideAgent::AddDangerousEntity(CEntity* entity) { return m_dangers.Add(entity); }

bool CHideAgent::SetGraph(CSpatialGraph* graph) {
    m_graph = graph;
    return LookUpGraphLinks(graph, m_links);
}

bool CHideAgent::Prepare() { return m_graph != nullptr; }

bool CHideAgent::HasServices() const { return m_entityManager != nullptr && m_pathFinder != nullptr; }

bool CHideAgent::HasTasks() const { return m_computeTask >= 0 && m_checkTask >= 0; }

CVec3 CHideAgent::EyeOffset() const {
    const CEntity* own = OwnEntity();
    if (m_eye == nullptr || own == nullptr) return CVec3();
    // This is only the height from the feet to the eye. With the feet at y 0 and the eye at y 1.6
    // the offset is (0, 1.6, 0). It is added to candidate positions so that visibility is tested
    // at eye height, and it is zero without an eye attribute.
    return CVec3(0.0f, m_eye->GetValue().y - own->GetPosition().y, 0.0f);
}

void CHideAgent::Think() { ThinkStep(); }

bool CHideAgent::ThinkStep() {
    CActionClass* actions = GetActionClass();
    if (actions != nullptr) actions->ClearActions();
    CEntity* own = OwnEntity();
    if (own == nullptr || m_pathFinder == nullptr) return false;
    // The entity counts as hidden only if the entity manager knows every danger and reports its
    // line of sight blocked; with no dangers it stays true.
    m_hidden = true;
    for (std::int32_t i = 0; i < m_dangers.GetCount(); ++i) {
        const CEntityInfo* info = m_entityManager != nullptr ? m_entityManager->GetEntityInfo(m_dangers.Get(i)) : nullptr;
        if (info == nullptr || info->lineOfSightBlocked == 0) {
            m_hidden = false;
            break;
        }
    }
    CTimeManager* time = GetTimeManager();
    const float now = AgentFrameStart();
    if (time != nullptr && now > m_nextComputeTime && time->BeginAperiodicTask(m_computeTask, own)) {
        m_destinationKnown = ComputeDestination();
        time->EndAperiodicTask(m_computeTask, own);
        m_nextComputeTime = now + kSearchInterval;
    }
    // While a sweep is suspended the entity makes no move this frame, though the think still
    // succeeds.
    if (!m_searchIdle) return true;
    if (!m_destinationKnown) {
        // Without a destination the agent holds its own position as the destination and reports
        // failure.
        m_destination = own->GetPosition();
        return false;
    }
    // A new destination restarts the blockage watch, so time spent on the old way doesn't count
    // against the new one.
    if (m_watchedIndex != m_destinationIndex) {
        m_way.Restart(*m_pathFinder);
        m_watchedIndex = m_destinationIndex;
    }
    // With a container of 0xFFFF or no vertex, the path finder gets the plain position; otherwise
    // it targets the vertex in the graph's container.
    const bool moved = m_links.container == 0xFFFF || m_destinationVertex == nullptr
                           ? m_pathFinder->FindNextMove(m_destination)
                           : m_pathFinder->FindNextMove(CVertexTarget(m_destinationVertex, m_links.container));
    if (!moved) return false;
    CopyPathFinderActions(actions, *m_pathFinder);
    m_reached = m_pathFinder->IsArrived();
    // The path finder sets no action at arrival: coasting on would carry the
    // entity out of its cover.
    if (m_reached && actions != nullptr) StopEntity(*actions, GetBrain());
    // A blocked way gives the destination up and brakes the entity. With m_destinationKnown
    // cleared, the next search looks for another place.
    if (!m_reached && m_way.IsBlocked(*m_pathFinder, AgentFrameStart())) {
        GiveUpDestination();
        if (actions != nullptr) StopEntity(*actions, GetBrain());
    }
    return true;
}

void CHideAgent::GiveUpDestination() {
    // The next search step sweeps again without it.
    if (m_destinationIndex != -1 && !IsGivenUp(m_destinationIndex)) m_givenUp.push_back(m_destinationIndex);
    ReleaseCover(this, m_coverEntity);
    m_coverEntity = nullptr;
    m_destinationIndex = m_watchedIndex = -1;
    m_destinationVertex = nullptr;
    m_destinationKnown = false;
}

bool CHideAgent::ComputeDestination() {
    const CVec3 eyeOffset = EyeOffset();
    // A known destination outside a sweep is kept while every danger's segment to it is blocked.
    // Keeping it takes at least one danger, so with none the search runs anyway.
    if (m_destinationKnown && m_searchIdle) {
        const CVec3 eye = Vec3Add(m_destination, eyeOffset);
        bool seen = false;
        for (std::int32_t i = 0; i < m_dangers.GetCount() && !seen; ++i) {
            CEntity* danger = m_dangers.Get(i);
            // A clear segment from the danger's eye to the eye point at the destination means that
            // danger sees it.
            seen = IsSegmentClear(EyePositionOf(danger), eye, danger, 1);
        }
        if (!seen && m_dangers.GetCount() > 0) return true;
    }
    if (m_graph == nullptr) return false;
    SearchStep(eyeOffset);
    return m_destinationKnown;
}

CGraphVertex* CHideAgent::NearestVertex(const CVec3& position, CEntity* entity) {
    if (m_links.findNearest != nullptr) {
        return FindNearestVisibleVertex(position, entity, m_maxDeltaHeight, m_links.findNearest, false, false);
    }
    return FindNearestVisibleVertexInRadius(m_graph, position, entity, m_maxDeltaHeight, false, false);
}

bool CHideAgent::StartSweep() {
    // The removal count is remembered so that SearchStep can notice a danger leaving mid-sweep.
    m_sweepRemovals = m_dangers.GetRemovals();
    // With this container the costs in EvaluateVertex are straight distances, so no nearest
    // vertices are needed.
    if (m_links.container == 0xFFFF) return true;
    if (m_researchType == kFarFromEnemy) {
        for (std::int32_t i = 0; i < m_dangers.GetCount(); ++i) {
            CEntity* danger = m_dangers.Get(i);
            // Index i here matches index i of m_dangers, which EvaluateVertex relies on; one
            // danger with no nearest vertex fails the whole sweep.
            m_dangerVertices[i] = NearestVertex(danger->GetPosition(), danger);
            if (m_dangerVertices[i] == nullptr) return false;
        }
        return true;
    }
    m_ownVertex = NearestVertex(OwnEntity()->GetPosition(), OwnEntity());
    return m_ownVertex != nullptr;
}

void CHideAgent::SearchStep(const CVec3& eyeOffset) {
    if (m_resumeIndex != -1 && m_sweepRemovals != m_dangers.GetRemovals()) {
        // A danger left the world while the sweep was suspended: its scores
        // and nearest vertices no longer match the list; start over.
        m_resumeIndex = -1;
        m_candidateFound = false;
        ResetScores();
    }
    if (m_resumeIndex == -1 && !StartSweep()) {
        m_searchIdle = true;
        m_candidateFound = false;
        m_destinationKnown = false;
        return;
    }
    // Every slot up to the last vertex: a graph with empty slots keeps
    // vertices beyond its vertex count.
    const std::int32_t end = m_graph->GetLastVertexIndex() + 1;
    for (std::int32_t i = m_resumeIndex + 1; i < end; ++i) {
        CGraphVertex* vertex = m_graph->GetVertex(i);
        if (vertex == nullptr) continue;
        if (!TryVertex(vertex, eyeOffset)) {
            m_searchIdle = false;
            // The index is set one below the refused vertex so the loop resumes at it: a refusal
            // at slot 37 stores 36, and the next search starts at 37.
            m_resumeIndex = i - 1;
            return;
        }
    }
    // A finished sweep resets the scores so the next one ranks from scratch; the destination it
    // found stays.
    m_searchIdle = true;
    m_resumeIndex = -1;
    m_candidateFound = false;
    ResetScores();
}

bool CHideAgent::TryVertex(CGraphVertex* vertex, const CVec3& eyeOffset) {
    // The current destination and given-up vertices are skipped; returning true lets the sweep go
    // on.
    if (vertex->GetIndex() == m_destinationIndex || IsGivenUp(vertex->GetIndex())) return true;
    // A place another soldier took (to hide, or as his team's cover) is
    // his: two soldiers never run for one spot.
    if (IsCoverTakenByOther(m_graph, vertex->GetIndex(), OwnEntity())) return true;
    bool granted = true;
    const bool accepted = EvaluateVertex(vertex, eyeOffset, granted);
    // Only a refused visibility check stops the sweep, so that vertex can be retried later.
    if (!granted) return false;
    if (accepted) {
        m_destination = vertex->GetPosition();
        m_destinationVertex = vertex;
        m_destinationIndex = vertex->GetIndex();
        m_coverEntity = OwnEntity();
        // The claim is made under the own entity, and ResetSearch, GiveUpDestination and the
        // destructor release it.
        ClaimCover(this, m_coverEntity, m_graph, m_destinationIndex);
        m_destinationKnown = true;
        m_candidateFound = true;
    }
    return true;
}

bool CHideAgent::EvaluateVertex(CGraphVertex* vertex, const CVec3& eyeOffset, bool& granted) {
    granted = true;
    bool hidden = false;
    if (m_researchType == kFarFromEnemy) {
        float total = 0.0f;
        for (std::int32_t i = 0; i < m_dangers.GetCount(); ++i) {
            CEntity* danger = m_dangers.Get(i);
            if (m_links.container != 0xFFFF) {
                // A pair without an estimate counts 0.
                float cost = 0.0f;
                if (m_pathFinder->EstimateCost(cost, CVertexTarget(vertex, m_links.container),
                                               CVertexTarget(m_dangerVertices[i], m_links.container))) {
                    total += cost;
                }
            } else {
                // Plain distances are summed, not squared ones, because summing squares would rank
                // vertices differently.
                total += std::sqrt(Vec3LengthSquared(Vec3Subtract(vertex->GetPosition(), danger->GetPosition())));
            }
        }
        // The cheap score test comes before the visibility check, so vertices that can't beat the
        // best never spend check-task time. For example, costs of 12 and 8 give 20, which is
        // accepted only above the best sum, and that sum starts at 0.
        if (!(total > m_bestSum)) return false;
        granted = CheckPositionVisible(vertex, eyeOffset, hidden);
        if (!granted || !hidden) return false;
        // The bar rises only for a hidden vertex, so a visible vertex never shuts out a worse but
        // hidden one.
        m_bestSum = total;
        return true;
    }
    float d = 0.0f;
    if (m_links.container != 0xFFFF) {
        // Without an estimate the vertex cannot be ranked.
        if (!m_pathFinder->EstimateCost(d, CVertexTarget(vertex, m_links.container), CVertexTarget(m_ownVertex, m_links.container))) {
            return false;
        }
    } else {
        // Squared distance is enough here, because it orders vertices the same way the distance
        // does.
        d = Vec3LengthSquared(Vec3Subtract(OwnEntity()->GetPosition(), vertex->GetPosition()));
    }
    if (!(d < m_bestDistance)) return false;
    granted = CheckPositionVisible(vertex, eyeOffset, hidden);
    if (!granted || !hidden) return false;
    m_bestDistance = d;
    return true;
}

bool CHideAgent::CheckPositionVisible(CGraphVertex* vertex, const CVec3& eyeOffset, bool& hidden) {
    hidden = false;
    CEntity* own = OwnEntity();
    CTimeManager* time = GetTimeManager();
    // A refused task returns false with hidden left false, and that suspends the sweep.
    if (time == nullptr || !time->BeginAperiodicTask(m_checkTask, own)) return false;
    const CVec3 eye = Vec3Add(vertex->GetPosition(), eyeOffset);
    bool clear = false;
    for (std::int32_t i = 0; i < m_dangers.GetCount() && !clear; ++i) {
        CEntity* danger = m_dangers.Get(i);
        clear = IsSegmentClear(EyePositionOf(danger), eye, danger, 1);
    }
    time->EndAperiodicTask(m_checkTask, own);
    // The vertex is hidden when no danger has a clear segment to it; with no dangers every vertex
    // counts as hidden.
    hidden = !clear;
    return true;
}

}  // namespace Tavo
