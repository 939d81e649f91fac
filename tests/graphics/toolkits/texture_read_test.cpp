// Textures from image files: mip-level names, the default read, mip levels
// read from their own files or left to the driver, re-quantising, one
// palette for all levels, and clean failures.
#include "graphics/toolkits/texture_read.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "graphics/core/driver/driver.h"
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/texture.h"
#include "graphics/toolkits/bmp_reader.h"
#include "graphics/toolkits/file_system.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/win32_fs.h"
#include "tests/graphics/core/image_engine.h"
#include "tests/graphics/toolkits/bmp_writer.h"

namespace {

namespace fs = std::filesystem;
using Rgb = std::array<uint8_t, 3>;

// BMP files in a temporary directory, which the default file system is
// rooted at, so bare names resolve there; "bmp" reads through our reader.
class TextureReadTest : public qftest::ImageEngine {
protected:
    // Each test gets a fresh directory and file system, so files put by one test are never seen by
    // another. The manager must be open before the file system is registered, and the BMP reader
    // is registered last.
    void SetUp() override {
        ImageEngine::SetUp();
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/qf_texture_read_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Registration fails unless the manager is open, so a failed open stops the fixture here.
        ASSERT_EQ(QfFsManagerOpen(0), 1);
        root_ = QfWin32FsCreate(4, (dir_ + "\\").c_str(), "root");
        ASSERT_EQ(QfFsManagerRegister(root_), 1);
        // Once this root is the default, a bare name such as "brick" is looked up inside the
        // temporary directory.
        QfFsManagerSetDefault(root_);
        ASSERT_EQ(QfImageRegisterFileFormat("bmp", QfImageReadBmp, nullptr), 1);
    }
    void TearDown() override {
        // Mipmapping switches are set through calls that name no texture. Turning them off here
        // keeps one test's setting from reaching the next.
        QfTextureSetMipmapping(0);
        QfTextureSetAutoMipmapping(0);
        // The manager is closed before the directory is deleted. This also drops the patched
        // exists operation that one test installs on root_.
        QfFsManagerClose();
        fs::remove_all(dir_);
        ImageEngine::TearDown();
    }

