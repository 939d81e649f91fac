// The 2D toolkit: mapping 2D space onto the drawing plane, the
// transformation stack, brushes, building and flattening paths, and the
// strips a stroke hands to immediate-mode 3D.
#include "graphics/toolkits/toolkit2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/texture.h"
#include "graphics/core/maths/vector.h"
#include "graphics/toolkits/brush2d.h"
#include "graphics/toolkits/path2d.h"
#include "tests/graphics/core/image_engine.h"
#include "tests/support/driver/test_driver_im3d.h"

namespace {

// Each test gets a camera with a 640 by 480 frame buffer and an open 2D toolkit. TearDown closes
// the toolkit first, then detaches and destroys any frame a test attached, then frees the raster
// and the camera, so the toolkit is shut while its camera still exists.
class Toolkit2dTest : public qftest::ImageEngine {
protected:
    // The frame buffer is attached before Qf2dOpen because Open returns 0 for a camera without
    // one. An ASSERT here stops the set-up, so the test body does not run.
    void SetUp() override {
        ImageEngine::SetUp();
        camera_ = QfCameraCreate();
        ASSERT_NE(camera_, nullptr);
        camera_->frameBuffer = QfRasterCreate(640, 480, 0, qfRASTERTYPECAMERA);
        ASSERT_NE(camera_->frameBuffer, nullptr);
        ASSERT_EQ(Qf2dOpen(camera_), 1);
    }
    void TearDown() override {
        Qf2dClose();
        if (frame_) {
            // The camera's object is unhooked from the frame before the frame is destroyed, so the
            // camera never refers to a freed frame.
            QfObjectSetFrame(&camera_->object, nullptr);
            QfFrameDestroy(frame_);
        }
        QfRasterDestroy(camera_->frameBuffer);
        camera_->frameBuffer = nullptr;
        QfCameraDestroy(camera_);
        ImageEngine::TearDown();
    }

    // Lifts a 2D point to (x, y, current layer depth) and transforms it by the toolkit's current
    // transform, giving where the toolkit places that point in space; at the default depth of 1,
    // (0.5, 0.5) comes out as (0, 0, 1).
    static QfVector3 Map(float x, float y) {
        const QfVector3 in{x, y, Qf2dGetLayerDepth()};
        QfVector3 out{};
        QfVector3TransformPoint(&out, &in, Qf2dGetTransform());
        return out;
    }
    // Copies one sub-path's nodes, Qf2dPathNodeCount of them, into a vector, so the test can keep
    // them after the path changes or is destroyed.
    static std::vector<Qf2dPathNode> Nodes(const Qf2dPath* subPath) {
        const Qf2dPathNode* nodes = Qf2dPathNodes(subPath);
        return std::vector<Qf2dPathNode>(nodes, nodes + Qf2dPathNodeCount(subPath));
    }
    // By reference, so tests can read and clear the draw calls the test IM3D driver has recorded.
    static std::vector<QfTestDriverIm3DDraw>& Draws() { return QfTestDriverIm3D().draws; }

    QfCamera* camera_ = nullptr;
    // Stays null unless a test attaches a frame to the camera; TearDown detaches and destroys the
    // frame only when it is set.
    QfFrame* frame_ = nullptr;
};

TEST_F(Toolkit2dTest, TheMiddleOfTheViewMapsOntoTheViewAxisAtTheLayerDepth) {
    // With no transform set, the centre of the 2D unit square lands on the view axis, at z equal
    // to the default layer depth of 1.
    QfVector3 p = Map(0.5f, 0.5f);
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.y, 0.0f, 1e-6);
    EXPECT_NEAR(p.z, 1.0f, 1e-6);
    // Only z follows the new depth; the centre stays on the axis.
    ASSERT_EQ(Qf2dSetLayerDepth(3.0f), 1);
    p = Map(0.5f, 0.5f);
    EXPECT_NEAR(p.x, 0.0f, 1e-5);
    EXPECT_NEAR(p.y, 0.0f, 1e-5);
    EXPECT_NEAR(p.z, 3.0f, 1e-5);
    // One unit spans twice the view window at depth 1, x mirrored.
    ASSERT_EQ(Qf2dSetLayerDepth(1.0f), 1);
    // The numbers fit a 1 by 1 window under the corner rule of the next test: x = 1 - 2 = -1 and y
    // = 2 - 1 = 1.
    p = Map(1.0f, 1.0f);
    EXPECT_NEAR(p.x, -1.0f, 1e-6);
    EXPECT_NEAR(p.y, 1.0f, 1e-6);

