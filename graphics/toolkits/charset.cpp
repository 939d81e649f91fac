/*
 * Builds a texture raster holding the built-in glyph set. QfCharsetSide picks the smallest
 * power-of-two square side, from 32, whose grid of cells holds every glyph. Each glyph's bit rows
 * are expanded into one cell of an 8-bit image with palette entry 1 the foreground and every other
 * entry the background, and the image is copied into the raster. Open and Close manage two work
 * areas in a function-local static; Create does not check whether it is open.
 */
#include "graphics/toolkits/charset.h"

#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/memory_hints.h"
#include "graphics/core/rasters/raster.h"

namespace {

constexpr uint32_t kWorkHint = QfMemoryHint(qfMEMHINTGLOBAL, qfCHARSETID);
constexpr size_t kWorkAreaSizes[2] = {0x1C000, 0x3000};

// Nothing draws through the work areas; they are kept for the toolkit's
// lifetime.
struct CharsetToolkit {
    void* workAreas[2];
    bool open;
};

CharsetToolkit& Toolkit() {
    static CharsetToolkit toolkit{};
    return toolkit;
}

void ExpandGlyphs(QfImage* image) {
    const int32_t perRow = QfCharsetGlyphsPerRow();
    for (int32_t k = 0; k < qfCHARSETGLYPHS; ++k) {
        const int32_t left = qfCHARSETCELLWIDTH * (k % perRow);
        const int32_t top = qfCHARSETCELLHEIGHT * (k / perRow);
        for (int32_t row = 0; row < qfCHARSETGLYPHROWS; ++row) {
            uint8_t* out = image->pixels + static_cast<size_t>(top + row) * image->stride + left;
            std::memset(out, 0, qfCHARSETCELLWIDTH);
            // Bit j of a glyph row is pixel j from the cell's left, so the low bit is leftmost;
            // the rest of the cell width is zeroed.
            for (int32_t j = 0; j < 8; ++j) out[j] = (QfCharsetGlyphs[k][row] >> j) & 1;
        }
    }
}

}  // namespace

int32_t QfCharsetSide() {
    // Doubles the side until the rows of cells needed fit within its height.
    for (int32_t side = 32;; side *= 2) {
        const int32_t perRow = side / qfCHARSETCELLWIDTH;
        const int32_t rows = (qfCHARSETGLYPHS + perRow - 1) / perRow;
        if (rows * qfCHARSETCELLHEIGHT <= side) return side;
    }
}

int32_t QfCharsetGlyphsPerRow() { return QfCharsetSide() / qfCHARSETCELLWIDTH; }

// Opening twice is harmless; if either allocation fails, Close frees the one already made.
int32_t QfCharsetOpen() {
    CharsetToolkit& toolkit = Toolkit();
    if (toolkit.open) return 1;
    for (int i = 0; i < 2; ++i) {
        toolkit.workAreas[i] = QfMalloc(kWorkAreaSizes[i], kWorkHint);
        if (!toolkit.workAreas[i]) {
            QfCharsetClose();
            return 0;
        }
    }
    toolkit.open = true;
    return 1;
}

void QfCharsetClose() {
    CharsetToolkit& toolkit = Toolkit();
    for (void*& area : toolkit.workAreas) {
        if (area) QfFree(area);
        area = nullptr;
    }
    toolkit.open = false;
}

QfRaster* QfCharsetCreate(const uint8_t* foreground, const uint8_t* background) {
    if (!foreground || !background) {
        QfErrorRecord(qfCHARSETID, qfERRBADARGUMENT);
        return nullptr;
    }
    const int32_t side = QfCharsetSide();
    QfRaster* raster = QfRasterCreate(side, side, 0, qfRASTERTYPETEXTURE);
    if (!raster) return nullptr;
    QfImage* image = QfImageCreate(side, side, 8);
    if (!image || !QfImageAllocatePixels(image)) {
        if (image) QfImageDestroy(image);
        QfRasterDestroy(raster);
        return nullptr;
    }
    // Outside the cells and past entry 1 the image reads as background.
    std::memset(image->pixels, 0, static_cast<size_t>(image->stride) * side);
    // All 256 entries are set to the background first, so any index other than 1 draws as
    // background.
    for (int32_t i = 0; i < 256; ++i) std::memcpy(image->palette + i * 4, background, 4);
    std::memcpy(image->palette + 4, foreground, 4);
    ExpandGlyphs(image);
    QfRaster* written = QfRasterSetFromImage(raster, image);
    // The image is destroyed either way; on failure the raster goes too and null is returned.
    QfImageDestroy(image);
    if (!written) {
        QfRasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

int32_t QfCharsetDestroy(QfRaster* raster) {
    if (!raster) {
        QfErrorRecord(qfCHARSETID, qfERRBADARGUMENT);
        return 0;
    }
    QfRasterDestroy(raster);
    return 1;
}
