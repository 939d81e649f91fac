// Colours to and from pixels: the engine's raster formats and the per-
// Direct3D-format packers and unpackers. Channels widen by shifting only.
#include "graphics/d3d9/rasters/pixel_convert.h"

#include "graphics/core/engine/error.h"
#include "graphics/core/rasters/raster.h"

namespace {

// Low byte of a value; Set relies on this, so callers may pass values with higher bits still
// present.
inline uint8_t B(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }

// Stores R, G, B, A, each truncated to its low byte, so for example p >> 8 yields the second byte
// of p.
void Set(uint8_t* c, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    c[0] = B(r);
    c[1] = B(g);
    c[2] = B(b);
    c[3] = B(a);
}

// Weights 30, 59 and 11 add up to 100, so Lum / 100 stays in 0 to 255, and the largest Lum is
// 25500.
uint32_t Lum(const uint8_t* c) { return c[0] * 30u + c[1] * 59u + c[2] * 11u; }

void UnA8R8G8B8(uint8_t* c, uint32_t p) { Set(c, p >> 16, p >> 8, p, p >> 24); }
void UnX8R8G8B8(uint8_t* c, uint32_t p) { Set(c, p >> 16, p >> 8, p, 255); }
// Channels widen by shifting only, so low bits stay zero: p = 0xFFFF gives R 0xF8, G 0xFC, B 0xF8,
// not 255.
void UnR5G6B5(uint8_t* c, uint32_t p) { Set(c, (p >> 8) & 0xF8, (p >> 3) & 0xFC, p << 3, 255); }
void UnX1R5G5B5(uint8_t* c, uint32_t p) { Set(c, (p >> 7) & 0xF8, (p >> 2) & 0xF8, p << 3, 255); }
void UnA1R5G5B5(uint8_t* c, uint32_t p) {
    // The top bit gives alpha of either 255 or 0.
    Set(c, (p >> 7) & 0xF8, (p >> 2) & 0xF8, p << 3, (p & 0x8000) ? 255 : 0);
}
void UnA4R4G4B4(uint8_t* c, uint32_t p) {
    // An alpha nibble of 0xF becomes 255 and any other is shifted up: 0xF000 gives alpha 255,
    // 0x8000 gives 0x80.
    Set(c, (p >> 4) & 0xF0, p & 0xF0, p << 4, (p & 0xF000) == 0xF000 ? 255 : (p >> 8) & 0xF0);
}
// Green masks with 0xFC and then shifts by 3; its bits 2 to 4 land in bits 5 to 7, and the red
// bits move past the byte and are dropped by Set.
void UnR3G3B2(uint8_t* c, uint32_t p) { Set(c, p & 0xE0, (p & 0xFC) << 3, p << 6, 255); }
void UnA8(uint8_t* c, uint32_t p) { Set(c, 255, 255, 255, p); }
// Same colour bits as R3G3B2, with alpha taken from the second byte.
void UnA8R3G3B2(uint8_t* c, uint32_t p) { Set(c, p & 0xE0, (p & 0xFC) << 3, p << 6, p >> 8); }
void UnX4R4G4B4(uint8_t* c, uint32_t p) { Set(c, (p >> 4) & 0xF0, p & 0xF0, p << 4, 255); }
void UnA8B8G8R8(uint8_t* c, uint32_t p) { Set(c, p, p >> 8, p >> 16, p >> 24); }
void UnX8B8G8R8(uint8_t* c, uint32_t p) { Set(c, p, p >> 8, p >> 16, 255); }
void UnL8(uint8_t* c, uint32_t p) { Set(c, p, p, p, 255); }
void UnA8L8(uint8_t* c, uint32_t p) { Set(c, p, p, p, p >> 8); }
// A low byte of 240 or more (alpha nibble 0xF) gives alpha 255; for example, 0xF3 gives luminance
// 0x30 and alpha 255.
void UnA4L4(uint8_t* c, uint32_t p) { Set(c, p << 4, p << 4, p << 4, B(p) < 240 ? p & 0xF0 : 255); }
// U goes to red and V to green; blue is 0.
void UnV8U8(uint8_t* c, uint32_t p) { Set(c, p, p >> 8, 0, 255); }
// Red takes the 5-bit U, green the 5-bit V and blue the 6-bit L from bits 10 to 15, each shifted
// to the top of its byte.
void UnL6V5U5(uint8_t* c, uint32_t p) { Set(c, p << 3, (p >> 2) & 0xF8, (p >> 8) & 0xFC, 255); }
// Bits 8 to 15, the high byte of the 16-bit value, fill all three colour channels.
void UnL16(uint8_t* c, uint32_t p) { Set(c, p >> 8, p >> 8, p >> 8, 255); }

uint32_t PkA8R8G8B8(const uint8_t* c) {
    return static_cast<uint32_t>(c[3]) << 24 | static_cast<uint32_t>(c[0]) << 16 | c[1] << 8 | c[2];
}
uint32_t PkX8R8G8B8(const uint8_t* c) { return 0xFF000000u | static_cast<uint32_t>(c[0]) << 16 | c[1] << 8 | c[2]; }
// Truncates each channel to its top bits: white (255, 255, 255) packs to 0xFFFF.
uint32_t PkR5G6B5(const uint8_t* c) { return (c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3; }
uint32_t PkX1R5G5B5(const uint8_t* c) { return (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3; }
uint32_t PkA1R5G5B5(const uint8_t* c) { return (c[3] >> 7) << 15 | PkX1R5G5B5(c); }
uint32_t PkA4R4G4B4(const uint8_t* c) { return (c[3] >> 4) << 12 | (c[0] >> 4) << 8 | (c[1] >> 4) << 4 | c[2] >> 4; }
// Alpha fills the second byte, and red keeps its top 3 bits in place at bits 5 to 7.
uint32_t PkA8R3G3B2(const uint8_t* c) { return c[3] << 8 | (c[0] & 0xE0) | (c[1] >> 5) << 2 | c[2] >> 6; }
// The unused nibble is set to 0xF. Green needs no shift, because its top nibble already sits at
// bits 4 to 7.
uint32_t PkX4R4G4B4(const uint8_t* c) { return 0xF000u | (c[0] >> 4) << 8 | (c[1] & 0xF0) | c[2] >> 4; }
uint32_t PkA8B8G8R8(const uint8_t* c) {
    return static_cast<uint32_t>(c[3]) << 24 | static_cast<uint32_t>(c[2]) << 16 | c[1] << 8 | c[0];
}
uint32_t PkX8B8G8R8(const uint8_t* c) { return 0xFF000000u | static_cast<uint32_t>(c[2]) << 16 | c[1] << 8 | c[0]; }
// Luminance is scaled by alpha: white at alpha 128 gives 255 * 128 / 255 = 128.
uint32_t PkL8(const uint8_t* c) { return (Lum(c) / 100) * c[3] / 255; }
// Luminance goes in the low byte and alpha in the high byte, with no scaling by alpha.
uint32_t PkA8L8(const uint8_t* c) { return Lum(c) / 100 | c[3] << 8; }
uint32_t PkV8U8(const uint8_t* c) { return c[0] | c[1] << 8; }
// Mirrors UnL6V5U5: the top 6 bits of blue become L, green becomes V and red becomes U.
uint32_t PkL6V5U5(const uint8_t* c) { return (c[2] >> 2) << 10 | (c[1] >> 3) << 5 | c[0] >> 3; }
// Lum * alpha / 25500 falls in 0 to 255, and multiplying by 255 spreads it to 0 to 65025; opaque
// white gives 65025.
uint32_t PkL16(const uint8_t* c) { return (Lum(c) * c[3] / 25500) * 255; }

}  // namespace

// Returns null for any format not listed. Formats 27, 28 and 52 have an unpacker here but no
// packer below.
QfD3D9PixelUnpacker QfD3D9PixelUnpackerFind(uint32_t format) {
    switch (format) {
        case 21: return UnA8R8G8B8;
        case 22: return UnX8R8G8B8;
        case 23: return UnR5G6B5;
        case 24: return UnX1R5G5B5;
        case 25: return UnA1R5G5B5;
        case 26: return UnA4R4G4B4;
        case 27: return UnR3G3B2;
        case 28: return UnA8;
        case 29: return UnA8R3G3B2;
        case 30: return UnX4R4G4B4;
        // Each paired case shares one byte order.
        case 32:
        case 63: return UnA8B8G8R8;
        case 33:
        case 62: return UnX8B8G8R8;
        case 50: return UnL8;
        case 51: return UnA8L8;
        case 52: return UnA4L4;
        case 60:
        case 117: return UnV8U8;
        case 61: return UnL6V5U5;
        case 81: return UnL16;
        default: return nullptr;
    }
}

QfD3D9PixelPacker QfD3D9PixelPackerFind(uint32_t format) {
    switch (format) {
        case 21: return PkA8R8G8B8;
        case 22: return PkX8R8G8B8;
        case 23: return PkR5G6B5;
        case 24: return PkX1R5G5B5;
        case 25: return PkA1R5G5B5;
        case 26: return PkA4R4G4B4;
        case 29: return PkA8R3G3B2;
        case 30: return PkX4R4G4B4;
        case 32:
        case 63: return PkA8B8G8R8;
        case 33:
        case 62: return PkX8B8G8R8;
        case 50: return PkL8;
        case 51: return PkA8L8;
        case 60:
        case 117: return PkV8U8;
        case 61: return PkL6V5U5;
        case 81: return PkL16;
        default: return nullptr;
    }
}

// Picks the packer from bits 8 to 11 of the flags, with 0 and 5 both packing to 8888. Case 4
// computes the same alpha-scaled luminance as PkL8. An unknown code records an error, leaves the
// output untouched and returns 0.
int32_t QfD3D9RGBToPixel(void* pixelOut, void* colourIn, int32_t formatFlags) {
    const auto* c = static_cast<const uint8_t*>(colourIn);
    uint32_t p = 0;
    switch ((formatFlags >> 8) & 0x0F) {
        case 0:
        case 5: p = PkA8R8G8B8(c); break;
        case 1: p = PkA1R5G5B5(c); break;
        case 2: p = PkR5G6B5(c); break;
        case 3: p = PkA4R4G4B4(c); break;
        case 4: p = ((c[0] * 30u + c[1] * 59u + c[2] * 11u) / 100) * c[3] / 255; break;
        case 6: p = PkX8R8G8B8(c); break;
        case 10: p = PkX1R5G5B5(c); break;
        default: QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERFORMAT, "Pixel format not served")); return 0;
    }
    *static_cast<uint32_t*>(pixelOut) = p;
    return 1;
}

// A palette flag means the pixel is an entry whose bytes are copied from the low byte up as R, G,
// B, A. Otherwise only codes 1 to 6 and 10 are served, and case 4 keeps only the low byte.
int32_t QfD3D9PixelToRGB(void* colourOut, void* pixelIn, int32_t formatFlags) {
    auto* c = static_cast<uint8_t*>(colourOut);
    const uint32_t p = *static_cast<const uint32_t*>(pixelIn);
    if (formatFlags & qfRASTERFORMATPAL8) {
        c[0] = B(p);
        c[1] = B(p >> 8);
        c[2] = B(p >> 16);
        c[3] = B(p >> 24);
        return 1;
    }
    switch ((formatFlags >> 8) & 0x0F) {
        case 1: UnA1R5G5B5(c, p); return 1;
        case 2: UnR5G6B5(c, p); return 1;
        case 3: UnA4R4G4B4(c, p); return 1;
        case 4: UnL8(c, p & 0xFF); return 1;
        case 5: UnA8R8G8B8(c, p); return 1;
        case 6: UnX8R8G8B8(c, p); return 1;
        case 10: UnX1R5G5B5(c, p); return 1;
        default: QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERFORMAT, "Pixel format not served")); return 0;
    }
}
