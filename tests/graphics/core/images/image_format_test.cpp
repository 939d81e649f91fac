// The image-format registry, the search path and reading images by name.
#include "graphics/core/images/image_format.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/engine/string_functions.h"
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_module.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/win32_fs.h"
#include "platform/win32/path_mapping.h"
#include "tests/graphics/core/image_engine.h"

namespace {

namespace fs = std::filesystem;

// Files under a temporary directory: drive T is the directory, and the
// default file system is rooted there too, so relative names resolve in it.
class ImageFormatTest : public qftest::ImageEngine {
protected:
    void SetUp() override {
        // The base setup runs first, so the engine and counting allocator exist before any file
        // system is made.
        ImageEngine::SetUp();
        char pattern[] = "/tmp/qf_images_XXXXXX";
        // mkdtemp rewrites the X characters in place, so pattern then holds the new directory's
        // name.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        QfWin32SetDriveRoot('T', dir_.c_str());
        // The manager is opened before any file system is registered with it.
        ASSERT_EQ(QfFsManagerOpen(0), 1);
        QfFileSystem* drive = QfWin32FsCreate(4, "T:", "T");
        ASSERT_EQ(QfFsManagerRegister(drive), 1);
        QfFileSystem* unc = QfWin32FsCreate(4, (dir_ + "\\").c_str(), "unc");
        ASSERT_EQ(QfFsManagerRegister(unc), 1);
        QfFsManagerSetDefault(unc);
        // The recorders are statics shared by every test, so they are emptied for each one.
        calls().clear();
        succeedOn().clear();
    }
    void TearDown() override {
        // The file systems are closed before the engine's teardown, which checks that no counted
        // block is left.
        QfFsManagerClose();
        QfWin32SetDriveRoot('T', nullptr);
        fs::remove_all(dir_);
        ImageEngine::TearDown();
    }
    void Put(const std::string& relative) {
        fs::create_directories(fs::path(dir_ + "/" + relative).parent_path());
        // A single byte makes the file exist; the readers here never open it.
        std::ofstream(dir_ + "/" + relative) << "x";
    }

    // Function-local statics, because the readers are plain function pointers with no object to
    // hold state.
    static std::vector<std::string>& calls() {
        static std::vector<std::string> names;
        return names;
    }
    static std::vector<std::string>& succeedOn() {
        static std::vector<std::string> names;
        return names;
    }
    // Records every candidate; answers an image for the names listed.
    static QfImage* RecordingReader(const char* path) {
        calls().push_back(path);
        for (const std::string& name : succeedOn()) {
            // The 1×1 image is returned to QfImageRead's caller, which must destroy it.
            if (name == path) return QfImageCreate(1, 1, 32);
        }
        return nullptr;
    }
    // Only these two functions' addresses matter, for comparing the reader and writer held by an
    // entry.
    static QfImage* OtherReader(const char*) { return nullptr; }
    static QfImage* Writer(QfImage* image, const char*) { return image; }

    std::string dir_;
};

// Any case of an extension finds the one entry holding both its lower and upper forms; a non-null
// reader or writer replaces the stored one.
TEST_F(ImageFormatTest, RegisteringAnExtensionAgainFindsTheSameEntry) {
    ASSERT_EQ(QfImageRegisterFileFormat("bmp", RecordingReader, nullptr), 1);
    QfImageFormat* entry = QfImageModuleData()->formats;
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->lowerForm, ".bmp");
    EXPECT_STREQ(entry->upperForm, ".BMP");
    ASSERT_EQ(QfImageRegisterFileFormat("BMP", nullptr, Writer), 1);
    EXPECT_EQ(QfImageModuleData()->formats, entry);
    EXPECT_EQ(entry->next, nullptr);
    EXPECT_EQ(entry->reader, RecordingReader);  // a null reader keeps the old one
    EXPECT_EQ(entry->writer, Writer);
    ASSERT_EQ(QfImageRegisterFileFormat("Bmp", OtherReader, nullptr), 1);
    EXPECT_EQ(entry->reader, OtherReader);
    EXPECT_EQ(entry->writer, Writer);
    // A new extension goes at the head of the list, ahead of older entries.
    ASSERT_EQ(QfImageRegisterFileFormat("png", nullptr, nullptr), 1);
    EXPECT_STREQ(QfImageModuleData()->formats->lowerForm, ".png");  // newest first
    EXPECT_EQ(QfImageModuleData()->formats->next, entry);
}

