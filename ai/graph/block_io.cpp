/*
 * Implements the block streams and the little-endian helpers over them. CRawDataInput reads a
 * configuration "RawData" block through a raw-data source and counts consumed bytes against the
 * size taken at open; CHostFile goes through the engine's file function pointers, fetched again on
 * every call. The fixed-width helpers pack one field or the header through IBlockInput and
 * IBlockOutput, and the array helpers move values through a fixed stack buffer. Each helper
 * answers false when fewer whole elements arrive than were asked for.
 */
#include "ai/graph/block_io.h"

#include "ai/core/config/ascii.h"
#include "ai/core/engine/engine.h"
#include "ai/core/config/raw_data_source.h"
#include "ai/core/engine/world.h"

namespace Tavo {

CRawDataInput::CRawDataInput(IRawDataSource* source, const CXmlNode* node) : m_source(source), m_node(node) {
    // m_open is set only after a successful open, so the destructor closes only what was opened.
    if (m_source == nullptr || m_node == nullptr || !m_source->OpenRawData(m_node)) return;
    m_open = true;
    // The size is taken once, at open, and Remaining measures against it.
    m_size = m_source->GetSize(m_node);
}

CRawDataInput::~CRawDataInput() {
    if (m_open) m_source->Close(m_node);
}

std::size_t CRawDataInput::Read(void* destination, std::size_t size, std::size_t count) {
    // Comparing count with Remaining() / size avoids overflowing size * count; with 10 bytes left
    // and size 4, up to 2 elements are allowed and asking for 3 returns 0 without reading
    // anything.
    if (!m_open || size == 0 || count > Remaining() / size) return 0;
    const std::size_t bytes = m_source->Read(m_node, destination, size * count);
    // Consumption counts the bytes that arrived, while the answer drops any partial trailing
    // element.
    m_consumed += bytes;
    return bytes / size;
}

std::size_t CRawDataInput::Remaining() const { return m_consumed < m_size ? m_size - m_consumed : 0; }

IRawDataSource* GetWorldDataSource() {
    CWorld* world = GetWorld();
    return world != nullptr ? world->GetDataSource() : nullptr;
}

CHostFile::CHostFile(const char* path, const char* mode) {
    // Without a host open function or a path the file stays closed and IsOpen answers false.
    auto open = GetEngineParams().fileOpen;
    if (open != nullptr && path != nullptr) m_file = open(path, mode);
}

CHostFile::~CHostFile() {
    auto close = GetEngineParams().fileClose;
    if (m_file != nullptr && close != nullptr) close(m_file);
}

std::size_t CHostFile::Read(void* destination, std::size_t size, std::size_t count) {
    auto read = GetEngineParams().fileRead;
    if (m_file == nullptr || read == nullptr) return 0;
    return read(destination, size, count, m_file);
}

std::size_t CHostFile::Write(const void* data, std::size_t size, std::size_t count) {
    auto write = GetEngineParams().fileWrite;
    if (m_file == nullptr || write == nullptr) return 0;
    return write(data, size, count, m_file);
}

bool ReadLe32(IBlockInput& in, std::uint32_t& value) {
    std::uint8_t bytes[4];
    if (in.Read(bytes, 4, 1) != 1) return false;
    // On a short read the caller's value is left as it was.
    value = LoadLe32(bytes);
    return true;
}

bool WriteLe32(IBlockOutput& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    StoreLe32(bytes, value);
    return out.Write(bytes, 4, 1) == 1;
}

bool ReadLe16(IBlockInput& in, std::uint16_t& value) {
    std::uint8_t bytes[2];
    if (in.Read(bytes, 2, 1) != 1) return false;
    value = LoadLe16(bytes);
    return true;
}

bool WriteLe16(IBlockOutput& out, std::uint16_t value) {
    std::uint8_t bytes[2];
    StoreLe16(bytes, value);
    return out.Write(bytes, 2, 1) == 1;
}

namespace {

// Values per piece: the stack buffer is 4096 bytes for 32-bit values and 2048 for 16-bit ones.
constexpr std::size_t kPiece = 1024;

// `count` little-endian values of `Size` bytes, moved through a stack piece.
template <std::size_t Size, class T, class Load>
bool ReadPieces(IBlockInput& in, T* values, std::size_t count, Load load) {
    std::uint8_t piece[kPiece * Size];
    for (std::size_t done = 0; done < count;) {
        // The last piece may be short: a count of 2500 moves as 1024, 1024 and 452.
        const std::size_t n = count - done < kPiece ? count - done : kPiece;
        // A short piece fails the whole call; values from earlier pieces stay stored.
        if (in.Read(piece, Size, n) != n) return false;
        for (std::size_t i = 0; i < n; ++i) values[done + i] = load(piece + Size * i);
        done += n;
    }
    return true;
}

template <std::size_t Size, class T, class Store>
bool WritePieces(IBlockOutput& out, const T* values, std::size_t count, Store store) {
    std::uint8_t piece[kPiece * Size];
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = count - done < kPiece ? count - done : kPiece;
        for (std::size_t i = 0; i < n; ++i) store(piece + Size * i, values[done + i]);
        if (out.Write(piece, Size, n) != n) return false;
        done += n;
    }
    return true;
}

}  // namespace

bool ReadWords(IBlockInput& in, std::int32_t* words, std::size_t count) {
    // The 32 bits are taken back as a signed integer, the inverse of the cast in WriteWords.
    return ReadPieces<4>(in, words, count, [](const std::uint8_t* b) { return static_cast<std::int32_t>(LoadLe32(b)); });
}

bool WriteWords(IBlockOutput& out, const std::int32_t* words, std::size_t count) {
    return WritePieces<4>(out, words, count,
                          [](std::uint8_t* b, std::int32_t v) { StoreLe32(b, static_cast<std::uint32_t>(v)); });
}

bool ReadHalves(IBlockInput& in, std::uint16_t* values, std::size_t count) {
    return ReadPieces<2>(in, values, count, [](const std::uint8_t* b) { return LoadLe16(b); });
}

bool WriteHalves(IBlockOutput& out, const std::uint16_t* values, std::size_t count) {
    return WritePieces<2>(out, values, count, [](std::uint8_t* b, std::uint16_t v) { StoreLe16(b, v); });
}

bool ReadHeader(IBlockInput& in, const char* text, std::size_t length, std::uint32_t version) {
    // Both buffers are zeroed and length must be below 32, so the compared strings always end in a
    // zero byte.
    char header[32] = {};
    if (length >= sizeof header || in.Read(header, 1, length) != length) return false;
    char expected[32] = {};
    std::memcpy(expected, text, length);
    std::uint32_t read = 0;
    // The version is read only after the text has matched.
    return AsciiEqualNoCase(header, expected) && ReadLe32(in, read) && read == version;
}

bool WriteHeader(IBlockOutput& out, const char* text, std::size_t length, std::uint32_t version) {
    // Only the `length` characters are written, without a terminating zero, matching what
    // ReadHeader reads.
    return out.Write(text, 1, length) == length && WriteLe32(out, version);
}

}  // namespace Tavo
