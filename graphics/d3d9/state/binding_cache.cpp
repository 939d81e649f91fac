// The immediate binding caches: surfaces, declaration, shaders, indices and
// vertex streams.
#include <cstring>

#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/state_cache_internal.h"

namespace {

// Every set below checks its cache before calling this, so a call that matches the cache returns 1
// even when there is no device.
IDirect3DDevice9* Device() { return QfD3D9Device.device; }

// The rule of every immediate binding: equal to a known value -> 1; else
// sent, and kept on success or unknown on failure.
template <class T, class Send>
int32_t CachedSet(T*& cached, int32_t& known, T* value, Send send) {
    // A match needs the known flag as well as an equal pointer. After QfD3D9BindingCacheEmpty the
    // cache holds nullptr with known 0, so setting nullptr still reaches the device.
    if (known && cached == value) return 1;
    // With no device the call returns 0 and leaves the cache as it was.
    if (Device() == nullptr) return 0;
    const bool ok = SUCCEEDED(send(Device()));
    // On failure the cache becomes nullptr and unknown, so the next call with any value is sent
    // again.
    cached = ok ? value : nullptr;
    known = ok ? 1 : 0;
    return ok ? 1 : 0;
}

}  // namespace

// Zeroing clears every pointer and every known flag, stream entries included, so every binding
// counts as unknown and the next set of each is sent. No reference counts are changed here.
void QfD3D9BindingCacheEmpty() {
    std::memset(&QfD3D9Caches.bindings, 0, sizeof(QfD3D9Caches.bindings));
}

int32_t QfD3D9DepthStencilSurfaceSet(IDirect3DSurface9* surface) {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    return CachedSet(c.depthStencil, c.depthStencilKnown, surface,
                     [&](IDirect3DDevice9* d) { return d->SetDepthStencilSurface(surface); });
}

int32_t QfD3D9RenderTargetSurfaceSet(int32_t index, IDirect3DSurface9* surface) {
    // An index outside 0 to qfD3D9RENDERTARGETCOUNT - 1 is refused with 0 before either array is
    // indexed.
    if (index < 0 || index >= qfD3D9RENDERTARGETCOUNT) return 0;
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    return CachedSet(c.renderTargets[index], c.renderTargetKnown[index], surface, [&](IDirect3DDevice9* d) {
        return d->SetRenderTarget(static_cast<DWORD>(index), surface);
    });
}

int32_t QfD3D9VertexDeclarationSet(IDirect3DVertexDeclaration9* declaration) {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    // The lambda runs only when the declaration is actually sent, so a cache hit leaves the FVF
    // cache alone. fvfKnown is cleared before the call, whether or not the call succeeds.
    return CachedSet(c.declaration, c.declarationKnown, declaration, [&](IDirect3DDevice9* d) {
        // Setting a declaration changes the device's FVF.
        c.fvfKnown = 0;
        return d->SetVertexDeclaration(declaration);
    });
}

int32_t QfD3D9VertexFormatSet(DWORD fvf) {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    // This repeats CachedSet's rule by hand because the cached value is a DWORD, not a pointer.
    if (c.fvfKnown && c.fvf == fvf) return 1;
    if (Device() == nullptr) return 0;
    // A vertex format replaces the device's declaration.
    c.declarationKnown = 0;
    const bool ok = SUCCEEDED(Device()->SetFVF(fvf));
    // On failure the cache holds 0 and is unknown, so the next call is always sent.
    c.fvf = ok ? fvf : 0;
    c.fvfKnown = ok ? 1 : 0;
    return ok ? 1 : 0;
}

int32_t QfD3D9VertexShaderSet(IDirect3DVertexShader9* shader) {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    return CachedSet(c.vertexShader, c.vertexShaderKnown, shader,
                     [&](IDirect3DDevice9* d) { return d->SetVertexShader(shader); });
}

int32_t QfD3D9PixelShaderSet(IDirect3DPixelShader9* shader) {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    return CachedSet(c.pixelShader, c.pixelShaderKnown, shader,
                     [&](IDirect3DDevice9* d) { return d->SetPixelShader(shader); });
}

int32_t QfD3D9IndicesSet(IDirect3DIndexBuffer9* indices) {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    return CachedSet(c.indices, c.indicesKnown, indices,
                     [&](IDirect3DDevice9* d) { return d->SetIndices(indices); });
}

