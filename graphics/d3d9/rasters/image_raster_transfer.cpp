// Images to rasters and back: the raster size the device holds, the raster
// format that suits an image, and the pixel copies in both directions
// (palettised, 16-bit and true colour, with resampling and quantising).
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_resample.h"
#include "graphics/core/images/palette_quantizer.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/rasters/pixel_convert.h"
#include "graphics/d3d9/rasters/raster.h"

namespace {

// Write lock that asks not to fetch the current pixels; QfD3D9RasterSetFromImage uses it for both
// the level lock and the palette lock that it takes itself.
constexpr int32_t kWriteDiscard = qfRASTERLOCKWRITE | qfRASTERLOCKNOFETCH;  // lock mode 5

// The message goes through "%s", so any '%' in it is printed as it stands rather than read as a
// format directive.
void Fail(uint32_t code, const char* message) { QfErrorRecord(1, QfErrorMakeCode(code, "%s", message)); }

// Gives the largest power of two not above v. For v = 300, p runs 1, 2, ... 128, and 128 <= 150
// lifts it to 256, so the answer is 256; v = 256 also gives 256. Zero or negative v comes back
// unchanged. Comparing p with v / 2, rather than 2p with v, keeps the shift from overflowing.
int32_t LargestPow2(int32_t v) {
    int32_t p = 1;
    while (p <= v / 2) p <<= 1;
    return v > 0 ? p : v;
}

// The false argument asks about a plain texture, not a cube one; DirectCreate passes its cube flag
// in the same place.
bool Supported(D3DFORMAT f) { return QfD3D9TextureFormatCheck(f, false) != 0; }

// What a transfer locked itself, to unlock at the end.
struct Locks {
    bool pixels = false;
    bool palette = false;
};

// Releases only the locks the transfer took itself, so any lock the caller already held on the
// level or the palette stays held.
void Unlock(QfRaster* raster, const Locks& locks) {
    if (locks.palette) QfD3D9RasterPaletteUnlock(raster);
    if (locks.pixels) QfD3D9RasterLevelUnlock(raster);
}

// The row offset is widened to 64 bits before multiplying, so a large y times stride cannot
// overflow int32.
const uint8_t* Row(const QfImage* image, int32_t y) { return image->pixels + static_cast<int64_t>(y) * image->stride; }
uint8_t* Row(QfRaster* raster, int32_t y) { return raster->pixels + static_cast<int64_t>(y) * raster->stride; }

// Tests only the PAL8 and PAL4 bits of the format byte; the pixel-format nibble plays no part.
bool IsPalettised(const QfRaster* raster) {
    return (raster->format & (qfRASTERFORMATBYTEPAL8 | qfRASTERFORMATBYTEPAL4)) != 0;
}

// Raster pixel (16-bit formats of the pixel-to-colour rules) to colour.
void Unpack16(uint8_t* c, uint32_t p, int32_t code) {
    // The pixel is copied into a local because the converter takes a pointer. Shifting the code by
    // 8 puts it where the qfRASTERFORMAT flag values sit, as Write32 does.
    uint32_t word = p;
    QfD3D9PixelToRGB(c, &word, code << 8);
}

// False when the raster's pixels cannot be read: the image is then unfilled.
bool RasterTo32(QfImage* image, QfRaster* raster, const QfD3D9RasterExt* ext) {
    // A code of 0 sends every pixel through the unpacker found for the Direct3D format, with the
    // pixel size taken from that format's info.
    const int32_t code = QfD3D9RasterFormatCode(raster);
    // Only the overlap is converted. A 64x64 image read from a 32x128 raster fills its left 32x64
    // pixels.
    const int32_t w = image->width < raster->width ? image->width : raster->width;
    const int32_t h = image->height < raster->height ? image->height : raster->height;
    QfD3D9PixelUnpacker unpack = QfD3D9PixelUnpackerFind(ext->d3dFormat);
    const int32_t depth = raster->depth;
    if (code == 0 && unpack == nullptr) {
        Fail(qfERRRASTERDEPTHCONVERT, "No converter for the raster's format");
        return false;
    }
    if (code != 0 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        Fail(qfERRRASTERDEPTHCONVERT, "Raster depth not served");
        return false;
    }
    if (code != 0 && depth == 16 && code != 1 && code != 2 && code != 3 && code != 10) return true;
    // For 24- and 32-bit rasters, only X8R8G8B8, A8R8G8B8 and A2R10G10B10 are converted here
    // without a found unpacker.
    if (code != 0 && (depth == 24 || depth == 32) && ext->d3dFormat != D3DFMT_X8R8G8B8 &&
        ext->d3dFormat != D3DFMT_A8R8G8B8 && ext->d3dFormat != D3DFMT_A2R10G10B10 && unpack == nullptr) {
        Fail(qfERRRASTERDEPTHCONVERT, "No converter for the raster's format");
        return false;
    }
    // Bytes read per pixel: code 0 takes the format's bit depth / 8. Otherwise 4- and 8-bit
    // rasters read one byte (one index per byte), and 16, 24 and 32 read 2, 3 and 4.
    const int32_t bytes = code == 0 ? QfD3D9FormatInfoGet(ext->d3dFormat).depth / 8 : (depth <= 8 ? 1 : depth / 8);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = Row(raster, y);
        auto* dst = const_cast<uint8_t*>(Row(image, y));
        for (int32_t x = 0; x < w; ++x, dst += 4) {
            // p starts at zero, so a 1-, 2- or 3-byte pixel leaves its upper bytes clear; memcpy
            // also avoids an unaligned load.
            uint32_t p = 0;
            std::memcpy(&p, src + static_cast<int64_t>(x) * bytes, static_cast<size_t>(bytes));
            if (code == 0) {
                unpack(dst, p);
            } else if (depth <= 8) {
                if (raster->palette != nullptr) {
                    // Palette entries are 4 bytes each, and the index is kept to 8 bits.
                    std::memcpy(dst, raster->palette + 4 * (p & 0xFF), 4);
                } else {
                    // Without a palette the index becomes a grey level with full alpha.
                    dst[0] = dst[1] = dst[2] = static_cast<uint8_t>(p);
                    dst[3] = 255;
                }
            } else if (depth == 16) {
                Unpack16(dst, p, code);
            } else if (ext->d3dFormat == D3DFMT_A2R10G10B10) {
                // Keeps the top 8 of each 10-bit channel: red is bits 20-29, green 10-19 and blue
                // 0-9. Alpha's 2 bits are scaled by 85, so 0..3 maps to 0..255 (3 x 85 = 255).
                dst[0] = static_cast<uint8_t>(p >> 22);
                dst[1] = static_cast<uint8_t>(p >> 12);
                dst[2] = static_cast<uint8_t>(p >> 2);
                dst[3] = static_cast<uint8_t>((p >> 30) * 85);
            } else if (ext->d3dFormat == D3DFMT_A8R8G8B8 || ext->d3dFormat == D3DFMT_X8R8G8B8) {
                QfD3D9PixelUnpackerFind(ext->d3dFormat)(dst, p);
            } else {
                unpack(dst, p);
            }
        }
    }
    return true;
}

