/*
 * Tests the reader of the binary .AIS configuration format. Each test builds a file, with the
 * writer tool or by hand, loads it into a fresh node tree, and compares a text dump of that tree.
 * Load is the one entry point. It keeps the bytes, a memory stream over them, the root and the
 * reader alive as fixture members, so later block calls reach the same stream. Raw-data blocks lie
 * after the tree and are reached through the marker nodes in it. They open only forward, in file
 * order, and each test checks which requests succeed and which bytes come back.
 */
#include "ai/core/config/ais_file_reader.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ai/core/config/ais_stream.h"
#include "ai/core/config/xml_node.h"
#include "tests/ai/core/ai_test_fixture.h"
#include "tests/support/aihost/config_dump.h"
#include "tools/ais_writer/ais_writer.h"

namespace Tavo {
namespace {

using qfais::AisNode;
using qfais::Bytes;

class AisReaderTest : public AiMemoryTest {
protected:
    // Reads the bytes into a fresh root with a fresh reader.
    bool Load(Bytes bytes) {
        // The bytes move in first because the new stream on the next line points into this
        // member's buffer. It reads from that buffer for as long as the reader uses it, and each
        // Load replaces all four members together.
        data = std::move(bytes);
        stream = std::make_unique<CAisMemoryStream>(data.data(), data.size());
        root = std::make_unique<CXmlNode>();
        reader = std::make_unique<CAisFileReader>();
        // Open reads the whole tree into root and returns false on any refused header, length or
        // record. Whatever was read before the failure stays in root, which the truncation test
        // relies on.
        return reader->Open(stream.get(), root.get());
    }
    // The dump writes one line per node, indented two spaces per level: a tag followed by " name="
    // when named, "Tag =Value" for an attribute, "RawData raw#N" for the Nth marker, and "-" for a
    // child left empty.
    std::string Tree() const { return aihost::DumpTree(root.get()); }

