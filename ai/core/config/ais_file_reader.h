// ai/core/config/ holds the .AIS reader, its streams, configuration nodes,
// text and numbers.
//
// Reader of ".AIS" configuration files: a header, one recursive record per
// element and attribute, then the raw-data blocks in the order of the
// "RawData" markers. It stays the world's raw-data source after loading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/core/config/raw_data_source.h"

namespace Tavo {

struct CRawDataReference;

namespace ais {
constexpr char kSignature[] = "QFAI .AIS FILE";
constexpr std::size_t kSignatureLength = 14;
constexpr std::int32_t kVersion = 1;
constexpr std::uint32_t kElementChunk = 0x10001;
constexpr std::uint32_t kAttributeChunk = 0x10002;
constexpr std::uint32_t kRawDataMarkerChunk = 0x10003;
constexpr std::uint32_t kRawDataBlockChunk = 0x10004;
constexpr std::uint32_t kStructChunk = 1;
constexpr std::size_t kTextField = 128;
constexpr std::size_t kElementStructSize = 2 * kTextField + 4;
constexpr std::size_t kAttributeSize = 2 * kTextField;
constexpr std::size_t kMarkerSize = 4;
constexpr std::size_t kChunkHeaderSize = 12;
// Configuration trees are a handful of levels deep; deeper files are refused
// before they can exhaust the stack.
constexpr int kMaxDepth = 64;
// Raw-data references available to the whole process.
constexpr int kMaxRawDataReferences = 127;
}  // namespace ais

class CAisFileReader : public IRawDataSource {
public:
    // Empties the process's raw-data reference table.
    CAisFileReader();

    bool Open(IAisStream* stream, CXmlNode* root) override;
    virtual bool ReadNode(CXmlNode* node);

    bool OpenRawData(const CXmlNode* node) override;
    std::size_t Read(const CXmlNode* node, void* destination, std::size_t count) override;
    void Close(const CXmlNode* node) override;
    std::uint32_t GetSize(const CXmlNode* node) override;

    // Forgets the stream (its host is about to close it): later raw-data
    // requests fail instead of reading through a closed stream.
    void ReleaseStream();
    IAisStream* GetStream() const { return m_stream; }
    // Why the last Open failed, in a few words; null after one that read
    // the whole file.
    const char* GetFailure() const { return m_failure; }

private:
    bool ReadNodeWithin(CXmlNode* node, std::uint64_t& budget, int depth);
    bool ReadExactly(void* destination, std::size_t count, std::uint64_t& budget);

    CXmlNode* m_root = nullptr;
    IAisStream* m_stream = nullptr;
    std::uint32_t m_remaining = 0;
    std::uint32_t m_size = 0;
    std::uint32_t m_ordinal = 0;
    const char* m_failure = nullptr;
};

// The shared reader of the process, made on first need.
CAisFileReader* GetSharedAisReader();
// The shared reader if it was made, else null.
CAisFileReader* PeekSharedAisReader();
void DestroySharedAisReader();

}  // namespace Tavo
