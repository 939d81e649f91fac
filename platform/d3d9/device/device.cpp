/*
 * The device object. Its constructor takes a reference on the Direct3D object, sets up raster and
 * vertex-shader state, and creates the implicit swap chain and the optional depth surface, which
 * it binds as target 0 and as the depth stencil. Every binding holds a device reference; unbindAll
 * and releaseImplicit drop them, first in finalRelease and again inside Reset before rebuilding.
 * The lost state moves between Operational, Lost and NotReset as the window is minimised and
 * Resets fail, and it decides what Present, TestCooperativeLevel and Reset return. Video memory
 * use is tracked against the profile's textureMemory.
 */
#include "platform/d3d9/device/device.h"

#include "platform/d3d9/resources/pixel_format.h"
#include "platform/d3d9/present/present_parameters.h"
#include "platform/win32/window/window.h"

namespace qfd3d9 {

IDirect3DDevice9* DeviceInterface(Device* device) { return device; }
DeviceOwner* DeviceAsOwner(Device* device) { return device; }
void DeviceVideoMemoryUse(Device* device, long long bytes) {
    if (device != nullptr) device->videoMemoryUse(bytes);
}

// This returns null both for a null pointer and for an interface object that is not a Device.
Device* AsDevice(IDirect3DDevice9* device) {
    return device == nullptr ? nullptr : dynamic_cast<Device*>(device);
}

Device::Device(IDirect3D9* direct3d, UINT adapter, const AdapterProfile& profile,
               const D3DDEVICE_CREATION_PARAMETERS& creation, const D3DPRESENT_PARAMETERS& pp)
    : Object(ObjectKind::Device, D3DPOOL_DEFAULT, nullptr),
      direct3d_(direct3d),
      adapter_(adapter),
      profile_(profile),
      creation_(creation),
      pp_(pp) {
    // This pairs with the Release call in finalRelease.
    direct3d_->AddRef();
    // Only the caps of the device type in use reach the application.
    profile_.caps.AdapterOrdinal = adapter;
    raster_ = std::make_unique<RasterContext>();
    RasterContextInit(raster_.get());
    VertexShaderRunInit(&vertexRun_);
    createImplicit();
}

void Device::createImplicit() {
    implicit_ = new SwapChain(this, pp_);
    // The swap chain's creation reference is counted as held by the device; releaseImplicit drops
    // it.
    implicit_->adoptAsDeviceRef();
    if (pp_.EnableAutoDepthStencil) {
        SurfaceDesc desc;
        desc.width = pp_.BackBufferWidth;
        desc.height = pp_.BackBufferHeight;
        desc.format = pp_.AutoDepthStencilFormat;
        desc.usage = D3DUSAGE_DEPTHSTENCIL;
        desc.pool = D3DPOOL_DEFAULT;
        desc.multiSample = pp_.MultiSampleType;
        desc.multiSampleQuality = pp_.MultiSampleQuality;
        // Whether the depth surface can be locked comes from the pixel-format table entry for its
        // format.
        desc.lockable = FindPixelFormat(desc.format)->lockableDepth;
        autoDepth_ = new Surface(this, desc, nullptr);
        autoDepth_->adoptAsDeviceRef();
    }
    // This runs after the depth surface is created, because the last argument tells the defaults
    // whether a depth buffer exists.
    StateSetDefaults(&state_, pp_.BackBufferWidth, pp_.BackBufferHeight, autoDepth_ != nullptr);
    renderTargets_[0].set(implicit_->backBuffer(0));
    depthStencil_.set(autoDepth_);
}

// Called before releaseImplicit, so the bindings' references on the implicit surfaces are dropped
// first.
void Device::unbindAll() {
    for (auto& target : renderTargets_) target.set(nullptr);
    depthStencil_.set(nullptr);
    for (auto& texture : textures_) texture.set(nullptr);
    for (auto& stream : streams_) {
        stream.buffer.set(nullptr);
        stream.offset = 0;
        stream.stride = 0;
    }
    indices_.set(nullptr);
    declaration_.set(nullptr);
    vertexShader_.set(nullptr);
    pixelShader_.set(nullptr);
}

void Device::releaseImplicit() {
    if (autoDepth_ != nullptr) autoDepth_->releaseDeviceRef();
    autoDepth_ = nullptr;
    if (implicit_ != nullptr) implicit_->releaseDeviceRef();
    implicit_ = nullptr;
}

void Device::finalRelease() {
    unbindAll();
    releaseImplicit();
    IDirect3D9* direct3d = direct3d_;
    // The member is cleared before Release, so nothing can reach the Direct3D object through this
    // device once its reference is gone.
    direct3d_ = nullptr;
    direct3d->Release();
}

void Device::lastChildGone() {
    // The device deletes itself only once it is already dead and not being kept as a zombie.
    if (dead() && !keptAsZombie()) delete this;
}

bool Device::videoMemoryFits(std::size_t bytes) const {
    // Example: with 64 MiB of textureMemory and 60 MiB in use, an 8 MiB request answers false.
    return static_cast<long long>(bytes) + videoMemory_ <= static_cast<long long>(profile_.textureMemory);
}

HRESULT Device::resolvePresentParameters(D3DPRESENT_PARAMETERS* pp) const {
    return ResolvePresentParameters(profile_, creation_.hFocusWindow, pp);
}

void Device::refreshLostState() {
    // A full-screen device is lost while its window is minimised, and may
    // be reset once it is back.
    if (pp_.Windowed) return;
    // Only a full-screen device reaches this point. The return statement above means a windowed
    // device never changes lost state here.
    const bool iconic = IsIconic(pp_.hDeviceWindow) != FALSE;
    if (iconic && lost_ == LostState::Operational) {
        lost_ = LostState::Lost;
        lostByMinimise_ = true;
    } else if (!iconic && lost_ == LostState::Lost && lostByMinimise_) {
        lost_ = LostState::NotReset;
        lostByMinimise_ = false;
    }
}

HRESULT Device::TestCooperativeLevel() {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::TestCooperativeLevel", &hr)) return hr;
    refreshLostState();
    switch (lost_) {
    case LostState::Lost: return D3DERR_DEVICELOST;
    case LostState::NotReset: return D3DERR_DEVICENOTRESET;
    default: return D3D_OK;
    }
}

UINT Device::GetAvailableTextureMem() {
    if (!enterPlain("IDirect3DDevice9::GetAvailableTextureMem")) return 0;
    const long long left = static_cast<long long>(profile_.textureMemory) - videoMemory_;
    // Answered in whole megabytes, as drivers do.
    return left <= 0 ? 0 : static_cast<UINT>(left & ~0xFFFFFLL);
}

HRESULT Device::EvictManagedResources() {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::EvictManagedResources", &hr)) return hr;
    return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetDirect3D", &hr)) return hr;
    if (out == nullptr) return D3DERR_INVALIDCALL;
    direct3d_->AddRef();
    *out = direct3d_;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetDeviceCaps", &hr)) return hr;
    if (caps == nullptr) return D3DERR_INVALIDCALL;
    *caps = profile_.caps;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetDisplayMode", &hr, swapChain)) return hr;
    // Only swap chain 0 exists, so any other index is rejected.
    if (mode == nullptr || swapChain != 0) return D3DERR_INVALIDCALL;
    if (pp_.Windowed) {
        *mode = profile_.desktop;
    } else {
        *mode = D3DDISPLAYMODE{pp_.BackBufferWidth, pp_.BackBufferHeight,
                               pp_.FullScreen_RefreshRateInHz, pp_.BackBufferFormat};
    }
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetCreationParameters", &hr)) return hr;
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = creation_;
    return D3D_OK;
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pp, IDirect3DSwapChain9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::CreateAdditionalSwapChain", &hr)) return hr;
    // Both this chain and the device must be windowed. A null argument is also rejected.
    if (pp == nullptr || out == nullptr || !pp->Windowed || !pp_.Windowed) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS resolved = *pp;
    // A swap chain has no depth surface of its own.
    resolved.EnableAutoDepthStencil = FALSE;
    hr = resolvePresentParameters(&resolved);
    if (FAILED(hr)) return hr;
    // bytes = row pitch × height × back-buffer count. For example, a 2560-byte pitch × 480 rows ×
    // 2 buffers = 2,457,600 bytes.
    const std::size_t bytes = static_cast<std::size_t>(FormatRowPitch(resolved.BackBufferFormat, resolved.BackBufferWidth)) *
                              resolved.BackBufferHeight * resolved.BackBufferCount;
    if (!videoMemoryFits(bytes)) return D3DERR_OUTOFVIDEOMEMORY;
    // Only the resolved size, format and count are copied back; the caller's other fields are left
    // as they were.
    pp->BackBufferWidth = resolved.BackBufferWidth;
    pp->BackBufferHeight = resolved.BackBufferHeight;
    pp->BackBufferFormat = resolved.BackBufferFormat;
    pp->BackBufferCount = resolved.BackBufferCount;
    *out = new SwapChain(this, resolved);
    return D3D_OK;
}

HRESULT Device::GetSwapChain(UINT index, IDirect3DSwapChain9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetSwapChain", &hr, index)) return hr;
    if (out == nullptr || index != 0) return D3DERR_INVALIDCALL;
    // The caller receives an extra reference to the implicit chain, which the device keeps.
    implicit_->AddRef();
    *out = implicit_;
    return D3D_OK;
}

UINT Device::GetNumberOfSwapChains() {
    if (!enterPlain("IDirect3DDevice9::GetNumberOfSwapChains")) return 0;
    return 1;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pp) {
    if (CallLogEnabled()) CallLogAppend("IDirect3DDevice9::Reset", "");
    // Reset does its own dead check and logs the call itself instead of calling enter.
    if (dead()) {
        reportDeadUse("IDirect3DDevice9::Reset");
        return D3DERR_INVALIDCALL;
    }
    refreshLostState();
    // While the window is still minimised, Reset answers D3DERR_DEVICELOST and the state stays
    // Lost.
    if (lost_ == LostState::Lost) return D3DERR_DEVICELOST;
    // A failed Reset leaves the device waiting for another one.
    HRESULT injected = D3D_OK;
    if (FaultTake("IDirect3DDevice9::Reset", &injected)) {
        lost_ = LostState::NotReset;
        return injected;
    }
    // Every default-pool resource and additional swap chain must be gone,
    // and nobody but the device may hold its implicit surfaces.
    for (ObjectCore* child : children()) {
        if (child->dead()) continue;
        bool implicit = child == implicit_ || child == autoDepth_;
        // Back buffers are visited from index 0 until backBuffer returns null.
        for (UINT i = 0; implicit_ != nullptr && implicit_->backBuffer(i) != nullptr; ++i) {
            implicit = implicit || child == implicit_->backBuffer(i);
        }
        bool blocks;
        if (implicit) {
            // The implicit surfaces belong to the device, so they block only while someone outside
            // the device holds a reference.
            blocks = child->externalRefs() > 0;
        } else {
            const ObjectKind kind = child->kind();
            const bool resource = kind == ObjectKind::Surface || kind == ObjectKind::Texture ||
                                  kind == ObjectKind::CubeTexture || kind == ObjectKind::VertexBuffer ||
                                  kind == ObjectKind::IndexBuffer;
            // Every other live swap chain blocks. A resource blocks only if it is in the default
            // pool, so managed and system-memory resources survive Reset.
            blocks = kind == ObjectKind::SwapChain || (resource && child->pool() == D3DPOOL_DEFAULT);
        }
        if (blocks) {
            lost_ = LostState::NotReset;
            return D3DERR_INVALIDCALL;
        }
    }
    // A null pointer gets a zeroed struct here but is then rejected by the test below.
    D3DPRESENT_PARAMETERS resolved = pp == nullptr ? D3DPRESENT_PARAMETERS{} : *pp;
    if (pp == nullptr || FAILED(resolvePresentParameters(&resolved))) {
        lost_ = LostState::NotReset;
        return D3DERR_INVALIDCALL;
    }
    // The old bindings and implicit objects are released before the new ones are created from the
    // resolved parameters.
    unbindAll();
    releaseImplicit();
    pp_ = resolved;
    *pp = resolved;
    // Reset closes any open scene.
    inScene_ = false;
    createImplicit();
    lost_ = LostState::Operational;
    lostByMinimise_ = false;
    return D3D_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND destWindowOverride, const RGNDATA*) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::Present", &hr)) return hr;
    refreshLostState();
    if (lost_ != LostState::Operational) return D3DERR_DEVICELOST;
    if (inScene_) return D3DERR_INVALIDCALL;
    // Both rectangles and the dirty region are ignored. Only the override window, if one is given,
    // is passed on to the swap chain.
    implicit_->show(destWindowOverride);
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                              IDirect3DSurface9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetBackBuffer", &hr, swapChain, backBuffer, type)) return hr;
    if (swapChain != 0) return D3DERR_INVALIDCALL;
    return implicit_->GetBackBuffer(backBuffer, type, out);
}

