// Fonts of the 2D toolkit: the three metrics formats, the font path, glyph
// lookup and text walking, text drawn in quad batches or as outlines, and
// refused metrics texts.
#include "graphics/toolkits/font2d.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/core/memory/array.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/core/textures/texture_module.h"
#include "graphics/core/maths/vector.h"
#include "graphics/toolkits/bmp_reader.h"
#include "graphics/toolkits/brush2d.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/path2d.h"
#include "graphics/toolkits/texture_read.h"
#include "graphics/toolkits/toolkit2d.h"
#include "graphics/toolkits/win32_fs.h"
#include "tests/graphics/core/image_engine.h"
#include "tests/graphics/toolkits/bmp_writer.h"
#include "tests/graphics/toolkits/metrics_text.h"
#include "tests/support/driver/test_driver_im3d.h"

namespace {

namespace fs = std::filesystem;

// The default read writes an unlocked raster, which the test driver does
// not copy; this read also puts the picture into level 0, so a font reader
// that reads the raster back sees it.
QfTexture* ReadIntoLevel(const char* name, const char* mask) {
    // The default read leaves the picture in the driver's last image; copying it into level 0 lets
    // a font reader that reads the raster back see the pixels.
    QfTexture* texture = QfTextureReadDefault(name, mask);
    if (!texture) return nullptr;
    const QfTestDriverImage& image = QfTestDriverLastImage();
    int32_t width = 0, height = 0, stride = 0;
    uint8_t* level = QfTestDriverRasterLevel(texture->raster, 0, &width, &height, &stride);
    // The copy is made only when the level exists, matches the image's size and has 32-bit pixels;
    // otherwise the texture is returned as read.
    if (level && width == image.width && height == image.height && texture->raster->depth == 32) {
        // Rows are copied one at a time because the level's stride may be wider than width * 4
        // bytes of packed RGBA.
        for (int32_t y = 0; y < height; ++y) std::memcpy(level + y * stride, image.rgba.data() + y * width * 4, width * 4);
    }
    return texture;
}

// Each test gets a temporary folder as the default file system, the BMP reader, the level-filling
// read hook, a camera with a 640 x 480 frame buffer, the 2D toolkit open on it and one brush.
class FontTest : public qftest::ImageEngine {
protected:
    void SetUp() override {
        ImageEngine::SetUp();
        char pattern[] = "/tmp/qf_fonts_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(QfFsManagerOpen(0), 1);
        // The root ends in a backslash so a relative font path such as fonts\x.met is appended to
        // the folder; the 4 limits the files this file system keeps open at once.
        QfFileSystem* root = QfWin32FsCreate(4, (dir_ + "\\").c_str(), "root");
        ASSERT_EQ(QfFsManagerRegister(root), 1);
        QfFsManagerSetDefault(root);
        ASSERT_EQ(QfImageRegisterFileFormat("bmp", QfImageReadBmp, nullptr), 1);
        // Without this hook the marker-cell formats would find no pixels in the page raster.
        QfTextureModuleData()->readHook = ReadIntoLevel;
        camera_ = QfCameraCreate();
        camera_->frameBuffer = QfRasterCreate(640, 480, 0, qfRASTERTYPECAMERA);
        ASSERT_EQ(Qf2dOpen(camera_), 1);
        brush_ = Qf2dBrushCreate();
    }
    void TearDown() override {
        // Teardown runs in reverse: the brush and the toolkit go before the camera's frame buffer
        // and camera, and the file systems close before their folder is removed.
        Qf2dBrushDestroy(brush_);
        Qf2dClose();
        QfRasterDestroy(camera_->frameBuffer);
        camera_->frameBuffer = nullptr;
        QfCameraDestroy(camera_);
        QfFsManagerClose();
        fs::remove_all(dir_);
        ImageEngine::TearDown();
    }

