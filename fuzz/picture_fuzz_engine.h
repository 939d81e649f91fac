#pragma once
// Shared by the picture fuzz targets: an engine started on the headless test
// driver whose memory functions refuse blocks above 64 MiB, so that a header
// asking for a huge picture fails like an out-of-memory host would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/core/engine.h"
#include "graphics/core/memory_functions.h"
#include "graphics/core/stream.h"
#include "tests/support/driver/test_driver.h"

namespace qffuzz {

constexpr size_t largestBlock = size_t{64} << 20;

inline void* Allocate(size_t size, uint32_t) { return size > largestBlock ? nullptr : std::malloc(size); }
inline void Free(void* block) { std::free(block); }
inline void* Reallocate(void* block, size_t size, uint32_t) {
    return size > largestBlock ? nullptr : std::realloc(block, size);
}
inline void* ZeroAllocate(size_t count, size_t size, uint32_t) {
    return count != 0 && size > largestBlock / count ? nullptr : std::calloc(count, size);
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
    QfStream* stream = nullptr;
    FuzzStream(const uint8_t* data, size_t size) : bytes(data, data + size) {
        // The driver's call log would otherwise grow with every input.
        QfTestDriverClearCalls();
        QfMemoryBlock block{bytes.data(), bytes.size()};
        stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    }
    ~FuzzStream() {
        if (stream) QfStreamClose(stream, nullptr);
    }
};

}  // namespace qffuzz