    // Writes the encoded bytes under the host path of the temporary directory. The temporary
    // stream is closed at the end of the statement, so the file is complete before any read.
    void Put(const std::string& name, const qftest::BmpFile& file) {
        const std::vector<uint8_t> bytes = qftest::WriteBmp(file);
        std::ofstream(dir_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Used to make a level file disappear after PutLevels has written the full set.
    void Remove(const std::string& name) { fs::remove(dir_ + "/" + name); }

    // A 24-bit picture of one colour.
    static qftest::BmpFile Uniform(int32_t width, int32_t height, Rgb c) {
        // Each row holds width pixels of three bytes each, so a width of 4 gives 12 bytes before
        // PadRows.
        qftest::BmpFile f;
        f.width = width;
        f.height = height;
        std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
        for (auto& row : rows) {
            row.reserve(static_cast<size_t>(width) * 3);  // all at once: GCC 12 misreads growth in steps as overflow
            // BMP stores blue, green, red, so the bytes go in the reverse of c.
            for (int32_t x = 0; x < width; ++x) row.insert(row.end(), {c[2], c[1], c[0]});
        }
        f.pixels = qftest::PadRows(rows);
        return f;
    }
    // An 8-bit picture with a 256-entry palette; index(x, y) with y from the top.
    template <typename Index>
    static qftest::BmpFile Indexed(int32_t width, int32_t height, const std::vector<uint32_t>& palette,
                                   Index index) {
        // The caller's palette is padded with zero entries up to 256, so a short palette such as
        // {0x708090} still fills a full table.
        qftest::BmpFile f;
        f.width = width;
        f.height = height;
        f.bitCount = 8;
        f.palette = palette;
        f.palette.resize(256, 0);
        std::vector<std::vector<uint8_t>> rows;
        // BMP rows run bottom to top, so the last row of the picture (y = height - 1) is emitted
        // first. index can then treat y as counted from the top.
        for (int32_t y = height - 1; y >= 0; --y) {
            rows.emplace_back();
            for (int32_t x = 0; x < width; ++x) rows.back().push_back(index(x, y));
        }
        f.pixels = qftest::PadRows(rows);
        return f;
    }
    // Each level gets its own colour so a pixel shows which file it came from. The casts wrap past
    // 255, so level 15 gives {39, 251, 45}. Level 12 gives {238, 46, 36}.
    static Rgb LevelColour(int32_t level) {
        return {static_cast<uint8_t>(10 + 19 * level), static_cast<uint8_t>(250 - 17 * level),
                static_cast<uint8_t>(3 * level)};
    }
    // grass.bmp of width x 1 and grassm1 ... one file per further level,
    // each of its own colour, up to level last.
    void PutLevels(int32_t width, int32_t last) {
        // Level i is width >> i wide, but never below 1. PutLevels(8, 3) writes widths 8, 4, 2 and
        // 1. PutLevels(4, 15) writes width 1 for every level from 2 on.
        Put("grass.bmp", Uniform(width, 1, LevelColour(0)));
        for (int32_t i = 1; i <= last; ++i) {
            // The level picks one character of the hex string, so last must not exceed 15. Level
            // 12 gives "grassmc.bmp".
            const std::string name = std::string("grassm") + "0123456789abcdef"[i] + ".bmp";
            Put(name, Uniform(width >> i > 0 ? width >> i : 1, 1, LevelColour(i)));
        }
    }
    static void ExpectUniform(const QfTestDriverImage& image, Rgb c, int32_t alpha = 255) {
        // Checking the size first means the loop below only walks a buffer of width * height RGBA
        // pixels. An ASSERT failure here returns from this helper only.
        ASSERT_EQ(image.rgba.size(), static_cast<size_t>(image.width) * image.height * 4);
        for (size_t p = 0; p < image.rgba.size(); p += 4) {
            ASSERT_EQ(image.rgba[p], c[0]) << p;
            ASSERT_EQ(image.rgba[p + 1], c[1]) << p;
            ASSERT_EQ(image.rgba[p + 2], c[2]) << p;
            // The byte offset streamed with each failure locates the first wrong pixel.
            ASSERT_EQ(image.rgba[p + 3], alpha) << p;
        }
    }
    // Pixel (0, 0) of a level of a 32-bit raster as the driver holds it.
    static Rgb LevelPixel(const QfRaster* raster, int32_t level) {
        uint8_t* pixels = QfTestDriverRasterLevel(raster, level, nullptr, nullptr, nullptr);
        // A level the driver has no pixels for reads as black, so a comparison with a level colour
        // fails instead of dereferencing null.
        if (!pixels) return {0, 0, 0};
        return {pixels[0], pixels[1], pixels[2]};
    }

    // Host path of the temporary directory, used by Put and Remove.
    std::string dir_;
    // Kept so a test can replace the file system's operations after registration.
    QfFileSystem* root_ = nullptr;
};

// One renaming case: the name and mask given for a level, and the strings expected afterwards.
struct MipNameCase {
    const char* name;
    const char* mask;
    int level;
    const char* wantName;
    const char* wantMask;
};

TEST_F(TextureReadTest, MipLevelNamesAppendMAndTheLevelsHexDigit) {
    // Levels 1 to 15 append "m" and one lowercase hex digit to both strings. Level 0 and every
    // level from 16 up leave both unchanged. An empty mask stays empty.
    const MipNameCase cases[] = {
        {"grass", "", 3, "grassm3", ""},       {"grass", "", 12, "grassmc", ""},
        {"wall", "wmask", 10, "wallma", "wmaskma"}, {"wall", "wmask", 1, "wallm1", "wmaskm1"},
        {"wall", "wmask", 15, "wallmf", "wmaskmf"}, {"wall", "wmask", 0, "wall", "wmask"},
        {"wall", "wmask", 16, "wall", "wmask"},     {"wall", "wmask", 255, "wall", "wmask"},
    };
    for (const MipNameCase& c : cases) {
        // 16 bytes hold the longest expected result, "wmaskmf", with its terminator.
        char name[16];
        char mask[16];
        std::strcpy(name, c.name);
        std::strcpy(mask, c.mask);
        // The call reports 1 in every case, including the levels that change nothing.
        EXPECT_EQ(QfTextureMipmapNameDefault(name, mask, static_cast<uint8_t>(c.level), qfTEXTUREREADMIPMAPPED), 1);
        EXPECT_STREQ(name, c.wantName) << c.name << " level " << c.level;
        EXPECT_STREQ(mask, c.wantMask) << c.name << " level " << c.level;
    }
}

TEST_F(TextureReadTest, ReadingByNameMakesANamedTextureOfTheImage) {
    Put("brick.bmp", Uniform(4, 2, {200, 100, 50}));
    // Both spellings resolve to brick.bmp, and the texture keeps the name exactly as passed.
    for (const char* name : {"brick", "brick.bmp"}) {
        // Resetting before each read makes the image count below refer to that read alone.
        QfTestDriverReset();
        QfTexture* texture = QfTextureRead(name, nullptr);
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_STREQ(texture->name, name);
        EXPECT_STREQ(texture->mask, "");
        ASSERT_NE(texture->raster, nullptr);
        EXPECT_EQ(texture->raster->width, 4);
        EXPECT_EQ(texture->raster->height, 2);
        ASSERT_EQ(QfTestDriverImages().size(), 1u);
        // The BMP's blue-green-red bytes reach the driver as red, green, blue with full alpha.
        ExpectUniform(QfTestDriverImages()[0], {200, 100, 50});
        QfTextureDestroy(texture);
    }
}

TEST_F(TextureReadTest, AMaskGivesTheAlphaOfItsIntensity) {
    Put("brick.bmp", Uniform(2, 2, {200, 100, 50}));
    // The mask colour {0, 77, 30} yields an alpha of 77 for every pixel of the texture. The
    // texture's own colour channels are unchanged.
    Put("brickmask.bmp", Uniform(2, 2, {0, 77, 30}));
    QfTexture* texture = QfTextureRead("brick", "brickmask");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->mask, "brickmask");
    ExpectUniform(QfTestDriverLastImage(), {200, 100, 50}, 77);
    QfTextureDestroy(texture);
}

TEST_F(TextureReadTest, MissingFilesAndRefusedFormatsReadNothing) {
    EXPECT_EQ(QfTextureRead("nothing", nullptr), nullptr);
    Put("brick.bmp", Uniform(2, 2, {1, 2, 3}));
    // An image whose mask file is missing fails as a whole.
    EXPECT_EQ(QfTextureRead("brick", "nomask"), nullptr);
    // Takes the error left by the failed mask so the check below sees only the error of the
    // refused format query.
    TakeError();
    // Each refusal is switched off before the next is switched on, so only one driver function
    // fails at a time.
    QfTestDriverRefuseStandardFunction(qfSTDFNIMAGEFINDRASTERFORMAT, true);
    int32_t width = 0, height = 0, depth = 0, format = 0;
    EXPECT_EQ(QfTextureReadImage("brick", nullptr, 4, &width, &height, &depth, &format), nullptr);
    // A refused raster format query is reported as qfERRIMAGEDEPTHOPERATION.
    EXPECT_EQ(TakeError(), qfERRIMAGEDEPTHOPERATION);
    QfTestDriverRefuseStandardFunction(qfSTDFNIMAGEFINDRASTERFORMAT, false);
    QfTestDriverRefuseStandardFunction(qfSTDFNRASTERCREATE, true);
    EXPECT_EQ(QfTextureRead("brick", nullptr), nullptr);
    QfTestDriverRefuseStandardFunction(qfSTDFNRASTERCREATE, false);
    QfTestDriverRefuseStandardFunction(qfSTDFNRASTERSETFROMIMAGE, true);
    EXPECT_EQ(QfTextureRead("brick", nullptr), nullptr);
}

TEST_F(TextureReadTest, NamesOfTwoHundredFiftySixCharactersOrMoreAreCut) {
    QfTextureSetMipmapping(1);
    const std::string longName(300, 'n');
    // 300 characters is past the limit, so neither the read nor the image read finds a file.
    EXPECT_EQ(QfTextureRead(longName.c_str(), longName.c_str()), nullptr);
    int32_t width = 0, height = 0, depth = 0, format = 0;
    EXPECT_EQ(QfTextureReadImage(longName.c_str(), nullptr, 4, &width, &height, &depth, &format), nullptr);
    // The image read records qfERRNAMETOOLONG.
    EXPECT_EQ(TakeError(), qfERRNAMETOOLONG);
    // A name just under the limit still gets its mip suffix and extension.
    char name[qfTEXTUREREADNAMEBUFFER];
    char mask[qfTEXTUREREADNAMEBUFFER] = "";
    std::memset(name, 'g', 255);
    name[255] = '\0';
    // The buffer fits 255 characters, the two-character suffix and a terminator, so level 12 ends
    // the name with "mc".
    QfTextureMipmapNameDefault(name, mask, 12, qfTEXTUREREADMIPMAPPED);
    EXPECT_EQ(std::string(name).substr(255), "mc");
}

// Files of a "tst" format that exist only in a table, so names longer than
// the file system's own limit can be served.
struct TableFile {
    // Width and colour of a one-row image served for a table entry.
    int32_t width;
    Rgb colour;
};
std::map<std::string, TableFile>& TableFiles() {
    // Built on first use and shared by TableExists and TableReader. A test that fills it clears it
    // before it ends.
    static std::map<std::string, TableFile> files;
    return files;
}
// Answers existence from the table alone; the file system argument is ignored.
int TableExists(QfFileSystem*, const char* path) { return TableFiles().count(path) ? 1 : 0; }
QfImage* TableReader(const char* path) {
    auto found = TableFiles().find(path);
    if (found == TableFiles().end()) return nullptr;
    // Every table image is one row of 32-bit pixels.
    QfImage* image = QfImageCreate(found->second.width, 1, 32);
    if (!image || !QfImageAllocatePixels(image)) {
        // An image whose pixels could not be allocated is destroyed before returning null.
        if (image) QfImageDestroy(image);
        return nullptr;
    }
    for (int32_t x = 0; x < image->width; ++x) {
        // Copies three colour bytes into each four-byte pixel, then sets alpha to full.
        std::memcpy(image->pixels + 4 * x, found->second.colour.data(), 3);
        image->pixels[4 * x + 3] = 255;
    }
    return image;
}

TEST_F(TextureReadTest, ANameOfTwoHundredFiftyFiveCharactersTakesItsMipSuffixAndExtension) {
    const std::string name(255, 'n');
    // The top-level file name is 255 + 4 = 259 characters, and level 1 adds "m1" for 261. Both
    // exceed the file system's own limit, so only the table can serve them.
    TableFiles() = {{name + ".tst", {2, LevelColour(0)}}, {name + "m1.tst", {1, LevelColour(1)}}};
    // The registered file system's operations are changed in place, so every existence check now
    // goes to the table until TearDown closes the manager.
    root_->ops.exists = TableExists;
    // Registering "tst" makes files with that extension go through TableReader.
    ASSERT_EQ(QfImageRegisterFileFormat("tst", TableReader, nullptr), 1);
    // The driver reports two levels, so exactly one further level, the "m1" file, is read.
    QfTestDriverScriptMipLevelCount(2);
    QfTextureSetMipmapping(1);
    QfTexture* texture = QfTextureRead(name.c_str(), nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(LevelPixel(texture->raster, 0), LevelColour(0));
    EXPECT_EQ(LevelPixel(texture->raster, 1), LevelColour(1));
    QfTextureDestroy(texture);
    TableFiles().clear();
}

// The driver answers the scripted size; pixel (x, y) of the 4x4 source has
// the colour of its 2x2 quadrant, at palette indices 7, 9, 11 and 13.
TEST_F(TextureReadTest, AnEightBitPictureOfAnotherSizeIsResampledAndRequantised) {
    const std::vector<uint32_t> palette = {0, 0, 0, 0, 0, 0, 0, 0xFF0000, 0, 0x00FF00, 0, 0x0000FF, 0, 0xFFFFFF};
    // Each 2x2 quadrant gets one index. (3, 1) gives 7 + 2 * (1 + 0) = 9, (0, 2) gives 11 and (3,
    // 3) gives 13.
    auto quadrant = [](int32_t x, int32_t y) { return static_cast<uint8_t>(7 + 2 * ((x / 2) + 2 * (y / 2))); };
    Put("quad.bmp", Indexed(4, 4, palette, quadrant));
    const uint32_t expected[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

    // The wanted size and depth are passed by pointer to the image read.
    int32_t width = 2, height = 2, depth = 8, format = 0;
    QfImage* small = QfTextureReadImage("quad", nullptr, 4, &width, &height, &depth, &format);
    ASSERT_NE(small, nullptr);
    ASSERT_EQ(small->depth, 8);
    ASSERT_EQ(small->width, 2);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 2; ++x) {
            const uint8_t index = small->pixels[y * small->stride + x];
            // Only four colours appear, so a re-quantised palette needs no index above 3.
            EXPECT_LT(index, 4) << "four colours make a four-entry palette";
            const uint8_t* c = small->palette + 4 * index;
            // Palette entries are read as red, green, blue, alpha bytes. Halving each quadrant to
            // one pixel should keep its colour, so pixel (x, y) matches expected[x + 2 * y].
            EXPECT_EQ(static_cast<uint32_t>(c[0] << 16 | c[1] << 8 | c[2]), expected[x + 2 * y]) << x << "," << y;
            EXPECT_EQ(c[3], 255);
        }
    }
    QfImageDestroy(small);

    width = 4;
    height = 4;
    // At the source's own size the indices come back as written, without re-quantising.
    QfImage* same = QfTextureReadImage("quad", nullptr, 4, &width, &height, &depth, &format);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->depth, 8);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(same->pixels[y * same->stride + x], quadrant(x, y));
    }
    // Index 9 is still green: its second byte, the green channel, is full.
    EXPECT_EQ(same->palette[4 * 9 + 1], 0xFF);
    QfImageDestroy(same);