    Bytes data;
    std::unique_ptr<CAisMemoryStream> stream;
    std::unique_ptr<CXmlNode> root;
    std::unique_ptr<CAisFileReader> reader;
};

// Three markers in reading order: raw#0 under the Graphs service holds {1,2,3}, while the Second
// graph holds raw#1 (5000 sevens) and raw#2 ({9}). The Empty service has no attributes or
// children.
AisNode SampleTree() {
    AisNode root = AisNode::MakeElement("Config");
    root.Attribute("MaxEntity", "16").Attribute("OneMeter", "1");
    AisNode& services = root.Element("Services");
    services.Element("Service", "Graphs").Attribute("Class", "CGraphManager").RawData({1, 2, 3});
    services.Element("Service", "Empty");
    root.Element("Graph", "Second").RawData(Bytes(5000, 7)).RawData({9});
    return root;
}

const char* const kSampleDump =
    "Config\n"
    "  MaxEntity =16\n"
    "  OneMeter =1\n"
    "  Services\n"
    "    Service name=Graphs\n"
    "      Class =CGraphManager\n"
    "      RawData raw#0\n"
    "    Service name=Empty\n"
    "  Graph name=Second\n"
    "    RawData raw#1\n"
    "    RawData raw#2\n";

// Maps an ordinal to its marker by the fixed layout of SampleTree. Root child 2 is Services, whose
// child 0 is Graphs, and Graphs' child 1 (after the Class attribute) is raw#0. Root child 3 is the
// Second graph, so ordinal 1 maps to its child 0 and ordinal 2 to its child 1.
const CXmlNode* RawNode(const CXmlNode* root, int ordinal) {
    const CXmlNode* graphs = root->GetChild(2)->GetChild(0);
    const CXmlNode* second = root->GetChild(3);
    return ordinal == 0 ? graphs->GetChild(1) : second->GetChild(static_cast<std::uint32_t>(ordinal - 1));
}

TEST_F(AisReaderTest, WrittenTreeRoundTripsWithBlocksInOrder) {
    ASSERT_TRUE(Load(qfais::WriteAisFile(SampleTree())));
    EXPECT_EQ(Tree(), kSampleDump);
    // Size and first byte of each block, in file order.
    const struct { std::size_t size; std::uint8_t first; } blocks[] = {{3, 1}, {5000, 7}, {1, 9}};
    for (int i = 0; i < 3; ++i) {
        const CXmlNode* node = RawNode(root.get(), i);
        ASSERT_TRUE(reader->OpenRawData(node)) << i;
        EXPECT_EQ(reader->GetSize(node), blocks[i].size);
        // The buffer is ten bytes longer than the block, so a Read that ran past the block's end
        // would return more than its size.
        std::vector<std::uint8_t> data(blocks[i].size + 10);
        EXPECT_EQ(reader->Read(node, data.data(), data.size()), blocks[i].size);  // cut to the block
        EXPECT_EQ(data[0], blocks[i].first);
        reader->Close(node);
        // After Close the node has no open block, so its size reads as zero.
        EXPECT_EQ(reader->GetSize(node), 0u);
    }
}

TEST_F(AisReaderTest, OpeningALaterBlockSkipsTheEarlierOnes) {
    ASSERT_TRUE(Load(qfais::WriteAisFile(SampleTree())));
    const CXmlNode* third = RawNode(root.get(), 2);
    // Opening raw#2 first makes the reader pass over raw#0 and raw#1 in the stream.
    ASSERT_TRUE(reader->OpenRawData(third));
    std::uint8_t byte = 0;
    EXPECT_EQ(reader->Read(third, &byte, 1), 1u);
    EXPECT_EQ(byte, 9);
    reader->Close(third);
    // raw#0 now lies behind the stream position, so it cannot be opened again.
    EXPECT_FALSE(reader->OpenRawData(RawNode(root.get(), 0)));
    EXPECT_FALSE(reader->OpenRawData(root.get()));  // no reference at all
}

TEST_F(AisReaderTest, PartlyReadBlockIsDrainedOnClose) {
    ASSERT_TRUE(Load(qfais::WriteAisFile(SampleTree())));
    const CXmlNode* big = RawNode(root.get(), 1);
    ASSERT_TRUE(reader->OpenRawData(RawNode(root.get(), 0)));
    // A null node closes whatever block is open.
    reader->Close(nullptr);
    ASSERT_TRUE(reader->OpenRawData(big));
    std::uint8_t some[100];
    EXPECT_EQ(reader->Read(big, some, sizeof some), sizeof some);
    // Only 100 of the 5000 bytes were read. Close has to skip the other 4900, or the next open
    // would start inside raw#1.
    reader->Close(big);
    ASSERT_TRUE(reader->OpenRawData(RawNode(root.get(), 2)));
    // A null node asks about the open block, raw#2, whose size is 1.
    EXPECT_EQ(reader->GetSize(nullptr), 1u);
}

// A restarted game loads its configuration again through the one reader of
// the process, after the first world consumed blocks: the markers of the
// second file are numbered from 0 again, as in the file.
TEST_F(AisReaderTest, ASecondFileOnTheSameReaderNumbersItsMarkersFromZero) {
    ASSERT_TRUE(Load(qfais::WriteAisFile(SampleTree())));
    ASSERT_TRUE(reader->OpenRawData(RawNode(root.get(), 1)));
    // The reader has consumed raw#0 and raw#1 of the first file at this point.
    reader->Close(nullptr);
    const Bytes again = qfais::WriteAisFile(SampleTree());
    CAisMemoryStream second(again.data(), again.size());
    CXmlNode secondRoot;
    // Opening again on the same reader must reset the marker and block counting, so the second
    // file's raw#0 opens first.
    ASSERT_TRUE(reader->Open(&second, &secondRoot));
    EXPECT_EQ(aihost::DumpTree(&secondRoot), kSampleDump);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reader->OpenRawData(RawNode(&secondRoot, i))) << i;
        // Expected sizes are 3, 5000 and 1 for ordinals 0, 1 and 2.
        EXPECT_EQ(reader->GetSize(nullptr), i == 1 ? 5000u : (i == 0 ? 3u : 1u)) << i;
        reader->Close(nullptr);
    }
}