// Palettised raster from a 4- or 8-bit image: indices and, at level 0 of a
// raster with a palette, the image's palette.
void PalettisedCopy(QfRaster* raster, const QfImage* image, const QfD3D9RasterExt* ext) {
    const int32_t w = image->width < raster->width ? image->width : raster->width;
    const int32_t h = image->height < raster->height ? image->height : raster->height;
    // The single block copy needs both strides equal to the raster width (no row padding) and an
    // overlap as wide as the raster. Otherwise the copy goes row by row, w bytes per row.
    if (image->stride == raster->stride && image->stride == raster->width && w == raster->width) {
        std::memcpy(raster->pixels, image->pixels, static_cast<size_t>(image->stride) * static_cast<size_t>(h));
    } else {
        for (int32_t y = 0; y < h; ++y) std::memcpy(Row(raster, y), Row(image, y), static_cast<size_t>(w));
    }
    if (ext->lockedLevel == 0 && raster->palette != nullptr && image->palette != nullptr) {
        // 4 << depth is 64 bytes for 4-bit images and 1024 bytes for 8-bit images. The palette is
        // written only while level 0 is locked.
        std::memcpy(raster->palette, image->palette, static_cast<size_t>(4) << image->depth);
    }
}

uint8_t Lum8(const uint8_t* c, uint32_t format) {
    // The weights sum to 100, so lum / 100 is a 0..255 luminance. White gives 25500.
    const uint32_t lum = c[0] * 30u + c[1] * 59u + c[2] * 11u;
    switch (format) {
        // Packs the top 3 bits of red into bits 5-7, the top 3 bits of green into bits 2-4 and the
        // top 2 bits of blue into bits 0-1.
        case D3DFMT_R3G3B2: return static_cast<uint8_t>((c[0] & 0xE0) | (c[1] >> 5) << 2 | c[2] >> 6);
        // lum / 1600 equals (lum / 100) / 16, a 0..15 luminance in the low nibble; white gives 15.
        // Alpha's top nibble fills the high nibble.
        case D3DFMT_A4L4: return static_cast<uint8_t>((c[3] & 0xF0) | lum / 1600);
        case D3DFMT_A8: return c[3];
        // The luminance is scaled by alpha. Grey 200 with alpha 128 gives 200 x 128 / 255 = 100.
        default: return static_cast<uint8_t>((lum / 100) * c[3] / 255);
    }
}

