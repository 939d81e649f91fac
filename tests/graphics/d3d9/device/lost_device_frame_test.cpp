// A device lost at any step of a frame comes back drawing the same frame.
// A reference frame is drawn (camera clear; textured and plain 2D, fogged 3D
// triangles plain and indexed, 2D indexed triangles, a line and a triangle,
// a raster rendered into the camera, a last textured 2D quad), then the same
// frame with the device lost before one of its steps, either for the rest
// of the frame or ready to be reset at once; the frame drawn after the
// recovery must equal the reference pixel for pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/immediate/im3d.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/immediate/im2d.h"
#include "graphics/d3d9/immediate/im3d_nodes.h"
#include "graphics/d3d9/rasters/raster_access.h"
#include "tests/graphics/d3d9/draw_fixture.h"

namespace {

enum class Step {
    None,
    BeginUpdate,
    Im2DPrimitive,
    Im3DPrimitive,
    Im3DIndexed,
    Im2DIndexed,
    Im2DLine,
    Im2DTriangle,
    RasterRender,
    EndUpdate,
    Present,
};

const char* StepName(Step step) {
    switch (step) {
        case Step::None: return "None";
        case Step::BeginUpdate: return "BeginUpdate";
        case Step::Im2DPrimitive: return "Im2DPrimitive";
        case Step::Im3DPrimitive: return "Im3DPrimitive";
        case Step::Im3DIndexed: return "Im3DIndexed";
        case Step::Im2DIndexed: return "Im2DIndexed";
        case Step::Im2DLine: return "Im2DLine";
        case Step::Im2DTriangle: return "Im2DTriangle";
        case Step::RasterRender: return "RasterRender";
        case Step::EndUpdate: return "EndUpdate";
        case Step::Present: return "Present";
    }
    return "?";
}

// Lost for the rest of the frame (the device may be reset only before the
// next one), or lost and ready to be reset at once.
enum class Loss { UntilNextFrame, ResettableAtOnce };

struct Case {
    Step step;
    Loss loss;
};

void* Value(uint32_t v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v)); }

QfIm3DVertex World(float x, float y, float z, uint32_t argb) { return QfIm3DVertex{x, y, z, 0, 0, -1, argb, 0, 0}; }

QfIm2DVertex Screen(float x, float y, uint32_t argb, float u = 0.0f, float v = 0.0f) {
    return QfIm2DVertex{x, y, 0.0f, 1.0f, argb, u, v};
}

