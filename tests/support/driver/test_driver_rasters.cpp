// Rasters of the headless test driver: every raster gets its pixels (one
// buffer per mip level) and palette from system memory.
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/rasters/raster.h"
#include "tests/support/driver/test_driver.h"
#include "tests/support/driver/test_driver_internal.h"

namespace {

// One mip level. Its stride is width times bytes per pixel, and its pixels hold stride times
// height bytes, zero-filled when the raster is created.
struct Level {
    int32_t width;
    int32_t height;
    int32_t stride;
    std::vector<uint8_t> pixels;
};

// Pixel and palette storage for one raster. Level 0 is the full-size level, and each later level
// halves both sides. The palette stays empty unless a palettised format bit was set at creation.
struct Surface {
    std::vector<Level> levels;
    std::vector<uint8_t> palette;  // 4 bytes per entry
};

// Each live raster's storage, keyed by the raster's address. The function-local static is built on
// first use and lives for the whole program, so rasters stay registered across tests until
// ForgetRasters clears them.
std::map<const QfRaster*, Surface>& Surfaces() {
    static std::map<const QfRaster*, Surface> surfaces;
    return surfaces;
}

// When set, ImageFindRasterFormat answers with this width, height and depth instead of the
// image's, and ORs in its format flags. It is cleared by ForgetRasters or by passing null to
// QfTestDriverScriptRasterFormat.
std::optional<QfTestDriverRasterFormatAnswer>& ScriptedFormat() {
    static std::optional<QfTestDriverRasterFormatAnswer> answer;
    return answer;
}

// RasterCreate refuses to allocate a raster with either side above this many pixels.
constexpr int32_t largestSide = 16384;

// The last image handed to raster-from-image, as 32-bit pixels.
QfTestDriverImage& LastImage() {
    static QfTestDriverImage image;
    return image;
}

// Every captured image is appended here in upload order, so a test can inspect all uploads since
// the last forget, not only the latest.
std::vector<QfTestDriverImage>& ImageHistory() {
    static std::vector<QfTestDriverImage> images;
    return images;
}

// Starts true, and ForgetRasters sets it back to true, so each test captures unless it switches
// capture off.
bool& CapturingImages() {
    static bool capturing = true;
    return capturing;
}

// Copies the image into LastImage as RGBA bytes, then appends it to the history. Depth-32 pixels
// are copied as they stand, and other depths are looked up in the palette, one index byte per
// pixel. The palette copied holds 4 << depth bytes, e.g. 1024 bytes (256 entries) at depth 8 or 64
// bytes at depth 4.
void CaptureImage(const QfImage* image) {
    if (!CapturingImages()) return;
    QfTestDriverImage& out = LastImage();
    // The rgba bytes are appended with insert, so the previous capture must be wiped first or its
    // pixels would come first.
    out = QfTestDriverImage{};
    out.width = image->width;
    out.height = image->height;
    out.depth = image->depth;
    if (image->palette && image->depth <= 8) {
        out.palette.assign(image->palette, image->palette + (size_t{4} << image->depth));
    }
    if (image->pixels) {
        for (int32_t y = 0; y < image->height; ++y) {
            const uint8_t* from = image->pixels + static_cast<size_t>(y) * image->stride;
            for (int32_t x = 0; x < image->width; ++x) {
                const uint8_t* colour = image->depth == 32 ? from + 4 * x : image->palette + 4 * from[x];
                out.rgba.insert(out.rgba.end(), colour, colour + 4);
            }
        }
    }
    // Pushes a copy taken after LastImage is complete, so history and LastImage agree on the
    // latest image.
    ImageHistory().push_back(out);
}

// Maps the format code in the low nibble to bits per pixel. Codes not listed give 0, which
// ResolveFormat treats as unserved.
int32_t DepthOfFormat(int32_t code) {
    switch (code) {
        case 1: case 2: case 3: case 7: case 10: return 16;
        case 4: return 8;
        case 5: case 6: case 8: case 9: return 32;
        default: return 0;
    }
}

// Picks the pixel format and depth the way a device would: the asked format
// when it is one we know, else one that fits the type and depth.
bool ResolveFormat(const QfRaster* raster, int32_t type, int32_t formatBits, int32_t* code,
                   int32_t* depth) {
    *code = formatBits & 0xF;
    // The palette bits win over the code: the depth is 8 or 4 whatever the low nibble says.
    if (formatBits & qfRASTERFORMATBYTEPAL8) {
        *depth = 8;
    } else if (formatBits & qfRASTERFORMATBYTEPAL4) {
        *depth = 4;
    } else if (*code == 0) {
        // Code 0 asks for a default. A z-buffer gets 7 at raster depth 16 and 8 otherwise; any
        // other type gets 2, 4 or 5 by depth 16, 8 or anything else. For example, a depth-24
        // texture becomes code 5, which is 32 bits.
        if (type == qfRASTERTYPEZBUFFER) {
            *code = raster->depth == 16 ? 7 : 8;
        } else if (raster->depth == 16) {
            *code = 2;
        } else if (raster->depth == 8) {
            *code = 4;
        } else {
            *code = 5;
        }
        *depth = DepthOfFormat(*code);
    } else {
        *depth = DepthOfFormat(*code);
        // An explicit code outside DepthOfFormat's table is refused, and RasterCreate then records
        // a format error.
        if (*depth == 0) return false;
    }
    // A palettised raster given no code still gets code 5, so its format byte always carries a
    // non-zero code beside the palette bits.
    if ((formatBits & (qfRASTERFORMATBYTEPAL8 | qfRASTERFORMATBYTEPAL4)) && *code == 0) *code = 5;
    return true;
}

// Zero or below means the level count is derived from the raster's size. Tests set it through
// QfTestDriverScriptMipLevelCount.
int32_t& ScriptedLevelCount() {
    static int32_t count = 0;
    return count;
}

// Gives one level unless a mipmap bit is set; otherwise counts halvings of the larger side down to
// 1. For example, 256x64 gives 256, 128, 64, 32, 16, 8, 4, 2, 1, which is 9 levels.
int32_t LevelCount(int32_t width, int32_t height, int32_t formatBits) {
    if (!(formatBits & (qfRASTERFORMATBYTEMIPMAP | qfRASTERFORMATBYTEAUTOMIPMAP))) return 1;
    if (ScriptedLevelCount() > 0) return ScriptedLevelCount();
    int32_t side = width > height ? width : height;
    int32_t count = 1;
    while (side > 1) {
        side >>= 1;
        ++count;
    }
    return count;
}

// Returns null for a raster that was never created, was destroyed, or was dropped by
// ForgetRasters.
Surface* Find(const void* raster) {
    auto found = Surfaces().find(static_cast<const QfRaster*>(raster));
    return found == Surfaces().end() ? nullptr : &found->second;
}

}  // namespace

