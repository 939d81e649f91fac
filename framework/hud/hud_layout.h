// The heads-up panel's layout: where its fourteen screen quads go for a
// camera raster of W x H pixels, a text picture T pixels tall scrolled by O
// pixels. Pure arithmetic, so that the layout can be checked for any window
// size without drawing.
#pragma once

#include <cstdint>

#include "graphics/core/immediate/im2d_vertex.h"

// The quads in drawing order.
enum EHudQuad {
    kHudBackground,
    kHudText,
    kHudTopBand,
    kHudBottomBand,
    kHudBottomFade,
    kHudTopFade,
    kHudMessage,
    kHudFirstLogo,
    kHudSecondLogo,
    kHudTitle,
    kHudScrollTrack,
    kHudThumb,
    kHudScrollUp,
    kHudScrollDown,
    kHudQuadCount
};

// Which edge of a quad fades out (its two corners there get alpha 0).
enum EHudShading { kHudPlain, kHudTransparentTop, kHudTransparentBottom };

struct SHudQuad {
    QfIm2DVertex vertices[4];
    std::uint16_t indices[6];
};

struct SHudLayout {
    float thumbLength;    // S
    float trackLength;    // V
    float scrollColumn;   // E, the scroll column's left edge
    std::int32_t room;    // R, pixels left below the thumb
    SHudQuad quads[kHudQuadCount];
};

// Scroll column, buttons and track.
constexpr float kHudTop = 120.0f;       // bottom of the top band, top of the up button
constexpr float kHudTrackTop = 152.0f;  // top of the track
constexpr float kHudButton = 32.0f;

// A screen quad: corners (x, y), (x + w, y + h), (x, y + h), (x + w, y) with
// texture coordinates (0, 0), (1, 1), (0, 1), (1, 0), indices 2 1 0 1 3 0;
// colour packed alpha, red, green, blue.
void BuildHudQuad(float x, float y, float width, float height, std::uint32_t colour, EHudShading shading,
                  float z, float rhw, SHudQuad* quad);

// The whole layout. A text picture of no height (missing) counts as one that
// fills the visible area exactly, and a thumb as long as the track leaves the
// text at its top: neither divides by zero.
void BuildHudLayout(float w, float h, float textHeight, float offset, float z, float rhw, SHudLayout* layout);
