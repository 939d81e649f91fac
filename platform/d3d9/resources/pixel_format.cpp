/*
 * Converts pixels between the stored bytes of Direct3D formats and 32-bit ARGB colours, and reads
 * and writes depth and stencil values. FindPixelFormat looks formats up in a table whose rows also
 * carry span routines for unpacking, packing and filling rows. The 32-bit ARGB/XRGB and 16-bit
 * packed formats get dedicated loops, and L8 a direct unpack; the rest go through ReadPixel and
 * WritePixel. Those two first try the packed-ARGB layout switch and fall back to per-format cases
 * for luminance, alpha and palette formats. Load and Store treat pixel bytes as little-endian.
 */
#include "platform/d3d9/resources/pixel_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qfd3d9 {
namespace {


// Widens an n-bit channel to 8 bits by repeating its bits.
DWORD Widen(DWORD value, int bits) {
    // Channels of 8 bits or more keep their top 8; for example, a 10-bit 1023 gives 1023 >> 2 =
    // 255.
    if (bits >= 8) return value >> (bits - 8);
    DWORD out = 0;
    int filled = 0;
    // Narrower channels are repeated until at least 8 bits are filled, then the surplus low bits
    // are dropped: 5-bit 0x1F gives 0x3FF >> 2 = 0xFF, and 3-bit 101 gives 101101101 >> 1 =
    // 10110110.
    while (filled < 8) {
        out = (out << bits) | value;
        filled += bits;
    }
    return out >> (filled - 8);
}

// Truncates to the top bits: 0xFF to 5 bits is 0x1F, and 0x07 to 5 bits is 0.
DWORD Narrow(DWORD value8, int bits) { return value8 >> (8 - bits); }

DWORD Channel(D3DCOLOR argb, int shift) { return (argb >> shift) & 0xFF; }

D3DCOLOR Pack(DWORD a, DWORD r, DWORD g, DWORD b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// The first byte is the lowest; Store is the inverse.
DWORD Load(const BYTE* p, int bytes) {
    DWORD v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<DWORD>(p[i]) << (8 * i);
    return v;
}

void Store(BYTE* p, int bytes, DWORD v) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Layout of a packed ARGB format: bit widths and shifts of a, r, g, b.
struct Packed {
    // Bytes Load and Store move per pixel, from 1 to 4.
    int bytes;
    // A width of 0 means the channel is absent; an absent alpha reads as 0xFF.
    int aBits, aShift, rBits, rShift, gBits, gShift, bBits, bShift;
};

bool PackedLayout(D3DFORMAT format, Packed* out) {
    switch (format) {
    // Fields in order are bytes, then the width and shift of a, r, g and b; for example, R5G6B5
    // puts red in bits 11-15, green in 5-10 and blue in 0-4.
    case D3DFMT_A8R8G8B8: *out = {4, 8, 24, 8, 16, 8, 8, 8, 0}; return true;
    case D3DFMT_X8R8G8B8: *out = {4, 0, 0, 8, 16, 8, 8, 8, 0}; return true;
    case D3DFMT_R8G8B8: *out = {3, 0, 0, 8, 16, 8, 8, 8, 0}; return true;
    case D3DFMT_R5G6B5: *out = {2, 0, 0, 5, 11, 6, 5, 5, 0}; return true;
    case D3DFMT_X1R5G5B5: *out = {2, 0, 0, 5, 10, 5, 5, 5, 0}; return true;
    case D3DFMT_A1R5G5B5: *out = {2, 1, 15, 5, 10, 5, 5, 5, 0}; return true;
    case D3DFMT_A4R4G4B4: *out = {2, 4, 12, 4, 8, 4, 4, 4, 0}; return true;
    case D3DFMT_X4R4G4B4: *out = {2, 0, 0, 4, 8, 4, 4, 4, 0}; return true;
    case D3DFMT_R3G3B2: *out = {1, 0, 0, 3, 5, 3, 2, 2, 0}; return true;
    case D3DFMT_A8R3G3B2: *out = {2, 8, 8, 3, 5, 3, 2, 2, 0}; return true;
    case D3DFMT_A2R10G10B10: *out = {4, 2, 30, 10, 20, 10, 10, 10, 0}; return true;
    // The B8G8R8 forms swap the red and blue shifts relative to A8R8G8B8.
    case D3DFMT_A8B8G8R8: *out = {4, 8, 24, 8, 0, 8, 8, 8, 16}; return true;
    case D3DFMT_X8B8G8R8: *out = {4, 0, 0, 8, 0, 8, 8, 8, 16}; return true;
    default: return false;
    }
}

// For example, width 5 at shift 11 of 0xF800 gives 0x1F.
DWORD Field(DWORD v, int bits, int shift) { return (v >> shift) & ((1u << bits) - 1u); }


// Span routines: a generic form per format over the pixel codec, and
// straight loops for the formats frames are drawn in.
template <D3DFORMAT F>
void UnpackAny(const BYTE* src, D3DCOLOR* dst, UINT n) {
    // The stride is the table's bits per pixel over 8, so R8G8B8 steps 3 bytes.
    const UINT bytes = static_cast<UINT>(FindPixelFormat(F)->bitsPerPixel / 8);
    for (UINT i = 0; i < n; ++i) dst[i] = ReadPixel(F, src + i * bytes);
}
template <D3DFORMAT F>
void PackAny(const D3DCOLOR* src, BYTE* dst, UINT n) {
    const UINT bytes = static_cast<UINT>(FindPixelFormat(F)->bitsPerPixel / 8);
    for (UINT i = 0; i < n; ++i) WritePixel(F, dst + i * bytes, src[i]);
}
template <D3DFORMAT F>
void FillAny(BYTE* dst, UINT n, D3DCOLOR argb) {
    const UINT bytes = static_cast<UINT>(FindPixelFormat(F)->bitsPerPixel / 8);
    // The first pixel is encoded once and its bytes are copied to the rest; n of 0 writes nothing.
    if (n == 0) return;
    WritePixel(F, dst, argb);
    for (UINT i = 1; i < n; ++i) std::memcpy(dst + i * bytes, dst, bytes);
}

// Stored A8R8G8B8 bytes have the same layout as a D3DCOLOR in memory on a little-endian host, so
// rows copy straight.
void Unpack8888(const BYTE* src, D3DCOLOR* dst, UINT n) { std::memcpy(dst, src, n * 4u); }
void UnpackX888(const BYTE* src, D3DCOLOR* dst, UINT n) {
    const DWORD* s = reinterpret_cast<const DWORD*>(src);
    // The unused byte is forced to 0xFF so XRGB reads opaque, as in ReadPixel.
    for (UINT i = 0; i < n; ++i) dst[i] = s[i] | 0xFF000000u;
}
void Pack8888(const D3DCOLOR* src, BYTE* dst, UINT n) { std::memcpy(dst, src, n * 4u); }
void PackX888(const D3DCOLOR* src, BYTE* dst, UINT n) {
    DWORD* d = reinterpret_cast<DWORD*>(dst);
    // The X byte is stored as 0xFF, as WritePixel does for 4-byte formats without alpha.
    for (UINT i = 0; i < n; ++i) d[i] = src[i] | 0xFF000000u;
}
void Fill32(BYTE* dst, UINT n, DWORD value) {
    DWORD* d = reinterpret_cast<DWORD*>(dst);
    for (UINT i = 0; i < n; ++i) d[i] = value;
}
void Fill8888(BYTE* dst, UINT n, D3DCOLOR argb) { Fill32(dst, n, argb); }
void FillX888(BYTE* dst, UINT n, D3DCOLOR argb) { Fill32(dst, n, argb | 0xFF000000u); }
void Fill16(BYTE* dst, UINT n, WORD value) {
    WORD* d = reinterpret_cast<WORD*>(dst);
    for (UINT i = 0; i < n; ++i) d[i] = value;
}

// 16-bit layouts: widths and shifts known at compile time.
template <int AB, int AS, int RB, int RS, int GB, int GS, int BB, int BS, DWORD Fixed>
struct Layout16 {
    // Gives the same result as ReadPixel for this layout, with the widths and shifts fixed at
    // compile time; AB of 0 reads alpha as 0xFF.
    static D3DCOLOR Read(WORD v) {
        const DWORD a = AB ? Widen((v >> AS) & ((1u << AB) - 1u), AB) : 0xFFu;
        return Pack(a, Widen((v >> RS) & ((1u << RB) - 1u), RB), Widen((v >> GS) & ((1u << GB) - 1u), GB),
                    Widen((v >> BS) & ((1u << BB) - 1u), BB));
    }
    // Fixed sets the unused X bits (0x8000 for X1R5G5B5, 0xF000 for X4R4G4B4), as WritePixel does;
    // R5G6B5 of 0xFF8040 gives 0xF800 | 0x400 | 0x08 = 0xFC08.
    static WORD Write(D3DCOLOR c) {
        DWORD v = (Narrow(Channel(c, 16), RB) << RS) | (Narrow(Channel(c, 8), GB) << GS) |
                  (Narrow(Channel(c, 0), BB) << BS) | Fixed;
        if (AB) v |= Narrow(Channel(c, 24), AB) << AS;
        return static_cast<WORD>(v);
    }
    static void Unpack(const BYTE* src, D3DCOLOR* dst, UINT n) {
        // Each word is built from two bytes, low byte first.
        for (UINT i = 0; i < n; ++i) dst[i] = Read(static_cast<WORD>(src[2 * i] | (src[2 * i + 1] << 8)));
    }
    static void PackRow(const D3DCOLOR* src, BYTE* dst, UINT n) {
        for (UINT i = 0; i < n; ++i) {
            const WORD v = Write(src[i]);
            dst[2 * i] = static_cast<BYTE>(v);
            dst[2 * i + 1] = static_cast<BYTE>(v >> 8);
        }
    }
    // The colour is encoded once and the word repeated.
    static void FillRow(BYTE* dst, UINT n, D3DCOLOR c) { Fill16(dst, n, Write(c)); }
    static constexpr PixelSpan Span() { return PixelSpan{Unpack, PackRow, FillRow}; }
};
using L565 = Layout16<0, 0, 5, 11, 6, 5, 5, 0, 0>;
using LX555 = Layout16<0, 0, 5, 10, 5, 5, 5, 0, 0x8000>;
using L1555 = Layout16<1, 15, 5, 10, 5, 5, 5, 0, 0>;
using L4444 = Layout16<4, 12, 4, 8, 4, 4, 4, 0, 0>;
using LX444 = Layout16<0, 0, 4, 8, 4, 4, 4, 0, 0xF000>;

void UnpackL8(const BYTE* src, D3DCOLOR* dst, UINT n) {
    // Multiplying by 0x010101 copies luminance into red, green and blue; for example, 0x80 gives
    // 0xFF808080.
    for (UINT i = 0; i < n; ++i) dst[i] = 0xFF000000u | (src[i] * 0x010101u);
}

// Chooses F's span routines at compile time; L8 unpacks directly but packs and fills through
// WritePixel, and unlisted formats use the generic loops.
template <D3DFORMAT F>
constexpr PixelSpan Spans() {
    if constexpr (F == D3DFMT_A8R8G8B8) return PixelSpan{Unpack8888, Pack8888, Fill8888};
    else if constexpr (F == D3DFMT_X8R8G8B8) return PixelSpan{UnpackX888, PackX888, FillX888};
    else if constexpr (F == D3DFMT_R5G6B5) return L565::Span();
    else if constexpr (F == D3DFMT_X1R5G5B5) return LX555::Span();
    else if constexpr (F == D3DFMT_A1R5G5B5) return L1555::Span();
    else if constexpr (F == D3DFMT_A4R4G4B4) return L4444::Span();
    else if constexpr (F == D3DFMT_X4R4G4B4) return LX444::Span();
    else if constexpr (F == D3DFMT_L8) return PixelSpan{UnpackL8, PackAny<F>, FillAny<F>};
    else return PixelSpan{UnpackAny<F>, PackAny<F>, FillAny<F>};
}

// Depth and block-compressed rows have null span routines; for block formats bitsPerPixel is the
// size of one 4x4 block in bits (64 for DXT1, 128 for DXT2 to DXT5).
const PixelFormatInfo kFormats[] = {
    // format               bpp block color alpha depth stencil lockable
    {D3DFMT_R8G8B8, 24, false, true, false, 0, 0, false, Spans<D3DFMT_R8G8B8>()},
    {D3DFMT_A8R8G8B8, 32, false, true, true, 0, 0, false, Spans<D3DFMT_A8R8G8B8>()},
    {D3DFMT_X8R8G8B8, 32, false, true, false, 0, 0, false, Spans<D3DFMT_X8R8G8B8>()},
    {D3DFMT_R5G6B5, 16, false, true, false, 0, 0, false, Spans<D3DFMT_R5G6B5>()},
    {D3DFMT_X1R5G5B5, 16, false, true, false, 0, 0, false, Spans<D3DFMT_X1R5G5B5>()},
    {D3DFMT_A1R5G5B5, 16, false, true, true, 0, 0, false, Spans<D3DFMT_A1R5G5B5>()},
    {D3DFMT_A4R4G4B4, 16, false, true, true, 0, 0, false, Spans<D3DFMT_A4R4G4B4>()},
    {D3DFMT_X4R4G4B4, 16, false, true, false, 0, 0, false, Spans<D3DFMT_X4R4G4B4>()},
    {D3DFMT_R3G3B2, 8, false, true, false, 0, 0, false, Spans<D3DFMT_R3G3B2>()},
    {D3DFMT_A8, 8, false, true, true, 0, 0, false, Spans<D3DFMT_A8>()},
    {D3DFMT_A8R3G3B2, 16, false, true, true, 0, 0, false, Spans<D3DFMT_A8R3G3B2>()},
    {D3DFMT_A2R10G10B10, 32, false, true, true, 0, 0, false, Spans<D3DFMT_A2R10G10B10>()},
    {D3DFMT_A8B8G8R8, 32, false, true, true, 0, 0, false, Spans<D3DFMT_A8B8G8R8>()},
    {D3DFMT_X8B8G8R8, 32, false, true, false, 0, 0, false, Spans<D3DFMT_X8B8G8R8>()},
    {D3DFMT_L8, 8, false, true, false, 0, 0, false, Spans<D3DFMT_L8>()},
    {D3DFMT_A8L8, 16, false, true, true, 0, 0, false, Spans<D3DFMT_A8L8>()},
    {D3DFMT_A4L4, 8, false, true, true, 0, 0, false, Spans<D3DFMT_A4L4>()},
    {D3DFMT_P8, 8, false, true, false, 0, 0, false, Spans<D3DFMT_P8>()},
    {D3DFMT_D16_LOCKABLE, 16, false, false, false, 16, 0, true, PixelSpan{nullptr, nullptr, nullptr}},
    {D3DFMT_D16, 16, false, false, false, 16, 0, false, PixelSpan{nullptr, nullptr, nullptr}},
    {D3DFMT_D15S1, 16, false, false, false, 15, 1, false, PixelSpan{nullptr, nullptr, nullptr}},
    {D3DFMT_D24S8, 32, false, false, false, 24, 8, false, PixelSpan{nullptr, nullptr, nullptr}},
    {D3DFMT_D24X8, 32, false, false, false, 24, 0, false, PixelSpan{nullptr, nullptr, nullptr}},
    {D3DFMT_D24X4S4, 32, false, false, false, 24, 4, false, PixelSpan{nullptr, nullptr, nullptr}},
    {D3DFMT_D32, 32, false, false, false, 32, 0, false, PixelSpan{nullptr, nullptr, nullptr}},
    {D3DFMT_D32F_LOCKABLE, 32, false, false, false, 32, 0, true, PixelSpan{nullptr, nullptr, nullptr}},
    {D3DFMT_DXT1, 64, true, false, false, 0, 0, false, PixelSpan{nullptr, nullptr, nullptr}},
    {D3DFMT_DXT2, 128, true, false, true, 0, 0, false, PixelSpan{nullptr, nullptr, nullptr}},
    {D3DFMT_DXT3, 128, true, false, true, 0, 0, false, PixelSpan{nullptr, nullptr, nullptr}},
    {D3DFMT_DXT4, 128, true, false, true, 0, 0, false, PixelSpan{nullptr, nullptr, nullptr}},
    {D3DFMT_DXT5, 128, true, false, true, 0, 0, false, PixelSpan{nullptr, nullptr, nullptr}},
};

}  // namespace

// A linear search; an unlisted format answers null.
const PixelFormatInfo* FindPixelFormat(D3DFORMAT format) {
    for (const PixelFormatInfo& info : kFormats) {
        if (info.format == format) return &info;
    }
    return nullptr;
}

bool IsDepthFormat(D3DFORMAT format) {
    const PixelFormatInfo* info = FindPixelFormat(format);
    return info != nullptr && info->depthBits > 0;
}

UINT FormatBytesPerPixel(D3DFORMAT format) {
    const PixelFormatInfo* info = FindPixelFormat(format);
    // Block and unknown formats answer 0, having no per-pixel size.
    return info == nullptr || info->block ? 0 : static_cast<UINT>(info->bitsPerPixel / 8);
}

UINT FormatRowPitch(D3DFORMAT format, UINT width) {
    const PixelFormatInfo* info = FindPixelFormat(format);
    if (info == nullptr) return 0;
    // Block formats count whole 4-pixel-wide blocks: DXT1 at width 10 is 3 blocks of 8 bytes, so
    // 24.
    if (info->block) return ((width + 3) / 4) * static_cast<UINT>(info->bitsPerPixel / 8);
    const UINT bytes = width * static_cast<UINT>(info->bitsPerPixel / 8);
    // R8G8B8 at width 5 is 15 bytes, padded to 16.
    return (bytes + 3u) & ~3u;  // rows start on 4-byte boundaries
}

UINT FormatRowCount(D3DFORMAT format, UINT height) {
    const PixelFormatInfo* info = FindPixelFormat(format);
    // Block formats have one row per 4 pixel rows, rounding up, so height 10 gives 3; unknown
    // formats answer the height unchanged.
    if (info != nullptr && info->block) return (height + 3) / 4;
    return height;
}

D3DCOLOR ReadPixel(D3DFORMAT format, const BYTE* pixel) {
    Packed layout;
    // For example, R5G6B5 0xF800 gives red 0x1F widened to 0xFF and green and blue 0, so
    // 0xFFFF0000.
    if (PackedLayout(format, &layout)) {
        const DWORD v = Load(pixel, layout.bytes);
        const DWORD a = layout.aBits ? Widen(Field(v, layout.aBits, layout.aShift), layout.aBits) : 0xFF;
        return Pack(a, Widen(Field(v, layout.rBits, layout.rShift), layout.rBits),
                    Widen(Field(v, layout.gBits, layout.gShift), layout.gBits),
                    Widen(Field(v, layout.bBits, layout.bShift), layout.bBits));
    }
    switch (format) {
    case D3DFMT_L8:
    // P8 reads as a grey of its index value, with no palette.
    case D3DFMT_P8: return Pack(0xFF, pixel[0], pixel[0], pixel[0]);
    case D3DFMT_A8: return Pack(pixel[0], 0, 0, 0);
    // Byte 0 is luminance and byte 1 is alpha.
    case D3DFMT_A8L8: return Pack(pixel[1], pixel[0], pixel[0], pixel[0]);
    case D3DFMT_A4L4: {
        const DWORD l = Widen(pixel[0] & 0xF, 4);
        return Pack(Widen(pixel[0] >> 4, 4), l, l, l);
    }
    // Depth, block and unknown formats read as 0.
    default: return 0;
    }
}

void WritePixel(D3DFORMAT format, BYTE* pixel, D3DCOLOR argb) {
    const DWORD a = Channel(argb, 24), r = Channel(argb, 16), g = Channel(argb, 8), b = Channel(argb, 0);
    Packed layout;
    if (PackedLayout(format, &layout)) {
        DWORD v = (Narrow(r, layout.rBits) << layout.rShift) | (Narrow(g, layout.gBits) << layout.gShift) |
                  (Narrow(b, layout.bBits) << layout.bShift);
        // Formats without alpha get their unused bits set so they read back opaque: the top byte
        // of 4-byte formats, bit 15 of X1R5G5B5 and the top nibble of X4R4G4B4.
        if (layout.aBits) v |= Narrow(a, layout.aBits) << layout.aShift;
        else if (layout.bytes == 4) v |= 0xFFu << 24;  // X8 bytes read back as opaque
        else if (format == D3DFMT_X1R5G5B5) v |= 0x8000;
        else if (format == D3DFMT_X4R4G4B4) v |= 0xF000;
        Store(pixel, layout.bytes, v);
        return;
    }
    // Luminance weights sum to 256, so grey survives unchanged.
    const BYTE luminance = static_cast<BYTE>((r * 77 + g * 150 + b * 29) >> 8);
    switch (format) {
    case D3DFMT_L8: pixel[0] = luminance; break;
    // P8 stores the red channel as the index.
    case D3DFMT_P8: pixel[0] = static_cast<BYTE>(r); break;
    case D3DFMT_A8: pixel[0] = static_cast<BYTE>(a); break;
    case D3DFMT_A8L8:
        pixel[0] = luminance;
        pixel[1] = static_cast<BYTE>(a);
        break;
    // Alpha takes the high nibble and luminance the low one, each truncated to 4 bits.
    case D3DFMT_A4L4: pixel[0] = static_cast<BYTE>((Narrow(a, 4) << 4) | Narrow(luminance, 4)); break;
    // Depth, block and unknown formats are left unwritten.
    default: break;
    }
}

float ReadDepth(D3DFORMAT format, const BYTE* pixel) {
    switch (format) {
    case D3DFMT_D16:
    // Integer depth is scaled to 0..1 by the field's maximum, so a D16 value of 0x8000 reads 32768
    // / 65535, about 0.5.
    case D3DFMT_D16_LOCKABLE: return static_cast<float>(Load(pixel, 2)) / 65535.0f;
    // Depth is the low 15 bits; bit 15 is the stencil.
    case D3DFMT_D15S1: return static_cast<float>(Load(pixel, 2) & 0x7FFF) / 32767.0f;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    // 24-bit depth sits in the top three bytes; the low byte is stencil or unused.
    case D3DFMT_D24X4S4: return static_cast<float>(Load(pixel, 4) >> 8) / 16777215.0f;
    // The division is done in double, which holds every 32-bit value exactly.
    case D3DFMT_D32: return static_cast<float>(static_cast<double>(Load(pixel, 4)) / 4294967295.0);
    case D3DFMT_D32F_LOCKABLE: {
        float f;
        std::memcpy(&f, pixel, 4);
        return f;
    }
    default: return 0.0f;
    }
}

DWORD ReadStencil(D3DFORMAT format, const BYTE* pixel) {
    switch (format) {
    case D3DFMT_D15S1: return Load(pixel, 2) >> 15;
    case D3DFMT_D24S8: return Load(pixel, 4) & 0xFF;
    // D24X4S4 keeps its 4 stencil bits in the low nibble.
    case D3DFMT_D24X4S4: return Load(pixel, 4) & 0xF;
    // Formats without stencil bits answer 0.
    default: return 0;
    }
}

void WriteDepthStencil(D3DFORMAT format, BYTE* pixel, bool writeDepth, float depth,
                       bool writeStencil, DWORD stencil) {
    // Depth is clamped before scaling, so 1.5 stores 0xFFFF in D16 and -1 stores 0.
    const double z = std::clamp(static_cast<double>(depth), 0.0, 1.0);
    switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
        if (writeDepth) Store(pixel, 2, static_cast<DWORD>(std::lround(z * 65535.0)));
        break;
    case D3DFMT_D15S1: {
        // Read-modify-write keeps whichever part is not written; only the stencil's low bit is
        // stored.
        DWORD v = Load(pixel, 2);
        if (writeDepth) v = (v & 0x8000) | static_cast<DWORD>(std::lround(z * 32767.0));
        if (writeStencil) v = (v & 0x7FFF) | ((stencil & 1) << 15);
        Store(pixel, 2, v);
        break;
    }
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: {
        DWORD v = Load(pixel, 4);
        // Depth rounds to nearest: 0.5 gives lround(8388607.5) = 8388608, shifted into the top
        // three bytes.
        if (writeDepth) v = (v & 0xFF) | (static_cast<DWORD>(std::lround(z * 16777215.0)) << 8);
        // D24X8 has no stencil, so its low byte is left alone; D24X4S4 replaces only the low
        // nibble.
        if (writeStencil && format != D3DFMT_D24X8) {
            const DWORD mask = format == D3DFMT_D24S8 ? 0xFFu : 0xFu;
            v = (v & ~mask) | (stencil & mask);
        }
        Store(pixel, 4, v);
        break;
    }
    case D3DFMT_D32:
        // llround is used because z * 4294967295 can exceed a 32-bit long.
        if (writeDepth) Store(pixel, 4, static_cast<DWORD>(std::llround(z * 4294967295.0)));
        break;
    case D3DFMT_D32F_LOCKABLE:
        if (writeDepth) {
            const float f = static_cast<float>(z);
            std::memcpy(pixel, &f, 4);
        }
        break;
    // Colour and unknown formats are left untouched.
    default: break;
    }
}

}  // namespace qfd3d9
