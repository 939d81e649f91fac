#pragma once
// A chunk stream built in memory: chunks open and close like brackets and
// each body length is patched in when its chunk closes, so writers never
// work sizes out ahead. Engine writers that need a QfStream (extension
// chunks, textures) write through Engine(). Every chunk header carries the
// engine's version and build.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct QfStream;

namespace qfscene {

using Bytes = std::vector<std::uint8_t>;

class ChunkWriter {
public:
    // Opens a chunk of the type; its length is written when End closes it.
    ChunkWriter& Begin(std::uint32_t type) { return Begin(type, Stamp()); }
    // With another library stamp (older versions, for fixtures).
    ChunkWriter& Begin(std::uint32_t type, std::uint32_t stamp);
    ChunkWriter& End();
    // A whole chunk around ready bytes.
    ChunkWriter& Chunk(std::uint32_t type, const Bytes& body);

    ChunkWriter& U16(std::uint16_t value);
    ChunkWriter& U32(std::uint32_t value);
    ChunkWriter& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
    ChunkWriter& F32(float value);
    ChunkWriter& Raw(const void* bytes, std::size_t count);
    // A fixed-width text field: at most width characters of text, NUL-padded
    // to width (no NUL when the text fills it).
    ChunkWriter& Text(const char* text, std::size_t width);

    // Runs write on a memory stream and appends what it wrote; false (and the
    // writer marked failed) when write answers false.
    bool Engine(const std::function<bool(QfStream*)>& write);

    // False once anything failed.
    bool ok() const { return ok_; }
    // Nothing failed and every chunk is closed.
    bool complete() const { return ok_ && open_.empty(); }
    const Bytes& bytes() const { return bytes_; }
    Bytes Take() { return std::move(bytes_); }
    std::size_t size() const { return bytes_.size(); }

    // The stamp of the engine's writers: version 0x37002, build 0x16.
    static std::uint32_t Stamp();

private:
    Bytes bytes_;
    std::vector<std::size_t> open_;  // offsets of open chunks' length words
    bool ok_ = true;
};

}  // namespace qfscene
