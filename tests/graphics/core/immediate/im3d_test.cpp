/*
 * Checks the immediate-mode 3D module against a test driver that counts opens, closes and instance
 * calls and records every draw it receives. QfIm3DTransform opens a batch over the caller's
 * vertices by running the current transform pipeline. Each QfIm3DRenderPrimitive or
 * QfIm3DRenderIndexedPrimitive call then runs the render pipeline chosen by primitive type on that
 * batch, until QfIm3DEnd closes it. The fixture starts a counted engine and builds eight distinct
 * vertices; one-node custom pipelines, whose bodies only log, replace the defaults to show which
 * pipeline ran. The last test brings the engine up and down by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "graphics/core/immediate/im3d.h"
#include "graphics/core/immediate/im3d_module.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/pipelines/pipeline.h"
#include "tests/graphics/core/pipeline_test_nodes.h"
#include "tests/support/driver/test_driver_im3d.h"

namespace {

using qftest::NodeLog;
using qftest::TestNode;

// Engine state comes from CountedEngine's SetUp and TearDown, so the module and its default
// pipelines are open in every fixture test.
class Im3DTest : public qftest::CountedEngine {
protected:
    void SetUp() override {
        CountedEngine::SetUp();
        // Vertex i holds i, 2i, 3i, then 0, 0, 1, a colour with i in its low byte, then i/8 and 1
        // - i/8. No two vertices share these bytes, so the memcmp in SameVertices notices a wrong
        // or reordered vertex.
        for (int i = 0; i < 8; ++i) {
            const float f = static_cast<float>(i);
            vertices_.push_back({f, 2 * f, 3 * f, 0, 0, 1, 0xFF000000u | static_cast<uint32_t>(i), f / 8, 1 - f / 8});
        }
    }
    void TearDown() override {
        // Ends any batch a test left open; with none open, QfIm3DEnd only returns 0.
        QfIm3DEnd();
        // The transform pipeline and render types 1 to 6 go back to their defaults before each
        // custom pipeline is freed, so the module never keeps a pointer to a destroyed pipeline.
        for (QfPipeline* pipeline : custom_) {
            QfIm3DSetTransformPipeline(nullptr);
            for (int type = 1; type <= 6; ++type) QfIm3DSetRenderPipeline(nullptr, type);
            QfPipelineDestroy(pipeline);
        }
        CountedEngine::TearDown();
    }
    // A one-node pipeline whose body logs "body <name>".
    QfPipeline* Custom(const std::string& name) {
        // Build is handed a pointer into nodes_. std::deque keeps earlier elements in place when
        // emplace_back grows it, so those pointers stay valid as more custom pipelines are made.
        TestNode& node = nodes_.emplace_back(TestNode(name, {}, {}, {}));
        QfPipeline* pipeline = Build(&node);
        EXPECT_EQ(QfPipelineUnlock(pipeline), pipeline);
        // Recorded so TearDown can detach and destroy it.
        custom_.push_back(pipeline);
        return pipeline;
    }
    // The driver's draw log grows with every submitted draw; tests read back() or clear() it to
    // look at one call.
    static std::vector<QfTestDriverIm3DDraw>& Draws() { return QfTestDriverIm3D().draws; }

    std::vector<QfIm3DVertex> vertices_;
    std::deque<TestNode> nodes_;
    std::vector<QfPipeline*> custom_;
};

// True only when the count matches and every byte of the first count vertices does, so a partial
// or shifted copy fails.
bool SameVertices(const std::vector<QfIm3DVertex>& a, const QfIm3DVertex* b, size_t count) {
    return a.size() == count && std::memcmp(a.data(), b, count * sizeof(QfIm3DVertex)) == 0;
}

// Starting the engine opens the driver once and builds one-node defaults on the driver's nodes: an
// unlocked transform pipeline, and one render pipeline shared by the first five type slots. The
// sixth slot stays empty and no batch is open.
TEST_F(Im3DTest, OpenBuildsOneNodeDefaultsOnTheDriversNodes) {
    const QfIm3DModule* module = QfIm3DModuleData();
    EXPECT_EQ(QfTestDriverIm3D().opens, 1);
    QfPipeline* transform = module->defaultTransformPipeline;
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(module->currentTransformPipeline, transform);
    EXPECT_EQ(transform->pluginId, 1);
    EXPECT_EQ(transform->locked, 0);
    ASSERT_EQ(transform->nodeCount, 1);
    EXPECT_STREQ(transform->nodes[0].definition->name, "ImmInstance.ovx");
    QfPipeline* render = module->defaultRenderPipelines[0];
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->pluginId, 1);
    ASSERT_EQ(render->nodeCount, 1);
    EXPECT_STREQ(render->nodes[0].definition->name, "nodeD3D9SubmitNoLight.ovx");
    for (int slot = 0; slot < 5; ++slot) {
        EXPECT_EQ(module->defaultRenderPipelines[slot], render);
        EXPECT_EQ(module->currentRenderPipelines[slot], render);
    }
    EXPECT_EQ(module->defaultRenderPipelines[5], nullptr);
    EXPECT_EQ(module->currentRenderPipelines[5], nullptr);
    EXPECT_EQ(QfIm3DModuleData()->batch.vertices, nullptr);
}

TEST_F(Im3DTest, BatchReachesTheNodesWithItsVerticesMatrixAndFlags) {
    QfMatrix matrix{};
    matrix.right = {0, 1, 0};
    matrix.up = {-1, 0, 0};
    matrix.at = {0, 0, 1};
    matrix.pos = {5, 6, 7};
    // The rotation part turns x to y and y to -x, with an offset of (5, 6, 7). Success returns the
    // caller's vertex pointer, and the default transform pipeline makes one driver instance call
    // that receives the batch.
    ASSERT_EQ(QfIm3DTransform(vertices_.data(), 6, &matrix, 0x2), vertices_.data());
    EXPECT_EQ(QfTestDriverIm3D().instanceCalls, 1);
    const QfIm3DBatch* batch = QfTestDriverIm3D().batch;
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->vertexCount, 6);
    EXPECT_EQ(batch->vertexStride, 36);
    EXPECT_EQ(batch->flags, 0x1Au);  // the caller's flags with 0x18
    // The batch stays open across draws, so both primitives are drawn from the same six vertices
    // with the same matrix and flags.
    ASSERT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST), 1);
    ASSERT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMLINELIST), 1);
    ASSERT_EQ(Draws().size(), 2u);
    for (const QfTestDriverIm3DDraw& draw : Draws()) {
        EXPECT_TRUE(SameVertices(draw.vertices, vertices_.data(), 6));
        EXPECT_TRUE(draw.hasMatrix);
        EXPECT_EQ(std::memcmp(&draw.matrix, &matrix, sizeof(QfMatrix)), 0);
        EXPECT_EQ(draw.flags, 0x1Au);
        EXPECT_FALSE(draw.indexed);
        EXPECT_EQ(draw.count, 6);
    }
    EXPECT_EQ(Draws()[0].primitiveType, qfIM3DPRIMTRILIST);
    EXPECT_EQ(Draws()[1].primitiveType, qfIM3DPRIMLINELIST);
    // Ending closes the batch once: the first call returns 1, and a second call, with nothing
    // open, returns 0.
    EXPECT_EQ(QfIm3DEnd(), 1);
    EXPECT_EQ(QfIm3DEnd(), 0);
    // Without a matrix the node gets none.
    ASSERT_NE(QfIm3DTransform(vertices_.data(), 3, nullptr, 0), nullptr);
    ASSERT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMPOLYLINE), 1);
    EXPECT_FALSE(Draws().back().hasMatrix);
    // With caller flags 0 the draw still carries the 0x18 bits, giving 0x18.
    EXPECT_EQ(Draws().back().flags, 0x18u);
}

// List types drop a trailing partial primitive: 7 triangle-list indices draw 6, 2 draw 0, and 5
// line-list indices draw 4. Strips, fans and polylines keep the given count, and in every case the
// drawn indices are the leading ones, in order.
TEST_F(Im3DTest, IndexedDrawsAreTrimmedToWholePrimitives) {
    struct Case {
        int32_t type, given, drawn;
    };
    const Case cases[] = {
        {qfIM3DPRIMTRILIST, 7, 6}, {qfIM3DPRIMTRILIST, 2, 0}, {qfIM3DPRIMLINELIST, 5, 4},
        {qfIM3DPRIMLINELIST, 8, 8}, {qfIM3DPRIMTRISTRIP, 5, 5}, {qfIM3DPRIMTRIFAN, 7, 7},
        {qfIM3DPRIMPOLYLINE, 5, 5},
    };
    const uint16_t indices[8] = {7, 0, 3, 1, 6, 2, 5, 4};
    ASSERT_NE(QfIm3DTransform(vertices_.data(), 8, nullptr, 0), nullptr);
    for (const Case& c : cases) {
        Draws().clear();
        // Even a draw trimmed to zero indices returns 1 and reaches the driver as one draw.
        ASSERT_EQ(QfIm3DRenderIndexedPrimitive(c.type, indices, c.given), 1) << c.type;
        ASSERT_EQ(Draws().size(), 1u);
        const QfTestDriverIm3DDraw& draw = Draws()[0];
        EXPECT_EQ(draw.primitiveType, c.type);
        EXPECT_TRUE(draw.indexed);
        EXPECT_EQ(draw.count, c.drawn) << c.type << " " << c.given;
        EXPECT_EQ(draw.indices, std::vector<uint16_t>(indices, indices + c.drawn));
        EXPECT_TRUE(SameVertices(draw.vertices, vertices_.data(), 8));
    }
}

// Rendering needs a batch from a successful QfIm3DTransform. Before any transform, after
// QfIm3DEnd, and after a refused transform, both render calls fail with qfERRIM3DNOBATCH; the one
// draw counted at the end is the one made while the batch was open.
TEST_F(Im3DTest, RenderNeedsAnOpenBatch) {
    const uint16_t indices[3] = {0, 1, 2};
    EXPECT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST), 0);
    EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRIM3DNOBATCH));
    EXPECT_EQ(QfIm3DRenderIndexedPrimitive(qfIM3DPRIMTRILIST, indices, 3), 0);
    EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRIM3DNOBATCH));
    ASSERT_NE(QfIm3DTransform(vertices_.data(), 3, nullptr, 0), nullptr);
    EXPECT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST), 1);
    EXPECT_EQ(QfIm3DEnd(), 1);
    EXPECT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST), 0);
    EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRIM3DNOBATCH));
    // A transform the pipeline refuses opens no batch.
    QfTestDriverIm3D().refuseInstance = true;
    EXPECT_EQ(QfIm3DTransform(vertices_.data(), 3, nullptr, 0), nullptr);
    EXPECT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST), 0);
    EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRIM3DNOBATCH));
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(Im3DTest, InvalidPrimitiveTypesAreRefused) {
    const uint16_t indices[3] = {0, 1, 2};
    ASSERT_NE(QfIm3DTransform(vertices_.data(), 3, nullptr, 0), nullptr);
    // Type 6 fails here for rendering, yet it is not among the values QfIm3DSetRenderPipeline
    // refuses below. No refused call reaches the driver.
    for (int32_t type : {0, 6, 7, -1}) {
        EXPECT_EQ(QfIm3DRenderPrimitive(type), 0) << type;
        EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRIM3DPRIMTYPE)) << type;
        EXPECT_EQ(QfIm3DRenderIndexedPrimitive(type, indices, 3), 0) << type;
        EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRIM3DPRIMTYPE)) << type;
    }
    for (int32_t type : {0, 7, 100}) {
        EXPECT_EQ(QfIm3DSetRenderPipeline(nullptr, type), nullptr) << type;
        EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRIM3DPRIMTYPE)) << type;
    }
    EXPECT_TRUE(Draws().empty());
}

// 65535 vertices is the largest batch accepted. Counts of 65536 or 70000 fail with
// qfERRIM3DVERTICES and open no batch, so the next render fails with qfERRIM3DNOBATCH.
TEST_F(Im3DTest, BatchHoldsAtMost65535Vertices) {
    std::vector<QfIm3DVertex> many(65536, vertices_[1]);
    EXPECT_EQ(QfIm3DTransform(many.data(), 65536, nullptr, 0), nullptr);
    EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRIM3DVERTICES));
    EXPECT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMLINELIST), 0);
    EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRIM3DNOBATCH));
    EXPECT_EQ(QfIm3DTransform(many.data(), 70000, nullptr, 0), nullptr);
    EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRIM3DVERTICES));
    ASSERT_EQ(QfIm3DTransform(many.data(), 65535, nullptr, 0), many.data());
    EXPECT_EQ(QfTestDriverIm3D().batch->vertexCount, 65535);
    ASSERT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMLINELIST), 1);
    EXPECT_EQ(Draws().back().count, 65535);
    EXPECT_EQ(Draws().back().vertices.size(), 65535u);
    // No vertices, or a negative count.
    EXPECT_EQ(QfIm3DTransform(nullptr, 3, nullptr, 0), nullptr);
    EXPECT_TRUE(ErrorIs(0, qfERRBADARGUMENT));
    EXPECT_EQ(QfIm3DTransform(many.data(), -1, nullptr, 0), nullptr);
    EXPECT_TRUE(ErrorIs(0, qfERRBADARGUMENT));
    // An empty batch is a batch.
    ASSERT_NE(QfIm3DTransform(many.data(), 0, nullptr, 0), nullptr);
    EXPECT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST), 1);
}

// Indices are checked against the batch's four vertices after trimming, and only the indices kept
// for drawing must be below the vertex count.
TEST_F(Im3DTest, IndicesAreCheckedAgainstTheBatch) {
    ASSERT_NE(QfIm3DTransform(vertices_.data(), 4, nullptr, 0), nullptr);
    const uint16_t beyond[6] = {0, 1, 2, 3, 4, 0};
    // Six triangle-list indices keep all six, so index 4 is read and the call fails.
    EXPECT_EQ(QfIm3DRenderIndexedPrimitive(qfIM3DPRIMTRILIST, beyond, 6), 0);
    EXPECT_TRUE(ErrorIs(0, qfERRBADARGUMENT));
    // Indices trimmed off are never read.
    EXPECT_EQ(QfIm3DRenderIndexedPrimitive(qfIM3DPRIMTRILIST, beyond, 5), 1);
    const uint16_t inside[4] = {3, 2, 1, 65535};
    EXPECT_EQ(QfIm3DRenderIndexedPrimitive(qfIM3DPRIMLINELIST, inside, 3), 1);  // trimmed to 2
    // Four line-list indices keep all four, so 65535 is read and rejected.
    EXPECT_EQ(QfIm3DRenderIndexedPrimitive(qfIM3DPRIMLINELIST, inside, 4), 0);
    EXPECT_TRUE(ErrorIs(0, qfERRBADARGUMENT));
    // Null indices and a negative count also fail with qfERRBADARGUMENT and draw nothing; only the
    // two accepted calls reach the driver.
    EXPECT_EQ(QfIm3DRenderIndexedPrimitive(qfIM3DPRIMTRILIST, nullptr, 3), 0);
    EXPECT_TRUE(ErrorIs(0, qfERRBADARGUMENT));
    EXPECT_EQ(QfIm3DRenderIndexedPrimitive(qfIM3DPRIMTRILIST, inside, -3), 0);
    EXPECT_TRUE(ErrorIs(0, qfERRBADARGUMENT));
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[0].indices, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(Draws()[1].indices, (std::vector<uint16_t>{3, 2}));
}

// Custom pipelines are set on all six type slots, and each render runs only the pipeline of its
// own type, whose body logs its name. The custom bodies submit nothing, so the driver records no
// draw.
TEST_F(Im3DTest, EachTypeUsesItsOwnRenderPipeline) {
    struct Case {
        int32_t type;
        int32_t slot;  // place in the module's arrays
    };
    const Case cases[] = {
        {qfIM3DPRIMTRILIST, 0}, {qfIM3DPRIMTRIFAN, 1}, {qfIM3DPRIMTRISTRIP, 2},
        {qfIM3DPRIMLINELIST, 3}, {qfIM3DPRIMPOLYLINE, 4}, {qfIM3DPRIMSPARE, 5},
    };
    QfPipeline* shared = QfIm3DModuleData()->defaultRenderPipelines[0];
    for (const Case& c : cases) {
        QfPipeline* pipeline = Custom("type" + std::to_string(c.type));
        // QfIm3DSetRenderPipeline returns the pipeline it made current.
        EXPECT_EQ(QfIm3DSetRenderPipeline(pipeline, c.type), pipeline);
        EXPECT_EQ(QfIm3DModuleData()->currentRenderPipelines[c.slot], pipeline);
    }
    ASSERT_NE(QfIm3DTransform(vertices_.data(), 6, nullptr, 0), nullptr);
    NodeLog::calls.clear();
    for (const Case& c : cases) {
        if (c.type == qfIM3DPRIMSPARE) continue;  // never drawn
        EXPECT_EQ(QfIm3DRenderPrimitive(c.type), 1);
        EXPECT_EQ(NodeLog::calls.back(), "body type" + std::to_string(c.type));
    }
    EXPECT_EQ(NodeLog::calls.size(), 5u);
    EXPECT_TRUE(Draws().empty());
    // Restoring gives back the shared default; the sixth has none.
    EXPECT_EQ(QfIm3DSetRenderPipeline(nullptr, qfIM3DPRIMTRILIST), shared);
    EXPECT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST), 1);
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(QfIm3DSetRenderPipeline(nullptr, qfIM3DPRIMSPARE), nullptr);
    // With no pipeline in its slot, the spare type cannot be rendered and fails with
    // qfERRIM3DPRIMTYPE.
    EXPECT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMSPARE), 0);
    EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRIM3DPRIMTYPE));
}

// A custom transform pipeline takes over opening the batch: its body is handed the module's batch
// record as data, and the driver's instance call is skipped. Setting null restores and returns the
// default, which calls the driver again.
TEST_F(Im3DTest, TransformPipelineCanBeReplacedAndRestored) {
    QfPipeline* defaults = QfIm3DModuleData()->defaultTransformPipeline;
    QfPipeline* custom = Custom("mine");
    EXPECT_EQ(QfIm3DSetTransformPipeline(custom), custom);
    NodeLog::calls.clear();
    ASSERT_NE(QfIm3DTransform(vertices_.data(), 3, nullptr, 0), nullptr);
    EXPECT_EQ(NodeLog::calls, std::vector<std::string>{"body mine"});
    EXPECT_EQ(qftest::BodySeen::data, &QfIm3DModuleData()->batch);
    EXPECT_EQ(QfTestDriverIm3D().instanceCalls, 0);
    EXPECT_EQ(QfIm3DSetTransformPipeline(nullptr), defaults);
    ASSERT_NE(QfIm3DTransform(vertices_.data(), 3, nullptr, 0), nullptr);
    EXPECT_EQ(QfTestDriverIm3D().instanceCalls, 1);
}

// A refused submit fails only that render. The batch stays open, so the next render succeeds once
// the driver accepts again.
TEST_F(Im3DTest, FailingSubmitFailsTheRender) {
    ASSERT_NE(QfIm3DTransform(vertices_.data(), 3, nullptr, 0), nullptr);
    QfTestDriverIm3D().refuseSubmit = true;
    EXPECT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST), 0);
    QfTestDriverIm3D().refuseSubmit = false;
    EXPECT_EQ(QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST), 1);
}

// Without the fixture, the engine is brought up by hand with the counting allocator. A refused
// driver open fails QfEngineStart after one open and no close; a second start opens again, and
// QfEngineStop closes once and clears the default transform pipeline. After QfEngineTerm the
// allocator has no live blocks, including anything from the failed start.
TEST(Im3DModule, StopClosesTheDriverSideAndRefusedOpenFailsTheStart) {
    QfTestDriverReset();
    QfCountingAllocator::Reset();
    const QfMemoryFunctions functions = QfCountingAllocator::Functions();
    int window = 1;
    ASSERT_TRUE(QfEngineInit(&functions, 0, 0));
    ASSERT_TRUE(QfEngineOpen(&window));
    QfTestDriverIm3D().refuseOpen = true;
    EXPECT_FALSE(QfEngineStart());
    EXPECT_EQ(QfTestDriverIm3D().opens, 1);
    EXPECT_EQ(QfTestDriverIm3D().closes, 0);
    QfTestDriverIm3D().refuseOpen = false;
    ASSERT_TRUE(QfEngineStart());
    EXPECT_EQ(QfTestDriverIm3D().opens, 2);
    ASSERT_TRUE(QfEngineStop());
    EXPECT_EQ(QfTestDriverIm3D().closes, 1);
    EXPECT_EQ(QfIm3DModuleData()->defaultTransformPipeline, nullptr);
    ASSERT_TRUE(QfEngineClose());
    ASSERT_TRUE(QfEngineTerm());
    EXPECT_EQ(QfCountingAllocator::live, 0);
}

}  // namespace
