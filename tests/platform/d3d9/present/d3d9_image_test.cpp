#include "platform/d3d9/present/image.h"

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/graphics/toolkits/png_writer.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its own header is not shipped
// with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace {

class D3D9Image : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("qf_d3d9_image_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

qfd3d9::Image Sample() {
    qfd3d9::Image image;
    image.width = 3;
    image.height = 2;
    image.pixels = {0xFF000000, 0x80FF0000, 0x0000FF00, 0xFF0000FF, 0xFFFFFFFF, 0x12345678};
    return image;
}

TEST_F(D3D9Image, PngRoundTrips) {
    const qfd3d9::Image image = Sample();
    ASSERT_TRUE(qfd3d9::WritePng(image, Path("alpha.png"), true));
    qfd3d9::Image back;
    ASSERT_TRUE(qfd3d9::ReadPng(Path("alpha.png"), &back));
    EXPECT_EQ(back.width, 3u);
    EXPECT_EQ(back.pixels, image.pixels);
    // Without alpha every pixel reads opaque.
    ASSERT_TRUE(qfd3d9::WritePng(image, Path("opaque.png")));
    ASSERT_TRUE(qfd3d9::ReadPng(Path("opaque.png"), &back));
    EXPECT_EQ(back.at(2, 1), 0xFF345678u);
}

TEST_F(D3D9Image, BadFilesFailAndLeaveTheImageAlone) {
    ASSERT_TRUE(qfd3d9::WritePng(Sample(), Path("good.png")));
    const auto size = std::filesystem::file_size(Path("good.png"));
    std::filesystem::copy_file(Path("good.png"), Path("short.png"));
    std::filesystem::resize_file(Path("short.png"), size / 2);
    std::ofstream(Path("text.png")) << "not a picture";
    qfd3d9::Image image = Sample();
    for (const char* name : {"short.png", "text.png", "missing.png"}) {
        EXPECT_FALSE(qfd3d9::ReadPng(Path(name), &image)) << name;
        EXPECT_EQ(image.pixels, Sample().pixels) << name;
    }
    qfd3d9::Image empty;
    EXPECT_FALSE(qfd3d9::WritePng(empty, Path("empty.png")));
    EXPECT_FALSE(qfd3d9::WritePng(Sample(), Path("no/such/dir.png")));
}

#if defined(__SANITIZE_ADDRESS__)
// The largest block the heap handed out while watching, seen through the
// sanitizer's allocation hook (the reader allocates through the standard
// library, which no counting double reaches).
std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargest{0};
void OnMalloc(const volatile void*, std::size_t size) {
    if (gWatching && size > gLargest) gLargest = size;
}
void OnFree(const volatile void*) {}

// A header promising 8192 x 8192 (256 MiB of pixels) in a 50-byte file is
// refused before the pixels are sized: deflate cannot pack that much into
// what is left.
TEST_F(D3D9Image, AHeaderPromisingMoreThanItsFileCanHoldAllocatesNothingLarge) {
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    ASSERT_TRUE(hooked);
    const std::vector<uint8_t> bytes = qftest::PngHeaderPromising(8192, 8192);
    qfd3d9::Image image = Sample();
    gLargest = 0;
    gWatching = true;
    const bool read = qfd3d9::ReadPngMemory(bytes.data(), bytes.size(), &image);
    gWatching = false;
    EXPECT_FALSE(read);
    EXPECT_EQ(image.pixels, Sample().pixels);
    EXPECT_LT(gLargest.load(), std::size_t{1} << 20);
}
#endif

// The same bytes read from memory give the same picture; every prefix of
// them fails and leaves the image alone.
TEST_F(D3D9Image, PngFromMemory) {
    ASSERT_TRUE(qfd3d9::WritePng(Sample(), Path("alpha.png"), true));
    std::ifstream in(Path("alpha.png"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    qfd3d9::Image back;
    ASSERT_TRUE(qfd3d9::ReadPngMemory(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.pixels, Sample().pixels);
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        qfd3d9::Image image = Sample();
        EXPECT_FALSE(qfd3d9::ReadPngMemory(bytes.data(), length, &image)) << length;
        EXPECT_EQ(image.pixels, Sample().pixels) << length;
    }
    EXPECT_FALSE(qfd3d9::ReadPngMemory(nullptr, 8, &back));
}

// Interlaced files hold the same picture as their plain twins: libpng puts
// the seven passes together.
TEST_F(D3D9Image, InterlacedPngReadsAsItsPlainTwin) {
    qftest::PngFile grey;
    grey.width = 32;
    grey.height = 32;
    grey.colourType = PNG_COLOR_TYPE_GRAY;
    for (uint32_t y = 0; y < 32; ++y) {
        std::vector<uint8_t> row;
        for (uint32_t x = 0; x < 32; ++x) row.push_back(static_cast<uint8_t>(x * 8 + y));
        grey.rows.push_back(row);
    }
    qftest::PngFile palette;
    palette.width = 9;
    palette.height = 5;
    palette.bitDepth = 4;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    for (int i = 0; i < 16; ++i) palette.palette.push_back(png_color{uint8_t(i * 16), uint8_t(255 - i), 7});
    palette.transparency = {0, 50};
    for (uint8_t y = 0; y < 5; ++y) palette.rows.push_back({uint8_t(0x01 + y), 0x23, 0x45, 0x67, 0x80});
    for (const qftest::PngFile& plain : {grey, palette, qftest::GradientRgba(13, 11)}) {
        qftest::PngFile interlaced = plain;
        interlaced.interlaced = true;
        const std::vector<uint8_t> a = qftest::WritePng(plain);
        const std::vector<uint8_t> b = qftest::WritePng(interlaced);
        ASSERT_NE(a, b);
        qfd3d9::Image first;
        qfd3d9::Image second;
        ASSERT_TRUE(qfd3d9::ReadPngMemory(a.data(), a.size(), &first));
        ASSERT_TRUE(qfd3d9::ReadPngMemory(b.data(), b.size(), &second));
        EXPECT_EQ(second.width, plain.width);
        EXPECT_EQ(second.height, plain.height);
        EXPECT_EQ(second.pixels, first.pixels) << plain.width;
    }
    qfd3d9::Image image;
    qftest::PngFile interlaced = grey;
    interlaced.interlaced = true;
    const std::vector<uint8_t> bytes = qftest::WritePng(interlaced);
    ASSERT_TRUE(qfd3d9::ReadPngMemory(bytes.data(), bytes.size(), &image));
    for (UINT y = 0; y < 32; ++y) {
        for (UINT x = 0; x < 32; ++x) {
            const D3DCOLOR v = (x * 8 + y) & 0xFF;
            ASSERT_EQ(image.at(x, y), 0xFF000000u | v << 16 | v << 8 | v) << x << "," << y;
        }
    }
}

long PeakKilobytes() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A chunk declaring a gigabyte in a file of a few dozen bytes fails the read
// without libpng allocating (and clearing) the gigabyte first.
TEST_F(D3D9Image, AnOversizedAncillaryChunkIsNeverAllocated) {
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"}) {
        const std::vector<uint8_t> bytes = qftest::PngWithOversizedChunk(type);
        const long before = PeakKilobytes();
        qfd3d9::Image image;
        EXPECT_FALSE(qfd3d9::ReadPngMemory(bytes.data(), bytes.size(), &image)) << type;
        EXPECT_LT(PeakKilobytes() - before, 256 * 1024) << type;
    }
}

}  // namespace
