#pragma once
// graphics/core/images/ holds picture records, formats, resampling, palettes
// and their chunks.
//
// Images: pictures in system memory (depth 4 or 8 palettised, one index per
// byte, or 32 with red, green, blue, alpha bytes), the form file readers
// produce and the driver converts to and from rasters. Errors are recorded
// through error.h with plug-in id 0 (generic codes).
#include <cstdint>

struct QfStream;
struct QfPluginRegistry;

enum : uint32_t {
    qfIMAGEOWNSPIXELS = 0x1,
    qfIMAGEGAMMACORRECTED = 0x2,  // gamma has been applied
};

struct QfImage {
    uint32_t flags;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t stride;
    uint8_t* pixels;
    uint8_t* palette;  // 4 bytes per entry: red, green, blue, alpha
};

// Plug-in registry of images (extensions follow the record).
extern QfPluginRegistry QfImageRegistry;

// Memory hints: image records and their pixel blocks.
constexpr uint32_t qfIMAGEHINT = 0x30018;

// Row stride of an image of the depth and width: bytes per pixel (1 for
// depths 4 and 8, 4 for 32) times width, rounded up to a multiple of 4.
// Answers -1 when the stride would not fit 32 bits.
int32_t QfImageComputeStride(int32_t width, int32_t depth);

// A header without pixels (flags 0, pixels and palette null), or null.
QfImage* QfImageCreate(int32_t width, int32_t height, int32_t depth);
// Frees the owned pixel block and the record. Answers 1.
int32_t QfImageDestroy(QfImage* image);
// Allocates rows and, for depths 4 and 8, the palette behind them in one
// block the image owns. Null with 0x80000013 when the block cannot be made,
// 0x80000008 for a depth other than 4, 8, 32 or a size that does not fit.
QfImage* QfImageAllocatePixels(QfImage* image);
QfImage* QfImageFreePixels(QfImage* image);

// Alpha of each palette entry (depths 4, 8) or pixel (32) := max(r, g, b).
QfImage* QfImageAlphaFromIntensity(QfImage* image);
// Alpha of each pixel := the mask's alpha; a palettised image becomes 32-bit
// first. Null with 0x8000000A for different sizes, 0x80000009 for a depth
// this cannot handle (the image is left as it was).
QfImage* QfImageApplyMask(QfImage* image, const QfImage* mask);

// Equal depths: palette and rows copied. Answers 1.
int32_t QfImageCopyPixels(QfImage* destination, const QfImage* source);
// Depth pairs (4, 8), (4, 32), (8, 32); equal depths do nothing. Answers 1,
// or 0 with 0x80000009 for another pair.
int32_t QfImageConvertPixels(QfImage* destination, const QfImage* source);
// Copy or conversion; the destination takes the source's gamma flag.
QfImage* QfImageCopy(QfImage* destination, const QfImage* source);

// Reads the body of an image chunk (the stream just inside the 0x18
// container). Null on any failure, with nothing left allocated.
QfImage* QfImageStreamRead(QfStream* stream);

// Gamma of palette entries (depths 4, 8) or pixels (32) through the module's
// table; sets the gamma flag without looking at it first. Null with
// 0x80000016 when the palette or pixels are missing, 0x80000008 for another
// depth.
QfImage* QfImageApplyGamma(QfImage* image);
