// Portable texture dictionaries read into rasters the driver chooses.
#include "graphics/toolkits/portable_tex_dictionary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "graphics/core/images/image.h"
#include "graphics/core/images/image_module.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "tests/graphics/core/image_engine.h"
#include "tests/graphics/core/picture_chunks.h"

namespace {

using qftest::Bytes;
using qftest::MakeStoredImage;
using qftest::MipChain;
using qftest::PortableDictionary;
using qftest::PortableEntryA;
using qftest::PortableEntryB;
using qftest::StoredImage;
using qftest::TextureChunk;

// Reads go through the base fixture's ReadThrough with the portable dictionary reader. The helpers
// below inspect the textures, and the test driver's mip levels, of what comes back.
class PortableTexDictionaryTest : public qftest::ImageEngine {
protected:
    static QfTexDictionary* Read(Bytes bytes) { return ReadThrough(std::move(bytes), QfPortableTexDictionaryRead); }
    // Collects every texture the dictionary visits, in visiting order. The callback returns each
    // texture unchanged.
    static std::vector<QfTexture*> Textures(QfTexDictionary* dictionary) {
        std::vector<QfTexture*> textures;
        QfTexDictionaryForEachTexture(
            dictionary,
            [](QfTexture* texture, void* data) {
                static_cast<std::vector<QfTexture*>*>(data)->push_back(texture);
                return texture;
            },
            &textures);
        return textures;
    }
    // One mip level as the test driver reports it. Stride may exceed width times bytes per pixel.
    struct Level {
        int32_t width = 0, height = 0, stride = 0;
        uint8_t* pixels = nullptr;
    };
    static Level LevelOf(QfRaster* raster, int32_t j) {
        Level level;
        level.pixels = QfTestDriverRasterLevel(raster, j, &level.width, &level.height, &level.stride);
        return level;
    }
    // Scans stride * height bytes, padding included, so any stray write anywhere in the level
    // makes it non-zero.
    static bool AllZero(const Level& level) {
        for (int32_t i = 0; i < level.stride * level.height; ++i) {
            if (level.pixels[i]) return false;
        }
        return true;
    }
};

// The entry with flags 0x0102 gets a raster with no mip bits, and the one with 0x0104 gets both
// mip bits. Reading must leave the current dictionary as it was.
TEST_F(PortableTexDictionaryTest, OneLevelBecomesARasterWithoutOrWithAutomaticMipLevels) {
    const StoredImage picture = MakeStoredImage(8, 4, 32);
    QfTexDictionary* current = QfTexDictionaryGetCurrent();
    QfTexDictionary* dictionary = Read(PortableDictionary(2, 0, {PortableEntryA("plain", "pm", 0x0102, {picture}),
                                                                 PortableEntryA("mipped", "", 0x0104, {picture})}));
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(QfTexDictionaryGetCurrent(), current);
    QfTexture* plain = QfTexDictionaryFindTexture(dictionary, "plain");
    QfTexture* mipped = QfTexDictionaryFindTexture(dictionary, "mipped");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(mipped, nullptr);
    EXPECT_STREQ(plain->mask, "pm");
    EXPECT_EQ(plain->filterMode, qfFILTERLINEAR);
    EXPECT_EQ(plain->raster->format & (qfRASTERFORMATBYTEMIPMAP | qfRASTERFORMATBYTEAUTOMIPMAP), 0);
    EXPECT_EQ(QfRasterGetNumLevels(plain->raster), 1);
    EXPECT_EQ(mipped->raster->format & (qfRASTERFORMATBYTEMIPMAP | qfRASTERFORMATBYTEAUTOMIPMAP),
              qfRASTERFORMATBYTEMIPMAP | qfRASTERFORMATBYTEAUTOMIPMAP);
    // The picture itself reached level 0.
    const Level level = LevelOf(plain->raster, 0);
    ASSERT_EQ(level.width, 8);
    for (int32_t y = 0; y < 4; ++y) {
        // Rows are compared for 32 bytes, the 8 pixels of 4 bytes each, with the driver's stride
        // and the stored stride stepped separately.
        EXPECT_EQ(0, std::memcmp(level.pixels + y * level.stride, picture.rows.data() + y * picture.stride, 32));
    }
    // The raster is marked gamma-corrected so the correction is not applied again to the same
    // levels.
    EXPECT_EQ(plain->raster->privateFlags & qfRASTERGAMMACORRECTED, qfRASTERGAMMACORRECTED);
    QfTexDictionaryDestroy(dictionary);
}

// The driver is scripted to answer 128 x 64 for a stored 100 x 60 chain of 3 levels. Halving 128
// down to 1 gives 8 levels. Heights stop at 1 from j = 7, since 64 >> 7 is 0.
TEST_F(PortableTexDictionaryTest, OtherDriverSizesAreResampledLevelByLevel) {
    const QfTestDriverRasterFormatAnswer answer{128, 64, 32, 0};
    QfTestDriverScriptRasterFormat(&answer);
    QfTexDictionary* dictionary =
        Read(PortableDictionary(1, 0, {PortableEntryA("odd", "", 0x0106, MipChain(100, 60, 32, 3))}));
    ASSERT_NE(dictionary, nullptr);
    QfTexture* texture = QfTexDictionaryFindTexture(dictionary, "odd");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster->width, 128);
    EXPECT_EQ(texture->raster->height, 64);
    ASSERT_EQ(QfRasterGetNumLevels(texture->raster), 8);
    // Stored levels were written (the driver refuses other sizes); the rest stay empty.
    for (int32_t j = 0; j < 8; ++j) {
        const Level level = LevelOf(texture->raster, j);
        EXPECT_EQ(level.width, 128 >> j);
        EXPECT_EQ(level.height, 64 >> j > 0 ? 64 >> j : 1);
        // Only the three stored levels are resampled and written, so levels 3 to 7 must stay all
        // zero.
        EXPECT_EQ(AllZero(level), j >= 3) << j;
    }
    // The automatic-mip flag came back after the writes.
    EXPECT_EQ(texture->raster->format & qfRASTERFORMATBYTEAUTOMIPMAP, 0);
    QfTexDictionaryDestroy(dictionary);
}

