/*
 * Implements the swap chain object. The constructor makes one render-target surface per back
 * buffer from parameters that are already resolved. Present shows back buffer 0 through
 * PresentToWindow, and the other methods report parameters, buffers and the device. Every
 * interface method first calls enter, which can end the call with its own result. The surfaces are
 * held through device references taken at construction and dropped in finalRelease.
 */
#include "platform/d3d9/present/swap_chain.h"

#include "platform/d3d9/device/device.h"
#include "platform/d3d9/present/present.h"

namespace qfd3d9 {

SwapChain::SwapChain(Device* device, const D3DPRESENT_PARAMETERS& pp)
    : Object(ObjectKind::SwapChain, D3DPOOL_DEFAULT, device), device_(device), pp_(pp) {
    // A count of 0 still makes one buffer, the same default the resolver fills in.
    const UINT count = pp_.BackBufferCount == 0 ? 1 : pp_.BackBufferCount;
    for (UINT i = 0; i < count; ++i) {
        SurfaceDesc desc;
        desc.width = pp_.BackBufferWidth;
        desc.height = pp_.BackBufferHeight;
        desc.format = pp_.BackBufferFormat;
        desc.usage = D3DUSAGE_RENDERTARGET;
        desc.pool = D3DPOOL_DEFAULT;
        desc.multiSample = pp_.MultiSampleType;
        desc.multiSampleQuality = pp_.MultiSampleQuality;
        // The surface can be locked only when the caller asked for a lockable back buffer.
        desc.lockable = (pp_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
        auto* surface = new Surface(device, desc, nullptr);
        // The chain keeps each surface through a device reference, which finalRelease gives back.
        surface->adoptAsDeviceRef();
        backBuffers_.push_back(surface);
    }
}

void SwapChain::finalRelease() {
    for (Surface* surface : backBuffers_) surface->releaseDeviceRef();
    backBuffers_.clear();
}

void SwapChain::show(HWND override) {
    // An override window from Present wins over the chain's own window. Only buffer 0 is ever
    // shown, whatever the count.
    HWND window = override != nullptr ? override : pp_.hDeviceWindow;
    if (!backBuffers_.empty()) PresentToWindow(window, *backBuffers_[0]);
}

HRESULT SwapChain::Present(const RECT*, const RECT*, HWND destWindowOverride, const RGNDATA*, DWORD) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DSwapChain9::Present", &hr)) return hr;
    // While the device is not operational nothing is shown, and the loss is reported to the
    // caller.
    if (device_->lostState() != LostState::Operational) return D3DERR_DEVICELOST;
    show(destWindowOverride);
    return D3D_OK;
}

HRESULT SwapChain::GetFrontBufferData(IDirect3DSurface9*) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DSwapChain9::GetFrontBufferData", &hr)) return hr;
    // Front buffer reads are refused once the entry check passes.
    return D3DERR_INVALIDCALL;
}

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DSwapChain9::GetBackBuffer", &hr, index, type)) return hr;
    // Only mono back buffers exist, and the index must be below the count made at construction.
    if (out == nullptr || index >= backBuffers_.size() || type != D3DBACKBUFFER_TYPE_MONO) {
        return D3DERR_INVALIDCALL;
    }
    // The caller receives its own reference and must release it.
    backBuffers_[index]->AddRef();
    *out = backBuffers_[index];
    return D3D_OK;
}

HRESULT SwapChain::GetRasterStatus(D3DRASTER_STATUS* status) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DSwapChain9::GetRasterStatus", &hr)) return hr;
    if (status == nullptr) return D3DERR_INVALIDCALL;
    *status = D3DRASTER_STATUS{FALSE, 0};
    return D3D_OK;
}

HRESULT SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DSwapChain9::GetDisplayMode", &hr)) return hr;
    // Forwards to the device with swap chain index 0, whichever chain is asked.
    return device_->GetDisplayMode(0, mode);
}

HRESULT SwapChain::GetDevice(IDirect3DDevice9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DSwapChain9::GetDevice", &hr)) return hr;
    if (out == nullptr) return D3DERR_INVALIDCALL;
    // The device is AddRef'd before it is handed out, so the caller owns one reference.
    device_->AddRef();
    *out = device_;
    return D3D_OK;
}

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DSwapChain9::GetPresentParameters", &hr)) return hr;
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = pp_;
    return D3D_OK;
}

}  // namespace qfd3d9