namespace qf_test_driver {

// number packs the raster type in its low bits, the format byte in bits 8 to 15, and creation
// flags such as qfRASTERDONTALLOCATE. Returns 1 on success and 0 on refusal.
int32_t RasterCreate(void*, void* in, int32_t number) {
    auto* raster = static_cast<QfRaster*>(in);
    if (!raster) return 0;
    const int32_t type = number & qfRASTERTYPEMASK;
    const int32_t formatBits = (number >> 8) & 0xFF;
    int32_t code = 0;
    int32_t depth = 0;
    if (!ResolveFormat(raster, type, formatBits, &code, &depth)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERFORMAT, "Format not served"));
        return 0;
    }
    const bool allocate = !(number & qfRASTERDONTALLOCATE);
    // The size check applies only when allocating. A raster created with qfRASTERDONTALLOCATE
    // still gets a map entry, but with no levels and no palette.
    if (allocate && (raster->width <= 0 || raster->height <= 0 || raster->width > largestSide ||
                     raster->height > largestSide)) {
        return 0;
    }
    raster->type = static_cast<uint8_t>(type);
    // Keeps bits 3 to 7 of number as the raster's public flags.
    raster->flags = static_cast<uint8_t>(number & 0xF8);
    raster->privateFlags = 0;
    // The format byte is the resolved code in the low nibble plus the caller's high-nibble format
    // bits (mipmap, palette and so on).
    raster->format = static_cast<uint8_t>(code | (formatBits & 0xF0));
    raster->depth = depth;
    raster->stride = 0;

    Surface surface;
    if (allocate) {
        // Depth 4 rounds up to one byte per pixel; 8, 16 and 32 give 1, 2 and 4.
        const int32_t bytesPerPixel = depth >= 8 ? depth / 8 : 1;
        const int32_t levels = LevelCount(raster->width, raster->height, formatBits);
        for (int32_t i = 0; i < levels; ++i) {
            Level level;
            // Each side is shifted separately and clamped at 1. For example, in a 256x64 raster,
            // level 7 is 2 wide, and its height 64 >> 7 = 0 becomes 1.
            level.width = raster->width >> i > 0 ? raster->width >> i : 1;
            level.height = raster->height >> i > 0 ? raster->height >> i : 1;
            level.stride = level.width * bytesPerPixel;
            level.pixels.assign(static_cast<size_t>(level.stride) * static_cast<size_t>(level.height),
                                0);
            surface.levels.push_back(std::move(level));
        }
        raster->stride = surface.levels[0].stride;
        // If both palette bits are set, the 16-entry assignment on the next line runs last and
        // decides the size.
        if (formatBits & qfRASTERFORMATBYTEPAL8) surface.palette.assign(256 * 4, 0);
        if (formatBits & qfRASTERFORMATBYTEPAL4) surface.palette.assign(16 * 4, 0);
    }
    // operator[] replaces any surface still held for the same address.
    Surfaces()[raster] = std::move(surface);
    return 1;
}

