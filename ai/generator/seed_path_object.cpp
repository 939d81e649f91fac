/*
 * A path object that offers an existing graph as seed segments for the generator. Each new object
 * records itself as the generator state's seed, and on destruction it clears that entry only if it
 * still holds this object. Init takes the graph name from the SEED_GRAPH attribute and looks it up
 * in the world's graph manager. The segment array is built on the first GetSegments call, kept
 * from then on, and freed in the destructor.
 */
#include "ai/generator/seed_path_object.h"

#include <cstring>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/xml_node.h"
#include "ai/generator/generator_state.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/path_objects/path_segment.h"

namespace Tavo {
namespace {

CEntity* CreateSeedPathObject(const char* name, void* hostData) { return new CSeedPathObject(name, hostData); }

const CEntityDescriptor gDescriptor("CSeedPathObject", CreateSeedPathObject, &CPathObject::Descriptor());

}  // namespace

const CEntityDescriptor& CSeedPathObject::Descriptor() { return gDescriptor; }
const CEntityDescriptor* CSeedPathObject::GetClass() const { return &gDescriptor; }

CSeedPathObject::CSeedPathObject(const char* name, void* hostData) : CPathObject(name, hostData) {
    GeneratorState().seed = this;
}

CSeedPathObject::~CSeedPathObject() {
    // The check stops this object from clearing a seed object constructed after it.
    if (GeneratorState().seed == this) GeneratorState().seed = nullptr;
    AiFree(m_segments);
}

bool CSeedPathObject::Init(CXmlNode* node) {
    if (!CPathObject::Init(node)) return false;
    const char* name = node != nullptr ? node->GetAttribute("SEED_GRAPH") : nullptr;
    // The length limit keeps strcpy within m_graphName, which holds 255 characters plus the
    // terminator.
    if (name == nullptr || std::strlen(name) > kMaxGraphNameLength) return false;
    std::strcpy(m_graphName, name);
    CGraphManager* graphs = GetWorldGraphManager();
    m_graph = graphs != nullptr ? graphs->FindGraph(m_graphName) : nullptr;
    return m_graph != nullptr;
}

std::int32_t CSeedPathObject::GetSegmentCount() {
    // Once built, the records are what callers copy, whatever the graph
    // became since.
    if (m_segments != nullptr) return m_segmentCount;
    // Before the array is built, the count is vertices plus edges, which is the size the array
    // gets; 3 vertices and 2 edges give 5.
    return m_graph != nullptr ? m_graph->GetVertexCount() + m_graph->GetEdgeCount() : 0;
}

const CPathSegment* CSeedPathObject::GetSegments() {
    if (m_segments != nullptr || m_graph == nullptr) return m_segments;
    const std::int32_t count = GetSegmentCount();
    // An empty graph returns null and leaves m_segments null, so a later call tries again.
    if (count <= 0) return nullptr;
    m_segments = AiAllocArray<CPathSegment>(static_cast<std::size_t>(count));
    if (m_segments == nullptr) return nullptr;
    // Only occupied slots are written, so the final count is the number of entries actually
    // filled.
    m_segmentCount = 0;
    for (std::int32_t i = 0; i <= m_graph->GetLastVertexIndex(); ++i) {
        if (const CGraphVertex* v = m_graph->GetVertex(i)) m_segments[m_segmentCount++] = {v->GetPosition(), v->GetPosition()};
    }
    for (std::int32_t i = 0; i <= m_graph->GetLastEdgeIndex(); ++i) {
        if (const CGraphEdge* e = m_graph->GetEdge(i)) {
            m_segments[m_segmentCount++] = {e->GetFrom()->GetPosition(), e->GetTo()->GetPosition()};
        }
    }
    return m_segments;
}

}  // namespace Tavo