TEST_F(AisReaderTest, HeaderAndVersionChecks) {
    // The signature is compared without regard to case, but any other character, such as an
    // underscore in place of the space, fails. Only version 1 is accepted.
    const struct { const char* signature; std::int32_t version; bool ok; } cases[] = {
        {"QFAI .AIS FILE", 1, true}, {"qfai .ais file", 1, true}, {"QfAi .AiS fILE", 1, true},
        {"QFAI .AIS FILE", 2, false}, {"QFAI .AIS FILF", 1, false}, {"QFAI_.AIS FILE", 1, false}};
    for (const auto& c : cases) {
        Bytes bytes;
        qfais::AppendFileHeader(bytes, c.signature, c.version);
        std::vector<const Bytes*> blocks;
        // A childless Config element follows the header, so only the header decides the outcome.
        AisNode::MakeElement("Config").WriteRecord(bytes, blocks);
        EXPECT_EQ(Load(bytes), c.ok) << c.signature << " " << c.version;
    }
    // A null stream is refused before anything is read.
    EXPECT_FALSE(CAisFileReader().Open(nullptr, root.get()));
}

TEST_F(AisReaderTest, ElementWithoutChildrenAndUnknownRecords) {
    Bytes bytes;
    qfais::AppendFileHeader(bytes);
    // An element with two children: an unknown record (nothing of it is
    // read) and an empty element.
    Bytes body;
    // The structure chunk is 260 bytes: two 128-byte text fields, name first and then tag,
    // followed by a 4-byte child count.
    qfais::AppendChunkHeader(body, qfais::kStructChunk, 260);
    qfais::AppendTextField(body, "root");
    qfais::AppendTextField(body, "Config");
    qfais::AppendU32(body, 2);
    // A child of type 0x777 with length 0: the reader still gives it a child slot, left empty and
    // dumped as "-".
    qfais::AppendChunkHeader(body, 0x777, 0);
    std::vector<const Bytes*> blocks;
    AisNode::MakeElement("Leaf").WriteRecord(body, blocks);
    // The outer element header is written last, once the body size is known.
    qfais::AppendChunkHeader(bytes, qfais::kElementChunk, static_cast<std::uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(Tree(), "Config name=root\n  -\n  Leaf\n");
}

TEST_F(AisReaderTest, TruncationAtEveryOffsetFailsAndKeepsThePartialTree) {
    AisNode tree = AisNode::MakeElement("Config");
    tree.Attribute("MaxEntity", "16").Element("Entities").Element("Entity", "Guard").Attribute("Class", "X");
    const Bytes whole = qfais::WriteAisFile(tree);
    ASSERT_TRUE(Load(whole));
    const std::string complete = Tree();
    std::size_t previousNodes = 0;
    // Every cut, from 0 bytes up to one byte short of the whole file, must fail.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        ASSERT_FALSE(Load(part)) << "cut at " << cut;
        const std::string partial = Tree();
        // What was read is a prefix of the whole tree, growing with the cut.
        const std::size_t nodes = static_cast<std::size_t>(std::count(partial.begin(), partial.end(), '\n'));
        EXPECT_GE(nodes, previousNodes) << cut;
        previousNodes = nodes;
    }
}

// Hostile input: every length is bounded by the chunk that encloses it and
// by the file.
TEST_F(AisReaderTest, LengthsBeyondTheEnclosingChunkOrFileAreRefused) {
    AisNode tree = AisNode::MakeElement("Config");
    tree.Element("Inner").Attribute("A", "1");
    Bytes good = qfais::WriteAisFile(tree);
    ASSERT_TRUE(Load(good));

    // The root element's length is larger than the file.
    Bytes longRoot = good;
    // The element header starts at offset 18, after the 14-byte signature and the 4-byte version.
    // Its bytes 4 and 5 are the low two bytes of its length, so the length becomes 0xFFFF, more
    // than the file holds.
    longRoot[18 + 4] = 0xFF;
    longRoot[18 + 5] = 0xFF;
    EXPECT_FALSE(Load(longRoot));

    // The root declares a body too short for its child: the child would
    // reach past it.
    Bytes shortRoot = good;
    // 12 + 260 covers the root's own structure chunk, leaving 10 bytes, fewer than the child
    // element's 12-byte header alone.
    const std::uint32_t tightLength = 12 + 260 + 10;
    // Written little-endian over all four length bytes.
    for (int i = 0; i < 4; ++i) shortRoot[18 + 4 + i] = static_cast<std::uint8_t>(tightLength >> (8 * i));
    EXPECT_FALSE(Load(shortRoot));

    // An attribute record of the wrong length.
    Bytes attribute;
    qfais::AppendFileHeader(attribute);
    // An attribute record must have length exactly 256, so 255 is refused even though 256 bytes
    // follow.
    qfais::AppendChunkHeader(attribute, qfais::kAttributeChunk, 255);
    attribute.resize(attribute.size() + 256);
    EXPECT_FALSE(Load(attribute));

    // A wrong inner chunk type.
    Bytes inner = good;
    // Offset 30 is the low byte of the root's inner chunk type, which the writer sets to 1.
    // Changing it to 2 gives some other type.
    inner[18 + 12] = 2;
    EXPECT_FALSE(Load(inner));
}

