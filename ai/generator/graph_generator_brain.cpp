/*
 * Runs the generator agent once per frame on behalf of its brain and copies the actions the agent
 * chose into the brain's own action set. The brain finds its agent in Init, and Think does nothing
 * until that has succeeded. In the lead slot, the brain also draws debug lines for the shared
 * generator graph and the exploration box, reading the graph, working data and step from the
 * shared generator state. The registration check succeeds only when the brain, agent and
 * working-data descriptors each hold a registry index other than -1.
 */
#include "ai/generator/graph_generator_brain.h"

#include "ai/core/brains/action.h"
#include "ai/core/engine/engine.h"
#include "ai/generator/generator_state.h"
#include "ai/generator/graph_gen_data.h"
#include "ai/generator/graph_generator_agent.h"
#include "ai/graph/spatial_graph.h"

namespace Tavo {
namespace {

CBrain* CreateGraphGeneratorBrain(CEntity* entity, const CActionClassDescriptor* actions) {
    return new CGraphGeneratorBrain(entity, actions);
}

const CBrainDescriptor gDescriptor("CGraphGeneratorBrain", CreateGraphGeneratorBrain);

}  // namespace

const CBrainDescriptor& CGraphGeneratorBrain::Descriptor() { return gDescriptor; }
const CBrainDescriptor* CGraphGeneratorBrain::GetClass() const { return &gDescriptor; }

bool CGraphGeneratorBrain::Init(CXmlNode* node) {
    if (!CBrain::Init(node)) return false;
    m_agent = static_cast<CGraphGeneratorAgent*>(FindAgent(&CGraphGeneratorAgent::Descriptor()));
    return m_agent != nullptr;
}

int CGraphGeneratorBrain::Think() {
    // With no agent found, Think returns 0 and leaves the action set as it was.
    if (m_agent == nullptr) return 0;
    CActionClass* actions = GetActionClass();
    // Clearing first means that a frame where Prepare fails leaves an empty action set, not the
    // previous frame's actions.
    if (actions != nullptr) actions->ClearActions();
    bool drawBox = false;
    if (m_agent->Prepare()) {
        drawBox = m_agent->ThinkStep();
        if (actions != nullptr && m_agent->GetActionClass() != nullptr) actions->CopyFrom(*m_agent->GetActionClass());
    }
    // Several generators share one graph, so only the agent whose slot equals the lowest generator
    // slot draws it, and it is drawn once per frame; a slot of -1 never draws.
    if (m_agent->GetSlot() >= 0 && m_agent->GetSlot() == LowestGeneratorSlot()) {
        DrawGeneratorGraph();
        const CVec3& lo = m_agent->GetConfig().boxMin;
        const CVec3& hi = m_agent->GetConfig().boxMax;
        // The box is drawn only when ThinkStep asks for it and min does not exceed max on any
        // axis, so an unset or inverted box is skipped.
        if (drawBox && lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z) DrawGeneratorBox(lo, hi);
    }
    return 1;
}

void DrawGeneratorGraph() {
    const CGeneratorState& state = GeneratorState();
    CSpatialGraph* graph = state.graph;
    if (graph == nullptr || state.data == nullptr) return;
    // In the create-arcs step every vertex is red and the per-vertex edge pass is skipped; the
    // second loop then colours edges by their flags.
    const bool arcs = state.step == kStepCreateArcs;
    for (std::int32_t i = 0; i <= graph->GetLastVertexIndex(); ++i) {
        const CGraphVertex* v = graph->GetVertex(i);
        // Indices can have gaps, so an empty slot or a vertex with no working record is skipped.
        const CGenVertexInfo* record = v != nullptr ? state.data->GetVertexInfo(i) : nullptr;
        if (record == nullptr) continue;
        // Outside the arcs step, explored vertices are red and unexplored ones blue.
        if (arcs || record->explored) {
            DrawDebugCross(v->GetPosition(), 255, 0, 0);
        } else {
            DrawDebugCross(v->GetPosition(), 0, 0, 255);
        }
        if (arcs) continue;
        for (std::int32_t k = 0; k < v->GetOutCount(); ++k) {
            const CGraphEdge* e = v->GetOutEdge(k);
            const CGenEdgeInfo* edgeRecord = state.data->GetEdgeInfo(e->GetIndex());
            const bool seed = edgeRecord != nullptr && edgeRecord->seed;
            // Seed edges are red and the others blue, each drawn from its target to its source.
            DrawDebugLine(e->GetTo()->GetPosition(), v->GetPosition(), seed ? 255 : 0, 0, seed ? 0 : 255);
        }
    }
    if (!arcs) return;
    for (std::int32_t i = 0; i <= graph->GetLastEdgeIndex(); ++i) {
        const CGraphEdge* e = graph->GetEdge(i);
        const CGenEdgeInfo* record = e != nullptr ? state.data->GetEdgeInfo(i) : nullptr;
        if (record == nullptr) continue;
        const CVec3& from = e->GetFrom()->GetPosition();
        const CVec3& to = e->GetTo()->GetPosition();
        if (record->seed) {
            DrawDebugLine(from, to, 255, 0, 0);
        } else if (record->taken && graph->FindEdge(e->GetTo(), e->GetFrom()) == nullptr) {
            DrawDebugLine(from, to, 255, 200, 0);
        } else if (record->taken) {
            DrawDebugLine(from, to, 255, 0, 0);
        } else {
            DrawDebugLine(from, to, 0, 0, 255);
        }
    }
}

void DrawGeneratorBox(const CVec3& lo, const CVec3& hi) {
    // Bits 1, 2 and 4 pick hi on x, y and z; for example, bits 5 gives (hi.x, lo.y, hi.z).
    auto corner = [&](int bits) {
        return CVec3((bits & 1) ? hi.x : lo.x, (bits & 2) ? hi.y : lo.y, (bits & 4) ? hi.z : lo.z);
    };
    // Each edge joins two corners that differ in one axis bit.
    for (int bits = 0; bits < 8; ++bits) {
        for (int axis = 1; axis < 8; axis <<= 1) {
            // Only a corner with the axis bit clear draws to its partner, so each of the 12 edges
            // is drawn once; corner 0, for instance, draws to 1, 2 and 4.
            if ((bits & axis) == 0) DrawDebugLine(corner(bits), corner(bits | axis), 255, 255, 255);
        }
    }
}

bool CheckGraphGeneratorRegistered() {
    return CGraphGeneratorBrain::Descriptor().GetIndex() != -1 && CGraphGeneratorAgent::Descriptor().GetIndex() != -1 &&
           CGraphGenData::Descriptor().GetIndex() != -1;
}

}  // namespace Tavo