    void PutText(const std::string& name, const std::string& text) {
        // Parent folders are made first so names such as fonts/x.met can be written straight away.
        fs::create_directories(fs::path(dir_ + "/" + name).parent_path());
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    void PutBmp(const std::string& name, const qftest::BmpFile& file) {
        const std::vector<uint8_t> bytes = qftest::WriteBmp(file);
        PutText(name, std::string(bytes.begin(), bytes.end()));
    }
    // A 24-bit picture: pixel (x, y from the top) of colour(x, y) 0xRRGGBB.
    template <typename Colour>
    static qftest::BmpFile Picture(int32_t width, int32_t height, Colour colour) {
        qftest::BmpFile f;
        f.width = width;
        f.height = height;
        std::vector<std::vector<uint8_t>> rows;
        // BMP rows are stored bottom-up, so the last picture row is written first; each pixel goes
        // out as blue, green, red, so 0xFF0000 becomes the bytes 0, 0, 0xFF.
        for (int32_t y = height - 1; y >= 0; --y) {
            rows.emplace_back();
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t c = colour(x, y);
                rows.back().insert(rows.back().end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
            }
        }
        f.pixels = qftest::PadRows(rows);
        return f;
    }
    static qftest::BmpFile Plain(int32_t width, int32_t height) {
        return Picture(width, height, [](int32_t, int32_t) { return 0x808080u; });
    }
    // Reads metrics straight from a text in memory, skipping the font path and file lookup.
    static Qf2dFont* ReadText(const std::string& text) {
        qftest::MetricsText source(text);
        return Qf2dFontReadMetrics(&source.source);
    }
    // The immediate-mode draws the test driver recorded; a test clears them before counting new
    // ones.
    static std::vector<QfTestDriverIm3DDraw>& Draws() { return QfTestDriverIm3D().draws; }

    std::string dir_;
    QfCamera* camera_ = nullptr;
    Qf2dBrush* brush_ = nullptr;
};

// A page or mask name of a metrics file that climbs out of the font folder,
// is absolute or names a drive is refused before any picture is read, with
// the name in the reason, though a picture lies there.
TEST_F(FontTest, PageNamesThatLeaveTheFontFolderAreRefusedWithTheirName) {
    // A picture exists both beside and above the font folder, so each refusal below comes from the
    // name and not from a missing file.
    PutBmp("sheet.bmp", Plain(256, 256));
    PutBmp("fonts/sheet.bmp", Plain(256, 256));
    const std::string absolute = dir_ + "/sheet.bmp";
    const std::vector<std::string> names = {"..\\sheet.bmp", "../sheet.bmp", "sub\\..\\..\\sheet.bmp", absolute,
                                            "\\sheet.bmp", "C:\\sheet.bmp", "c:sheet.bmp"};
    for (const std::string& name : names) {
        for (int format = 1; format <= 3; ++format) {
            SCOPED_TRACE(name + " format " + std::to_string(format));
            // 1: the page; 2: the page of the page format; 3: the mask.
            const std::string text =
                format == 1   ? qftest::Metrics1Text(name, 24, {{65, 10, 0, 26, 32}})
                : format == 2 ? qftest::Metrics2Text(name, 24, "A")
                              : qftest::Metrics1Text("sheet.bmp " + name, 24, {{65, 10, 0, 26, 32}});
            PutText("fonts/climb.met", text);
            QfError stale{};
            QfErrorGet(&stale);
            EXPECT_EQ(Qf2dFontRead("climb"), nullptr);
            QfError error{};
            QfErrorGet(&error);
            // The reason quotes the name exactly as the metrics text wrote it, for all seven names
            // and all three formats.
            EXPECT_EQ(std::string(QfErrorReason()),
                      "font page \"" + name + "\" refused: it names a place outside the font folder");
        }
    }
    // The same file naming its page inside the folder reads.
    PutText("fonts/climb.met", qftest::Metrics1Text("sheet.bmp", 24, {{65, 10, 0, 26, 32}}));
    // The same page written inside the folder reads, showing the refusals came from the names
    // alone.
    Qf2dFont* font = Qf2dFontRead("climb");
    ASSERT_NE(font, nullptr);
    Qf2dFontDestroy(font);
}

TEST_F(FontTest, AGlyphRectangleGivesItsAdvanceAndTextureCoordinates) {
    PutBmp("fonts/sheet.bmp", Plain(256, 256));
    PutBmp("fonts/msheet.bmp", Plain(256, 256));
    // Each glyph line gives a code and the rectangle x0 y0 x1 y1 on the page; 24 is the baseline
    // in pixels.
    PutText("fonts/plain.met", qftest::Metrics1Text("sheet.bmp", 24, {{65, 10, 0, 26, 32}, {66, 30, 0, 62, 32}}));
    Qf2dFont* font = Qf2dFontRead("plain");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 2);
    const Qf2dGlyph* a = Qf2dFontFindGlyph(font, 'A');
    ASSERT_NE(a, nullptr);
    // The advance is width over height: (26 - 10) / 32 = 0.5; texture coordinates sit half a texel
    // in, as (10 + 0.5) / 256.
    EXPECT_FLOAT_EQ(a->advance, 0.5f);
    EXPECT_FLOAT_EQ(a->u0, 10.5f / 256);
    EXPECT_FLOAT_EQ(a->v1, 32.5f / 256);
    EXPECT_EQ(a->texture, font->textures[0]);
    // The baseline is the pixel baseline over the glyph height, 24 / 32 = 0.75.
    EXPECT_FLOAT_EQ(font->baseline, 24.0f / 32);
    EXPECT_EQ(font->flags, 0);
    EXPECT_EQ(Qf2dFontFindGlyph(font, 'C'), nullptr);
    EXPECT_STREQ(font->textures[0]->mask, "msheet.bmp") << "the mask found beside the image";
    EXPECT_EQ(font->textures[0]->dictionary, Qf2dGetTextureDictionary());
    // A gives 0.5, B (62 - 30) / 32 = 1.0 and the missing C nothing, so at size 2 the width is
    // (0.5 + 1.0) * 2 = 3.
    EXPECT_FLOAT_EQ(Qf2dFontGetStringWidth(font, "ABC", 2.0f), 3.0f);
    EXPECT_EQ(Qf2dFontDestroy(font), 1);
    EXPECT_EQ(Qf2dFontDestroy(nullptr), 0);
}

TEST_F(FontTest, CodesOfOneTwentyEightOrMoreBuildARangeMapAndWideTexts) {
    PutBmp("fonts/sheet.bmp", Plain(64, 64));
    PutText("fonts/wide.met", qftest::Metrics1Text("sheet.bmp", 8, {{200, 0, 0, 8, 16}, {300, 0, 0, 16, 16}, {65, 0, 0, 4, 16}}));
    Qf2dFont* font = Qf2dFontRead("wide");
    ASSERT_NE(font, nullptr);
    // Codes 200 and 300 span 300 - 200 + 1 = 101 map slots; slot 0 holds glyph 0, slot 100 glyph
    // 1, and the slots between hold -1.
    EXPECT_EQ(font->rangeFirst, 200);
    EXPECT_EQ(font->rangeCount, 101);
    EXPECT_EQ(font->rangeMap[0], 0);
    EXPECT_EQ(font->rangeMap[100], 1);
    EXPECT_EQ(font->rangeMap[50], -1);
    EXPECT_TRUE(font->flags & qf2DFONTWIDECODES);
    // With wide codes a text is read two bytes at a time, low byte first: 0x2C, 0x01 is code 300,
    // whose 16 / 16 advance gives width 1.
    EXPECT_FLOAT_EQ(Qf2dFontGetStringWidth(font, "\x2C\x01", 1.0f), 1.0f);  // code 300
    // The walk stays within the text: an odd last byte is a code of its own.
    char* odd = static_cast<char*>(std::malloc(2));
    // Exactly two bytes are allocated, so a walk that read a pair past the lone "A" would leave
    // the block; A alone measures 4 / 16 = 0.25.
    std::memcpy(odd, "A", 2);
    EXPECT_FLOAT_EQ(Qf2dFontGetStringWidth(font, odd, 1.0f), 0.25f);
    QfVector2 anchor{0, 0};
    Qf2dFontRenderString(font, odd, 1.0f, &anchor, brush_);
    std::free(odd);
    Qf2dFontDestroy(font);
}

TEST_F(FontTest, EachFontPathEntryIsTriedInTurn) {
    PutBmp("b/sheet.bmp", Plain(64, 64));
    PutText("b/late.met", qftest::Metrics1Text("sheet.bmp", 8, {{65, 0, 0, 8, 16}}));
    PutText("a/other.met", "not metrics\n");
    // Entries are separated by a semicolon; late.met is found only under the second entry, b.
    ASSERT_NE(Qf2dFontSetPath("a\\;b\\"), nullptr);
    Qf2dFont* font = Qf2dFontRead("late");
    ASSERT_NE(font, nullptr);
    Qf2dFontDestroy(font);
    EXPECT_EQ(Qf2dFontRead("missing"), nullptr);
    // other.met exists under the first entry but is not metrics, so the read fails there.
    EXPECT_EQ(Qf2dFontRead("other"), nullptr);
    EXPECT_EQ(Qf2dFontSetPath(nullptr), nullptr);
}

TEST_F(FontTest, PrintingMovesTheAnchorPastTheTextInBatchesOfSixtyFour) {
    PutBmp("fonts/sheet.bmp", Plain(64, 64));
    PutText("fonts/two.met", qftest::Metrics1Text("sheet.bmp", 8, {{65, 0, 0, 8, 16}, {66, 0, 0, 12, 16}}));
    Qf2dFont* font = Qf2dFontRead("two");
    ASSERT_NE(font, nullptr);
    QfVector2 anchor{0.1f, 0.2f};
    Qf2dFontRenderString(font, "AB", 0.04f, &anchor, brush_);
    // A advances 8 / 16 = 0.5 and B 12 / 16 = 0.75, so at size 0.04 the anchor moves 0.04 * 1.25
    // right and stays at the same height.
    EXPECT_NEAR(anchor.x, 0.1f + 0.04f * (0.5f + 0.75f), 1e-6);
    EXPECT_EQ(anchor.y, 0.2f);
    ASSERT_EQ(Draws().size(), 1u);
    const QfTestDriverIm3DDraw& draw = Draws()[0];
    EXPECT_EQ(draw.primitiveType, qfIM3DPRIMTRILIST);
    ASSERT_EQ(draw.vertices.size(), 8u);
    EXPECT_EQ(draw.count, 12);
    // Each quad is two triangles over its four vertices, 0 2 3 and 0 3 1, with the second quad's
    // indices offset by 4.
    EXPECT_EQ(draw.indices, (std::vector<uint16_t>{0, 2, 3, 0, 3, 1, 4, 6, 7, 4, 7, 5}));
    EXPECT_EQ(draw.flags & 5u, 5u);
    // B's quad starts where A's ends, u0 and v1 at its bottom left.
    EXPECT_FLOAT_EQ(draw.vertices[4].x, 0.5f);
    // Vertices are in glyph units before the draw's matrix: B runs from A's advance, 0.5, to 0.5 +
    // 0.75 = 1.25.
    EXPECT_FLOAT_EQ(draw.vertices[6].x, 1.25f);
    EXPECT_FLOAT_EQ(draw.vertices[4].v, 16.5f / 64);
    EXPECT_EQ(draw.vertices[5].y, 1.0f);

    Draws().clear();
    const std::string hundred(100, 'A');
    Qf2dFontRenderString(font, hundred.c_str(), 0.04f, &anchor, brush_);
    ASSERT_EQ(Draws().size(), 2u);
    // Quads are flushed 64 at a time: 100 glyphs make one draw of 256 vertices and 384 indices,
    // then one of the remaining 36 quads, 144 vertices.
    EXPECT_EQ(Draws()[0].vertices.size(), 256u);
    EXPECT_EQ(Draws()[0].count, 384);
    EXPECT_EQ(Draws()[1].vertices.size(), 144u);
    Qf2dFontDestroy(font);
}

TEST_F(FontTest, WithoutACameraLongTextsDrawNothingAndStayInTheVertexBuffer) {
    PutBmp("fonts/sheet.bmp", Plain(64, 64));
    PutText("fonts/two.met", qftest::Metrics1Text("sheet.bmp", 8, {{65, 0, 0, 8, 16}}));
    Qf2dFont* font = Qf2dFontRead("two");
    ASSERT_NE(font, nullptr);
    // A refused open leaves no camera, and the font lives on.
    ASSERT_EQ(Qf2dOpen(nullptr), 0);
    const std::string text(200, 'A');
    QfVector2 anchor{0.0f, 0.0f};
    Qf2dFontRenderString(font, text.c_str(), 0.5f, &anchor, brush_);
    EXPECT_TRUE(Draws().empty());
    // The anchor still advances for all 200 glyphs: 200 * advance 0.5 * size 0.5 = 50.
    EXPECT_FLOAT_EQ(anchor.x, 200 * 0.5f * 0.5f);
    Qf2dFontDestroy(font);
}

TEST_F(FontTest, GlyphRectanglesOfExtremeCoordinatesDoNotOverflow) {
    PutBmp("fonts/sheet.bmp", Plain(64, 64));
    // The rectangles span the whole 32-bit range, so width and height must be taken without
    // wrapping: 2147483647 - (-2147483648) = 4294967295.
    Qf2dFont* font = ReadText("METRICS1\nsheet.bmp\n8\n65 -2147483648 0 2147483647 32\n"
                              "66 0 -2147483648 8 2147483647\n");
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(Qf2dFontFindGlyph(font, 'A')->advance, 4294967295.0f / 32);
    EXPECT_FLOAT_EQ(Qf2dFontFindGlyph(font, 'B')->advance, 8.0f / 4294967295.0f);
    // The baseline of 8 is divided by B's height of 4294967295, not by a wrapped value.
    EXPECT_FLOAT_EQ(font->baseline, 8.0f / 4294967295.0f);
    Qf2dFontDestroy(font);
}

TEST_F(FontTest, TheFontPathMayBeSetFromATailOfItself) {
    ASSERT_NE(Qf2dFontSetPath("a\\;fonts\\"), nullptr);
    // The new path is a pointer three characters into the current path's text, past "a\;", and the
    // result must still read fonts\.
    Qf2dFontSetPath(Qf2dFontGetPath() + 3);
    EXPECT_STREQ(Qf2dFontGetPath(), "fonts\\");
}

TEST_F(FontTest, TheBaselineOfAGlyphStandsOnTheAnchor) {
    PutBmp("fonts/sheet.bmp", Plain(64, 64));
    PutText("fonts/one.met", qftest::Metrics1Text("sheet.bmp", 4, {{65, 0, 0, 8, 16}}));
    Qf2dFont* font = Qf2dFontRead("one");
    ASSERT_NE(font, nullptr);
    // A baseline of 4 pixels over a glyph 16 pixels high is 0.25 of the glyph box.
    ASSERT_FLOAT_EQ(font->baseline, 0.25f);
    QfVector2 anchor{0.25f, 0.5f};
    Qf2dFontRenderString(font, "A", 0.5f, &anchor, brush_);
    ASSERT_EQ(Draws().size(), 1u);
    const QfTestDriverIm3DDraw& draw = Draws()[0];
    ASSERT_TRUE(draw.hasMatrix);
    // The glyph box of height 0.5 has its baseline a quarter up: its bottom
    // left is 0.125 below the anchor, its top left 0.375 above.
    const auto place = [](float x, float y, const QfMatrix* m) {
        // Both sides use the layer depth as z, so the draw's matrix and the toolkit's transform
        // are compared on the same point.
        const QfVector3 in{x, y, Qf2dGetLayerDepth()};
        QfVector3 out{};
        QfVector3TransformPoint(&out, &in, m);
        return out;
    };
    // At size 0.5 the box's bottom left sits 0.5 * 0.25 below the anchor at y 0.5, and its top
    // left 0.5 higher.
    const float want[2][2] = {{0.25f, 0.375f}, {0.25f, 0.875f}};
    for (int i = 0; i < 2; ++i) {
        const QfVector3 got = place(draw.vertices[i].x, draw.vertices[i].y, &draw.matrix);
        const QfVector3 expected = place(want[i][0], want[i][1], Qf2dGetTransform());
        EXPECT_NEAR(got.x, expected.x, 1e-5) << i;
        EXPECT_NEAR(got.y, expected.y, 1e-5) << i;
        EXPECT_NEAR(got.z, expected.z, 1e-5) << i;
    }
    Qf2dFontDestroy(font);
}

TEST_F(FontTest, BrushColoursRunAcrossTheWholeText) {
    PutBmp("fonts/sheet.bmp", Plain(64, 64));
    PutText("fonts/two.met", qftest::Metrics1Text("sheet.bmp", 8, {{65, 0, 0, 16, 16}}));
    Qf2dFont* font = Qf2dFontRead("two");
    ASSERT_NE(font, nullptr);
    const uint8_t black[4] = {0, 0, 0, 255}, red[4] = {200, 0, 0, 255};
    // Corner colours are spread over the whole text's box, not over each glyph, so the second
    // glyph continues the gradient of the first.
    Qf2dBrushSetColors(brush_, black, red, red, black);
    QfVector2 anchor{0, 0};
    Qf2dFontRenderString(font, "AA", 1.0f, &anchor, brush_);
    const std::vector<QfIm3DVertex>& v = Draws().at(0).vertices;
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ((v[0].colour >> 16) & 0xFF, 0u);
    // Two glyphs of advance 1 make W = 2; the vertex at x = 1 is halfway, so the byte at bits 16
    // to 23 goes from 0 to 200 via 100.
    EXPECT_EQ((v[2].colour >> 16) & 0xFF, 100u);  // x = 1 of W = 2
    EXPECT_EQ((v[7].colour >> 16) & 0xFF, 200u);
    Qf2dFontDestroy(font);
}

// Codes below 128 go through the index, the others through the one range
// the font's wider codes span: each end of both finds its glyph, and the
// code one beyond each end finds none (never the map's next slot).
TEST_F(FontTest, GlyphsAreFoundAtBothEndsOfEachRangeAndNotOneBeyond) {
    PutBmp("fonts/ends.bmp", Plain(256, 256));
    PutText("fonts/ends.met", qftest::Metrics1Text("ends.bmp", 24,
                                                   {{1, 0, 0, 2, 32}, {127, 0, 0, 4, 32}, {300, 0, 0, 6, 32},
                                                    {302, 0, 0, 8, 32}, {400, 0, 0, 10, 32}}));
    Qf2dFont* font = Qf2dFontRead("ends");
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->glyphCount, 5);
    // Codes 1 and 127 go through the index below 128; 300, 302 and 400 make a range of 400 - 300 +
    // 1 = 101 slots.
    EXPECT_EQ(font->rangeFirst, 300);
    EXPECT_EQ(font->rangeCount, 101);
    struct Case {
        int32_t code;
        // Each expected advance is width over 32, as 6 / 32 = 3 / 16 for code 300.
        float advance;  // 0: no glyph
    } cases[] = {
        {-1, 0},   {0, 0},      {1, 1.0f / 16}, {2, 0},       {126, 0},       {127, 2.0f / 16},
        {128, 0},  {299, 0},    {300, 3.0f / 16}, {301, 0},   {302, 4.0f / 16}, {399, 0},
        {400, 5.0f / 16}, {401, 0}, {0x10000, 0},
    };
    for (const Case& c : cases) {
        const Qf2dGlyph* glyph = Qf2dFontFindGlyph(font, c.code);
        if (c.advance == 0) {
            EXPECT_EQ(glyph, nullptr) << c.code;
        } else {
            ASSERT_NE(glyph, nullptr) << c.code;
            EXPECT_FLOAT_EQ(glyph->advance, c.advance) << c.code;
        }
    }
    // The same map between two slots naming real glyphs: a lookup one past
    // either end that read the neighbour would find one, with or without a
    // sanitizer to notice the stray read.
    int16_t* const map = font->rangeMap;
    // Every padding slot holds 4, the index of the glyph of code 400, so a read of the slot before
    // 300 or after 400 would wrongly find a glyph.
    std::vector<int16_t> padded(static_cast<size_t>(font->rangeCount) + 2, 4);
    std::memcpy(padded.data() + 1, map, sizeof(int16_t) * static_cast<size_t>(font->rangeCount));
    font->rangeMap = padded.data() + 1;
    for (int32_t code : {299, 401}) EXPECT_EQ(Qf2dFontFindGlyph(font, code), nullptr) << code;
    ASSERT_NE(Qf2dFontFindGlyph(font, 300), nullptr);
    ASSERT_NE(Qf2dFontFindGlyph(font, 400), nullptr);
    EXPECT_FLOAT_EQ(Qf2dFontFindGlyph(font, 300)->advance, 3.0f / 16);
    EXPECT_FLOAT_EQ(Qf2dFontFindGlyph(font, 400)->advance, 5.0f / 16);
    // The font's own map is put back so destroying the font frees the block it allocated, not the
    // vector.
    font->rangeMap = map;
    Qf2dFontDestroy(font);
}

