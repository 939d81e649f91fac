/*
 * Binds a wrapper to one graph of the world's graph manager, found by the node's object name, and
 * answers point queries from that graph's vertices. The creator makes an empty wrapper, and until
 * Init succeeds the point count is 0 and every position is null.
 */
#include "ai/graph/graph_wrapper.h"

#include "ai/core/engine/engine.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/spatial_graph.h"
#include "ai/services/named_object_list.h"

namespace Tavo {
namespace {

// The wrapper finds its manager in the world when it is initialised.
CGraphWrapper* CreateGraphWrapper(CGraphManager*) { return new CGraphWrapper(); }

// Pairs the class name with the creator; the creator ignores the manager it is handed.
const CGraphWrapperDescriptor gDescriptor("CGraphWrapper", CreateGraphWrapper);

}  // namespace

const CGraphWrapperDescriptor& CGraphWrapper::Descriptor() { return gDescriptor; }

const CGraphWrapperDescriptor* CGraphWrapper::GetClass() const { return &gDescriptor; }

bool CGraphWrapper::Init(CXmlNode* node) {
    const char* name = ObjectNameOf(node);
    if (name == nullptr || GetWorld() == nullptr) return false;
    // The manager is fetched as a global service of the world, so the wrapper needs no manager at
    // creation. When Init fails, the graph stays null.
    const auto* manager = static_cast<const CGraphManager*>(GetWorld()->FindGlobalService(&CGraphManager::Descriptor()));
    CSpatialGraph* graph = manager != nullptr ? manager->FindGraph(name) : nullptr;
    if (graph == nullptr) return false;
    m_graph = graph;
    return true;
}

std::uint16_t CGraphWrapper::GetPointCount() const {
    // Counts above 65535 wrap when cut to 16 bits, so a larger graph reports fewer points than it
    // has.
    return m_graph != nullptr ? static_cast<std::uint16_t>(m_graph->GetVertexCount()) : 0;
}

const CVec3* CGraphWrapper::GetPointPosition(std::uint16_t index) const {
    const CGraphVertex* vertex = m_graph != nullptr ? m_graph->GetVertex(index) : nullptr;
    return vertex != nullptr ? &vertex->GetPosition() : nullptr;
}

}  // namespace Tavo
