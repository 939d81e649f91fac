// The immediate binding caches: surfaces, declaration, shaders, indices and
// vertex streams.
#include <cstring>

#include "graphics/d3d9/device_state.h"
#include "graphics/d3d9/state_cache_internal.h"

namespace {

// Each setter checks this for null only after its cache test, so a cache hit answers 1 even when
// there is no device.
IDirect3DDevice9* Device() { return QfD3D9Device.device; }

}  // namespace

void QfD3D9BindingCacheEmpty() {
    // Zeroing clears every known flag, so the next call of each setter reaches the device whatever
    // value it passes.
    std::memset(&QfD3D9Caches.bindings, 0, sizeof(QfD3D9Caches.bindings));
}

int32_t QfD3D9DepthStencilSurfaceSet(IDirect3DSurface9* surface) {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    if (c.depthStencilKnown && c.depthStencil == surface) return 1;
    if (Device() == nullptr) return 0;
    // A failed call forgets the cached surface, so the next call retries instead of trusting a
    // value the device may not hold.
    if (FAILED(Device()->SetDepthStencilSurface(surface))) {
        c.depthStencilKnown = 0;
        return 0;
    }
    c.depthStencil = surface;
    c.depthStencilKnown = 1;
    return 1;
}

int32_t QfD3D9RenderTargetSurfaceSet(int32_t index, IDirect3DSurface9* surface) {
    // Indices outside 0 to qfD3D9RENDERTARGETCOUNT - 1 answer 0 without touching the cache or the
    // device.
    if (index < 0 || index >= qfD3D9RENDERTARGETCOUNT) return 0;
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    if (c.renderTargetKnown[index] && c.renderTargets[index] == surface) return 1;
    if (Device() == nullptr) return 0;
    if (FAILED(Device()->SetRenderTarget(static_cast<DWORD>(index), surface))) {
        c.renderTargetKnown[index] = 0;
        return 0;
    }
    c.renderTargets[index] = surface;
    c.renderTargetKnown[index] = 1;
    return 1;
}

int32_t QfD3D9VertexDeclarationSet(IDirect3DVertexDeclaration9* declaration) {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    if (c.declarationKnown && c.declaration == declaration) return 1;
    if (Device() == nullptr) return 0;
    // Setting a declaration changes the device's FVF.
    c.fvfKnown = 0;
    const bool ok = SUCCEEDED(Device()->SetVertexDeclaration(declaration));
    // On failure the cache is left unknown with a null value, so the next call with any
    // declaration reaches the device.
    c.declaration = ok ? declaration : nullptr;
    c.declarationKnown = ok ? 1 : 0;
    return ok ? 1 : 0;
}

int32_t QfD3D9VertexShaderSet(IDirect3DVertexShader9* shader) {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    if (c.vertexShaderKnown && c.vertexShader == shader) return 1;
    if (Device() == nullptr) return 0;
    const bool ok = SUCCEEDED(Device()->SetVertexShader(shader));
    c.vertexShader = ok ? shader : nullptr;
    c.vertexShaderKnown = ok ? 1 : 0;
    return ok ? 1 : 0;
}

int32_t QfD3D9PixelShaderSet(IDirect3DPixelShader9* shader) {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    if (c.pixelShaderKnown && c.pixelShader == shader) return 1;
    if (Device() == nullptr) return 0;
    const bool ok = SUCCEEDED(Device()->SetPixelShader(shader));
    c.pixelShader = ok ? shader : nullptr;
    c.pixelShaderKnown = ok ? 1 : 0;
    return ok ? 1 : 0;
}

int32_t QfD3D9IndicesSet(IDirect3DIndexBuffer9* indices) {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    if (c.indicesKnown && c.indices == indices) return 1;
    if (Device() == nullptr) return 0;
    const bool ok = SUCCEEDED(Device()->SetIndices(indices));
    c.indices = ok ? indices : nullptr;
    c.indicesKnown = ok ? 1 : 0;
    return ok ? 1 : 0;
}

int32_t QfD3D9StreamSourceSet(int32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                              uint32_t stride) {
    if (stream < 0 || stream >= qfD3D9STREAMCOUNT) return 0;
    QfD3D9StreamCache& s = QfD3D9Caches.bindings.streams[stream];
    // A hit needs buffer, offset and stride all equal: the same buffer at a new offset still calls
    // the device.
    if (s.known && s.buffer == buffer && s.offset == offset && s.stride == stride) return 1;
    if (Device() == nullptr) return 0;
    if (FAILED(Device()->SetStreamSource(static_cast<UINT>(stream), buffer, offset, stride))) {
        s.known = 0;
        return 0;
    }
    // Success replaces the whole entry and marks it known.
    s = QfD3D9StreamCache{buffer, offset, stride, 1};
    return 1;
}

int32_t QfD3D9StreamSourcesSet(const QfD3D9VertexStream* streams, int32_t useOffsets) {
    int32_t result = 1;
    // Only streams 0 and 1 are set, so the caller must pass at least two records.
    for (int32_t n = 0; n < 2; ++n) {
        const QfD3D9VertexStream& record = streams[n];
        const QfD3D9StreamCache& cached = QfD3D9Caches.bindings.streams[n];
        if (record.vertexBuffer != nullptr) {
            // With useOffsets 0 every buffer binds at offset 0, so a record offset of 256 is not
            // used.
            const uint32_t offset = useOffsets ? record.offset : 0;
            // A failure does not stop the loop: the other stream is still set and the answer
            // becomes 0.
            if (!QfD3D9StreamSourceSet(n, record.vertexBuffer, offset, record.stride)) result = 0;
        } else if (!cached.known || cached.buffer != nullptr) {
            if (!QfD3D9StreamSourceSet(n, nullptr, 0, 0)) result = 0;
        }
    }
    return result;
}