// Cells of 8 rows: markers (red) at x = 10, 20 and 21 on row 0 (two side by
// side end the row), at x = 12 and 13 on row 8, and at (0, 8).
TEST_F(FontTest, MarkerCellsGiveTheGlyphsOfAPage) {
    auto colour = [](int32_t x, int32_t y) {
        // Red pixels mark cell corners; a glyph box starts two pixels past its marker and ends one
        // before the next, as the coordinates below show.
        const bool marker = (y == 0 && (x == 0 || x == 10 || x == 20 || x == 21)) ||
                            (y == 8 && (x == 0 || x == 12 || x == 13));
        return marker ? 0xFF0000u : 0x204060u;
    };
    PutBmp("fonts/cells.bmp", Picture(32, 16, colour));
    // A and é share the first row of cells and C takes the second; é's two UTF-8 bytes give the
    // single code 0xE9.
    PutText("fonts/cells.met", qftest::Metrics2Text("cells.bmp", 6, "A\xC3\xA9") + "C\n");
    Qf2dFont* font = Qf2dFontRead("cells");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 3);
    const Qf2dGlyph* a = Qf2dFontFindGlyph(font, 'A');
    const Qf2dGlyph* e = Qf2dFontFindGlyph(font, 0xE9);
    const Qf2dGlyph* c = Qf2dFontFindGlyph(font, 'C');
    ASSERT_TRUE(a && e && c);
    // A lies between markers 0 and 10, at texel coordinates 2.5 to 9.5 across and 2.5 to 7.5 down:
    // advance 7 / 5.
    EXPECT_FLOAT_EQ(a->advance, 7.0f / 5);
    EXPECT_FLOAT_EQ(a->u0, 2.5f / 32);
    EXPECT_FLOAT_EQ(a->v0, 2.5f / 16);
    EXPECT_FLOAT_EQ(a->u1, 9.5f / 32);
    EXPECT_FLOAT_EQ(a->v1, 7.5f / 16);
    EXPECT_FLOAT_EQ(e->u0, 12.5f / 32);
    // C lies between markers 0 and 12 on the row starting at 8, so its width is 9 and its top
    // 10.5.
    EXPECT_FLOAT_EQ(c->advance, 9.0f / 5);
    EXPECT_FLOAT_EQ(c->v0, 10.5f / 16);
    EXPECT_FLOAT_EQ(font->baseline, 6.0f / 5);
    // Code 0xE9 is 128 or more, so this font's texts are read as wide codes.
    EXPECT_TRUE(font->flags & qf2DFONTWIDECODES);
    Qf2dFontDestroy(font);
}