// Maps each image pixel through a per-colour function into raster pixels of
// `bytes` bytes; palettised images convert their palette once.
template <class Convert>
void MapPixels(QfRaster* raster, const QfImage* image, int32_t bytes, Convert convert) {
    const int32_t w = image->width < raster->width ? image->width : raster->width;
    const int32_t h = image->height < raster->height ? image->height : raster->height;
    uint32_t table[256];
    // Any image depth other than 32 is treated as indexed. Its 16 or 256 palette colours are
    // converted once into the table, and each pixel is then a lookup.
    const bool indexed = image->depth != 32;
    if (indexed) {
        const int32_t n = 1 << image->depth;
        for (int32_t i = 0; i < n; ++i) table[i] = convert(image->palette + 4 * i);
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = Row(image, y);
        uint8_t* dst = Row(raster, y);
        for (int32_t x = 0; x < w; ++x) {
            // A 4-bit image holds one index per byte, so only the low nibble is used.
            const uint32_t p = indexed ? table[src[x] & (image->depth == 4 ? 0x0F : 0xFF)] : convert(src + 4 * x);
            // Writes the low `bytes` bytes of the converted value at the pixel's offset.
            std::memcpy(dst + static_cast<int64_t>(x) * bytes, &p, static_cast<size_t>(bytes));
        }
    }
}

void MarkAlpha(QfRaster* raster, QfD3D9RasterExt* ext) {
    ext->hasAlpha = 1;
    // A raster that is its own parent is top-level. For any other raster, the parent's extension
    // is marked as well.
    if (raster->parent != raster) QfD3D9RasterExtGet(raster->parent)->hasAlpha = 1;
}

