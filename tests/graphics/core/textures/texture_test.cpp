// Textures, dictionaries, reading by name through the hooks, and the
// texture chunk.
#include "graphics/core/textures/texture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture_module.h"
#include "tests/graphics/core/image_engine.h"
#include "tests/graphics/core/picture_chunks.h"

namespace {

using qftest::Bytes;

// Id of the test plug-in: a 4-byte texture extension whose value is streamed by PluginRead and
// PluginWrite.
constexpr int32_t kPluginId = 0x7A1;

// What ReadHook saw on each call, plus switches that steer it; SetUp and several tests reset it
// with a fresh HookLog.
struct HookLog {
    std::vector<std::string> names;
    std::vector<std::string> masks;
    std::vector<int32_t> mipmapping;
    std::vector<int32_t> autoMipmapping;
    // When set, ReadHook returns null, as for a texture that cannot be found.
    bool refuse = false;
    bool autoRaster = false;  // rasters made with automatic mip levels
    // Calls of PluginRead, to tell whether a read streamed the extension or passed over it.
    int32_t pluginReads = 0;
};

// A function-local static, so the hooks, which get no user data, and the tests share one log.
HookLog& Log() {
    static HookLog log;
    return log;
}

// A read hook that makes a texture on a small raster, remembering the
// mipmapping settings it saw.
QfTexture* ReadHook(const char* name, const char* mask) {
    HookLog& log = Log();
    log.names.push_back(name);
    log.masks.push_back(mask ? mask : "");
    // Recorded here because the chunk reader changes these settings only for the hook's call and
    // restores them afterwards.
    log.mipmapping.push_back(QfTextureGetMipmapping());
    log.autoMipmapping.push_back(QfTextureGetAutoMipmapping());
    if (log.refuse) return nullptr;
    // With autoRaster the raster gets the mipmap and automatic-mipmap format flags, which leaves
    // bit 16 of the texture's chunk word clear.
    const int32_t flags = qfRASTERTYPETEXTURE |
                          (log.autoRaster ? qfRASTERFORMATMIPMAP | qfRASTERFORMATAUTOMIPMAP : 0);
    QfRaster* raster = QfRasterCreate(4, 4, 32, flags);
    QfTexture* texture = QfTextureCreate(raster);
    QfTextureSetName(texture, name);
    QfTextureSetMaskName(texture, mask ? mask : "");
    return texture;
}

// Reads the extension only from a 4-byte body, as a little-endian word; returning null makes the
// texture read fail.
QfStream* PluginRead(QfStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    ++Log().pluginReads;
    uint8_t bytes[4];
    if (length != 4 || !QfStreamRead32(stream, bytes, 4)) return nullptr;
    *QfPluginExtension<uint32_t>(object, offset) = QfReadLittleEndian32(bytes);
    return stream;
}
// Writes the extension value as a 32-bit integer.
QfStream* PluginWrite(QfStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    const auto value = *QfPluginExtension<const int32_t>(const_cast<void*>(object), offset);
    return QfStreamWriteInt32(stream, &value, 4);
}
// 4 bytes when the value is nonzero, 0 when it is zero.
int32_t PluginSize(const void* object, int32_t offset, int32_t) {
    return *QfPluginExtension<const uint32_t>(const_cast<void*>(object), offset) ? 4 : 0;
}

// An image engine with the test plug-in registered on textures and ReadHook installed as the
// texture read hook.
class TextureTest : public qftest::ImageEngine {
protected:
    void RegisterPlugins() override {
        // A 4-byte extension under kPluginId; a negative result is a failed registration.
        ASSERT_GE(QfPluginRegistryAddPlugin(&QfTextureRegistry, 4, kPluginId, QfPluginExtensionZero, nullptr, nullptr), 0);
        ASSERT_GE(QfPluginRegistryAddStream(&QfTextureRegistry, kPluginId, PluginRead, PluginWrite, PluginSize), 0);
    }
    void SetUp() override {
        // The log is reset before the engine starts so nothing from an earlier test carries over;
        // the hook is installed once the engine is up.
        Log() = HookLog{};
        ImageEngine::SetUp();
        QfTextureModuleData()->readHook = ReadHook;
    }
    // A reference into the texture's extension at the offset the registry gives for kPluginId, for
    // setting and checking the value.
    static uint32_t& PluginValue(QfTexture* texture) {
        return *QfPluginExtension<uint32_t>(texture, QfPluginRegistryGetOffset(&QfTextureRegistry, kPluginId));
    }
    // Counts the recorded standard driver calls with this code; tests clear the record first to
    // count only what follows.
    static size_t DriverCalls(int32_t index) {
        size_t count = 0;
        for (const QfTestDriverCall& call : QfTestDriverCalls()) {
            if (call.kind == QfTestDriverCallKind::standard && call.code == index) ++count;
        }
        return count;
    }
    // Writes one texture chunk to a memory stream; closing hands the block to out, whose bytes are
    // copied and then freed with QfFree.
    static Bytes Write(const QfTexture* texture) {
        QfMemoryBlock none{};
        QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
        EXPECT_EQ(QfTextureStreamWrite(texture, writer), texture);
        QfMemoryBlock out{};
        QfStreamClose(writer, &out);
        Bytes bytes(static_cast<uint8_t*>(out.block), static_cast<uint8_t*>(out.block) + out.length);
        QfFree(out.block);
        return bytes;
    }
    // The chunk of a texture without raster of that name and plug-in value.
    static Bytes ChunkOf(const char* name, uint32_t pluginValue) {
        // No raster, so only the name, the modes and the extension value shape the chunk.
        QfTexture* texture = QfTextureCreate(nullptr);
        QfTextureSetName(texture, name);
        PluginValue(texture) = pluginValue;
        Bytes bytes = Write(texture);
        QfTextureDestroy(texture);
        return bytes;
    }
    // Reads a whole texture chunk (header included).
    static QfTexture* ReadChunk(Bytes bytes) {
        // QfStreamFindChunk positions the stream past the texture chunk's header for
        // QfTextureStreamRead; a missing header gives null.
        return ReadThrough(std::move(bytes), [](QfStream* stream) {
            return QfStreamFindChunk(stream, qfCHUNKTEXTURE, nullptr, nullptr) ? QfTextureStreamRead(stream) : nullptr;
        });
    }
};

TEST_F(TextureTest, NewTextureDefaults) {
    QfTexture* texture = QfTextureCreate(nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->refCount, 1);
    EXPECT_EQ(texture->dictionary, nullptr);
    EXPECT_EQ(texture->filterMode, qfFILTERNEAREST);
    EXPECT_EQ(texture->addressing, 0x11);
    EXPECT_STREQ(texture->name, "");
    EXPECT_STREQ(texture->mask, "");
    QfTextureDestroy(texture);
}

TEST_F(TextureTest, NamesAreCutToThirtyOneCharacters) {
    QfTexture* texture = QfTextureCreate(nullptr);
    // 31 characters fit and record no error.
    const std::string fits(31, 'a');
    QfTextureSetName(texture, fits.c_str());
    EXPECT_EQ(texture->name, fits);
    EXPECT_EQ(TakeError(), 0u);
    // One character over is already cut and recorded as qfERRNAMETOOLONG.
    QfTextureSetMaskName(texture, std::string(32, 'm').c_str());
    EXPECT_EQ(texture->mask, std::string(31, 'm'));
    EXPECT_EQ(TakeError(), qfERRNAMETOOLONG);
    QfTextureSetName(texture, std::string(200, 'n').c_str());
    EXPECT_EQ(texture->name, std::string(31, 'n'));
    EXPECT_EQ(TakeError(), qfERRNAMETOOLONG);
    QfTextureDestroy(texture);
}

TEST_F(TextureTest, ReadingTwiceSharesOneTextureAndTwoDestroysFreeIt) {
    // The first read calls the hook and places the texture in the current dictionary.
    QfTexture* first = QfTextureRead("brick", "");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->dictionary, QfTexDictionaryGetCurrent());
    // The second read finds it by name: no hook call, one more reference.
    QfTexture* second = QfTextureRead("brick", "");
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(Log().names.size(), 1u);  // found the second time
    QfTextureDestroy(second);
    // Destroying one of two references keeps the texture and its raster.
    EXPECT_EQ(QfTestDriverRasterCount(), 1);
    // Cleared so that DriverCalls counts only the final destroy.
    QfTestDriverClearCalls();
    // The last reference frees the raster through the driver and takes the texture out of the
    // dictionary.
    QfTextureDestroy(first);
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
    EXPECT_EQ(DriverCalls(qfSTDFNRASTERDESTROY), 1u);
    EXPECT_EQ(QfTexDictionaryFindTexture(QfTexDictionaryGetCurrent(), "brick"), nullptr);
}

