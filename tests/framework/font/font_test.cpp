// The framework font: read from the generated "TSA16", every character the
// game prints has a glyph, and printed texts land where they are put.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/font/font.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/toolkits/font2d.h"
#include "graphics/toolkits/toolkit2d.h"
#include "platform/d3d9/present/present.h"
#include "tests/framework/world/world_engine.h"
#include "tools/framework_content/font_page.h"

namespace {

using frameworktest::WorldEngineTest;

class FontTest : public WorldEngineTest {
protected:
    void SetUp() override {
        WorldEngineTest::SetUp();
        std::filesystem::create_directories("fonts");
        const qfcontent::FontPage page = qfcontent::MakeFontPage("tsa16.bmp");
        std::ofstream("fonts/tsa16.met", std::ios::binary) << page.metrics;
        const std::vector<uint8_t> bmp = qfcontent::FontPageBmp(page);
        WriteFile("fonts/tsa16.bmp", bmp);
        camera_ = SkelCameraCreate(kWidth, kHeight, 1);
        ASSERT_NE(camera_, nullptr);
        const QfVector2 window{0.5f, 0.375f};
        QfCameraSetViewWindow(camera_, &window);
        QfCameraSetNearClipPlane(camera_, 0.05f);
        QfCameraSetFarClipPlane(camera_, 100.0f);
    }
    void TearDown() override {
        font_.Release();
        Qf2dClose();
        SkelCameraDestroy(camera_);
        WorldEngineTest::TearDown();
    }

    // Draws the texts (position, height) on black; the shown frame.
    const qfd3d9::Image* Draw(const std::vector<std::pair<QfVector2, std::string>>& texts, float height) {
        uint8_t black[4] = {0, 0, 0, 255};
        QfCameraClear(camera_, black, 3);
        if (QfCameraBeginUpdate(camera_) == nullptr) return nullptr;
        for (auto [position, text] : texts) font_.Print(text.c_str(), &position, height);
        QfCameraEndUpdate(camera_);
        SkelCameraShowRaster(camera_);
        return qfd3d9::PresentedFrame(window_);
    }

    // Bright pixels in the rectangle of the frame (pixels, top left origin).
    static int Bright(const qfd3d9::Image& image, UINT x0, UINT y0, UINT x1, UINT y1) {
        int count = 0;
        for (UINT y = y0; y < y1 && y < image.height; ++y) {
            for (UINT x = x0; x < x1 && x < image.width; ++x) count += (image.at(x, y) & 0xFF) > 128 ? 1 : 0;
        }
        return count;
    }