int32_t Write8(QfRaster* raster, const QfImage* image, QfD3D9RasterExt* ext) {
    // A raster with format code 4 and no palette gets one byte per pixel from Lum8, chosen by its
    // Direct3D format.
    if (QfD3D9RasterFormatCode(raster) == 4 && !IsPalettised(raster)) {
        const uint32_t format = ext->d3dFormat;
        MapPixels(raster, image, 1, [format](const uint8_t* c) { return static_cast<uint32_t>(Lum8(c, format)); });
        return 1;
    }
    // A 4- or 8-bit image already holds indices, so they and its palette are copied without
    // quantising.
    if (image->depth != 32) {
        PalettisedCopy(raster, image, ext);
        return 1;
    }
    // A true-colour image is quantised to 16 colours for a 4-bit raster, and to 256 otherwise.
    const int32_t depth = raster->depth == 4 ? 4 : 8;
    QfImage* quantised = QfImageCreate(image->width, image->height, depth);
    // On allocation failure the answer is 0, and the caller still unlocks.
    if (quantised == nullptr || QfImageAllocatePixels(quantised) == nullptr) {
        if (quantised != nullptr) QfImageDestroy(quantised);
        return 0;
    }
    QfPaletteQuantizer quantizer;
    int32_t ok = QfPaletteQuantizerInit(&quantizer);
    if (ok) {
        ok = QfPaletteQuantizerAddImage(&quantizer, image, 1.0f);
        if (ok) {
            // The quantiser writes 1 << depth palette entries into the quantised image, then maps
            // each pixel to its index.
            QfPaletteQuantizerMakePalette(reinterpret_cast<uint8_t(*)[4]>(quantised->palette), 1 << depth, &quantizer);
            QfPaletteQuantizerMapImage(quantised->pixels, quantised->stride, depth, 0, &quantizer, image);
        }
        QfPaletteQuantizerDeinit(&quantizer);
    }
    if (ok) {
        // When every entry of a 256-colour result is opaque, the chooser answers PAL8|888. The
        // pixel-format nibble is then replaced by 888's, the high flag bits are kept, and alpha is
        // cleared. A 16-colour result answers PAL4 and never matches.
        if (ext->hasAlpha && QfD3D9ImageRasterFormatChoose(quantised) == (qfRASTERFORMATPAL8 | qfRASTERFORMAT888)) {
            raster->format = static_cast<uint8_t>((raster->format & 0xF0) | (qfRASTERFORMAT888 >> 8));
            ext->hasAlpha = 0;
        }
        PalettisedCopy(raster, quantised, ext);
    }
    // The quantised image is destroyed whether or not the quantiser succeeded. ok stays 0 when
    // init or adding the image failed.
    QfImageDestroy(quantised);
    return ok;
}

int32_t Write16(QfRaster* raster, const QfImage* image, QfD3D9RasterExt* ext) {
    // The packer is chosen by the raster's Direct3D format and serves as the per-colour function,
    // storing 2 bytes per pixel.
    QfD3D9PixelPacker pack = QfD3D9PixelPackerFind(ext->d3dFormat);
    if (pack == nullptr) {
        Fail(qfERRRASTERDEPTHCONVERT, "No converter for the raster's format");
        return 0;
    }
    MapPixels(raster, image, 2, pack);
    return 1;
}

int32_t Write32(QfRaster* raster, const QfImage* image, QfD3D9RasterExt* ext) {
    // Shifted by 8 so that it compares with the qfRASTERFORMAT flag values.
    const int32_t code = QfD3D9RasterFormatCode(raster) << 8;
    QfD3D9PixelPacker pack = nullptr;
    // 888 packs as X8R8G8B8 and clears alpha. 8888 packs as A8R8G8B8, and any other code uses its
    // own format's packer. Every non-888 case marks alpha on the raster and its parent.
    if (code == qfRASTERFORMAT888) {
        pack = QfD3D9PixelPackerFind(D3DFMT_X8R8G8B8);
        ext->hasAlpha = 0;
    } else {
        pack = code == qfRASTERFORMAT8888 ? QfD3D9PixelPackerFind(D3DFMT_A8R8G8B8) : QfD3D9PixelPackerFind(ext->d3dFormat);
        if (pack == nullptr) {
            Fail(qfERRRASTERDEPTHCONVERT, "No converter for the raster's format");
            return 0;
        }
        MarkAlpha(raster, ext);
    }
    MapPixels(raster, image, 4, pack);
    return 1;
}

}  // namespace

