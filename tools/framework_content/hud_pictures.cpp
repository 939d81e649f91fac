#include "tools/framework_content/hud_pictures.h"

#include <cstdlib>

#include "graphics/toolkits/charset.h"
#include "tests/graphics/toolkits/bmp_writer.h"

namespace qfcontent {

namespace {

// A picture in RGB, rows top first, written as a 24-bit BMP.
struct Canvas {
    int width;
    int height;
    std::vector<uint32_t> pixels;  // 0xRRGGBB

    Canvas(int w, int h, uint32_t fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}

    void Set(int x, int y, uint32_t colour) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = colour;
    }
    void Fill(int x0, int y0, int x1, int y1, uint32_t colour) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) Set(x, y, colour);
        }
    }
    // Text in the raster glyphs, each glyph pixel scale x scale; characters
    // without a glyph are left blank.
    void Text(int x, int y, const std::string& text, int scale, uint32_t colour) {
        for (const char c : text) {
            const int k = static_cast<unsigned char>(c) - qfCHARSETFIRSTCODE;
            if (k >= 0 && k < qfCHARSETGLYPHS) {
                for (int row = 0; row < qfCHARSETGLYPHROWS; ++row) {
                    for (int column = 0; column < 8; ++column) {
                        if ((QfCharsetGlyphs[k][row] >> column & 1) == 0) continue;
                        Fill(x + column * scale, y + row * scale, x + (column + 1) * scale, y + (row + 1) * scale,
                             colour);
                    }
                }
            }
            x += qfCHARSETCELLWIDTH * scale;
        }
    }
    std::vector<uint8_t> Bmp() const {
        qftest::BmpFile file;
        file.width = width;
        file.height = height;
        std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
        for (int row = 0; row < height; ++row) {
            const int y = height - 1 - row;  // BMP rows go bottom first
            for (int x = 0; x < width; ++x) {
                const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
                rows[static_cast<size_t>(row)].insert(rows[static_cast<size_t>(row)].end(),
                                                      {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                                                       static_cast<uint8_t>(p >> 16)});
            }
        }
        file.pixels = qftest::PadRows(rows);
        return qftest::WriteBmp(file);
    }
};

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kInk = 0x202030;
constexpr uint32_t kBlue = 0x2850A0;
constexpr uint32_t kRed = 0xA03028;
constexpr uint32_t kGrey = 0xC8C8D0;

// The page the user scrolls: what the game is and how it is played.
const char* const kPageLines[] = {
    "SKIRMHOLD",
    "",
    "A yard, a wall and a raised platform.",
    "Red soldiers patrol the level in teams.",
    "When one of them sees you he raises the",
    "alarm, and his team comes to attack.",
    "",
    "MOVING",
    "  Up, Down      walk forward and back",
    "  Left, Right   step sideways",
    "  Z, X          turn",
    "  Right Shift   run",
    "  Mouse         look about",
    "",
    "FIGHTING",
    "  Left Shift    aim",
    "  Space         fire",
    "",
    "THE CAMERA",
    "  C             next camera mode",
    "  Tab           next fixed viewpoint",
    "",
    "THE LEVEL",
    "  Crates and balls can be pushed about:",
    "  hold Right Ctrl and drag them with",
    "  the mouse.",
    "",
    "Soldiers that lose sight of you will",
    "search where they saw you last.",
    "Keep to cover and pick them off one",
    "by one before the team gathers.",
    "",
    "Escape leaves the game.",
    "",
    "Scroll with the arrows on the right;",
    "press Space to start.",
};

std::vector<uint8_t> Logo(int w, int h, const std::string& text, uint32_t colour) {
    Canvas c(w, h, kWhite);
    c.Fill(2, 2, w - 2, h - 2, colour);
    const int textWidth = static_cast<int>(text.size()) * qfCHARSETCELLWIDTH * 2;
    c.Text((w - textWidth) / 2, (h - qfCHARSETGLYPHROWS * 2) / 2, text, 2, kWhite);
    return c.Bmp();
}

// An arrow button: a triangle pointing up or down on a grey square.
std::vector<uint8_t> Arrow(bool up) {
    Canvas c(32, 32, kGrey);
    for (int row = 0; row < 14; ++row) {
        const int y = up ? 9 + row : 22 - row;
        c.Fill(16 - row, y, 16 + row, y + 1, kInk);
    }
    return c.Bmp();
}

}  // namespace

std::vector<NamedPicture> HudPictures() {
    std::vector<NamedPicture> pictures;
    pictures.push_back({"sthalvlogo.bmp", Logo(88, 94, "QF", kBlue)});
    pictures.push_back({"stqfailogo.bmp", Logo(142, 52, "QF AI", kRed)});
    {
        Canvas title(319, 39, kWhite);
        title.Text(16, 4, "Skirmhold", 2, kInk);
        pictures.push_back({"sttitle.bmp", title.Bmp()});
    }
    {
        Canvas text(512, kHudTextHeight, kWhite);
        int y = 8;
        for (const char* line : kPageLines) {
            text.Text(8, y, line, 2, line[0] != ' ' && line[0] != '\0' && line[1] != ' ' ? kBlue : kInk);
            y += 28;
        }
        pictures.push_back({"sttext.bmp", text.Bmp()});
    }
    {
        Canvas message(511, 31, kWhite);
        message.Text(8, 0, "Press Space to start", 2, kRed);
        pictures.push_back({"stmessage.bmp", message.Bmp()});
    }
    pictures.push_back({"stscrollup.bmp", Arrow(true)});
    pictures.push_back({"stscrolldown.bmp", Arrow(false)});
    {
        Canvas track(32, 256, kGrey);
        track.Fill(14, 0, 18, 256, kWhite);
        pictures.push_back({"stscroll.bmp", track.Bmp()});
    }
    return pictures;
}

}  // namespace qfcontent