TEST_F(ImageFormatTest, LongExtensionsAreCutToEighteenCharacters) {
    // Of 26 letters, only the first 18 are kept after the dot, in both case forms.
    ASSERT_EQ(QfImageRegisterFileFormat("abcdefghijklmnopqrstuvwxyz", nullptr, nullptr), 1);
    EXPECT_STREQ(QfImageModuleData()->formats->lowerForm, ".abcdefghijklmnopqr");
    EXPECT_STREQ(QfImageModuleData()->formats->upperForm, ".ABCDEFGHIJKLMNOPQR");
}

TEST_F(ImageFormatTest, FormatEntriesComeFromTheFreelistAndFailCleanly) {
    // The format entry is the first allocation; when it fails, registration answers 0 and the list
    // stays empty.
    FailAllocation(1);
    EXPECT_EQ(QfImageRegisterFileFormat("bmp", nullptr, nullptr), 0);
    EXPECT_EQ(QfImageModuleData()->formats, nullptr);
}

TEST_F(ImageFormatTest, ExtensionsMatchOneCaseFormExactly) {
    QfImageRegisterFileFormat("bmp", RecordingReader, nullptr);
    Put("pic.bmp");
    struct Case {
        const char* name;
        bool tried;
    };
    // Mixed case such as .Bmp is not matched, and a dot before the last separator or a colon gives
    // no extension.
    const Case cases[] = {{"pic.bmp", true},  {"PIC.BMP", true},       {"pic.Bmp", false},
                          {"pic", false},     {"dir.bmp\\pic", false}, {"a:b.bmp/pic", false},
                          {"x.png", false}};
    for (const Case& c : cases) {
        calls().clear();
        QfImageRead(c.name);
        EXPECT_EQ(!calls().empty(), c.tried) << c.name;
        // A name no format matches is skipped without raising an error.
        EXPECT_EQ(TakeError(), 0u) << c.name;
    }
}