TEST_F(TextureTest, NamesAreFoundIgnoringCase) {
    // QfTextureRead accepts a null mask.
    QfTexture* texture = QfTextureRead("Brick", nullptr);
    QfTexDictionary* dictionary = QfTexDictionaryGetCurrent();
    // Matches ignore case but cover the whole name: longer or shorter names and a null name find
    // nothing.
    EXPECT_EQ(QfTexDictionaryFindTexture(dictionary, "BRICK"), texture);
    EXPECT_EQ(QfTexDictionaryFindTexture(dictionary, "brick"), texture);
    EXPECT_EQ(QfTexDictionaryFindTexture(dictionary, "BRICKS"), nullptr);
    EXPECT_EQ(QfTexDictionaryFindTexture(dictionary, "Bric"), nullptr);
    EXPECT_EQ(QfTexDictionaryFindTexture(dictionary, nullptr), nullptr);
}

TEST_F(TextureTest, FailedReadRecordsTheCoreError) {
    Log().refuse = true;
    // With the hook refusing, the read fails with the core plug-in's qfERRTEXTUREREAD after
    // passing the mask on.
    EXPECT_EQ(QfTextureRead("missing", "mask"), nullptr);
    const QfError error = TakeFullError();
    EXPECT_EQ(error.pluginId, qfPLUGINCORE);
    EXPECT_EQ(error.code, qfERRTEXTUREREAD);
    EXPECT_EQ(Log().masks, (std::vector<std::string>{"mask"}));
}