void QfD3D9RasterSizeFit(int32_t* width, int32_t* height, int32_t flags) {
    const D3DCAPS9* caps = QfD3D9DeviceCapsGet();
    // Both sides are first clamped to the device's texture limits.
    if (*width > static_cast<int32_t>(caps->MaxTextureWidth)) *width = static_cast<int32_t>(caps->MaxTextureWidth);
    if (*height > static_cast<int32_t>(caps->MaxTextureHeight)) *height = static_cast<int32_t>(caps->MaxTextureHeight);
    const bool pow2 = (caps->TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    const bool conditional = (caps->TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
    // A raster counts as mipmapped only when it has a type and the mipmap flag is set.
    const bool mipped = (flags & qfRASTERTYPEMASK) != 0 && (flags & qfRASTERFORMATMIPMAP) != 0;
    // Mipmapped rasters are cut to powers of two whenever the device requires them. Others are cut
    // only when the device lacks conditional non-power-of-two support. On such a device, 640x480
    // becomes 512x256.
    if (mipped ? pow2 : (pow2 && !conditional)) {
        *width = LargestPow2(*width);
        *height = LargestPow2(*height);
    }
    // A square-only device takes the smaller side for both, so 512x256 becomes 256x256.
    if (caps->TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) {
        if (*width > *height) *width = *height;
        else *height = *width;
    }
}

int32_t QfD3D9ImageRasterFormatChoose(const QfImage* image) {
    // The current display mode's depth decides between 32-bit and 16-bit results.
    const int32_t display = QfD3D9Device.currentMode.depth;
    if (image->depth == 4 || image->depth == 8) {
        const int32_t n = 1 << image->depth;
        const int32_t pal = image->depth == 4 ? qfRASTERFORMATPAL4 : qfRASTERFORMATPAL8;
        bool opaque = true;
        // If every palette entry is opaque, 888 is answered without scanning the pixels.
        for (int32_t i = 0; i < n; ++i) opaque = opaque && image->palette[4 * i + 3] == 255;
        if (opaque) return pal | qfRASTERFORMAT888;
        // Otherwise the pixels are scanned, so translucent entries that no pixel uses never force
        // an alpha format.
        for (int32_t y = 0; y < image->height; ++y) {
            const uint8_t* row = Row(image, y);
            for (int32_t x = 0; x < image->width; ++x) {
                const int32_t index = image->depth == 4 ? (row[x] & 0x0F) : row[x];
                if (image->palette[4 * index + 3] != 255) return pal | qfRASTERFORMAT8888;
            }
        }
        return pal | qfRASTERFORMAT888;
    }
    bool oneBit = false;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = Row(image, y);
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t a = row[4 * x + 3];
            // An alpha of 16..254 counts as graded and needs a multi-bit alpha format. A4R4G4B4 is
            // used when 8888 is out, and 1555 when that is unsupported too.
            if (a >= 16 && a <= 254) {
                if (display > 16 && Supported(D3DFMT_A8R8G8B8)) return qfRASTERFORMAT8888;
                return Supported(D3DFMT_A4R4G4B4) ? qfRASTERFORMAT4444 : qfRASTERFORMAT1555;
            }
            // Alpha below 16 counts as cut-out, which one alpha bit can hold. Scanning goes on,
            // since a later graded pixel still wins.
            if (a < 16) oneBit = true;
        }
    }
    if (oneBit) return display <= 16 || !Supported(D3DFMT_A8R8G8B8) ? qfRASTERFORMAT1555 : qfRASTERFORMAT8888;
    return display <= 16 || !Supported(D3DFMT_X8R8G8B8) ? qfRASTERFORMAT565 : qfRASTERFORMAT888;
}

