// Rasters as Direct3D resources: what the stand-in sees for each raster
// type, the formats chosen, palettes, the rasters rebuilt around a reset,
// and images through rasters and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/d3d9/rasters/pixel_convert.h"
#include "graphics/d3d9/rasters/raster.h"
#include "tests/graphics/d3d9/driver_fixture.h"

namespace {

using qfd3d9test::DriverTest;
using qfd3d9test::LastErrorCode;

// Reads the description of mip level 0 of the raster's resource taken as a texture, so it suits
// only rasters whose resource is a texture; the z-buffer checks read their surface with GetDesc
// instead. The description starts zeroed and the call's result is not checked, so a failed call
// shows up as zero fields in the expectations.
D3DSURFACE_DESC LevelDesc(QfRaster* raster) {
    D3DSURFACE_DESC desc{};
    auto* texture = static_cast<IDirect3DTexture9*>(QfD3D9RasterExtGet(raster)->resource);
    texture->GetLevelDesc(0, &desc);
    return desc;
}


TEST_F(DriverTest, EachRasterTypeBecomesItsResource) {
    // An 8888 texture becomes an A8R8G8B8 texture in the managed pool, which the Direct3D runtime
    // restores by itself after a device reset; that is why it is not among the default-pool
    // rasters counted at the end.
    QfRaster* texture = QfRasterCreate(64, 32, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc = LevelDesc(texture);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(texture->depth, 32);
    EXPECT_EQ(QfD3D9RasterExtGet(texture)->hasAlpha, 1);

    // A camera texture asking for no format bits gets X8R8G8B8, a render target in the default
    // pool, whose contents a reset throws away.
    QfRaster* target = QfRasterCreate(32, 32, 0, qfRASTERTYPECAMERATEXTURE);
    ASSERT_NE(target, nullptr);
    desc = LevelDesc(target);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_TRUE(desc.Usage & D3DUSAGE_RENDERTARGET);

    // 100 x 50 differs from the 320 x 240 client area, so this z-buffer gets a depth-stencil
    // surface of its own rather than the device's, as the inequality below checks; the next test
    // shows the other case.
    QfRaster* depth = QfRasterCreate(100, 50, 0, qfRASTERTYPEZBUFFER);
    ASSERT_NE(depth, nullptr);
    auto* surface = static_cast<IDirect3DSurface9*>(QfD3D9RasterExtGet(depth)->resource);
    ASSERT_NE(surface, nullptr);
    surface->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);
    // Usage is compared exactly, so no flag besides depth-stencil may be set.
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_DEPTHSTENCIL));
    EXPECT_NE(surface, QfD3D9Device.depthSurface);

    // A camera raster takes the back buffer's format rather than choosing one, and its flags must
    // be exactly the don't-allocate flag and nothing else.
    QfRaster* camera = QfRasterCreate(320, 240, 0, qfRASTERTYPECAMERA);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(QfD3D9RasterExtGet(camera)->d3dFormat, static_cast<uint32_t>(QfD3D9Device.presentParameters.BackBufferFormat));
    EXPECT_EQ(camera->flags, qfRASTERDONTALLOCATE);
    // Camera, z-buffer and camera texture live in the default-pool list.
    EXPECT_EQ(QfD3D9DefaultPoolCount(), 3);
    // Destroying the four rasters must empty the default-pool list again; the managed texture was
    // never counted in it.
    for (QfRaster* r : {texture, target, depth, camera}) QfRasterDestroy(r);
    EXPECT_EQ(QfD3D9DefaultPoolCount(), 0);
}

TEST_F(DriverTest, AZBufferOfTheClientSizeSharesTheDeviceDepthSurface) {
    QfRaster* depth = QfRasterCreate(320, 240, 0, qfRASTERTYPEZBUFFER);
    ASSERT_NE(depth, nullptr);
    // At exactly the client size the z-buffer's resource is the device's own depth surface, with
    // no new surface made.
    EXPECT_EQ(QfD3D9RasterExtGet(depth)->resource, QfD3D9Device.depthSurface);
    // Destroying the raster must leave the shared surface working, which the z-buffer Clear
    // afterwards checks.
    QfRasterDestroy(depth);
    // Still the device's: a later clear of depth works.
    EXPECT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
}

