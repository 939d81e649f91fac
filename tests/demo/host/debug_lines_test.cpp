/*
 * Tests the debug-line buffer by putting four recording functions, in a CDebugLineDrawing table,
 * in place of the immediate-mode drawing calls. Lines and crosses add coloured vertices to a
 * growing buffer. Flush sets no texture, then sends the vertices in batches of kDebugLineBatch,
 * calling transform, then render, then end for each batch. The tests cover vertex layout, clamped
 * colours, how the batches are split, a failed transform, buffer doubling and a refused
 * allocation. The fixture sits on the memory-layer test, so every buffer block goes through the
 * counting allocator.
 */
#include "demo/host/debug_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/graphics/core/counting_allocator.h"

namespace {

// The immediate-mode calls of a flush, recorded.
struct DrawLog {
    std::vector<std::string> calls;
    std::vector<std::int32_t> batchSizes;
    std::vector<const QfIm3DVertex*> batchStarts;
    bool failTransform = false;
};
// The recorders are plain function pointers with no context, so they write to this global, which
// each test resets.
DrawLog gLog;

void RecordTextureNone() { gLog.calls.push_back("texture none"); }
QfIm3DVertex* RecordTransform(QfIm3DVertex* vertices, std::int32_t count, const QfMatrix* matrix, std::uint32_t flags) {
    gLog.calls.push_back("transform " + std::to_string(count) + " flags " + std::to_string(flags) +
                         (matrix == nullptr ? "" : " matrix"));
    gLog.batchSizes.push_back(count);
    gLog.batchStarts.push_back(vertices);
    // Returning null makes the code under test treat the transform as failed.
    return gLog.failTransform ? nullptr : vertices;
}
std::int32_t RecordRender(std::int32_t type) {
    gLog.calls.push_back("render " + std::to_string(type));
    return 1;
}
std::int32_t RecordEnd() {
    gLog.calls.push_back("end");
    return 1;
}
const CDebugLineDrawing kRecorder = {RecordTextureNone, RecordTransform, RecordRender, RecordEnd};

class DebugLinesTest : public QfMemoryLayerTest {
protected:
    void SetUp() override {
        QfMemoryLayerTest::SetUp();
        gLog = DrawLog{};
        DebugLinesSetDrawing(&kRecorder);
        // 0.5 is the cross's half-size: a cross at (1, 2, 3) spans x from 0.5 to 1.5, as the
        // expected vertices below show.
        DebugLinesInit(0.5f);
    }
    void TearDown() override {
        DebugLinesRelease();
        DebugLinesSetDrawing(nullptr);
        QfMemoryLayerTest::TearDown();
    }
};

TEST_F(DebugLinesTest, LinesAndCrossesAreColouredVerticesInDrawingOrder) {
    const Tavo::CHostPoint a{1, 2, 3}, b{4, 5, 6};
    HostDrawLine(&a, &b, 255, 128, 300);  // a channel beyond 255 is kept at 255
    HostDrawCross(&a, 0, 0, 1);
    // One line gives 2 vertices and a cross gives 6, one segment along each axis.
    ASSERT_EQ(DebugLinesCount(), 8);
    const QfIm3DVertex* v = DebugLinesVertices();
    // Red 255, green 128 and blue 300 (clamped to 255) pack with alpha FF into 0xFFFF80FF.
    EXPECT_EQ(v[0].colour, 0xFFFF80FFu);
    EXPECT_EQ(v[1].x, 4.0f);
    EXPECT_EQ(v[1].z, 6.0f);
    const float expected[6][3] = {{0.5f, 2, 3}, {1.5f, 2, 3}, {1, 1.5f, 3}, {1, 2.5f, 3}, {1, 2, 2.5f}, {1, 2, 3.5f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[2 + i].x, expected[i][0]) << i;
        EXPECT_EQ(v[2 + i].y, expected[i][1]) << i;
        EXPECT_EQ(v[2 + i].z, expected[i][2]) << i;
        EXPECT_EQ(v[2 + i].colour, 0xFF000001u) << i;
    }
    DebugLinesReset();
    EXPECT_EQ(DebugLinesCount(), 0);
    EXPECT_NE(DebugLinesVertices(), nullptr);  // the memory is kept for the next frame
    DebugLinesFlush();
    // With no vertices, flush only sets no texture and draws no batch.
    EXPECT_EQ(gLog.calls, std::vector<std::string>{"texture none"});
}

TEST_F(DebugLinesTest, TwoFullBatchesAndOneVertexDrawAsTwoBatches) {
    ASSERT_NE(DebugLinesReserve(2 * kDebugLineBatch + 1), nullptr);
    DebugLinesFlush();
    const std::vector<std::string> expected = {
        "texture none", "transform 65000 flags 24", "render 1", "end", "transform 65000 flags 24", "render 1", "end"};
    EXPECT_EQ(gLog.calls, expected);
    ASSERT_EQ(gLog.batchStarts.size(), 2u);
    EXPECT_EQ(gLog.batchStarts[0], DebugLinesVertices());
    // The second batch starts exactly kDebugLineBatch vertices into the same buffer, so batches
    // are views into one buffer, not copies.
    EXPECT_EQ(gLog.batchStarts[1], DebugLinesVertices() + kDebugLineBatch);
}

TEST_F(DebugLinesTest, RestsAreDrawnWholeAndAFailedTransformSkipsOnlyItsBatch) {
    // Only even counts are drawn: with 1 vertex, nothing is drawn, and kDebugLineBatch + 1 gives
    // only the full batch, since the lone vertex left over cannot form a line.
    const struct { std::int32_t count; std::vector<std::int32_t> batches; } cases[] = {
        {0, {}}, {1, {}}, {2, {2}}, {kDebugLineBatch, {kDebugLineBatch}},
        {kDebugLineBatch + 2, {kDebugLineBatch, 2}}, {kDebugLineBatch + 1, {kDebugLineBatch}}};
    for (const auto& c : cases) {
        DebugLinesReset();
        gLog = DrawLog{};
        if (c.count > 0) {
            ASSERT_NE(DebugLinesReserve(c.count), nullptr);
        }
        DebugLinesFlush();
        EXPECT_EQ(gLog.batchSizes, c.batches) << c.count;
    }
    DebugLinesReset();
    gLog = DrawLog{};
    gLog.failTransform = true;
    ASSERT_NE(DebugLinesReserve(kDebugLineBatch + 10), nullptr);
    DebugLinesFlush();
    // Both batches are still transformed, but neither is rendered or ended after its transform
    // fails.
    const std::vector<std::string> expected = {"texture none", "transform 65000 flags 24", "transform 10 flags 24"};
    EXPECT_EQ(gLog.calls, expected);
}

TEST_F(DebugLinesTest, GrowthDoublesAndARefusedGrowthKeepsTheBufferAndDropsTheLine) {
    const Tavo::CHostPoint a{0, 0, 0}, b{1, 0, 0};
    const std::size_t firstHint = QfCountingAllocator::hints.size();
    for (int i = 0; i < 1000; ++i) HostDrawLine(&a, &b, 1, 2, 3);
    EXPECT_EQ(DebugLinesCount(), 2000);
    // 2000 vertices grown one line at a time take at most 12 allocations, which a doubling buffer
    // stays within.
    EXPECT_LE(QfCountingAllocator::hints.size() - firstHint, 12u);  // doubling, not one reallocation per line
    const QfIm3DVertex* before = DebugLinesVertices();
    const std::int64_t allocations = QfCountingAllocator::allocations;
    // The next allocation is made to fail, so the large reserve is refused while the old buffer
    // and its 2000 vertices stay as they were.
    QfCountingAllocator::failAt = allocations + 1;
    EXPECT_EQ(DebugLinesReserve(1 << 20), nullptr);
    EXPECT_EQ(DebugLinesCount(), 2000);
    EXPECT_EQ(DebugLinesVertices(), before);
    EXPECT_EQ(DebugLinesVertices()[1999].x, 1.0f);
    // A reserve of zero or a negative count returns null and adds nothing.
    EXPECT_EQ(DebugLinesReserve(0), nullptr);
    EXPECT_EQ(DebugLinesReserve(-5), nullptr);
    EXPECT_EQ(DebugLinesCount(), 2000);
    for (std::size_t i = firstHint; i < QfCountingAllocator::hints.size(); ++i) {
        EXPECT_EQ(QfCountingAllocator::hints[i], 0u);  // the AI's blocks carry no engine owner
    }
    // Release frees the buffer and resets both the pointer and the count.
    DebugLinesRelease();
    EXPECT_EQ(DebugLinesVertices(), nullptr);
    EXPECT_EQ(DebugLinesCount(), 0);
}

}  // namespace