// When the driver's answer includes automatic mipmaps, the flag is dropped while the stored levels
// are written. It must be set again once the read ends.
TEST_F(PortableTexDictionaryTest, AutomaticMipFlagIsClearedOnlyWhileLevelsAreWritten) {
    const QfTestDriverRasterFormatAnswer answer{16, 16, 32, qfRASTERFORMATAUTOMIPMAP};
    QfTestDriverScriptRasterFormat(&answer);
    QfTexDictionary* dictionary = Read(PortableDictionary(1, 0, {PortableEntryA("a", "", 0x0106, MipChain(16, 16, 32, 2))}));
    QfTexture* texture = QfTexDictionaryFindTexture(dictionary, "a");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster->format & qfRASTERFORMATBYTEAUTOMIPMAP, qfRASTERFORMATBYTEAUTOMIPMAP);
    QfTexDictionaryDestroy(dictionary);
}

// A palettised answer at a size other than the stored one cannot keep indices through resampling.
// The raster must become 32-bit 8888 with no palette bits and a written level 0.
TEST_F(PortableTexDictionaryTest, PalettisedChoiceForAResampledPictureBecomesThirtyTwoBits) {
    const QfTestDriverRasterFormatAnswer answer{128, 64, 8, qfRASTERFORMATPAL8};
    QfTestDriverScriptRasterFormat(&answer);
    QfTexDictionary* dictionary =
        Read(PortableDictionary(1, 0, {PortableEntryA("pal", "", 0x0102, {MakeStoredImage(100, 60, 8)})}));
    QfTexture* texture = QfTexDictionaryFindTexture(dictionary, "pal");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster->depth, 32);
    // The format's low nibble is compared with the 8888 constant shifted down a byte, the form in
    // which raster->format holds it.
    EXPECT_EQ(texture->raster->format & 0x0F, qfRASTERFORMAT8888 >> 8);
    EXPECT_EQ(texture->raster->format & (qfRASTERFORMATBYTEPAL8 | qfRASTERFORMATBYTEPAL4), 0);
    EXPECT_FALSE(AllZero(LevelOf(texture->raster, 0)));
    QfTexDictionaryDestroy(dictionary);
    // At the stored size the palettised choice stands.
    const QfTestDriverRasterFormatAnswer same{100, 60, 8, qfRASTERFORMATPAL8};
    QfTestDriverScriptRasterFormat(&same);
    dictionary = Read(PortableDictionary(1, 0, {PortableEntryA("pal", "", 0x0102, {MakeStoredImage(100, 60, 8)})}));
    texture = QfTexDictionaryFindTexture(dictionary, "pal");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster->depth, 8);
    QfTexDictionaryDestroy(dictionary);
}