    // The camera's frame places the plane in the world.
    frame_ = QfFrameCreate();
    const QfVector3 along{10.0f, 0.0f, 0.0f};
    // REPLACE makes the frame a pure shift of 10 along x, so the mapped centre moves by exactly
    // that amount and z is unchanged.
    QfFrameTranslate(frame_, &along, qfCOMBINEREPLACE);
    QfObjectSetFrame(&camera_->object, frame_);
    p = Map(0.5f, 0.5f);
    EXPECT_NEAR(p.x, 10.0f, 1e-5);
    EXPECT_NEAR(p.z, 1.0f, 1e-5);
}

// The camera's view window and frame buffer change after opening (a window
// resize): the mapping and the tolerance follow at once, whatever was
// cached. The corner (0, 0) is the view's (w, -h); one unit spans the
// smaller of 2w and 2h.
TEST_F(Toolkit2dTest, MappingFollowsTheCamerasViewWindowAfterOpening) {
    // Each row gives a new view window and frame-buffer width. Every iteration starts from the
    // view left by the previous one, so each change is made against stale caches.
    const struct {
        float w, h;
        int32_t pixels;  // frame-buffer width
    } views[] = {{1.0f, 0.75f, 640}, {0.75f, 1.0f, 480}, {0.5f, 0.5f, 320}, {2.0f, 1.0f, 1280}};
    // With a tolerance of one pixel, the squared tolerance is the size of one frame-buffer pixel
    // in 2D units, squared.
    ASSERT_EQ(Qf2dSetFlatteningTolerance(1.0f), 1);
    for (const auto& v : views) {
        SCOPED_TRACE(v.w);
        (void)Map(0.5f, 0.5f);
        (void)Qf2dGetToleranceSquared();  // both caches filled for the old view
        const QfVector2 window{v.w, v.h};
        ASSERT_NE(QfCameraSetViewWindow(camera_, &window), nullptr);
        // The width is written straight into the raster with no setter, so the toolkit has to read
        // it again on the next query.
        camera_->frameBuffer->width = v.pixels;
        // For {2, 1, 1280}: s = 2, (0, 0) maps to (2, -1) and (1, 1) to (0, 1). One pixel is 2 x 2
        // / 1280 / 2 = 0.0015625 units.
        const float s = 2.0f * std::min(v.w, v.h);
        QfVector3 p = Map(0.0f, 0.0f);
        EXPECT_NEAR(p.x, v.w, 1e-6);
        EXPECT_NEAR(p.y, -v.h, 1e-6);
        p = Map(1.0f, 1.0f);
        EXPECT_NEAR(p.x, v.w - s, 1e-6);
        EXPECT_NEAR(p.y, s - v.h, 1e-6);
        // One pixel of the frame buffer, in 2D units.
        EXPECT_NEAR(Qf2dGetToleranceSquared(), std::pow(2.0 * v.w / v.pixels / s, 2), 1e-12);
    }
}

// Scaling and translating act on each axis by its own figure; the
// translation, given last, applies first.
TEST_F(Toolkit2dTest, ScaleAndTranslateActOnEachAxisApart) {
    // Scale x by 2 and y by 0.5, then translate by (0.1, 0.2); the translation acts on the 2D
    // point before the scale.
    Qf2dCTMScale(2.0f, 0.5f);
    Qf2dCTMTranslate(0.1f, 0.2f);
    // (0.15, 0.8) -> (0.25, 1.0) -> (0.5, 0.5), the view axis.
    QfVector3 p = Map(0.15f, 0.8f);
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.y, 0.0f, 1e-6);
    // A quarter further in x is half a unit; 0.8 further in y is 0.4.
    p = Map(0.4f, 0.8f);
    EXPECT_NEAR(p.x, -1.0f, 1e-6);
    EXPECT_NEAR(p.y, 0.0f, 1e-6);
    // A 0.8 step in y is scaled by 0.5 to 0.4 of a unit. One unit spans 2 here, so the view y is
    // 0.8.
    p = Map(0.15f, 1.6f);
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.y, 0.8f, 1e-6);
}

