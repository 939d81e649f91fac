// Image records, their pixel blocks, masks, depth conversion and gamma.
#include "graphics/core/images/image.h"

#include <climits>
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/images/image_module.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/engine/plugin_registry.h"

QfPluginRegistry QfImageRegistry = QfPluginRegistryMake(sizeof(QfImage));

namespace {

bool IsPalettised(int32_t depth) { return depth == 4 || depth == 8; }

// Depths 4 and 8 both store one palette index per byte, so this gives 1 for each of them and 4 for
// depth 32.
int32_t BytesPerPixel(int32_t depth) { return (depth + 7) / 8; }

uint8_t Largest(const uint8_t* rgb) {
    uint8_t value = rgb[0] > rgb[1] ? rgb[0] : rgb[1];
    return value > rgb[2] ? value : rgb[2];
}

// Colour bytes of the pixel at x of a row: its palette entry or itself.
const uint8_t* PixelColour(const QfImage* image, const uint8_t* row, int32_t x) {
    // A palettised pixel's byte selects a 4-byte palette entry; a 32-bit pixel is its own four
    // bytes, with alpha last.
    if (IsPalettised(image->depth)) return image->palette + 4 * row[x];
    return row + 4 * x;
}

}  // namespace

int32_t QfImageComputeStride(int32_t width, int32_t depth) {
    // Computed in 64 bits so the product cannot wrap. Width 5 at depth 8 gives 8, width 100 at
    // depth 32 gives 400, and width 2^30 at depth 32 gives 2^32, so -1 is answered.
    const int64_t stride = (static_cast<int64_t>(BytesPerPixel(depth)) * width + 3) & ~int64_t{3};
    return stride > INT32_MAX ? -1 : static_cast<int32_t>(stride);
}

QfImage* QfImageCreate(int32_t width, int32_t height, int32_t depth) {
    // The fields are set before the plug-in constructors run. If a constructor fails, the entry
    // goes back to the free list and null is answered.
    auto* image = static_cast<QfImage*>(
        QfFreeListEntryAlloc(QfImageModuleData()->imageFreeList, qfIMAGEHINT));
    if (!image) return nullptr;
    image->flags = 0;
    image->width = width;
    image->height = height;
    image->depth = depth;
    image->stride = 0;
    image->pixels = nullptr;
    image->palette = nullptr;
    if (!QfPluginRegistryInitObject(&QfImageRegistry, image)) {
        QfFreeListEntryFree(QfImageModuleData()->imageFreeList, image);
        return nullptr;
    }
    return image;
}

int32_t QfImageDestroy(QfImage* image) {
    // Pixels the image does not own are left for their owner.
    if (image->flags & qfIMAGEOWNSPIXELS) QfImageFreePixels(image);
    QfPluginRegistryDeinitObject(&QfImageRegistry, image);
    QfFreeListEntryFree(QfImageModuleData()->imageFreeList, image);
    return 1;
}

QfImage* QfImageAllocatePixels(QfImage* image) {
    const int32_t depth = image->depth;
    const int32_t stride = QfImageComputeStride(image->width, depth);
    if ((!IsPalettised(depth) && depth != 32) || image->width < 0 || image->height < 0 || stride < 0) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRIMAGEDEPTH, "Image %dx%d of depth %d cannot be allocated",
                                         image->width, image->height, depth));
        return nullptr;
    }
    const size_t rows = static_cast<size_t>(stride) * static_cast<size_t>(image->height);
    // Palette entries are 4 bytes each: 64 bytes for depth 4 and 1024 for depth 8, placed after
    // the rows in the same block.
    const size_t palette = IsPalettised(depth) ? (size_t{1} << depth) * 4 : 0;
    auto* block = static_cast<uint8_t*>(QfMalloc(rows + palette, qfIMAGEHINT));
    if (!block) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "No memory for image pixels"));
        return nullptr;
    }
    image->stride = stride;
    image->pixels = block;
    image->palette = palette ? block + rows : nullptr;
    image->flags |= qfIMAGEOWNSPIXELS;
    return image;
}

QfImage* QfImageFreePixels(QfImage* image) {
    // The palette lives inside the pixel block, so this one free releases both.
    QfFree(image->pixels);
    image->pixels = nullptr;
    image->palette = nullptr;
    image->flags &= ~qfIMAGEOWNSPIXELS;
    return image;
}

QfImage* QfImageAlphaFromIntensity(QfImage* image) {
    if (IsPalettised(image->depth)) {
        // Only the 16 or 256 palette entries change; the index bytes stay as they are.
        for (int32_t i = 0; i < (1 << image->depth); ++i) {
            uint8_t* entry = image->palette + 4 * i;
            entry[3] = Largest(entry);
        }
    } else if (image->depth == 32) {
        for (int32_t y = 0; y < image->height; ++y) {
            uint8_t* pixel = image->pixels + static_cast<size_t>(y) * image->stride;
            // Example: red 200, green 50 and blue 120 give alpha 200.
            for (int32_t x = 0; x < image->width; ++x, pixel += 4) pixel[3] = Largest(pixel);
        }
    }
    return image;
}