// Five stored levels of 4 x 4 meet a raster of 4, 2, 1, and only 3 levels exist. Two stored levels
// of 10 x 10 meet a 16 x 16 raster of 5 levels. Levels 0 and 1 are written, and level 2 onwards
// stays empty.
TEST_F(PortableTexDictionaryTest, LevelsAreBoundByBothTheStoredAndTheRastersCount) {
    // Five stored levels for a raster of three.
    QfTexDictionary* dictionary = Read(PortableDictionary(1, 0, {PortableEntryA("many", "", 0x0102, MipChain(4, 4, 32, 5))}));
    QfTexture* texture = QfTexDictionaryFindTexture(dictionary, "many");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(QfRasterGetNumLevels(texture->raster), 3);
    QfTexDictionaryDestroy(dictionary);
    // Two stored levels for a resized raster of five.
    const QfTestDriverRasterFormatAnswer answer{16, 16, 32, 0};
    QfTestDriverScriptRasterFormat(&answer);
    dictionary = Read(PortableDictionary(1, 0, {PortableEntryA("few", "", 0x0102, MipChain(10, 10, 32, 2))}));
    texture = QfTexDictionaryFindTexture(dictionary, "few");
    ASSERT_NE(texture, nullptr);
    EXPECT_FALSE(AllZero(LevelOf(texture->raster, 1)));
    EXPECT_TRUE(AllZero(LevelOf(texture->raster, 2)));
    QfTexDictionaryDestroy(dictionary);
}

// The stored flags' second byte and the addressing the texture must end up with.
struct AddressCase {
    uint32_t bits;
    uint8_t addressing;
};

// The cases trace as follows: a zero nibble in the second byte takes the other nibble, so 0x03
// gives 0x33 and 0x30 gives 0x33. Both nibbles zero give 0x11, and non-zero pairs such as 0x21 and
// 0xF4 are kept. Names are "t" plus the decimal bits, so 0x2100 becomes "t8448".
TEST_F(PortableTexDictionaryTest, LayoutAAddressingDefaults) {
    const AddressCase cases[] = {{0x0300, 0x33}, {0x0000, 0x11}, {0x3000, 0x33}, {0x2100, 0x21}, {0xF400, 0xF4}};
    std::vector<Bytes> entries;
    for (const AddressCase& c : cases) {
        entries.push_back(PortableEntryA(std::string("t").append(std::to_string(c.bits)), "", c.bits | 2,
                                         {MakeStoredImage(2, 2, 32)}));
    }
    QfTexDictionary* dictionary = Read(PortableDictionary(5, 0, entries));
    ASSERT_NE(dictionary, nullptr);
    for (const AddressCase& c : cases) {
        QfTexture* texture =
            QfTexDictionaryFindTexture(dictionary, std::string("t").append(std::to_string(c.bits)).c_str());
        ASSERT_NE(texture, nullptr) << c.bits;
        EXPECT_EQ(texture->addressing, c.addressing) << std::hex << c.bits;
    }
    QfTexDictionaryDestroy(dictionary);
}

// With gamma 2.2 the three colour bytes must equal one pass through the module's table, such as
// table[64] and not table[table[64]]. Alpha 17 is left alone.
TEST_F(PortableTexDictionaryTest, LevelsAreGammaCorrectedOnce) {
    ASSERT_EQ(QfImageSetGamma(2.2f), 1);
    StoredImage picture = MakeStoredImage(1, 1, 32);
    picture.rows = {64, 128, 200, 17};
    QfTexDictionary* dictionary = Read(PortableDictionary(1, 0, {PortableEntryA("g", "", 0x0102, {picture})}));
    QfTexture* texture = QfTexDictionaryFindTexture(dictionary, "g");
    ASSERT_NE(texture, nullptr);
    const uint8_t* table = QfImageModuleData()->gammaTable;
    const Level level = LevelOf(texture->raster, 0);
    EXPECT_EQ(level.pixels[0], table[64]);
    EXPECT_EQ(level.pixels[1], table[128]);
    EXPECT_EQ(level.pixels[2], table[200]);
    EXPECT_EQ(level.pixels[3], 17);
    QfTexDictionaryDestroy(dictionary);
}