TEST_F(Toolkit2dTest, OpenNeedsACameraWithAFrameBufferAndTwiceLeaksNothing) {
    // A failed Open leaves the toolkit closed: it then has no transform at all.
    EXPECT_EQ(Qf2dOpen(nullptr), 0);
    EXPECT_EQ(Qf2dGetTransform(), nullptr);
    QfRaster* frameBuffer = camera_->frameBuffer;
    camera_->frameBuffer = nullptr;
    EXPECT_EQ(Qf2dOpen(camera_), 0);
    camera_->frameBuffer = frameBuffer;
    // The number of live allocations taken before the two reopenings must match the number after,
    // so opening an already-open toolkit keeps no extra memory.
    const int64_t live = QfCountingAllocator::live;
    EXPECT_EQ(Qf2dOpen(camera_), 1);
    EXPECT_EQ(Qf2dOpen(camera_), 1);
    EXPECT_EQ(QfCountingAllocator::live, live);
    // Closing twice is harmless. Once closed, the toolkit refuses to create brushes.
    Qf2dClose();
    Qf2dClose();
    EXPECT_EQ(Qf2dBrushCreate(), nullptr) << "closed";
    // Reopened so that TearDown's Close runs on an open toolkit.
    EXPECT_EQ(Qf2dOpen(camera_), 1);
}

TEST_F(Toolkit2dTest, ThirtyOnePushesFitAndEachStartsFromTheLevelBelow) {
    Qf2dCTMTranslate(0.25f, 0.0f);
    // The stack has the base level plus 31 pushed levels; the 32nd push returns 0 and changes
    // nothing.
    for (int i = 0; i < 31; ++i) ASSERT_EQ(Qf2dCTMPush(), 1) << i;
    EXPECT_EQ(Qf2dCTMPush(), 0);
    QfVector3 p = Map(0.25f, 0.5f);
    EXPECT_NEAR(p.x, 0.0f, 1e-6) << "the pushed copy keeps the translation";
    Qf2dCTMScale(2.0f, 2.0f);  // applies first: 0.125 -> 0.25 -> 0.5
    p = Map(0.125f, 0.25f);
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.y, 0.0f, 1e-6);
    // 31 pops return to the base level. The extra pop below the base is ignored, and the base
    // still holds only the translation, so the scale made on a pushed level is gone.
    for (int i = 0; i < 31; ++i) Qf2dCTMPop();
    Qf2dCTMPop();  // at the base: nothing
    p = Map(0.25f, 0.5f);
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
}

TEST_F(Toolkit2dTest, LayerDepthAndToleranceMustBeAboveZero) {
    // Zero, negative and NaN are each refused by both setters.
    for (float bad : {0.0f, -1.0f, NAN}) {
        EXPECT_EQ(Qf2dSetLayerDepth(bad), 0);
        EXPECT_EQ(Qf2dSetFlatteningTolerance(bad), 0);
    }
    // The refused settings left the layer depth at its default of 1.
    EXPECT_EQ(Qf2dGetLayerDepth(), 1.0f);
    // Half a pixel of a 640-pixel view spanning 2 units, one unit = 2.
    EXPECT_NEAR(Qf2dGetToleranceSquared(), std::pow(2.0 / 640 * 0.5 / 2, 2), 1e-12);
    // One pixel: (2 / 640 / 2)^2 = 0.0015625^2, about 2.44e-6.
    EXPECT_EQ(Qf2dSetFlatteningTolerance(1.0f), 1);
    EXPECT_NEAR(Qf2dGetToleranceSquared(), std::pow(2.0 / 640 / 2, 2), 1e-12);
    // A pixel on a deeper plane spans the same path length: the depth in the
    // pixel's size and in the mapping cancel.
    ASSERT_EQ(Qf2dSetLayerDepth(4.0f), 1);
    EXPECT_NEAR(Qf2dGetToleranceSquared(), std::pow(2.0 / 640 / 2, 2), 1e-12);
    // A parallel view keeps the plane's size at any depth: so does a pixel.
    ASSERT_NE(QfCameraSetProjection(camera_, qfPARALLEL), nullptr);
    ASSERT_EQ(Qf2dOpen(camera_), 1);
    ASSERT_EQ(Qf2dSetFlatteningTolerance(1.0f), 1);
    ASSERT_EQ(Qf2dSetLayerDepth(4.0f), 1);
    EXPECT_NEAR(Qf2dGetToleranceSquared(), std::pow(2.0 / 640 / 2, 2), 1e-12);
}

