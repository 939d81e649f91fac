/*
 * Draws the HUD pictures as 24-bit BMPs on an RGB Canvas, writing text in the charset's raster
 * glyphs. HudTexts is the single list of text runs, each naming its picture and that picture's
 * size, place, scale and colour. HudPictures makes each picture and draws onto it the runs that
 * name it. It also takes the three text pictures' sizes from those runs, so moving or resizing
 * text is done in HudTexts alone.
 */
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

    // Every pixel starts as fill; the count is taken in size_t so w * h cannot overflow int.
    Canvas(int w, int h, uint32_t fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}

    void Set(int x, int y, uint32_t colour) {
        // Pixels outside the canvas are dropped, so Fill and Text may run past an edge and are
        // clipped.
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = colour;
    }
    void Fill(int x0, int y0, int x1, int y1, uint32_t colour) {
        // Covers x0 to x1 - 1 and y0 to y1 - 1, and draws nothing when x1 <= x0 or y1 <= y0.
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) Set(x, y, colour);
        }
    }
    // Text in the raster glyphs, each glyph pixel scale x scale; characters
    // without a glyph are left blank.
    void Text(int x, int y, const std::string& text, int scale, uint32_t colour) {
        for (const char c : text) {
            // The unsigned char cast keeps bytes above 127 from going negative; codes below the
            // first glyph give a negative k and are skipped.
            const int k = static_cast<unsigned char>(c) - qfCHARSETFIRSTCODE;
            if (k >= 0 && k < qfCHARSETGLYPHS) {
                for (int row = 0; row < qfCHARSETGLYPHROWS; ++row) {
                    for (int column = 0; column < 8; ++column) {
                        // Bit n of a row byte lights glyph column n from the left: a row byte of
                        // 0x03 lights columns 0 and 1.
                        if ((QfCharsetGlyphs[k][row] >> column & 1) == 0) continue;
                        Fill(x + column * scale, y + row * scale, x + (column + 1) * scale, y + (row + 1) * scale,
                             colour);
                    }
                }
            }
            // The pen moves a whole cell per character, glyph or not, so a space still takes its
            // width.
            x += qfCHARSETCELLWIDTH * scale;
        }
    }
    // Every run of HudTexts that belongs to the picture.
    void Texts(const std::string& picture) {
        // HudTexts is rebuilt on each call.
        for (const HudText& t : HudTexts()) {
            if (t.picture == picture) Text(t.x, t.y, t.text, t.scale, t.colour);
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
                // Each pixel is written low byte first (blue, green, red), the byte order BMP
                // uses.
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

// The page the user scrolls: what the game is and how it is played. At
// scale 2 from x 8 the 512-pixel page holds 28 characters a line, and
// 36 lines 28 pixels apart fill its 1024 rows.
const char* const kPageLines[] = {
    "SKIRMHOLD",
    "",
    "A yard, a wall and a raised",
    "platform. Red soldiers",
    "patrol it in teams. One who",
    "sees you raises the alarm,",
    "and his team comes for you.",
    "",
    "MOVING",
    "  Up, Down     walk, back",
    "  Left, Right  step aside",
    "  Z, X         turn",
    "  Right Shift  run",
    "  Mouse        look about",
    "",
    "FIGHTING",
    "  Left Shift   aim",
    "  Space        fire",
    "",
    "THE CAMERA",
    "  C            camera mode",
    "  Tab          fixed view",
    "",
    "THE LEVEL",
    "  Hold Right Ctrl and drag",
    "  crates and balls about",
    "  with the mouse.",
    "",
    "Soldiers who lose sight of",
    "you search where they saw",
    "you last. Keep to cover and",
    "pick them off one by one.",
    "",
    "Escape leaves the game.",
    "Scroll with the arrows;",
    "press Space to start.",
};
constexpr int kPageMargin = 8;
constexpr int kPageLineSpacing = 28;
constexpr int kPageScale = 2;

// A heading has no lower-case letter.
bool IsHeading(const std::string& line) {
    // An empty line is not a heading; "THE CAMERA" is, while "  C            camera mode" is not.
    if (line.empty()) return false;
    for (const char c : line) {
        if (c >= 'a' && c <= 'z') return false;
    }
    return true;
}

// A logo: a coloured field with its text centred in white.
HudText LogoText(const std::string& picture, int w, int h, const std::string& text) {
    // The width counts a full cell per character at scale 2; integer division rounds the centring
    // down.
    const int textWidth = static_cast<int>(text.size()) * qfCHARSETCELLWIDTH * 2;
    return {picture, w, h, (w - textWidth) / 2, (h - qfCHARSETGLYPHROWS * 2) / 2, 2, kWhite, text};
}

std::vector<uint8_t> Logo(int w, int h, uint32_t colour, const std::string& name) {
    Canvas c(w, h, kWhite);
    // Filling from 2 to w - 2 leaves a two-pixel white border round the coloured field.
    c.Fill(2, 2, w - 2, h - 2, colour);
    c.Texts(name);
    return c.Bmp();
}

// An arrow button: a triangle pointing up or down on a grey square.
std::vector<uint8_t> Arrow(bool up) {
    Canvas c(32, 32, kGrey);
    for (int row = 0; row < 14; ++row) {
        // Row r spans x 16 - r to 15 + r, so row 0 is empty; pointing up it sits at y 9 with the
        // widest row at y 22, and pointing down the order is reversed.
        const int y = up ? 9 + row : 22 - row;
        c.Fill(16 - row, y, 16 + row, y + 1, kInk);
    }
    return c.Bmp();
}

}  // namespace

std::vector<HudText> HudTexts() {
    std::vector<HudText> texts;
    texts.push_back(LogoText("sthalvlogo.bmp", 88, 94, "QF"));
    texts.push_back(LogoText("stqfailogo.bmp", 142, 52, "QF AI"));
    texts.push_back({"sttitle.bmp", 319, 39, 16, 4, 2, kInk, "Skirmhold"});
    int y = kPageMargin;
    for (const char* line : kPageLines) {
        if (line[0] != '\0') {
            texts.push_back({"sttext.bmp", 512, kHudTextHeight, kPageMargin, y, kPageScale,
                             IsHeading(line) ? kBlue : kInk, line});
        }
        y += kPageLineSpacing;
    }
    texts.push_back({"stmessage.bmp", 511, 31, 8, 0, 2, kRed, "Press Space to start"});
    return texts;
}

std::vector<NamedPicture> HudPictures() {
    std::vector<NamedPicture> pictures;
    pictures.push_back({"sthalvlogo.bmp", Logo(88, 94, kBlue, "sthalvlogo.bmp")});
    pictures.push_back({"stqfailogo.bmp", Logo(142, 52, kRed, "stqfailogo.bmp")});
    // Each text picture is sized from the last run naming it; a name with no run would give a 0 x
    // 0 canvas.
    for (const char* name : {"sttitle.bmp", "sttext.bmp", "stmessage.bmp"}) {
        int w = 0, h = 0;
        for (const HudText& t : HudTexts()) {
            if (t.picture == name) {
                w = t.pictureWidth;
                h = t.pictureHeight;
            }
        }
        Canvas c(w, h, kWhite);
        c.Texts(name);
        pictures.push_back({name, c.Bmp()});
    }
    pictures.push_back({"stscrollup.bmp", Arrow(true)});
    pictures.push_back({"stscrolldown.bmp", Arrow(false)});
    {
        Canvas track(32, 256, kGrey);
        // The scroll track is a grey 32 x 256 strip with a white band at x 14 to 17 along its
        // whole height.
        track.Fill(14, 0, 18, 256, kWhite);
        pictures.push_back({"stscroll.bmp", track.Bmp()});
    }
    return pictures;
}

}  // namespace qfcontent