// A count of 0 in either layout gives a dictionary with no textures. Three bytes are too short for
// a header, and the read returns null.
TEST_F(PortableTexDictionaryTest, CountZeroGivesAnEmptyDictionaryAndShortHeadersNothing) {
    for (uint32_t layout : {0u, 1u}) {
        QfTexDictionary* dictionary = Read(PortableDictionary(0, layout, {}));
        ASSERT_NE(dictionary, nullptr);
        EXPECT_TRUE(Textures(dictionary).empty());
        QfTexDictionaryDestroy(dictionary);
    }
    EXPECT_EQ(Read({1, 0, 0}), nullptr);
}

// With raster creation refused, both layout-A entries are read past and dropped, and the
// dictionary itself still returns. Next, an entry with no levels is skipped, and the good entry
// after it is still found.
TEST_F(PortableTexDictionaryTest, LayoutAEntriesThatFailAfterTheirBytesAreSkipped) {
    QfTestDriverRefuseStandardFunction(qfSTDFNRASTERCREATE, true);
    QfTexDictionary* refusedAll = Read(PortableDictionary(2, 0, {PortableEntryA("a", "", 0x0102, {MakeStoredImage(2, 2, 32)}),
                                                                 PortableEntryA("b", "", 0x0102, {MakeStoredImage(2, 2, 32)})}));
    ASSERT_NE(refusedAll, nullptr);
    EXPECT_TRUE(Textures(refusedAll).empty());
    QfTexDictionaryDestroy(refusedAll);
    QfTestDriverRefuseStandardFunction(qfSTDFNRASTERCREATE, false);
    QfTexDictionary* dictionary = Read(PortableDictionary(2, 0, {PortableEntryA("none", "", 0x0102, {}),
                                                                 PortableEntryA("good", "", 0x0102, {MakeStoredImage(2, 2, 32)})}));
    ASSERT_NE(dictionary, nullptr);
    const std::vector<QfTexture*> textures = Textures(dictionary);
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_STREQ(textures[0]->name, "good");
    QfTexDictionaryDestroy(dictionary);
}

// A broken second entry of three must end the read there. Only "first" survives, and "after" is
// never reached, because the reader cannot know where the broken entry ends.
TEST_F(PortableTexDictionaryTest, LayoutAStopsAtAnEntryItCannotGetPast) {
    struct Case {
        const char* what;
        Bytes broken;
        uint32_t error;              // 0: any
        const char* reason = nullptr;  // the error's reason, when given
    };
    Bytes badImage = PortableEntryA("bad", "", 0x0102, {MakeStoredImage(2, 2, 32)});
    // The existing comment names this byte as the stored image's depth, which is made unreadable
    // by setting it to 16.
    badImage[72 + 12 + 12 + 8] = 16;  // depth 16
    // An unreadable image whose rows would pass for a whole entry: read on
    // from where the failure left the stream, a ghost texture would appear.
    StoredImage ghostly = MakeStoredImage(2, 2, 32);
    ghostly.depth = 16;
    ghostly.rows = PortableEntryA("ghost", "", 0x0102, {MakeStoredImage(2, 2, 32)});
    // Level counts are read unsigned, so -1 is reported as 4294967295. The limit is 32, and 33 is
    // the first count refused.
    const Case cases[] = {
        {"absurd level count", PortableEntryA("n", "", 0x0102, {MakeStoredImage(2, 2, 32)}, 100000), qfERRBADARGUMENT,
         "texture 2 of 3: its level count 100000 is more than 32"},
        {"huge level count", PortableEntryA("n", "", 0x0102, {MakeStoredImage(2, 2, 32)}, 0x7FFFFFFF), qfERRBADARGUMENT,
         "texture 2 of 3: its level count 2147483647 is more than 32"},
        {"negative level count", PortableEntryA("n", "", 0x0102, {MakeStoredImage(2, 2, 32)}, -1), qfERRBADARGUMENT,
         "texture 2 of 3: its level count 4294967295 is more than 32"},
        {"one level past the most", PortableEntryA("n", "", 0x0102, {MakeStoredImage(2, 2, 32)}, 33), qfERRBADARGUMENT,
         "texture 2 of 3: its level count 33 is more than 32"},
        {"unreadable image", badImage, 0},
        {"unreadable image over an entry", PortableEntryA("bad", "", 0x0102, {ghostly}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QfTexDictionary* dictionary = Read(PortableDictionary(
            3, 0, {PortableEntryA("first", "", 0x0102, {MakeStoredImage(2, 2, 32)}), c.broken,
                   PortableEntryA("after", "", 0x0102, {MakeStoredImage(2, 2, 32)})}));
        ASSERT_NE(dictionary, nullptr);
        const std::vector<QfTexture*> textures = Textures(dictionary);
        ASSERT_EQ(textures.size(), 1u);
        EXPECT_STREQ(textures[0]->name, "first");
        QfTexDictionaryDestroy(dictionary);
        // Every case must leave some error. Cases with code 0 accept any code, and a reason is
        // checked only where one is given.
        const uint32_t error = TakeError();
        EXPECT_NE(error, 0u);
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
        if (c.reason) {
            EXPECT_STREQ(QfErrorReason(), c.reason);
        }
    }
}

// A 32-byte name with no terminator keeps its first 31 bytes, and the mask is cut the same way.
// The texture is still added, with qfERRNAMETOOLONG recorded.
TEST_F(PortableTexDictionaryTest, UnterminatedStoredNamesAreCut) {
    const std::string full(32, 'x');
    QfTexDictionary* dictionary = Read(PortableDictionary(1, 0, {PortableEntryA(full, full, 0x0102, {MakeStoredImage(2, 2, 32)})}));
    const std::vector<QfTexture*> textures = Textures(dictionary);
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0]->name, std::string(31, 'x'));
    EXPECT_EQ(textures[0]->mask, std::string(31, 'x'));
    EXPECT_EQ(TakeError(), qfERRNAMETOOLONG);
    QfTexDictionaryDestroy(dictionary);
}