TEST_F(Toolkit2dTest, BrushCornersGiveStartsDeltasAndFlags) {
    Qf2dBrush* brush = Qf2dBrushCreate();
    ASSERT_NE(brush, nullptr);
    // A new brush is opaque white, has no flags and has a stroke width of 0.5.
    EXPECT_EQ(brush->packedColour, 0xFFFFFFFFu);
    EXPECT_EQ(brush->flags, 0u);
    EXPECT_EQ(brush->strokeWidth, 0.5f);
    const uint8_t bl[4] = {10, 20, 30, 40}, br[4] = {50, 20, 30, 40}, tr[4] = {0, 0, 0, 255},
                  tl[4] = {1, 2, 3, 4};
    Qf2dBrushSetColors(brush, bl, br, tr, tl);
    // Arguments run bl, br, tr, tl. The bottom row starts at bl, and its delta is br - bl: 50 - 10
    // = 40.
    EXPECT_EQ(brush->colourBottom[0], 10.0f);
    EXPECT_EQ(brush->colourBottomDelta[0], 40.0f);
    // The top row starts at tl, and its delta is tr - tl: for alpha, 255 - 4 = 251.
    EXPECT_EQ(brush->colourTop[2], 3.0f);
    EXPECT_EQ(brush->colourTopDelta[3], 251.0f);
    // The packed colour is made from the top-left corner: alpha 4 in the high byte, then 1, 2, 3.
    EXPECT_EQ(brush->packedColour, 0x04010203u);
    // The flag is set because the corners differ. Setting all four corners to one colour clears it
    // again.
    EXPECT_EQ(brush->flags, qf2DBRUSHCOLOURVARIES);
    Qf2dBrushSetColors(brush, bl, bl, bl, bl);
    EXPECT_EQ(brush->flags, 0u);
    const float a[2] = {0, 1}, b[2] = {1, 1};
    Qf2dBrushSetUVs(brush, a, a, a, a);
    EXPECT_EQ(brush->flags, 0u);
    // The order is bl = a, br = b, tr = b, tl = a, so the u delta along the top is 1 - 0 = 1 and
    // the UV flag is set.
    Qf2dBrushSetUVs(brush, a, b, b, a);
    EXPECT_EQ(brush->flags, qf2DBRUSHUVVARIES);
    EXPECT_EQ(brush->uvTopDelta[0], 1.0f);
    // With an extra reference, the first destroy only drops the count and returns 0; the second
    // frees the brush and returns 1.
    ++brush->refCount;
    EXPECT_EQ(Qf2dBrushDestroy(brush), 0);
    EXPECT_EQ(Qf2dBrushDestroy(brush), 1);
}

TEST_F(Toolkit2dTest, AClosedSquareKeepsItsWidthAtEveryCorner) {
    Qf2dPath* path = Qf2dPathCreate();
    Qf2dPathMoveTo(path, 0, 0);
    Qf2dPathLineTo(path, 1, 0);
    Qf2dPathLineTo(path, 1, 1);
    Qf2dPathLineTo(path, 0, 1);
    ASSERT_EQ(Qf2dPathClose(path), path);
    const std::vector<Qf2dPathNode> nodes = Nodes(path);
    // Closing appends a fifth node back at the start point.
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_TRUE(path->closed);
    // Node lengths add up along the sub-path: four unit edges give 4 at the closing node.
    EXPECT_NEAR(nodes[4].length, 4.0f, 1e-2);
    for (size_t i = 0; i + 1 < nodes.size(); ++i) {
        // Edge i runs from node i to node i + 1; its normal is (dy, -dx).
        const size_t before = i == 0 ? 3 : i - 1;
        const float ex = nodes[i + 1].x - nodes[i].x, ey = nodes[i + 1].y - nodes[i].y;
        const float px = nodes[before + 1].x - nodes[before].x, py = nodes[before + 1].y - nodes[before].y;
        // Dotting the join offset with each edge's unit normal gives 1 on both edges. The stroke
        // therefore keeps its full width on both sides of the corner, which at a right angle needs
        // an offset of length sqrt 2.
        EXPECT_NEAR(nodes[i].nx * ey - nodes[i].ny * ex, 1.0f, 2e-3) << "corner " << i;
        EXPECT_NEAR(nodes[i].nx * py - nodes[i].ny * px, 1.0f, 2e-3) << "corner " << i;
    }
    // The closing node copies the first node's offset, so the stroke's two ends meet.
    EXPECT_EQ(nodes[4].nx, nodes[0].nx);
    EXPECT_EQ(nodes[4].ny, nodes[0].ny);
    Qf2dPathDestroy(path);
}

