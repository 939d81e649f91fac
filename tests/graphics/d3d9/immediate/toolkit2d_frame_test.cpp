// The 2D toolkit and its fonts drawn through immediate-mode 3D onto the
// Direct3D 9 driver, probed in the presented frame: a stroked square's
// edges and corners, a brush's colour gradient along and across a stroke,
// and text of the raster character set at its anchor; and bad strokes and
// text (no size, not a number, huge) drawn without a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/core/textures/texture.h"
#include "graphics/core/textures/texture_module.h"
#include "graphics/core/maths/vector.h"
#include "graphics/toolkits/brush2d.h"
#include "graphics/toolkits/charset.h"
#include "graphics/toolkits/font2d.h"
#include "graphics/toolkits/path2d.h"
#include "graphics/toolkits/toolkit2d.h"
#include "tests/graphics/d3d9/draw_fixture.h"
#include "tests/graphics/toolkits/metrics_text.h"

namespace {

using qfd3d9test::Rgb;

constexpr int kWidth = 320, kHeight = 240;

// Pixel units: the camera's 4:3 view window makes one 2D unit the frame's
// height, so scaling by 1/240 puts 2D (x, y) on column x and row 240 - y
// (pixel centres lie on integers).
class Toolkit2dFrameTest : public qfd3d9test::DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure()) return;
        const QfVector2 window{1.0f, 0.75f};
        ASSERT_NE(QfCameraSetViewWindow(camera_, &window), nullptr);
        ASSERT_EQ(Qf2dOpen(camera_), 1);
        open_ = true;
        Qf2dCTMScale(1.0f / kHeight, 1.0f / kHeight);
        brush_ = Qf2dBrushCreate();
        ASSERT_NE(brush_, nullptr);
    }

    void TearDown() override {
        if (brush_ != nullptr) Qf2dBrushDestroy(brush_);
        if (open_) Qf2dClose();
        DrawTest::TearDown();
    }

    static int Row(float y) { return kHeight - static_cast<int>(y); }

    // Strokes the path (then destroys it) with the brush at the given
    // half-width in a frame cleared to black: the presented frame, or null
    // when the frame or the stroke failed.
    const qfd3d9::Image* StrokeFrame(Qf2dPath* path, float halfWidth) {
        if (path == nullptr) return nullptr;
        brush_->strokeWidth = halfWidth;
        const bool begun = Begin(0x000000);
        const bool stroked = begun && Qf2dPathStroke(path, brush_) == 1;
        const qfd3d9::Image* shown = begun ? Show() : nullptr;
        Qf2dPathDestroy(path);
        return stroked ? shown : nullptr;
    }

    static void SetColours(Qf2dBrush* brush, uint32_t bottomLeft, uint32_t bottomRight, uint32_t topRight,
                           uint32_t topLeft) {
        auto bytes = [](uint32_t rgb) {
            return std::vector<uint8_t>{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
        };
        const auto bl = bytes(bottomLeft), br = bytes(bottomRight), tr = bytes(topRight), tl = bytes(topLeft);
        ASSERT_NE(Qf2dBrushSetColors(brush, bl.data(), br.data(), tr.data(), tl.data()), nullptr);
    }

    bool open_ = false;
    Qf2dBrush* brush_ = nullptr;
};

// A square's outline through its corners in either turning sense: each edge
// drawn 3 pixels wide (half-width 1.5 about the edge), corners mitred full.
struct SquareCase {
    const char* name;
    bool clockwise;  // as seen on the screen
};

void PrintTo(const SquareCase& c, std::ostream* out) { *out << c.name; }

class StrokedSquare : public Toolkit2dFrameTest, public ::testing::WithParamInterface<SquareCase> {};