TEST_F(AisReaderTest, ChildCountsDoNotOutrunTheData) {
    Bytes bytes;
    qfais::AppendFileHeader(bytes);
    // The root covers exactly its structure chunk yet claims 0xFFFFFFFF children. Children must be
    // read one at a time against the data left, not set aside up front.
    qfais::AppendChunkHeader(bytes, qfais::kElementChunk, 12 + 260);
    qfais::AppendChunkHeader(bytes, qfais::kStructChunk, 260);
    qfais::AppendTextField(bytes, "");
    qfais::AppendTextField(bytes, "Config");
    qfais::AppendU32(bytes, 0xFFFFFFFFu);
    // Heap blocks alive before the load, taken from the host memory counters.
    const std::size_t live = aihost::Memory().liveBlocks;
    EXPECT_FALSE(Load(bytes));
    EXPECT_LE(aihost::Memory().liveBlocks, live + 8);  // the root's strings and one child at most
}

TEST_F(AisReaderTest, DeepNestingIsBounded) {
    AisNode root = AisNode::MakeElement("L");
    AisNode* at = &root;
    // Together with the root this makes 64 nested L elements.
    for (int i = 0; i < 63; ++i) at = &at->Element("L");
    ASSERT_TRUE(Load(qfais::WriteAisFile(root)));  // 64 levels are fine
    // A 65th level makes the load fail.
    at->Element("L");
    EXPECT_FALSE(Load(qfais::WriteAisFile(root)));
}

TEST_F(AisReaderTest, UnterminatedTextFieldsAreCutAt128) {
    // A 200-character tag overflows the 128-byte field. A 128-character name or value fills the
    // field exactly, leaving no room for a terminator.
    const std::string longTag(200, 't');
    const std::string longValue(128, 'v');
    AisNode tree = AisNode::MakeElement(longTag, std::string(128, 'n'));
    tree.Attribute(longTag, longValue);
    ASSERT_TRUE(Load(qfais::WriteAisFile(tree)));
    // The tag comes back as 128 characters, the field's full width.
    EXPECT_EQ(std::string(root.get()->GetTag()), std::string(128, 't'));
    EXPECT_EQ(std::string(root.get()->GetName()), std::string(128, 'n'));
    EXPECT_EQ(std::string(root.get()->GetChild(0)->GetValue()), longValue);
}

TEST_F(AisReaderTest, BlockLongerThanTheFileIsRefused) {
    AisNode tree = AisNode::MakeElement("Config");
    tree.RawData({1, 2, 3, 4});
    Bytes bytes = qfais::WriteAisFile(tree);
    // The file ends with the block's 12-byte header and its 4 data bytes, so size-4-12 is the
    // header start. Offset +4 from there is the length's low byte and +7 its high byte, which
    // turns length 4 into 0x7F0000FF.
    bytes[bytes.size() - 4 - 8] = 0xFF;  // block length low byte
    bytes[bytes.size() - 4 - 5] = 0x7F;  // block length high byte
    // The tree still loads, because the block length is only checked when the block is opened.
    ASSERT_TRUE(Load(bytes));
    EXPECT_FALSE(reader->OpenRawData(root->GetChild(0)));
    // The refused open leaves no block open.
    EXPECT_EQ(reader->GetSize(nullptr), 0u);
}