TEST_F(ImageFormatTest, SearchTriesEachPathEntryInOrderAndGoesOnAfterAFailedReader) {
    QfImageRegisterFileFormat("png", RecordingReader, nullptr);
    Put("a/x.png");
    Put("b/x.png");
    // Path entries are separated by semicolons and prefixed to the name in order.
    ASSERT_NE(QfImageSetPath("a\\;b\\"), nullptr);
    // The first reader call answers null, yet the search goes on to b.
    succeedOn() = {"b\\x.png"};
    QfImage* image = QfImageRead("x.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(calls(), (std::vector<std::string>{"a\\x.png", "b\\x.png"}));
    QfImageDestroy(image);
}

TEST_F(ImageFormatTest, MissingFilesAreNotHandedToTheReader) {
    QfImageRegisterFileFormat("png", RecordingReader, nullptr);
    Put("b/x.png");
    // Nothing exists under a, so its candidate is never handed to the reader; the empty entry
    // between the semicolons tries the bare name.
    QfImageSetPath("a\\;;b\\");
    EXPECT_EQ(QfImageRead("x.png"), nullptr);
    EXPECT_EQ(calls(), (std::vector<std::string>{"b\\x.png"}));
    calls().clear();
    Put("x.png");  // the empty entry gives the bare name
    EXPECT_EQ(QfImageRead("x.png"), nullptr);
    // Once the bare file exists it is tried in the empty entry's place, before b, and both reads
    // answer null because no name is set to succeed.
    EXPECT_EQ(calls(), (std::vector<std::string>{"x.png", "b\\x.png"}));
}

TEST_F(ImageFormatTest, AbsoluteNamesAreTriedAlone) {
    QfImageRegisterFileFormat("png", RecordingReader, nullptr);
    Put("x.png");
    Put("a/x.png");
    QfImageSetPath("a\\");
    // An absolute name is never joined to a path entry, so any candidate tried must be the name
    // exactly as given.
    for (const char* name : {"T:\\x.png", "\\x.png", "/x.png"}) {
        calls().clear();
        QfImageRead(name);
        for (const std::string& call : calls()) EXPECT_EQ(call, name);
    }
    calls().clear();
    // With the file present on drive T, the drive-letter name is tried exactly once.
    QfImageRead("T:\\x.png");
    EXPECT_EQ(calls(), (std::vector<std::string>{"T:\\x.png"}));
}

TEST_F(ImageFormatTest, PathIsAbsoluteTable) {
    struct Case {
        const char* name;
        int32_t absolute;
    };
    // A drive needs a letter before the colon, so 1: and .: do not count; a bare Z: does, and the
    // empty name does not.
    const Case cases[] = {{"C:\\x", 1}, {"c:x", 1}, {"\\x", 1}, {"/x", 1},   {"x", 0},
                          {"1:x", 0},   {"", 0},    {"a\\x", 0}, {".:x", 0}, {"Z:", 1}};
    for (const Case& c : cases) EXPECT_EQ(QfPathIsAbsolute(c.name), c.absolute) << c.name;
}

// Names read from a configuration are checked before any engine is set up,
// when the instance has no string functions: the check needs none of them
// and answers as it does with them.
TEST(PathStaysInsideTest, NamesAreCheckedWithoutTheEnginesStringFunctions) {
    struct Case {
        const char* name;
        int32_t inside;
    };
    // Only a whole .. component escapes, so ..a/b.. and a/... stay inside; any colon or any
    // absolute start is refused.
    const Case cases[] = {{"a/b.png", 1},   {"a\\b\\c.png", 1}, {"..a/b..", 1},  {"a/...", 1},  {"", 1},
                          {"C:\\x", 0},     {"/x", 0},          {"\\x", 0},     {"a:b", 0},    {"a/b:", 0},
                          {"..", 0},        {"a/../b", 0},      {"a\\..\\b", 0}, {"a/..", 0},   {"..\\x", 0}};
    // The engine's slots are saved here and restored at the end, so later tests see them
    // unchanged.
    QfStringFunctions& slots = QfEngine->stringFunctions;
    const QfStringFunctions kept = slots;
    // Both passes use the same table, so the answers must not depend on whether the string
    // functions are installed.
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "with the string functions" : "without them");
        if (installed) {
            QfEngineInstallStringFunctions();
        } else {
            slots = QfStringFunctions{};
        }
        for (const Case& c : cases) EXPECT_EQ(QfPathStaysInside(c.name), c.inside) << c.name;
    }
    slots = kept;
}

TEST_F(ImageFormatTest, LongPathsAndNamesGrowTheBuffers) {
    QfImageRegisterFileFormat("png", RecordingReader, nullptr);
    // Longer than the file system takes: the buffers grow all the same.
    const std::string longDir(300, 'd');
    ASSERT_NE(QfImageSetPath((longDir + "\\").c_str()), nullptr);
    // 302 is the 300 characters plus the backslash and the terminator.
    EXPECT_GE(QfImageModuleData()->pathCapacity, 302);
    EXPECT_STREQ(QfImageModuleData()->path, (longDir + "\\").c_str());
    EXPECT_EQ(QfImageRead("x.png"), nullptr);
    EXPECT_EQ(TakeError(), 0u);
    // The scratch holds the candidate d…d\x.png: 300 + 1 + 5 characters plus the terminator gives
    // 307.
    EXPECT_GE(QfImageModuleData()->scratchCapacity, 307);
}

TEST_F(ImageFormatTest, FailingToGrowThePathKeepsTheOldOne) {
    QfImageSetPath("a\\");
    FailAllocation(1);
    // Growing the path buffer is the first allocation, and its failure answers null with
    // qfERRNOMEMORY.
    EXPECT_EQ(QfImageSetPath(std::string(400, 'p').c_str()), nullptr);
    EXPECT_EQ(TakeError(), qfERRNOMEMORY);
    EXPECT_STREQ(QfImageModuleData()->path, "a\\");
}

