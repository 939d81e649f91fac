// The native-texture reader of the Direct3D 9 driver over arbitrary bytes
// held in memory, on a stand-in device that serves the compressed, palette
// and cube formats: a read fails cleanly or gives a texture that writes back
// at its stated size, and every device object made is given back.
#include <cstdint>
#include <cstdlib>

#include "graphics/core/engine/engine.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/rasters/native_texture.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/win32/window/window.h"
#include "tests/graphics/d3d9/native_texture_fixture.h"

namespace {

bool Started() {
    static const bool started = [] {
        qfd3d9::ProfileSelect(qfd3d9test::NativeFuzzProfile());
        static HWND window = qfwin32::WindowCreate(0, 0, 320, 240);
        static QfMemoryFunctions functions = QfMemoryFunctionsCLibrary;
        return QfEngineInit(&functions, 0, 0) != 0 && QfEngineOpen(&window) == 1 && QfEngineStart() == 1;
    }();
    return started;
}

// Device objects alive: every input must give back what it made.
long long LiveDeviceObjects() {
    long long live = 0;
    for (int kind = 0; kind < static_cast<int>(qfd3d9::ObjectKind::Count); ++kind) {
        live += qfd3d9::LiveObjects(static_cast<qfd3d9::ObjectKind>(kind));
    }
    return live;
}

void ReadOne(const std::uint8_t* data, std::size_t size) {
    QfMemoryBlock block{const_cast<std::uint8_t*>(data), size};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    if (stream == nullptr) return;
    QfTexture* texture = nullptr;
    const int32_t ok = QfD3D9NativeTextureRead(stream, &texture, 0);
    QfStreamClose(stream, nullptr);
    if (ok != (texture != nullptr)) std::abort();
    if (texture == nullptr) return;
    if (texture->raster == nullptr || texture->name[31] != '\0' || texture->mask[31] != '\0') std::abort();
    QfMemoryBlock none{nullptr, 0};
    QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    uint32_t expected = 0;
    QfD3D9NativeTextureGetSize(&expected, texture, 0);
    if (!QfD3D9NativeTextureWrite(writer, texture, 0)) std::abort();
    QfMemoryBlock out{};
    QfStreamClose(writer, &out);
    if (out.length != expected) std::abort();
    QfFree(out.block);
    QfTextureDestroy(texture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!Started()) std::abort();
    const long long before = LiveDeviceObjects();
    ReadOne(data, size);
    if (LiveDeviceObjects() != before) std::abort();
    return 0;
}