TEST_F(FontTest, EveryPrefixAndAllocationFailureOfAMarkerPageTextFailsCleanly) {
    auto colour = [](int32_t x, int32_t y) {
        const bool marker = (y == 0 && (x == 0 || x == 10 || x == 20 || x == 21)) ||
                            (y == 8 && (x == 0 || x == 12 || x == 13));
        return marker ? 0xFF0000u : 0x204060u;
    };
    PutBmp("fonts/cells.bmp", Picture(32, 16, colour));
    // The second page names the same picture, so both pages share one texture and the font holds 3
    // + 3 glyphs.
    const std::string whole = qftest::Metrics2Text("cells.bmp", 6, "A\xC3\xA9") + "C\n" +
                              "cells.bmp\n6\nXYZ\n";
    Qf2dFont* font = ReadText(whole);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 6);
    EXPECT_EQ(font->textures[0], font->textures[1]);
    Qf2dFontDestroy(font);
    for (size_t n = 0; n < whole.size(); ++n) {
        const int64_t live = QfCountingAllocator::live;
        // Each cut-off text either reads or fails, with no allocation left behind and the default
        // texture dictionary current again.
        if (Qf2dFont* part = ReadText(whole.substr(0, n))) Qf2dFontDestroy(part);
        ASSERT_EQ(QfCountingAllocator::live, live) << n;
        ASSERT_EQ(QfTexDictionaryGetCurrent(), QfTextureModuleData()->defaultDictionary) << n;
    }
    SweepAllocationFailures([&](int64_t) {
        Qf2dFont* read = ReadText(whole);
        if (!read) return false;
        Qf2dFontDestroy(read);
        return true;
    });
}