TEST_F(TextureTest, DestroyingADictionaryLetsReferencedTexturesLeaveIt) {
    QfTexDictionary* dictionary = QfTexDictionaryCreate();
    QfTexDictionarySetCurrent(dictionary);
    QfTexture* kept = QfTextureRead("kept", nullptr);
    QfTextureRead("dropped", nullptr);
    // Destroying the dictionary releases one reference of each texture in it: "dropped" goes from
    // 1 and is freed, and "kept" goes from 2 to 1.
    ++kept->refCount;
    QfTexDictionaryDestroy(dictionary);
    // The destroyed dictionary was the current one, so none is current afterwards.
    EXPECT_EQ(QfTexDictionaryGetCurrent(), nullptr);
    EXPECT_EQ(kept->refCount, 1);
    EXPECT_EQ(kept->dictionary, nullptr);
    // An unlinked list node points to itself.
    EXPECT_EQ(kept->inDictionary.next, &kept->inDictionary);
    EXPECT_EQ(QfTestDriverRasterCount(), 1);
    QfTextureDestroy(kept);
}

TEST_F(TextureTest, WithoutACurrentDictionaryReadTexturesBelongToNone) {
    QfTexDictionary* home = QfTexDictionaryGetCurrent();
    // With no current dictionary, a read texture is placed in none and cannot be found by name.
    QfTexDictionarySetCurrent(nullptr);
    QfTexture* loose = QfTextureRead("loose", nullptr);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->dictionary, nullptr);
    // Not found again: it is in no dictionary.
    EXPECT_EQ(QfTextureFindDefault("loose"), nullptr);
    // So the hook runs again and gives a different texture.
    QfTexture* second = QfTextureRead("loose", nullptr);
    EXPECT_NE(second, loose);
    QfTextureDestroy(second);
    // Once it is in the former current dictionary, it is found again.
    QfTexDictionaryAddTexture(home, loose);
    // The search of all dictionaries finds it now.
    QfTexDictionary* newer = QfTexDictionaryCreate();
    EXPECT_EQ(QfTextureRead("LOOSE", nullptr), loose);
    // The found texture gains a reference, making 2; one is released here and the texture stays in
    // home.
    EXPECT_EQ(loose->refCount, 2);
    QfTextureDestroy(loose);
    QfTexDictionaryDestroy(newer);
}

