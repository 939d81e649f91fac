// The contract of every per-graph data class (access ways, nearest-vertex
// search, precomputed path tables, the generator's working data). Each class
// registers in the per-graph data family; its creator takes the graph the
// object belongs to.
#pragma once

#include "ai/core/classes/base_object.h"
#include "ai/core/classes/descriptors.h"

namespace Tavo {

class CXmlNode;

class CGraphData : public CBaseObject {
public:
    // Initialises from the class's configuration node, usually by reading
    // its "RawData" block; false makes the graph manager drop the object.
    virtual bool Read(CXmlNode* node) = 0;
    virtual const CGraphDataDescriptor* GetClass() const = 0;
    // Builds the data from the graph.
    virtual bool Compute() = 0;
    // Writes the data to a file through the host's file functions.
    virtual bool Write(const char* path) = 0;
};

}  // namespace Tavo
