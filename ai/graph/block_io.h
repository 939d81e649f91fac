// Byte sources and sinks of the graph's data blocks: a "RawData" block of
// the configuration (through the world's raw-data source) or a file of its
// own (through the host's file functions), and the little-endian packing of
// the blocks' 32-bit fields. Reads and writes count whole elements, as the
// host's file functions do, so every caller checks that a piece arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Tavo {

class CXmlNode;
class IRawDataSource;

class IBlockInput {
public:
    // Whole elements of `size` bytes read, at most `count`.
    virtual std::size_t Read(void* destination, std::size_t size, std::size_t count) = 0;
    // Bytes left in the block; SIZE_MAX when the source cannot tell.
    virtual std::size_t Remaining() const = 0;

protected:
    ~IBlockInput() = default;
};

class IBlockOutput {
public:
    // Whole elements written, at most `count`.
    virtual std::size_t Write(const void* data, std::size_t size, std::size_t count) = 0;

protected:
    ~IBlockOutput() = default;
};

// A "RawData" block opened through a raw-data source; the block is closed
// by the destructor, on every ending.
class CRawDataInput final : public IBlockInput {
public:
    CRawDataInput(IRawDataSource* source, const CXmlNode* node);
    ~CRawDataInput();
    CRawDataInput(const CRawDataInput&) = delete;
    CRawDataInput& operator=(const CRawDataInput&) = delete;
    // False when there is no source or the block could not be opened.
    bool IsOpen() const { return m_open; }
    std::size_t Read(void* destination, std::size_t size, std::size_t count) override;
    std::size_t Remaining() const override;

private:
    IRawDataSource* m_source;
    const CXmlNode* m_node;
    bool m_open = false;
    std::size_t m_size = 0;
    std::size_t m_consumed = 0;
};

// The current world's raw-data source, or null without a world.
IRawDataSource* GetWorldDataSource();

// A file opened with the host's file functions in mode "rb" or "wb"; closed
// by the destructor.
class CHostFile final : public IBlockInput, public IBlockOutput {
public:
    CHostFile(const char* path, const char* mode);
    ~CHostFile();
    CHostFile(const CHostFile&) = delete;
    CHostFile& operator=(const CHostFile&) = delete;
    bool IsOpen() const { return m_file != nullptr; }
    std::size_t Read(void* destination, std::size_t size, std::size_t count) override;
    std::size_t Remaining() const override { return SIZE_MAX; }
    std::size_t Write(const void* data, std::size_t size, std::size_t count) override;

private:
    void* m_file = nullptr;
};

inline void StoreLe32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t LoadLe32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

inline void StoreLe16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint16_t LoadLe16(const std::uint8_t* in) {
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

inline void StoreLeFloat(std::uint8_t* out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    StoreLe32(out, bits);
}

inline float LoadLeFloat(const std::uint8_t* in) {
    const std::uint32_t bits = LoadLe32(in);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// One 32-bit field read or written whole; false on a short transfer.
bool ReadLe32(IBlockInput& in, std::uint32_t& value);
bool WriteLe32(IBlockOutput& out, std::uint32_t value);
// One 16-bit field read or written whole; false on a short transfer.
bool ReadLe16(IBlockInput& in, std::uint16_t& value);
bool WriteLe16(IBlockOutput& out, std::uint16_t value);
// `count` 32-bit integers, in pieces; false on a short transfer.
bool ReadWords(IBlockInput& in, std::int32_t* words, std::size_t count);
bool WriteWords(IBlockOutput& out, const std::int32_t* words, std::size_t count);
// `count` 16-bit values, the same way.
bool ReadHalves(IBlockInput& in, std::uint16_t* values, std::size_t count);
bool WriteHalves(IBlockOutput& out, const std::uint16_t* values, std::size_t count);
// The block header: `length` bytes compared without regard to letter case,
// then the 32-bit version, which must be `version`.
bool ReadHeader(IBlockInput& in, const char* text, std::size_t length, std::uint32_t version);
bool WriteHeader(IBlockOutput& out, const char* text, std::size_t length, std::uint32_t version);

}  // namespace Tavo