class LostDeviceFrame : public qfd3d9test::DrawTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure()) return;
        // Away from the origin, into a part of the window: a view, projection
        // or viewport lost to a reset shows in the pixels.
        const QfVector3 at{0.5f, -0.25f, -1.0f};
        QfFrameTranslate(frame_, &at, qfCOMBINEREPLACE);
        QfCameraSetNearClipPlane(camera_, 0.5f);
        QfCameraSetFarClipPlane(camera_, 14.0f);
        camera_->fogPlane = 2.0f;
        whole_ = camera_->frameBuffer;
        camera_->frameBuffer = FramePart(256, 192, 32, 24);
        ASSERT_NE(camera_->frameBuffer, nullptr);
        texture_ = Texture(8, 0xFFE0C020u, 0xFF2040E0u);
        decal_ = Texture(16, 0x80F04060u, 0x80F04060u);
        ASSERT_NE(texture_, nullptr);
        ASSERT_NE(decal_, nullptr);
    }

    void TearDown() override {
        QfD3D9RasterSetContext(nullptr, nullptr, 0);
        QfD3D9DeviceRenderStateSet(qfRSTEXTURERASTER, nullptr);
        if (whole_ != nullptr) camera_->frameBuffer = whole_;
        DrawTest::TearDown();
    }

    // A texture of two colours in checks of 4 pixels.
    QfRaster* Texture(int32_t size, uint32_t a, uint32_t b) {
        QfRaster* r = Keep(QfRasterCreate(size, size, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888));
        if (r == nullptr || QfRasterLock(r, 0, qfRASTERLOCKWRITE) == nullptr) return nullptr;
        for (int32_t y = 0; y < size; ++y) {
            for (int32_t x = 0; x < size; ++x) {
                const uint32_t v = ((x / 4 + y / 4) % 2) ? b : a;
                std::memcpy(r->pixels + static_cast<int64_t>(y) * r->stride + x * 4, &v, 4);
            }
        }
        QfRasterUnlock(r);
        return r;
    }

    void LoseBefore(Step step, Step lossAt, Loss loss) {
        if (step != lossAt) return;
        if (loss == Loss::UntilNextFrame) {
            qfd3d9::DeviceLose(Device());
        } else {
            qfd3d9::DeviceAllowReset(Device());
        }
    }

    void TexturedQuad(float x, float y) {
        QfD3D9DeviceRenderStateSet(qfRSTEXTURERASTER, texture_);
        QfIm2DVertex quad[4] = {Screen(x, y, 0xFFFFFFFFu, 0, 0), Screen(x, y + 24, 0xFFFFFFFFu, 0, 1),
                                Screen(x + 24, y, 0xFFFFFFFFu, 1, 0), Screen(x + 24, y + 24, 0xFFFFFFFFu, 1, 1)};
        QfD3D9Im2DRenderPrimitive(4, quad, 4);
    }

    // One frame; the device lost before `lossAt`. Answers whether it was
    // presented.
    bool DrawFrame(Step lossAt, Loss loss) {
        const uint8_t background[4] = {20, 30, 70, 255};
        QfCameraClear(camera_, const_cast<uint8_t*>(background), 3);
        LoseBefore(Step::BeginUpdate, lossAt, loss);
        if (QfCameraBeginUpdate(camera_) != nullptr) {
            // The texture stays bound from the last quad of the frame before.
            LoseBefore(Step::Im2DPrimitive, lossAt, loss);
            TexturedQuad(8, 8);
            QfD3D9DeviceRenderStateSet(qfRSTEXTURERASTER, nullptr);

            QfD3D9DeviceRenderStateSet(qfRSFOGENABLE, Value(1));
            QfD3D9DeviceRenderStateSet(qfRSFOGCOLOR, Value(0xFF808080u));
            QfD3D9DeviceRenderStateSet(qfRSCULLMODE, Value(1));
            LoseBefore(Step::Im3DPrimitive, lossAt, loss);
            QfIm3DVertex near[3] = {World(-1.5f, -1.0f, 4.0f, 0xFFE04030u), World(-0.5f, 1.0f, 4.0f, 0xFFE0A030u),
                                    World(0.5f, -1.0f, 4.0f, 0xFFF0E040u)};
            if (QfIm3DTransform(near, 3, nullptr, qfD3D9IM3DOPAQUE) != nullptr) {
                QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST);
                QfIm3DEnd();
            }
            LoseBefore(Step::Im3DIndexed, lossAt, loss);
            QfIm3DVertex far[4] = {World(0.0f, -1.0f, 9.0f, 0xFF3060E0u), World(0.0f, 1.5f, 9.0f, 0xFF30C0E0u),
                                   World(2.5f, -1.0f, 9.0f, 0xFF8040E0u), World(2.5f, 1.5f, 9.0f, 0xFF40E080u)};
            const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
            if (QfIm3DTransform(far, 4, nullptr, qfD3D9IM3DOPAQUE) != nullptr) {
                QfIm3DRenderIndexedPrimitive(qfIM3DPRIMTRILIST, indices, 6);
                QfIm3DEnd();
            }
            QfD3D9DeviceRenderStateSet(qfRSFOGENABLE, Value(0));

            LoseBefore(Step::Im2DIndexed, lossAt, loss);
            QfIm2DVertex bar[4] = {Screen(40, 150, 0xFF20A020u), Screen(40, 170, 0xFF20A020u),
                                   Screen(200, 150, 0xFF60E060u), Screen(200, 170, 0xFF60E060u)};
            uint16_t barIndices[6] = {0, 1, 2, 2, 1, 3};
            QfD3D9Im2DRenderIndexedPrimitive(3, bar, 4, barIndices, 6);
            LoseBefore(Step::Im2DLine, lossAt, loss);
            QfIm2DVertex line[2] = {Screen(10, 180, 0xFFFFFFFFu), Screen(240, 180, 0xFFFFFFFFu)};
            QfD3D9Im2DRenderLine(line, 2, 0, 1);
            LoseBefore(Step::Im2DTriangle, lossAt, loss);
            QfIm2DVertex tri[3] = {Screen(220, 10, 0xFFFF00FFu), Screen(250, 60, 0xFFFF00FFu),
                                   Screen(200, 60, 0xFF00FFFFu)};
            QfD3D9Im2DRenderTriangle(tri, 3, 0, 1, 2);

            LoseBefore(Step::RasterRender, lossAt, loss);
            QfD3D9RasterSetContext(nullptr, camera_->frameBuffer, 0);
            QfD3D9Position at{100, 100};
            QfD3D9RasterRender(decal_, &at, 0);
            QfD3D9RasterSetContext(nullptr, nullptr, 0);
            TexturedQuad(40, 8);
            LoseBefore(Step::EndUpdate, lossAt, loss);
            QfCameraEndUpdate(camera_);
        }
        LoseBefore(Step::Present, lossAt, loss);
        return QfCameraShowRaster(camera_, nullptr, 0) != nullptr;
    }

    QfRaster* whole_ = nullptr;
    QfRaster* texture_ = nullptr;
    QfRaster* decal_ = nullptr;
};

