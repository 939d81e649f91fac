#pragma once
// The heads-up panel's eight pictures, drawn at the sizes the panel shows
// them: two logos, the title, the long text the user scrolls (512 x 1024,
// the panel's text height), the message line, the two scroll buttons and
// the scroll track. Text is drawn with the engine's raster glyphs, dark on
// white like the page behind it.
#include <cstdint>
#include <string>
#include <vector>

namespace qfcontent {

struct NamedPicture {
    std::string name;  // lower case, under models/textures/
    std::vector<uint8_t> bmp;
};

// The scrolling text's height in pixels.
constexpr int kHudTextHeight = 1024;

// One run of text drawn into a picture, in the engine's raster glyphs
// (qfCHARSETCELLWIDTH x qfCHARSETGLYPHROWS pixels a character, each pixel
// scale x scale). A run must lie wholly inside its picture: nothing clips
// it on the page but the picture's edge.
struct HudText {
    std::string picture;  // the NamedPicture's name
    int pictureWidth;
    int pictureHeight;
    int x, y;  // top left, pixels
    int scale;
    uint32_t colour;  // 0xRRGGBB
    std::string text;
};

// Every text the pictures hold, in the panel's reading order.
std::vector<HudText> HudTexts();

// In the panel's reading order.
std::vector<NamedPicture> HudPictures();

}  // namespace qfcontent
