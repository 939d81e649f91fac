#pragma once
// Fonts of the 2D toolkit, read from metrics files ("name.met" on the font
// search path): METRICS1 (glyph rectangles in an image), METRICS2 (glyph
// cells found by marker pixels, up to four images) and METRICS3 (outlines).
// Bitmap glyphs are drawn as textured quads, outline glyphs stroked. Font
// textures live in the toolkit's texture dictionary. The font state is made
// by Qf2dOpen and released by Qf2dClose.
#include <cstdint>

struct QfArray;
struct QfTexDictionary;
struct QfTexture;
struct QfVector2;
struct Qf2dBrush;
struct Qf2dFont;
struct Qf2dPath;

enum : uint8_t {
    qf2DFONTWIDECODES = 0x2,  // texts are 16-bit codes, low byte first
};

constexpr int32_t qf2DFONTPAGES = 4;
constexpr int32_t qf2DFONTLINELENGTH = 255;  // characters of a metrics line
constexpr int32_t qf2DFONTMAXCODE = 0xFFFF;

struct Qf2dGlyph {
    float advance;       // glyph-height units
    QfTexture* texture;  // null for outline glyphs
    float u0, v0, u1, v1;
    Qf2dPath* outline;  // owned, or null
    uint8_t page;
};

using Qf2dFontRenderFunction = void (*)(Qf2dFont* font, const char* text, float height, QfVector2* anchor,
                                        const Qf2dBrush* brush);

struct Qf2dFont {
    float baseline;  // from the glyph box's bottom, in glyph heights
    float spacing;   // added to every advance
    uint8_t flags;
    QfTexture* textures[qf2DFONTPAGES];  // owned
    int16_t index[128];                  // glyph of each code below 128; -1 none
    int32_t rangeFirst;
    int32_t rangeCount;
    int16_t* rangeMap;  // glyph of code - rangeFirst; -1 none
    int32_t glyphCount;
    QfArray* glyphs;  // of Qf2dGlyph
    Qf2dFontRenderFunction render;
};

// Where a metrics text comes from: gets fills buffer with the next line
// (at most size - 1 characters, carriage return and line feed pairs read
// as line feeds) or answers null at the end.
struct Qf2dMetricsSource {
    char* (*gets)(char* buffer, int32_t size, void* context);
    void* context;
};

using Qf2dFontReadHook = Qf2dFont* (*)(const char* name);

// Copies the semicolon-separated search path (entries carry their own
// separator). Null for a null path or when the buffer cannot grow.
const char* Qf2dFontSetPath(const char* path);
const char* Qf2dFontGetPath();
// Through the font-read hook; null when no font could be read.
Qf2dFont* Qf2dFontRead(const char* name);
// The default hook: the first "entry + name + .met" that opens.
Qf2dFont* Qf2dFontReadDefault(const char* name);
// Parses a metrics text (the tag line first). Null on any failure, with
// nothing left behind and the current texture dictionary restored.
Qf2dFont* Qf2dFontReadMetrics(const Qf2dMetricsSource* source);
// 1, or 0 for null.
int32_t Qf2dFontDestroy(Qf2dFont* font);

// Draws the text through the font's render function. Texts are walked
// within their byte length (strlen), also with 16-bit codes.
void Qf2dFontRenderString(Qf2dFont* font, const char* text, float height, QfVector2* anchor,
                          const Qf2dBrush* brush);
float Qf2dFontGetStringWidth(const Qf2dFont* font, const char* text, float factor);
QfTexDictionary* Qf2dGetTextureDictionary();

// The glyph of a code, or null.
const Qf2dGlyph* Qf2dFontFindGlyph(const Qf2dFont* font, int32_t code);
// Walks the text: each call answers the next code (0 at the end) and
// advances *position; byteLength bounds every read.
int32_t Qf2dFontNextCode(const Qf2dFont* font, const char* text, int32_t byteLength, int32_t* position);

// Internal to the toolkit: made and released with it.
int32_t Qf2dFontOpen();
void Qf2dFontClose();
