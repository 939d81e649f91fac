/*
 * Turns a raster size, a text height and a scroll offset into the heads-up panel's screen quads.
 * BuildHudLayout works out the scroll column, track, thumb and text position, then fills each quad
 * through BuildHudQuad, which can also fade one edge to transparent. CHud::Update hit-tests its
 * buttons against the same column and button rows.
 */
#include "framework/hud/hud_layout.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;

}  // namespace

void BuildHudQuad(float x, float y, float width, float height, std::uint32_t colour, EHudShading shading,
                  float z, float rhw, SHudQuad* quad) {
    const float corners[4][4] = {
        {x, y, 0.0f, 0.0f}, {x + width, y + height, 1.0f, 1.0f}, {x, y + height, 0.0f, 1.0f}, {x + width, y, 1.0f, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        quad->vertices[i] = QfIm2DVertex{corners[i][0], corners[i][1], z, rhw, colour, corners[i][2], corners[i][3]};
    }
    // Keeps the RGB and sets alpha to 0, so a faded edge blends out in the quad's own colour.
    const std::uint32_t clear = colour & 0x00FFFFFFu;
    if (shading == kHudTransparentBottom) {
        // Vertices 1 and 2 lie at y + height, the bottom edge; vertices 0 and 3 lie at y, the top
        // edge.
        quad->vertices[1].colour = clear;
        quad->vertices[2].colour = clear;
    } else if (shading == kHudTransparentTop) {
        quad->vertices[0].colour = clear;
        quad->vertices[3].colour = clear;
    }
    // Triangles (2,1,0) and (1,3,0) share the 0–1 diagonal.
    const std::uint16_t indices[6] = {2, 1, 0, 1, 3, 0};
    for (int i = 0; i < 6; ++i) quad->indices[i] = indices[i];
}

void BuildHudLayout(float w, float h, float textHeight, float offset, float z, float rhw, SHudLayout* layout) {
    const float visible = h - kHudTrackTop;
    // The thumb takes the same share of the visible height as the view takes of the text. For
    // example, h 600 gives visible 448, and a 896-pixel text gives s = 448/896·448 = 224.
    const float s = textHeight > 0.0f ? visible / textHeight * visible : visible;
    // The track runs from kHudTrackTop (152) to the down button at h−64, which gives h−216.
    const float v = h - 216.0f;
    const float e = w / 2.0f + 300.0f - 16.0f;
    const float o = offset;
    layout->thumbLength = s;
    layout->trackLength = v;
    layout->scrollColumn = e;
    // room is the gap between the thumb's bottom, offset + 152 + s, and h−64. In the example with
    // offset 0 this is 536 − 376 = 160.
    layout->room = static_cast<std::int32_t>((h - 64.0f) - (s + o + kHudTrackTop));
    const float travel = v - s;
    // The text moves up in proportion to the thumb, so full travel v−s scrolls it by
    // textHeight−visible. For example, offset 80 of travel 160 lifts it by 80·448/160 = 224, to y
    // −104.
    const float textY = textHeight > 0.0f && travel != 0.0f ? kHudTop - o * (textHeight - visible) / travel : kHudTop;
    const float thumbBottom = h - 64.0f;
    // The thumb is shortened so that its bottom never passes the top of the down button.
    const float thumb = s + o + kHudTrackTop > thumbBottom ? thumbBottom - (o + kHudTrackTop) : s;
    struct Place {
        float x, y, width, height;
        std::uint32_t colour;
        EHudShading shading;
    };
    const Place places[kHudQuadCount] = {
        {0.0f, 0.0f, w, h, kWhite, kHudPlain},                              // background
        {w / 2.0f - 316.0f, textY, 600.0f, textHeight, kWhite, kHudPlain},   // text
        {0.0f, 0.0f, w, kHudTop, kWhite, kHudPlain},                         // top band
        {0.0f, h - 32.0f, w, 32.0f, kWhite, kHudPlain},                      // bottom band
        {0.0f, h - 42.0f, w, 10.0f, kWhite, kHudTransparentTop},             // bottom fade
        {0.0f, kHudTop, w, 10.0f, kWhite, kHudTransparentBottom},            // top fade
        {w / 2.0f - 256.0f, h - 32.0f, 511.0f, 31.0f, kWhite, kHudPlain},    // message
        {10.0f, 10.0f, 87.5f, 94.0f, kWhite, kHudPlain},                     // first logo
        {w - 152.0f, 10.0f, 142.0f, 52.0f, kWhite, kHudPlain},               // second logo
        {w / 2.0f - 160.0f, 60.0f, 319.0f, 39.0f, kWhite, kHudPlain},        // title
        {e, kHudTrackTop, kHudButton, v, kWhite, kHudPlain},                 // scroll track
        {e, o + kHudTrackTop, kHudButton, thumb, kBlack, kHudPlain},         // thumb
        {e, kHudTop, kHudButton, kHudButton, kWhite, kHudPlain},             // up button
        {e, h - 64.0f, kHudButton, kHudButton, kWhite, kHudPlain},           // down button
    };
    for (int i = 0; i < kHudQuadCount; ++i) {
        const Place& p = places[i];
        BuildHudQuad(p.x, p.y, p.width, p.height, p.colour, p.shading, z, rhw, &layout->quads[i]);
    }
}