    // A 32-bit source of another size stays 32-bit.
    Put("plain.bmp", Uniform(4, 4, {9, 8, 7}));
    // The width and height left by the previous read ask for 4x4 again.
    QfImage* plain = QfTextureReadImage("plain", nullptr, 4, &width, &height, &depth, &format);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->depth, 32);
    QfImageDestroy(plain);
    width = 1;
    height = 1;
    plain = QfTextureReadImage("plain", nullptr, 4, &width, &height, &depth, &format);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->depth, 32);
    // Shrinking to 1x1 keeps the uniform colour, whose red byte is 9.
    EXPECT_EQ(plain->pixels[0], 9);
    QfImageDestroy(plain);
}

TEST_F(TextureReadTest, EveryMipLevelIsReadFromItsOwnFileIntoItsLevel) {
    // Widths halve from 4096 down to 1 at level 12.
    PutLevels(4096, 12);  // 13 levels: the last is grassmc
    QfTextureSetMipmapping(1);
    QfTexture* texture = QfTextureRead("grass", nullptr);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(QfRasterGetNumLevels(texture->raster), 13);
    // The driver records one image per level, in level order.
    ASSERT_EQ(QfTestDriverImages().size(), 13u);
    for (int32_t i = 0; i < 13; ++i) {
        EXPECT_EQ(QfTestDriverImages()[i].width, 4096 >> i) << i;
        ExpectUniform(QfTestDriverImages()[i], LevelColour(i));
        // Each level holds its own file's colour, not a copy of level 0.
        EXPECT_EQ(LevelPixel(texture->raster, i), LevelColour(i)) << "level " << i;
    }
    QfTextureDestroy(texture);
}

