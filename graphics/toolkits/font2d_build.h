#pragma once
// Internal to the font reader: what the three metrics parsers share.
#include <cstdint>

#include "graphics/toolkits/font2d.h"

struct QfImage;

namespace qf_font2d {

struct Reader {
    const Qf2dMetricsSource* source;
    Qf2dFont* font;
    char line[qf2DFONTLINELENGTH + 1];
};

// The next line into reader->line; false at the end.
bool NextLine(Reader* reader);
// A new zeroed glyph for the code (below 0 or above 0xFFFF fails, as does
// a 32768th glyph); null on failure.
Qf2dGlyph* AddGlyph(Qf2dFont* font, int32_t code);
// Glyph count and range map from the codes noted; false without memory.
bool FinishGlyphs(Qf2dFont* font);
// Decodes one UTF-8 character of one to six bytes from text (within
// length bytes): its code, or -1 for a lead byte of no such form, a short
// sequence or a code above 0xFFFF. *used gets the bytes taken.
int32_t DecodeUtf8(const char* text, int32_t length, int32_t* used);
// Reads a texture of the page with the toolkit dictionary current and the
// image path set to the font path; the previous dictionary is restored.
QfTexture* ReadPageTexture(const char* image, const char* mask);
// Image and optional mask names of a page line (each at most 255
// characters); false when there is none.
bool ScanNames(const char* line, char* image, char* mask);

bool ParseMetrics1(Reader* reader);
bool ParseMetrics2(Reader* reader);
bool ParseMetrics3(Reader* reader);

void RenderBitmap(Qf2dFont* font, const char* text, float height, QfVector2* anchor, const Qf2dBrush* brush);
void RenderOutline(Qf2dFont* font, const char* text, float height, QfVector2* anchor, const Qf2dBrush* brush);

}  // namespace qf_font2d