TEST_P(StrokedSquare, LightsEachEdgeInItsWidthAndNothingBeside) {
    // Columns 100 to 220, rows 60 to 180.
    constexpr float left = 100, right = 220, bottom = 60, top = 180;
    Qf2dPath* path = Qf2dPathCreate();
    ASSERT_NE(path, nullptr);
    if (GetParam().clockwise) {
        Qf2dPathMoveTo(path, left, bottom);
        Qf2dPathLineTo(path, left, top);
        Qf2dPathLineTo(path, right, top);
        Qf2dPathLineTo(path, right, bottom);
    } else {
        Qf2dPathMoveTo(path, left, bottom);
        Qf2dPathLineTo(path, right, bottom);
        Qf2dPathLineTo(path, right, top);
        Qf2dPathLineTo(path, left, top);
    }
    Qf2dPathClose(path);
    const qfd3d9::Image* shown = StrokeFrame(path, 1.5f);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->width, static_cast<UINT>(kWidth));
    const UINT lit = 0xFFFFFF, dark = 0;
    // Across each edge, from 3 pixels outside to 3 inside: the middle three
    // are lit. All along the edge between its corners the edge pixel is lit
    // (its neighbours 2 pixels off stay dark away from the corners).
    struct Edge {
        const char* name;
        int x, y;    // the pixel on the edge at its middle
        int dx, dy;  // one pixel inwards
    };
    const Edge edges[] = {{"left", 100, 120, 1, 0},
                          {"right", 220, 120, -1, 0},
                          {"top", 160, Row(top), 0, 1},
                          {"bottom", 160, Row(bottom), 0, -1}};
    constexpr int halfSide = 60;
    for (const Edge& e : edges) {
        for (int step = -3; step <= 3; ++step) {
            const UINT want = std::abs(step) <= 1 ? lit : dark;
            EXPECT_EQ(Rgb(*shown, e.x + step * e.dx, e.y + step * e.dy), want)
                << e.name << " edge, " << step << " pixels inwards";
        }
        for (int along = -halfSide; along <= halfSide; ++along) {
            const int x = e.x + along * e.dy, y = e.y + along * e.dx;
            EXPECT_EQ(Rgb(*shown, x, y), lit) << e.name << " edge at " << x << "," << y;
            if (std::abs(along) > halfSide - 3) continue;
            EXPECT_EQ(Rgb(*shown, x - 2 * e.dx, y - 2 * e.dy), dark) << e.name << " edge, outside " << x << "," << y;
            EXPECT_EQ(Rgb(*shown, x + 2 * e.dx, y + 2 * e.dy), dark) << e.name << " edge, inside " << x << "," << y;
        }
    }
    // The outer corner pixels belong to the mitred joins; past them is dark.
    for (auto [x, y, dx, dy] : {std::tuple{99, Row(top) - 1, -1, -1},
                                {221, Row(top) - 1, 1, -1},
                                {221, Row(bottom) + 1, 1, 1},
                                {99, Row(bottom) + 1, -1, 1}}) {
        EXPECT_EQ(Rgb(*shown, x, y), lit) << "corner " << x << "," << y;
        EXPECT_EQ(Rgb(*shown, x + dx, y + dy), dark) << "past corner " << x << "," << y;
    }
    // Inside and far outside.
    EXPECT_EQ(Rgb(*shown, 160, 120), dark);
    EXPECT_EQ(Rgb(*shown, 10, 10), dark);
    EXPECT_EQ(Rgb(*shown, 300, 230), dark);
}

