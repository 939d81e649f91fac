// platform/d3d9/resources/ holds buffers, surfaces, textures, reference-
// counted objects and formats.
//
// A surface: pixels of one format in memory, standing alone or as a level
// of a texture or a back buffer of a swap chain.
#pragma once

#include <vector>

#include "platform/d3d9/resources/resource.h"

namespace qfd3d9 {

class Surface;

// What holds surfaces: their references are the holder's, and it hears of
// changes to their pixels.
class SurfaceContainer {
public:
    virtual ~SurfaceContainer() = default;
    virtual IUnknown* containerInterface() = 0;
    virtual void surfaceChanged(Surface* surface) = 0;
};

struct SurfaceDesc {
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    DWORD multiSampleQuality = 0;
    bool lockable = true;  // whether LockRect may be called
};

class Surface : public Resource<IDirect3DSurface9> {
public:
    // A container's surface is not a device child: it lives and dies with
    // the container.
    Surface(Device* device, const SurfaceDesc& desc, SurfaceContainer* container);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetContainer(REFIID riid, void** container) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    // The same without logging or fault matching, for a container's own
    // LockRect/UnlockRect (one call, one log entry).
    HRESULT lock(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT unlock();
    ObjectCore* referenceHolder() override;

    const SurfaceDesc& desc() const { return desc_; }
    UINT pitch() const { return pitch_; }
    BYTE* bits() { return bits_.data(); }
    const BYTE* bits() const { return bits_.data(); }
    BYTE* pixelAt(UINT x, UINT y) { return bits_.data() + y * pitch_ + x * bytesPerPixel_; }
    const BYTE* pixelAt(UINT x, UINT y) const {
        return bits_.data() + y * pitch_ + x * bytesPerPixel_;
    }
    bool locked() const { return locked_; }
    bool hasColorCodec() const;
    D3DCOLOR readColor(UINT x, UINT y) const;
    void writeColor(UINT x, UINT y, D3DCOLOR color);
    // Tells the container the pixels changed (automatic mips follow level 0)
    // and moves the content version that decoded copies are checked against.
    void changed();
    unsigned contentVersion() const { return contentVersion_; }
    SurfaceContainer* container() const { return container_; }
    std::size_t byteSize() const { return bits_.size(); }
    // Frees the pixels (at death, or a container's levels with it).
    void releaseStorage();
    // The surface dies with its container.
    void dieWithContainer() {
        releaseStorage();
        markDeadAsPart();
    }

protected:
    void finalRelease() override;

private:
    SurfaceDesc desc_;
    SurfaceContainer* container_;
    UINT pitch_;
    UINT bytesPerPixel_;
    std::vector<BYTE> bits_;
    bool locked_ = false;
    DWORD lockFlags_ = 0;
    unsigned contentVersion_ = 0;
};

// The surface behind an interface pointer of this stand-in (null when it is
// not one).
Surface* AsSurface(IDirect3DSurface9* surface);

// Clips a rectangle to a surface; false when nothing is left or the
// rectangle is malformed.
bool ClipRect(const RECT& rect, UINT width, UINT height, RECT* out);

}  // namespace qfd3d9
