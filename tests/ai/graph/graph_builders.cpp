/*
 * Builds test graphs only through the graph's public operations and converts between hex text, raw
 * words and block bytes for the block tests. FromHex and PutWord make or patch golden bytes, and
 * BlockOf runs the real writer so that tests can compare its output. The Build functions add
 * vertices first and then use Link to add edges in both directions. BuildWalledGrid and
 * WalledGridWall share a gap column.
 */
#include "tests/ai/graph/graph_builders.h"

#include "tests/support/aihost/memory_block.h"

namespace graphtest {

using Tavo::CEdgeData;
using Tavo::CGraphVertex;
using Tavo::CSpatialGraph;
using Tavo::CVec3;

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ' && c != '\n') digits += c;
    }
    // An odd final digit is dropped, because each step needs two digits.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

void PutWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    // Byte i takes bits 8i to 8i+7, so 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> BlockOf(CSpatialGraph& graph) {
    aihost::MemoryOutput out;
    // A refused write gives an empty vector, which never equals a real block.
    if (!graph.WriteBlock(out)) return {};
    return out.bytes;
}

void BuildThreeVertices(CSpatialGraph& graph) {
    CGraphVertex* a = graph.AddVertexAt(CVec3(0, 2, 1));
    CGraphVertex* b = graph.AddVertexAt(CVec3(3, 0, 4));
    CGraphVertex* c = graph.AddVertexAt(CVec3(1, 1, 0));
    graph.AddEdge(CEdgeData(), a, b, -1);
    graph.AddEdge(CEdgeData(), b, c, -1);
    graph.SetRadius(5.0f);
}

bool Link(CSpatialGraph& graph, CGraphVertex* a, CGraphVertex* b) {
    if (a == nullptr || b == nullptr) return false;
    const float d = Tavo::VertexDistance(*a, *b);
    // The reverse edge is only tried after the forward one succeeds, so a failure can still leave
    // one direction added.
    return graph.AddEdge(CEdgeData(d, d), a, b, -1) >= 0 && graph.AddEdge(CEdgeData(d, d), b, a, -1) >= 0;
}

void BuildWalledGrid(CSpatialGraph& graph, int gap) {
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            graph.AddVertexAt(CVec3(static_cast<float>(column), 0.0f, static_cast<float>(row)));
        }
    }
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            CGraphVertex* here = graph.GetVertex(5 * row + column);
            if (column < 4) Link(graph, here, graph.GetVertex(5 * row + column + 1));
            // Between rows 1 and 2 only the gap column links, giving 20 row links, 15 column links
            // and the gap: 72 edges.
            if (row < 4 && (row != 1 || column == gap)) Link(graph, here, graph.GetVertex(5 * (row + 1) + column));
        }
    }
}

WallBox WalledGridWall(int gap) {
    // Across z = 1.5, every column but the gap.
    if (gap == 4) return {-0.5f, -1.0f, 1.4f, 3.5f, 3.0f, 1.6f};
    return {gap + 0.5f, -1.0f, 1.4f, 4.5f, 3.0f, 1.6f};
}

void BuildTwoComponents(CSpatialGraph& graph) {
    for (int c = 0; c < 2; ++c) {
        CGraphVertex* previous = nullptr;
        for (int i = 0; i < 3; ++i) {
            CGraphVertex* v = graph.AddVertexAt(CVec3(static_cast<float>(i), 0.0f, 10.0f * c));
            if (previous != nullptr) Link(graph, previous, v);
            previous = v;
        }
    }
}

void BuildSparse(CSpatialGraph& graph) {
    CGraphVertex* previous = nullptr;
    for (int i = 0; i < 6; ++i) {
        CGraphVertex* v = graph.AddVertexAt(CVec3(static_cast<float>(i), 0.5f * i, 0.0f));
        if (previous != nullptr) Link(graph, previous, v);
        previous = v;
    }
    // Removing vertices leaves empty slots, and 4 of the 6 vertices stay.
    graph.RemoveVertex(1);
    graph.RemoveVertex(4);
}

void BuildRandom(CSpatialGraph& graph, int count, std::mt19937& random) {
    int side = 1;
    while (side * side < count) ++side;
    std::uniform_real_distribution<float> jitter(0.0f, 0.8f);
    std::uniform_real_distribution<float> height(0.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
        const int row = i / side;
        const int column = i % side;
        CGraphVertex* v = graph.AddVertexAt(CVec3(column + jitter(random), height(random), row + jitter(random)));
        // Neighbours at i-1 and i-side already exist, because vertices are added in index order.
        if (column > 0) Link(graph, v, graph.GetVertex(i - 1));
        if (row > 0) Link(graph, v, graph.GetVertex(i - side));
    }
}

}  // namespace graphtest
