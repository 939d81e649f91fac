#pragma once
// 2D brushes: the colour (and texture coordinates) a stroke or text is
// drawn with, interpolated between the corners of a box, and an optional
// texture the brush owns. Reference counted.
#include <cstdint>

struct QfTexture;

enum : uint32_t {
    qf2DBRUSHCOLOURVARIES = 0x1,
    qf2DBRUSHUVVARIES = 0x2,
};

struct Qf2dBrush {
    float colourTop[4];  // red, green, blue, alpha (0 to 255) at the top edge's start
    float uvTop[2];
    float colourTopDelta[4];  // top end minus top start
    float uvTopDelta[2];
    float colourBottom[4];
    float uvBottom[2];
    float colourBottomDelta[4];
    float uvBottomDelta[2];
    uint32_t packedColour;  // 0xAARRGGBB of the top-start corner
    uint32_t flags;         // qf2DBRUSH*
    QfTexture* texture;     // owned: released with the brush
    float strokeWidth;      // half the width of a stroked band
    int32_t refCount;
};

// Packs floats 0 to 255 (truncated) as 0xAARRGGBB.
uint32_t Qf2dPackColour(const float* rgba);

// White at all corners, uv 0, no texture, stroke width 0.5, one reference.
// Null before the toolkit is open or without memory.
Qf2dBrush* Qf2dBrushCreate();
// 0 while other references remain; 1 after releasing the texture and the
// brush.
int32_t Qf2dBrushDestroy(Qf2dBrush* brush);
// Corners bottom-left, bottom-right, top-right, top-left: each colour four
// bytes red, green, blue, alpha; each uv two floats.
Qf2dBrush* Qf2dBrushSetColors(Qf2dBrush* brush, const uint8_t* bottomLeft, const uint8_t* bottomRight,
                              const uint8_t* topRight, const uint8_t* topLeft);
Qf2dBrush* Qf2dBrushSetUVs(Qf2dBrush* brush, const float* bottomLeft, const float* bottomRight,
                           const float* topRight, const float* topLeft);
