// The native geometry reader of the world renderer over arbitrary bytes held
// in memory, into a native quad geometry of one material on the stand-in
// device: a read fails cleanly, leaving the geometry without instance data,
// or gives a header that writes back at its stated size; every index
// buffer and declaration made is given back.
#include <cstdint>
#include <cstdlib>

#include "graphics/core/engine/engine.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/resources.h"
#include "graphics/core/streams/stream.h"
#include "graphics/d3d9/world_renderer/native_geometry.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/world_plugin.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/win32/window/window.h"

namespace {

QfGeometry* Target() {
    static QfGeometry* geometry = [] () -> QfGeometry* {
        static HWND window = qfwin32::WindowCreate(0, 0, 320, 240);
        static QfMemoryFunctions functions = QfMemoryFunctionsCLibrary;
        if (!QfEngineInit(&functions, 0, 0) || !QfWorldPluginAttach() || QfEngineOpen(&window) != 1 ||
            QfEngineStart() != 1) {
            return nullptr;
        }
        QfGeometry* g = QfGeometryCreate(4, 2, qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT | qfGEOMETRYTEXTURED);
        QfMaterial* m = QfMaterialCreate();
        if (g == nullptr || m == nullptr) return nullptr;
        QfGeometryTriangleSetMaterial(g, &g->triangles[0], m);
        QfGeometryTriangleSetMaterial(g, &g->triangles[1], m);
        QfMaterialDestroy(m);
        g->flags |= qfGEOMETRYNATIVE;
        return g;
    }();
    return geometry;
}

// Device objects a header owns alive. Vertex buffers are left out: the
// shared managed pools keep their buffers for the next range by design.
long long LiveDeviceObjects() {
    long long live = 0;
    for (int kind = 0; kind < static_cast<int>(qfd3d9::ObjectKind::Count); ++kind) {
        if (kind == static_cast<int>(qfd3d9::ObjectKind::VertexBuffer)) continue;
        live += qfd3d9::LiveObjects(static_cast<qfd3d9::ObjectKind>(kind));
    }
    return live;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QfGeometry* g = Target();
    if (g == nullptr) std::abort();
    const long long before = LiveDeviceObjects();
    QfMemoryBlock block{const_cast<std::uint8_t*>(data), size};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    if (stream == nullptr) return 0;
    void* read = QfD3D9GeometryNativeRead(stream, g);
    QfStreamClose(stream, nullptr);
    if ((read != nullptr) != (g->repEntry != nullptr)) std::abort();
    if (read != nullptr) {
        QfMemoryBlock none{nullptr, 0};
        QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
        const int32_t expected = QfD3D9GeometryNativeGetSize(g);
        if (QfD3D9GeometryNativeWrite(writer, g) == nullptr) std::abort();
        QfMemoryBlock out{};
        QfStreamClose(writer, &out);
        if (static_cast<int64_t>(out.length) != expected) std::abort();
        QfFree(out.block);
        QfResourcesFreeEntry(g->repEntry);
    }
    if (LiveDeviceObjects() != before) std::abort();
    return 0;
}