    // The bright pixels' bounding box (pixels, top left origin).
    struct Box {
        int count = 0;
        float left = 0, top = 0, right = 0, bottom = 0;
    };
    static Box BrightBox(const qfd3d9::Image& image) {
        Box box;
        for (UINT y = 0; y < image.height; ++y) {
            for (UINT x = 0; x < image.width; ++x) {
                if ((image.at(x, y) & 0xFF) <= 128) continue;
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                if (box.count++ == 0) box = Box{1, fx, fy, fx, fy};
                box.left = std::min(box.left, fx);
                box.right = std::max(box.right, fx);
                box.top = std::min(box.top, fy);
                box.bottom = std::max(box.bottom, fy);
            }
        }
        return box;
    }

    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    QfCamera* camera_ = nullptr;
    CFont font_;
};

TEST_F(FontTest, GeneratedFontHasAGlyphForEveryCharacterTheGamePrints) {
    ASSERT_EQ(font_.Load(camera_), 1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_NEAR(Qf2dGetLayerDepth(), 0.055f, 1e-6);
    const char* texts[] = {"Health %3.0f", "Enemy Killed %d", "Enemies Killed %d", "FPS : %2.2f", "FPS : [wait]",
                           "RIGHT CTRL + Mouse to move object", "Click here to %s",
                           "%d worlds with %d clumps (%d active clumps, %d geometries)",
                           "Free Follow FPS Path Fixed 0123456789 -_/,.!?'", "Click here to open the door"};
    for (const char* text : texts) {
        for (const char* c = text; *c != '\0'; ++c) {
            EXPECT_NE(Qf2dFontFindGlyph(font_.GetFont(), static_cast<unsigned char>(*c)), nullptr)
                << "'" << *c << "' of \"" << text << "\"";
        }
    }
    EXPECT_EQ(font_.Release(), 1);
    EXPECT_EQ(font_.Release(), 1);  // again: nothing to do
    EXPECT_EQ(font_.GetFont(), nullptr);
}

TEST_F(FontTest, PrintedTextLandsWhereItIsPut) {
    ASSERT_EQ(font_.Load(camera_), 1);
    // Near the bottom left (2D space has y upwards), then near the top.
    const qfd3d9::Image* low = Draw({{{0.05f, 0.1f}, "Health 100"}}, 0.08f);
    ASSERT_NE(low, nullptr);
    const UINT w = low->width, h = low->height;
    EXPECT_GT(Bright(*low, 0, h / 2, w / 2, h), 20);
    EXPECT_EQ(Bright(*low, 0, 0, w, h / 3), 0);
    EXPECT_EQ(Bright(*low, w * 3 / 4, 0, w, h), 0);
    const qfd3d9::Image* high = Draw({{{0.05f, 0.6f}, "FPS : [wait]"}}, 0.08f);
    ASSERT_NE(high, nullptr);
    EXPECT_GT(Bright(*high, 0, 0, w / 2, h / 2), 20);
    EXPECT_EQ(Bright(*high, 0, h * 2 / 3, w, h), 0);
}

// The game loads its font on a camera whose view window is still the new
// camera's 1 x 1; the window's first resize then makes it 1 x 0.75. The
// texts drawn afterwards land where 2D space puts them on the resized view:
// one unit spans the smaller of twice the view window's sides, so at 4:3 a
// point (x, y) is the pixel (0.75 W x, H (1 - y)); each ends within the
// width the font measures for it.
TEST_F(FontTest, TextsDrawnAfterTheFirstResizeLandWhereTheResizedViewPutsThem) {
    const QfVector2 fresh{1.0f, 1.0f};
    QfCameraSetViewWindow(camera_, &fresh);
    ASSERT_EQ(font_.Load(camera_), 1);
    SkelRectangle client{0, 0, kWidth, kHeight};
    SkelCameraResize(camera_, &client, 1.0f, 4.0f / 3.0f);
    ASSERT_FLOAT_EQ(camera_->viewWindow.y, 0.75f);
    const struct {
        QfVector2 position;
        float height;
        const char* text;
    } cases[] = {
        {{0.4f, 0.15f}, 0.03f, "Health 100"},
        {{0.4f, 0.15f}, 0.03f, "Health 10000000"},
        {{0.05f, 0.15f}, 0.03f, "RIGHT CTRL + Mouse to move object"},
        {{0.02f, 0.85f}, 0.03f, "Enemy Killed 1"},
        {{0.75f, 0.82f}, 0.04f, "FPS : [wait]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const qfd3d9::Image* image = Draw({{c.position, c.text}}, c.height);
        ASSERT_NE(image, nullptr);
        const Box box = BrightBox(*image);
        ASSERT_GT(box.count, 20) << "the text is out of view";
        const float x = 0.75f * kWidth * c.position.x;
        const float y = kHeight * (1.0f - c.position.y);
        const float height = kHeight * c.height;  // pixels of the text's height
        EXPECT_NEAR(box.left, x, 2.0f);
        const float width = Qf2dFontGetStringWidth(font_.GetFont(), c.text, c.height);
        EXPECT_LT(box.right, 0.75f * kWidth * (c.position.x + width));
        // The text stands on its position, no taller than its height.
        EXPECT_NEAR(box.bottom, y, height * 0.5f);
        EXPECT_GT(box.top, y - height * 1.5f);
        EXPECT_LT(box.right, kWidth);
    }
}

// The pointer's longest hint and the widest health share a line (x 0.05
// and x 0.4, both 0.03 high): drawn in the smaller window, dark columns lie
// between them.
TEST_F(FontTest, TheLongestHintEndsBeforeTheWidestHealthOnTheirLine) {
    ASSERT_EQ(font_.Load(camera_), 1);
    const qfd3d9::Image* image = Draw({{{0.05f, 0.15f}, "RIGHT CTRL + Mouse to move object"}}, 0.03f);
    ASSERT_NE(image, nullptr);
    const Box hint = BrightBox(*image);
    image = Draw({{{0.4f, 0.15f}, "Health 10000000"}}, 0.03f);
    ASSERT_NE(image, nullptr);
    const Box health = BrightBox(*image);
    ASSERT_GT(hint.count, 20);
    ASSERT_GT(health.count, 20);
    EXPECT_GT(health.left - hint.right, 1.0f) << "the hint's last bright column is " << hint.right
                                               << ", the health's first " << health.left;
}

TEST_F(FontTest, MissingFontSaysSoAndLoadsNothing) {
    std::filesystem::remove("fonts/tsa16.met");
    EXPECT_EQ(font_.Load(camera_), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to load font TSA16\nPlease update your assets"});
    EXPECT_EQ(font_.GetFont(), nullptr);
}

}  // namespace
