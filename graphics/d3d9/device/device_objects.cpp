// Shaders and index buffers made on the driver's device.
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/state/state_cache_internal.h"

// Answers 1 with *out set, or 0 with *out null when Direct3D refuses. When out is null or there is
// no device, it answers 0 and leaves *out untouched.
int32_t QfD3D9VertexShaderCreate(const DWORD* function, IDirect3DVertexShader9** out) {
    if (out == nullptr || QfD3D9Device.device == nullptr) return 0;
    if (FAILED(QfD3D9Device.device->CreateVertexShader(function, out))) {
        *out = nullptr;
        return 0;
    }
    // A new shader may reuse the address of one released before.
    QfD3D9Caches.bindings.vertexShaderKnown = 0;
    return 1;
}

int32_t QfD3D9PixelShaderCreate(const DWORD* function, IDirect3DPixelShader9** out) {
    if (out == nullptr || QfD3D9Device.device == nullptr) return 0;
    if (FAILED(QfD3D9Device.device->CreatePixelShader(function, out))) {
        *out = nullptr;
        return 0;
    }
    return 1;
}

// Null answers 0, the same as a last release.
int32_t QfD3D9ShaderDestroy(IUnknown* shader) {
    return shader != nullptr ? static_cast<int32_t>(shader->Release()) : 0;
}

// Two bytes per 16-bit index: 300 indices make a 600-byte buffer. The managed pool keeps the
// buffer across a reset.
int32_t QfD3D9IndexBufferCreate(int32_t indexCount, IDirect3DIndexBuffer9** out) {
    if (out == nullptr || indexCount <= 0 || QfD3D9Device.device == nullptr) return 0;
    const UINT bytes = static_cast<UINT>(indexCount) * 2u;
    if (FAILED(QfD3D9Device.device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                      D3DPOOL_MANAGED, out, nullptr))) {
        *out = nullptr;
        return 0;
    }
    return 1;
}
