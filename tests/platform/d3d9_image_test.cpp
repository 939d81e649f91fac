/*
 * Checks the PNG reader and writer by writing a small sample image to a per-process scratch
 * directory and reading it back, from a file and from memory. It also checks that truncated,
 * non-PNG or missing input fails and leaves the target image unchanged, and that impossible writes
 * fail. The fixture creates the directory before each test and deletes it afterwards.
 */
#include "platform/d3d9/image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class D3D9Image : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time from sharing
        // one directory.
        dir_ = std::filesystem::temp_directory_path() / ("qf_d3d9_image_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

// A 3x2 picture whose pixels differ in every channel, alpha included.
qfd3d9::Image Sample() {
    qfd3d9::Image image;
    image.width = 3;
    image.height = 2;
    image.pixels = {0xFF000000, 0x80FF0000, 0x0000FF00, 0xFF0000FF, 0xFFFFFFFF, 0x12345678};
    return image;
}

TEST_F(D3D9Image, PngRoundTrips) {
    const qfd3d9::Image image = Sample();
    // The true argument keeps alpha, so the read-back pixels must match exactly.
    ASSERT_TRUE(qfd3d9::WritePng(image, Path("alpha.png"), true));
    qfd3d9::Image back;
    ASSERT_TRUE(qfd3d9::ReadPng(Path("alpha.png"), &back));
    EXPECT_EQ(back.width, 3u);
    EXPECT_EQ(back.pixels, image.pixels);
    // Without alpha every pixel reads opaque.
    ASSERT_TRUE(qfd3d9::WritePng(image, Path("opaque.png")));
    ASSERT_TRUE(qfd3d9::ReadPng(Path("opaque.png"), &back));
    // Pixel (2, 1) is index 5, 0x12345678; written without alpha, its top byte reads back as 0xFF.
    EXPECT_EQ(back.at(2, 1), 0xFF345678u);
}

TEST_F(D3D9Image, BadFilesFailAndLeaveTheImageAlone) {
    ASSERT_TRUE(qfd3d9::WritePng(Sample(), Path("good.png")));
    const auto size = std::filesystem::file_size(Path("good.png"));
    std::filesystem::copy_file(Path("good.png"), Path("short.png"));
    // Cutting the file to half its size gives a PNG that starts out valid and then ends early.
    std::filesystem::resize_file(Path("short.png"), size / 2);
    std::ofstream(Path("text.png")) << "not a picture";
    qfd3d9::Image image = Sample();
    for (const char* name : {"short.png", "text.png", "missing.png"}) {
        EXPECT_FALSE(qfd3d9::ReadPng(Path(name), &image)) << name;
        EXPECT_EQ(image.pixels, Sample().pixels) << name;
    }
    qfd3d9::Image empty;
    // A default image has nothing to encode, so writing it fails.
    EXPECT_FALSE(qfd3d9::WritePng(empty, Path("empty.png")));
    EXPECT_FALSE(qfd3d9::WritePng(Sample(), Path("no/such/dir.png")));
}

// The same bytes read from memory give the same picture; every prefix of
// them fails and leaves the image alone.
TEST_F(D3D9Image, PngFromMemory) {
    ASSERT_TRUE(qfd3d9::WritePng(Sample(), Path("alpha.png"), true));
    std::ifstream in(Path("alpha.png"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    qfd3d9::Image back;
    ASSERT_TRUE(qfd3d9::ReadPngMemory(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.pixels, Sample().pixels);
    // Every length from zero up to one byte short is tried.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        qfd3d9::Image image = Sample();
        EXPECT_FALSE(qfd3d9::ReadPngMemory(bytes.data(), length, &image)) << length;
        EXPECT_EQ(image.pixels, Sample().pixels) << length;
    }
    // A null buffer fails even when the length is nonzero.
    EXPECT_FALSE(qfd3d9::ReadPngMemory(nullptr, 8, &back));
}

}  // namespace