TEST_F(TextureTest, AddingMovesATextureBetweenDictionaries) {
    QfTexDictionary* a = QfTexDictionaryCreate();
    QfTexDictionary* b = QfTexDictionaryCreate();
    QfTexture* texture = QfTextureCreate(nullptr);
    QfTextureSetName(texture, "t");
    QfTexDictionaryAddTexture(a, texture);
    // Adding the texture to b takes it out of a.
    QfTexDictionaryAddTexture(b, texture);
    EXPECT_EQ(texture->dictionary, b);
    EXPECT_EQ(QfTexDictionaryFindTexture(a, "t"), nullptr);
    EXPECT_EQ(QfTexDictionaryFindTexture(b, "t"), texture);
    QfTexDictionaryDestroy(a);
    QfTexDictionaryDestroy(b);
}

// Records each name and destroys the texture during the walk; a non-null return goes on and null
// stops the walk after the third name.
QfTexture* CollectAndDestroy(QfTexture* texture, void* data) {
    auto* names = static_cast<std::vector<std::string>*>(data);
    names->push_back(texture->name);
    QfTextureDestroy(texture);
    return names->size() < 3 ? texture : nullptr;
}

TEST_F(TextureTest, ForEachTextureGoesNewestFirstAndSurvivesDestruction) {
    // Four reads; the walk meets d, c and b and stops, leaving a and its one raster.
    for (const char* name : {"a", "b", "c", "d"}) QfTextureRead(name, nullptr);
    std::vector<std::string> names;
    QfTexDictionaryForEachTexture(QfTexDictionaryGetCurrent(), CollectAndDestroy, &names);
    EXPECT_EQ(names, (std::vector<std::string>{"d", "c", "b"}));
    EXPECT_EQ(QfTestDriverRasterCount(), 1);
}

// Counts and destroys each dictionary, returning it so the walk goes on.
QfTexDictionary* DestroyDictionary(QfTexDictionary* dictionary, void* data) {
    ++*static_cast<int*>(data);
    QfTexDictionaryDestroy(dictionary);
    return dictionary;
}

TEST_F(TextureTest, ForEachDictionaryMayDestroyThemAll) {
    // Two more dictionaries besides the default one; the second is made current and given a
    // texture.
    QfTexDictionaryCreate();
    QfTexDictionarySetCurrent(QfTexDictionaryCreate());
    QfTextureRead("x", nullptr);
    int count = 0;
    // The walk returns 1 and meets 3 dictionaries; destroying them all leaves no current or
    // default dictionary and frees the texture's raster.
    EXPECT_EQ(QfTexDictionaryForEach(DestroyDictionary, &count), 1);
    EXPECT_EQ(count, 3);  // with the default one
    EXPECT_EQ(QfTexDictionaryGetCurrent(), nullptr);
    EXPECT_EQ(QfTextureModuleData()->defaultDictionary, nullptr);
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
}

TEST_F(TextureTest, SetRasterAsksTheDriver) {
    QfTexture* texture = QfTextureCreate(nullptr);
    QfRaster* raster = QfRasterCreate(2, 2, 32, qfRASTERTYPETEXTURE);
    // While the driver refuses the set-raster call, QfTextureSetRaster returns null and leaves the
    // texture without the raster.
    QfTestDriverRefuseStandardFunction(qfSTDFNTEXTURESETRASTER, true);
    EXPECT_EQ(QfTextureSetRaster(texture, raster), nullptr);
    EXPECT_EQ(texture->raster, nullptr);
    QfTestDriverRefuseStandardFunction(qfSTDFNTEXTURESETRASTER, false);
    EXPECT_EQ(QfTextureSetRaster(texture, raster), texture);
    EXPECT_EQ(texture->raster, raster);
    // The texture now holds the raster, so destroying the texture frees the raster too.
    QfTextureDestroy(texture);
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
}

TEST_F(TextureTest, ChunkIsWrittenByteForByte) {
    QfTexture* texture = QfTextureCreate(QfRasterCreate(4, 4, 32, qfRASTERTYPETEXTURE));
    QfTextureSetName(texture, "wall");
    QfTextureSetMaskName(texture, "wallmask");
    texture->filterMode = qfFILTERLINEAR;
    texture->addressing = 0x32;
    // In the word 0x13202 the low byte 0x02 is the filter mode and the next byte the addressing
    // 0x32.
    const Bytes bytes = Write(texture);
    // No automatic mip levels on the raster: bit 16 set.
    EXPECT_EQ(bytes, qftest::TextureChunk(0x13202, "wall", "wallmask"));
    // The reported size excludes the texture chunk's 12-byte header.
    EXPECT_EQ(QfTextureStreamGetSize(texture), static_cast<int32_t>(bytes.size() - 12));
    QfTextureDestroy(texture);
    Log().autoRaster = true;
    // A texture from ReadHook with an automatic-mipmap raster keeps the defaults, filter 0x01 and
    // addressing 0x11, with bit 16 clear.
    texture = ReadHook("auto", "");
    EXPECT_EQ(Write(texture), qftest::TextureChunk(0x1101, "auto", ""));
    QfTextureDestroy(texture);
}

