/*
 * Adapts the engine's QfStream to IAisStream by forwarding reads and chunk headers to the engine's
 * stream functions. With no stream set, every call reads nothing.
 */
#include "ai/core/config/ais_qf_stream.h"

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/streams/stream.h"

namespace Tavo {

std::size_t CAisQfStream::Read(void* destination, std::size_t count) {
    if (m_stream == nullptr || count == 0) return 0;
    return QfStreamRead(m_stream, destination, count);
}

bool CAisQfStream::ReadChunkHeader(CAisChunkHeader& header) {
    if (m_stream == nullptr) return false;
    // Only type and length are asked for; the null pointers request no other header fields.
    // Success is a return of 1.
    return QfStreamReadChunkHeader(m_stream, &header.type, &header.length, nullptr, nullptr) == 1;
}

std::uint64_t CAisQfStream::GetRemaining() const {
    if (m_stream == nullptr) return 0;
    // Only a memory stream opened for reading can tell what remains. A position at or past the
    // size yields 0.
    if (m_stream->type == qfSTREAMMEMORY && m_stream->access == qfSTREAMREAD) {
        const QfStreamMemory& memory = m_stream->body.memory;
        return memory.size > memory.position ? memory.size - memory.position : 0;
    }
    return kUnknownSize;
}

}  // namespace Tavo
