#pragma once
// The framework font "TSA16": the glyphs of font_glyphs.h drawn twice their
// size into one page picture, white on black (the picture is its own mask,
// so its intensity becomes the glyphs' alpha), and the METRICS1 text naming
// each glyph's rectangle in it. A glyph's box is a blank column and the
// glyph, so a glyph advances by little more than its own width plus one: a
// text takes about half the width the engine's raster glyphs in 9 x 15
// boxes took.
#include <cstdint>
#include <string>
#include <vector>

namespace qfcontent {

// Pixels per glyph pixel, and the glyph box's height that gives.
constexpr int kFontScale = 2;
constexpr int kFontBoxHeight = 15 * kFontScale;
constexpr int kFontPageSize = 256;

struct FontPage {
    std::vector<uint8_t> intensity;  // kFontPageSize squared, rows top first
    std::string metrics;             // the metrics file's text
};

// The page of the font whose picture file is named image.
FontPage MakeFontPage(const std::string& image);
// The page as a 24-bit BMP file.
std::vector<uint8_t> FontPageBmp(const FontPage& page);

}  // namespace qfcontent
