// ai/core/config/ holds the .AIS reader, its streams, configuration nodes,
// text and numbers.
//
// The engine's binary stream as the byte stream under the ".AIS" reader.
#pragma once

#include "ai/core/config/ais_stream.h"

struct QfStream;

namespace Tavo {

class CAisQfStream : public IAisStream {
public:
    explicit CAisQfStream(QfStream* stream = nullptr) : m_stream(stream) {}

    void SetStream(QfStream* stream) { m_stream = stream; }
    QfStream* GetStream() const { return m_stream; }

    std::size_t Read(void* destination, std::size_t count) override;
    bool ReadChunkHeader(CAisChunkHeader& header) override;
    // Known for memory streams being read; unknown for files and callbacks.
    std::uint64_t GetRemaining() const override;

private:
    QfStream* m_stream;
};

}  // namespace Tavo
