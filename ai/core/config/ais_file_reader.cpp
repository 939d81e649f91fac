/*
 * Parses an .AIS file into a CXmlNode tree, then serves the raw-data blocks that follow the tree.
 * Open checks the signature and version. ReadNodeWithin then reads records recursively, each
 * bounded by a byte budget that starts as the stream's remaining size. Each "RawData" marker takes
 * an entry from a process-wide reference table, along with the next ordinal. After Open, the calls
 * OpenRawData, Read, GetSize and Close walk the blocks in file order, reading over blocks nobody
 * asked for. One shared reader is made on demand and destroyed explicitly.
 */
#include "ai/core/config/ais_file_reader.h"

#include <cstring>

#include "ai/core/config/ais_stream.h"
#include "ai/core/config/ascii.h"
#include "ai/core/config/xml_node.h"

namespace Tavo {
namespace {

// Nodes keep entries by address, so entries never move. The table fills in order and is emptied
// only by the reader's constructor.
struct ReferenceTable {
    CRawDataReference entries[ais::kMaxRawDataReferences];
    int used = 0;
};

ReferenceTable& References() {
    static ReferenceTable table;
    return table;
}

CAisFileReader* gSharedReader = nullptr;

// Little-endian: bytes 01 00 00 00 give 1, and FF FF FF FF give -1.
std::int32_t LoadInt32(const std::uint8_t* bytes) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
                                     (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                     (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                     (static_cast<std::uint32_t>(bytes[3]) << 24));
}

// A 128-byte text field need not hold a terminator: it is cut at 128.
bool SetTextField(CXmlNode& node, bool (CXmlNode::*setter)(const char*), const std::uint8_t* field) {
    char text[ais::kTextField + 1];
    const char* chars = reinterpret_cast<const char*>(field);
    // strnlen stops at the first zero byte or at 128, so an unterminated full field still yields
    // 128 characters in the 129-byte buffer.
    const std::size_t length = strnlen(chars, ais::kTextField);
    std::memcpy(text, chars, length);
    text[length] = '\0';
    return (node.*setter)(text);
}

}  // namespace

// A source that cannot load files refuses every Open.
bool IRawDataSource::Open(IAisStream*, CXmlNode*) { return false; }

CAisFileReader::CAisFileReader() { References().used = 0; }

// The budget is checked before reading, so a record claiming more bytes than its enclosing chunk
// or the file holds fails without consuming them. A short read leaves the budget untouched.
bool CAisFileReader::ReadExactly(void* destination, std::size_t count, std::uint64_t& budget) {
    if (count > budget) return false;
    if (m_stream->Read(destination, count) != count) return false;
    budget -= count;
    return true;
}

bool CAisFileReader::Open(IAisStream* stream, CXmlNode* root) {
    m_stream = stream;
    m_root = root;
    // m_failure is set before each check, so a return of false leaves the reason for the step that
    // failed.
    m_failure = "no file was given";
    if (stream == nullptr) return false;
    // For a stream that cannot tell its size, the budget is UINT64_MAX, so only element lengths
    // bound the reading.
    std::uint64_t budget = stream->GetRemaining();
    char signature[ais::kSignatureLength];
    m_failure = "it is not an .AIS file";
    if (!ReadExactly(signature, sizeof signature, budget)) return false;
    for (std::size_t i = 0; i < ais::kSignatureLength; ++i) {
        // The signature comparison ignores ASCII letter case.
        if (AsciiToLower(signature[i]) != AsciiToLower(ais::kSignature[i])) return false;
    }
    std::uint8_t version[4];
    m_failure = "its version is not the reader's";
    if (!ReadExactly(version, sizeof version, budget) || LoadInt32(version) != ais::kVersion) {
        return false;
    }
    m_failure = "no tree to read it into";
    if (root == nullptr) return false;
    // Markers are numbered from 0 in each file, whatever an earlier file
    // read through this reader consumed.
    m_ordinal = 0;
    // Exactly one top-level record is read into root. The bytes after it belong to the raw-data
    // blocks.
    const bool result = ReadNodeWithin(root, budget, 0);
    m_ordinal = 0;  // from here on it counts the blocks consumed
    m_failure = result ? nullptr : "a record of its tree is damaged or runs past its end";
    return result;
}

// Reads one more record from the current position, bounded only by what the stream reports as
// remaining. It does not reset the marker ordinal.
bool CAisFileReader::ReadNode(CXmlNode* node) {
    if (m_stream == nullptr || node == nullptr) return false;
    std::uint64_t budget = m_stream->GetRemaining();
    return ReadNodeWithin(node, budget, 0);
}

// budget is what the enclosing record may still use. Each record subtracts what it consumed, so
// the caller knows what is left after each child.
bool CAisFileReader::ReadNodeWithin(CXmlNode* node, std::uint64_t& budget, int depth) {
    // The header is refused when fewer than 12 bytes remain in the budget.
    if (m_stream == nullptr || budget < ais::kChunkHeaderSize) return false;
    CAisChunkHeader header;
    if (!m_stream->ReadChunkHeader(header)) return false;
    budget -= ais::kChunkHeaderSize;

    switch (header.type) {
    case ais::kElementChunk: {
        // An element never reaches past the chunk that encloses it, nor the
        // file; the other records read fixed sizes checked the same way.
        if (header.length > budget) return false;
        if (depth >= ais::kMaxDepth) return false;
        std::uint64_t body = header.length;
        // body counts the element's own bytes: the struct sub-chunk header, then 260 bytes of
        // name, tag and child count, then the children, each charged against body.
        if (body < ais::kChunkHeaderSize) return false;
        CAisChunkHeader inner;
        if (!m_stream->ReadChunkHeader(inner) || inner.type != ais::kStructChunk) return false;
        body -= ais::kChunkHeaderSize;
        std::uint8_t fields[ais::kElementStructSize];
        if (!ReadExactly(fields, sizeof fields, body)) return false;
        bool ok = SetTextField(*node, &CXmlNode::SetName, fields) &&
                  SetTextField(*node, &CXmlNode::SetTag, fields + ais::kTextField);
        // A negative count reads as a huge unsigned value. The loop still ends, because every
        // child record consumes at least a 12-byte header and fails once body runs out.
        const auto childCount = static_cast<std::uint32_t>(LoadInt32(fields + 2 * ais::kTextField));
        for (std::uint32_t i = 0; ok && i < childCount; ++i) {
            CXmlNode* child = node->AddChild();
            ok = child != nullptr && ReadNodeWithin(child, body, depth + 1);
        }
        // The parent is charged only the bytes consumed. For example, a length of 400 with 100
        // left in body subtracts 300.
        budget -= header.length - body;
        return ok;
    }
    case ais::kAttributeChunk: {
        // An attribute is exactly 256 bytes, tag then value; any other length is refused.
        if (header.length != ais::kAttributeSize) return false;
        std::uint8_t fields[ais::kAttributeSize];
        if (!ReadExactly(fields, sizeof fields, budget)) return false;
        return SetTextField(*node, &CXmlNode::SetTag, fields) &&
               SetTextField(*node, &CXmlNode::SetValue, fields + ais::kTextField);
    }
    case ais::kRawDataMarkerChunk: {
        std::uint8_t unused[ais::kMarkerSize];
        // The marker's 4 payload bytes are consumed but unused, because blocks are matched by
        // order.
        if (!ReadExactly(unused, sizeof unused, budget)) return false;
        if (!node->SetTag("RawData")) return false;
        ReferenceTable& table = References();
        // The 127 entries serve every file read since the table was last emptied.
        if (table.used >= ais::kMaxRawDataReferences) return false;
        CRawDataReference& reference = table.entries[table.used++];
        reference.source = 0;
        // The first marker in a file gets ordinal 0 and the next gets 1, matching the order of the
        // blocks after the tree.
        reference.ordinal = m_ordinal++;
        node->SetRawDataReference(&reference);
        return true;
    }
    default:
        return true;  // unknown record: nothing of it is read, its length unused
    }
}

// Loops over blocks in file order until it reaches the node's ordinal. For example, with m_ordinal
// 0 and wanted 2, blocks 0 and 1 are read over through Close, and block 2 stays open with
// m_remaining set to its length.
bool CAisFileReader::OpenRawData(const CXmlNode* node) {
    for (;;) {
        m_remaining = 0;
        m_size = 0;
        if (node == nullptr || node->GetRawDataReference() == nullptr || m_stream == nullptr) {
            return false;
        }
        const std::uint32_t wanted = node->GetRawDataReference()->ordinal;
        // A block already passed is refused before anything is read, so the
        // next block stays in place for the request that wants it.
        if (wanted < m_ordinal) return false;
        CAisChunkHeader header;
        if (!m_stream->ReadChunkHeader(header) || header.type != ais::kRawDataBlockChunk) return false;
        // A block never reaches past the end of the file.
        const std::uint64_t available = m_stream->GetRemaining();
        // Only a stream that knows its size can make this check.
        if (available != IAisStream::kUnknownSize && header.length > available) return false;
        m_size = m_remaining = header.length;
        // m_ordinal now counts the blocks consumed, including the one just opened.
        const std::uint32_t current = m_ordinal++;
        if (wanted == current) return true;
        Close(node);  // skip a block nobody opened
    }
}

std::size_t CAisFileReader::Read(const CXmlNode*, void* destination, std::size_t count) {
    if (m_stream == nullptr) return 0;
    // A read never crosses the end of the open block. With no block open, m_remaining is 0 and
    // nothing is read.
    if (count > m_remaining) count = m_remaining;
    const std::size_t read = m_stream->Read(destination, count);
    m_remaining -= static_cast<std::uint32_t>(read);
    return read;
}

void CAisFileReader::Close(const CXmlNode*) {
    std::uint8_t scratch[4096];
    // Discards the rest of the open block in pieces of up to 4096 bytes, so the stream stands at
    // the next block header. A read returning nothing ends the loop.
    while (m_stream != nullptr && m_remaining > 0) {
        const std::size_t piece = m_remaining < sizeof scratch ? m_remaining : sizeof scratch;
        const std::size_t read = m_stream->Read(scratch, piece);
        if (read == 0) break;
        m_remaining -= static_cast<std::uint32_t>(read);
    }
    // These are zeroed even when the stream ended early, so GetSize reports 0 after Close.
    m_remaining = 0;
    m_size = 0;
}

std::uint32_t CAisFileReader::GetSize(const CXmlNode*) { return m_size; }

void CAisFileReader::ReleaseStream() {
    m_stream = nullptr;
    m_remaining = 0;
    m_size = 0;
}

CAisFileReader* GetSharedAisReader() {
    if (gSharedReader == nullptr) gSharedReader = new CAisFileReader();
    return gSharedReader;
}

CAisFileReader* PeekSharedAisReader() { return gSharedReader; }

// Null after deletion, so the next GetSharedAisReader makes a new reader, whose constructor
// empties the reference table.
void DestroySharedAisReader() {
    delete gSharedReader;
    gSharedReader = nullptr;
}

}  // namespace Tavo
