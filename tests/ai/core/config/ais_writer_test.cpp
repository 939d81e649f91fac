// The writer's bytes against the file format spelled out by hand, so that
// writer and reader cannot drift apart together.
#include "tools/ais_writer/ais_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint32_t U32At(const qfais::Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(AisWriter, BytesFollowTheFormat) {
    qfais::AisNode root = qfais::AisNode::MakeElement("A", "n");
    root.Attribute("K", "V").RawData({0xAA, 0xBB});
    const qfais::Bytes b = qfais::WriteAisFile(root);

    ASSERT_EQ(b.size(), 18u + 12 + 556 + 12 + 2);
    EXPECT_EQ(std::memcmp(b.data(), "QFAI .AIS FILE", 14), 0);
    EXPECT_EQ(U32At(b, 14), 1u);
    // Element: header, then the inner structure chunk and its 260 bytes.
    EXPECT_EQ(U32At(b, 18), 0x10001u);
    EXPECT_EQ(U32At(b, 22), 556u);  // 12 + 260 + (12 + 256) + (12 + 4)
    EXPECT_EQ(U32At(b, 26), 0x1C020016u);
    EXPECT_EQ(U32At(b, 30), 1u);
    EXPECT_EQ(U32At(b, 34), 260u);
    EXPECT_EQ(b[42], 'n');      // name first
    EXPECT_EQ(b[43], 0);
    EXPECT_EQ(b[42 + 128], 'A');  // then tag
    EXPECT_EQ(U32At(b, 42 + 256), 2u);
    // Attribute: 256 bytes of tag and value.
    const std::size_t attribute = 42 + 260;
    EXPECT_EQ(U32At(b, attribute), 0x10002u);
    EXPECT_EQ(U32At(b, attribute + 4), 256u);
    EXPECT_EQ(b[attribute + 12], 'K');
    EXPECT_EQ(b[attribute + 12 + 128], 'V');
    // Raw-data marker: 4 unused bytes.
    const std::size_t marker = attribute + 12 + 256;
    EXPECT_EQ(U32At(b, marker), 0x10003u);
    EXPECT_EQ(U32At(b, marker + 4), 4u);
    // The block follows the tree.
    const std::size_t block = marker + 16;
    EXPECT_EQ(U32At(b, block), 0x10004u);
    EXPECT_EQ(U32At(b, block + 4), 2u);
    EXPECT_EQ(b[block + 12], 0xAA);
    EXPECT_EQ(b[block + 13], 0xBB);
}

TEST(AisWriter, LongTextsFillTheFieldWithoutTerminator) {
    qfais::Bytes field;
    qfais::AppendTextField(field, std::string(200, 'x'));
    ASSERT_EQ(field.size(), 128u);
    EXPECT_EQ(field[127], 'x');
}

}  // namespace
