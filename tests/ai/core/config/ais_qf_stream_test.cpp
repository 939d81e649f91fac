/*
 * Runs the .AIS reader over the engine's own memory stream through the CAisQfStream adapter. It
 * does this both directly and through the flat AiLoadConfig entry point, whose shared reader then
 * serves the blocks. Each test starts a real engine with host memory installed. After AiShutdown
 * it must end with as many live heap blocks as before.
 */
#include "ai/core/config/ais_qf_stream.h"

#include <gtest/gtest.h>

#include "ai/core/config/ais_file_reader.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/config/xml_node.h"
#include "graphics/core/streams/stream.h"
#include "tests/graphics/core/started_engine.h"
#include "tests/support/aihost/config_dump.h"
#include "tests/support/aihost/host_memory.h"
#include "tools/ais_writer/ais_writer.h"

namespace Tavo {
namespace {

// The reader over the engine's own memory stream, as the game reads files.
class AisQfStreamTest : public qftest::StartedEngine {
protected:
    void SetUp() override {
        aihost::ResetMemoryCounters();
        // The live count is taken after the reset and before host memory and the engine come up,
        // so the destructor's check covers all they allocate.
        liveAtStart = aihost::Memory().liveBlocks;
        aihost::InstallHostMemory();
        StartedEngine::SetUp();
    }
    ~AisQfStreamTest() override {
        // AiShutdown runs before the check so that the shared reader and engine state are released
        // first.
        AiShutdown();
        EXPECT_EQ(aihost::Memory().liveBlocks, liveAtStart);
    }

    // An engine memory stream over a file with one attribute and a 3-byte block.
    QfStream* OpenFileWithABlock() {
        qfais::AisNode tree = qfais::AisNode::MakeElement("Config");
        tree.Attribute("MaxEntity", "16").RawData({4, 5, 6});
        // bytes and block are members because the returned stream reads from them after this
        // method returns.
        bytes = qfais::WriteAisFile(tree);
        block = QfMemoryBlock{bytes.data(), bytes.size()};
        return QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    }

    std::size_t liveAtStart = 0;
    qfais::Bytes bytes;
    QfMemoryBlock block{};
};

TEST_F(AisQfStreamTest, ReadsAFileAndItsBlocksThroughTheEngineStream) {
    QfStream* stream = OpenFileWithABlock();
    ASSERT_NE(stream, nullptr);
    CAisQfStream adapter(stream);
    // Before any read, the remaining count is the whole file.
    EXPECT_EQ(adapter.GetRemaining(), bytes.size());

    CXmlNode root;
    CAisFileReader reader;
    ASSERT_TRUE(reader.Open(&adapter, &root));
    EXPECT_EQ(aihost::DumpTree(&root), "Config\n  MaxEntity =16\n  RawData raw#0\n");
    ASSERT_TRUE(reader.OpenRawData(root.GetChild(1)));
    std::uint8_t data[8] = {};
    EXPECT_EQ(reader.Read(root.GetChild(1), data, sizeof data), 3u);
    EXPECT_EQ(data[2], 6);
    reader.Close(root.GetChild(1));
    // Reading the 3-byte block leaves nothing, since the block is the last thing in the file.
    EXPECT_EQ(adapter.GetRemaining(), 0u);
    QfStreamClose(stream, nullptr);
}

// The flat loader over the engine's stream, as the game calls it; the
// shared reader then serves the blocks while the world is made.
TEST_F(AisQfStreamTest, FlatLoaderReadsThroughTheEngineStream) {
    QfStream* stream = OpenFileWithABlock();
    ASSERT_NE(stream, nullptr);
    CXmlNode* root = AiLoadConfig(stream);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(aihost::DumpTree(root), "Config\n  MaxEntity =16\n  RawData raw#0\n");
    // AiLoadConfig keeps its reader for the blocks, and PeekSharedAisReader returns it.
    CAisFileReader* reader = PeekSharedAisReader();
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->OpenRawData(root->GetChild(1)));
    std::uint8_t data[3] = {};
    EXPECT_EQ(reader->Read(root->GetChild(1), data, sizeof data), 3u);
    EXPECT_EQ(data[0], 4);
    reader->Close(root->GetChild(1));
    AiFreeConfig(root);
    QfStreamClose(stream, nullptr);

    // Without a stream the root comes back empty.
    root = AiLoadConfig(static_cast<QfStream*>(nullptr));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetChildCount(), 0u);
    AiFreeConfig(root);
}

TEST_F(AisQfStreamTest, TruncatedEngineStreamFails) {
    qfais::Bytes bytes = qfais::WriteAisFile(qfais::AisNode::MakeElement("Config"));
    bytes.resize(bytes.size() - 1);
    QfMemoryBlock block{bytes.data(), bytes.size()};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    CAisQfStream adapter(stream);
    CXmlNode root;
    CAisFileReader reader;
    EXPECT_FALSE(reader.Open(&adapter, &root));
    QfStreamClose(stream, nullptr);
    // A default-constructed adapter has no stream: reads return 0 and a chunk header is refused.
    CAisQfStream none;
    std::uint8_t byte;
    EXPECT_EQ(none.Read(&byte, 1), 0u);
    CAisChunkHeader header;
    EXPECT_FALSE(none.ReadChunkHeader(header));
}

}  // namespace
}  // namespace Tavo