TEST_F(Toolkit2dTest, RepeatedPointsAndReversingTurnsGiveFiniteBoundedJoins) {
    Qf2dPath* path = Qf2dPathCreate();
    Qf2dPathMoveTo(path, 0, 0);
    Qf2dPathLineTo(path, 0, 0);  // repeated
    Qf2dPathLineTo(path, 1, 0);
    Qf2dPathLineTo(path, 1, 0);  // repeated
    Qf2dPathLineTo(path, 0, 0);  // straight back
    Qf2dPathLineTo(path, 0.5f, 0.001f);  // nearly straight back again
    for (const Qf2dPathNode& node : Nodes(path)) {
        EXPECT_TRUE(std::isfinite(node.nx) && std::isfinite(node.ny));
        // Every join offset stays within the miter limit, with 1% slack for rounding.
        EXPECT_LE(node.nx * node.nx + node.ny * node.ny, qf2DMITERLIMIT * qf2DMITERLIMIT * 1.01f);
        // Even a repeated point, whose edge has no length, gets an offset of squared length above
        // 0.5.
        EXPECT_GT(node.nx * node.nx + node.ny * node.ny, 0.5f) << "every node has a direction";
    }
    Qf2dBrush* brush = Qf2dBrushCreate();
    ASSERT_EQ(Qf2dPathStroke(path, brush), 1);
    // Stroking these degenerate joins still yields only finite vertex positions.
    for (const QfIm3DVertex& v : Draws().at(0).vertices) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    Qf2dBrushDestroy(brush);
    Qf2dPathDestroy(path);
}

// A turn back at a sharp angle: the unclipped miter would reach about ten
// half-widths out, so the join ends where the limit of four half-widths
// cuts it, along the bisector: 4 x 0.5 = 2 units either side of the corner.
TEST_F(Toolkit2dTest, ASharpJoinEndsAtFourHalfWidthsFromTheCorner) {
    Qf2dPath* path = Qf2dPathCreate();
    Qf2dPathMoveTo(path, 0, 0);
    Qf2dPathLineTo(path, 10, 0);
    Qf2dPathLineTo(path, 0, 1);
    Qf2dBrush* brush = Qf2dBrushCreate();
    ASSERT_EQ(brush->strokeWidth, 0.5f);
    ASSERT_EQ(Qf2dPathStroke(path, brush), 1);
    const std::vector<QfIm3DVertex>& v = Draws().at(0).vertices;
    // Two vertices per node, for three nodes.
    ASSERT_EQ(v.size(), 6u);
    // The bisector of the two normals points along +x, a little below.
    EXPECT_NEAR(v[3].x, 12.0f, 1e-2);
    EXPECT_NEAR(v[3].y, -0.1f, 1e-2);
    EXPECT_NEAR(v[2].x, 8.0f, 1e-2);
    EXPECT_NEAR(v[2].y, 0.1f, 1e-2);
    // Both sides of the corner are cut at 4 x 0.5 = 2 units from (10, 0).
    for (int side = 2; side < 4; ++side) {
        EXPECT_NEAR(std::hypot(v[side].x - 10.0f, v[side].y), 2.0f, 1e-2) << side;
    }
    Qf2dBrushDestroy(brush);
    Qf2dPathDestroy(path);
}

TEST_F(Toolkit2dTest, CurvesFlattenToTheTolerance) {
    Qf2dPath* path = Qf2dPathCreate();
    Qf2dPathMoveTo(path, 0, 0);
    // The controls lie on the chord, so the curve is already flat within tolerance.
    Qf2dPathCurveTo(path, 0.25f, 0, 0.5f, 0, 1, 0);  // controls on the chord
    // The path is not marked flat before flattening.
    EXPECT_EQ(path->flat, 0u);
    Qf2dPath* flat = Qf2dPathFlatten(path);
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(Qf2dPathNodeCount(flat), 2);
    // Flattening gives a single line node that ends at the curve's end point (1, 0).
    EXPECT_EQ(Nodes(flat)[1].type, qf2DNODELINE);
    EXPECT_EQ(Nodes(flat)[1].x, 1.0f);
    Qf2dPathDestroy(path);

    path = Qf2dPathCreate();
    Qf2dPathMoveTo(path, 0, 0);
    // At t = 0.5 the Bezier weights are 1/8, 3/8, 3/8 and 1/8, giving x = 3/8 + 1/8 = 0.5 and y =
    // 3/8 + 3/8 = 0.75.
    Qf2dPathCurveTo(path, 0, 1, 1, 1, 1, 0);
    flat = Qf2dPathFlatten(path);
    ASSERT_NE(flat, nullptr);
    const int32_t lines = Qf2dPathNodeCount(flat) - 1;
    // More than four lines, but no more than 128.
    EXPECT_GT(lines, 4);
    EXPECT_LE(lines, 128);
    // Each end point lies on the curve: its middle is (0.5, 0.75).
    bool middle = false;
    // Exact equality: one of the end points is the curve's exact midpoint.
    for (const Qf2dPathNode& node : Nodes(flat)) middle |= node.x == 0.5f && node.y == 0.75f;
    EXPECT_TRUE(middle);
    // x grows along this curve, so the line nodes come in order.
    for (int32_t i = 1; i < Qf2dPathNodeCount(flat); ++i) EXPECT_GT(Nodes(flat)[i].x, Nodes(flat)[i - 1].x) << i;
    // A tolerance far below a pixel stops at the subdivision depth.
    Qf2dSetFlatteningTolerance(1e-9f);
    // The same path is flattened again under the new tolerance, and the line count is capped at
    // 128.
    flat = Qf2dPathFlatten(path);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(Qf2dPathNodeCount(flat) - 1, 128);
    Qf2dPathDestroy(path);
}