TEST_F(DriverTest, ACameraRasterOnePixelWiderThanTheWindowIsTooBig) {
    // 321 is one pixel wider than the 320-wide client area; the refusal is recorded in the error
    // record, read back with QfErrorGet.
    EXPECT_EQ(QfRasterCreate(321, 240, 0, qfRASTERTYPECAMERA), nullptr);
    QfError error{};
    QfErrorGet(&error);
    EXPECT_EQ(error.pluginId, 1);
    EXPECT_EQ(error.code, qfERRDRIVER);
    // Exactly the client width fits, so the size limit is inclusive.
    QfRaster* fits = QfRasterCreate(320, 240, 0, qfRASTERTYPECAMERA);
    ASSERT_NE(fits, nullptr);
    QfRasterDestroy(fits);
}

TEST_F(DriverTest, FormatsThatDoNotFitTheTypeAreRefused) {
    // A z-buffer refuses a 16-bit format request with the format error and no raster.
    EXPECT_EQ(QfRasterCreate(8, 8, 0, qfRASTERTYPEZBUFFER | qfRASTERFORMAT16), nullptr);
    EXPECT_EQ(LastErrorCode(), qfERRRASTERFORMAT);
    // On the default profile a 4-bit palette request for a texture fails with the format error;
    // the Resolve case on the palette profile shows the same request widened to an 8-bit palette
    // there.
    EXPECT_EQ(QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT888 | qfRASTERFORMATPAL4), nullptr);
    EXPECT_EQ(LastErrorCode(), qfERRRASTERFORMAT);
    // A raster type value of 3 is refused; only the null result is checked here, not the error
    // code.
    EXPECT_EQ(QfRasterCreate(8, 8, 0, 3), nullptr);
    // No P8 on this device: a palettised request fails without creating.
    EXPECT_EQ(QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT888 | qfRASTERFORMATPAL8), nullptr);
}

