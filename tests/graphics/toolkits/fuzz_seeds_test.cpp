// The committed seed corpora of the picture fuzz targets are what our writers
// make: this test compares them, and with QF_WRITE_FUZZ_SEEDS=1 writes them
// (fuzz/seeds/<target>/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/core/memory/memory.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/core/images/image.h"
#include "graphics/toolkits/bmp_reader.h"
#include "graphics/core/textures/texture_module.h"
#include "graphics/toolkits/font2d.h"
#include "graphics/toolkits/png_reader.h"
#include "graphics/toolkits/portable_tex_dictionary.h"
#include "tests/graphics/toolkits/bmp_writer.h"
#include "tests/graphics/toolkits/metrics_text.h"
#include "tests/graphics/toolkits/png_writer.h"
#include "tests/graphics/core/image_engine.h"
#include "tests/graphics/core/picture_chunks.h"
#include "tests/support/source_tree/source_tree.h"

namespace {

using qftest::Bytes;
using qftest::MakeStoredImage;

// Stream callback for plug-in 0x7A1: it reads the int32 stored at the plug-in's offset inside the
// texture and writes it as 4 bytes, returning whatever QfStreamWriteInt32 returns.
QfStream* PluginWrite(QfStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    const auto value = *QfPluginExtension<const int32_t>(const_cast<void*>(object), offset);
    return QfStreamWriteInt32(stream, &value, 4);
}
// Reports 4 bytes when the stored value is nonzero and 0 otherwise, so "wall" (value 0) sizes no
// plug-in data while "floor" (0x1234) sizes 4.
int32_t PluginSize(const void* object, int32_t offset, int32_t) {
    return *QfPluginExtension<const int32_t>(const_cast<void*>(object), offset) ? 4 : 0;
}

// target is both the directory under fuzz/seeds and the key that picks a reader in
// SeedsAreReadable; name becomes the file stem, so names must be unique within a target or files
// overwrite each other.
struct Seed {
    std::string target;
    std::string name;
    Bytes bytes;
};

class FuzzSeeds : public qftest::ImageEngine {
protected:
    // The plug-in the fuzz targets register, so that seeds carry its data.
    void RegisterPlugins() override {
        QfPluginRegistryAddPlugin(&QfTextureRegistry, 4, 0x7A1, QfPluginExtensionZero, nullptr, nullptr);
        // The id must be the same 0x7A1 used in AddPlugin and in TextureChunk's offset lookup, or
        // the callbacks and the stored value refer to different slots.
        QfPluginRegistryAddStream(&QfTextureRegistry, 0x7A1, nullptr, PluginWrite, PluginSize);
    }

    // A texture chunk written by the engine.
    static Bytes TextureChunk(const char* name, const char* mask, uint32_t word, int32_t pluginValue) {
        // Builds one texture with the given names, filter word and plug-in value, streams it into
        // a growing memory stream, and returns a copy of the written bytes. The block handed back
        // by QfStreamClose is freed here after copying, and the texture is destroyed, so nothing
        // from the engine outlives the call.
        QfTexture* texture = QfTextureCreate(nullptr);
        QfTextureSetName(texture, name);
        QfTextureSetMaskName(texture, mask);
        QfTextureSetFilterAddressing(texture, word);
        *QfPluginExtension<int32_t>(texture, QfPluginRegistryGetOffset(&QfTextureRegistry, 0x7A1)) = pluginValue;
        // An empty block lets the memory stream allocate its own buffer; QfStreamClose then fills
        // out with that buffer and its length.
        QfMemoryBlock none{};
        QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
        QfTextureStreamWrite(texture, writer);
        QfMemoryBlock out{};
        QfStreamClose(writer, &out);
        Bytes bytes(static_cast<uint8_t*>(out.block), static_cast<uint8_t*>(out.block) + out.length);
        QfFree(out.block);
        QfTextureDestroy(texture);
        return bytes;
    }

