#include "platform/d3d9/resources/surface.h"

#include <cstring>

#include "platform/d3d9/resources/pixel_format.h"
#include "platform/d3d9/diagnostics/strict_mode.h"

namespace qfd3d9 {

Surface::Surface(Device* device, const SurfaceDesc& desc, SurfaceContainer* container)
    : Resource(ObjectKind::Surface, desc.pool, device, container == nullptr, D3DRTYPE_SURFACE),
      desc_(desc),
      container_(container),
      pitch_(FormatRowPitch(desc.format, desc.width)),
      bytesPerPixel_(FormatBytesPerPixel(desc.format)),
      bits_(static_cast<std::size_t>(pitch_) * FormatRowCount(desc.format, desc.height)) {
    if (container_ != nullptr) setCounted(false);
    if (desc_.pool == D3DPOOL_DEFAULT) DeviceVideoMemoryUse(device, static_cast<long long>(bits_.size()));
}

ULONG Surface::AddRef() {
    if (container_ != nullptr && !dead()) return container_->containerInterface()->AddRef();
    return addRefCore();
}

ULONG Surface::Release() {
    if (container_ != nullptr && !dead()) return container_->containerInterface()->Release();
    return releaseExternal();
}

ObjectCore* Surface::referenceHolder() {
    if (container_ != nullptr && !dead()) return CoreOf(container_->containerInterface());
    return this;
}

void Surface::finalRelease() { releaseStorage(); }

void Surface::releaseStorage() {
    if (desc_.pool == D3DPOOL_DEFAULT) {
        DeviceVideoMemoryUse(device(), -static_cast<long long>(bits_.size()));
    }
    bits_.clear();
    bits_.shrink_to_fit();
}

HRESULT Surface::GetContainer(REFIID, void** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DSurface9::GetContainer", &hr)) return hr;
    if (out == nullptr) return D3DERR_INVALIDCALL;
    // Without interface identifiers the container is answered as is: the
    // texture or swap chain, else the device.
    IUnknown* holder = container_ != nullptr ? container_->containerInterface()
                                             : static_cast<IUnknown*>(DeviceInterface(device()));
    holder->AddRef();
    *out = holder;
    return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DSurface9::GetDesc", &hr)) return hr;
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = D3DSURFACE_DESC{desc_.format, D3DRTYPE_SURFACE, desc_.usage, desc_.pool,
                           desc_.multiSample, desc_.multiSampleQuality, desc_.width, desc_.height};
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DSurface9::LockRect", &hr, rect != nullptr ? "rect" : "null", flags)) return hr;
    return lock(locked, rect, flags);
}

HRESULT Surface::lock(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (locked == nullptr || locked_ || !desc_.lockable) return D3DERR_INVALIDCALL;
    if ((flags & D3DLOCK_DISCARD) && !(desc_.usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    if ((flags & D3DLOCK_DISCARD) && (flags & D3DLOCK_READONLY)) return D3DERR_INVALIDCALL;
    RECT r{0, 0, static_cast<LONG>(desc_.width), static_cast<LONG>(desc_.height)};
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            rect->right > r.right || rect->bottom > r.bottom) {
            return D3DERR_INVALIDCALL;
        }
        r = *rect;
    }
    const PixelFormatInfo* info = FindPixelFormat(desc_.format);
    std::size_t offset;
    if (info != nullptr && info->block) {
        if ((r.left % 4) != 0 || (r.top % 4) != 0) return D3DERR_INVALIDCALL;
        offset = static_cast<std::size_t>(r.top / 4) * pitch_ +
                 static_cast<std::size_t>(r.left / 4) * static_cast<std::size_t>(info->bitsPerPixel / 8);
    } else {
        offset = static_cast<std::size_t>(r.top) * pitch_ + static_cast<std::size_t>(r.left) * bytesPerPixel_;
    }
    if ((flags & D3DLOCK_DISCARD) && StrictMode()) std::memset(bits_.data(), kDiscardPoison, bits_.size());
    locked_ = true;
    lockFlags_ = flags;
    locked->Pitch = static_cast<INT>(pitch_);
    locked->pBits = bits_.data() + offset;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DSurface9::UnlockRect", &hr)) return hr;
    return unlock();
}

HRESULT Surface::unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (!(lockFlags_ & D3DLOCK_READONLY)) changed();
    return D3D_OK;
}

bool Surface::hasColorCodec() const {
    const PixelFormatInfo* info = FindPixelFormat(desc_.format);
    return info != nullptr && info->color;
}

D3DCOLOR Surface::readColor(UINT x, UINT y) const { return ReadPixel(desc_.format, pixelAt(x, y)); }

void Surface::writeColor(UINT x, UINT y, D3DCOLOR color) { WritePixel(desc_.format, pixelAt(x, y), color); }

void Surface::changed() {
    ++contentVersion_;
    if (container_ != nullptr) container_->surfaceChanged(this);
}

Surface* AsSurface(IDirect3DSurface9* surface) {
    return surface == nullptr ? nullptr : dynamic_cast<Surface*>(surface);
}

bool ClipRect(const RECT& rect, UINT width, UINT height, RECT* out) {
    if (rect.left > rect.right || rect.top > rect.bottom) return false;
    RECT r = rect;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > static_cast<LONG>(width)) r.right = static_cast<LONG>(width);
    if (r.bottom > static_cast<LONG>(height)) r.bottom = static_cast<LONG>(height);
    if (r.left >= r.right || r.top >= r.bottom) return false;
    *out = r;
    return true;
}

}  // namespace qfd3d9
