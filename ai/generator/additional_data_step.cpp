// The last step: the per-graph data the configuration asks for is computed
// for the final graph and written to its file; and the restoring of seed
// flags for a graph that a step read back from a file.
#include <cmath>

#include "ai/core/engine/engine.h"
#include "ai/generator/generator_state.h"
#include "ai/generator/graph_gen_data.h"
#include "ai/generator/graph_generator_agent.h"
#include "ai/graph/astar_memory.h"
#include "ai/graph/graph_data.h"
#include "ai/graph/nearest_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/path_objects/path_object_manager.h"
#include "ai/pathfinding/path_objects/path_segment.h"

namespace Tavo {

bool CGraphGeneratorAgent::RunAdditionalDataStep() {
    CGeneratorState& state = GeneratorState();
    if (state.firstCall) {
        state.firstCall = 0;
        if (!m_graphInMemory) {
            if (state.finalGraphFile[0] == '\0') return false;
            ReadGeneratorGraph(state.finalGraphFile);
            MarkSeeds();
        }
    }
    // The world's path searches keep working after the run: the memory
    // they had is sized again.
    const std::int32_t before = GetAstarMemoryVertices();
    SizeAstarMemory(state.graph->GetVertexCount());
    for (std::int32_t i = 0; i < state.dataSlotCount; ++i) {
        CGraphData* object = state.dataObjects[i];
        if (object == nullptr || !object->Compute()) continue;
        if (!object->Write(state.outputPaths[i])) ++state.writeFailures;
    }
    ReleaseAstarMemory();
    if (before > 0) SizeAstarMemory(before);
    m_stepDone = 1;
    return true;
}

void CGraphGeneratorAgent::MarkSeeds() {
    if (m_pathObjects == nullptr) return;
    CGeneratorState& state = GeneratorState();
    const CPathSegment* segments = nullptr;
    const std::int32_t count = m_pathObjects->GetSegments(segments);
    const float near = 0.01f * GetOneMeter();
    for (std::int32_t i = 0; i < count && segments != nullptr; ++i) {
        CGraphVertex* ends[2] = {nullptr, nullptr};
        const CVec3 points[2] = {segments[i].a, segments[i].b};
        for (int k = 0; k < 2; ++k) {
            CVec3 clamped = points[k];
            ClampToBox(clamped);
            if (clamped.x != points[k].x || clamped.y != points[k].y || clamped.z != points[k].z) continue;
            CGraphVertex* v = FindNearestVertex(state.graph, clamped, false, false);
            if (v == nullptr || !(std::sqrt(Vec3LengthSquared(Vec3Subtract(v->GetPosition(), clamped))) < near)) continue;
            if (CGenVertexInfo* record = state.data->GetVertexInfo(v->GetIndex())) record->seed = 1;
            ends[k] = v;
        }
        if (ends[0] == nullptr || ends[1] == nullptr) continue;
        for (int k = 0; k < 2; ++k) {
            const CGraphEdge* e = state.graph->FindEdge(ends[k], ends[1 - k]);
            if (e == nullptr) continue;
            if (CGenEdgeInfo* record = state.data->GetEdgeInfo(e->GetIndex())) record->seed = 1;
        }
    }
}

}  // namespace Tavo