HRESULT Device::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetRasterStatus", &hr, swapChain)) return hr;
    if (swapChain != 0) return D3DERR_INVALIDCALL;
    return implicit_->GetRasterStatus(status);
}

HRESULT Device::ValidateDevice(DWORD* passes) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::ValidateDevice", &hr)) return hr;
    if (passes == nullptr) return D3DERR_INVALIDCALL;
    // Count the enabled stages and check their operations against the caps.
    DWORD stages = 0;
    for (DWORD stage = 0; stage < kStageCount; ++stage) {
        const auto& s = state_.stageStates[stage];
        // Stages are counted up to, but not including, the first one whose COLOROP is
        // D3DTOP_DISABLE.
        if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        ++stages;
        for (DWORD op : {s[D3DTSS_COLOROP], s[D3DTSS_ALPHAOP]}) {
            // The range check comes first, so the shift below stays within TextureOpCaps' bits. A
            // value inside the range but equal to D3DTOP_DISABLE tests bit 0.
            if (op < D3DTOP_DISABLE || op > D3DTOP_LERP) return D3DERR_UNSUPPORTEDCOLOROPERATION;
            // An operation op is supported when bit op−1 of TextureOpCaps is set. For example, op
            // 2 tests bit 1.
            if (!(profile_.caps.TextureOpCaps & (1u << (op - 1)))) {
                return op == s[D3DTSS_COLOROP] ? D3DERR_UNSUPPORTEDCOLOROPERATION
                                               : D3DERR_UNSUPPORTEDALPHAOPERATION;
            }
        }
    }
    // This limit is checked only after every counted stage has passed its operation checks.
    if (stages > profile_.caps.MaxTextureBlendStages) return D3DERR_TOOMANYOPERATIONS;
    *passes = 1;
    return D3D_OK;
}

}  // namespace qfd3d9
