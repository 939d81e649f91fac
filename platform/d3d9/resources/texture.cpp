#include "platform/d3d9/resources/texture.h"

#include <algorithm>

#include "platform/d3d9/resources/pixel_format.h"

namespace qfd3d9 {

UINT FullMipCount(UINT width, UINT height) {
    UINT levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++levels;
    }
    return levels;
}

template <class Interface>
TextureCommon<Interface>::TextureCommon(ObjectKind kind, D3DRESOURCETYPE type, Device* device,
                                        const TextureDesc& desc, UINT faces)
    : Resource<Interface>(kind, desc.pool, device, true, type), desc_(desc), faces_(faces) {
    for (UINT face = 0; face < faces_; ++face) {
        UINT w = desc_.width, h = desc_.height;
        for (UINT l = 0; l < desc_.levels; ++l) {
            SurfaceDesc s;
            s.width = w;
            s.height = h;
            s.format = desc_.format;
            s.usage = desc_.usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC);
            s.pool = desc_.pool;
            // Default-pool levels can be locked only when dynamic; render
            // targets and depth levels never.
            s.lockable = !(desc_.usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) &&
                         (desc_.pool != D3DPOOL_DEFAULT || (desc_.usage & D3DUSAGE_DYNAMIC));
            surfaces_.push_back(std::make_unique<Surface>(device, s, this));
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
    mipsStale_.assign(faces_, false);
}

template <class Interface>
Surface* TextureCommon<Interface>::level(UINT face, UINT level) const {
    if (face >= faces_ || level >= desc_.levels) return nullptr;
    if (level > 0 && mipsStale_[face]) {
        mipsStale_[face] = false;
        const_cast<TextureCommon*>(this)->generateMips(face);
    }
    return surfaces_[face * desc_.levels + level].get();
}

template <class Interface>
void TextureCommon<Interface>::finalRelease() {
    for (auto& surface : surfaces_) surface->dieWithContainer();
    DecodedTextureFree(decoded_.decoded);
    decoded_.decoded = nullptr;
}

template <class Interface>
DWORD TextureCommon<Interface>::SetLOD(DWORD lod) {
    if (!this->enterPlain("IDirect3DBaseTexture9::SetLOD", lod)) return 0;
    const DWORD old = lod_;
    if (this->pool() == D3DPOOL_MANAGED) lod_ = std::min<DWORD>(lod, visibleLevels() - 1);
    return old;
}

template <class Interface>
DWORD TextureCommon<Interface>::GetLOD() {
    return lod_;
}

template <class Interface>
DWORD TextureCommon<Interface>::GetLevelCount() {
    if (!this->enterPlain("IDirect3DBaseTexture9::GetLevelCount")) return 0;
    return visibleLevels();
}

template <class Interface>
HRESULT TextureCommon<Interface>::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
    HRESULT hr = D3D_OK;
    if (!this->enter("IDirect3DBaseTexture9::SetAutoGenFilterType", &hr, filter)) return hr;
    if (filter == D3DTEXF_NONE || filter > D3DTEXF_ANISOTROPIC) return D3DERR_INVALIDCALL;
    autoGenFilter_ = filter;
    if (desc_.autoGenerate) mipsStale_.assign(faces_, true);
    ++contentVersion_;
    return D3D_OK;
}

template <class Interface>
D3DTEXTUREFILTERTYPE TextureCommon<Interface>::GetAutoGenFilterType() {
    return autoGenFilter_;
}

template <class Interface>
void TextureCommon<Interface>::GenerateMipSubLevels() {
    if (!this->enterPlain("IDirect3DBaseTexture9::GenerateMipSubLevels")) return;
    if (!desc_.autoGenerate) return;
    for (UINT face = 0; face < faces_; ++face) generateMips(face);
}

template <class Interface>
void TextureCommon<Interface>::surfaceChanged(Surface* surface) {
    ++contentVersion_;
    if (!desc_.autoGenerate) return;
    for (UINT face = 0; face < faces_; ++face) {
        if (surfaces_[face * desc_.levels].get() == surface) mipsStale_[face] = true;
    }
}