    // Both tests call this and compare or write its result, so every writer it uses must give the
    // same bytes on each run.
    static std::vector<Seed> Seeds() {
        std::vector<Seed> seeds;
        const auto image = [&](const char* name, const qftest::StoredImage& stored) {
            seeds.push_back({"image_chunk", name, qftest::ImageChunkBody(stored)});
        };
        // Two pixels at 32 bits are 8 bytes a row, fewer than the 12 passed for wide_stride; five
        // pixels at 8 bits are 5 bytes, exactly the 5 passed for narrow_stride.
        image("depth4", MakeStoredImage(5, 3, 4));
        image("depth8", MakeStoredImage(4, 4, 8));
        image("depth32", MakeStoredImage(3, 2, 32));
        image("wide_stride", MakeStoredImage(2, 3, 32, 12));
        image("narrow_stride", MakeStoredImage(5, 2, 8, 5));

        const Bytes wall = TextureChunk("wall", "wallmask", 0x3202, 0);
        // The empty mask name and nonzero plug-in value make this chunk differ from wall in both
        // the mask and the plug-in size.
        const Bytes mipped = TextureChunk("floor", "", 0x0106, 0x1234);
        seeds.push_back({"texture_chunk", "one", wall});
        Bytes run = wall;
        qftest::Append(run, mipped);
        qftest::Append(run, wall);  // found again
        seeds.push_back({"texture_chunk", "run", run});
        seeds.push_back({"texture_chunk", "plugin_data", mipped});

        using qftest::PortableDictionary;
        using qftest::PortableEntryA;
        using qftest::PortableEntryB;
        // The first argument matches the entry count in each call: 3 here, 2 for layout_b, 0 for
        // the empty dictionary; layout_b entries pair an image chain with a texture chunk written
        // above.
        seeds.push_back({"portable_tex_dictionary", "layout_a",
                         PortableDictionary(3, 0, {PortableEntryA("brick", "brickm", 0x0106, qftest::MipChain(8, 4, 8, 3)),
                                                   PortableEntryA("grass", "", 0x3302, {MakeStoredImage(6, 5, 4)}),
                                                   PortableEntryA("sky", "", 0x0004, {MakeStoredImage(4, 4, 32)})})});
        seeds.push_back({"portable_tex_dictionary", "layout_b",
                         PortableDictionary(2, 1, {PortableEntryB(qftest::MipChain(4, 4, 32, 3), mipped),
                                                   PortableEntryB({MakeStoredImage(3, 3, 8)}, wall)})});
        // SeedsAreReadable asserts a non-null result, so the reader must accept a dictionary with
        // no entries.
        seeds.push_back({"portable_tex_dictionary", "empty", PortableDictionary(0, 0, {})});

        qftest::BmpFile bmp8;
        bmp8.bitCount = 8;
        bmp8.width = 5;
        bmp8.height = 2;
        // Each channel grows with i and stays inside 24 bits: i = 1 gives 0x100F01 and i = 15
        // gives 0xF0E10F.
        for (uint32_t i = 0; i < 16; ++i) bmp8.palette.push_back(i * 0x100F01u);
        bmp8.coloursUsed = 16;
        bmp8.pixels = qftest::PadRows({{0, 1, 2, 3, 4}, {15, 14, 13, 12, 11}});
        qftest::BmpFile core = bmp8;
        // The 12-byte core header has no colours-used field, so the palette is the full 2^8 = 256
        // entries for 8 bits.
        core.headerSize = 12;
        core.coloursUsed = 0;
        core.palette.resize(256);
        qftest::BmpFile rle = bmp8;
        rle.compression = 1;
        // With compression 1 (RLE8) these pairs read as a run of three 7s, an absolute run of 1,
        // 2, 3 padded to an even length, end of line, then end of bitmap.
        rle.pixels = {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1};
        qftest::BmpFile bits1 = bmp8;
        bits1.bitCount = 1;
        bits1.coloursUsed = 0;
        bits1.palette = {0x000000, 0xFFFFFF};
        // At 1 bit per pixel the top five bits give the five pixels: 0xA8 is 1,0,1,0,1 and 0x50 is
        // 0,1,0,1,0.
        bits1.pixels = qftest::PadRows({{0xA8}, {0x50}});
        qftest::BmpFile bits16 = qftest::Gradient24(3, 2);
        bits16.bitCount = 16;
        // Three 16-bit pixels make 6 bytes a row; the first row holds the little-endian words
        // 0xF800, 0x07E0 and 0x001F, the same values given as masks to fields565.
        bits16.pixels = qftest::PadRows({{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, {1, 2, 3, 4, 5, 6}});
        seeds.push_back({"bmp_reader", "rgb24", qftest::WriteBmp(qftest::Gradient24(5, 3))});
        seeds.push_back({"bmp_reader", "indexed8", qftest::WriteBmp(bmp8)});
        seeds.push_back({"bmp_reader", "core_header", qftest::WriteBmp(core)});
        seeds.push_back({"bmp_reader", "rle8", qftest::WriteBmp(rle)});
        seeds.push_back({"bmp_reader", "bits1", qftest::WriteBmp(bits1)});
        seeds.push_back({"bmp_reader", "bits16", qftest::WriteBmp(bits16)});
        qftest::BmpFile fields565 = bits16;
        // Compression 3 is bit fields, so the reader takes the red, green and blue masks (5-6-5)
        // from the file.
        fields565.compression = 3;
        fields565.masks = {0xF800, 0x07E0, 0x001F};
        seeds.push_back({"bmp_reader", "bit_fields_565", qftest::WriteBmp(fields565)});
        qftest::BmpFile fields32 = qftest::Gradient24(3, 2);
        fields32.bitCount = 32;
        fields32.compression = 3;
        fields32.masks = {0xFF0000, 0xFF00, 0xFF};
        // Three 32-bit pixels make 12 bytes a row, matching each 12-byte vector; the masks pick
        // bytes 2, 1 and 0.
        fields32.pixels = qftest::PadRows({std::vector<uint8_t>(12, 0x40), std::vector<uint8_t>(12, 0xC0)});
        seeds.push_back({"bmp_reader", "bit_fields_32", qftest::WriteBmp(fields32)});

        qftest::PngFile palette;
        palette.width = 5;
        palette.height = 2;
        // Two bits a sample allow four palette entries; five pixels take 10 bits, so each row is 2
        // bytes: 0x1B reads as indices 0,1,2,3 and 0xC0 gives 3, while 0xE4, 0x40 read as 3,2,1,0
        // and 1.
        palette.bitDepth = 2;
        palette.colourType = PNG_COLOR_TYPE_PALETTE;
        palette.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
        // Alpha values cover only the first two of the four palette entries.
        palette.transparency = {0, 99};
        palette.rows = {{0x1B, 0xC0}, {0xE4, 0x40}};
        // The same row bytes are read here as 2-bit grey levels instead of palette indices.
        qftest::PngFile grey = palette;
        grey.colourType = PNG_COLOR_TYPE_GRAY;
        grey.palette.clear();
        grey.transparency.clear();
        grey.greyTransparency = true;
        // At 9 by 7, every one of the seven interlace passes holds at least one pixel, and neither
        // size is a multiple of 8.
        qftest::PngFile interlaced = qftest::GradientRgba(9, 7);
        interlaced.interlaced = true;
        qftest::PngFile rgb16;
        rgb16.width = 2;
        rgb16.colourType = PNG_COLOR_TYPE_RGB;
        rgb16.bitDepth = 16;
        // Two pixels of three 16-bit channels make the 12 bytes of this single row.
        rgb16.rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
        qftest::PngFile greyAlpha;
        greyAlpha.width = 2;
        greyAlpha.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        greyAlpha.rows = {{1, 2, 3, 4}};
        seeds.push_back({"png_reader", "rgba", qftest::WritePng(qftest::GradientRgba(6, 4))});
        seeds.push_back({"png_reader", "palette2_trns", qftest::WritePng(palette)});
        seeds.push_back({"png_reader", "grey2_trns", qftest::WritePng(grey)});
        seeds.push_back({"png_reader", "interlaced", qftest::WritePng(interlaced)});
        seeds.push_back({"png_reader", "rgb16", qftest::WritePng(rgb16)});
        seeds.push_back({"png_reader", "grey_alpha", qftest::WritePng(greyAlpha)});
        // Generated names share the png_reader directory with the hand-written ones above, so they
        // must not repeat them.
        for (const auto& [name, file] : qftest::EveryColourTypeAndDepth()) {
            seeds.push_back({"png_reader", name, qftest::WritePng(file)});
        }
        // Only three format names exist, and formats[i] is indexed for every metrics seed.
        const char* formats[] = {"metrics1", "metrics2", "metrics3"};
        const std::vector<std::string> metrics = qftest::MetricsSeeds();
        for (size_t i = 0; i < metrics.size(); ++i) {
            seeds.push_back({"metrics_reader", formats[i], Bytes(metrics[i].begin(), metrics[i].end())});
        }
        return seeds;
    }
};

// Seeds are valid inputs: each one reads.
TEST_F(FuzzSeeds, SeedsAreReadable) {
    for (Seed& seed : Seeds()) {
        SCOPED_TRACE(seed.name);
        QfStream* stream = Reader(seed.bytes);
        // Each target goes to its own reader; texture_chunk has no branch, so those seeds are only
        // opened and closed here.
        if (seed.target == "image_chunk") {
            QfImage* image = QfImageStreamRead(stream);
            ASSERT_NE(image, nullptr);
            QfImageDestroy(image);
        } else if (seed.target == "bmp_reader" || seed.target == "png_reader") {
            QfImage* image = seed.target == "bmp_reader" ? QfImageReadBmpStream(stream)
                                                         : QfImageReadPngStream(stream);
            ASSERT_NE(image, nullptr);
            QfImageDestroy(image);
        } else if (seed.target == "metrics_reader") {
            // The read hook is set before the toolkit opens; the glyph check uses 0 when font is
            // null, so a failed read is reported without dereferencing it.
            QfTextureModuleData()->readHook = qftest::GridTextureRead;
            QfCamera* camera = qftest::OpenToolkit();
            ASSERT_NE(camera, nullptr);
            qftest::MetricsText text(seed.bytes.data(), seed.bytes.size());
            Qf2dFont* font = Qf2dFontReadMetrics(&text.source);
            EXPECT_NE(font, nullptr);
            EXPECT_GE(font ? font->glyphCount : 0, 3);
            Qf2dFontDestroy(font);
            qftest::CloseToolkit(camera);
        } else if (seed.target == "portable_tex_dictionary") {
            QfTexDictionary* dictionary = QfPortableTexDictionaryRead(stream);
            ASSERT_NE(dictionary, nullptr);
            QfTexDictionaryDestroy(dictionary);
        }
        QfStreamClose(stream, nullptr);
    }
}

TEST_F(FuzzSeeds, CommittedSeedsAreWhatTheWritersMake) {
    // Any value, even "0", selects write mode, since only the variable's presence is checked.
    const bool write = std::getenv("QF_WRITE_FUZZ_SEEDS") != nullptr;
    for (const Seed& seed : Seeds()) {
        // Seeds land at <source tree>/fuzz/seeds/<target>/<name>.bin.
        const std::filesystem::path path = qftest::SourceTree() / "fuzz" / "seeds" / seed.target / (seed.name + ".bin");
        if (write) {
            std::filesystem::create_directories(path.parent_path());
            // The temporary stream is flushed and closed at the end of this statement; continue
            // skips the comparison, so write mode never fails on content.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(seed.bytes.data()),
                                                       static_cast<std::streamsize>(seed.bytes.size()));
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        // A missing file stops the test here rather than comparing against empty bytes.
        ASSERT_TRUE(in) << path;
        // The extra parentheses keep this from parsing as a function declaration.
        const Bytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Any change to a writer changes these bytes, and the committed files must then be
        // rewritten with QF_WRITE_FUZZ_SEEDS set.
        EXPECT_EQ(committed, seed.bytes) << path;
    }
}

}  // namespace
