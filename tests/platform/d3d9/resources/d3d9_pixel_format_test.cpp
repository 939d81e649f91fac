/*
 * Tests the per-format conversion helpers: ReadPixel widens a stored pixel to 32-bit ARGB and
 * WritePixel narrows ARGB back, so writing what was read must reproduce the stored bits. Other
 * tests cover 32-bit byte order, depth and stencil packing, and the row pitch and block-row counts
 * used when surfaces are locked.
 */
#include "platform/d3d9/resources/pixel_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qfd3d9::ReadPixel;
using qfd3d9::WritePixel;

// Every stored pattern of a format reads to ARGB and writes back unchanged.
TEST(D3D9PixelFormat, EveryPatternRoundTrips) {
    struct Case {
        D3DFORMAT format;
        // 65536 covers every value of a 16-bit pixel and 256 every value of an 8-bit one; each
        // pattern is placed in the low two bytes of in.
        DWORD patterns;  // how many bit patterns the pixel has (capped)
        DWORD ignored;   // bits that do not survive (the X bits)
    };
    const Case cases[] = {
        {D3DFMT_R5G6B5, 65536, 0},       {D3DFMT_A1R5G5B5, 65536, 0},
        {D3DFMT_X1R5G5B5, 65536, 0x8000}, {D3DFMT_A4R4G4B4, 65536, 0},
        {D3DFMT_X4R4G4B4, 65536, 0xF000}, {D3DFMT_L8, 256, 0},
        {D3DFMT_A8, 256, 0},              {D3DFMT_R3G3B2, 256, 0},
        {D3DFMT_A8L8, 65536, 0},          {D3DFMT_A4L4, 256, 0},
        {D3DFMT_A8R3G3B2, 65536, 0},
    };
    for (const Case& c : cases) {
        const UINT bytes = qfd3d9::FormatBytesPerPixel(c.format);
        for (DWORD v = 0; v < c.patterns; ++v) {
            BYTE in[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), 0, 0};
            BYTE out[4] = {};
            WritePixel(c.format, out, ReadPixel(c.format, in));
            // Only the bytes the format occupies are compared; for 8-bit formats out[1] is
            // ignored.
            DWORD got = out[0] | (bytes > 1 ? out[1] << 8 : 0);
            // For A8L8, patterns with nonzero luminance are checked to come back exactly.
            if ((c.format == D3DFMT_A8L8) && (v & 0xFF) != 0) {
                // Luminance is stored; grey survives the round trip.
                ASSERT_EQ(got, v) << c.format;
                continue;
            }
            // Example: for X1R5G5B5 with v = 0x8000, whatever the top bit becomes after the round
            // trip, masking with ~0x8000 leaves 0 on both sides.
            ASSERT_EQ(got & ~c.ignored, v & ~c.ignored) << "format " << c.format << " value " << v;
        }
    }
}

TEST(D3D9PixelFormat, ThirtyTwoBitFormats) {
    const D3DCOLOR colours[] = {0x00000000, 0xFFFFFFFF, 0x80402010, 0x12345678};
    for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8}) {
        for (D3DCOLOR c : colours) {
            BYTE p[4];
            WritePixel(f, p, c);
            EXPECT_EQ(ReadPixel(f, p), c);
        }
    }
    BYTE p[4];
    WritePixel(D3DFMT_X8R8G8B8, p, 0x00112233);
    // Reading X8R8G8B8 returns alpha 0xFF regardless of the alpha that was written.
    EXPECT_EQ(ReadPixel(D3DFMT_X8R8G8B8, p), 0xFF112233u);  // X reads opaque
    WritePixel(D3DFMT_A8R8G8B8, p, 0x11223344);
    // 0x11223344 is stored as bytes 44 33 22 11, so p[0] is blue and p[3] is alpha.
    EXPECT_EQ(p[0], 0x44);  // little-endian B, G, R, A
    EXPECT_EQ(p[3], 0x11);
}

TEST(D3D9PixelFormat, WideningUsesFullRange) {
    BYTE p[2];
    WritePixel(D3DFMT_R5G6B5, p, 0xFFFFFFFF);
    // Widening maps each field's maximum to 0xFF, not to 0xF8 as a plain 5-bit shift would give.
    EXPECT_EQ(ReadPixel(D3DFMT_R5G6B5, p), 0xFFFFFFFFu);
    WritePixel(D3DFMT_A4R4G4B4, p, 0x80FF0000);
    // Alpha 0x80 keeps the nibble 8, which widens to 0x88.
    EXPECT_EQ(ReadPixel(D3DFMT_A4R4G4B4, p), 0x88FF0000u);
    WritePixel(D3DFMT_A1R5G5B5, p, 0x7F00FF00);
    // The single alpha bit takes 0 from 0x7F, so alpha reads back as 0x00.
    EXPECT_EQ(ReadPixel(D3DFMT_A1R5G5B5, p), 0x0000FF00u);
}

TEST(D3D9PixelFormat, DepthAndStencil) {
    BYTE p[4] = {};
    qfd3d9::WriteDepthStencil(D3DFMT_D24S8, p, true, 1.0f, true, 0x5A);
    EXPECT_FLOAT_EQ(qfd3d9::ReadDepth(D3DFMT_D24S8, p), 1.0f);
    EXPECT_EQ(qfd3d9::ReadStencil(D3DFMT_D24S8, p), 0x5Au);
    qfd3d9::WriteDepthStencil(D3DFMT_D24S8, p, true, 0.5f, false, 0);
    EXPECT_NEAR(qfd3d9::ReadDepth(D3DFMT_D24S8, p), 0.5f, 1e-6);
    // Passing false for the stencil flag leaves the stored stencil byte untouched.
    EXPECT_EQ(qfd3d9::ReadStencil(D3DFMT_D24S8, p), 0x5Au);  // kept
    qfd3d9::WriteDepthStencil(D3DFMT_D16, p, true, 0.25f, true, 1);
    EXPECT_NEAR(qfd3d9::ReadDepth(D3DFMT_D16, p), 0.25f, 1e-4);
    // D16 has no stencil bits, so stencil reads 0 though 1 was written; the looser depth tolerance
    // reflects 16-bit precision.
    EXPECT_EQ(qfd3d9::ReadStencil(D3DFMT_D16, p), 0u);
    EXPECT_TRUE(qfd3d9::IsDepthFormat(D3DFMT_D15S1));
    EXPECT_FALSE(qfd3d9::IsDepthFormat(D3DFMT_R5G6B5));
}

TEST(D3D9PixelFormat, PitchesAndBlocks) {
    // Three R5G6B5 pixels take 6 bytes, rounded up to 8.
    EXPECT_EQ(qfd3d9::FormatRowPitch(D3DFMT_R5G6B5, 3), 8u);  // rows 4-byte aligned
    EXPECT_EQ(qfd3d9::FormatRowPitch(D3DFMT_A8R8G8B8, 5), 20u);
    EXPECT_EQ(qfd3d9::FormatRowPitch(D3DFMT_DXT1, 5), 16u);  // two 8-byte blocks
    // DXT formats store 4x4 blocks, so 5 rows need 2 block rows and 5 DXT1 pixels need two 8-byte
    // blocks.
    EXPECT_EQ(qfd3d9::FormatRowCount(D3DFMT_DXT5, 5), 2u);
    EXPECT_EQ(qfd3d9::FindPixelFormat(D3DFMT_UNKNOWN), nullptr);
}

}  // namespace