TEST_F(TextureReadTest, AMissingLevelFileFailsTheReadAndLeavesNothing) {
    PutLevels(8, 3);
    // Level 2 is missing while levels 0, 1 and 3 exist.
    Remove("grassm2.bmp");
    QfTextureSetMipmapping(1);
    EXPECT_EQ(QfTextureRead("grass", nullptr), nullptr);
    // After the failure the driver holds no raster and has recorded no images.
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
    EXPECT_TRUE(QfTestDriverImages().empty());
}

TEST_F(TextureReadTest, OnlyTheFirstSixteenLevelsAreRead) {
    PutLevels(4, 15);
    // The driver reports 20 levels, more than the hex digits 0 to f can name.
    QfTestDriverScriptMipLevelCount(20);
    QfTextureSetMipmapping(1);
    QfTexture* texture = QfTextureRead("grass", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(QfRasterGetNumLevels(texture->raster), 20);
    // Only levels 0 to 15 are read, so 16 images reach the driver.
    ASSERT_EQ(QfTestDriverImages().size(), 16u);
    EXPECT_EQ(LevelPixel(texture->raster, 15), LevelColour(15));
    // Level 16 was never written, so it reads as black.
    EXPECT_EQ(LevelPixel(texture->raster, 16), (Rgb{0, 0, 0}));

    // Regenerating from the raster with no image records 16 more images, bringing the count to 32.
    EXPECT_NE(QfTextureGenerateMipmapsDefault(texture->raster, nullptr), nullptr);
    EXPECT_EQ(QfTestDriverImages().size(), 32u);
    QfTextureDestroy(texture);
}

TEST_F(TextureReadTest, AutomaticMipLevelsWriteOnlyTheTopLevel) {
    PutLevels(8, 3);
    QfTextureSetMipmapping(1);
    QfTextureSetAutoMipmapping(1);
    // Automatic mipmapping takes precedence over per-level files, although all four files exist.
    QfTexture* texture = QfTextureRead("grass", nullptr);
    ASSERT_NE(texture, nullptr);
    // The raster carries the automatic-mipmap format bit.
    EXPECT_TRUE(texture->raster->format & qfRASTERFORMATBYTEAUTOMIPMAP);
    ASSERT_EQ(QfTestDriverImages().size(), 1u);
    // The single image written is the 8-wide top level.
    EXPECT_EQ(QfTestDriverImages()[0].width, 8);
    QfTextureDestroy(texture);
}

TEST_F(TextureReadTest, PalettisedLevelsShareOnePalette) {
    // The driver is scripted to answer with a palettised format, so every level is written at 8
    // bits.
    const QfTestDriverRasterFormatAnswer pal8{8, 1, 8, qfRASTERFORMATPAL8};
    // Each level's file has its own palette: the levels get one between them.
    Put("grass.bmp", Indexed(8, 1, {0x102030, 0x405060}, [](int32_t x, int32_t) { return uint8_t(x & 1); }));
    Put("grassm1.bmp", Indexed(4, 1, {0x708090}, [](int32_t, int32_t) { return uint8_t(0); }));
    Put("grassm2.bmp", Indexed(2, 1, {0, 0xA0B0C0}, [](int32_t, int32_t) { return uint8_t(1); }));
    Put("grassm3.bmp", Indexed(1, 1, {0, 0, 0xD0E0F0}, [](int32_t, int32_t) { return uint8_t(2); }));
    QfTestDriverScriptRasterFormat(&pal8);
    QfTextureSetMipmapping(1);
    QfTexture* texture = QfTextureRead("grass", nullptr);
    ASSERT_NE(texture, nullptr);
    const auto& images = QfTestDriverImages();
    ASSERT_EQ(images.size(), 4u);
    for (const QfTestDriverImage& image : images) {
        EXPECT_EQ(image.depth, 8);
        // All four levels share the palette of level 0 even though their files differ.
        EXPECT_EQ(image.palette, images[0].palette);
    }
    ExpectUniform(images[1], {0x70, 0x80, 0x90});
    // Level 3 keeps its colour 0xD0E0F0, which was at index 2 of its own file.
    ExpectUniform(images[3], {0xD0, 0xE0, 0xF0});
    QfTextureDestroy(texture);

    // Levels whose palettes are equal keep their own indices.
    const std::vector<uint32_t> one = {0x102030, 0x405060, 0x708090};
    // All four files now share one palette, so each level's indices already refer to the same
    // colours.
    Put("grassm1.bmp", Indexed(4, 1, one, [](int32_t, int32_t) { return uint8_t(2); }));
    Put("grassm2.bmp", Indexed(2, 1, one, [](int32_t, int32_t) { return uint8_t(1); }));
    Put("grassm3.bmp", Indexed(1, 1, one, [](int32_t, int32_t) { return uint8_t(0); }));
    Put("grass.bmp", Indexed(8, 1, one, [](int32_t x, int32_t) { return uint8_t(x & 1); }));
    // The reset clears the recorded images, and images, a reference to that record, then shows
    // only the second read.
    QfTestDriverReset();
    QfTestDriverScriptRasterFormat(&pal8);
    texture = QfTextureRead("grass", nullptr);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(images.size(), 4u);
    for (const QfTestDriverImage& image : images) EXPECT_EQ(image.palette, images[0].palette);
    ExpectUniform(images[1], {0x70, 0x80, 0x90});
    // Level 3 uses index 0, which maps to 0x102030.
    ExpectUniform(images[3], {0x10, 0x20, 0x30});
    QfTextureDestroy(texture);
}

TEST_F(TextureReadTest, RegeneratingLevelsResamplesEachFromTheOneAbove) {
    // The raster is created directly, with no file, to exercise generation on its own.
    QfRaster* raster = QfRasterCreate(8, 8, 32, qfRASTERTYPETEXTURE | qfRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    QfImage* image = QfImageCreate(8, 8, 32);
    ASSERT_NE(QfImageAllocatePixels(image), nullptr);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            uint8_t* p = image->pixels + y * image->stride + 4 * x;
            p[0] = 40;
            p[1] = 80;
            p[2] = 120;
            p[3] = 255;
        }
    }
    // The generation receives a uniform 8x8 picture, so every halved level should keep its colour.
    EXPECT_TRUE(QfTextureGenerateMipmaps(raster, image));
    ASSERT_EQ(QfTestDriverImages().size(), 4u);
    for (int32_t i = 0; i < 4; ++i) {
        // Four levels are written, 8, 4, 2 and 1 wide.
        EXPECT_EQ(QfTestDriverImages()[i].width, 8 >> i);
        EXPECT_EQ(LevelPixel(raster, i), (Rgb{40, 80, 120})) << i;
    }
    EXPECT_EQ(image->pixels[0], 40) << "the caller's image stays alive";
    QfImageDestroy(image);
    QfRasterDestroy(raster);
}