TEST_F(DriverTest, OutOfVideoMemoryIsReportedByName) {
    // FaultInject makes the named device call fail with the given result, so the z-buffer creation
    // fails and is reported as a driver error.
    qfd3d9::FaultInject("CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(QfRasterCreate(100, 50, 0, qfRASTERTYPEZBUFFER), nullptr);
    EXPECT_EQ(LastErrorCode(), qfERRDRIVER);
    // A failed camera-texture creation must not leave an entry behind in the default-pool list.
    qfd3d9::FaultInject("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(QfRasterCreate(64, 64, 0, qfRASTERTYPECAMERATEXTURE), nullptr);
    EXPECT_EQ(QfD3D9DefaultPoolCount(), 0);
}

// Runs the driver tests against the palette profile, whose device makes P8 textures, as the level
// format check below shows.
class PaletteDriverTest : public DriverTest {
protected:
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfilePalette(); }
};

// Two palettised rasters alive together get different palette numbers; once a is destroyed its
// number is free, and c, made next, must get that same number back.
TEST_F(PaletteDriverTest, FreedPaletteNumbersAreReused) {
    const int32_t flags = qfRASTERTYPETEXTURE | qfRASTERFORMAT888 | qfRASTERFORMATPAL8;
    QfRaster* a = QfRasterCreate(16, 16, 0, flags);
    QfRaster* b = QfRasterCreate(16, 16, 0, flags);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const uint32_t numberA = QfD3D9RasterExtGet(a)->palette->number;
    EXPECT_NE(numberA, QfD3D9RasterExtGet(b)->palette->number);
    EXPECT_EQ(LevelDesc(a).Format, D3DFMT_P8);
    QfRasterDestroy(a);
    QfRaster* c = QfRasterCreate(16, 16, 0, flags);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(QfD3D9RasterExtGet(c)->palette->number, numberA);
    QfRasterDestroy(b);
    QfRasterDestroy(c);
}

TEST_F(PaletteDriverTest, APaletteIsSentAgainAfterAReset) {
    QfRaster* raster = QfRasterCreate(16, 16, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATPAL8);
    ASSERT_NE(raster, nullptr);
    QfD3D9Palette* palette = QfD3D9RasterExtGet(raster)->palette;
    // A PALETTEENTRY's fields run red, green, blue, flags, so the third value, 3, written here
    // must come back as peBlue after the reset.
    palette->entries[3] = {1, 2, 3, 4};
    LogFrom(true);
    // Reset-and-restore answers 1 and sends the one live palette's entries to the device exactly
    // once.
    EXPECT_EQ(QfD3D9DeviceResetAndRestore(), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetPaletteEntries"), 1u);
    PALETTEENTRY entries[256];
    // Reads what the device itself holds under the palette's number, not the raster's own copy.
    ASSERT_EQ(Device()->GetPaletteEntries(palette->number, entries), D3D_OK);
    EXPECT_EQ(entries[3].peBlue, 3);
    QfRasterDestroy(raster);
}

class ExtraFormatsDriverTest : public DriverTest {
protected:
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfileExtraFormats(); }
};

TEST_F(ExtraFormatsDriverTest, ADxt1NativeRasterIsCompressedWithoutAlpha) {
    // Made straight from a Direct3D format rather than from raster format bits; the low format
    // bits and depth must then take the fixed values checked below.
    QfRaster* raster = QfD3D9RasterCreateInFormat(64, 64, D3DFMT_DXT1, qfRASTERTYPETEXTURE);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(QfD3D9RasterIsCompressed(raster), 1);
    EXPECT_EQ(QfD3D9RasterExtGet(raster)->hasAlpha, 0);
    EXPECT_EQ(raster->format & 0x0F, 2);
    EXPECT_EQ(raster->depth, 16);
    QfImage* image = QfImageCreate(64, 64, 32);
    QfImageAllocatePixels(image);
    // Neither direction of image conversion is served for a compressed raster: both answer null.
    EXPECT_EQ(QfImageSetFromRaster(image, raster), nullptr);
    EXPECT_EQ(QfRasterSetFromImage(raster, image), nullptr);
    QfImageDestroy(image);
    QfRasterDestroy(raster);
}

// One resolve case: name also becomes the test's name through the instantiation's name function,
// profile builds the device, type is passed to the resolve unchanged, and requested and resolved
// are format bits before and after.
struct ResolveCase {
    const char* name;
    qfd3d9::Profile (*profile)();
    int32_t type, requested, resolved;
};

// ChosenProfile reads the parameter, so each case runs against a device built from its own
// profile.
class Resolve : public DriverTest, public ::testing::WithParamInterface<ResolveCase> {
protected:
    qfd3d9::Profile ChosenProfile() override { return GetParam().profile(); }
};

TEST_P(Resolve, ChoosesAFormatTheDeviceServes) {
    // The resolve only answers format bits; no raster or resource is created.
    EXPECT_EQ(QfD3D9RasterFormatResolve(GetParam().type, GetParam().requested), GetParam().resolved);
}

// The default profile with L8 and A4R4G4B4 taken out of the first adapter's texture formats by
// erase-remove, so resolving must fall back: luminance to 888 and 4444 to 1555 in the cases below.
qfd3d9::Profile NoL8NoA4() {
    qfd3d9::Profile p = qfd3d9::ProfileDefault();
    auto& f = p.adapters[0].textureFormats;
    f.erase(std::remove(f.begin(), f.end(), D3DFMT_L8), f.end());
    f.erase(std::remove(f.begin(), f.end(), D3DFMT_A4R4G4B4), f.end());
    return p;
}

// Worked cases: requested 0 takes a default, 8888 for type 4 on both desktops and 888 for type 5;
// 8888 with an 8-bit palette on the default profile drops to plain 8888; 888 with a 4-bit palette
// becomes an 8-bit palette where P8 exists; the mipmap bit survives a served luminance format; a
// 565 camera texture becomes 888.
INSTANTIATE_TEST_SUITE_P(
    Profiles, Resolve,
    ::testing::Values(
        ResolveCase{"DefaultOn32", qfd3d9::ProfileDefault, 4, 0, qfRASTERFORMAT8888},
        ResolveCase{"DefaultOn16", qfd3d9::Profile16BitDesktop, 4, 0, qfRASTERFORMAT8888},
        ResolveCase{"Pal8888WithoutAlphaPalette", qfd3d9::ProfileDefault, 4,
                    qfRASTERFORMAT8888 | qfRASTERFORMATPAL8, qfRASTERFORMAT8888},
        ResolveCase{"Pal888WithP8", qfd3d9::ProfilePalette, 4, qfRASTERFORMAT888 | qfRASTERFORMATPAL4,
                    qfRASTERFORMAT888 | qfRASTERFORMATPAL8},
        ResolveCase{"Lum8WithoutL8", NoL8NoA4, 0, qfRASTERFORMATLUM8, qfRASTERFORMAT888},
        ResolveCase{"Lum8WithL8", qfd3d9::ProfileDefault, 0, qfRASTERFORMATLUM8 | qfRASTERFORMATMIPMAP,
                    qfRASTERFORMATLUM8 | qfRASTERFORMATMIPMAP},
        ResolveCase{"4444WithoutA4", NoL8NoA4, 4, qfRASTERFORMAT4444, qfRASTERFORMAT1555},
        ResolveCase{"ZBuffer32", qfd3d9::ProfileDefault, 1, 0, qfRASTERFORMAT32},
        ResolveCase{"CameraTexture565On32", qfd3d9::ProfileDefault, 5, qfRASTERFORMAT565, qfRASTERFORMAT888},
        ResolveCase{"CameraTextureDefault", qfd3d9::ProfileDefault, 5, 0, qfRASTERFORMAT888}),
    [](const auto& info) { return std::string(info.param.name); });

// Images through rasters and back.

QfImage* Gradient32(int32_t w, int32_t h) {
    // Fills a 32-bit image so that each byte of a pixel varies with position, wrapping at 256; at
    // x 3, y 2 the bytes are 51, 31, 18 and 228. The last byte falls by 9 per column, so formats
    // that keep it see it change.
    QfImage* image = QfImageCreate(w, h, 32);
    QfImageAllocatePixels(image);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = image->pixels + y * image->stride + 4 * x;
            p[0] = uint8_t(x * 17);
            p[1] = uint8_t(y * 13 + 5);
            p[2] = uint8_t((x * y) * 3);
            p[3] = uint8_t(255 - x * 9);
        }
    }
    return image;
}