// Where two frames differ: a count and the first pixel.
std::string Differences(const qfd3d9::Image& a, const qfd3d9::Image& b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    size_t count = 0, first = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] != b.pixels[i] && count++ == 0) first = i;
    }
    if (count == 0) return "";
    char text[160];
    std::snprintf(text, sizeof text, "%zu pixels differ, first at (%zu, %zu): %08X instead of %08X", count,
                  first % a.width, first / a.width, a.pixels[first], b.pixels[first]);
    return text;
}

TEST_P(LostDeviceFrame, TheFrameAfterTheRecoveryEqualsTheReference) {
    const Case c = GetParam();
    ASSERT_TRUE(DrawFrame(Step::None, c.loss));
    const qfd3d9::Image* shown = qfd3d9::PresentedFrame(window_);
    ASSERT_NE(shown, nullptr);
    const qfd3d9::Image reference = *shown;
    if (std::getenv("QF_DUMP_FRAME") != nullptr) qfd3d9::WritePng(reference, std::getenv("QF_DUMP_FRAME"));
    // The reference holds what every step draws.
    const uint32_t background = 0x141E46u;
    EXPECT_EQ(reference.at(32 + 10, 24 + 10) & 0xFFFFFF, 0xE0C020u) << "textured quad";
    EXPECT_EQ(reference.at(32 + 2, 24 + 2) & 0xFFFFFF, background);
    EXPECT_NE(reference.at(16, 16) & 0xFFFFFF, background) << "outside the part";
    for (const auto& [x, y, what] : {std::tuple{32 + 120, 24 + 160, "indexed 2D bar"},
                                     std::tuple{32 + 108, 24 + 108, "rendered raster"},
                                     std::tuple{32 + 150, 24 + 180, "2D line"},
                                     std::tuple{32 + 230, 24 + 50, "2D triangle"}}) {
        EXPECT_NE(reference.at(static_cast<UINT>(x), static_cast<UINT>(y)) & 0xFFFFFF, background) << what;
    }

    qfd3d9::CallLogClear();
    qfd3d9::CallLogEnable(true);
    DrawFrame(c.step, c.loss);
    if (c.loss == Loss::UntilNextFrame) {
        // The device comes back between frames; the next frame resets it
        // after its clear went to the lost device, so the one after is
        // compared.
        qfd3d9::DeviceAllowReset(Device());
        DrawFrame(Step::None, c.loss);
    }
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DDevice9::Reset"), 1u);
    qfd3d9::PresentedFramesClear();
    ASSERT_TRUE(DrawFrame(Step::None, c.loss));
    shown = qfd3d9::PresentedFrame(window_);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Differences(*shown, reference), "");
    EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (Loss loss : {Loss::UntilNextFrame, Loss::ResettableAtOnce}) {
        for (int s = static_cast<int>(Step::BeginUpdate); s <= static_cast<int>(Step::Present); ++s) {
            cases.push_back(Case{static_cast<Step>(s), loss});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, LostDeviceFrame, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.loss == Loss::UntilNextFrame ? "LostUntilNextFrame"
                                                                                        : "ResettableAtOnce") +
                                    "Before" + StepName(info.param.step);
                         });

}  // namespace