TEST_F(Toolkit2dTest, PruningRemovesLoneMoves) {
    Qf2dPath* path = Qf2dPathCreate();
    Qf2dPathMoveTo(path, 0, 0);
    Qf2dPathMoveTo(path, 1, 1);
    Qf2dPathLineTo(path, 2, 2);
    Qf2dPathMoveTo(path, 3, 3);
    // Pruning drops the leading move and the trailing lone move, leaving one sub-path that starts
    // at (1, 1). The result is reassigned because the head may change.
    path = Qf2dPathPrune(path);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->next, nullptr);
    EXPECT_EQ(Nodes(path)[0].x, 1.0f);
    // The current sub-path is the survivor, so the next line-to extends it to 3 nodes.
    EXPECT_EQ(path->current, path);
    Qf2dPathLineTo(path, 5, 5);
    EXPECT_EQ(Qf2dPathNodeCount(path), 3);
    Qf2dPathDestroy(path);

    Qf2dPath* lone = Qf2dPathCreate();
    Qf2dPathMoveTo(lone, 0, 0);
    // A path made of nothing but a lone move prunes to null.
    EXPECT_EQ(Qf2dPathPrune(lone), nullptr);
}

TEST_F(Toolkit2dTest, LockedPathsKeepTheirNodesAndRefuseNewOnes) {
    Qf2dPath* path = Qf2dPathCreate();
    Qf2dPathMoveTo(path, 0, 0);
    Qf2dPathLineTo(path, 1, 0);
    Qf2dPathMoveTo(path, 5, 5);
    const std::vector<Qf2dPathNode> before = Nodes(path);
    // Locking keeps the nodes as they were, and while locked, line-to returns null.
    ASSERT_EQ(Qf2dPathLock(path), path);
    EXPECT_EQ(path->count, 2);
    EXPECT_EQ(Qf2dPathLineTo(path, 9, 9), nullptr);
    ASSERT_EQ(Qf2dPathUnlock(path), path);
    EXPECT_EQ(Qf2dPathNodeCount(path), 2);
    // Lock and unlock leave the stored node lengths unchanged.
    EXPECT_EQ(Nodes(path)[1].length, before[1].length);
    // After unlocking, the line-to extends the second sub-path, begun by the move to (5, 5), to 2
    // nodes.
    EXPECT_EQ(Qf2dPathLineTo(path, 6, 5), path);
    EXPECT_EQ(Qf2dPathNodeCount(path->next), 2);
    Qf2dPathDestroy(path);
}

