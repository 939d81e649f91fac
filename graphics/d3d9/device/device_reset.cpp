// Reset and restore of a lost or resized device, shared by every drawing
// entry point, and the one way code outside the driver borrows the device.
//
// QfD3D9DeviceReset below owns the reaction to a reset: every path that
// resets the device (the lost-device check, the window fit, raster show)
// goes through it, so that the caches are invalidated, the default pool is
// rebuilt and the current frame's state is applied again the same way each
// time.
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_internal.h"
#include "graphics/d3d9/device/device_parts.h"
#include "graphics/d3d9/state/state_cache_internal.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"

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

// Set when a Reset succeeded but something the driver keeps could not be
// made or sent again: the next lost-device check resets once more rather
// than draw with a half-restored device.
bool restorePending = false;
// Restores that failed one after another. A restore that keeps failing
// would reset the device and skip the frame at every begin update for ever:
// after kRestoreAttempts the device draws with what was restored, and the
// failure is recorded.
int32_t restoreFailures = 0;
constexpr int32_t kRestoreAttempts = 3;

// The device's state is about to be lost: every cache of what it holds
// forgets, so that whatever is set afterwards reaches the device whether or
// not the restore completes. The deferred render and stage states are
// emptied by the render-state restore, which runs after every Reset that
// succeeds (it keeps the wanted values it sends again).
void CachesInvalidate() {
    QfD3D9BindingCacheEmpty();
    QfD3D9TransformCacheEmpty();
    QfD3D9LightCacheForget();
    QfD3D9Caches.materialKey = QfD3D9MaterialKey{};
    QfD3D9PartsStageRastersForget();
}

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

// Everything the driver keeps, sent to the reset device again. Every step
// runs even when an earlier one failed: one raster that cannot be made must
// not leave the render states, lights and 2D and 3D drawing unrestored.
int32_t RestoreAfterReset() {
    QfD3D9ImplicitSurfacesRead();
    SurfaceCachesForget();
    int32_t ok = QfD3D9PartsRastersRestoreDefaultPool();
    ok &= QfD3D9DynamicVertexBuffersRestore();
    ok &= QfD3D9RenderStateRestore();
    ok &= QfD3D9LightCacheResend();
    ok &= QfD3D9PartsIm2DOpen();
    ok &= QfD3D9PartsIm3DOpen();
    return ok ? 1 : 0;
}

}  // namespace

int32_t QfD3D9DeviceReset(int32_t retryWithDesktopFormat, HRESULT* resetResult) {
    QfD3D9DeviceState& d = QfD3D9Device;
    if (resetResult != nullptr) *resetResult = D3DERR_INVALIDCALL;
    if (d.device == nullptr) return 0;
    QfD3D9DeviceReleaseDefaultPool();
    HRESULT hr = d.device->Reset(&d.presentParameters);
    if (hr == D3DERR_INVALIDCALL && retryWithDesktopFormat && d.presentParameters.Windowed) {
        // The desktop may have changed format under a windowed device.
        D3DDISPLAYMODE desktop{};
        if (SUCCEEDED(d.direct3D->GetAdapterDisplayMode(d.adapter, &desktop))) {
            d.currentMode.format = desktop.Format;
            d.currentMode.depth = QfD3D9FormatDepth(desktop.Format);
            d.presentParameters.BackBufferFormat = desktop.Format;
        }
        hr = d.device->Reset(&d.presentParameters);
    }
    if (resetResult != nullptr) *resetResult = hr;
    int32_t result = 0;
    if (SUCCEEDED(hr)) {
        // Reset ends any scene the device had begun.
        d.inScene = 0;
        result = RestoreAfterReset();
        restoreFailures = result ? 0 : restoreFailures + 1;
        restorePending = result == 0 && restoreFailures < kRestoreAttempts;
        if (result == 0 && restoreFailures == kRestoreAttempts) {
            QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(qfERRDRIVER,
                                                        "the device's resources could not be restored in %d tries: "
                                                        "drawing with what was restored",
                                                        kRestoreAttempts));
        }
        // A reset in the middle of a camera update: the rest of the frame
        // draws with the camera's targets, transforms and viewport.
        if (d.currentCamera != nullptr) QfD3D9PartsFrameStateApply();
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
    CachesInvalidate();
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

int32_t QfD3D9DeviceResetAndRestore() { return QfD3D9DeviceReset(0, nullptr); }

int32_t QfD3D9DeviceLostCheck() {
    QfD3D9DeviceState& d = QfD3D9Device;
    if (d.device == nullptr) return 0;
    const HRESULT hr = d.device->TestCooperativeLevel();
    if (hr == D3DERR_DEVICENOTRESET || (SUCCEEDED(hr) && restorePending)) return QfD3D9DeviceReset(1, nullptr);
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

void QfD3D9DeviceResetStateClear() {
    restorePending = false;
    restoreFailures = 0;
}

IDirect3DDevice9* QfD3D9StateCacheReset() {
    QfD3D9BindingCacheEmpty();
    QfD3D9TransformCacheEmpty();
    // The device keeps its lights: their entries stay, marked unknown, so
    // that the next set or enable (a disable included) reaches the device.
    QfD3D9LightCacheForget();
    return QfD3D9Device.device;
}