TEST_F(FontTest, PagesPastTheFourthAreNotRead) {
    auto marker = [](int32_t x, int32_t y) { return (y == 0 && (x == 0 || x == 10)) || (x == 0 && y == 8) ? 0xFF0000u : 0u; };
    PutBmp("fonts/cells.bmp", Picture(32, 16, marker));
    std::string text = "METRICS2\n";
    // Five pages, a to e, one glyph each.
    for (char c : std::string("abcde")) text += std::string("cells.bmp\n4\n") + c + "\n";
    Qf2dFont* font = ReadText(text);
    ASSERT_NE(font, nullptr);
    // Only four pages are read: d is on page 3, counted from 0, and e is absent.
    EXPECT_EQ(font->glyphCount, 4);
    EXPECT_NE(Qf2dFontFindGlyph(font, 'd'), nullptr);
    EXPECT_EQ(Qf2dFontFindGlyph(font, 'e'), nullptr);
    EXPECT_EQ(Qf2dFontFindGlyph(font, 'd')->page, 3);
    for (QfTexture* texture : font->textures) EXPECT_NE(texture, nullptr);
    Qf2dFontDestroy(font);
}

TEST_F(FontTest, OutlineGlyphsAreStrokedAndLeaveTheAnchor) {
    Qf2dFont* font = ReadText(qftest::Metrics3Text());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 3);
    const Qf2dGlyph* a = Qf2dFontFindGlyph(font, 'A');
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->outline, nullptr);
    // Outline glyphs keep an advance of 1 in glyph units; the count of at least 4 points is
    // checked on the locked outline.
    EXPECT_EQ(a->advance, 1.0f);
    EXPECT_GE(a->outline->count, 4) << "locked";
    EXPECT_EQ(Qf2dFontFindGlyph(font, 0xE9)->outline, nullptr) << "a lone move is pruned";
    Qf2dFontDestroy(font);
    // Without the code of 128 or more, texts are read a byte a character.
    const std::string text = qftest::Metrics3Text();
    // Cutting the text before é removes the only code of 128 or more, so "AB" is read as two
    // one-byte codes.
    font = ReadText(text.substr(0, text.find(" \xC3")));
    ASSERT_NE(font, nullptr);
    QfVector2 anchor{0.3f, 0.3f};
    Qf2dFontRenderString(font, "AB", 0.1f, &anchor, brush_);
    // Outlines are stroked without moving the caller's anchor.
    EXPECT_EQ(anchor.x, 0.3f);
    ASSERT_EQ(Draws().size(), 2u);
    // B is stroked one advance of A (1.0) to the right of A.
    const QfVector3 origin{0.0f, 0.0f, 1.0f}, oneOn{1.0f, 0.0f, 1.0f};
    QfVector3 b{}, afterA{};
    // B's origin must land where point (1, 0) of A's stroke lands: one advance of A to the right.
    QfVector3TransformPoint(&b, &origin, &Draws()[1].matrix);
    QfVector3TransformPoint(&afterA, &oneOn, &Draws()[0].matrix);
    EXPECT_NEAR(b.x, afterA.x, 1e-5);
    EXPECT_NEAR(b.y, afterA.y, 1e-5);
    Qf2dFontDestroy(font);
    // A METRICS3 text with no glyph name still reads, giving an empty font.
    font = ReadText("METRICS3\n");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 0) << "no name: no glyphs";
    Qf2dFontDestroy(font);
}