TEST_F(Toolkit2dTest, ALongSubPathIsDrawnInTwoStripsSharingANode) {
    Qf2dPath* path = Qf2dPathCreate();
    Qf2dPathMoveTo(path, 0, 0);
    // A 200-node zigzag, too many nodes for one strip.
    for (int i = 1; i < 200; ++i) Qf2dPathLineTo(path, 0.001f * i, (i % 2) * 0.001f);
    Qf2dBrush* brush = Qf2dBrushCreate();
    ASSERT_EQ(Qf2dPathStroke(path, brush), 1);
    // Worked count: 254 vertices is 127 nodes and 148 is 74 nodes; 127 + 74 = 201, which is the
    // 200 nodes plus one shared node.
    ASSERT_EQ(Draws().size(), 2u);
    const QfTestDriverIm3DDraw& first = Draws()[0];
    const QfTestDriverIm3DDraw& second = Draws()[1];
    EXPECT_EQ(first.primitiveType, qfIM3DPRIMTRISTRIP);
    ASSERT_EQ(first.vertices.size(), 254u);
    ASSERT_EQ(second.vertices.size(), 148u);
    EXPECT_EQ(first.count, 254);
    // Indices run in order, 0 to count - 1.
    EXPECT_EQ(first.indices.at(253), 253);
    // Bit 0 of the draw flags stays clear for a brush without a texture.
    EXPECT_EQ(first.flags & 1u, 0u) << "no texture";
    // The last node of the first strip (vertices 252 and 253) is drawn again as the first node of
    // the second strip.
    EXPECT_EQ(first.vertices[252].x, second.vertices[0].x);
    EXPECT_EQ(first.vertices[253].y, second.vertices[1].y);
    // z is the default layer depth, and the colour is the default brush's white.
    EXPECT_EQ(first.vertices[0].z, 1.0f);
    EXPECT_EQ(first.vertices[0].colour, 0xFFFFFFFFu);
    Qf2dBrushDestroy(brush);
    Qf2dPathDestroy(path);
}

// A function-local static keeps the log across tests, so each test clears it before use.
std::vector<std::pair<int32_t, void*>>& RenderStates() {
    static std::vector<std::pair<int32_t, void*>> states;
    return states;
}
// Put in the device's render-state slot for the textured test; it logs every (state, value) pair
// and reports success with 1.
int32_t RecordRenderState(int32_t state, void* value) {
    RenderStates().emplace_back(state, value);
    return 1;
}

TEST_F(Toolkit2dTest, ATexturedBrushSetsTheTextureStatesAndOwnsItsTexture) {
    // The device's setter is saved here and put back at the end of the test.
    const QfRenderStateSetFunction saved = QfEngine->deviceBlock.renderStateSet;
    QfEngine->deviceBlock.renderStateSet = RecordRenderState;
    RenderStates().clear();
    Qf2dBrush* brush = Qf2dBrushCreate();
    brush->texture = QfTextureCreate(QfRasterCreate(4, 4, 32, qfRASTERTYPETEXTURE));
    ASSERT_NE(brush->texture, nullptr);
    brush->texture->filterMode = qfFILTERLINEAR;
    brush->texture->addressing = 0x11;
    Qf2dPath* path = Qf2dPathCreate();
    Qf2dPathMoveTo(path, 0, 0);
    Qf2dPathLineTo(path, 1, 0);
    ASSERT_EQ(Qf2dPathStroke(path, brush), 1);
    using State = std::pair<int32_t, void*>;
    // The exact order and values are compared: the texture's raster goes to state 1, then states 9
    // and 2 are set.
    EXPECT_EQ(RenderStates(), (std::vector<State>{{1, brush->texture->raster},
                                                  {9, reinterpret_cast<void*>(intptr_t{2})},
                                                  {2, reinterpret_cast<void*>(intptr_t{1})}}));
    // Bit 0 of the draw flags marks a textured draw.
    EXPECT_EQ(Draws().at(0).flags & 1u, 1u);
    brush->texture->addressing = 0x21;
    RenderStates().clear();
    ASSERT_EQ(Qf2dPathStroke(path, brush), 1);
    EXPECT_EQ(RenderStates().back(), (State{2, nullptr})) << "U and V differ";
    // Destroying the brush also frees its texture and that texture's raster, so only the fixture's
    // frame-buffer raster is left.
    EXPECT_EQ(Qf2dBrushDestroy(brush), 1);
    EXPECT_EQ(QfTestDriverRasterCount(), 1) << "only the frame buffer is left";

    RenderStates().clear();
    brush = Qf2dBrushCreate();
    ASSERT_EQ(Qf2dPathStroke(path, brush), 1);
    // A brush without a texture sets only state 1, to null.
    EXPECT_EQ(RenderStates(), (std::vector<State>{{1, nullptr}}));
    Qf2dBrushDestroy(brush);
    Qf2dPathDestroy(path);
    QfEngine->deviceBlock.renderStateSet = saved;
}

// Expected packed colours at a node a distance x along the line, for the vertex on each side of
// it.
struct ColourCase {
    float x;           // along a line from 0 to 1
    uint32_t top;      // P - wN
    uint32_t bottom;   // P + wN
};