int32_t QfD3D9ImageFindRasterFormat(void* rasterOut, void* imageIn, int32_t flags) {
    auto* raster = static_cast<QfRaster*>(rasterOut);
    const auto* image = static_cast<const QfImage*>(imageIn);
    // The raster starts at the image's size with depth 0, and the size is fitted only for the
    // types below that hold textures.
    raster->width = image->width;
    raster->height = image->height;
    raster->depth = 0;
    const int32_t type = flags & qfRASTERTYPEMASK;
    switch (type) {
        case qfRASTERTYPENORMAL:
            QfD3D9RasterSizeFit(&raster->width, &raster->height, flags);
            // For a normal raster the format comes from the image and the caller's mipmap bits are
            // dropped.
            return QfD3D9RasterFormatSet(raster, QfD3D9ImageRasterFormatChoose(image) |
                                                     (flags & ~(qfRASTERFORMATAUTOMIPMAP | qfRASTERFORMATMIPMAP)));
        case qfRASTERTYPEZBUFFER:
        // Z-buffer and camera rasters take the caller's flags as given. Their size is not fitted
        // and the image plays no part.
        case qfRASTERTYPECAMERA: return QfD3D9RasterFormatSet(raster, flags);
        case qfRASTERTYPETEXTURE:
        case qfRASTERTYPECAMERATEXTURE:
            QfD3D9RasterSizeFit(&raster->width, &raster->height, flags);
            // Texture rasters keep only the caller's mipmap bits and type; the format comes from
            // the image.
            return QfD3D9RasterFormatSet(raster, QfD3D9ImageRasterFormatChoose(image) |
                                                     (flags & (qfRASTERFORMATAUTOMIPMAP | qfRASTERFORMATMIPMAP)) | type);
        default: Fail(qfERRRASTERFORMAT, "Raster type not served"); return 0;
    }
}

int32_t QfD3D9ImageGetFromRaster(void* imageOut, void* rasterIn, int32_t) {
    auto* image = static_cast<QfImage*>(imageOut);
    auto* raster = static_cast<QfRaster*>(rasterIn);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    // Compression is judged on the top raster, whose extension describes the Direct3D resource.
    if (QfD3D9RasterIsCompressed(QfD3D9TopRaster(raster))) {
        Fail(qfERRDRIVER, "Conversion from compressed rasters is not supported.");
        return 0;
    }
    // Refused before anything is locked: an unfilled image never counts
    // as a copy.
    if (image->depth == 4) {
        Fail(qfERRDRIVER, "Conversion from rasters to 4bit images is not supported");
        return 0;
    }
    // An 8-bit image is filled only from an 8-bit raster that has a format code. Its indices are
    // copied and never converted.
    if (image->depth == 8 && (raster->depth != 8 || QfD3D9RasterFormatCode(raster) == 0)) {
        Fail(qfERRDRIVER, "Conversion from non palettised rasters to 8bit images is not supported");
        return 0;
    }
    if (image->depth != 8 && image->depth != 32) {
        Fail(qfERRIMAGEDEPTH, "Image depth not served");
        return 0;
    }
    Locks locks;
    // The caller's read lock is reused. Level 0 is locked here only when no read lock is held, and
    // only then is it unlocked at the end.
    if (!(raster->privateFlags & qfRASTERLOCKEDREAD)) {
        if (QfD3D9RasterLevelLock(raster, 0, qfRASTERLOCKREAD) == nullptr) return 0;
        locks.pixels = true;
    }
    if (IsPalettised(raster) && !(raster->privateFlags & qfRASTERPALETTELOCKED)) {
        // A failed palette lock does not end the transfer; locks.palette then stays false, so no
        // palette unlock follows.
        locks.palette = QfD3D9RasterPaletteLock(raster, qfRASTERLOCKREAD) != nullptr;
    }
    if (image->depth == 32) {
        // The Direct3D format used for converting is read from the top raster's extension.
        if (!RasterTo32(image, raster, QfD3D9RasterExtGet(QfD3D9TopRaster(raster)))) {
            Unlock(raster, locks);
            return 0;
        }
    } else {
        const int32_t w = image->width < raster->width ? image->width : raster->width;
        const int32_t h = image->height < raster->height ? image->height : raster->height;
        // One block copy is made when the rows carry no padding and the overlap spans the full
        // width. Otherwise each row copies w bytes.
        if (image->stride == raster->stride && raster->stride == raster->width && w == raster->width) {
            std::memcpy(image->pixels, raster->pixels, static_cast<size_t>(image->stride) * static_cast<size_t>(h));
        } else {
            for (int32_t y = 0; y < h; ++y) {
                std::memcpy(const_cast<uint8_t*>(Row(image, y)), Row(raster, y), static_cast<size_t>(w));
            }
        }
        if (raster->palette != nullptr) {
            // All 256 entries (1024 bytes) are copied.
            std::memcpy(image->palette, raster->palette, 256 * 4);
        } else {
            for (int32_t i = 0; i < 256; ++i) {
                // Without a raster palette, the image gets a grey ramp: entry i is (i, i, i, 255).
                image->palette[4 * i] = image->palette[4 * i + 1] = image->palette[4 * i + 2] = static_cast<uint8_t>(i);
                image->palette[4 * i + 3] = 255;
            }
        }
    }
    (void)ext;
    Unlock(raster, locks);
    return 1;
}