// Parameterised by the raster format bits under test.
class ImageRoundTrip : public DriverTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ImageRoundTrip, A32BitImageComesBackAsTheFormatKeepsIt) {
    const int32_t format = GetParam();
    QfImage* image = Gradient32(16, 12);
    QfRaster* raster = QfRasterCreate(16, 12, 0, qfRASTERTYPETEXTURE | format);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(QfRasterSetFromImage(raster, image), raster);
    QfImage* back = QfImageCreate(16, 12, 32);
    QfImageAllocatePixels(back);
    ASSERT_EQ(QfImageSetFromRaster(back, raster), back);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            uint8_t* in = image->pixels + y * image->stride + 4 * x;
            uint8_t kept[4];
            uint32_t pixel = 0;
            // The expected bytes are the source pixel packed into the format and unpacked again,
            // so whatever precision the format drops is expected, and the raster must give back
            // exactly that rather than the source.
            QfD3D9RGBToPixel(&pixel, in, format);
            QfD3D9PixelToRGB(kept, &pixel, format);
            ASSERT_EQ(std::memcmp(back->pixels + y * back->stride + 4 * x, kept, 4), 0)
                << "format " << std::hex << format << " at " << std::dec << x << "," << y;
        }
    }
    // Both conversions must leave the raster's pixel pointer null, so each unlocks what it locked.
    EXPECT_EQ(raster->pixels, nullptr);  // unlocked again
    QfImageDestroy(back);
    QfImageDestroy(image);
    QfRasterDestroy(raster);
}

// Each format must be one the default device creates, since a null raster fails the assertion
// before any pixel is compared.
INSTANTIATE_TEST_SUITE_P(Formats, ImageRoundTrip,
                         ::testing::Values(qfRASTERFORMAT8888, qfRASTERFORMAT888, qfRASTERFORMAT4444,
                                           qfRASTERFORMAT1555, qfRASTERFORMAT565, qfRASTERFORMAT555,
                                           qfRASTERFORMATLUM8));