TEST_F(TextureTest, ChunkRoundTripKeepsModesNamesAndPluginData) {
    QfTexture* texture = QfTextureCreate(nullptr);
    QfTextureSetName(texture, "stone");
    QfTextureSetMaskName(texture, "stonem");
    texture->filterMode = qfFILTERLINEAR;
    texture->addressing = 0x23;
    // A nonzero value makes PluginSize 4, so the value is streamed.
    PluginValue(texture) = 0xC0FFEE;
    const Bytes bytes = Write(texture);
    QfTextureDestroy(texture);
    Log().autoRaster = true;  // bit 16 clear again when written back
    // Reading passes the mask to the hook and restores the filter mode, the addressing and the
    // extension value.
    QfTexture* read = ReadChunk(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->name, "stone");
    EXPECT_EQ(Log().masks, (std::vector<std::string>{"stonem"}));
    EXPECT_EQ(read->filterMode, qfFILTERLINEAR);
    EXPECT_EQ(read->addressing, 0x23);
    EXPECT_EQ(PluginValue(read), 0xC0FFEEu);
    EXPECT_EQ(Log().pluginReads, 1);
    // Already loaded: another reference, the plug-in data skipped.
    EXPECT_EQ(ReadChunk(bytes), read);
    EXPECT_EQ(read->refCount, 2);
    EXPECT_EQ(Log().pluginReads, 1);
    // Written again, the same bytes.
    EXPECT_EQ(Write(read), bytes);
    QfTextureDestroy(read);
}

TEST_F(TextureTest, NamesReachingOutsideTheSearchPathAreRefusedBeforeAnyLookUp) {
    const struct {
        const char* name;
        const char* mask;
        bool reads;
    } cases[] = {
        {"..\\..\\..\\outside", "", false},
        {"walls/../../outside", "", false},
        {"..", "", false},
        {"C:\\outside", "", false},
        {"C:outside", "", false},
        {"\\outside", "", false},
        {"/etc/outside", "", false},
        {"stone", "..\\mask", false},
        {"walls\\stone", "walls/stonem", true},
        {"..stone", "", true},
        {"stone..", "a..b", true},
    };
    for (const auto& c : cases) {
        QfTexture* texture = QfTextureCreate(nullptr);
        QfTextureSetName(texture, c.name);
        QfTextureSetMaskName(texture, c.mask);
        const Bytes bytes = Write(texture);
        QfTextureDestroy(texture);
        Log() = HookLog{};
        QfTexture* read = ReadChunk(bytes);
        QfError warning{};
        // Returns how many warnings were taken; a refused name leaves exactly one.
        const int32_t warnings = QfErrorTakeWarning(&warning, nullptr, 0);
        if (c.reads) {
            ASSERT_NE(read, nullptr) << c.name;
            EXPECT_EQ(Log().names.size(), 1u) << c.name;
            EXPECT_EQ(warnings, 0) << c.name;
            QfTextureDestroy(read);
        } else {
            EXPECT_EQ(read, nullptr) << c.name;
            EXPECT_TRUE(Log().names.empty()) << c.name << ": looked up";
            // The refusal is recorded as qfERRBADARGUMENT.
            EXPECT_EQ(TakeError(), qfERRBADARGUMENT) << c.name;
            EXPECT_EQ(warnings, 1) << c.name;
        }
    }
}

// A chunk word and the addressing and mipmapping settings its read should give.
struct WordCase {
    uint32_t word;
    uint8_t addressing;
    int32_t mipmapping;
    int32_t autoMipmapping;
};