// In layout B, flags 0x10304 give filter mode 4 and addressing 0x33, and the 4-level chain is kept
// whole. The single-level leaf with 0x0101 gets addressing 0x11 and no mip bit.
TEST_F(PortableTexDictionaryTest, LayoutBReadsTexturesIntoTheNewDictionaryAndRestoresTheCurrentOne) {
    QfTexDictionary* current = QfTexDictionaryGetCurrent();
    QfTexDictionary* dictionary =
        Read(PortableDictionary(2, 1, {PortableEntryB(MipChain(8, 8, 32, 4), TextureChunk(0x10304, "rock", "rockm")),
                                       PortableEntryB({MakeStoredImage(4, 4, 8)}, TextureChunk(0x0101, "leaf", ""))}));
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(QfTexDictionaryGetCurrent(), current);
    QfTexture* rock = QfTexDictionaryFindTexture(dictionary, "rock");
    ASSERT_NE(rock, nullptr);
    EXPECT_STREQ(rock->mask, "rockm");
    EXPECT_EQ(rock->filterMode, 4);
    EXPECT_EQ(rock->addressing, 0x33);
    EXPECT_EQ(QfRasterGetNumLevels(rock->raster), 4);
    QfTexture* leaf = QfTexDictionaryFindTexture(dictionary, "leaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->addressing, 0x11);
    EXPECT_EQ(leaf->raster->format & qfRASTERFORMATBYTEMIPMAP, 0);
    QfTexDictionaryDestroy(dictionary);
}

// Unlike layout A, a layout-B failure anywhere returns no dictionary. It must also free every
// allocation, destroy every driver raster and restore the current dictionary.
TEST_F(PortableTexDictionaryTest, LayoutBFailuresLeaveNothingAndRestoreTheCurrentDictionary) {
    QfTexDictionary* current = QfTexDictionaryGetCurrent();
    const Bytes good = PortableEntryB({MakeStoredImage(4, 4, 32)}, TextureChunk(0x0102, "ok", ""));
    struct Case {
        const char* what;
        Bytes second;
        bool refuseRaster;
        const char* reason = nullptr;  // the error's reason, when given
    };
    const Case cases[] = {
        {"texture version", PortableEntryB({MakeStoredImage(4, 4, 32)}, TextureChunk(0x0102, "v", "", 0x30000)), false},
        {"no levels", PortableEntryB({}, TextureChunk(0x0102, "z", "")), false},
        {"raster refused", good, true},
        // An entry of the other layout: its name's bytes ("lies") are read as
        // its level count.
        {"a level count that lies", PortableEntryA("lies", "", 0x0102, {MakeStoredImage(4, 4, 32)}), false,
         "texture 2 of 2: its level count 1936025964 is more than 32"},
    };
    // The live-allocation snapshot is taken before the optional first read, so that read's
    // dictionary must be fully freed too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t live = QfCountingAllocator::live;
        const Bytes bytes = PortableDictionary(2, 1, {good, c.second});
        if (c.refuseRaster) {
            // The first entry's raster passes; the second is refused.
            QfTexDictionary* first = Read(PortableDictionary(1, 1, {good}));
            ASSERT_NE(first, nullptr);
            QfTexDictionaryDestroy(first);
            QfTestDriverRefuseStandardFunction(qfSTDFNRASTERCREATE, true);
        }
        EXPECT_EQ(Read(bytes), nullptr);
        // Refusal is switched off right after the read, so the checks and later cases create
        // rasters normally.
        QfTestDriverRefuseStandardFunction(qfSTDFNRASTERCREATE, false);
        EXPECT_EQ(QfTexDictionaryGetCurrent(), current);
        EXPECT_EQ(QfCountingAllocator::live, live);
        EXPECT_EQ(QfTestDriverRasterCount(), 0);
        TakeError();
        if (c.reason) {
            EXPECT_STREQ(QfErrorReason(), c.reason);
        }
    }
    // A single entry with chunk version 0x30000 isolates that failure's code, qfERRCHUNKVERSION.
    EXPECT_EQ(Read(PortableDictionary(1, 1, {PortableEntryB({MakeStoredImage(4, 4, 32)}, TextureChunk(0x0102, "v", "", 0x30000))})),
              nullptr);
    // Generic codes are kept under plug-in 0 whoever records them.
    EXPECT_EQ(TakeError(), qfERRCHUNKVERSION);
}