struct RefusedCase {
    const char* what;
    std::string text;
};

TEST_F(FontTest, MalformedMetricsAreRefusedAndLeaveNothing) {
    PutBmp("fonts/sheet.bmp", Plain(64, 64));
    // blank.bmp has only one marker, so no second row marker gives a cell height.
    PutBmp("fonts/blank.bmp", Picture(32, 16, [](int32_t x, int32_t y) { return x == 0 && y == 0 ? 0xFF0000u : 0u; }));
    const auto cells = [](int32_t x, int32_t y) { return (y == 0 && (x == 0 || x == 10)) || (x == 0 && y == 2) ? 0xFF0000u : 0u; };
    // short.bmp's second row marker is at y = 2, giving a cell height of 3 or less.
    PutBmp("fonts/short.bmp", Picture(32, 16, cells));
    const std::string head = "METRICS1\nsheet.bmp\n8\n";
    const RefusedCase cases[] = {
        {"empty", ""},
        {"unknown tag", "METRICS9\nsheet.bmp\n"},
        {"tag without its line feed", "METRICS1"},
        {"no image", "METRICS1\n"},
        {"missing image", "METRICS1\nnothing.bmp\n8\n"},
        {"no baseline", "METRICS1\nsheet.bmp\n"},
        {"negative code", head + "-5 0 0 8 16\n"},
        {"code above 0xFFFF", head + "70000 0 0 8 16\n"},
        {"zero height", head + "65 0 5 8 5\n"},
        {"no cell height", qftest::Metrics2Text("blank.bmp", 4, "A")},
        {"cell height of 3 or less", qftest::Metrics2Text("short.bmp", 4, "A")},
        {"bad UTF-8 lead", "METRICS2\ncells.bmp\n4\n\xFF\n"},
        {"out of characters", "METRICS2\ncells.bmp\n4\n"},
        {"outline code above 0xFFFF", "METRICS3\nx\n \xF4\x8F\xBF\xBF\nbegin\nend\n"},
        {"outline character line of one byte", "METRICS3\nx\n\n"},
    };
    auto marker = [](int32_t x, int32_t y) { return (y == 0 && (x == 0 || x == 10)) || (x == 0 && y == 8) ? 0xFF0000u : 0u; };
    // cells.bmp is written only now, before the loop, so the cases naming it find the picture.
    PutBmp("fonts/cells.bmp", Picture(32, 16, marker));
    for (const RefusedCase& c : cases) {
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(ReadText(c.text), nullptr) << c.what;
        EXPECT_EQ(QfCountingAllocator::live, live) << c.what;
        // A refused read must give back all it allocated and leave the default texture dictionary
        // current.
        EXPECT_EQ(QfTexDictionaryGetCurrent(), QfTextureModuleData()->defaultDictionary) << c.what;
    }
    // Without glyph lines the baseline is 0.
    Qf2dFont* font = ReadText(head);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->baseline, 0.0f);
    Qf2dFontDestroy(font);
}

