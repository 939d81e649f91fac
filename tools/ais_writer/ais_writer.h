// Writer of ".AIS" configuration files. The engine only reads them; this tool
// produces them for tests, benchmarks and the game's content: a tree of
// elements, attributes and "RawData" markers, then the raw-data blocks in
// marker order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qfais {

constexpr std::uint32_t kElementChunk = 0x10001;
constexpr std::uint32_t kAttributeChunk = 0x10002;
constexpr std::uint32_t kRawDataMarkerChunk = 0x10003;
constexpr std::uint32_t kRawDataBlockChunk = 0x10004;
constexpr std::uint32_t kStructChunk = 1;
// Version 0x37002, build 0x16 packed as the engine's streams stamp chunks.
constexpr std::uint32_t kLibraryStamp = 0x1C020016;
constexpr std::size_t kTextField = 128;

using Bytes = std::vector<std::uint8_t>;

inline void AppendU32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void AppendChunkHeader(Bytes& out, std::uint32_t type, std::uint32_t length,
                              std::uint32_t stamp = kLibraryStamp) {
    AppendU32(out, type);
    AppendU32(out, length);
    AppendU32(out, stamp);
}

// A fixed 128-byte text field, zero-padded; longer texts are cut to fill it
// without terminator.
inline void AppendTextField(Bytes& out, const std::string& text) {
    for (std::size_t i = 0; i < kTextField; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

inline void AppendFileHeader(Bytes& out, const std::string& signature = "QFAI .AIS FILE",
                             std::int32_t version = 1) {
    for (char c : signature) out.push_back(static_cast<std::uint8_t>(c));
    AppendU32(out, static_cast<std::uint32_t>(version));
}

// One node of the tree to write.
class AisNode {
public:
    enum class Kind { Element, Attribute, RawData };

    static AisNode MakeElement(std::string tag, std::string name = {}) {
        AisNode node(Kind::Element);
        node.m_tag = std::move(tag);
        node.m_name = std::move(name);
        return node;
    }

    // Appends a child element and answers it, for chained building.
    AisNode& Element(std::string tag, std::string name = {}) {
        m_children.push_back(MakeElement(std::move(tag), std::move(name)));
        return m_children.back();
    }
    AisNode& Attribute(std::string tag, std::string value) {
        AisNode node(Kind::Attribute);
        node.m_tag = std::move(tag);
        node.m_value = std::move(value);
        m_children.push_back(std::move(node));
        return *this;
    }
    AisNode& RawData(Bytes block) {
        AisNode node(Kind::RawData);
        node.m_block = std::move(block);
        m_children.push_back(std::move(node));
        return *this;
    }

    Kind GetKind() const { return m_kind; }
    const std::vector<AisNode>& GetChildren() const { return m_children; }
    std::vector<AisNode>& GetChildren() { return m_children; }

    // The node's record (with its children) appended to `out`; its raw-data
    // blocks appended to `blocks` in marker order.
    void WriteRecord(Bytes& out, std::vector<const Bytes*>& blocks) const {
        switch (m_kind) {
        case Kind::Attribute:
            AppendChunkHeader(out, kAttributeChunk, 2 * kTextField);
            AppendTextField(out, m_tag);
            AppendTextField(out, m_value);
            break;
        case Kind::RawData:
            AppendChunkHeader(out, kRawDataMarkerChunk, 4);
            AppendU32(out, 0);
            blocks.push_back(&m_block);
            break;
        case Kind::Element: {
            Bytes body;
            AppendChunkHeader(body, kStructChunk, 2 * kTextField + 4);
            AppendTextField(body, m_name);
            AppendTextField(body, m_tag);
            AppendU32(body, static_cast<std::uint32_t>(m_children.size()));
            for (const AisNode& child : m_children) child.WriteRecord(body, blocks);
            AppendChunkHeader(out, kElementChunk, static_cast<std::uint32_t>(body.size()));
            out.insert(out.end(), body.begin(), body.end());
            break;
        }
        }
    }

private:
    explicit AisNode(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::string m_tag;
    std::string m_name;
    std::string m_value;
    Bytes m_block;
    std::vector<AisNode> m_children;
};

// A whole ".AIS" file: header, version, the root record, the blocks.
inline Bytes WriteAisFile(const AisNode& root) {
    Bytes out;
    AppendFileHeader(out);
    std::vector<const Bytes*> blocks;
    root.WriteRecord(out, blocks);
    for (const Bytes* block : blocks) {
        AppendChunkHeader(out, kRawDataBlockChunk, static_cast<std::uint32_t>(block->size()));
        out.insert(out.end(), block->begin(), block->end());
    }
    return out;
}

}  // namespace qfais