TEST_F(Toolkit2dTest, StrokeColoursFollowTheLengthAlongTheSubPath) {
    Qf2dBrush* brush = Qf2dBrushCreate();
    const uint8_t bl[4] = {0, 0, 0, 255}, br[4] = {200, 0, 0, 255}, tr[4] = {0, 100, 0, 55},
                  tl[4] = {0, 0, 0, 255};
    // Along the bottom, black goes to red 200. Along the top, opaque black goes to green 100 with
    // alpha 55.
    Qf2dBrushSetColors(brush, bl, br, tr, tl);
    const float uv0[2] = {0, 0}, uv1[2] = {1, 0};
    // u runs from 0 at the start of the sub-path to 1 at its end, following the length.
    Qf2dBrushSetUVs(brush, uv0, uv1, uv1, uv0);
    Qf2dPath* path = Qf2dPathCreate();
    Qf2dPathMoveTo(path, 0, 0);
    Qf2dPathLineTo(path, 0.25f, 0);
    Qf2dPathLineTo(path, 1, 0);
    ASSERT_EQ(Qf2dPathStroke(path, brush), 1);
    const std::vector<QfIm3DVertex>& v = Draws().at(0).vertices;
    ASSERT_EQ(v.size(), 6u);
    // At x = 0.25 the top is tl + 0.25 (tr - tl): alpha 255 - 50 = 205 (0xCD) and green 25 (0x19).
    // The bottom red is 0.25 x 200 = 50 (0x32).
    const ColourCase cases[] = {
        {0.0f, 0xFF000000u, 0xFF000000u},
        {0.25f, 0xCD001900u, 0xFF320000u},
        {1.0f, 0x37006400u, 0xFFC80000u},
    };
    for (size_t i = 0; i < 3; ++i) {
        // Only the channels that change are checked, within 1 to allow for rounding.
        EXPECT_NEAR(v[2 * i].colour >> 24, cases[i].top >> 24, 1) << i;
        EXPECT_NEAR((v[2 * i].colour >> 8) & 0xFF, (cases[i].top >> 8) & 0xFF, 1) << i;
        EXPECT_NEAR((v[2 * i + 1].colour >> 16) & 0xFF, (cases[i].bottom >> 16) & 0xFF, 1) << i;
        EXPECT_NEAR(v[2 * i].u, cases[i].x, 2e-3) << i;
        // The top vertex is below the line: the normal of a rightward step is (0, -1).
        EXPECT_NEAR(v[2 * i].y, 0.5f, 1e-3);
        EXPECT_NEAR(v[2 * i + 1].y, -0.5f, 1e-3);
    }
    Qf2dPathDestroy(path);

    // A sub-path of no length draws in its start colours, without dividing by 0.
    Draws().clear();
    // The driver's record was cleared just before, because draws add up across strokes.
    path = Qf2dPathCreate();
    Qf2dPathMoveTo(path, 0.5f, 0.5f);
    Qf2dPathLineTo(path, 0.5f, 0.5f);
    ASSERT_EQ(Qf2dPathStroke(path, brush), 1);
    for (const QfIm3DVertex& vertex : Draws().at(0).vertices) {
        EXPECT_TRUE(std::isfinite(vertex.u));
        // Both start corners have alpha 255.
        EXPECT_EQ(vertex.colour >> 24, 255u);
    }
    Qf2dPathDestroy(path);
    Qf2dBrushDestroy(brush);
}

TEST_F(Toolkit2dTest, EveryAllocationFailureWhileBuildingFailsCleanly) {
    SweepAllocationFailures([&](int64_t) {
        Qf2dPath* path = Qf2dPathCreate();
        if (!path) return false;
        // Each step runs only if every earlier step succeeded.
        bool ok = Qf2dPathMoveTo(path, 0, 0) && Qf2dPathCurveTo(path, 0, 1, 1, 1, 1, 0) &&
                  Qf2dPathMoveTo(path, 2, 2);
        for (int i = 0; ok && i < 40; ++i) ok = Qf2dPathLineTo(path, 2.0f + i, 3.0f) != nullptr;
        ok = ok && Qf2dPathClose(path) && Qf2dPathLock(path) && Qf2dPathUnlock(path);
        // The path is destroyed whether or not building succeeded.
        Qf2dPathDestroy(path);
        return ok;
    });
    SweepAllocationFailures([&](int64_t) {
        Qf2dBrush* brush = Qf2dBrushCreate();
        if (!brush) return false;
        Qf2dBrushDestroy(brush);
        return true;
    });
}

}  // namespace
