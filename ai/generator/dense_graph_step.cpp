// The first step of the generator: agents stand on vertices, rate a fan of
// sectors around them by how far rays reach, walk to the most open sector's
// point through their rotate and speed actions, and drop a vertex where the
// walk ends far enough from every reachable vertex.
#include <cmath>

#include "ai/core/brains/action.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/generator/generator_state.h"
#include "ai/generator/graph_gen_data.h"
#include "ai/generator/graph_generator_agent.h"
#include "ai/graph/nearest_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/path_objects/path_object_manager.h"
#include "ai/pathfinding/path_objects/path_segment.h"

namespace Tavo {
namespace {

// Passed to every ray cast of this step.
constexpr int kRayFlags = 2;
// Sector values at or above this are closed in (a ray hit at once).
constexpr float kClosedSector = 1000000.0f;
// The previous position of a move that has just started: far from anything,
// so that the first frame never counts as a stall.
const CVec3 kNoPreviousPosition(-10000.0f, -10000.0f, -10000.0f);

// Null when the vertex or the generator data is missing, so callers only test the result.
CGenVertexInfo* VertexRecord(const CGraphVertex* vertex) {
    CGraphGenData* data = GeneratorState().data;
    return vertex != nullptr && data != nullptr ? data->GetVertexInfo(vertex->GetIndex()) : nullptr;
}

float Distance(const CVec3& a, const CVec3& b) { return std::sqrt(Vec3LengthSquared(Vec3Subtract(a, b))); }

bool SamePoint(const CVec3& a, const CVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// 1 / (reach x fraction), infinite for a ray that hit at once.
float Openness(float reach, float fraction) {
    // Example: reach 10 and fraction 0.5 give 1 / 5 = 0.2, while a fully clear ray gives 0.1, so
    // lower values mean more open.
    const float denominator = reach * fraction;
    return denominator > 0.0f ? 1.0f / denominator : INFINITY;
}

// Slots outside the done table are ignored.
void MarkDone(std::int32_t slot, std::uint8_t value) {
    CGeneratorState& state = GeneratorState();
    if (slot >= 0 && slot < state.tableSize) state.done[slot] = value;
}

}  // namespace

// Called repeatedly per agent; each call does one thing: the step's one-time seeding, placing the
// entity, one frame of a walk, or choosing the next walk.
bool CGraphGeneratorAgent::RunDenseGraphStep() {
    CGeneratorState& state = GeneratorState();
    CSpatialGraph* graph = state.graph;
    CEntity* entity = Entity();
    if (graph == nullptr || entity == nullptr) return false;
    if (state.firstCall) {
        state.firstCall = 0;
        const CPathSegment* segments = nullptr;
        const std::int32_t count = m_pathObjects != nullptr ? m_pathObjects->GetSegments(segments) : 0;
        // Each segment end that ClampToBox leaves unchanged, and so lies inside the box, becomes a
        // seed vertex; a segment with both ends inside is linked both ways as a seed edge.
        for (std::int32_t i = 0; i < count && segments != nullptr; ++i) {
            CVec3 a = segments[i].a, b = segments[i].b;
            ClampToBox(a);
            ClampToBox(b);
            const bool keepA = SamePoint(a, segments[i].a), keepB = SamePoint(b, segments[i].b);
            if (keepA) AddGraphVertex(a, true);
            if (keepB) AddGraphVertex(b, true);
            if (keepA && keepB) {
                // The vertices are looked up again by position because AddGraphVertex answers only
                // whether it added one, and a vertex already at the point is reused.
                LinkVertices(FindNearestVertex(graph, a, false, false), FindNearestVertex(graph, b, false, false),
                             true, true);
            }
        }
    }
    if (m_stepDone) {
        ClearMyActions();
        return false;
    }
    const double now = Now();
    const float height = Height();
    if (m_placementPending) {
        CVec3 start = entity->GetPosition();
        // Casts 100 heights down and lifts the entity to half a height above the hit: with height
        // 2 and a hit at fraction 0.2, y becomes y + 1 − 40.
        const CRayHit ground = RayCast(start, CVec3(start.x, start.y - 100.0f * height, start.z), entity, kRayFlags);
        start.y = start.y + 0.5f * height - ground.fraction * 100.0f * height;
        entity->position = start;
        AiNotifyEntityMoved(entity);
        m_target = entity->GetPosition();
        // A vertex is dropped where the agent stands only if every reachable vertex is more than a
        // third of the average radius away.
        if (DistanceToNearestReachableVertex(m_target) > m_averageRadius / 3.0f) AddGraphVertex(m_target, false);
        ChooseNextVertex();
        // The first move is judged like every other: from a fresh speed
        // and time, not from what a previous run left.
        m_previousPosition = kNoPreviousPosition;
        m_smoothedSpeed = m_maxSpeed;
        m_lastTime = now;
        m_moveStartTime = now;
        m_placementPending = 0;
        ClearMyActions();
        return true;
    }
    if (m_moving && m_currentVertex != nullptr) {
        Steer(m_target, m_maxSpeed);
        // With no speed to walk at, the move has no time to take.
        const float allowance = m_maxSpeed > 0.0f ? m_moveLength / m_maxSpeed * m_config.ratioTimerDenseGraph : 0.0f;
        // Running out of time clears m_moving, but this frame is still checked below and may still
        // add a vertex.
        if (now - m_moveStartTime > allowance) m_moving = 0;
        const CVec3 here = entity->GetPosition();
        CVec3 pos = here;
        const bool clear = IsSegmentClear(pos, m_currentVertex->GetPosition(), true);
        // When the way back to the vertex is blocked, the previous frame's position stands in for
        // the current one in the checks below.
        if (!clear) pos = m_previousPosition;
        const float d1 = Distance(pos, m_currentVertex->GetPosition());
        const float d2 = Distance(m_previousPosition, here);
        const float elapsed = static_cast<float>(now - m_lastTime);
        // Example: smoothed speed 4, moved 1 in 0.5 s gives 0.8 × 4 + 0.2 × 2 = 3.6. On a fresh
        // walk, d2 is measured from the far-away previous position, so the first sample is large
        // and cannot count as slow.
        if (elapsed > 0.0f) m_smoothedSpeed = 0.8f * m_smoothedSpeed + 0.2f * d2 / elapsed;
        const bool slow = m_smoothedSpeed <= 0.3f * m_maxSpeed;
        const CGenVertexInfo* record = VertexRecord(m_currentVertex);
        const float r = record != nullptr ? record->sampleRadius : m_averageRadius;
        bool keepGoing = false;
        // The walk goes on while it is within 90% of the sample radius, not stalled, and either in
        // sight of the vertex or within half the radius.
        if (d1 < 0.9f * r && (clear || d1 <= 0.5f * r) && !slow) {
            keepGoing = true;
        } else if (IsOverEmptiness(pos)) {
            keepGoing = true;
        } else {
            m_moving = 0;
            // A vertex is added where the walk stops only if it lies more than half the radius
            // from every reachable vertex and the ground below is farther than knee height but
            // closer than destination height. A ray that hits nothing gives a drop equal to the
            // destination height, so no vertex is added.
            if (DistanceToNearestReachableVertex(pos) > 0.5f * r) {
                const CVec3 below(pos.x, pos.y - m_destinationHeight, pos.z);
                const float drop = RayCast(pos, below, entity, kRayFlags).fraction * m_destinationHeight;
                if (m_kneeHeight < drop && drop < m_destinationHeight) {
                    DrawDebugCross(pos, 0, 0, 255);
                    AddGraphVertex(pos, false);
                }
            }
        }
        // A walk that would go on without sight of the vertex stops anyway.
        if (keepGoing && !clear) m_moving = 0;
        m_previousPosition = here;
        m_lastTime = now;
        return true;
    }
    m_moving = 0;
    bool finished = false;
    // With no walk underway, the next best sector of the current vertex is tried first. When none
    // is left, which marks the vertex explored, another vertex is claimed, and the agent is
    // finished when no vertex remains.
    if (ChooseSector() == -1) {
        const bool found = ChooseNextVertex();
        m_previousPosition = CVec3(-20000.0f, -20000.0f, -20000.0f);
        m_smoothedSpeed = m_maxSpeed;
        m_lastTime = now;
        finished = !found;
    } else {
        // Each sector walk starts again from the vertex itself.
        PlaceEntityAtVertex(m_currentVertex);
        m_moving = 1;
        m_previousPosition = kNoPreviousPosition;
        m_smoothedSpeed = m_maxSpeed;
        m_lastTime = now;
    }
    if (!finished) {
        ClearMyActions();
        entity->direction = AnglesToDirection(entity->GetAngles());
        AiNotifyEntityTurned(entity);
        // Clears this agent's done flag, since it has work again.
        MarkDone(m_slot, 0);
        m_moveStartTime = now;
        return true;
    }
    MarkDone(m_slot, 1);
    if (OtherAgentBusy(m_slot)) return true;
    m_stepDone = 1;
    // Makes the next run of the step place the entity before it walks.
    m_placementPending = 1;
    return true;
}

// Scans vertices in index order and claims each unexplored, unowned one for this slot. A vertex
// with no sampled sector, or with no sector below kClosedSector, is marked explored and the scan
// goes on. The scan stops at the first vertex with a usable sector, whose target ChooseSector has
// already set.
bool CGraphGeneratorAgent::ChooseNextVertex() {
    CSpatialGraph* graph = GeneratorState().graph;
    bool taken = false;
    for (std::int32_t i = 0; graph != nullptr && i <= graph->GetLastVertexIndex() && !taken; ++i) {
        CGraphVertex* v = graph->GetVertex(i);
        CGenVertexInfo* record = VertexRecord(v);
        if (record == nullptr || record->explored || record->owner >= 0) continue;
        record->owner = m_slot;
        if (SampleSectors(v)) {
            m_currentVertex = v;
            taken = ChooseSector() >= 0;  // none left makes the vertex explored
        } else if ((record = VertexRecord(v)) != nullptr) {
            record->explored = 1;
        }
    }
    if (taken) {
        PlaceEntityAtVertex(m_currentVertex);
        m_moving = 1;
        return true;
    }
    m_moving = 0;
    return false;
}

// Places one point per still open sector around the vertex, at the average radius, in the plane
// through the vertex perpendicular to the ground normal under it. Points that AiFilterPoint
// rejects close their sector for good. Answers whether any sector got a value.
bool CGraphGeneratorAgent::SampleSectors(CGraphVertex* vertex) {
    CGenVertexInfo* record = VertexRecord(vertex);
    if (record == nullptr || record->explored) return false;
    record->sampleRadius = m_averageRadius;
    const CVec3 p = vertex->GetPosition();
    const float r = record->sampleRadius;
    CVec3 n = RayCast(p, CVec3(p.x, p.y - 2.0f * Height(), p.z), Entity(), kRayFlags).normal;
    // The normal comes from a ray two heights down and is replaced by straight up when its y part
    // is below 0.2.
    if (n.y < 0.2f) n = CVec3::UnitY;
    // Because n.y is at least 0.2, n is never parallel to the x axis, so u is not zero.
    const CVec3 u = Vec3Cross(CVec3::UnitX, n);
    const CVec3 w = Vec3Cross(n, u);
    bool any = false;
    for (std::int32_t i = 0; i < m_sectorCount; ++i) {
        if (!record->sectorOpen[i]) continue;
        // Example: with 8 sectors, sector 2 lies at angle π/2.
        const float angle = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(m_sectorCount);
        CVec3 point = Vec3Add(p, Vec3Add(Vec3Scale(u, r * std::cos(angle)), Vec3Scale(w, r * std::sin(angle))));
        ClampToBox(point);
        record->sectorPoints[i] = point;
        if (AiFilterPoint(point)) {
            record->sectorValues[i] = EvaluateSector(point, p, m_maxRadius);
            any = true;
        } else {
            record->sectorOpen[i] = 0;
        }
    }
    return any;
}

// Sums the openness of three rays of length reach toward the point, cast from the origin and from
// half the entity width to either side. Three clear rays give 3 / reach; lower totals mean rays
// that reach farther.
float CGraphGeneratorAgent::EvaluateSector(const CVec3& point, const CVec3& origin, float reach) {
    const CVec3 toPoint = Vec3Subtract(point, origin);
    const float length = std::sqrt(Vec3LengthSquared(toPoint));
    // A point at the origin (clamped onto it by the box) has no direction.
    if (!(length > 0.0f)) return INFINITY;
    const CVec3 d = Vec3Scale(toPoint, 1.0f / length);
    const CVec3 side = Vec3Scale(Vec3Cross(d, CVec3::UnitY), 0.5f * Width());
    const CVec3 starts[3] = {origin, Vec3Add(origin, side), Vec3Subtract(origin, side)};
    const int colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    float value = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const CRayHit hit = RayCast(starts[i], Vec3Add(starts[i], Vec3Scale(d, reach)), Entity(), kRayFlags);
        value += Openness(reach, hit.fraction);
        DrawDebugLine(starts[i], hit.point, colours[i][0], colours[i][1], colours[i][2]);
    }
    return value;
}

// Picks the open sector with the smallest value below kClosedSector, with ties going to the lowest
// index. It closes that sector so it is walked only once and sets the target and move length; with
// no such sector it marks the vertex explored.
std::int32_t CGraphGeneratorAgent::ChooseSector() {
    m_currentSector = -1;
    CGenVertexInfo* record = VertexRecord(m_currentVertex);
    if (record == nullptr) return -1;
    std::int32_t best = -1;
    for (std::int32_t i = 0; i < m_sectorCount; ++i) {
        if (!record->sectorOpen[i] || !(record->sectorValues[i] < kClosedSector)) continue;
        if (best < 0 || record->sectorValues[i] < record->sectorValues[best]) best = i;
    }
    if (best < 0) {
        record->explored = 1;
        return -1;
    }
    m_currentSector = best;
    m_target = record->sectorPoints[best];
    m_moveLength = Distance(m_currentVertex->GetPosition(), m_target);
    record->sectorOpen[best] = 0;
    return best;
}

// Sets heading and speed and flags both actions: full speed beyond fullSpeedDist, half beyond
// halfSpeedDist, otherwise a fifth.
void CGraphGeneratorAgent::Steer(const CVec3& target, float speed) {
    CEntity* entity = Entity();
    if (entity == nullptr || m_rotate == nullptr || m_speed == nullptr) return;
    const CVec3 dir = Vec3Subtract(target, entity->GetPosition());
    const float distance = std::sqrt(Vec3LengthSquared(dir));
    m_rotate->heading = distance == 0.0f ? 0.0f : DirectionToAngles(dir).y;
    if (distance > m_config.fullSpeedDist) {
        m_speed->speed = speed;
    } else if (distance > m_config.halfSpeedDist) {
        m_speed->speed = 0.5f * speed;
    } else {
        m_speed->speed = 0.2f * speed;
    }
    m_rotate->SetFlag(true);
    m_speed->SetFlag(true);
}

void CGraphGeneratorAgent::PlaceEntityAtVertex(const CGraphVertex* vertex) {
    if (vertex != nullptr) PlaceEntityAt(vertex->GetPosition());
}

// Faces the entity toward m_target, so callers set the target first. When the entity stands on the
// target, the direction falls back to UnitZ.
void CGraphGeneratorAgent::PlaceEntityAt(const CVec3& point) {
    CEntity* entity = Entity();
    if (entity == nullptr) return;
    entity->position = point;
    AiNotifyEntityMoved(entity);
    const CVec3 dir = Vec3Subtract(m_target, entity->GetPosition());
    if (Vec3LengthSquared(dir) != 0.0f) {
        entity->direction = Vec3Normalized(dir);
        entity->angles = DirectionToAngles(dir);
    } else {
        entity->direction = CVec3::UnitZ;
        entity->angles = DirectionToAngles(entity->GetAngles());
    }
    AiNotifyEntityTurned(entity);
    if (m_rotate != nullptr) {
        m_rotate->heading = entity->GetAngles().y;
        m_rotate->SetFlag(true);
    }
}

// When a vertex already sits exactly at the point, only its seed flag is overwritten and false is
// returned. A new vertex gets a fresh record with the average radius.
bool CGraphGeneratorAgent::AddGraphVertex(const CVec3& point, bool seed) {
    CSpatialGraph* graph = GeneratorState().graph;
    if (graph == nullptr) return false;
    if (CGraphVertex* v = FindNearestVertex(graph, point, false, false); v != nullptr && SamePoint(v->GetPosition(), point)) {
        if (CGenVertexInfo* record = VertexRecord(v)) record->seed = seed ? 1 : 0;
        return false;
    }
    CGraphVertex* added = graph->AddVertexAt(point);
    CGenVertexInfo* record = VertexRecord(added);
    if (record == nullptr) return false;
    *record = CGenVertexInfo();
    record->sampleRadius = m_averageRadius;
    record->seed = seed ? 1 : 0;
    return true;
}

// Adds from→to and, with both set, to→from, skipping directions that already exist and costing
// each edge by vertex distance. When AddEdge fails on the second direction, the first stays.
bool CGraphGeneratorAgent::LinkVertices(CGraphVertex* a, CGraphVertex* b, bool both, bool seed) {
    CGeneratorState& state = GeneratorState();
    if (state.graph == nullptr || a == nullptr || b == nullptr) return false;
    for (int pass = 0; pass < (both ? 2 : 1); ++pass) {
        CGraphVertex* from = pass == 0 ? a : b;
        CGraphVertex* to = pass == 0 ? b : a;
        if (state.graph->FindEdge(from, to) != nullptr) continue;
        const std::int32_t index = state.graph->AddEdge(CEdgeData(), from, to, -1);
        if (index < 0) return false;
        state.graph->GetEdge(index)->GetData().cost = VertexDistance(*from, *to);
        if (CGenEdgeInfo* record = state.data->GetEdgeInfo(index)) *record = CGenEdgeInfo{0, seed ? std::uint8_t{1} : std::uint8_t{0}};
    }
    return true;
}

// Resets each record's sample radius to the average and links, both ways, every pair of vertices
// closer than 1.2 radii whose segment is clear and has no hole. Each pair is visited twice, but
// LinkVertices skips edges that already exist.
void CGraphGeneratorAgent::LinkNeighbours() {
    CSpatialGraph* graph = GeneratorState().graph;
    if (graph == nullptr) return;
    for (std::int32_t i = 0; i <= graph->GetLastVertexIndex(); ++i) {
        CGraphVertex* v = graph->GetVertex(i);
        CGenVertexInfo* record = VertexRecord(v);
        if (record == nullptr) continue;
        record->sampleRadius = m_averageRadius;
        const float reach = 1.2f * record->sampleRadius;
        for (std::int32_t j = 0; j <= graph->GetLastVertexIndex(); ++j) {
            CGraphVertex* w = graph->GetVertex(j);
            if (w == nullptr || j == i || !(VertexDistance(*v, *w) < reach)) continue;
            if (IsSegmentClear(v->GetPosition(), w->GetPosition(), false) && !HasHole(v->GetPosition(), w->GetPosition())) {
                LinkVertices(v, w, true, false);
            }
        }
    }
}

}  // namespace Tavo
