/*
 * Counts the bytes the reader has consumed, so the first short read or short header can record the
 * offset where it began.
 */
#include "demo/host/ai_data_stream.h"

#include "graphics/core/streams/chunk_header.h"

std::size_t CAiDataStream::Read(void* destination, std::size_t count) {
    const std::size_t n = Tavo::CAisQfStream::Read(destination, count);
    if (n < count) NoteShort();
    m_Consumed += n;
    return n;
}

bool CAiDataStream::ReadChunkHeader(Tavo::CAisChunkHeader& header) {
    if (!Tavo::CAisQfStream::ReadChunkHeader(header)) {
        NoteShort();
        return false;
    }
    m_Consumed += qfCHUNKHEADERSIZE;
    return true;
}

void CAiDataStream::NoteShort() {
    // Only the first shortfall is kept; later ones leave m_ShortAt alone.
    if (m_EndedShort) return;
    m_EndedShort = true;
    m_ShortAt = m_Consumed;
}