QfImage* Palettised8(int32_t w, int32_t h) {
    // An 8-bit image with a full palette of 256 four-byte entries, last byte 255, and pixel values
    // x * 16 + y; at x 5, y 2 that is index 82. The widths used stay under 16, so no index wraps.
    QfImage* image = QfImageCreate(w, h, 8);
    QfImageAllocatePixels(image);
    for (int i = 0; i < 256; ++i) {
        image->palette[4 * i] = uint8_t(i);
        image->palette[4 * i + 1] = uint8_t(255 - i);
        image->palette[4 * i + 2] = uint8_t(i * 7);
        image->palette[4 * i + 3] = 255;
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) image->pixels[y * image->stride + x] = uint8_t(x * 16 + y);
    }
    return image;
}

TEST_F(PaletteDriverTest, An8BitImageComesBackFromAPalettisedRaster) {
    QfImage* image = Palettised8(13, 9);  // stride 16: rows copied one by one
    QfRaster* raster = QfRasterCreate(13, 9, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT888 | qfRASTERFORMATPAL8);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(QfRasterSetFromImage(raster, image), raster);
    QfImage* back = QfImageCreate(13, 9, 8);
    QfImageAllocatePixels(back);
    ASSERT_EQ(QfImageSetFromRaster(back, raster), back);
    // 1024 bytes is the whole palette: 256 entries of 4 bytes.
    EXPECT_EQ(std::memcmp(back->palette, image->palette, 1024), 0);
    for (int32_t y = 0; y < 9; ++y) {
        // Only the 13 pixel bytes of each row are compared; the row padding after them is not part
        // of the image's content.
        EXPECT_EQ(std::memcmp(back->pixels + y * back->stride, image->pixels + y * image->stride, 13), 0);
    }
    // And as true colour: each pixel its palette colour.
    QfImage* colours = QfImageCreate(13, 9, 32);
    QfImageAllocatePixels(colours);
    ASSERT_EQ(QfImageSetFromRaster(colours, raster), colours);
    // At x 5, y 2 the 32-bit pixel sits 20 bytes into its row, four bytes a pixel, and must equal
    // palette entry 82.
    const uint8_t index = image->pixels[2 * image->stride + 5];
    EXPECT_EQ(std::memcmp(colours->pixels + 2 * colours->stride + 20, image->palette + 4 * index, 4), 0);
    for (QfImage* i : {image, back, colours}) QfImageDestroy(i);
    QfRasterDestroy(raster);
}

TEST_F(PaletteDriverTest, A32BitImageIsQuantisedIntoAPalettisedRaster) {
    // Only three distinct colours, so quantising to a 256-entry palette loses nothing and the read
    // back is exact. Pixels are written and compared as 256 contiguous bytes, which relies on an
    // 8-pixel 32-bit row having no padding.
    QfImage* image = QfImageCreate(8, 8, 32);
    QfImageAllocatePixels(image);
    const uint8_t colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (int32_t i = 0; i < 64; ++i) std::memcpy(image->pixels + 4 * i, colours[i % 3], 4);
    QfRaster* raster = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT888 | qfRASTERFORMATPAL8);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(QfRasterSetFromImage(raster, image), raster);
    QfImage* back = QfImageCreate(8, 8, 32);
    QfImageAllocatePixels(back);
    ASSERT_EQ(QfImageSetFromRaster(back, raster), back);
    EXPECT_EQ(std::memcmp(back->pixels, image->pixels, 64 * 4), 0);
    QfImageDestroy(back);
    QfImageDestroy(image);
    QfRasterDestroy(raster);
}

TEST_F(DriverTest, An8BitImageWritesThroughItsPaletteIntoATrueColourRaster) {
    QfImage* image = Palettised8(8, 8);
    QfRaster* raster = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT888);
    ASSERT_EQ(QfRasterSetFromImage(raster, image), raster);
    QfImage* back = QfImageCreate(8, 8, 32);
    QfImageAllocatePixels(back);
    ASSERT_EQ(QfImageSetFromRaster(back, raster), back);
    // At x 4, y 3 the index is 4 * 16 + 3 = 67, and the 32-bit pixel is 16 bytes into row 3; it
    // must equal palette entry 67, its fourth byte 255 included.
    const uint8_t index = image->pixels[3 * image->stride + 4];
    EXPECT_EQ(std::memcmp(back->pixels + 3 * back->stride + 16, image->palette + 4 * index, 4), 0);
    QfImageDestroy(back);
    QfImageDestroy(image);
    QfRasterDestroy(raster);
}