TEST_F(TextureReadTest, RegeneratingAPalettisedRasterGivesEveryLevelOnePalette) {
    // A palettised raster with the automatic-mipmap flag, regenerated from an image the test
    // builds itself.
    QfRaster* raster = QfRasterCreate(8, 8, 8, qfRASTERTYPETEXTURE | qfRASTERFORMATMIPMAP | qfRASTERFORMATPAL8 |
                                                   qfRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(raster, nullptr);
    QfImage* image = QfImageCreate(8, 8, 8);
    ASSERT_NE(QfImageAllocatePixels(image), nullptr);
    // The palette is zeroed first, so only indices 5, 6 and 7 carry colour: red, blue and green.
    std::memset(image->palette, 0, 256 * 4);
    const uint8_t colours[3][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 200, 0, 255}};
    for (int i = 0; i < 3; ++i) std::memcpy(image->palette + 4 * (5 + i), colours[i], 4);
    for (int32_t y = 0; y < 8; ++y) {
        // Diagonal stripes: pixel (0, 0) is 5, (1, 0) is 6, (2, 0) is 7, and the pattern repeats.
        for (int32_t x = 0; x < 8; ++x) image->pixels[y * image->stride + x] = static_cast<uint8_t>(5 + (x + y) % 3);
    }
    EXPECT_NE(QfTextureGenerateMipmapsDefault(raster, image), nullptr);
    // The automatic-mipmap byte is set again after generation.
    EXPECT_TRUE(raster->format & qfRASTERFORMATBYTEAUTOMIPMAP) << "restored";
    const auto& images = QfTestDriverImages();
    ASSERT_EQ(images.size(), 4u);
    for (const QfTestDriverImage& level : images) {
        EXPECT_EQ(level.depth, 8);
        EXPECT_EQ(level.palette, images[0].palette);
    }
    // Level 0 starts with red because pixel (0, 0) uses index 5.
    EXPECT_EQ(std::memcmp(images[0].rgba.data(), colours[0], 4), 0);
    EXPECT_EQ(image->pixels[0], 5) << "the caller's image is left as it was";
    QfImageDestroy(image);
    QfRasterDestroy(raster);
}

