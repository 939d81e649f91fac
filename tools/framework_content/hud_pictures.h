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

// In the panel's reading order.
std::vector<NamedPicture> HudPictures();

}  // namespace qfcontent
