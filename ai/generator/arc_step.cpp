// The create-arcs step: generator agents walk every edge that is not a seed
// as characters; an edge not walked within its time allowance is removed.
#include <cmath>

#include "ai/core/entities/entity.h"
#include "ai/generator/generator_state.h"
#include "ai/generator/graph_gen_data.h"
#include "ai/generator/graph_generator_agent.h"
#include "ai/graph/spatial_graph.h"

namespace Tavo {

bool CGraphGeneratorAgent::RunArcStep() {
    CGeneratorState& state = GeneratorState();
    CEntity* entity = Entity();
    if (entity == nullptr) return false;
    // state.firstCall is cleared here, so only the first call of the step clears every edge's
    // taken mark and every agent's done flag.
    if (state.firstCall) {
        state.firstCall = 0;
        ClearTakenEdges();
        for (std::int32_t i = 0; i < state.tableSize; ++i) state.done[i] = 0;
    }
    const double now = Now();
    // The first call after the step is armed only picks an edge and places the entity; the walk
    // itself begins on the next call.
    if (m_arcStepPending) {
        m_currentEdge = nullptr;
        m_stepDone = ChooseNextEdge() ? 0 : 1;
        // Nothing to walk: the graph still ends without dead ends.
        if (m_stepDone) RemoveGeneratorDeadEnds();
        m_moveStartTime = now;
        m_arcStepPending = 0;
        ClearMyActions();
        return true;
    }
    if (m_stepDone) {
        ClearMyActions();
        return false;
    }
    if (m_moving && m_currentEdge != nullptr) {
        Steer(m_target, m_maxSpeed);
        // Example: an edge whose walk is 11 long, at speed 5 with a ratio of 2, gets 11 / 5 × 2 =
        // 4.4 seconds.
        const float allowance = m_maxSpeed > 0.0f ? m_moveLength / m_maxSpeed * m_config.ratioTimerCreateArcs : 0.0f;
        const CVec3 end = m_currentEdge->GetTo()->GetPosition();
        // An edge not walked in time is removed from the graph; one reached within distStop of its
        // end is kept.
        if (now - m_moveStartTime > allowance) {
            m_moving = 0;
            state.graph->RemoveEdge(m_currentEdge->GetIndex());
            m_currentEdge = nullptr;
        } else if (std::sqrt(Vec3LengthSquared(Vec3Subtract(entity->GetPosition(), end))) < m_config.distStop) {
            m_currentEdge = nullptr;
            m_moving = 0;
        }
        return true;
    }
    m_moving = 0;
    if (ChooseNextEdge()) {
        m_moveStartTime = now;
        return true;
    }
    // This agent has no edge left and marks itself done, but the step ends, with dead ends
    // removed, only once OtherAgentBusy is false.
    if (m_slot >= 0 && m_slot < state.tableSize) state.done[m_slot] = 1;
    if (OtherAgentBusy(m_slot)) return true;
    m_stepDone = 1;
    RemoveGeneratorDeadEnds();
    return true;
}

bool CGraphGeneratorAgent::ChooseNextEdge() {
    CGeneratorState& state = GeneratorState();
    CGraphEdge* chosen = nullptr;
    for (std::int32_t i = 0; state.graph != nullptr && i <= state.graph->GetLastEdgeIndex(); ++i) {
        CGraphEdge* e = state.graph->GetEdge(i);
        CGenEdgeInfo* record = e != nullptr ? state.data->GetEdgeInfo(i) : nullptr;
        // Skips missing edges, self-loops, seed edges and edges already taken; the first remaining
        // edge in index order is claimed.
        if (record == nullptr || e->GetFrom() == e->GetTo() || record->seed || record->taken) continue;
        record->taken = 1;
        chosen = e;
        break;
    }
    if (chosen == nullptr) {
        m_moving = 0;
        return false;
    }
    m_currentEdge = chosen;
    const CVec3& from = chosen->GetFrom()->GetPosition();
    m_target = chosen->GetTo()->GetPosition();
    // Starts 10% behind the from vertex, away from the target: from (0,0,0) toward (10,0,0) starts
    // at (-1,0,0), giving a move length of 11.
    const CVec3 start = Vec3Subtract(from, Vec3Scale(Vec3Subtract(m_target, from), 0.1f));
    PlaceEntityAt(start);
    m_moving = 1;
    m_moveLength = std::sqrt(Vec3LengthSquared(Vec3Subtract(m_target, start)));
    return true;
}

}  // namespace Tavo
