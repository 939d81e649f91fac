#pragma once
// The raster character set: a built-in debug font of 91 glyphs (codes 32 to
// 122, 8 x 15 pixels) expanded into one 128 x 128 texture raster in two
// colours. Errors and memory hints use plug-in id 0x180.
#include <cstdint>

struct QfRaster;

constexpr int32_t qfCHARSETID = 0x180;
constexpr int32_t qfCHARSETFIRSTCODE = 32;
constexpr int32_t qfCHARSETGLYPHS = 91;
constexpr int32_t qfCHARSETGLYPHROWS = 15;
constexpr int32_t qfCHARSETCELLWIDTH = 9;
constexpr int32_t qfCHARSETCELLHEIGHT = 15;

// Glyph k draws code 32 + k: one byte per pixel row from the top, bit 0 the
// leftmost pixel.
extern const uint8_t QfCharsetGlyphs[qfCHARSETGLYPHS][qfCHARSETGLYPHROWS];

// Side of the raster: the smallest power of two from 32 whose cells hold
// every glyph, and the glyphs per cell row at that side.
int32_t QfCharsetSide();
int32_t QfCharsetGlyphsPerRow();

// Allocates the toolkit's work areas. Answers 1, or 0 with nothing left
// allocated. Opening an open toolkit keeps what it has and answers 1.
int32_t QfCharsetOpen();
void QfCharsetClose();

// foreground and background point to red, green, blue, alpha bytes. Null
// with 0x80000016 for a missing colour; null when the raster or its image
// cannot be made or written.
QfRaster* QfCharsetCreate(const uint8_t* foreground, const uint8_t* background);
// Answers 1, or 0 with 0x80000016 for null.
int32_t QfCharsetDestroy(QfRaster* raster);