TEST_F(TextureReadTest, EveryAllocationFailureOfAReadLeavesNothing) {
    PutLevels(8, 3);
    const std::vector<uint32_t> palette = {0x102030, 0x405060};
    Put("pal.bmp", Indexed(8, 8, palette, [](int32_t x, int32_t y) { return uint8_t((x ^ y) & 1); }));
    const QfTestDriverRasterFormatAnswer pal8{4, 4, 8, qfRASTERFORMATPAL8};
    // Mode 0 reads one image, mode 1 reads four level files, and mode 2 reads an 8-bit picture
    // into a palettised format.
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        QfTextureSetMipmapping(mode == 1);
        // The callback returns false for a failed read and true for a completed one.
        SweepAllocationFailures([&](int64_t k) {
            // Resetting on every call makes the raster and image counts refer to this attempt
            // alone.
            QfTestDriverReset();
            if (mode == 2) QfTestDriverScriptRasterFormat(&pal8);
            QfTexture* texture = QfTextureRead(mode == 2 ? "pal" : "grass", nullptr);
            if (!texture) {
                // A read that fails at any point leaves the driver with no raster.
                EXPECT_EQ(QfTestDriverRasterCount(), 0) << k;
                return false;
            }
            // A completed read writes four images with mipmapping and one without.
            EXPECT_EQ(QfTestDriverImages().size(), mode == 1 ? 4u : 1u);
            QfTextureDestroy(texture);
            return true;
        });
    }
    QfTestDriverReset();
    QfRaster* raster = QfRasterCreate(8, 8, 8, qfRASTERTYPETEXTURE | qfRASTERFORMATMIPMAP | qfRASTERFORMATPAL8);
    QfImage* image = QfImageCreate(8, 8, 8);
    ASSERT_NE(QfImageAllocatePixels(image), nullptr);
    std::memset(image->pixels, 1, static_cast<size_t>(image->stride) * 8 + 256 * 4);
    // Regeneration from a palettised image is checked the same way, with a non-null return as
    // success.
    SweepAllocationFailures([&](int64_t) { return QfTextureGenerateMipmapsDefault(raster, image) != nullptr; });
    QfImageDestroy(image);
    QfRasterDestroy(raster);
}

}  // namespace
