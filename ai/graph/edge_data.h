// What a graph edge carries: its length, the cost a search wrote last, the
// disabled flag and the path object that has taken the edge over.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"

namespace Tavo {

class CEdgeData : public CBaseObject {
public:
    CEdgeData() = default;
    CEdgeData(float edgeLength, float edgeCost) : length(edgeLength), cost(edgeCost) {}

    float length = 0.0f;
    float cost = 0.0f;
    // 1: the search never expands the edge.
    std::uint8_t disabled = 0;
    // Edges taken over by a path object do not count for the graph's radius.
    CBaseObject* linkedPathObject = nullptr;
};

}  // namespace Tavo