// Erasing an address that has no surface does nothing, and the call still returns 1.
int32_t RasterDestroy(void*, void* in, int32_t) {
    Surfaces().erase(static_cast<const QfRaster*>(in));
    return 1;
}

// The level comes from bits 8 to 15 and the lock mode from the low byte. The raster's width,
// height, stride and pixels are swapped for the level's, and the originals are saved for
// RasterUnlock to restore, so a second lock before an unlock is refused.
int32_t RasterLock(void* out, void* in, int32_t number) {
    auto* raster = static_cast<QfRaster*>(in);
    Surface* surface = Find(raster);
    const int32_t level = (number >> 8) & 0xFF;
    // The level is masked to 0 to 255, so only the upper bound needs checking.
    if (!surface || level >= static_cast<int32_t>(surface->levels.size()) ||
        (raster->privateFlags & (qfRASTERLOCKEDREAD | qfRASTERLOCKEDWRITE))) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERLOCK, "Raster cannot be locked"));
        return 0;
    }
    Level& chosen = surface->levels[static_cast<size_t>(level)];
    raster->savedWidth = raster->width;
    raster->savedHeight = raster->height;
    raster->savedStride = raster->stride;
    raster->savedPixels = raster->pixels;
    raster->width = chosen.width;
    raster->height = chosen.height;
    raster->stride = chosen.stride;
    raster->pixels = chosen.pixels.data();
    const int32_t mode = number & 0xFF;
    uint8_t lockFlags = 0;
    if (mode & qfRASTERLOCKWRITE) lockFlags |= qfRASTERLOCKEDWRITE;
    // A lock that asks for neither read nor write counts as a read lock, so the raster always ends
    // up marked as locked.
    if ((mode & qfRASTERLOCKREAD) || !lockFlags) lockFlags |= qfRASTERLOCKEDREAD;
    raster->privateFlags |= lockFlags;
    // The pointer handed out points into the level's vector and stays valid until the raster is
    // destroyed, re-created or forgotten.
    if (out) *static_cast<uint8_t**>(out) = raster->pixels;
    return 1;
}