int32_t QfD3D9StreamSourceSet(int32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                              uint32_t stride) {
    // A stream outside 0 to qfD3D9STREAMCOUNT - 1 is refused before the stream array is indexed.
    if (stream < 0 || stream >= qfD3D9STREAMCOUNT) return 0;
    QfD3D9StreamCache& s = QfD3D9Caches.bindings.streams[stream];
    // Buffer, offset and stride must all match. Rebinding the same buffer at another offset is
    // sent.
    if (s.known && s.buffer == buffer && s.offset == offset && s.stride == stride) return 1;
    if (Device() == nullptr) return 0;
    // On failure only the known flag is cleared. The old fields stay but are ignored, because a
    // match needs known.
    if (FAILED(Device()->SetStreamSource(static_cast<UINT>(stream), buffer, offset, stride))) {
        s.known = 0;
        return 0;
    }
    // The fields are filled in the order buffer, offset, stride and then known = 1.
    s = QfD3D9StreamCache{buffer, offset, stride, 1};
    return 1;
}

// Only streams 0 and 1 are handled, so the caller's array must hold at least two records. A
// failure on one stream does not stop the other; the result is 0 if either one failed.
int32_t QfD3D9StreamSourcesSet(const QfD3D9VertexStream* streams, int32_t useOffsets) {
    int32_t result = 1;
    for (int32_t n = 0; n < 2; ++n) {
        const QfD3D9VertexStream& record = streams[n];
        const QfD3D9StreamCache& cached = QfD3D9Caches.bindings.streams[n];
        // A record with a buffer is always passed on, and StreamSourceSet skips it if it matches.
        // A record without a buffer unbinds only when the stream is unknown or bound to some
        // buffer, so a stream already known to be empty is not touched.
        if (record.vertexBuffer != nullptr) {
            // With useOffsets 0 every buffer is bound at offset 0 and the record's offset is
            // ignored.
            const uint32_t offset = useOffsets ? record.offset : 0;
            if (!QfD3D9StreamSourceSet(n, record.vertexBuffer, offset, record.stride)) result = 0;
        } else if (!cached.known || cached.buffer != nullptr) {
            if (!QfD3D9StreamSourceSet(n, nullptr, 0, 0)) result = 0;
        }
    }
    return result;
}

// The device's own answer serves where the cache does not know the binding.
void QfD3D9IndicesUnbind(IDirect3DIndexBuffer9* indices) {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    // If the cache knows the binding, it answers without asking the device.
    bool bound = c.indicesKnown && c.indices == indices;
    // Only an unknown cache asks the device. GetIndices adds a reference to what it returns, and
    // that reference is released straight after the comparison.
    if (!c.indicesKnown && Device() != nullptr) {
        IDirect3DIndexBuffer9* held = nullptr;
        if (SUCCEEDED(Device()->GetIndices(&held)) && held != nullptr) {
            bound = held == indices;
            held->Release();
        }
    }
    // Unbinding goes through QfD3D9IndicesSet, so afterwards the cache knows nullptr is bound.
    // Example: indices unknown, device holding B, unbind(B) makes GetIndices return B, so bound is
    // true and nullptr is set.
    if (bound) QfD3D9IndicesSet(nullptr);
}

void QfD3D9StreamUnbind(IDirect3DVertexBuffer9* buffer) {
    // Every stream is checked, because one buffer can be bound to several streams at once.
    for (int32_t stream = 0; stream < qfD3D9STREAMCOUNT; ++stream) {
        const QfD3D9StreamCache& s = QfD3D9Caches.bindings.streams[stream];
        bool bound = s.known && s.buffer == buffer;
        if (!s.known && Device() != nullptr) {
            IDirect3DVertexBuffer9* held = nullptr;
            UINT offset = 0, stride = 0;
            if (SUCCEEDED(Device()->GetStreamSource(static_cast<UINT>(stream), &held, &offset, &stride)) &&
                held != nullptr) {
                bound = held == buffer;
                held->Release();
            }
        }
        // Each stream that held the buffer is set to nullptr with offset and stride 0, which
        // leaves that stream known and empty.
        if (bound) QfD3D9StreamSourceSet(stream, nullptr, 0, 0);
    }
}
