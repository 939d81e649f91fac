// One palette for every mip level of a palettised texture raster.
#include <cstring>

#include "graphics/core/images/image.h"
#include "graphics/core/images/palette_quantizer.h"
#include "graphics/toolkits/texture_quantise.h"
#include "graphics/toolkits/texture_read.h"

namespace {

// Same depth as the first, with the first 1 << bits entries equal.
bool SharesPalette(const QfImage* first, const QfImage* other, int32_t bits) {
    // A level without a palette, or of another depth, never shares. The compare covers 4 bytes per
    // entry, so bits 4 compares 64 bytes.
    if (!other->palette || other->depth != first->depth) return false;
    return std::memcmp(first->palette, other->palette, (size_t{1} << bits) * 4) == 0;
}

}  // namespace

// All images go into one quantiser at weight 1, and one palette is built from all of them; then
// each image is mapped onto it. A failure at any step stops the loops, and the images already
// stored in out are destroyed, so the caller is left with none.
bool qf_texture_read::QuantiseImages(uint8_t (*palette)[4], int32_t bits, const QfImage* const* images,
                                     int32_t count, QfImage** out) {
    QfPaletteQuantizer quantizer;
    if (!QfPaletteQuantizerInit(&quantizer)) return false;
    bool ok = true;
    for (int32_t i = 0; ok && i < count; ++i) ok = QfPaletteQuantizerAddImage(&quantizer, images[i], 1.0f) != 0;
    if (ok) {
        // Entries the quantiser leaves unset read as zero.
        std::memset(palette, 0, (size_t{1} << bits) * 4);
        QfPaletteQuantizerMakePalette(palette, 1 << bits, &quantizer);
    }
    int32_t made = 0;
    for (; ok && made < count; ++made) {
        QfImage* image = QfImageCreate(images[made]->width, images[made]->height, bits);
        if (image && !QfImageAllocatePixels(image)) {
            QfImageDestroy(image);
            image = nullptr;
        }
        if (!image) {
            ok = false;
            break;
        }
        QfPaletteQuantizerMapImage(image->pixels, image->stride, bits, 0, &quantizer, images[made]);
        out[made] = image;
    }
    QfPaletteQuantizerDeinit(&quantizer);
    if (!ok) {
        // made counts only the images stored in out, because the break skips the increment, so
        // exactly those are destroyed.
        for (int32_t i = 0; i < made; ++i) QfImageDestroy(out[i]);
    }
    return ok;
}

int32_t QfTexturePalettiseLevels(uint8_t (*palette)[4], QfImage* keep, QfImage** images,
                                 int32_t count, int32_t bits) {
    const QfImage* first = images[0];
    // The existing palette is reused only when the first image fits within bits and every other
    // level matches it byte for byte; a 4-bit first image with bits 8 qualifies.
    bool shared = first->palette && first->depth <= bits;
    for (int32_t i = 1; shared && i < count; ++i) shared = SharesPalette(first, images[i], first->depth);
    if (shared) {
        std::memcpy(palette, first->palette, (size_t{1} << first->depth) * 4);
        return 1;
    }
    QfImage* made[qfTEXTUREREADMAXLEVELS];
    // The count check keeps made within its 16 slots. On either failure images is untouched.
    if (count > qfTEXTUREREADMAXLEVELS || !qf_texture_read::QuantiseImages(palette, bits, images, count, made)) {
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        // The rows' own palette stays unused inside the block; the image
        // reads the shared one.
        made[i]->palette = palette[0];
        // keep belongs to the caller and is never destroyed here; every other replaced image is.
        if (images[i] != keep) QfImageDestroy(images[i]);
        images[i] = made[i];
    }
    return 1;
}