// Restores the fields RasterLock saved and clears both lock bits. Without a lock, the saved fields
// would be stale, so the call is refused with an error.
int32_t RasterUnlock(void*, void* in, int32_t) {
    auto* raster = static_cast<QfRaster*>(in);
    if (!raster || !(raster->privateFlags & (qfRASTERLOCKEDREAD | qfRASTERLOCKEDWRITE))) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERNOTLOCKED, "Raster not locked"));
        return 0;
    }
    raster->width = raster->savedWidth;
    raster->height = raster->savedHeight;
    raster->stride = raster->savedStride;
    raster->pixels = raster->savedPixels;
    raster->privateFlags &= static_cast<uint8_t>(~(qfRASTERLOCKEDREAD | qfRASTERLOCKEDWRITE));
    return 1;
}

// Hands out the surface's own palette. It returns 0 without recording an error when the raster has
// no palette, including rasters created without allocation.
int32_t RasterLockPalette(void* out, void* in, int32_t number) {
    auto* raster = static_cast<QfRaster*>(in);
    Surface* surface = Find(raster);
    if (!surface || surface->palette.empty()) return 0;
    raster->palette = surface->palette.data();
    raster->privateFlags |= qfRASTERPALETTELOCKED;
    if (number & qfRASTERLOCKWRITE) raster->privateFlags |= qfRASTERPALETTELOCKEDWRITE;
    if (out) *static_cast<uint8_t**>(out) = raster->palette;
    return 1;
}

// Clears the pointer and both palette lock bits without checking that the palette was locked.
int32_t RasterUnlockPalette(void*, void* in, int32_t) {
    auto* raster = static_cast<QfRaster*>(in);
    if (!raster) return 0;
    raster->palette = nullptr;
    raster->privateFlags &= static_cast<uint8_t>(~(qfRASTERPALETTELOCKED | qfRASTERPALETTELOCKEDWRITE));
    return 1;
}

// Answers 0 levels for a raster created with qfRASTERDONTALLOCATE.
int32_t RasterGetMipLevels(void* out, void* in, int32_t) {
    Surface* surface = Find(in);
    if (!surface || !out) return 0;
    *static_cast<int32_t*>(out) = static_cast<int32_t>(surface->levels.size());
    return 1;
}

// A 32-bit image of a 32-bit raster's size gets level 0's pixels; other
// images are answered untouched.
int32_t ImageFromRaster(void* out, void* in, int32_t) {
    auto* image = static_cast<QfImage*>(out);
    const auto* raster = static_cast<const QfRaster*>(in);
    Surface* surface = Find(in);
    if (!image || !surface) return 0;
    // Each row copies top.stride bytes, which is width times 4 and so matches the image's row
    // width at depth 32.
    if (image->depth == 32 && image->pixels && raster->depth == 32 && !surface->levels.empty() &&
        surface->levels[0].width == image->width && surface->levels[0].height == image->height) {
        const Level& top = surface->levels[0];
        for (int32_t y = 0; y < image->height; ++y) {
            std::memcpy(image->pixels + static_cast<size_t>(y) * image->stride,
                        top.pixels.data() + static_cast<size_t>(y) * top.stride, static_cast<size_t>(top.stride));
        }
    }
    return 1;
}