int32_t QfD3D9RasterSetFromImage(void* rasterOut, void* imageIn, int32_t) {
    auto* raster = static_cast<QfRaster*>(rasterOut);
    const auto* source = static_cast<const QfImage*>(imageIn);
    QfRaster* top = QfD3D9TopRaster(raster);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(top);
    // Compression is judged on the top raster, whose extension is also the one updated below.
    if (QfD3D9RasterIsCompressed(top)) {
        Fail(qfERRDRIVER, "Conversion to compressed rasters is not supported.");
        return 0;
    }
    if (QfD3D9RasterType(raster) == qfRASTERTYPENORMAL) {
        // For a normal raster, alpha follows the format the image itself would choose, looked up
        // by its pixel-format nibble.
        const int32_t chosen = QfD3D9ImageRasterFormatChoose(source);
        ext->hasAlpha = static_cast<uint8_t>(QfD3D9RasterFormats[(chosen >> 8) & 0x0F].alpha);
    } else if (ext->d3dFormat == D3DFMT_P8) {
        // A P8 raster has alpha only when its format code is 8888's.
        ext->hasAlpha = QfD3D9RasterFormatCode(raster) == (qfRASTERFORMAT8888 >> 8) ? 1 : 0;
    } else {
        ext->hasAlpha = QfD3D9FormatInfoGet(ext->d3dFormat).alpha;
    }
    if (ext->hasAlpha) MarkAlpha(raster, ext);
    Locks locks;
    // Level 0 is locked here only when the caller holds no write lock. The palette lock that
    // follows undoes this lock if it fails.
    if (!(raster->privateFlags & qfRASTERLOCKEDWRITE)) {
        if (QfD3D9RasterLevelLock(raster, 0, kWriteDiscard) == nullptr) return 0;
        locks.pixels = true;
    }
    if (IsPalettised(raster) && !(raster->privateFlags & qfRASTERPALETTELOCKEDWRITE)) {
        if (QfD3D9RasterPaletteLock(raster, kWriteDiscard) == nullptr) {
            Unlock(raster, locks);
            return 0;
        }
        locks.palette = true;
    }
    // The image is resampled to the locked level's size.
    QfImage* resampled = nullptr;
    const QfImage* image = source;
    // The image is resampled to the raster's size first, so the writers below copy a full level. A
    // 300x200 image becomes 256x256 for a 256x256 level.
    if (source->width != raster->width || source->height != raster->height) {
        resampled = QfImageCreateResampled(source, raster->width, raster->height);
        if (resampled == nullptr) {
            Unlock(raster, locks);
            return 0;
        }
        image = resampled;
    }
    int32_t ok = 1;
    // The writer is chosen by raster depth. Depths 64 and 128 write nothing and still answer 1.
    switch (raster->depth) {
        case 4:
        case 8: ok = Write8(raster, image, ext); break;
        case 16: ok = Write16(raster, image, ext); break;
        case 24:
        case 32: ok = Write32(raster, image, ext); break;
        case 64:
        case 128: break;
        default: Fail(qfERRRASTERDEPTHCONVERT, "Raster depth not served"); ok = 0; break;
    }
    // The resampled copy is freed before unlocking, on every path that made one.
    if (resampled != nullptr) QfImageDestroy(resampled);
    Unlock(raster, locks);
    return ok;
}