TEST_F(AisReaderTest, TheHundredTwentyEighthMarkerFails) {
    AisNode root = AisNode::MakeElement("Config");
    // 127 empty markers load; adding a 128th makes the whole load fail.
    for (int i = 0; i < 127; ++i) root.RawData({});
    ASSERT_TRUE(Load(qfais::WriteAisFile(root)));
    root.RawData({});
    EXPECT_FALSE(Load(qfais::WriteAisFile(root)));
}

TEST_F(AisReaderTest, ReleasedStreamIsNeverTouchedAgain) {
    ASSERT_TRUE(Load(qfais::WriteAisFile(SampleTree())));
    // After ReleaseStream the next line destroys the stream. Every call below must fail or do
    // nothing without reading it.
    reader->ReleaseStream();
    stream.reset();  // the host closed it
    std::uint8_t byte;
    EXPECT_FALSE(reader->OpenRawData(RawNode(root.get(), 0)));
    EXPECT_EQ(reader->Read(nullptr, &byte, 1), 0u);
    reader->Close(nullptr);
    // ReadNode also fails once the stream is released.
    EXPECT_FALSE(reader->ReadNode(root.get()));
}

// A root element "Config" holding the given raw child records; its length
// covers exactly what follows its header.
Bytes RootWith(std::uint32_t childCount, const Bytes& children) {
    Bytes body;
    qfais::AppendChunkHeader(body, qfais::kStructChunk, 260);
    qfais::AppendTextField(body, "");
    qfais::AppendTextField(body, "Config");
    // childCount is written as given, so a caller can state more or fewer children than the
    // records that follow.
    qfais::AppendU32(body, childCount);
    body.insert(body.end(), children.begin(), children.end());
    Bytes bytes;
    qfais::AppendFileHeader(bytes);
    qfais::AppendChunkHeader(bytes, qfais::kElementChunk, static_cast<std::uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Each record is judged by the fields that carry meaning only: the stamp,
// the inner chunk's length, a marker's length and the length of a record of
// unknown type are never looked at.
TEST_F(AisReaderTest, OnlyTheNamedFieldsOfARecordAreChecked) {
    struct Case {
        const char* what;
        std::uint32_t type, length, stamp;
        Bytes body;
        bool ok;
        const char* dump;
    };
    // The four payload bytes each marker carries.
    const Bytes four(4, 0);
    Bytes attribute;
    qfais::AppendTextField(attribute, "Tag");
    qfais::AppendTextField(attribute, "Value");
    Bytes oddInner;  // an element whose inner header claims length 0
    qfais::AppendChunkHeader(oddInner, qfais::kStructChunk, 0, 0);
    qfais::AppendTextField(oddInner, "n");
    qfais::AppendTextField(oddInner, "Leaf");
    qfais::AppendU32(oddInner, 0);
    // A failed child still leaves its slot in the root, dumped as "-". A marker reads 4 payload
    // bytes whatever its length says. The element's length of 272 is 12 + 260 for its inner chunk,
    // accepted although that chunk's own header claims 0.
    const Case cases[] = {
        {"unknown type, length beyond the file", 0x12345, 0xFFFFFFFFu, 0, {}, true, "Config\n  -\n"},
        {"unknown type, zero length", 0, 0, 0, {}, true, "Config\n  -\n"},
        {"marker with length 0 still reads its 4 bytes", qfais::kRawDataMarkerChunk, 0, 0, four, true,
         "Config\n  RawData raw#0\n"},
        {"marker with a large length", qfais::kRawDataMarkerChunk, 0x7FFFFFFF, 0, four, true,
         "Config\n  RawData raw#0\n"},
        {"marker cut short", qfais::kRawDataMarkerChunk, 4, 0, Bytes(3, 0), false, "Config\n  -\n"},
        {"attribute with any stamp", qfais::kAttributeChunk, 256, 0xDEADBEEF, attribute, true,
         "Config\n  Tag =Value\n"},
        {"attribute of length 257", qfais::kAttributeChunk, 257, 0, attribute, false, "Config\n  -\n"},
        {"attribute of length 0", qfais::kAttributeChunk, 0, 0, attribute, false, "Config\n  -\n"},
        {"element with an inner length of 0", qfais::kElementChunk, 272, 0, oddInner, true,
         "Config\n  Leaf name=n\n"},
    };
    for (const Case& c : cases) {
        Bytes child;
        qfais::AppendChunkHeader(child, c.type, c.length, c.stamp);
        child.insert(child.end(), c.body.begin(), c.body.end());
        // Each child goes alone under a root whose length covers it exactly.
        EXPECT_EQ(Load(RootWith(1, child)), c.ok) << c.what;
        EXPECT_EQ(Tree(), c.dump) << c.what;
    }
}

TEST_F(AisReaderTest, BlockChunkOfAnotherTypeIsNotOpened) {
    Bytes marker;
    // A marker of length 4 with its four bytes; the chunk after the tree is what this marker
    // opens.
    qfais::AppendChunkHeader(marker, qfais::kRawDataMarkerChunk, 4);
    qfais::AppendU32(marker, 0);
    struct Case {
        const char* what;
        std::uint32_t type;
        bool ok;
    };
    const Case cases[] = {{"a block", qfais::kRawDataBlockChunk, true},
                          {"an attribute where a block belongs", qfais::kAttributeChunk, false},
                          {"an element where a block belongs", qfais::kElementChunk, false}};
    for (const Case& c : cases) {
        Bytes bytes = RootWith(1, marker);
        // A two-byte chunk of the case's type sits right after the tree, where the reader looks
        // for the block.
        qfais::AppendChunkHeader(bytes, c.type, 2);
        bytes.push_back(5);
        bytes.push_back(6);
        ASSERT_TRUE(Load(bytes)) << c.what;
        const CXmlNode* node = root->GetChild(0);
        EXPECT_EQ(reader->OpenRawData(node), c.ok) << c.what;
        // A refused open leaves the size and Read at zero.
        EXPECT_EQ(reader->GetSize(node), c.ok ? 2u : 0u) << c.what;
        std::uint8_t out[2] = {0, 0};
        EXPECT_EQ(reader->Read(node, out, sizeof out), c.ok ? 2u : 0u) << c.what;
    }
    // No more data at all where a block belongs.
    ASSERT_TRUE(Load(RootWith(1, marker)));
    EXPECT_FALSE(reader->OpenRawData(root->GetChild(0)));
}

// Ordinals count markers in reading order through nested elements, and after
// loading the counter counts blocks consumed: a tree of five markers opened
// in a mixed order grants exactly the increasing ones, and a refused request
// consumes nothing, so the block after it still opens with its own bytes.
TEST_F(AisReaderTest, BlocksOpenOnlyInFileOrderWhateverTheRequestOrder) {
    AisNode tree = AisNode::MakeElement("Config");
    tree.RawData({0});
    tree.Element("A").RawData({1}).Element("B").RawData({2});
    tree.RawData({3}).RawData({4});
    ASSERT_TRUE(Load(qfais::WriteAisFile(tree)));
    EXPECT_EQ(Tree(),
              "Config\n  RawData raw#0\n  A\n    RawData raw#1\n    B\n      RawData raw#2\n"
              "  RawData raw#3\n  RawData raw#4\n");
    // Marker nodes indexed by ordinal. raw#1 and raw#2 sit in A and in B inside A, so reading
    // order counts them before raw#3.
    const CXmlNode* nodes[] = {root->GetChild(0), root->GetChild(1)->GetChild(0),
                               root->GetChild(1)->GetChild(1)->GetChild(0), root->GetChild(2),
                               root->GetChild(3)};
    // 1 opens; 0, and then 1 again, are behind the stream; 3 opens by skipping raw#2; 2 is then
    // behind; 4 opens. A refused request moves nothing, so 3 still reads its own byte.
    const struct { int ordinal; bool ok; } requests[] = {
        {1, true}, {0, false}, {1, false}, {3, true}, {2, false}, {4, true}};
    for (const auto& r : requests) {
        const CXmlNode* node = nodes[r.ordinal];
        ASSERT_EQ(reader->OpenRawData(node), r.ok) << r.ordinal;
        if (!r.ok) continue;
        std::uint8_t byte = 0xFF;
        EXPECT_EQ(reader->Read(node, &byte, 1), 1u);
        // Each block holds its ordinal as its only byte.
        EXPECT_EQ(byte, r.ordinal);
        reader->Close(node);
    }
}

}  // namespace
}  // namespace Tavo