// Every image is captured, even when the raster is not write-locked. Pixels are written only under
// a write lock, and RasterLock has set width and height to the locked level's, so the image must
// match that level's size. Only depth-32 rasters receive pixels, with palettised images expanded
// through their palette.
int32_t RasterFromImage(void* out, void* in, int32_t) {
    auto* raster = static_cast<QfRaster*>(out);
    const auto* image = static_cast<const QfImage*>(in);
    if (!image || !Find(raster)) return 0;
    CaptureImage(image);
    if (!(raster->privateFlags & qfRASTERLOCKEDWRITE)) return 1;
    if (image->width != raster->width || image->height != raster->height) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRIMAGESIZES, "Image size differs from the level's"));
        return 0;
    }
    if (raster->depth != 32 || !image->pixels) return 1;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* from = image->pixels + static_cast<size_t>(y) * image->stride;
        uint8_t* to = raster->pixels + static_cast<size_t>(y) * raster->stride;
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t* colour = image->depth == 32 ? from + 4 * x : image->palette + 4 * from[x];
            std::memcpy(to + 4 * x, colour, 4);
        }
    }
    return 1;
}

int32_t ImageFindRasterFormat(void* out, void* in, int32_t number) {
    auto* raster = static_cast<QfRaster*>(out);
    const auto* image = static_cast<const QfImage*>(in);
    if (!raster || !image) return 0;
    raster->width = image->width;
    raster->height = image->height;
    // Depth must be set before ResolveFormat, which reads raster->depth to choose a default for
    // code 0.
    raster->depth = image->depth;
    int32_t formatBits = (number >> 8) & 0xFF;
    if (const auto& scripted = ScriptedFormat()) {
        raster->width = scripted->width;
        raster->height = scripted->height;
        raster->depth = scripted->depth;
        // Scripted flags are ORed with the caller's, so a script can add format bits but not
        // remove them.
        formatBits |= (scripted->formatFlags >> 8) & 0xFF;
    }
    int32_t code = 0;
    int32_t depth = 0;
    if (!ResolveFormat(raster, number & qfRASTERTYPEMASK, formatBits, &code, &depth)) return 0;
    raster->type = static_cast<uint8_t>(number & qfRASTERTYPEMASK);
    raster->format = static_cast<uint8_t>(code | (formatBits & 0xF0));
    raster->depth = depth;
    return 1;
}

// Returns every piece of shared state to its starting value, so the next test sees no rasters, no
// captured images and no scripts.
void ForgetRasters() {
    Surfaces().clear();
    LastImage() = QfTestDriverImage{};
    CapturingImages() = true;
    ImageHistory().clear();
    ScriptedFormat().reset();
    ScriptedLevelCount() = 0;
}

}  // namespace qf_test_driver

const QfTestDriverImage& QfTestDriverLastImage() { return LastImage(); }

const std::vector<QfTestDriverImage>& QfTestDriverImages() { return ImageHistory(); }

void QfTestDriverCaptureImages(bool capture) { CapturingImages() = capture; }

void QfTestDriverForgetImages() {
    ImageHistory().clear();
    LastImage() = QfTestDriverImage{};
}

// Counts rasters created and not yet destroyed, which lets a test see what it has failed to
// release.
int32_t QfTestDriverRasterCount() { return static_cast<int32_t>(Surfaces().size()); }

// Reads a level directly, without locking. It returns null for an unknown raster or a level out of
// range, and skips any size pointer passed as null.
uint8_t* QfTestDriverRasterLevel(const QfRaster* raster, int32_t level, int32_t* width,
                                 int32_t* height, int32_t* stride) {
    Surface* surface = Find(raster);
    if (!surface || level < 0 || level >= static_cast<int32_t>(surface->levels.size())) {
        return nullptr;
    }
    Level& chosen = surface->levels[static_cast<size_t>(level)];
    if (width) *width = chosen.width;
    if (height) *height = chosen.height;
    if (stride) *stride = chosen.stride;
    return chosen.pixels.data();
}

void QfTestDriverScriptRasterFormat(const QfTestDriverRasterFormatAnswer* answer) {
    if (answer) {
        ScriptedFormat() = *answer;
    } else {
        ScriptedFormat().reset();
    }
}

// Zero or a negative count returns LevelCount to deriving the count from the raster's size.
void QfTestDriverScriptMipLevelCount(int32_t count) { ScriptedLevelCount() = count; }
