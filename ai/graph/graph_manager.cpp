/*
 * Turns the service's configuration into named graph entries. ReadParam sends each "Graph" child
 * to ReadGraph, which loads the block through LoadGraph, applies the coverage distance and
 * attaches each "AdditionalData" object through AttachData. An "AstarMemory" child sizes the A*
 * memory at once and sets the flag that makes Init skip its own sizing. The lookups scan the
 * entries in list order and match graphs by pointer.
 */
#include "ai/graph/graph_manager.h"

#include <cstring>

#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/config/config_number.h"
#include "ai/core/engine/engine.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/astar_memory.h"
#include "ai/graph/graph_data.h"
#include "ai/graph/graph_entry.h"
#include "ai/graph/spatial_graph.h"
#include "graphics/core/engine/error.h"

namespace Tavo {
namespace {

// Names in messages are cut to this many characters.
constexpr std::size_t kShownName = 48;

CGlobalService* CreateGraphManager() { return new CGraphManager(); }

// The world finds the service by this descriptor's address, which GetWorldGraphManager passes to
// FindGlobalService.
const CGlobalServiceDescriptor gDescriptor("CGraphManager", CreateGraphManager);

}  // namespace

const CGlobalServiceDescriptor& CGraphManager::Descriptor() { return gDescriptor; }

CGraphManager* GetWorldGraphManager() {
    CWorld* world = GetWorld();
    return world != nullptr ? static_cast<CGraphManager*>(world->FindGlobalService(&gDescriptor)) : nullptr;
}

const CGlobalServiceDescriptor* CGraphManager::GetClass() const { return &gDescriptor; }

// The entries, and with them the graphs and their data, are cleared before the A* memory is
// released.
CGraphManager::~CGraphManager() {
    m_list.Clear();
    ReleaseAstarMemory();
}

bool CGraphManager::Init(CXmlNode* definition) {
    if (definition == nullptr) return false;
    // Cleared first so that only an "AstarMemory" child of this definition counts as a given size.
    m_astarMemory = 0;
    if (!ConfigureFromChildren(*this, definition)) return false;
    if (m_astarMemory != 0) return true;
    // Without a given size, the memory is sized for the largest graph: graphs of 120 and 450
    // vertices give SizeAstarMemory(450); with no graphs, or only empty ones, nothing is sized and
    // Init succeeds.
    std::int32_t largest = 0;
    for (std::uint32_t i = 0; i < m_list.GetCount(); ++i) {
        const auto* entry = static_cast<const CGraphEntry*>(m_list.GetEntry(i));
        if (entry->GetGraph()->GetVertexCount() > largest) largest = entry->GetGraph()->GetVertexCount();
    }
    return largest == 0 || SizeAstarMemory(largest);
}

bool CGraphManager::ReadParam(CXmlNode* node) {
    if (node == nullptr) return false;
    if (AsciiEqualNoCase(node->GetTag(), "Graph")) return ReadGraph(node);
    if (AsciiEqualNoCase(node->GetTag(), "AstarMemory")) {
        // A size no readable graph can need is a broken configuration.
        const long vertices = node->GetValue() != nullptr ? ParseConfigInteger(node->GetValue()) : -1;
        // A missing value becomes -1 and is refused like a negative one.
        if (vertices < 0 || vertices > CSpatialGraph::kMaxBlockVertices) return false;
        SizeAstarMemory(static_cast<std::int32_t>(vertices));
        // Set after sizing, so Init leaves this size in place.
        m_astarMemory = 1;
        return true;
    }
    return false;
}

bool CGraphManager::ReadGraph(CXmlNode* node) {
    CXmlNode* rawData = node->FindChild("RawData");
    const char* name = ObjectNameOf(node);
    if (name == nullptr || rawData == nullptr) return false;
    const char* update = node->GetAttribute("UpdateWithPathObjects");
    // The update flag is on for any attribute value that parses to nonzero.
    CGraphEntry* entry = LoadGraph(name, rawData, update != nullptr && ParseConfigInteger(update) != 0);
    if (entry == nullptr) return false;
    if (const char* coverage = node->GetAttribute("CoverageDistance")) {
        // The coverage distance is in meters: 2.5 sets the graph's radius to 2.5 times
        // GetOneMeter().
        entry->GetGraph()->SetRadius(ParseConfigReal(coverage) * GetOneMeter());
    }
    for (std::uint32_t i = 0; i < node->GetChildCount(); ++i) {
        CXmlNode* child = node->GetChild(i);
        // A failing "AdditionalData" child stops the walk and fails the element, yet the entry
        // LoadGraph already appended stays in the list.
        if (AsciiEqualNoCase(child->GetTag(), "AdditionalData") && !AttachData(*entry, child)) return false;
    }
    return true;
}

bool CGraphManager::AttachData(CGraphEntry& entry, CXmlNode* node) {
    const char* className = node->GetAttribute("Class");
    const CGraphDataDescriptor* descriptor = className != nullptr ? CGraphDataDescriptor::Find(className) : nullptr;
    if (descriptor == nullptr || descriptor->GetCreator() == nullptr) return true;  // skipped
    // The entry holds 32 objects; a configuration asking for more is refused.
    if (entry.GetDataCount() >= CGraphEntry::kMaxData) return false;
    CGraphData* data = descriptor->GetCreator()(entry.GetGraph());
    if (data == nullptr) return true;
    // A data object whose Read fails, or that the entry refuses, is deleted here while the element
    // still succeeds; the object is simply absent from the entry.
    if (!data->Read(node) || !entry.AddData(data)) delete data;
    return true;
}

CGraphEntry* CGraphManager::LoadGraph(const char* name, const CXmlNode* rawData, bool updateWithPathObjects) {
    // Names already in the list are refused, so each graph name is unique.
    if (name == nullptr || FindGraph(name) != nullptr) return nullptr;
    auto* graph = new CSpatialGraph();
    if (graph == nullptr) return nullptr;
    if (!graph->ReadRawData(rawData)) {
        // The reader left why in the error record; the graph is named before it.
        const std::size_t length = strnlen(name, kShownName + 1);
        QfErrorAddContext("graph '%.*s%s'", static_cast<int>(kShownName), name, length > kShownName ? "..." : "");
        delete graph;
        return nullptr;
    }
    auto* entry = new CGraphEntry(name, graph, updateWithPathObjects);
    if (entry == nullptr) {
        delete graph;
        return nullptr;
    }
    return m_list.Append(entry) ? entry : nullptr;
}

CSpatialGraph* CGraphManager::FindGraph(const char* name) const {
    return static_cast<CSpatialGraph*>(m_list.Find(name));
}

CGraphData* CGraphManager::FindGraphData(const CSpatialGraph* graph, const CGraphDataDescriptor* descriptor) const {
    for (std::uint32_t i = 0; i < m_list.GetCount(); ++i) {
        const auto* entry = static_cast<const CGraphEntry*>(m_list.GetEntry(i));
        // Within the graph's entry the data are checked in attachment order, so the earliest
        // attached object of the class wins.
        if (entry->GetGraph() != graph) continue;
        for (std::int32_t j = 0; j < entry->GetDataCount(); ++j) {
            if (entry->GetData(j)->GetClass() == descriptor) return entry->GetData(j);
        }
    }
    return nullptr;
}

bool CGraphManager::AttachGraphData(const CSpatialGraph* graph, CGraphData* data) {
    if (graph == nullptr || data == nullptr) return false;
    for (std::uint32_t i = 0; i < m_list.GetCount(); ++i) {
        auto* entry = static_cast<CGraphEntry*>(m_list.GetEntry(i));
        // Only the first entry holding the graph is tried, and its AddData result is returned as
        // is.
        if (entry->GetGraph() == graph) return entry->AddData(data);
    }
    return false;
}

bool CGraphManager::HasGraph(const CSpatialGraph* graph) const {
    for (std::uint32_t i = 0; i < m_list.GetCount(); ++i) {
        if (static_cast<const CGraphEntry*>(m_list.GetEntry(i))->GetGraph() == graph) return true;
    }
    return false;
}

}  // namespace Tavo