// Each prefix of both files must leave no live allocation and no driver raster. Only layout A,
// whose byte 2 is zero, may answer a partial dictionary, holding fewer than both textures. The
// whole file must give both.
TEST_F(PortableTexDictionaryTest, EveryTruncationFailsCleanly) {
    const Bytes layouts[] = {
        PortableDictionary(2, 0, {PortableEntryA("a", "am", 0x0106, MipChain(4, 2, 8, 2)),
                                  PortableEntryA("b", "", 0x0102, {MakeStoredImage(3, 3, 4)})}),
        PortableDictionary(2, 1, {PortableEntryB(MipChain(4, 2, 32, 3), TextureChunk(0x0106, "c", "cm")),
                                  PortableEntryB({MakeStoredImage(2, 2, 8)}, TextureChunk(0x0102, "d", ""))}),
    };
    for (const Bytes& whole : layouts) {
        for (size_t n = 0; n < whole.size(); ++n) {
            const int64_t live = QfCountingAllocator::live;
            QfTexDictionary* dictionary = Read(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
            if (dictionary) {
                ASSERT_EQ(whole[2], 0) << "layout B answered a dictionary for prefix " << n;
                ASSERT_LT(Textures(dictionary).size(), 2u) << n;
                QfTexDictionaryDestroy(dictionary);
            }
            ASSERT_EQ(QfCountingAllocator::live, live) << n;
            ASSERT_EQ(QfTestDriverRasterCount(), 0) << n;
            TakeError();
        }
        QfTexDictionary* dictionary = Read(whole);
        ASSERT_NE(dictionary, nullptr);
        EXPECT_EQ(Textures(dictionary).size(), 2u);
        QfTexDictionaryDestroy(dictionary);
    }
}

// At each refused allocation, a returned dictionary must own exactly one driver raster, and a
// failure must own none. The callback reports success so the sweep can tell when the read went
// through.
TEST_F(PortableTexDictionaryTest, EveryAllocationFailureFailsCleanly) {
    const Bytes bytes = PortableDictionary(1, 1, {PortableEntryB(MipChain(4, 2, 8, 2), TextureChunk(0x0106, "c", "cm"))});
    SweepAllocationFailures([&](int64_t k) {
        QfTexDictionary* dictionary = Read(bytes);
        EXPECT_EQ(QfTestDriverRasterCount(), dictionary ? 1 : 0) << k;
        if (dictionary) QfTexDictionaryDestroy(dictionary);
        return dictionary != nullptr;
    });
}

}  // namespace
