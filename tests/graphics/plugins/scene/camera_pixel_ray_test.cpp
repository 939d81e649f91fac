/*
 * Checks QfCameraCalcPixelRay on a camera whose frame buffer is a 640x480 raster and whose eight
 * frustum corners are set by hand: near corners 0–3 and far corners 4–7, in the order the
 * corner-pixel cases map them (top-left, top-right, bottom-right, bottom-left). The ray starts on
 * the near face and ends on the far face, both interpolated between those corners by pixel
 * position. Positions outside the raster are extrapolated, not clamped. A raster of zero size, or
 * none at all, makes the call fail with a bad-argument error and leaves the line untouched.
 */
#include <gtest/gtest.h>

#include "graphics/core/rasters/raster.h"
#include "graphics/plugins/scene/camera_pixel_ray.h"
#include "tests/graphics/core/started_engine.h"

namespace {

class CameraPixelRayTest : public qftest::StartedEngine {
protected:
    void SetUp() override {
        StartedEngine::SetUp();
        raster_.width = 640;
        raster_.height = 480;
        camera_.frameBuffer = &raster_;
        // A skewed frustum, so no two corners share coordinates by accident.
        const QfVector3 corners[8] = {
            {-1, 1, 1},   {1.2f, 0.9f, 1.1f},  {1, -1, 0.9f},  {-0.8f, -1.1f, 1},
            {-10, 10, 9}, {11, 9.5f, 10.5f},   {10, -9, 10},   {-9, -11, 9.5f},
        };
        for (int i = 0; i < 8; ++i) camera_.frustumCorners[i] = corners[i];
    }

    static void ExpectNear(const QfVector3& a, const QfVector3& b, const char* what) {
        EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
        EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
        EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
    }

    // The mean of a face's four corners is where interpolation lands at the raster's centre pixel.
    static QfVector3 Mean(const QfVector3* p) {
        return {(p[0].x + p[1].x + p[2].x + p[3].x) / 4, (p[0].y + p[1].y + p[2].y + p[3].y) / 4,
                (p[0].z + p[1].z + p[2].z + p[3].z) / 4};
    }

    QfRaster raster_{};
    QfCamera camera_{};
};

TEST_F(CameraPixelRayTest, CornerPixelsGiveTheFrustumEdges) {
    struct Case {
        QfVector2 pixel;
        int corner;
    } cases[] = {{{0, 0}, 0}, {{640, 0}, 1}, {{640, 480}, 2}, {{0, 480}, 3}};
    for (const Case& c : cases) {
        QfLine line{};
        ASSERT_EQ(QfCameraCalcPixelRay(&camera_, &line, &c.pixel), &line);
        ExpectNear(line.start, camera_.frustumCorners[c.corner], "near corner");
        ExpectNear(line.end, camera_.frustumCorners[4 + c.corner], "far corner");
    }
}

TEST_F(CameraPixelRayTest, CentrePixelRunsThroughTheMiddleOfTheView) {
    const QfVector2 centre{320, 240};
    QfLine line{};
    ASSERT_NE(QfCameraCalcPixelRay(&camera_, &line, &centre), nullptr);
    ExpectNear(line.start, Mean(&camera_.frustumCorners[0]), "near middle");
    ExpectNear(line.end, Mean(&camera_.frustumCorners[4]), "far middle");
}

TEST_F(CameraPixelRayTest, PixelsOutsideTheRasterAreNotClamped) {
    const QfVector2 left{-640, 0};  // one raster width left of the top-left corner
    QfLine line{};
    ASSERT_NE(QfCameraCalcPixelRay(&camera_, &line, &left), nullptr);
    const QfVector3* n = camera_.frustumCorners;
    // At x = -640 the fraction along the top edge is -1, so the start lies at n0 - (n1 - n0).
    ExpectNear(line.start, {2 * n[0].x - n[1].x, 2 * n[0].y - n[1].y, 2 * n[0].z - n[1].z},
               "extrapolated");
}

TEST_F(CameraPixelRayTest, RasterWithoutSizeIsRefusedAndTheLineKept) {
    struct Case {
        const char* name;
        int width, height;
        bool raster;
    } cases[] = {{"zero width", 0, 480, true}, {"zero height", 640, 0, true}, {"no raster", 640, 480, false}};
    for (const Case& c : cases) {
        raster_.width = c.width;
        raster_.height = c.height;
        camera_.frameBuffer = c.raster ? &raster_ : nullptr;
        const QfVector2 pixel{1, 1};
        // The line holds sentinel values, to show that a refused call writes nothing into it.
        QfLine line{{7, 7, 7}, {8, 8, 8}};
        EXPECT_EQ(QfCameraCalcPixelRay(&camera_, &line, &pixel), nullptr) << c.name;
        EXPECT_EQ(TakeError(), qfERRBADARGUMENT) << c.name;
        EXPECT_EQ(line.start.x, 7) << c.name;
        EXPECT_EQ(line.end.z, 8) << c.name;
    }
}

} // namespace
