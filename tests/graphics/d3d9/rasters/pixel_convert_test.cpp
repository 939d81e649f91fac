// Colours to and from pixels of every raster format and every Direct3D
// format with a converter, the size the device can hold and the format
// chosen for an image.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/d3d9/rasters/pixel_convert.h"
#include "tests/graphics/d3d9/driver_fixture.h"

namespace {

using Colour = std::array<uint8_t, 4>;
class PixelTest : public qfd3d9test::DriverTest {};

// The set straddles each threshold Kept applies: alpha 128 and 127 fall on either side of the
// one-bit cut, alpha 15 and 240 sit at the ends of the four-bit range, and 248 and 252 survive the
// five- and six-bit masks unchanged.
const Colour kColours[] = {
    {0, 0, 0, 0},         {255, 255, 255, 255}, {255, 0, 0, 255},   {0, 255, 0, 128},
    {0, 0, 255, 15},      {17, 34, 51, 68},     {248, 252, 248, 255}, {128, 64, 32, 16},
    {1, 2, 3, 254},       {240, 240, 240, 240}, {99, 200, 7, 127},  {8, 4, 8, 255},
};

// What the format keeps of a colour: shifts only, no replication.
Colour Kept(int32_t code, const Colour& c) {
    // The code is the raster format number shifted right by 8, so tests pass it as code << 8. For
    // example, in case 1 {99, 200, 7, 127} keeps {96, 200, 0, 0}, because 127 is below 128. In
    // case 3 {17, 34, 51, 68} keeps {16, 32, 48, 64}, and alpha 240 becomes 255.
    switch (code) {
        case 1: return {uint8_t(c[0] & 0xF8), uint8_t(c[1] & 0xF8), uint8_t(c[2] & 0xF8), uint8_t(c[3] >= 128 ? 255 : 0)};
        case 2: return {uint8_t(c[0] & 0xF8), uint8_t(c[1] & 0xFC), uint8_t(c[2] & 0xF8), 255};
        case 3: {
            const uint8_t a = (c[3] & 0xF0) == 0xF0 ? 255 : uint8_t(c[3] & 0xF0);
            return {uint8_t(c[0] & 0xF0), uint8_t(c[1] & 0xF0), uint8_t(c[2] & 0xF0), a};
        }
        case 4: {
            // Luminance is taken before alpha and scaled by it, in integer steps. For {17, 34, 51,
            // 68}: 510 + 2006 + 561 = 3077, then /100 = 30, then 30*68/255 = 8, so the result is
            // {8, 8, 8, 255}.
            const auto l = uint8_t((c[0] * 30 + c[1] * 59 + c[2] * 11) / 100 * c[3] / 255);
            return {l, l, l, 255};
        }
        case 5: return c;
        case 6: return {c[0], c[1], c[2], 255};
        case 10: return {uint8_t(c[0] & 0xF8), uint8_t(c[1] & 0xF8), uint8_t(c[2] & 0xF8), 255};
        // A code with no case keeps all zeros.
        default: return {};
    }
}

// The parameter is the bare format code. Each test shifts it into bits 8 and up to form the format
// argument.
class PixelConvert : public qfd3d9test::DriverTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(PixelConvert, EveryColourRoundTripsToWhatTheFormatKeeps) {
    const int32_t code = GetParam();
    for (const Colour& c : kColours) {
        uint32_t pixel = 0;
        // The converters take a non-const pointer and return 1 on success, so the constant table
        // entry is cast for the call.
        ASSERT_EQ(QfD3D9RGBToPixel(&pixel, const_cast<uint8_t*>(c.data()), code << 8), 1);
        Colour back{};
        ASSERT_EQ(QfD3D9PixelToRGB(back.data(), &pixel, code << 8), 1);
        const Colour kept = Kept(code, c);
        EXPECT_EQ(back, kept) << "format " << code << " colour " << int(c[0]) << "," << int(c[1]) << ","
                              << int(c[2]) << "," << int(c[3]);
        // A colour the format holds comes back exactly.
        ASSERT_EQ(QfD3D9RGBToPixel(&pixel, back.data(), code << 8), 1);
        Colour again{};
        ASSERT_EQ(QfD3D9PixelToRGB(again.data(), &pixel, code << 8), 1);
        // Format 4 is left out of the exact second comparison. Only the check against Kept above
        // applies to it.
        if (code != 4) {
            EXPECT_EQ(again, back);
        }
    }
}

// These seven codes are exactly the Kept cases other than default.
INSTANTIATE_TEST_SUITE_P(Formats, PixelConvert, ::testing::Values(1, 2, 3, 4, 5, 6, 10));

TEST_F(PixelTest, DefaultFormatPacksAs8888AndDoesNotUnpack) {
    for (const Colour& c : kColours) {
        // The two outputs start with different values, so equality can only come from both calls
        // writing the same pixel.
        uint32_t asDefault = 1, as8888 = 2;
        ASSERT_EQ(QfD3D9RGBToPixel(&asDefault, const_cast<uint8_t*>(c.data()), 0), 1);
        ASSERT_EQ(QfD3D9RGBToPixel(&as8888, const_cast<uint8_t*>(c.data()), qfRASTERFORMAT8888), 1);
        EXPECT_EQ(asDefault, as8888);
    }
    uint32_t pixel = 0x12345678;
    Colour out{};
    // Format 0 packs but cannot unpack. The call returns 0 and records qfERRRASTERFORMAT, which
    // QfErrorGet then reads back.
    EXPECT_EQ(QfD3D9PixelToRGB(out.data(), &pixel, 0), 0);
    QfError error{};
    QfErrorGet(&error);
    EXPECT_EQ(error.code, qfERRRASTERFORMAT);
    uint32_t packed = 0;
    // Packing into the 16 format is refused as well.
    EXPECT_EQ(QfD3D9RGBToPixel(&packed, out.data(), qfRASTERFORMAT16), 0);
}

TEST_F(PixelTest, QuotedPixelsUnpackAsDocumented) {
    uint32_t p = 0x7FFF;
    Colour c{};
    // For 1555, 0x7FFF has a clear top bit, so alpha is 0. Each five-bit field is 31, and 31 << 3
    // gives 248.
    ASSERT_EQ(QfD3D9PixelToRGB(c.data(), &p, qfRASTERFORMAT1555), 1);
    EXPECT_EQ(c, (Colour{248, 248, 248, 0}));
    p = 0xF000;
    // For 4444, 0xF000 has the alpha nibble F, which becomes 255, while the colour nibbles are 0.
    ASSERT_EQ(QfD3D9PixelToRGB(c.data(), &p, qfRASTERFORMAT4444), 1);
    EXPECT_EQ(c, (Colour{0, 0, 0, 255}));
    // A palettised format hands the word back as it stands.
    p = 0x80402010;
    // The bytes come out in memory order, low byte first on a little-endian host: 0x10, 0x20,
    // 0x40, 0x80.
    ASSERT_EQ(QfD3D9PixelToRGB(c.data(), &p, qfRASTERFORMATPAL8 | qfRASTERFORMAT888), 1);
    EXPECT_EQ(c, (Colour{0x10, 0x20, 0x40, 0x80}));
}

// Every Direct3D format with both converters: a converted colour is held
// exactly, and the packers agree with the raster formats they stand for.
TEST_F(PixelTest, PackersAndUnpackersRoundTripEveryFormat) {
    int served = 0;
    // Every format below 128 is probed. Only those with both a packer and an unpacker are counted
    // and round-tripped.
    for (uint32_t format = 0; format < 128; ++format) {
        QfD3D9PixelPacker pack = QfD3D9PixelPackerFind(format);
        QfD3D9PixelUnpacker unpack = QfD3D9PixelUnpackerFind(format);
        if (pack == nullptr || unpack == nullptr) continue;
        ++served;
        for (const Colour& c : kColours) {
            Colour once{}, twice{};
            unpack(once.data(), pack(c.data()));
            unpack(twice.data(), pack(once.data()));
            // The luminance formats L8, A8L8 and L16 are counted but skip the exact
            // twice-equals-once check.
            if (format != D3DFMT_L8 && format != D3DFMT_A8L8 && format != D3DFMT_L16) {
                EXPECT_EQ(twice, once) << "format " << format;
            }
        }
    }
    EXPECT_EQ(served, 18);
    // Each Direct3D format is paired with the raster code whose engine conversion it must match
    // bit for bit, both packing and unpacking.
    const std::pair<uint32_t, int32_t> same[] = {{D3DFMT_A8R8G8B8, 5}, {D3DFMT_X8R8G8B8, 6}, {D3DFMT_R5G6B5, 2},
                                                 {D3DFMT_X1R5G5B5, 10}, {D3DFMT_A1R5G5B5, 1}, {D3DFMT_A4R4G4B4, 3}};
    for (const auto& [format, code] : same) {
        for (const Colour& c : kColours) {
            uint32_t engine = 0;
            QfD3D9RGBToPixel(&engine, const_cast<uint8_t*>(c.data()), code << 8);
            EXPECT_EQ(QfD3D9PixelPackerFind(format)(c.data()), engine) << format;
            Colour a{}, b{};
            QfD3D9PixelUnpackerFind(format)(a.data(), engine);
            QfD3D9PixelToRGB(b.data(), &engine, code << 8);
            EXPECT_EQ(a, b) << format;
        }
    }
    // R3G3B2 can be unpacked but not packed, and P8 cannot be unpacked. That is why both stay out
    // of the count of 18.
    EXPECT_EQ(QfD3D9PixelPackerFind(D3DFMT_R3G3B2), nullptr);
    EXPECT_NE(QfD3D9PixelUnpackerFind(D3DFMT_R3G3B2), nullptr);
    EXPECT_EQ(QfD3D9PixelUnpackerFind(D3DFMT_P8), nullptr);
    Colour c{};
    // For A4L4, the low nibble 3 gives luminance 0x30. The high nibble F gives alpha 255, while 5
    // gives 0x50, so only a full nibble becomes 255.
    QfD3D9PixelUnpackerFind(D3DFMT_A4L4)(c.data(), 0xF3);
    EXPECT_EQ(c, (Colour{0x30, 0x30, 0x30, 255}));
    QfD3D9PixelUnpackerFind(D3DFMT_A4L4)(c.data(), 0x53);
    EXPECT_EQ(c, (Colour{0x30, 0x30, 0x30, 0x50}));
}

// Each case gives a size and flags to fit, plus the size expected back under the named device
// profile.
struct FitCase {
    const char* name;
    qfd3d9::Profile (*profile)();
    int32_t width, height, flags, fittedWidth, fittedHeight;
};

class SizeFit : public qfd3d9test::DriverTest, public ::testing::WithParamInterface<FitCase> {
protected:
    // The fixture builds its device from this profile, so every case runs against its own
    // capabilities.
    qfd3d9::Profile ChosenProfile() override { return GetParam().profile(); }
};

TEST_P(SizeFit, FitsTheDeviceLimits) {
    const FitCase& f = GetParam();
    int32_t w = f.width, h = f.height;
    QfD3D9RasterSizeFit(&w, &h, f.flags);
    EXPECT_EQ(w, f.fittedWidth);
    EXPECT_EQ(h, f.fittedHeight);
}

// Under the default profile, 300x100 is kept and 5000x3000 is clamped to 2048 on each side. Under
// the Pow2 profile, every expected result is a square power of two no larger than 256.
INSTANTIATE_TEST_SUITE_P(
    Caps, SizeFit,
    ::testing::Values(FitCase{"AnySize", qfd3d9::ProfileDefault, 300, 100, 4, 300, 100},
                      FitCase{"ClampedToMax", qfd3d9::ProfileDefault, 5000, 3000, 4, 2048, 2048},
                      FitCase{"Pow2Square", qfd3d9::ProfilePow2, 300, 100, 4 | qfRASTERFORMATMIPMAP, 64, 64},
                      FitCase{"Pow2SquareUnmipped", qfd3d9::ProfilePow2, 200, 130, 0, 128, 128},
                      FitCase{"Pow2Clamped", qfd3d9::ProfilePow2, 1000, 1000, 4, 256, 256}),
    [](const auto& info) { return std::string(info.param.name); });

// The image is 32 bits with opaque pixels. For the 8x8 size used here, x*16 and y*16 stay below
// 256.
QfImage* Image32(int32_t w, int32_t h, uint8_t alpha) {
    QfImage* image = QfImageCreate(w, h, 32);
    QfImageAllocatePixels(image);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = image->pixels + y * image->stride + 4 * x;
            p[0] = uint8_t(x * 16);
            p[1] = uint8_t(y * 16);
            p[2] = uint8_t(x * y);
            p[3] = 255;
        }
    }
    // Only the first pixel carries the alpha under test, so any format choice that reacts to it
    // must look at every pixel.
    image->pixels[3] = alpha;
    return image;
}

