// platform/d3d9/resources/ holds buffers, surfaces, textures, reference-
// counted objects and formats.
//
// Textures and cube textures: a chain of mip levels (per face) held as
// surfaces. With automatic mip generation only level 0 is visible and the
// hidden levels follow it.
#pragma once

#include <memory>
#include <vector>

#include "platform/d3d9/resources/surface.h"

namespace qfd3d9 {

struct TextureDesc {
    UINT width = 0;
    UINT height = 0;
    UINT levels = 0;  // levels stored (the whole chain when automatic)
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    bool autoGenerate = false;  // the device generates the mips
};

// Decoded copies of a texture's levels, made by the rasteriser when first
// sampled and checked against the texture's content version
// (raster/decoded_texture.h).
struct DecodedTexture;
void DecodedTextureFree(DecodedTexture* decoded);
struct DecodedTextureHolder {
    DecodedTexture* decoded = nullptr;
    DecodedTextureHolder() = default;
    DecodedTextureHolder(const DecodedTextureHolder&) = delete;
    DecodedTextureHolder& operator=(const DecodedTextureHolder&) = delete;
    ~DecodedTextureHolder() { DecodedTextureFree(decoded); }
};

// Number of levels of a full chain down to 1 x 1.
UINT FullMipCount(UINT width, UINT height);

// Level access shared by textures and cube textures.
class TextureLevels {
public:
    virtual ~TextureLevels() = default;
    virtual const TextureDesc& desc() const = 0;
    virtual UINT faces() const = 0;
    // Any stored level, hidden automatic levels included.
    virtual Surface* level(UINT face, UINT level) const = 0;
    // Rebuilds every level below 0 of a face from level 0 (box filter).
    virtual void generateMips(UINT face) = 0;
    // Counts changes to any level, to palettes of P8 levels excepted.
    virtual unsigned contentVersion() const = 0;
    virtual DecodedTextureHolder& decoded() = 0;
    // The most detailed level sampling may use (SetLOD of managed textures).
    virtual DWORD lodLevel() const = 0;
};

// The levels behind a texture interface of this stand-in (null otherwise).
TextureLevels* AsTextureLevels(IDirect3DBaseTexture9* texture);
ObjectCore* TextureCore(IDirect3DBaseTexture9* texture);

template <class Interface>
class TextureCommon : public Resource<Interface>, public SurfaceContainer, public TextureLevels {
public:
    TextureCommon(ObjectKind kind, D3DRESOURCETYPE type, Device* device, const TextureDesc& desc,
                  UINT faces);

    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override;
    DWORD GetLevelCount() override;
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override;
    void GenerateMipSubLevels() override;

    IUnknown* containerInterface() override { return static_cast<Interface*>(this); }
    void surfaceChanged(Surface* surface) override;

    const TextureDesc& desc() const override { return desc_; }
    UINT faces() const override { return faces_; }
    // Hidden automatic levels are regenerated here, when first read after
    // level 0 changed, not on every write.
    Surface* level(UINT face, UINT level) const override;
    void generateMips(UINT face) override;
    unsigned contentVersion() const override { return contentVersion_; }
    DecodedTextureHolder& decoded() override { return decoded_; }
    DWORD lodLevel() const override { return lod_; }

protected:
    void finalRelease() override;
    // The levels an application may address.
    UINT visibleLevels() const { return desc_.autoGenerate ? 1 : desc_.levels; }
    HRESULT levelDesc(UINT level, D3DSURFACE_DESC* out);
    HRESULT surfaceOut(UINT face, UINT level, IDirect3DSurface9** out);

private:
    TextureDesc desc_;
    UINT faces_;
    DWORD lod_ = 0;
    D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
    std::vector<std::unique_ptr<Surface>> surfaces_;  // face by face, level by level
    mutable std::vector<bool> mipsStale_;              // per face, automatic chains only
    unsigned contentVersion_ = 0;
    DecodedTextureHolder decoded_;
};

class Texture : public TextureCommon<IDirect3DTexture9> {
public:
    Texture(Device* device, const TextureDesc& desc);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT* rect) override;
};

class CubeTexture : public TextureCommon<IDirect3DCubeTexture9> {
public:
    CubeTexture(Device* device, const TextureDesc& desc);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect) override;
};

}  // namespace qfd3d9