TEST_F(DriverTest, ALum8RasterReadsAsAGreyRampImage) {
    QfImage* image = Gradient32(8, 8);
    QfRaster* raster = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMATLUM8);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(QfRasterSetFromImage(raster, image), raster);
    QfImage* back = QfImageCreate(8, 8, 8);
    QfImageAllocatePixels(back);
    ASSERT_EQ(QfImageSetFromRaster(back, raster), back);
    // Reading a luminance raster into an 8-bit image writes a grey-ramp palette, entry i being i,
    // i, i, 255.
    for (int i = 0; i < 256; ++i) {
        const uint8_t grey[4] = {uint8_t(i), uint8_t(i), uint8_t(i), 255};
        ASSERT_EQ(std::memcmp(back->palette + 4 * i, grey, 4), 0);
    }
    uint32_t lum = 0;
    // The pixel at x 3, y 0 must equal the luminance the packer gives the source pixel, so the
    // 8-bit image holds luminance values directly as indices into the ramp.
    QfD3D9RGBToPixel(&lum, image->pixels + 4 * 3, qfRASTERFORMATLUM8);
    EXPECT_EQ(back->pixels[3], lum);
    QfImageDestroy(back);
    QfImageDestroy(image);
    QfRasterDestroy(raster);
}

// Conversions that are not served answer 0 and leave the image as it was,
// instead of reporting a copy that never happened.
TEST_F(DriverTest, AnUnservedImageDepthIsAFailureNotAnUnfilledSuccess) {
    // An 8-bit image read from an 888 raster is not served: null, a driver error, and the 0x5A
    // fill over all 64 pixel bytes stays untouched.
    QfRaster* raster = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT888);
    QfImage* eight = QfImageCreate(8, 8, 8);
    QfImageAllocatePixels(eight);
    std::memset(eight->pixels, 0x5A, 64);
    EXPECT_EQ(QfImageSetFromRaster(eight, raster), nullptr);
    EXPECT_EQ(LastErrorCode(), qfERRDRIVER);
    EXPECT_EQ(eight->pixels[0], 0x5A);
    QfImage* four = QfImageCreate(8, 8, 4);
    QfImageAllocatePixels(four);
    // A 4-bit image is refused too, and the pixel pointer is null afterwards, so the failed read
    // leaves nothing locked.
    EXPECT_EQ(QfImageSetFromRaster(four, raster), nullptr);
    EXPECT_EQ(raster->pixels, nullptr);
    QfImageDestroy(four);
    QfImageDestroy(eight);
    QfRasterDestroy(raster);
}

// A raster whose pixels no converter reads: the read fails, the image stays
// as it was and the raster is left unlocked.
TEST_F(DriverTest, ARasterWithoutAConverterIsAFailureNotAnUnfilledSuccess) {
    QfRaster* raster = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    // The original format bits and Direct3D format are saved and put back before destruction, so
    // the raster is destroyed as it was created.
    const uint8_t format = raster->format;
    const uint32_t d3dFormat = ext->d3dFormat;
    // Clearing the low four format bits and swapping in a Direct3D format no unpacker reads leaves
    // the read without a converter.
    raster->format &= 0xF0;
    ext->d3dFormat = D3DFMT_A2B10G10R10;  // 32 bits a pixel, no unpacker
    QfImage* image = QfImageCreate(8, 8, 32);
    QfImageAllocatePixels(image);
    // The fill covers stride times rows, padding included, so the untouched first byte checked
    // below shows the failed read wrote nothing there.
    std::memset(image->pixels, 0x5A, static_cast<size_t>(image->stride) * 8);
    EXPECT_EQ(QfImageSetFromRaster(image, raster), nullptr);
    // Unlike the unserved image depth, this failure reports the depth-conversion error.
    EXPECT_EQ(LastErrorCode(), qfERRRASTERDEPTHCONVERT);
    EXPECT_EQ(image->pixels[0], 0x5A);
    EXPECT_EQ(raster->pixels, nullptr);
    raster->format = format;
    ext->d3dFormat = d3dFormat;
    QfImageDestroy(image);
    QfRasterDestroy(raster);
}