struct ChoiceCase {
    const char* name;
    qfd3d9::Profile (*profile)();
    uint8_t alpha;
    int32_t chosen;
};

class FormatChoice : public qfd3d9test::DriverTest, public ::testing::WithParamInterface<ChoiceCase> {
protected:
    qfd3d9::Profile ChosenProfile() override { return GetParam().profile(); }
};

TEST_P(FormatChoice, FollowsTheAlphaAndTheDisplay) {
    QfImage* image = Image32(8, 8, GetParam().alpha);
    EXPECT_EQ(QfD3D9ImageRasterFormatChoose(image), GetParam().chosen);
    QfImageDestroy(image);
}

// Alpha 255 gives 888 on the default profile and 565 on the 16-bit one. Alpha 0 or 15 gives 8888
// or 1555. Alpha 128 or 16 gives 8888 or 4444.
INSTANTIATE_TEST_SUITE_P(
    Images, FormatChoice,
    ::testing::Values(ChoiceCase{"Opaque32", qfd3d9::ProfileDefault, 255, qfRASTERFORMAT888},
                      ChoiceCase{"Opaque16", qfd3d9::Profile16BitDesktop, 255, qfRASTERFORMAT565},
                      ChoiceCase{"OneBit32", qfd3d9::ProfileDefault, 0, qfRASTERFORMAT8888},
                      ChoiceCase{"OneBit16", qfd3d9::Profile16BitDesktop, 15, qfRASTERFORMAT1555},
                      ChoiceCase{"Half32", qfd3d9::ProfileDefault, 128, qfRASTERFORMAT8888},
                      ChoiceCase{"Half16", qfd3d9::Profile16BitDesktop, 16, qfRASTERFORMAT4444}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PixelTest, AnOpaquePaletteChoosesPalettised888WithoutLookingAtPixels) {
    QfImage* image = QfImageCreate(4, 4, 8);
    QfImageAllocatePixels(image);
    // The palette holds 256 entries of four bytes each, and byte 3 of each entry is its alpha.
    for (int i = 0; i < 256; ++i) image->palette[4 * i + 3] = 255;
    EXPECT_EQ(QfD3D9ImageRasterFormatChoose(image), qfRASTERFORMATPAL8 | qfRASTERFORMAT888);
    image->palette[4 * 200 + 3] = 0;  // an entry no pixel uses
    EXPECT_EQ(QfD3D9ImageRasterFormatChoose(image), qfRASTERFORMATPAL8 | qfRASTERFORMAT888);
    image->pixels[5] = 200;
    // Once a pixel uses the transparent entry 200, the choice moves to PAL8 with 8888.
    EXPECT_EQ(QfD3D9ImageRasterFormatChoose(image), qfRASTERFORMATPAL8 | qfRASTERFORMAT8888);
    QfImageDestroy(image);
}

}  // namespace
