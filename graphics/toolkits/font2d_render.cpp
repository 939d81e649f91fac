// Drawing text: bitmap glyphs as textured quads in batches of 64 through
// immediate-mode 3D, outline glyphs stroked as paths.
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/immediate/im3d.h"
#include "graphics/core/textures/texture.h"
#include "graphics/core/maths/vector.h"
#include "graphics/toolkits/brush2d.h"
#include "graphics/toolkits/font2d_build.h"
#include "graphics/toolkits/path2d.h"
#include "graphics/toolkits/toolkit2d.h"
#include "graphics/toolkits/toolkit2d_state.h"

namespace qf_font2d {

namespace {

constexpr int32_t kStateTextureRaster = 1;
constexpr int32_t kStateTextureFilter = 9;
// Four vertices per quad, so this many quads fill the toolkit's shared vertex buffer before it
// must be drawn.
constexpr int32_t kBatchQuads = qf2DVERTICES / 4;
constexpr uint32_t kQuadFlags = 5;

// Does nothing when the device gives no render-state setter, so the texture state then stays as it
// was.
void SetRenderState(int32_t state, void* value) {
    if (QfRenderStateSetFunction set = QfEngine->deviceBlock.renderStateSet) set(state, value);
}

// Draws the quads already written at the start of the shared vertex buffer as two triangles each,
// 4 vertices and 6 shared indices per quad; QfIm3DEnd runs only after a transform that succeeded.
void DrawBatch(int32_t quads, const QfMatrix* matrix) {
    if (quads == 0) return;
    Qf2dState& state = Qf2dGlobals();
    if (!QfIm3DTransform(state.vertices, 4 * quads, matrix, kQuadFlags)) return;
    QfIm3DRenderIndexedPrimitive(qfIM3DPRIMTRILIST, state.quadIndices, 6 * quads);
    QfIm3DEnd();
}

// Pushes and moves the stack so a glyph box of height 1 stands on the
// anchor with its baseline there; false (nothing to pop) on a full stack.
bool EnterText(const Qf2dFont* font, float height, const QfVector2* anchor) {
    if (!Qf2dCTMPush()) return false;
    Qf2dCTMTranslate(anchor->x, anchor->y);
    Qf2dCTMScale(height, height);
    Qf2dCTMTranslate(0.0f, -font->baseline);
    return true;
}

// A flat brush gives its packed colour; a varying one interpolates the top or bottom edge colours
// at t. For example, t = 0.25 with a top start of 0.2 red and a delta of 0.4 gives 0.3 red.
uint32_t Colour(const Qf2dBrush* brush, bool top, float t) {
    if (!(brush->flags & qf2DBRUSHCOLOURVARIES)) return brush->packedColour;
    const float* start = top ? brush->colourTop : brush->colourBottom;
    const float* delta = top ? brush->colourTopDelta : brush->colourBottomDelta;
    float rgba[4];
    for (int i = 0; i < 4; ++i) rgba[i] = start[i] + t * delta[i];
    return Qf2dPackColour(rgba);
}

}  // namespace

void RenderBitmap(Qf2dFont* font, const char* text, float height, QfVector2* anchor, const Qf2dBrush* brush) {
    Qf2dState& state = Qf2dGlobals();
    if (!EnterText(font, height, anchor)) return;
    const QfMatrix* matrix = Qf2dGetTransform();
    // Measured at height 1, so it is in the same glyph units as x and the corners below.
    const float width = Qf2dFontGetStringWidth(font, text, 1.0f);
    const int32_t length = static_cast<int32_t>(QfEngine->stringFunctions.length(text));
    const QfTexture* batchTexture = nullptr;
    int32_t quads = 0;
    float x = 0.0f;
    int32_t position = 0;
    // Reads codes until the font answers 0; a code with no glyph is skipped and moves nothing.
    while (int32_t code = Qf2dFontNextCode(font, text, length, &position)) {
        const Qf2dGlyph* glyph = Qf2dFontFindGlyph(font, code);
        if (!glyph) continue;
        const bool changed = glyph->texture != batchTexture;
        // A texture change or a full buffer flushes what was written, since every quad of one draw
        // shares one texture state.
        if (changed || quads == kBatchQuads) {
            // Without a camera there is no matrix: the batch is dropped, but
            // the vertex buffer still starts again.
            if (matrix) DrawBatch(quads, matrix);
            quads = 0;
        }
        if (changed) {
            batchTexture = glyph->texture;
            if (batchTexture) {
                SetRenderState(kStateTextureFilter, reinterpret_cast<void*>(static_cast<intptr_t>(batchTexture->filterMode)));
                SetRenderState(kStateTextureRaster, batchTexture->raster);
            }
        }
        // The box is advance wide and 1 high. Its corners run bottom-left, top-left, bottom-right,
        // top-right, and each pairs with the uv beside it: v1 at the bottom edge and v0 at the
        // top.
        const float corners[4][2] = {{x, 0.0f}, {x, 1.0f}, {x + glyph->advance, 0.0f}, {x + glyph->advance, 1.0f}};
        const float uvs[4][2] = {{glyph->u0, glyph->v1}, {glyph->u0, glyph->v0}, {glyph->u1, glyph->v1}, {glyph->u1, glyph->v0}};
        for (int i = 0; i < 4; ++i) {
            QfIm3DVertex& v = state.vertices[4 * quads + i];
            // Resets the vertex so fields not set below carry nothing over from an earlier string.
            v = QfIm3DVertex{};
            v.x = corners[i][0];
            v.y = corners[i][1];
            v.z = state.layerDepth;
            // A string of no width draws in the start colours.
            v.colour = Colour(brush, corners[i][1] > 0.5f, width > 0.0f ? corners[i][0] / width : 0.0f);
            v.u = uvs[i][0];
            v.v = uvs[i][1];
        }
        ++quads;
        // Spacing follows every drawn glyph, the last one included.
        x += glyph->advance + font->spacing;
    }
    // Draws the last, partly filled batch.
    if (matrix) DrawBatch(quads, matrix);
    // Width was in glyph units; scaling by height moves the anchor to where a following call would
    // continue.
    anchor->x += width * height;
    // Balances the push in EnterText, undoing the anchor, scale and baseline moves.
    Qf2dCTMPop();
}

void RenderOutline(Qf2dFont* font, const char* text, float height, QfVector2* anchor, const Qf2dBrush* brush) {
    // Same push as RenderBitmap, but here the stack itself is moved for each glyph and the final
    // pop undoes all of it.
    if (!EnterText(font, height, anchor)) return;
    const int32_t length = static_cast<int32_t>(QfEngine->stringFunctions.length(text));
    int32_t position = 0;
    while (int32_t code = Qf2dFontNextCode(font, text, length, &position)) {
        const Qf2dGlyph* glyph = Qf2dFontFindGlyph(font, code);
        // Glyphs with a texture are bitmap glyphs and are skipped here without moving the pen.
        if (!glyph || glyph->texture) continue;
        // A glyph with no outline, such as an empty one, still advances below.
        if (glyph->outline) Qf2dPathStroke(glyph->outline, brush);
        Qf2dCTMTranslate(font->spacing + glyph->advance, 0.0f);
    }
    // The anchor is left where it was, unlike in RenderBitmap.
    Qf2dCTMPop();
}

}  // namespace qf_font2d
