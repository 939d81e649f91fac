/*
 * Builds a little-endian chunk stream in one byte vector. Begin writes the type, a zero
 * placeholder and the stamp, then pushes the placeholder's offset on open_. End pops the innermost
 * offset and patches the body length there, so Begin and End must pair like brackets. Any failure
 * clears ok_, and nothing sets it back.
 */
#include "tools/scene_writer/chunk_writer.h"

#include <bit>
#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream.h"

namespace qfscene {

std::uint32_t ChunkWriter::Stamp() { return QfChunkStampEncode(qfENGINEVERSION, qfENGINEBUILD); }

ChunkWriter& ChunkWriter::Begin(std::uint32_t type, std::uint32_t stamp) {
    U32(type);
    open_.push_back(bytes_.size());
    U32(0);
    return U32(stamp);
}

ChunkWriter& ChunkWriter::End() {
    if (open_.empty()) {
        ok_ = false;
        return *this;
    }
    const std::size_t at = open_.back();
    open_.pop_back();
    // The 8 skips the length and stamp words after the offset. Begin at offset 0 puts the length
    // word at 4, so with 4 body bytes the size is 16 and the length is 16 - 4 - 8 = 4.
    const std::size_t length = bytes_.size() - at - 8;
    if (length > UINT32_MAX) ok_ = false;
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return *this;
}

ChunkWriter& ChunkWriter::Chunk(std::uint32_t type, const Bytes& body) {
    Begin(type);
    Raw(body.data(), body.size());
    return End();
}

ChunkWriter& ChunkWriter::U16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    return *this;
}

ChunkWriter& ChunkWriter::U32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
}

ChunkWriter& ChunkWriter::F32(float value) { return U32(std::bit_cast<std::uint32_t>(value)); }

ChunkWriter& ChunkWriter::Raw(const void* bytes, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), p, p + count);
    return *this;
}

ChunkWriter& ChunkWriter::Text(const char* text, std::size_t width) {
    // strnlen never reads past width bytes, so text need not be NUL-terminated when it fills the
    // field.
    const std::size_t length = strnlen(text, width);
    Raw(text, length);
    bytes_.insert(bytes_.end(), width - length, 0);
    return *this;
}

bool ChunkWriter::Engine(const std::function<bool(QfStream*)>& write) {
    QfMemoryBlock none{nullptr, 0};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    if (!stream) {
        ok_ = false;
        return false;
    }
    const bool wrote = write(stream);
    QfMemoryBlock out{nullptr, 0};
    const bool closed = QfStreamClose(stream, &out) != 0;
    if (wrote && closed && out.length) Raw(out.block, out.length);
    if (out.block) QfFree(out.block);
    if (!wrote || !closed) ok_ = false;
    return wrote && closed;
}

}  // namespace qfscene