TEST_F(TextureTest, ChunkWordDecidesAddressingAndMipmappingDuringTheRead) {
    // As these cases show, the low byte is the filter mode, and bits 8 to 15 are the addressing,
    // where a zero high nibble copies the low one (0x01 gives 0x11, 0x32 stays). Filter modes 3, 4
    // and 6 turn mipmapping on, 1 and 2 off. Automatic mipmapping is on only with mipmapping on
    // and bit 16 clear.
    const WordCase cases[] = {
        {0x0102, 0x11, 0, 0},  {0x0106, 0x11, 1, 1},  {0x10106, 0x11, 1, 0}, {0x3204, 0x32, 1, 1},
        {0x10304, 0x33, 1, 0}, {0x0001, 0x00, 0, 0}, {0x0203, 0x22, 1, 1},  {0x10002, 0x00, 0, 0},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        Log() = HookLog{};
        // Settings opposite to most cases, so the values the hook records can only come from the
        // chunk word.
        QfTextureSetMipmapping(1);
        QfTextureSetAutoMipmapping(0);
        QfTexture* texture =
            ReadChunk(qftest::TextureChunk(c.word, std::string("w").append(std::to_string(c.word)), ""));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->addressing, c.addressing);
        EXPECT_EQ(texture->filterMode, c.word & 0xFF);
        ASSERT_EQ(Log().mipmapping.size(), 1u);
        EXPECT_EQ(Log().mipmapping[0], c.mipmapping);
        EXPECT_EQ(Log().autoMipmapping[0], c.autoMipmapping);
        // Restored after the read.
        EXPECT_EQ(QfTextureGetMipmapping(), 1);
        EXPECT_EQ(QfTextureGetAutoMipmapping(), 0);
        QfTextureDestroy(texture);
    }
}

TEST_F(TextureTest, ChunkVersionsOutsideTheRangeAreRefused) {
    // One version below and one above the accepted range 0x35000 to 0x37002.
    for (uint32_t version : {0x34FFFu, 0x37003u}) {
        EXPECT_EQ(ReadChunk(qftest::TextureChunk(0x0102, "v", "", version)), nullptr);
        EXPECT_EQ(TakeError(), qfERRCHUNKVERSION);
    }
    // A refused version never reaches the hook.
    EXPECT_TRUE(Log().names.empty());
}

TEST_F(TextureTest, LongerStructBodyIsSkippedAndShorterOneRefused) {
    // A struct body longer than the reader needs is skipped to reach the names.
    QfTexture* texture = ReadChunk(qftest::TextureChunk(0x0102, "padded", "pm", 0x37002, 3));
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->name, "padded");
    EXPECT_EQ(Log().masks, (std::vector<std::string>{"pm"}));
    QfTextureDestroy(texture);
    // A texture header of size 0, a 2-byte struct body and a string; a struct this short is
    // refused with an error.
    Bytes shortStruct;
    qftest::PutChunkHeader(shortStruct, qfCHUNKTEXTURE, 0);
    qftest::PutChunkHeader(shortStruct, qfCHUNKSTRUCT, 2);
    shortStruct.insert(shortStruct.end(), {1, 2});
    qftest::Append(shortStruct, qftest::StringChunk("s"));
    EXPECT_EQ(ReadChunk(shortStruct), nullptr);
    EXPECT_NE(TakeError(), 0u);
}

TEST_F(TextureTest, ChunkNamesAreReadIntoBuffersOfTheirCapacity) {
    const std::string longName(200, 'q');
    // A 200-character name and mask reach the hook cut to 127 characters by 128-byte read buffers,
    // and the texture's own name is cut again to 31.
    QfTexture* texture = ReadChunk(qftest::TextureChunk(0x0102, longName, longName));
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(Log().names.size(), 1u);
    EXPECT_EQ(Log().names[0], std::string(127, 'q'));
    EXPECT_EQ(Log().masks[0], std::string(127, 'q'));
    EXPECT_EQ(texture->name, std::string(31, 'q'));
    EXPECT_EQ(TakeError(), qfERRNAMETOOLONG);
    QfTextureDestroy(texture);
}

TEST_F(TextureTest, FailedExtensionReadLeavesNoTexture) {
    QfTexture* texture = QfTextureCreate(nullptr);
    QfTextureSetName(texture, "bad");
    // Value 1 makes the chunk carry the 4-byte extension body.
    PluginValue(texture) = 1;
    Bytes bytes = Write(texture);
    QfTextureDestroy(texture);
    bytes.resize(bytes.size() - 2);  // the plug-in's word cut short
    // PluginRead fails on the cut word, and the half-read texture leaves no dictionary entry and
    // no raster behind.
    EXPECT_EQ(ReadChunk(bytes), nullptr);
    EXPECT_EQ(QfTexDictionaryFindTexture(QfTexDictionaryGetCurrent(), "bad"), nullptr);
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
}