TEST_F(ImageFormatTest, FailingToGrowTheScratchEndsTheSearch) {
    QfImageRegisterFileFormat("png", RecordingReader, nullptr);
    const std::string longDir(300, 'd');
    // The path buffer has grown here, so the read's first allocation is the scratch growth.
    QfImageSetPath((longDir + "\\").c_str());
    FailAllocation(1);
    EXPECT_EQ(QfImageRead("x.png"), nullptr);
    EXPECT_EQ(TakeError(), qfERRNOMEMORY);
    // With no scratch the search stops before any candidate reaches the reader.
    EXPECT_TRUE(calls().empty());
}

TEST_F(ImageFormatTest, FindFileExtensionProbesFormatsInListOrderLowerThenUpper) {
    QfImageRegisterFileFormat("bmp", nullptr, nullptr);
    QfImageRegisterFileFormat("png", nullptr, nullptr);
    QfImageSetPath("a\\;b\\");
    // Nothing exists yet, so no extension is found.
    EXPECT_EQ(QfImageFindFileExtension("tex"), nullptr);
    Put("b/tex.bmp");
    const char* found = QfImageFindFileExtension("tex");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, ".bmp");
    Put("b/tex.png");  // png is newer: probed first
    // Within one path entry the newest format is probed first.
    EXPECT_STREQ(QfImageFindFileExtension("tex"), ".png");
    Put("a/tex.bmp");  // an earlier path entry wins
    // Path order outranks format order: a\tex.bmp beats b\tex.png.
    EXPECT_STREQ(QfImageFindFileExtension("tex"), ".bmp");
}

// Readers answering images of set depths for the masked read.
QfImage* ReadColour(const char*) {
    // Two 8-bit pixels of index 0 and 1; the palette is all zero except byte 4, the first byte of
    // entry 1.
    QfImage* image = QfImageCreate(2, 1, 8);
    QfImageAllocatePixels(image);
    std::memset(image->palette, 0, 256 * 4);
    image->palette[4] = 100;
    image->pixels[0] = 0;
    image->pixels[1] = 1;
    return image;
}
QfImage* ReadMask(const char* path) {
    // A name containing "wide" gives a mask 3 pixels wide, which will not match the 2-pixel colour
    // image.
    const bool wide = std::strstr(path, "wide") != nullptr;
    QfImage* image = QfImageCreate(wide ? 3 : 2, 1, 32);
    QfImageAllocatePixels(image);
    // The first pixel's bytes are 10, 20, 30, 0 and the second's are 200, 0, 0, 0.
    const uint8_t pixels[8] = {10, 20, 30, 0, 200, 0, 0, 0};
    std::memcpy(image->pixels, pixels, 8);
    return image;
}

TEST_F(ImageFormatTest, ReadMaskedTakesAlphaFromTheMasksIntensity) {
    QfImageRegisterFileFormat("col", ReadColour, nullptr);
    QfImageRegisterFileFormat("msk", ReadMask, nullptr);
    Put("a.col");
    Put("m.msk");
    Put("wide.msk");
    QfImage* image = QfImageReadMasked("a.col", "m.msk");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 32);
    // Pixel 0's alpha is 30 from the mask's 10, 20, 30; pixel 1 takes 100 from palette entry 1 and
    // alpha 200 from the mask.
    EXPECT_EQ(image->pixels[3], 30);
    EXPECT_EQ(image->pixels[4], 100);
    EXPECT_EQ(image->pixels[7], 200);
    QfImageDestroy(image);
    // An empty mask name returns the colour image unmasked, still at depth 8.
    image = QfImageReadMasked("a.col", "");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 8);
    QfImageDestroy(image);
    EXPECT_EQ(QfImageReadMasked("a.col", "missing.msk"), nullptr);
    // Masks of another width are refused, and the error is qfERRIMAGESIZES.
    EXPECT_EQ(QfImageReadMasked("a.col", "wide.msk"), nullptr);
    EXPECT_EQ(TakeError(), qfERRIMAGESIZES);
}

}  // namespace
