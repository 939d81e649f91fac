// The game's AI data file as the AI's reader sees it: the engine's file
// stream, remembering where the file first gave less than a record asked
// for, so that a file cut short can be named with the place it ends.
#pragma once

#include <cstdint>

#include "ai/core/config/ais_qf_stream.h"

class CAiDataStream : public Tavo::CAisQfStream {
public:
    explicit CAiDataStream(QfStream* stream) : Tavo::CAisQfStream(stream) {}

    std::size_t Read(void* destination, std::size_t count) override;
    bool ReadChunkHeader(Tavo::CAisChunkHeader& header) override;

    // Whether a read or a record header came back short, and the byte of
    // the file where that record or read began.
    bool EndedShort() const { return m_EndedShort; }
    std::uint64_t ShortAt() const { return m_ShortAt; }

private:
    void NoteShort();

    std::uint64_t m_Consumed = 0;
    bool m_EndedShort = false;
    std::uint64_t m_ShortAt = 0;
};