class Pow2DriverTest : public DriverTest {
protected:
    // The pow2 profile's device does not make a 48-wide level: the raster's texture level comes
    // out 32 wide.
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfilePow2(); }
};

// The device holds a 32 x 32 level for a raster that says 48 x 48: the
// image is written into what the lock really gave, never past it.
TEST_F(Pow2DriverTest, WritesStayInsideTheLockedLevel) {
    QfRaster* raster = QfRasterCreate(48, 48, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(LevelDesc(raster).Width, 32u);
    QfImage* image = Gradient32(48, 48);
    ASSERT_EQ(QfRasterSetFromImage(raster, image), raster);
    EXPECT_EQ(raster->width, 48);  // the raster's own size is kept
    QfImage* back = QfImageCreate(48, 48, 32);
    QfImageAllocatePixels(back);
    // Reading back into a 48 x 48 image must succeed as well; only the result is checked, not the
    // pixels.
    ASSERT_EQ(QfImageSetFromRaster(back, raster), back);
    QfImageDestroy(back);
    QfImageDestroy(image);
    QfRasterDestroy(raster);
}

TEST_F(DriverTest, AFailedLockLeavesTheRasterAndAnswersZero) {
    QfRaster* raster = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
    QfImage* image = Gradient32(8, 8);
    // The next LockRect fails, so the write must answer null and leave neither a pixel pointer nor
    // a locked surface on the raster.
    qfd3d9::FaultInject("LockRect", D3DERR_INVALIDCALL);
    EXPECT_EQ(QfRasterSetFromImage(raster, image), nullptr);
    EXPECT_EQ(raster->pixels, nullptr);
    EXPECT_EQ(QfD3D9RasterExtGet(raster)->lockedSurface, nullptr);
    QfImageDestroy(image);
    QfRasterDestroy(raster);
}

TEST_F(DriverTest, ConversionToTrueColourKeepsThePixels) {
    QfRaster* raster = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT565);
    QfImage* image = Gradient32(8, 8);
    // Reading before conversion gives the 565 values expanded to 32 bits; neither read's result is
    // checked.
    ASSERT_EQ(QfRasterSetFromImage(raster, image), raster);
    QfImage* before = QfImageCreate(8, 8, 32);
    QfImageAllocatePixels(before);
    QfImageSetFromRaster(before, raster);
    // Conversion answers 1 and gives the raster an X8R8G8B8 resource in place of the 565 one.
    ASSERT_EQ(QfD3D9RasterConvertToTrueColor(raster), 1);
    EXPECT_EQ(LevelDesc(raster).Format, D3DFMT_X8R8G8B8);
    QfImage* after = QfImageCreate(8, 8, 32);
    QfImageAllocatePixels(after);
    QfImageSetFromRaster(after, raster);
    // The converted raster holds the already-reduced 565 colours, so both reads must give the same
    // 256 bytes.
    EXPECT_EQ(std::memcmp(before->pixels, after->pixels, 8 * 8 * 4), 0);
    for (QfImage* i : {image, before, after}) QfImageDestroy(i);
    QfRasterDestroy(raster);
}

TEST_F(DriverTest, MipLevelsComeFromTheResource) {
    QfRaster* raster = QfRasterCreate(64, 16, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    // A 64 x 16 mipmapped texture has levels 64, 32, 16, 8, 4, 2 and 1 wide: 7, the count
    // following the larger side down to 1.
    EXPECT_EQ(QfRasterGetNumLevels(raster), 7);
    QfRaster* automatic = QfRasterCreate(
        64, 16, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATMIPMAP | qfRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(automatic, nullptr);
    // With the automatic-mipmap bit as well, the low four bits of the raster's mipCompression must
    // read 1.
    EXPECT_EQ(QfD3D9RasterExtGet(automatic)->mipCompression & 0x0F, 1);
    QfRasterDestroy(automatic);
    QfRasterDestroy(raster);
}

}  // namespace
