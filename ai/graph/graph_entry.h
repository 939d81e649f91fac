// One graph of the graph manager: its name, the graph it owns, whether path
// objects update it, and the per-graph data objects attached to it in order
// (at most 32). Destroying the entry destroys the data, then the graph.
#pragma once

#include <cstdint>

#include "ai/services/named_object_list.h"

namespace Tavo {

class CGraphData;
class CSpatialGraph;

class CGraphEntry : public CNamedEntry {
public:
    static constexpr std::int32_t kMaxData = 32;

    CGraphEntry(const char* name, CSpatialGraph* graph, bool updateWithPathObjects);
    ~CGraphEntry() override;

    CSpatialGraph* GetGraph() const;
    bool GetUpdateWithPathObjects() const { return m_updateWithPathObjects != 0; }
    // Takes the object; false (the object still the caller's) when the entry
    // already holds 32.
    bool AddData(CGraphData* data);
    std::int32_t GetDataCount() const { return m_dataCount; }
    CGraphData* GetData(std::int32_t index) const;

private:
    std::int32_t m_updateWithPathObjects;
    CGraphData* m_data[kMaxData] = {};
    std::int32_t m_dataCount = 0;
};

}  // namespace Tavo