INSTANTIATE_TEST_SUITE_P(BothSenses, StrokedSquare,
                         ::testing::Values(SquareCase{"Anticlockwise", false}, SquareCase{"Clockwise", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A circle of radius 80 pixels from four cubic curves, stroked 3 pixels
// wide: flattened to the toolkit's half-pixel tolerance it keeps the true
// circle inside its band all round, whatever the drawing plane's depth and
// the camera's projection.
struct CurveCase {
    const char* name;
    float layerDepth;
    bool parallel;
};

void PrintTo(const CurveCase& c, std::ostream* out) { *out << c.name; }

class StrokedCircle : public Toolkit2dFrameTest, public ::testing::WithParamInterface<CurveCase> {};

TEST_P(StrokedCircle, StaysWithinTheFlatteningToleranceOnTheScreen) {
    // Before anything is drawn: the toolkit has not yet cached its mapping.
    if (GetParam().parallel) {
        ASSERT_NE(QfCameraSetProjection(camera_, qfPARALLEL), nullptr);
    }
    ASSERT_EQ(Qf2dSetLayerDepth(GetParam().layerDepth), 1);
    constexpr float cx = 160, cy = 120, r = 80;
    constexpr float k = 0.5523f * r;  // control arm of a quarter circle
    Qf2dPath* path = Qf2dPathCreate();
    ASSERT_NE(path, nullptr);
    Qf2dPathMoveTo(path, cx + r, cy);
    Qf2dPathCurveTo(path, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    Qf2dPathCurveTo(path, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    Qf2dPathCurveTo(path, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    Qf2dPathCurveTo(path, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    Qf2dPathClose(path);
    const qfd3d9::Image* shown = StrokeFrame(path, 1.5f);
    ASSERT_NE(shown, nullptr);
    // The pixel nearest the true circle lies within 0.71 of it, the curve
    // within 0.5 of the true circle: inside the band. Three pixels off the
    // circle lie outside it.
    for (int degrees = 0; degrees < 360; degrees += 2) {
        const double a = degrees * 3.14159265358979 / 180;
        auto pixel = [&](double radius) {
            const int x = static_cast<int>(std::lround(cx + radius * std::cos(a)));
            const int y = Row(static_cast<float>(std::lround(cy + radius * std::sin(a))));
            return Rgb(*shown, x, y);
        };
        EXPECT_EQ(pixel(r), 0xFFFFFFu) << "on the circle at " << degrees << " degrees";
        EXPECT_EQ(pixel(r - 3), 0u) << "inside the circle at " << degrees << " degrees";
        EXPECT_EQ(pixel(r + 3), 0u) << "outside the circle at " << degrees << " degrees";
    }
    EXPECT_EQ(Rgb(*shown, 160, 120), 0u);
    // Every pixel by its centre's distance d from the circle's centre: the
    // chords lie inside the circle by at most the half-pixel tolerance, so
    // the band runs from r - 1.5 - 0.5 at worst to r + 1.5 at most. Allowing
    // a tenth of a pixel for the vertices' 1/16-pixel snapping, a pixel is
    // dark beyond those sides, and lit from r - 1.5 to r + 1.5 - 0.5.
    constexpr double tolerance = 0.5, half = 1.5, snap = 0.1;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double d = std::hypot(x - cx, (kHeight - y) - cy);
            const uint32_t got = Rgb(*shown, x, y);
            const bool mustBeDark = d > r + half + snap || d < r - half - tolerance - snap;
            const bool mustBeLit = d > r - half + snap && d < r + half - tolerance - snap;
            if (((mustBeDark && got != 0u) || (mustBeLit && got != 0xFFFFFFu)) && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << " at " << d << " from the centre is " << std::hex << got;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Planes, StrokedCircle,
                         ::testing::Values(CurveCase{"AtDepthOne", 1.0f, false}, CurveCase{"Near", 0.5f, false},
                                           CurveCase{"Far", 4.0f, false}, CurveCase{"ParallelCamera", 2.0f, true},
                                           CurveCase{"ParallelCameraFar", 8.0f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// 200 nodes along row 120 are more than one strip batch holds: the second
// batch goes on from the first one's last node, leaving no gap.
TEST_F(Toolkit2dFrameTest, ALongStrokeInTwoBatchesHasNoGap) {
    Qf2dPath* path = Qf2dPathCreate();
    ASSERT_NE(path, nullptr);
    constexpr int nodes = 200;
    Qf2dPathMoveTo(path, 20, 120);
    for (int i = 1; i < nodes; ++i) Qf2dPathLineTo(path, 20 + 280.0f * i / (nodes - 1), 120);
    const qfd3d9::Image* shown = StrokeFrame(path, 1.5f);
    ASSERT_NE(shown, nullptr);
    const int row = Row(120);
    for (int x = 20; x < 300; ++x) {
        EXPECT_EQ(Rgb(*shown, x, row), 0xFFFFFFu) << "column " << x;
        EXPECT_EQ(Rgb(*shown, x, row - 2), 0u) << "column " << x;
        EXPECT_EQ(Rgb(*shown, x, row + 2), 0u) << "column " << x;
    }
    EXPECT_EQ(Rgb(*shown, 19, row), 0u);
    EXPECT_EQ(Rgb(*shown, 300, row), 0u);
}

// Interpolated colours may differ from the exact blend by rounding at the
// vertices (truncated to bytes) and in the rasteriser's spans.
constexpr int kColourTolerance = 2;

// Follows runs of pixels blending from one RGB colour to another: each
// channel within the tolerance of the blend at the pixel's t, and moving
// only towards the end colour along a run.
class Blend {
public:
    Blend(uint32_t from, uint32_t to) : from_(from), to_(to) {}

    void StartRun() { last_ = from_; }

    void Check(uint32_t rgb, double t, int x, int y) {
        for (int shift : {16, 8, 0}) {
            const int from = static_cast<int>(from_ >> shift & 0xFF), to = static_cast<int>(to_ >> shift & 0xFF);
            const int got = static_cast<int>(rgb >> shift & 0xFF), last = static_cast<int>(last_ >> shift & 0xFF);
            EXPECT_NEAR(got, from + t * (to - from), kColourTolerance) << "channel " << shift << " at " << x << "," << y;
            EXPECT_GE((got - last) * (to - from), 0) << "channel " << shift << " turns back at " << x << "," << y;
        }
        last_ = rgb;
    }

private:
    uint32_t from_, to_, last_ = 0;
};

// A band 20 pixels wide from column 40 to column 280 along row 120: the
// brush's colours run from its left corners to its right ones along the
// stroke (by length) and from its top corners to its bottom ones across it.
class StrokeGradientTest : public Toolkit2dFrameTest {
protected:
    const qfd3d9::Image* DrawBand() {
        Qf2dPath* path = Qf2dPathCreate();
        if (path == nullptr) return nullptr;
        Qf2dPathMoveTo(path, 40, 120);
        Qf2dPathLineTo(path, 280, 120);
        return StrokeFrame(path, 10.0f);
    }
};

TEST_F(StrokeGradientTest, ColoursRunAlongTheStrokeFromItsStartToItsEnd) {
    // Red on the left corners, blue on the right ones.
    SetColours(brush_, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000);
    const qfd3d9::Image* shown = DrawBand();
    ASSERT_NE(shown, nullptr);
    const int row = Row(120);
    Blend blend(0xFF0000, 0x0000FF);
    blend.StartRun();
    for (int x = 40; x < 280; ++x) blend.Check(Rgb(*shown, x, row), (x - 40) / 240.0, x, row);
    // The band's sides: the same colour across the band.
    for (int x : {60, 160, 260}) {
        EXPECT_EQ(Rgb(*shown, x, row - 9), Rgb(*shown, x, row + 9)) << "column " << x;
    }
    EXPECT_EQ(Rgb(*shown, 39, row), 0u);
    EXPECT_EQ(Rgb(*shown, 280, row), 0u);
}

TEST_F(StrokeGradientTest, ColoursRunAcrossTheStrokeFromItsTopToItsBottom) {
    // Green on the top corners, blue on the bottom ones.
    SetColours(brush_, 0x0000FF, 0x0000FF, 0x00FF00, 0x00FF00);
    const qfd3d9::Image* shown = DrawBand();
    ASSERT_NE(shown, nullptr);
    // The band covers rows 110 to 129 (its edges lie on rows 110 and 130).
    const int top = Row(120) - 10;
    EXPECT_EQ(Rgb(*shown, 160, top - 1), 0u);
    EXPECT_EQ(Rgb(*shown, 160, top + 20), 0u);
    Blend blend(0x00FF00, 0x0000FF);
    for (int x : {50, 160, 270}) {
        blend.StartRun();
        for (int y = top; y < top + 20; ++y) blend.Check(Rgb(*shown, x, y), (y - top) / 20.0, x, y);
    }
}

// The colour runs by length along the stroke, not by node: a node a twelfth
// of the way along takes a twelfth of the blend.
TEST_F(StrokeGradientTest, ColoursFollowTheLengthWhereNodesAreUnevenlySpaced) {
    SetColours(brush_, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000);
    Qf2dPath* path = Qf2dPathCreate();
    ASSERT_NE(path, nullptr);
    Qf2dPathMoveTo(path, 40, 120);
    Qf2dPathLineTo(path, 60, 120);
    Qf2dPathLineTo(path, 280, 120);
    const qfd3d9::Image* shown = StrokeFrame(path, 10.0f);
    ASSERT_NE(shown, nullptr);
    const int row = Row(120);
    Blend blend(0xFF0000, 0x0000FF);
    blend.StartRun();
    for (int x = 40; x < 280; ++x) blend.Check(Rgb(*shown, x, row), (x - 40) / 240.0, x, row);
}

// Four different corners: along the top side the colour runs from the
// top-left corner to the top-right one, along the bottom side from the
// bottom-left to the bottom-right, and across the band from one side to the
// other. A node every pixel keeps the triangles' linear blend within a
// quarter of a step of the corners' bilinear blend.
TEST_F(StrokeGradientTest, FourCornerColoursBlendAlongAndAcrossTheStroke) {
    constexpr uint32_t bottomLeft = 0x0000FF, bottomRight = 0x00FF00, topRight = 0xFF0000, topLeft = 0x000000;
    SetColours(brush_, bottomLeft, bottomRight, topRight, topLeft);
    Qf2dPath* path = Qf2dPathCreate();
    ASSERT_NE(path, nullptr);
    Qf2dPathMoveTo(path, 40, 120);
    for (int x = 41; x <= 280; ++x) Qf2dPathLineTo(path, static_cast<float>(x), 120);
    const qfd3d9::Image* shown = StrokeFrame(path, 10.0f);
    ASSERT_NE(shown, nullptr);
    const int top = Row(120) - 10;  // the band's top side lies on this row's centre
    int wrong = 0;
    for (int y = top; y < top + 20; ++y) {
        const double across = (y - top) / 20.0;
        for (int x = 40; x < 280; ++x) {
            const double along = (x - 40) / 240.0;
            const uint32_t got = Rgb(*shown, x, y);
            for (int shift : {16, 8, 0}) {
                auto channel = [shift](uint32_t rgb) { return static_cast<double>(rgb >> shift & 0xFF); };
                const double upper = channel(topLeft) + along * (channel(topRight) - channel(topLeft));
                const double lower = channel(bottomLeft) + along * (channel(bottomRight) - channel(bottomLeft));
                const double want = upper + across * (lower - upper);
                if (std::fabs(channel(got) - want) > kColourTolerance && ++wrong <= 5) {
                    ADD_FAILURE() << "channel " << shift << " at " << x << "," << y << " is " << channel(got)
                                  << ", not " << want;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A closed shape of a straight side and a curve meeting at its start: the
// flattened curve is closed again, so the corner at the start is mitred as
// the square's corners are.
TEST_F(Toolkit2dFrameTest, AClosedCurvedShapeIsMitredWhereItStarts) {
    Qf2dPath* path = Qf2dPathCreate();
    ASSERT_NE(path, nullptr);
    Qf2dPathMoveTo(path, 100, 60);
    Qf2dPathLineTo(path, 100, 180);
    Qf2dPathCurveTo(path, 180, 180, 180, 60, 100, 60);
    Qf2dPathClose(path);
    const qfd3d9::Image* shown = StrokeFrame(path, 1.5f);
    ASSERT_NE(shown, nullptr);
    // The corner at the start (100, 60): the outer corner pixel is lit and
    // the one past it dark; so is the corner at (100, 180).
    EXPECT_EQ(Rgb(*shown, 99, Row(59)), 0xFFFFFFu) << "start corner";
    EXPECT_EQ(Rgb(*shown, 98, Row(58)), 0u) << "past the start corner";
    EXPECT_EQ(Rgb(*shown, 99, Row(181)), 0xFFFFFFu) << "upper corner";
    EXPECT_EQ(Rgb(*shown, 98, Row(182)), 0u) << "past the upper corner";
    // The straight side and the curve's far point (x = 100 + 0.75 * 80).
    for (int step = -3; step <= 3; ++step) {
        const uint32_t want = std::abs(step) <= 1 ? 0xFFFFFFu : 0u;
        EXPECT_EQ(Rgb(*shown, 100 + step, Row(120)), want) << "straight side, " << step;
        EXPECT_EQ(Rgb(*shown, 160 + step, Row(120)), want) << "curve, " << step;
    }
}

// A bitmap font over the raster character set: each glyph's rectangle is
// its 9 x 15 cell, so at a height of 15 pixels a texel lands on a pixel.
constexpr uint32_t kInk = 0xFFFF00, kPaper = 0x000060;
constexpr int kGlyphHeight = 15, kCellWidth = 9;
constexpr int kBaseline = 4;  // glyph rows under the baseline
// The character set's layout as the design fixes it: a 128-texel square
// with 14 cells a row.
constexpr int kCharsetSide = 128, kCellsPerRow = 14;

QfTexture* CharsetTextureRead(const char*, const char*) {
    const uint8_t ink[4] = {uint8_t(kInk >> 16), uint8_t(kInk >> 8), uint8_t(kInk), 255};
    const uint8_t paper[4] = {uint8_t(kPaper >> 16), uint8_t(kPaper >> 8), uint8_t(kPaper), 255};
    QfRaster* raster = QfCharsetCreate(ink, paper);
    if (raster == nullptr) return nullptr;
    QfTexture* texture = QfTextureCreate(raster);
    if (texture == nullptr) QfCharsetDestroy(raster);
    return texture;
}

std::string CharsetMetrics() {
    std::vector<std::vector<int>> glyphs;
    for (int k = 0; k < qfCHARSETGLYPHS; ++k) {
        const int x = kCellWidth * (k % kCellsPerRow), y = kGlyphHeight * (k / kCellsPerRow);
        glyphs.push_back({qfCHARSETFIRSTCODE + k, x, y, x + kCellWidth, y + kGlyphHeight});
    }
    return qftest::Metrics1Text("charset", kBaseline, glyphs);
}

class CharsetTextTest : public Toolkit2dFrameTest {
protected:
    void SetUp() override {
        Toolkit2dFrameTest::SetUp();
        if (HasFatalFailure()) return;
        readHook_ = QfTextureModuleData()->readHook;
        QfTextureModuleData()->readHook = CharsetTextureRead;
        qftest::MetricsText source(CharsetMetrics());
        font_ = Qf2dFontReadMetrics(&source.source);
        ASSERT_NE(font_, nullptr);
        ASSERT_FLOAT_EQ(font_->baseline, static_cast<float>(kBaseline) / kGlyphHeight);
    }

    void TearDown() override {
        if (font_ != nullptr) Qf2dFontDestroy(font_);
        if (readHook_ != nullptr) QfTextureModuleData()->readHook = readHook_;
        Toolkit2dFrameTest::TearDown();
    }

    // Whether the character set lights pixel (column, row) of the text's
    // glyph box, whose left edge is column 0.
    static bool Inked(const std::string& text, int column, int row) {
        const int k = static_cast<unsigned char>(text[column / kCellWidth]) - qfCHARSETFIRSTCODE;
        const int bit = column % kCellWidth;
        return bit < 8 && (QfCharsetGlyphs[k][row] >> bit & 1) != 0;
    }

    // Every pixel of the frame: inside the box at (left, top) the glyphs'
    // ink or paper as the character set draws them, each texel `scale`
    // pixels square, outside it the clear colour. Answers the count of
    // pixels that differ.
    static int Mismatches(const qfd3d9::Image& shown, const std::string& text, int left, int top, int scale = 1) {
        const int width = kCellWidth * static_cast<int>(text.size()) * scale;
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool inBox = x >= left && x < left + width && y >= top && y < top + kGlyphHeight * scale;
                const uint32_t want = !inBox                                             ? 0u
                                      : Inked(text, (x - left) / scale, (y - top) / scale) ? kInk
                                                                                           : kPaper;
                if (Rgb(shown, x, y) != want && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << Rgb(shown, x, y) << ", not "
                                  << want;
                }
            }
        }
        return wrong;
    }

    QfTextureReadHook readHook_ = nullptr;
    Qf2dFont* font_ = nullptr;
};

// Where a text's anchor goes: the left end of its baseline. Centred and
// right-aligned text place the anchor by the string's width.
struct AnchorCase {
    const char* name;
    const char* text;
    const char* more;  // printed next from where the first text left the anchor
    float x, y;        // the anchor's x for the left case, else the centre or right end
    enum { Left, Centre, Right } align;
};

void PrintTo(const AnchorCase& c, std::ostream* out) { *out << c.name; }

// 70 characters: two batches of glyph quads (64 and 6).
constexpr const char* kLongText = "Pack my box with five dozen liquor jugs, 0123456789 and more: ABCDEFGH";
static_assert(std::char_traits<char>::length(kLongText) == 70);

class TextAnchor : public CharsetTextTest, public ::testing::WithParamInterface<AnchorCase> {};

TEST_P(TextAnchor, GlyphsLieWhereTheCharacterSetDrawsThemAndNothingOutsideTheBox) {
    const AnchorCase& c = GetParam();
    const std::string whole = std::string(c.text) + c.more;
    const float width = Qf2dFontGetStringWidth(font_, whole.c_str(), kGlyphHeight);
    ASSERT_FLOAT_EQ(width, static_cast<float>(kCellWidth * whole.size()));
    QfVector2 anchor{c.x, c.y};
    if (c.align == AnchorCase::Centre) anchor.x -= width / 2;
    if (c.align == AnchorCase::Right) anchor.x -= width;
    const float start = anchor.x;
    ASSERT_TRUE(Begin(0x000000));
    Qf2dFontRenderString(font_, c.text, kGlyphHeight, &anchor, brush_);
    if (*c.more != '\0') Qf2dFontRenderString(font_, c.more, kGlyphHeight, &anchor, brush_);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_FLOAT_EQ(anchor.x, start + width) << "the anchor moves past the text";
    EXPECT_FLOAT_EQ(anchor.y, c.y);
    // The box's top row: the baseline at the anchor, 11 glyph rows above it.
    const int top = Row(c.y + kGlyphHeight - kBaseline);
    EXPECT_EQ(Mismatches(*shown, whole, static_cast<int>(start), top), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Anchors, TextAnchor,
    ::testing::Values(AnchorCase{"Left", "Skirm 42z", "", 40, 100, AnchorCase::Left},
                      AnchorCase{"LowerLeftCorner", "Aq", "", 0, kBaseline, AnchorCase::Left},
                      AnchorCase{"Centred", "Hold on!", "", 160, 57, AnchorCase::Centre},
                      AnchorCase{"RightAligned", "xyz", "", kWidth, 200, AnchorCase::Right},
                      AnchorCase{"ContinuedFromTheMovedAnchor", "AB", "cd 7", 101, 140, AnchorCase::Left},
                      AnchorCase{"CutAtTheRightEdge", "Skirmhold", "", 250, 30, AnchorCase::Left},
                      AnchorCase{"CutAtTheTopEdge", "Top", "", 20, 235, AnchorCase::Left},
                      AnchorCase{"TwoBatchesAcrossTheLeftEdge", kLongText, "", -300, 170, AnchorCase::Left}),
    [](const auto& info) { return std::string(info.param.name); });

// The character set's first cell row (the 14 glyphs from the space) on a
// textured brush, stretched along a stroke 15 texels wide and 126 long so
// that a texel lands on a square of `scale` pixels: the top uvs go to the
// stroke's top side. Pixel centres fall a quarter or half texel into their
// texel, never on a texel's edge, so point sampling picks one texel and
// linear filtering would show as blended colours.
struct TexturedStrokeCase {
    const char* name;
    int scale;
    float uStart;   // texels before the first pixel centre
    float centreY;  // puts the band's sides between pixel centres
};

void PrintTo(const TexturedStrokeCase& c, std::ostream* out) { *out << c.name; }

class TexturedStroke : public CharsetTextTest, public ::testing::WithParamInterface<TexturedStrokeCase> {};

TEST_P(TexturedStroke, LaysTheBrushPictureAlongTheStroke) {
    const TexturedStrokeCase& c = GetParam();
    brush_->texture = CharsetTextureRead("charset", "");
    ASSERT_NE(brush_->texture, nullptr);
    const int cells = kCellsPerRow, length = cells * kCellWidth * c.scale;
    const float side = static_cast<float>(kCharsetSide);
    const float u0 = c.uStart / side, u1 = (cells * kCellWidth + c.uStart) / side, v0 = 0.0f,
                v1 = kGlyphHeight / side;
    const float bottomLeft[2] = {u0, v1}, bottomRight[2] = {u1, v1}, topRight[2] = {u1, v0}, topLeft[2] = {u0, v0};
    ASSERT_NE(Qf2dBrushSetUVs(brush_, bottomLeft, bottomRight, topRight, topLeft), nullptr);
    Qf2dPath* path = Qf2dPathCreate();
    ASSERT_NE(path, nullptr);
    Qf2dPathMoveTo(path, 40, c.centreY);
    Qf2dPathLineTo(path, static_cast<float>(40 + length), c.centreY);
    const float halfWidth = kGlyphHeight * c.scale / 2.0f;
    const qfd3d9::Image* shown = StrokeFrame(path, halfWidth);
    ASSERT_NE(shown, nullptr);
    std::string text;
    for (int k = 0; k < cells; ++k) text += static_cast<char>(qfCHARSETFIRSTCODE + k);
    // The first row whose centre lies below the band's top side.
    const int top = static_cast<int>(std::ceil(kHeight - (c.centreY + halfWidth)));
    EXPECT_EQ(Mismatches(*shown, text, 40, top, c.scale), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, TexturedStroke,
                         ::testing::Values(TexturedStrokeCase{"TexelPerPixel", 1, 0.5f, 120.0f},
                                           TexturedStrokeCase{"TexelPerTwoByTwoPixels", 2, 0.25f, 120.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Characters the font has no glyph for (past the character set's last code,
// and codes of 128 and above in a font of 8-bit codes) are skipped: they take
// no room and the text closes up.
TEST_F(CharsetTextTest, CharactersWithoutAGlyphTakeNoRoom) {
    const std::string text = "Sk~i{r\x7Fm\xC3\xA9!";
    const std::string drawn = "Skirm!";
    EXPECT_FLOAT_EQ(Qf2dFontGetStringWidth(font_, text.c_str(), kGlyphHeight),
                    static_cast<float>(kCellWidth * drawn.size()));
    QfVector2 anchor{30, 90};
    ASSERT_TRUE(Begin(0x000000));
    Qf2dFontRenderString(font_, text.c_str(), kGlyphHeight, &anchor, brush_);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    EXPECT_FLOAT_EQ(anchor.x, 30.0f + kCellWidth * drawn.size());
    EXPECT_EQ(Mismatches(*shown, drawn, 30, Row(90 + kGlyphHeight - kBaseline)), 0);
}

TEST_F(CharsetTextTest, ABrushGradientRunsAlongTheText) {
    // Red on the left corners, green on the right ones, modulating the ink.
    SetColours(brush_, 0xFF0000, 0x00FF00, 0x00FF00, 0xFF0000);
    const std::string text = "MMWWHHNN##";
    QfVector2 anchor{20, 100};
    ASSERT_TRUE(Begin(0x000000));
    Qf2dFontRenderString(font_, text.c_str(), kGlyphHeight, &anchor, brush_);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    const int top = Row(100 + kGlyphHeight - kBaseline), width = kCellWidth * static_cast<int>(text.size());
    // Yellow ink takes the brush's red and green as they are.
    Blend blend(0xFF0000, 0x00FF00);
    int inked = 0;
    for (int row = 0; row < kGlyphHeight; ++row) {
        blend.StartRun();
        for (int column = 0; column < width; ++column) {
            if (!Inked(text, column, row)) continue;
            ++inked;
            blend.Check(Rgb(*shown, 20 + column, top + row), column / static_cast<double>(width), 20 + column, top + row);
        }
    }
    EXPECT_GT(inked, 100);
}

}  // namespace

namespace {

// Every lit pixel of the frame lies within the columns left to right and
// the rows top to bottom (inclusive), and at least minLit are lit.
void ExpectLitOnlyWithin(const qfd3d9::Image& shown, int left, int right, int top, int bottom, int minLit) {
    int lit = 0, stray = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (qfd3d9test::Rgb(shown, x, y) == 0u) continue;
            ++lit;
            if ((x < left || x > right || y < top || y > bottom) && ++stray <= 5) {
                ADD_FAILURE() << "stray pixel " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(stray, 0);
    EXPECT_GE(lit, minLit);
}

// Bad strokes through the whole drawing path: each is drawn without a fault
// (the sanitizers watch), its sound segments are drawn, and nothing is lit
// outside the columns and rows they cover.
struct BadStrokeCase {
    const char* name;
    float halfWidth;
    std::vector<std::vector<float>> points;  // first a move, then lines
    bool close;
    int minLit;                  // pixels the sound segments light at least
    int left, right, top, bottom;  // the pixels they may light (inclusive)
};

void PrintTo(const BadStrokeCase& c, std::ostream* out) { *out << c.name; }

class BadStroke : public Toolkit2dFrameTest, public ::testing::WithParamInterface<BadStrokeCase> {};

TEST_P(BadStroke, DrawsWithoutFaultAndLightsNothingStray) {
    const BadStrokeCase& c = GetParam();
    Qf2dPath* path = Qf2dPathCreate();
    ASSERT_NE(path, nullptr);
    Qf2dPathMoveTo(path, c.points[0][0], c.points[0][1]);
    for (size_t i = 1; i < c.points.size(); ++i) Qf2dPathLineTo(path, c.points[i][0], c.points[i][1]);
    if (c.close) Qf2dPathClose(path);
    const qfd3d9::Image* shown = StrokeFrame(path, c.halfWidth);
    ASSERT_NE(shown, nullptr);
    ExpectLitOnlyWithin(*shown, c.left, c.right, c.top, c.bottom, c.minLit);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kRow = 120;  // row 120 of the frame is 2D y 120

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadStroke,
    ::testing::Values(
        BadStrokeCase{"ZeroWidthSquare", 0.0f, {{100, 60}, {220, 60}, {220, 180}, {100, 180}}, true, 0, 0, -1, 0, -1},
        BadStrokeCase{"ZeroLengthClosed", 1.5f, {{160, 120}, {160, 120}, {160, 120}}, true, 0, 0, -1, 0, -1},
        BadStrokeCase{"LoneMove", 1.5f, {{160, 120}}, false, 0, 0, -1, 0, -1},
        // The segment from the bad point is dropped; the one after it drawn.
        BadStrokeCase{"NaNStart", 1.5f, {{kNaN, kNaN}, {200, 120}, {250, 120}}, false, 50 * 3, 200, 249, kRow - 1,
                      kRow + 1},
        // Only the closing segment from 280 back to 40 is sound.
        BadStrokeCase{"NaNMiddle", 1.5f, {{40, 120}, {kNaN, 120}, {280, 120}}, true, 240 * 3, 40, 279, kRow - 1,
                      kRow + 1},
        BadStrokeCase{"InfiniteEnd", 1.5f, {{40, 120}, {kInf, 120}}, false, 0, 40, kWidth - 1, kRow - 1, kRow + 1},
        BadStrokeCase{"HugeCoordinates", 1.5f, {{-1e30f, 120}, {1e30f, 120}}, false, 0, 0, kWidth - 1, kRow - 1,
                      kRow + 1},
        // Long lines far past the frame's sides cross it whole.
        BadStrokeCase{"Long1e4", 1.5f, {{-1e4f, 120}, {1e4f, 120}}, false, kWidth * 3, 0, kWidth - 1, kRow - 1, kRow + 1},
        BadStrokeCase{"Long1e8", 1.5f, {{-1e8f, 120}, {1e8f, 120}}, false, kWidth * 3, 0, kWidth - 1, kRow - 1, kRow + 1},
        // Beyond float precision the band may be lost, never misplaced.
        BadStrokeCase{"Long1e12", 1.5f, {{-1e12f, 120}, {1e12f, 120}}, false, 0, 0, kWidth - 1, kRow - 1, kRow + 1},
        // Far wider than the frame: every row between the ends.
        BadStrokeCase{"WideBand", 1e4f, {{40, 120}, {280, 120}}, false, 240 * kHeight, 40, 279, 0, kHeight - 1},
        BadStrokeCase{"HugeWidth", 1e30f, {{40, 120}, {280, 120}}, false, 0, 40, 279, 0, kHeight - 1},
        BadStrokeCase{"NaNWidth", kNaN, {{40, 120}, {280, 120}}, false, 0, 0, -1, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Bad text through the whole drawing path: an empty string and heights of
// no size, negative, huge, infinite or not a number draw without a fault;
// the anchor moves by the string's width times the height, as for any text,
// and nothing is lit outside the (possibly mirrored) glyph box.
struct BadTextCase {
    const char* name;
    const char* text;
    float height;
    float anchorX;                 // where the anchor ends (NaN: not a number)
    int minLit;                    // pixels lit at least
    int left, right, top, bottom;  // the pixels that may be lit (inclusive)
};

void PrintTo(const BadTextCase& c, std::ostream* out) { *out << c.name; }

class BadText : public CharsetTextTest, public ::testing::WithParamInterface<BadTextCase> {};

TEST_P(BadText, DrawsWithoutFaultAndLightsNothingStray) {
    const BadTextCase& c = GetParam();
    QfVector2 anchor{30, 90};
    ASSERT_TRUE(Begin(0x000000));
    Qf2dFontRenderString(font_, c.text, c.height, &anchor, brush_);
    const qfd3d9::Image* shown = Show();
    ASSERT_NE(shown, nullptr);
    if (std::isnan(c.anchorX)) {
        EXPECT_TRUE(std::isnan(anchor.x));
    } else {
        EXPECT_FLOAT_EQ(anchor.x, c.anchorX);
    }
    EXPECT_FLOAT_EQ(anchor.y, 90.0f);
    ExpectLitOnlyWithin(*shown, c.left, c.right, c.top, c.bottom, c.minLit);
}

// "Skirm" is 5 glyphs of 0.6 heights each; its box at height 15 stands 4
// pixels under the anchor's row and 11 above it.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BadText,
    ::testing::Values(BadTextCase{"Empty", "", 15.0f, 30.0f, 0, 0, -1, 0, -1},
                      BadTextCase{"ZeroHeight", "Skirm", 0.0f, 30.0f, 0, 0, -1, 0, -1},
                      // Turned half round about the anchor: left of it and
                      // 11 rows below to 4 above, cut by the frame's left side.
                      BadTextCase{"NegativeHeight", "Skirm", -15.0f, -15.0f, 30 * 15, 0, 29, kHeight - 94,
                                  kHeight - 79},
                      BadTextCase{"HugeHeight", "Skirm", 1e30f, 3e30f, 0, 0, kWidth - 1, 0, kHeight - 1},
                      BadTextCase{"WidthNearTheFloatLimit", "Skirm", 1e38f, 3e38f, 0, 0, kWidth - 1, 0, kHeight - 1},
                      BadTextCase{"InfiniteHeight", "Skirm", kInf, kInf, 0, 0, -1, 0, -1},
                      BadTextCase{"NaNHeight", "Skirm", kNaN, kNaN, 0, 0, -1, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
