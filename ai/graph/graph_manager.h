// The world service that owns the world's spatial graphs: it loads each
// "Graph" element's block, names the graph, attaches the per-graph data its
// "AdditionalData" children ask for, and sizes the A* working memory for the
// largest graph unless "AstarMemory" gives a size.
#pragma once

#include <cstdint>
#include <span>

#include "ai/core/brains/service.h"
#include "ai/services/named_object_list.h"

namespace Tavo {

class CGraphData;
class CGraphEntry;
class CSpatialGraph;

class CGraphManager : public CGlobalService {
public:
    CGraphManager() = default;
    // Destroys every entry, then releases the A* working memory.
    ~CGraphManager() override;

    bool Init(CXmlNode* definition) override;
    bool ReadParam(CXmlNode* node) override;
    void UpdateComponent() override {}
    void Update() override {}
    const CGlobalServiceDescriptor* GetClass() const override;

    // Names compare without regard to letter case.
    CSpatialGraph* FindGraph(const char* name) const;
    // A new entry holding the graph read from the "RawData" node; null for a
    // null or known name or an unreadable block.
    CGraphEntry* LoadGraph(const char* name, const CXmlNode* rawData, bool updateWithPathObjects);
    // The first data object of exactly that class attached to the graph.
    CGraphData* FindGraphData(const CSpatialGraph* graph, const CGraphDataDescriptor* descriptor) const;
    // Takes the data object into the graph's entry, after the data it
    // already has (data made after loading, for every later finder); false,
    // the object still the caller's, for a graph the manager does not hold or
    // an entry already holding its 32.
    bool AttachGraphData(const CSpatialGraph* graph, CGraphData* data);
    bool HasGraph(const CSpatialGraph* graph) const;
    const CNamedObjectList& GetList() const { return m_list; }
    bool HasAstarMemorySize() const { return m_astarMemory != 0; }

    static const CGlobalServiceDescriptor& Descriptor();

private:
    bool ReadGraph(CXmlNode* node);
    bool AttachData(CGraphEntry& entry, CXmlNode* node);

    CNamedObjectList m_list;
    std::uint8_t m_astarMemory = 0;
};

// The current world's graph manager; null without a world or without one.
CGraphManager* GetWorldGraphManager();

// True when every class of the graph and path-search module got a registry
// slot.
bool CheckGraphModuleRegistered();
// The sixteen classes that check looks at.
std::span<const CClassDescriptor* const> GraphModuleClasses();

}  // namespace Tavo