QfImage* QfImageApplyMask(QfImage* image, const QfImage* mask) {
    if (image->width != mask->width || image->height != mask->height) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRIMAGESIZES, "Mask size differs from the image's"));
        return nullptr;
    }
    // A palettised mask is accepted; its alpha is read from its palette entries.
    const bool known = IsPalettised(image->depth) || image->depth == 32;
    if (!known || !(IsPalettised(mask->depth) || mask->depth == 32)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRIMAGEDEPTHOPERATION, "Mask cannot be applied at depth %d",
                                         image->depth));
        return nullptr;
    }
    if (IsPalettised(image->depth)) {
        // Expanded into a new 32-bit block first, so that a failure leaves
        // the image as it was.
        QfImage* expanded = QfImageCreate(image->width, image->height, 32);
        if (!expanded) return nullptr;
        if (!QfImageAllocatePixels(expanded)) {
            QfImageDestroy(expanded);
            return nullptr;
        }
        // From a palettised source to depth 32 the conversion always succeeds, copying each
        // pixel's palette entry with its alpha.
        QfImageConvertPixels(expanded, image);
        // The old palette lived in the freed block, which is why palette is set to null below.
        // Pixels the image did not own are not freed.
        if (image->flags & qfIMAGEOWNSPIXELS) QfImageFreePixels(image);
        image->depth = 32;
        image->stride = expanded->stride;
        image->pixels = expanded->pixels;
        image->palette = nullptr;
        image->flags |= qfIMAGEOWNSPIXELS;
        // The expanded record gives up the block before it is destroyed, so QfImageDestroy does
        // not free the pixels the image now holds.
        expanded->pixels = nullptr;
        expanded->flags = 0;
        QfImageDestroy(expanded);
    }
    // In every case the image is 32-bit here, so stepping 4 bytes per pixel is right.
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* pixel = image->pixels + static_cast<size_t>(y) * image->stride;
        const uint8_t* maskRow = mask->pixels + static_cast<size_t>(y) * mask->stride;
        for (int32_t x = 0; x < image->width; ++x, pixel += 4) pixel[3] = PixelColour(mask, maskRow, x)[3];
    }
    return image;
}

int32_t QfImageCopyPixels(QfImage* destination, const QfImage* source) {
    // The palette copy takes 16 or 256 entries and happens only when both images have a palette.
    if (destination->palette && source->palette && source->depth <= 8) {
        std::memcpy(destination->palette, source->palette, (size_t{1} << source->depth) * 4);
    }
    // Each row copies width times bytes per pixel, not the stride. The destination may therefore
    // have another stride, and its padding bytes are left alone.
    const size_t rowBytes = static_cast<size_t>(BytesPerPixel(source->depth)) * source->width;
    for (int32_t y = 0; y < source->height; ++y) {
        std::memcpy(destination->pixels + static_cast<size_t>(y) * destination->stride,
                    source->pixels + static_cast<size_t>(y) * source->stride, rowBytes);
    }
    return 1;
}

int32_t QfImageConvertPixels(QfImage* destination, const QfImage* source) {
    const int32_t from = source->depth;
    const int32_t to = destination->depth;
    if (from == to) return 1;
    if (!(IsPalettised(from) && (to == 32 || (from == 4 && to == 8)))) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRIMAGEDEPTHOPERATION, "No conversion from depth %d to %d",
                                         from, to));
        return 0;
    }
    for (int32_t y = 0; y < source->height; ++y) {
        const uint8_t* in = source->pixels + static_cast<size_t>(y) * source->stride;
        uint8_t* out = destination->pixels + static_cast<size_t>(y) * destination->stride;
        // Depth 4 to 8 keeps the index bytes as they are, since both depths store one index per
        // byte.
        if (to == 8) {
            std::memcpy(out, in, static_cast<size_t>(source->width));
            continue;
        }
        // Each index expands into its 4-byte palette entry; for example, index 3 copies palette
        // bytes 12 to 15.
        for (int32_t x = 0; x < source->width; ++x) std::memcpy(out + 4 * x, source->palette + 4 * in[x], 4);
    }
    return 1;
}

QfImage* QfImageCopy(QfImage* destination, const QfImage* source) {
    if (destination->depth == source->depth) {
        QfImageCopyPixels(destination, source);
    } else if (!QfImageConvertPixels(destination, source)) {
        return nullptr;
    }
    // Example: destination flags 0x3 and source flags 0x0 give 0x1.
    destination->flags = (destination->flags & ~qfIMAGEGAMMACORRECTED) |
                         (source->flags & qfIMAGEGAMMACORRECTED);
    return destination;
}

QfImage* QfImageApplyGamma(QfImage* image) {
    // This is the table last filled by QfImageSetGamma; open sets gamma 1, under which each byte
    // maps to itself.
    const uint8_t* table = QfImageModuleData()->gammaTable;
    if (IsPalettised(image->depth)) {
        if (!image->palette) {
            QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Palettised image without palette"));
            return nullptr;
        }
        for (int32_t i = 0; i < (1 << image->depth); ++i) {
            uint8_t* entry = image->palette + 4 * i;
            // Only red, green and blue pass through the table; alpha is kept.
            for (int c = 0; c < 3; ++c) entry[c] = table[entry[c]];
        }
    } else if (image->depth == 32) {
        if (!image->pixels) {
            QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Image without pixels"));
            return nullptr;
        }
        for (int32_t y = 0; y < image->height; ++y) {
            uint8_t* pixel = image->pixels + static_cast<size_t>(y) * image->stride;
            for (int32_t x = 0; x < image->width; ++x, pixel += 4) {
                for (int c = 0; c < 3; ++c) pixel[c] = table[pixel[c]];
            }
        }
    } else {
        QfErrorRecord(0, QfErrorMakeCode(qfERRIMAGEDEPTH, "No gamma at depth %d", image->depth));
        return nullptr;
    }
    // A second call maps the values through the table again.
    image->flags |= qfIMAGEGAMMACORRECTED;
    return image;
}
