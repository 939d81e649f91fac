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

#include "graphics/core/memory.h"
#include "graphics/core/plugin_registry.h"
#include "graphics/core/stream.h"
#include "graphics/core/stream_words.h"
#include "graphics/core/tex_dictionary.h"
#include "graphics/core/texture.h"
#include "graphics/core/image.h"
#include "graphics/toolkits/portable_tex_dictionary.h"
#include "tests/graphics/core/image_engine.h"
#include "tests/graphics/core/picture_chunks.h"

namespace {

using qftest::Bytes;
using qftest::MakeStoredImage;

QfStream* PluginWrite(QfStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    const auto value = *QfPluginExtension<const int32_t>(const_cast<void*>(object), offset);
    return QfStreamWriteInt32(stream, &value, 4);
}
int32_t PluginSize(const void* object, int32_t offset, int32_t) {
    return *QfPluginExtension<const int32_t>(const_cast<void*>(object), offset) ? 4 : 0;
}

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
        QfPluginRegistryAddStream(&QfTextureRegistry, 0x7A1, nullptr, PluginWrite, PluginSize);
    }

    // A texture chunk written by the engine.
    static Bytes TextureChunk(const char* name, const char* mask, uint32_t word, int32_t pluginValue) {
        QfTexture* texture = QfTextureCreate(nullptr);
        QfTextureSetName(texture, name);
        QfTextureSetMaskName(texture, mask);
        QfTextureSetFilterAddressing(texture, word);
        *QfPluginExtension<int32_t>(texture, QfPluginRegistryGetOffset(&QfTextureRegistry, 0x7A1)) = pluginValue;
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

    static std::vector<Seed> Seeds() {
        std::vector<Seed> seeds;
        const auto image = [&](const char* name, const qftest::StoredImage& stored) {
            seeds.push_back({"image_chunk", name, qftest::ImageChunkBody(stored)});
        };
        image("depth4", MakeStoredImage(5, 3, 4));
        image("depth8", MakeStoredImage(4, 4, 8));
        image("depth32", MakeStoredImage(3, 2, 32));
        image("wide_stride", MakeStoredImage(2, 3, 32, 12));
        image("narrow_stride", MakeStoredImage(5, 2, 8, 4));

        const Bytes wall = TextureChunk("wall", "wallmask", 0x3202, 0);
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
        seeds.push_back({"portable_tex_dictionary", "layout_a",
                         PortableDictionary(3, 0, {PortableEntryA("brick", "brickm", 0x0106, qftest::MipChain(8, 4, 8, 3)),
                                                   PortableEntryA("grass", "", 0x3302, {MakeStoredImage(6, 5, 4)}),
                                                   PortableEntryA("sky", "", 0x0004, {MakeStoredImage(4, 4, 32)})})});
        seeds.push_back({"portable_tex_dictionary", "layout_b",
                         PortableDictionary(2, 1, {PortableEntryB(qftest::MipChain(4, 4, 32, 3), mipped),
                                                   PortableEntryB({MakeStoredImage(3, 3, 8)}, wall)})});
        seeds.push_back({"portable_tex_dictionary", "empty", PortableDictionary(0, 0, {})});
        return seeds;
    }
};

// Seeds are valid inputs: each one reads.
TEST_F(FuzzSeeds, SeedsAreReadable) {
    for (Seed& seed : Seeds()) {
        SCOPED_TRACE(seed.name);
        QfStream* stream = Reader(seed.bytes);
        if (seed.target == "image_chunk") {
            QfImage* image = QfImageStreamRead(stream);
            ASSERT_NE(image, nullptr);
            QfImageDestroy(image);
        } else if (seed.target == "portable_tex_dictionary") {
            QfTexDictionary* dictionary = QfPortableTexDictionaryRead(stream);
            ASSERT_NE(dictionary, nullptr);
            QfTexDictionaryDestroy(dictionary);
        }
        QfStreamClose(stream, nullptr);
    }
}

TEST_F(FuzzSeeds, CommittedSeedsAreWhatTheWritersMake) {
    const char* source = std::getenv("QF_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "QF_SOURCE_DIR not set";
    const bool write = std::getenv("QF_WRITE_FUZZ_SEEDS") != nullptr;
    for (const Seed& seed : Seeds()) {
        const std::filesystem::path path = std::filesystem::path(source) / "fuzz" / "seeds" / seed.target / (seed.name + ".bin");
        if (write) {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(seed.bytes.data()),
                                                       static_cast<std::streamsize>(seed.bytes.size()));
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const Bytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, seed.bytes) << path;
    }
}

}  // namespace