template <class Interface>
void TextureCommon<Interface>::generateMips(UINT face) {
    mipsStale_[face] = false;
    ++contentVersion_;
    for (UINT l = 1; l < desc_.levels; ++l) {
        const Surface* src = surfaces_[face * desc_.levels + l - 1].get();
        Surface* dst = surfaces_[face * desc_.levels + l].get();
        if (!src->hasColorCodec()) return;
        // Rows through the format's span routines; each output pixel
        // averages its 2 x 2 block (2 x 1, 1 x 1 at thin levels).
        const PixelSpan& span = FindPixelFormat(desc_.format)->span;
        const UINT sw = src->desc().width, sh = src->desc().height, dw = dst->desc().width;
        std::vector<D3DCOLOR> top(sw), bottom(sw), out(dw);
        for (UINT y = 0; y < dst->desc().height; ++y) {
            span.unpack(src->pixelAt(0, std::min(2 * y, sh - 1)), top.data(), sw);
            span.unpack(src->pixelAt(0, std::min(2 * y + 1, sh - 1)), bottom.data(), sw);
            for (UINT x = 0; x < dw; ++x) {
                const UINT x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
                const D3DCOLOR c[4] = {top[x0], top[x1], bottom[x0], bottom[x1]};
                D3DCOLOR value = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    DWORD sum = 2;  // rounds to nearest
                    for (D3DCOLOR v : c) sum += (v >> shift) & 0xFF;
                    value |= (sum / 4) << shift;
                }
                out[x] = value;
            }
            span.pack(out.data(), dst->pixelAt(0, y), dw);
        }
    }
}

template <class Interface>
HRESULT TextureCommon<Interface>::levelDesc(UINT l, D3DSURFACE_DESC* out) {
    if (out == nullptr || l >= visibleLevels()) return D3DERR_INVALIDCALL;
    return level(0, l)->GetDesc(out);
}

template <class Interface>
HRESULT TextureCommon<Interface>::surfaceOut(UINT face, UINT l, IDirect3DSurface9** out) {
    if (out == nullptr || face >= faces_ || l >= visibleLevels()) return D3DERR_INVALIDCALL;
    Surface* surface = level(face, l);
    surface->AddRef();  // the texture's count
    *out = surface;
    return D3D_OK;
}

template class TextureCommon<IDirect3DTexture9>;
template class TextureCommon<IDirect3DCubeTexture9>;

Texture::Texture(Device* device, const TextureDesc& desc)
    : TextureCommon(ObjectKind::Texture, D3DRTYPE_TEXTURE, device, desc, 1) {}

HRESULT Texture::GetLevelDesc(UINT l, D3DSURFACE_DESC* out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DTexture9::GetLevelDesc", &hr, l)) return hr;
    return levelDesc(l, out);
}

HRESULT Texture::GetSurfaceLevel(UINT l, IDirect3DSurface9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DTexture9::GetSurfaceLevel", &hr, l)) return hr;
    return surfaceOut(0, l, out);
}

HRESULT Texture::LockRect(UINT l, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DTexture9::LockRect", &hr, l, flags)) return hr;
    if (l >= visibleLevels()) return D3DERR_INVALIDCALL;
    return level(0, l)->lock(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT l) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DTexture9::UnlockRect", &hr, l)) return hr;
    if (l >= visibleLevels()) return D3DERR_INVALIDCALL;
    return level(0, l)->unlock();
}

HRESULT Texture::AddDirtyRect(const RECT*) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DTexture9::AddDirtyRect", &hr)) return hr;
    return D3D_OK;
}

CubeTexture::CubeTexture(Device* device, const TextureDesc& desc)
    : TextureCommon(ObjectKind::CubeTexture, D3DRTYPE_CUBETEXTURE, device, desc, 6) {}

HRESULT CubeTexture::GetLevelDesc(UINT l, D3DSURFACE_DESC* out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DCubeTexture9::GetLevelDesc", &hr, l)) return hr;
    return levelDesc(l, out);
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT l, IDirect3DSurface9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DCubeTexture9::GetCubeMapSurface", &hr, face, l)) return hr;
    return surfaceOut(face, l, out);
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT l, D3DLOCKED_RECT* locked,
                              const RECT* rect, DWORD flags) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DCubeTexture9::LockRect", &hr, face, l, flags)) return hr;
    if (face >= 6 || l >= visibleLevels()) return D3DERR_INVALIDCALL;
    return level(face, l)->lock(locked, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT l) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DCubeTexture9::UnlockRect", &hr, face, l)) return hr;
    if (face >= 6 || l >= visibleLevels()) return D3DERR_INVALIDCALL;
    return level(face, l)->unlock();
}

HRESULT CubeTexture::AddDirtyRect(D3DCUBEMAP_FACES face, const RECT*) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DCubeTexture9::AddDirtyRect", &hr, face)) return hr;
    return D3D_OK;
}

TextureLevels* AsTextureLevels(IDirect3DBaseTexture9* texture) {
    return texture == nullptr ? nullptr : dynamic_cast<TextureLevels*>(texture);
}

ObjectCore* TextureCore(IDirect3DBaseTexture9* texture) {
    return texture == nullptr ? nullptr : dynamic_cast<ObjectCore*>(texture);
}

}  // namespace qfd3d9
