#pragma once
// Shared by the picture fuzz targets: an engine started on the headless test
// driver whose memory functions report a block larger than the input could
// justify as a finding (justified_allocation.h): a header asking for a large
// picture must be refused by its reader, before anything is allocated, for
// want of the bytes the picture needs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/justified_allocation.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/memory/memory_functions.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/textures/texture.h"
#include "tests/support/driver/test_driver.h"

namespace qffuzz {

inline void* Allocate(size_t size, uint32_t) {
    Justified(size);
    return std::malloc(size);
}
inline void Free(void* block) { std::free(block); }
inline void* Reallocate(void* block, size_t size, uint32_t) {
    Justified(size);
    return std::realloc(block, size);
}
inline void* ZeroAllocate(size_t count, size_t size, uint32_t) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes)) __builtin_trap();
    Justified(bytes);
    return std::calloc(count, size);
}

// The texture plug-in of the targets: one word of its own data.
constexpr int32_t texturePluginId = 0x7A1;

inline QfStream* ReadPluginWord(QfStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    uint8_t bytes[4];
    if (length < 4 || !QfStreamRead32(stream, bytes, 4)) return nullptr;
    *QfPluginExtension<uint32_t>(object, offset) = QfReadLittleEndian32(bytes);
    return stream;
}

inline void RegisterTexturePlugin() {
    QfPluginRegistryAddPlugin(&QfTextureRegistry, 4, texturePluginId, QfPluginExtensionZero, nullptr, nullptr);
    QfPluginRegistryAddStream(&QfTextureRegistry, texturePluginId, ReadPluginWord, nullptr, nullptr);
}

// Plug-ins register in between init and open.
template <typename Register>
bool StartEngine(Register registerPlugins) {
    static const QfMemoryFunctions functions{Allocate, Free, Reallocate, ZeroAllocate};
    static int window = 1;
    if (!QfEngineInit(&functions, 0, 0)) return false;
    registerPlugins();
    return QfEngineOpen(&window) && QfEngineStart();
}

// A read stream over an exact-size copy, so any read past the end is caught.
struct FuzzStream {
    std::vector<uint8_t> bytes;
    InputScope input;  // the input's size bounds every request while it is read
    QfStream* stream = nullptr;
    FuzzStream(const uint8_t* data, size_t size) : bytes(data, data + size), input(size) {
        // The driver's call log and its copies of the images handed to it
        // would otherwise grow with every input; no target reads the copies.
        QfTestDriverClearCalls();
        QfTestDriverForgetImages();
        QfTestDriverCaptureImages(false);
        QfMemoryBlock block{bytes.data(), bytes.size()};
        stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    }
    ~FuzzStream() {
        if (stream) QfStreamClose(stream, nullptr);
    }
};

}  // namespace qffuzz
