// What a graph vertex carries: its position (the only value the graph itself
// reads and the only one stored in the graph block) and the values the A*
// search keeps per vertex.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CGraphEdge;
class CGraphVertex;

class CVertexData : public CBaseObject {
public:
    CVertexData() = default;
    explicit CVertexData(const CVec3& at) : position(at) {}

    CVec3 position;
    // Owned by the A* search; -1 until it writes them.
    float f = -1.0f;
    float g = -1.0f;
    float h = -1.0f;
    std::uint8_t start = 0;
    CGraphVertex* parent = nullptr;
    CGraphEdge* arrivalEdge = nullptr;
};

}  // namespace Tavo
