// Reset and restore of a lost or resized device, shared by every drawing
// entry point, and the one way code outside the driver borrows the device.
#include "graphics/core/freelist.h"
#include "graphics/d3d9/device.h"
#include "graphics/d3d9/device_internal.h"
#include "graphics/d3d9/device_parts.h"
#include "graphics/d3d9/state_cache_internal.h"
#include "graphics/d3d9/vertex_buffers.h"

void QfD3D9ImplicitSurfacesRead() {
    QfD3D9DeviceState& d = QfD3D9Device;
    IDirect3DSurface9* surface = nullptr;
    d.backBuffer = SUCCEEDED(d.device->GetRenderTarget(0, &surface)) ? surface : nullptr;
    if (surface != nullptr) surface->Release();
    surface = nullptr;
    d.depthSurface = SUCCEEDED(d.device->GetDepthStencilSurface(&surface)) ? surface : nullptr;
    if (surface != nullptr) surface->Release();
}

namespace {

// Forgets the surfaces the caches believe bound: after Reset the device
// holds its new implicit surfaces, wherever the old ones were.
void SurfaceCachesForget() {
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    c.depthStencilKnown = 0;
    c.depthStencil = nullptr;
    for (int32_t i = 0; i < qfD3D9RENDERTARGETCOUNT; ++i) {
        c.renderTargetKnown[i] = 0;
        c.renderTargets[i] = nullptr;
    }
}

// Step 3: everything the driver keeps sent to the reset device again,
// stopping at the first failure.
int32_t RestoreAfterReset() {
    QfD3D9ImplicitSurfacesRead();
    SurfaceCachesForget();
    return QfD3D9PartsRastersRestoreDefaultPool() && QfD3D9DynamicVertexBuffersRestore() &&
           QfD3D9RenderStateRestore() && QfD3D9LightCacheResend() && QfD3D9PartsIm2DOpen() &&
           QfD3D9PartsIm3DOpen();
}

int32_t ResetAndRestore(bool retryWindowed) {
    QfD3D9DeviceState& d = QfD3D9Device;
    if (d.device == nullptr) return 0;
    QfD3D9DeviceReleaseDefaultPool();
    HRESULT hr = d.device->Reset(&d.presentParameters);
    if (hr == D3DERR_INVALIDCALL && retryWindowed && d.presentParameters.Windowed) {
        // The desktop may have changed format under a windowed device.
        D3DDISPLAYMODE desktop{};
        if (SUCCEEDED(d.direct3D->GetAdapterDisplayMode(d.adapter, &desktop))) {
            d.currentMode.format = desktop.Format;
            d.currentMode.depth = QfD3D9FormatDepth(desktop.Format);
            d.presentParameters.BackBufferFormat = desktop.Format;
        }
        hr = d.device->Reset(&d.presentParameters);
    }
    return QfD3D9DeviceAfterReset(hr);
}

}  // namespace

int32_t QfD3D9DeviceAfterReset(HRESULT hr) {
    QfD3D9DeviceState& d = QfD3D9Device;
    int32_t result = 0;
    if (SUCCEEDED(hr)) {
        result = RestoreAfterReset();
    } else {
        // The implicit surfaces may be gone with the failed Reset: nothing
        // may use them until a Reset succeeds and they are read again.
        d.backBuffer = nullptr;
        d.depthSurface = nullptr;
        SurfaceCachesForget();
    }
    if (d.restoreCallback != nullptr) d.restoreCallback();
    return result;
}

int32_t QfD3D9DeviceReleaseDefaultPool() {
    QfD3D9DeviceState& d = QfD3D9Device;
    QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    c.fvfKnown = 0;
    c.declarationKnown = 0;
    c.vertexShaderKnown = 0;
    c.pixelShaderKnown = 0;
    c.indicesKnown = 0;
    for (QfD3D9StreamCache& s : c.streams) s = QfD3D9StreamCache{};
    QfD3D9TransformCacheEmpty();
    if (d.device != nullptr) {
        for (DWORD stage = 0; stage < static_cast<DWORD>(qfD3D9STAGECOUNT); ++stage) {
            d.device->SetTexture(stage, nullptr);
        }
        d.device->SetIndices(nullptr);
        for (UINT stream = 0; stream < static_cast<UINT>(qfD3D9STREAMCOUNT); ++stream) {
            d.device->SetStreamSource(stream, nullptr, 0, 0);
        }
        d.device->SetPixelShader(nullptr);
        d.device->SetVertexDeclaration(nullptr);
        d.device->SetVertexShader(nullptr);
        if (d.backBuffer != nullptr) QfD3D9RenderTargetSurfaceSet(0, d.backBuffer);
        for (int32_t i = 1; i < qfD3D9RENDERTARGETCOUNT; ++i) QfD3D9RenderTargetSurfaceSet(i, nullptr);
        if (d.depthSurface != nullptr) QfD3D9DepthStencilSurfaceSet(d.depthSurface);
    }
    QfD3D9PartsIm2DClose();
    QfD3D9PartsIm3DClose();
    QfD3D9DynamicVertexBuffersRelease();
    QfD3D9PartsRastersReleaseDefaultPool();
    QfFreeListPurgeAll();
    return 1;
}

int32_t QfD3D9DeviceResetAndRestore() { return ResetAndRestore(false); }

int32_t QfD3D9DeviceLostCheck() {
    QfD3D9DeviceState& d = QfD3D9Device;
    if (d.device == nullptr) return 0;
    const HRESULT hr = d.device->TestCooperativeLevel();
    if (hr == D3DERR_DEVICENOTRESET) return ResetAndRestore(true);
    return SUCCEEDED(hr) ? 1 : 0;
}

int32_t QfD3D9DeviceRestore() {
    QfD3D9DeviceState& d = QfD3D9Device;
    if (!QfD3D9DeviceLostCheck()) {
        d.inScene = 0;
        return 0;
    }
    if (!d.inScene && SUCCEEDED(d.device->BeginScene())) d.inScene = 1;
    return d.inScene;
}

IDirect3DDevice9* QfD3D9StateCacheReset() {
    QfD3D9BindingCacheEmpty();
    QfD3D9TransformCacheEmpty();
    // The device keeps its lights: their entries stay, marked unknown, so
    // that the next set or enable (a disable included) reaches the device.
    QfD3D9LightCacheForget();
    return QfD3D9Device.device;
}
