// Lets other services (the point mapper) treat a named graph of the graph
// manager as a list of points. The wrapper does not own the graph.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"
#include "ai/core/classes/descriptors.h"

namespace Tavo {

class CSpatialGraph;
class CVec3;
class CXmlNode;

class CGraphWrapper : public CBaseObject {
public:
    CGraphWrapper() = default;
    // False for a null node, a node without a name, no graph manager in the
    // world or no graph of that name.
    virtual bool Init(CXmlNode* node);
    // The graph's vertex count, cut to 16 bits.
    virtual std::uint16_t GetPointCount() const;
    // The position of the vertex with that index; null when there is none.
    virtual const CVec3* GetPointPosition(std::uint16_t index) const;
    virtual const CGraphWrapperDescriptor* GetClass() const;

    CSpatialGraph* GetGraph() const { return m_graph; }
    static const CGraphWrapperDescriptor& Descriptor();

private:
    CSpatialGraph* m_graph = nullptr;
};

}  // namespace Tavo