TEST_F(FontTest, EveryPrefixOfAMetricsTextReadsOrFailsCleanly) {
    PutBmp("fonts/sheet.bmp", Plain(64, 64));
    for (const std::string& whole : {qftest::Metrics1Text("sheet.bmp", 8, {{65, 0, 0, 8, 16}, {200, 8, 0, 16, 16}}),
                                     qftest::Metrics3Text()}) {
        // Unlike the marker-page sweep, this one also reads the whole text (n equal to its size).
        for (size_t n = 0; n <= whole.size(); ++n) {
            const int64_t live = QfCountingAllocator::live;
            if (Qf2dFont* font = ReadText(whole.substr(0, n))) Qf2dFontDestroy(font);
            ASSERT_EQ(QfCountingAllocator::live, live) << n;
        }
    }
}

TEST_F(FontTest, EveryAllocationFailureOfAReadLeavesNothing) {
    PutBmp("fonts/sheet.bmp", Plain(64, 64));
    // Code 300 makes this text build a range map, so those allocations are swept too.
    const std::string texts[] = {qftest::Metrics1Text("sheet.bmp", 8, {{65, 0, 0, 8, 16}, {300, 8, 0, 16, 16}}),
                                 qftest::Metrics3Text()};
    for (const std::string& text : texts) {
        SweepAllocationFailures([&](int64_t) {
            Qf2dFont* font = ReadText(text);
            if (!font) return false;
            Qf2dFontDestroy(font);
            return true;
        });
    }
}

}  // namespace
