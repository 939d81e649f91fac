// Feeds arbitrary bytes to the chunk reader over a memory stream: chunk
// headers, find (free and within a parent), skip, string chunks into a
// caller's buffer and into an allocated one, 32-bit words and extension
// chunks with plug-ins registered (one whose reader consumes the wrong
// amount).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/chunk_reader_plugins.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/streams/string_stream.h"

namespace {

// Shared by every input: Start adds the plug-ins once, and its currentSize sizes each input's
// zeroed object buffer.
QfPluginRegistry gRegistry = QfPluginRegistryMake(32);

// Reads whole words only, at most two: the length is rounded down to a multiple of 4 and capped at
// 8, so length 7 reads 4 bytes and length 3 reads none. Only the first word is stored, and only
// when something was read.
QfStream* ReadWords(QfStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    uint32_t words[2];
    size_t bytes = length < 8 ? static_cast<size_t>(length) & ~size_t{3} : 8;
    if (!QfStreamRead32(stream, words, bytes)) return nullptr;
    if (bytes) *QfPluginExtension<uint32_t>(object, offset) = words[0];
    return stream;
}

// Reads a fixed 6 bytes whatever the sub-chunk says.
QfStream* ReadWrongAmount(QfStream* stream, int32_t, void*, int32_t, int32_t) {
    uint8_t bytes[6];
    // Succeeds only when all six bytes arrive, so a sub-chunk at the stream's end makes this
    // reader fail.
    return QfStreamRead(stream, bytes, sizeof bytes) == sizeof bytes ? stream : nullptr;
}

// The last argument bounds how much of the string is written into the extension at the given
// offset.
QfStream* ReadName(QfStream* stream, int32_t, void* object, int32_t offset, int32_t size) {
    return QfStringStreamRead(QfPluginExtension<char>(object, offset), static_cast<size_t>(size), stream)
               ? stream
               : nullptr;
}

// Hands the object back unchanged; being registered for 0x501, it makes the post-read path run on
// every read of that plug-in.
void* PostRead(void* object, int32_t, int32_t) { return object; }

// The plug-ins are added first, then stream readers and a post-read callback under the same ids.
bool Start() {
    // Static, so the address handed to QfEngineOpen stays valid after Start returns.
    static int window = 1;
    if (!QfEngineInit(nullptr, 0, 0)) return false;
    for (const QfFuzzPlugin& plugin : kChunkReaderPlugins) {
        QfPluginRegistryAddPlugin(&gRegistry, plugin.size, plugin.id, nullptr, nullptr, nullptr);
    }
    QfPluginRegistryAddStream(&gRegistry, 0x501, ReadWords, nullptr, nullptr);
    QfPluginRegistryAddStream(&gRegistry, 0x502, ReadWrongAmount, nullptr, nullptr);
    QfPluginRegistryAddStream(&gRegistry, 0x503, ReadName, nullptr, nullptr);
    QfPluginRegistryAddPostReadCallback(&gRegistry, 0x501, PostRead);
    return QfEngineOpen(&window) && QfEngineStart();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    if (!started || size < 1) return 0;
    // The first byte picks the operations; only the rest becomes stream data.
    const uint8_t mode = data[0];
    // An exact-size copy, so that any read past the end is caught.
    std::vector<uint8_t> bytes(data + 1, data + size);
    QfMemoryBlock block{bytes.data(), bytes.size()};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    if (!stream) return 0;
    std::vector<uint8_t> object(static_cast<size_t>(gRegistry.currentSize), 0);

    for (int step = 0; step < 8; ++step) {
        QfChunkHeaderInfo info;
        bool ok = true;
        // Each step uses two bits of mode, and steps 4 to 7 reuse the bits of steps 0 to 3. With
        // mode 0xE4 (binary 11100100), steps 0 to 3 run cases 0, 1, 2 and 3 in turn.
        switch ((mode >> (step % 4 * 2)) & 3) {
            case 0:
                if (QfStreamReadChunkHeaderInfo(stream, &info)) {
                    // Bounds the search for a struct chunk to the complex chunk's stated length.
                    uint64_t remaining = info.length;
                    ok = QfChunkIsComplex(&info)
                             ? QfStreamFindChunkWithin(stream, qfCHUNKSTRUCT, &remaining, nullptr, nullptr) == 1
                             : QfStreamSkip(stream, info.length) != nullptr;
                } else {
                    ok = false;
                }
                break;
            case 1: {
                char name[32];
                // Built from the low five bits of mode, so it runs from 1 to 32 and never exceeds
                // name; mode 0x25 gives 6.
                size_t capacity = 1 + (mode & 31);
                ok = QfStringStreamRead(name, capacity, stream) != nullptr;
                if (ok) {
                    // A null buffer with capacity 0 asks the reader to allocate the string, which
                    // is then freed with QfFree.
                    char* text = QfStringStreamRead(nullptr, 0, stream);
                    ok = text != nullptr;
                    QfFree(text);
                }
                break;
            }
            case 2:
                ok = QfPluginRegistryReadExtensions(&gRegistry, stream, object.data()) != nullptr;
                break;
            case 3: {
                uint32_t length = 0;
                int32_t words[4];
                // Word reads are rounded down to a multiple of 4 and capped at 16 to fit words, so
                // a length of 10 reads 8 bytes.
                ok = QfStreamFindChunk(stream, qfCHUNKSTRUCT, &length, nullptr) &&
                     QfStreamRead32(stream, words, length < 16 ? length & ~3u : 16) != nullptr;
                if (!ok) QfPluginRegistrySkipExtensions(&gRegistry, stream);
                break;
            }
        }
        QfError error;
        QfErrorGet(&error);
        if (!ok && error.code == qfERRNONE) __builtin_trap();  // every failure says why
        // The first failure ends this input's steps.
        if (!ok) break;
    }
    QfStreamClose(stream, nullptr);
    return 0;
}
