/*
 * Checks that a vertex target points at its vertex's own position rather than a copy. It also
 * checks that default targets have no position and an unknown container, how vertex references are
 * reported for placed, unplaced and missing vertices, and the defaults of vertex data.
 */
#include "ai/graph/vertex_target.h"

#include <cstdint>

#include "ai/graph/graph_vertex.h"
#include "tests/ai/core/ai_test_fixture.h"

namespace Tavo {
namespace {

class VertexTargetTest : public AiMemoryTest {};

TEST_F(VertexTargetTest, PositionIsTheVertexsOwn) {
    CGraphVertex vertex(CVertexData(CVec3(1, 2, 3)));
    CVertexTarget target(&vertex, 4);
    ASSERT_NE(target.GetPosition(), nullptr);
    EXPECT_EQ(target.GetPosition(), &vertex.GetPosition());  // not a copy: it follows the vertex
    vertex.GetData().position.y = 9.0f;
    EXPECT_EQ(target.GetPosition()->y, 9.0f);
    EXPECT_EQ(CVertexTarget().GetPosition(), nullptr);
    EXPECT_EQ(CVertexTarget().GetContainer(), CVertexTarget::kUnknownContainer);
}

TEST_F(VertexTargetTest, VertexReferenceCases) {
    CGraphVertex placed;
    placed.SetIndex(70000);  // cut to 16 bits: 70000 - 65536
    CGraphVertex unplaced;
    struct Case {
        const char* what;
        CGraphVertex* vertex;
        std::uint16_t container;
        bool answered;
        std::uint16_t index;
    };
    // Each case checks the answer and that a refused query leaves both outputs at their 0x1234 and
    // 0x5678 sentinels; 70000 wraps to 4464, and an index of -1 becomes 0xFFFF.
    const Case cases[] = {
        {"a placed vertex", &placed, 3, true, 4464},
        {"an unplaced vertex answers its index -1 cut to 16 bits", &unplaced, 0, true, 0xFFFF},
        {"unknown container", &placed, 0xFFFF, false, 0},
        {"no vertex", nullptr, 3, false, 0},
    };
    for (const Case& c : cases) {
        const CVertexTarget target(c.vertex, c.container);
        std::uint16_t index = 0x1234, container = 0x5678;
        EXPECT_EQ(target.GetVertexRef(index, container), c.answered) << c.what;
        EXPECT_EQ(index, c.answered ? c.index : 0x1234) << c.what;
        EXPECT_EQ(container, c.answered ? c.container : 0x5678) << c.what;
    }
}

TEST_F(VertexTargetTest, VertexDataDefaults) {
    const CVertexData data;
    EXPECT_EQ(data.f, -1.0f);
    EXPECT_EQ(data.g, -1.0f);
    EXPECT_EQ(data.h, -1.0f);
    EXPECT_EQ(data.start, 0);
    const CGraphVertex vertex;
    // A vertex not placed in a graph has index -1, which is why the unplaced case above answers
    // 0xFFFF.
    EXPECT_EQ(vertex.GetIndex(), -1);
    auto* owned = new CGraphVertex(CVertexData(CVec3(0, 1, 0)));  // engine memory
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->GetPosition().y, 1.0f);
    delete owned;
}

}  // namespace
}  // namespace Tavo