TEST_F(TextureTest, EveryTruncationFailsCleanly) {
    QfTexture* texture = QfTextureCreate(nullptr);
    QfTextureSetName(texture, "cut");
    QfTextureSetMaskName(texture, "cutmask");
    PluginValue(texture) = 7;
    const Bytes whole = Write(texture);
    QfTextureDestroy(texture);
    QfTextureSetMipmapping(1);
    // Every prefix of the chunk, from empty to one byte short, must fail with no live allocation,
    // no raster, and mipmapping restored to 1.
    for (size_t n = 0; n < whole.size(); ++n) {
        const int64_t live = QfCountingAllocator::live;
        ASSERT_EQ(ReadChunk(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n))), nullptr) << n;
        ASSERT_EQ(QfCountingAllocator::live, live) << n;
        ASSERT_EQ(QfTestDriverRasterCount(), 0) << n;
        ASSERT_EQ(QfTextureGetMipmapping(), 1) << n;
        TakeError();
    }
    // The whole chunk still reads.
    QfTexture* read = ReadChunk(whole);
    ASSERT_NE(read, nullptr);
    QfTextureDestroy(read);
}

TEST_F(TextureTest, TruncatedChunkOfALoadedTextureGivesBackTheReferenceItTook) {
    const Bytes whole = ChunkOf("held", 5);
    QfTexture* loaded = ReadChunk(whole);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->refCount, 1);
    for (size_t n = 0; n < whole.size(); ++n) {
        // Each cut read of the loaded texture gives back the reference it took on finding it, so
        // refCount stays 1.
        ASSERT_EQ(ReadChunk(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n))), nullptr) << n;
        ASSERT_EQ(loaded->refCount, 1) << n;
        TakeError();
    }
    // The full read adds a reference and keeps the value 5 read earlier, so two destroys are
    // needed to free it.
    EXPECT_EQ(ReadChunk(whole), loaded);
    EXPECT_EQ(loaded->refCount, 2);
    EXPECT_EQ(PluginValue(loaded), 5u);
    QfTextureDestroy(loaded);
    QfTextureDestroy(loaded);
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
}

TEST_F(TextureTest, EveryAllocationFailureOfAChunkReadFailsCleanly) {
    const Bytes whole = ChunkOf("scarce", 3);
    // The lambda reports whether the read succeeded; a failed read must leave no raster, and a
    // successful one must carry the value 3.
    SweepAllocationFailures([&](int64_t k) {
        QfTexture* read = ReadChunk(whole);
        if (!read) {
            EXPECT_EQ(QfTestDriverRasterCount(), 0) << k;
            return false;
        }
        EXPECT_EQ(PluginValue(read), 3u);
        QfTextureDestroy(read);
        return true;
    });
}

TEST_F(TextureTest, GenerateMipmapsAnswersWhatTheHookGave) {
    QfRaster* raster = QfRasterCreate(4, 4, 32, qfRASTERTYPETEXTURE);
    // Without a mipmap hook, or with one returning null, generation reports false; a hook
    // returning the raster reports true.
    QfTextureModuleData()->mipmapHook = nullptr;
    EXPECT_FALSE(QfTextureGenerateMipmaps(raster, nullptr));
    QfTextureModuleData()->mipmapHook = [](QfRaster* r, QfImage*) { return r; };
    EXPECT_TRUE(QfTextureGenerateMipmaps(raster, nullptr));
    QfTextureModuleData()->mipmapHook = [](QfRaster*, QfImage*) -> QfRaster* { return nullptr; };
    EXPECT_FALSE(QfTextureGenerateMipmaps(raster, nullptr));
    QfRasterDestroy(raster);
}

TEST_F(TextureTest, ModuleCloseReleasesTheDefaultDictionary) {
    QfTextureRead("left", nullptr);
    QfTextureRead("behind", nullptr);
    // Both textures stay in the default dictionary together with their rasters.
    EXPECT_EQ(QfTestDriverRasterCount(), 2);
    // Teardown checks that the close released both.
}

}  // namespace
