// Raster creation and destruction as Direct3D resources: textures, depth
// surfaces and depth textures, camera rasters and camera textures.
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/rasters/pixel_convert.h"
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/d3d9/state/state_cache_internal.h"
#include "platform/win32/window/window.h"

namespace {

// Both mip bits together ask for device-made mip levels; AutoMipChoose and
// QfD3D9RasterCreateInFormat do nothing when only one of the two is set.
constexpr int32_t kBothMips = qfRASTERFORMATMIPMAP | qfRASTERFORMATAUTOMIPMAP;

// The message is passed as a "%s" argument, so any percent signs in it are never read as format
// directives.
void Fail(uint32_t code, const char* message) { QfErrorRecord(1, QfErrorMakeCode(code, "%s", message)); }

bool AlphaPalette() { return (QfD3D9DeviceCapsGet()->TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE) != 0; }

int32_t DisplayDepth() { return QfD3D9Device.currentMode.depth; }

bool TexOk(D3DFORMAT format) { return QfD3D9TextureFormatCheck(format, false) != 0; }

D3DFORMAT BackBufferFormat() { return QfD3D9Device.presentParameters.BackBufferFormat; }

// Sets the mip nibble when the device makes the levels of this format.
void AutoMipChoose(QfRaster* raster, QfD3D9RasterExt* ext, int32_t formatFlags, bool renderTarget) {
    // Palette rasters never get device-made mips, whatever their mip flags say.
    if (formatFlags & (qfRASTERFORMATPAL8 | qfRASTERFORMATPAL4)) return;
    if ((formatFlags & kBothMips) != kBothMips) return;
    const D3DFORMAT format = QfD3D9RasterFormats[QfD3D9RasterFormatCode(raster)].format;
    // A low nibble of 1 in mipCompression makes TextureCreate and
    // QfD3D9CameraTextureResourceCreate pass D3DUSAGE_AUTOGENMIPMAP. The cube test reads the low
    // nibble of ext->cube, which QfD3D9RasterCreate has just set to 0.
    if (QfD3D9AutoMipCheck(format, renderTarget, (ext->cube & 0x0F) != 0)) ext->mipCompression |= 0x01;
}

// Step 2 of creation for normal and texture rasters: format byte and depth.
int32_t TextureFormatChoose(QfRaster* raster, int32_t formatFlags) {
    // Bits 8-11 of the flags are the index into QfD3D9RasterFormats; 0 leaves the choice to the
    // code below.
    const int32_t code = (formatFlags >> 8) & 0x0F;
    // The P8 check is made once and serves both the explicit and the automatic palette cases.
    const bool p8 = TexOk(D3DFMT_P8);
    if (code != 0) {
        if (formatFlags & qfRASTERFORMATPAL4) {
            Fail(qfERRRASTERFORMAT, "4-bit palettes are not served");
            return 0;
        }
        if (formatFlags & qfRASTERFORMATPAL8) {
            // An 8-bit palette raster may only ask for 888, or 8888 when the device reports alpha
            // palettes.
            const bool fits = code == (qfRASTERFORMAT888 >> 8) || (code == (qfRASTERFORMAT8888 >> 8) && AlphaPalette());
            // This returns 0 without recording an error; FormatChoose then returns 0 as well.
            if (!p8 || !fits) return 0;
            raster->depth = 8;
        } else {
            const D3DFORMAT format = QfD3D9RasterFormats[code].format;
            // Depth formats are checked as depth textures, every other format as an ordinary
            // texture.
            const bool ok = QfD3D9IsDepthFormat(format) ? QfD3D9DepthTextureFormatCheck(format) != 0 : TexOk(format);
            if (!ok) return 0;
            raster->depth = QfD3D9RasterFormats[code].depth;
        }
        // The whole flag byte is kept, so the mip and palette bits travel with the explicit code.
        raster->format = static_cast<uint8_t>(formatFlags >> 8);
        return 1;
    }
    // Automatic choice. On a 32-bit display with A8R8G8B8 support the result is depth 32 and 8888.
    // On a 16-bit display it is 4444 when A4R4G4B4 passes the check, else 1555.
    int32_t chosen = 0;
    if (formatFlags & qfRASTERFORMATPAL8) {
        if (!p8) return 0;
        raster->depth = 8;
        chosen = AlphaPalette() ? qfRASTERFORMAT8888 : qfRASTERFORMAT888;
    } else if (DisplayDepth() > 16 && TexOk(D3DFMT_A8R8G8B8)) {
        raster->depth = 32;
        chosen = qfRASTERFORMAT8888;
    } else {
        raster->depth = 16;
        chosen = TexOk(D3DFMT_A4R4G4B4) ? qfRASTERFORMAT4444 : qfRASTERFORMAT1555;
    }
    // The chosen code is ORed into the caller's flags before the shift, so the mip and palette
    // bits survive in the stored byte.
    raster->format = static_cast<uint8_t>((formatFlags | chosen) >> 8);
    return 1;
}

int32_t FormatChoose(QfRaster* raster, QfD3D9RasterExt* ext, int32_t flags) {
    // Bits 8-15 of the creation flags carry the format; the low byte holds the type and the raster
    // flags.
    const int32_t formatFlags = flags & 0xFF00;
    const int32_t code = (formatFlags >> 8) & 0x0F;
    // The format table holds codes 0 to 10; a code from a stream may be any.
    if (code >= static_cast<int32_t>(std::size(QfD3D9RasterFormats))) {
        Fail(qfERRRASTERFORMAT, "Raster type or format not served");
        return 0;
    }
    switch (QfD3D9RasterType(raster)) {
        case qfRASTERTYPENORMAL:
        case qfRASTERTYPETEXTURE:
            if (!TextureFormatChoose(raster, formatFlags)) return 0;
            // The chosen byte is shifted back into flag position, so AutoMipChoose sees the code
            // that was picked rather than the caller's 0.
            AutoMipChoose(raster, ext, raster->format << 8, false);
            return 1;
        case qfRASTERTYPEZBUFFER: {
            // Z-buffers take table entry 7 when the device's depth buffer is 16 bits and entry 9
            // otherwise. A requested code must be 0 or equal to this entry, or the break at 148
            // falls through to the shared error at 176.
            const int32_t wanted = QfD3D9Device.depthBufferDepth == 16 ? 7 : 9;
            if (code != 0 && code != wanted) break;
            raster->format = static_cast<uint8_t>((formatFlags >> 8) | wanted);
            raster->depth = QfD3D9RasterFormats[wanted].depth;
            return 1;
        }
        case qfRASTERTYPECAMERA: {
            // Camera rasters take the back buffer's code and the display depth. A different
            // explicit code is refused.
            const int32_t back = QfD3D9FormatInfoGet(BackBufferFormat()).rasterFormat >> 8;
            if (code != 0 && code != back) break;
            raster->format = static_cast<uint8_t>((formatFlags >> 8) | back);
            raster->depth = DisplayDepth();
            return 1;
        }
        case qfRASTERTYPECAMERATEXTURE:
            // An explicit code for a camera texture must pass the render-target check in its table
            // format.
            if (code != 0) {
                if (!QfD3D9RenderTargetFormatCheck(QfD3D9RasterFormats[code].format, false)) break;
                raster->format = static_cast<uint8_t>(formatFlags >> 8);
                raster->depth = QfD3D9RasterFormats[code].depth;
            } else if (DisplayDepth() != 16 && QfD3D9RenderTargetFormatCheck(D3DFMT_X8R8G8B8, false)) {
                raster->format = static_cast<uint8_t>((formatFlags | qfRASTERFORMAT888) >> 8);
                raster->depth = 32;
            } else {
                raster->format = static_cast<uint8_t>((formatFlags | qfRASTERFORMAT565) >> 8);
                raster->depth = 16;
            }
            AutoMipChoose(raster, ext, raster->format << 8, true);
            return 1;
        default: break;
    }
    Fail(qfERRRASTERFORMAT, "Raster type or format not served");
    return 0;
}

// A level count of 0 asks Direct3D for the full mip chain; 1 asks for the top level only.
UINT Levels(const QfRaster* raster) { return (raster->format & qfRASTERFORMATBYTEMIPMAP) ? 0 : 1; }

int32_t TextureCreate(QfRaster* raster, QfD3D9RasterExt* ext) {
    IDirect3DDevice9* device = QfD3D9Device.device;
    D3DFORMAT format = QfD3D9RasterFormats[QfD3D9RasterFormatCode(raster)].format;
    if (raster->format & (qfRASTERFORMATBYTEPAL8 | qfRASTERFORMATBYTEPAL4)) {
        const int32_t code = QfD3D9RasterFormatCode(raster) << 8;
        // The code is shifted back into flag position so it can be compared with the format
        // constants.
        if (code != qfRASTERFORMAT888 && code != qfRASTERFORMAT8888) {
            Fail(qfERRDRIVER, "Palletized texture can only be qfRASTERFORMAT888 or qfRASTERFORMAT8888.");
            return 0;
        }
        // The palette is made before the texture, and each failure path below destroys it again.
        ext->palette = QfD3D9PaletteCreate();
        if (ext->palette == nullptr) return 0;
        format = D3DFMT_P8;
    }
    // hasAlpha comes from the table entry of the raster's code. For P8 textures that entry is the
    // 888 or 8888 code.
    ext->hasAlpha = static_cast<uint8_t>(QfD3D9RasterFormats[QfD3D9RasterFormatCode(raster)].alpha);
    int32_t width = raster->width, height = raster->height;
    // Only the local width and height go to QfD3D9RasterSizeFit; the raster keeps its requested
    // size.
    QfD3D9RasterSizeFit(&width, &height, raster->type | (raster->format << 8));
    const DWORD autoMip = (ext->mipCompression & 0x0F) ? D3DUSAGE_AUTOGENMIPMAP : 0;
    HRESULT hr = D3D_OK;
    // Rasters with palettes and depth textures go on the default-pool list. The former get their
    // palette entries re-sent after a reset, the latter are rebuilt because they live in
    // D3DPOOL_DEFAULT.
    bool listed = ext->palette != nullptr;
    if (QfD3D9IsDepthFormat(format)) {
        IDirect3DTexture9* texture = nullptr;
        hr = device->CreateTexture(width, height, 1, D3DUSAGE_DEPTHSTENCIL, format, D3DPOOL_DEFAULT, &texture, nullptr);
        ext->resource = texture;
        listed = true;
    } else {
        IDirect3DTexture9* texture = nullptr;
        // Non-depth textures are managed and therefore survive a reset, so they are only listed
        // when they have a palette.
        hr = device->CreateTexture(width, height, Levels(raster), autoMip, format, D3DPOOL_MANAGED, &texture, nullptr);
        ext->resource = texture;
    }
    if (FAILED(hr)) {
        ext->resource = nullptr;
        if (ext->palette != nullptr) QfD3D9PaletteDestroy(ext->palette);
        ext->palette = nullptr;
        Fail(qfERRDRIVER, "Failed to create texture.");
        return 0;
    }
    ext->d3dFormat = static_cast<uint32_t>(format);
    // If listing fails, the texture and the palette just made are given back and the raster ends
    // with no resource.
    if (listed && !QfD3D9DefaultPoolAdd(raster)) {
        ext->resource->Release();
        ext->resource = nullptr;
        if (ext->palette != nullptr) QfD3D9PaletteDestroy(ext->palette);
        ext->palette = nullptr;
        return 0;
    }
    return 1;
}

// This is true only when the window size query succeeds and the client area equals the raster
// exactly.
bool HasDeviceClientSize(const QfRaster* raster) {
    int32_t w = 0, h = 0;
    return QfD3D9WindowClientSize(QfD3D9Device.window, &w, &h) && w == raster->width && h == raster->height;
}

// The surface uses the device's multisample type and quality so it can pair with the back buffer.
// d3dFormat is written even when creation fails.
HRESULT DepthSurfaceCreate(QfRaster* raster, QfD3D9RasterExt* ext, int32_t width, int32_t height) {
    const D3DFORMAT format = QfD3D9ZBufferFormatChoose();
    const D3DPRESENT_PARAMETERS& pp = QfD3D9Device.presentParameters;
    IDirect3DSurface9* surface = nullptr;
    const HRESULT hr = QfD3D9Device.device->CreateDepthStencilSurface(
        width, height, format, pp.MultiSampleType, pp.MultiSampleQuality, FALSE, &surface, nullptr);
    ext->resource = SUCCEEDED(hr) ? surface : nullptr;
    ext->d3dFormat = static_cast<uint32_t>(format);
    (void)raster;
    return hr;
}

int32_t ZBufferCreate(QfRaster* raster, QfD3D9RasterExt* ext) {
    ext->hasAlpha = 0;
    // A Z-buffer the size of the window borrows the device's own depth surface. The
    // sharesDeviceDepth mark keeps destroy and reset from releasing it.
    if (HasDeviceClientSize(raster) && QfD3D9Device.depthSurface != nullptr) {
        ext->resource = QfD3D9Device.depthSurface;
        ext->sharesDeviceDepth = 1;
        ext->d3dFormat = static_cast<uint32_t>(QfD3D9Device.presentParameters.AutoDepthStencilFormat);
    } else {
        // Managed resources are evicted first, so the default-pool surface has video memory to
        // use.
        QfD3D9Device.device->EvictManagedResources();
        const HRESULT hr = DepthSurfaceCreate(raster, ext, raster->width, raster->height);
        if (FAILED(hr)) {
            Fail(qfERRDRIVER, hr == D3DERR_OUTOFVIDEOMEMORY ? "Out of video memory. Failed to create raster."
                                                            : "Failed to create raster.");
            return 0;
        }
    }
    // A borrowed device surface is not released here, because the device still holds it.
    if (!QfD3D9DefaultPoolAdd(raster)) {
        if (!ext->sharesDeviceDepth) ext->resource->Release();
        ext->resource = nullptr;
        return 0;
    }
    return 1;
}

int32_t CameraCreate(QfRaster* raster, QfD3D9RasterExt* ext) {
    int32_t w = 0, h = 0;
    // Unless DONTALLOCATE is set, the window's client area must be at least the raster's size. For
    // example, an 800x600 client refuses a 1024x768 camera.
    if (!(raster->flags & qfRASTERDONTALLOCATE) &&
        !(QfD3D9WindowClientSize(QfD3D9Device.window, &w, &h) && w >= raster->width && h >= raster->height)) {
        Fail(qfERRDRIVER, "Camera raster is too big.");
        return 0;
    }
    const QfD3D9FormatInfo& info = QfD3D9FormatInfoGet(BackBufferFormat());
    raster->depth = info.depth;
    raster->stride = 0;
    raster->pixels = nullptr;
    // The flags are replaced outright. A camera has no CPU pixels of its own, so every other flag
    // bit is dropped.
    raster->flags = qfRASTERDONTALLOCATE;
    raster->savedWidth = raster->width;
    raster->savedHeight = raster->height;
    ext->d3dFormat = static_cast<uint32_t>(BackBufferFormat());
    ext->hasAlpha = info.alpha;
    // Every camera is listed, so that after a reset RestoreOne can fit it to the new back buffer
    // or give it a swap chain again.
    return QfD3D9DefaultPoolAdd(raster);
}

int32_t CameraTextureCreate(QfRaster* raster, QfD3D9RasterExt* ext) {
    if (raster->format & (qfRASTERFORMATBYTEPAL8 | qfRASTERFORMATBYTEPAL4)) {
        Fail(qfERRDRIVER, "qfRASTERTYPECAMERATEXTURE can not be palletized.");
        return 0;
    }
    int32_t width = raster->width, height = raster->height;
    QfD3D9RasterSizeFit(&width, &height, raster->type | (raster->format << 8));
    QfD3D9Device.device->EvictManagedResources();
    // The call fills ext->resource, d3dFormat and hasAlpha itself.
    const HRESULT hr = QfD3D9CameraTextureResourceCreate(raster, width, height);
    if (FAILED(hr)) {
        Fail(qfERRDRIVER, hr == D3DERR_OUTOFVIDEOMEMORY ? "Out of video memory. Failed to create raster."
                                                        : "Failed to create raster.");
        return 0;
    }
    if (!QfD3D9DefaultPoolAdd(raster)) {
        ext->resource->Release();
        ext->resource = nullptr;
        return 0;
    }
    return 1;
}

// Unbinds a resource from every texture stage that holds it.
void StagesUnbind(IDirect3DResource9* resource) {
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (device == nullptr || resource == nullptr) return;
    // Eight texture stages are checked. GetTexture adds a reference, which is released before the
    // stage is cleared.
    for (DWORD stage = 0; stage < 8; ++stage) {
        IDirect3DBaseTexture9* bound = nullptr;
        if (FAILED(device->GetTexture(stage, &bound)) || bound == nullptr) continue;
        const bool same = static_cast<IDirect3DResource9*>(bound) == resource;
        bound->Release();
        if (same) device->SetTexture(stage, nullptr);
    }
}

// A surface about to die may not stay bound: the device's own surfaces take
// its place.
void SurfacesUnbind(IDirect3DResource9* resource, int32_t type) {
    const QfD3D9BindingCache& c = QfD3D9Caches.bindings;
    if (resource == nullptr || QfD3D9Device.device == nullptr) return;
    // A Z-buffer's resource is itself a surface, compared directly with the cached depth-stencil
    // binding.
    if (type == qfRASTERTYPEZBUFFER) {
        if (c.depthStencil == resource) QfD3D9DepthStencilSurfaceSet(QfD3D9Device.depthSurface);
        return;
    }
    // Otherwise the resource is a texture whose level 0 may be bound as render target 0 or as the
    // depth stencil. GetSurfaceLevel adds a reference, released at 337.
    auto* texture = static_cast<IDirect3DTexture9*>(resource);
    IDirect3DSurface9* level = nullptr;
    if (SUCCEEDED(texture->GetSurfaceLevel(0, &level))) {
        if (c.renderTargets[0] == level) QfD3D9RenderTargetSurfaceSet(0, QfD3D9Device.backBuffer);
        if (c.depthStencil == level) QfD3D9DepthStencilSurfaceSet(QfD3D9Device.depthSurface);
        level->Release();
    }
}

}  // namespace

// 16-bit depth uses D15S1 when supported, else D16. Deeper depth takes the first of D24S8, D24X4S4
// and D32 that passes the check, and falls back to D24X8 without checking it.
D3DFORMAT QfD3D9ZBufferFormatChoose() {
    if (QfD3D9Device.depthBufferDepth == 16) {
        return QfD3D9DepthSurfaceFormatCheck(D3DFMT_D15S1) ? D3DFMT_D15S1 : D3DFMT_D16;
    }
    for (D3DFORMAT f : {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}) {
        if (QfD3D9DepthSurfaceFormatCheck(f)) return f;
    }
    return D3DFMT_D24X8;
}

// This is used both at creation and by RestoreOne after a device reset. It writes its results into
// the raster's ext.
HRESULT QfD3D9CameraTextureResourceCreate(QfRaster* raster, int32_t width, int32_t height) {
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    IDirect3DDevice9* device = QfD3D9Device.device;
    const int32_t code = QfD3D9RasterFormatCode(raster);
    D3DFORMAT format = QfD3D9RasterFormats[code].format;
    const DWORD autoMip = (ext->mipCompression & 0x0F) ? D3DUSAGE_AUTOGENMIPMAP : 0;
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = device->CreateTexture(width, height, Levels(raster), D3DUSAGE_RENDERTARGET | autoMip, format,
                                       D3DPOOL_DEFAULT, &texture, nullptr);
    // Out of video memory is returned at once; only other failures try the fallback.
    if (hr == D3DERR_OUTOFVIDEOMEMORY) return hr;
    if (FAILED(hr)) {
        // Drawing goes through the back buffer and is copied in: the
        // texture takes the back buffer's format so that the copy needs no
        // conversion.
        format = BackBufferFormat();
        // The fallback texture has no render-target usage.
        hr = device->CreateTexture(width, height, Levels(raster), autoMip, format, D3DPOOL_DEFAULT, &texture,
                                   nullptr);
        if (FAILED(hr)) return hr;
        const QfD3D9FormatInfo& info = QfD3D9FormatInfoGet(format);
        // The high nibble (mip and palette bits) is kept, and the code is replaced by the back
        // buffer's.
        raster->format = static_cast<uint8_t>((raster->format & 0xF0) | (info.rasterFormat >> 8));
        raster->depth = info.depth;
        ext->hasAlpha = info.alpha;
    } else {
        ext->hasAlpha = static_cast<uint8_t>(QfD3D9RasterFormats[code].alpha);
    }
    ext->resource = texture;
    ext->d3dFormat = static_cast<uint32_t>(format);
    return hr;
}

// Every ext field is reset before any early return, so a later destroy finds a null resource even
// when creation failed.
int32_t QfD3D9RasterCreate(void*, void* in, int32_t flags) {
    auto* raster = static_cast<QfRaster*>(in);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    raster->type = static_cast<uint8_t>(flags & qfRASTERTYPEMASK);
    // Only bits 3-7 of the low byte are kept as raster flags; the type comes from the same byte.
    raster->flags = static_cast<uint8_t>(flags & 0xF8);
    raster->pixels = nullptr;
    raster->palette = nullptr;
    ext->resource = nullptr;
    ext->palette = nullptr;
    ext->hasAlpha = 0;
    ext->cube = 0;
    ext->mipCompression = 0;
    ext->lockedLevel = qfD3D9NOLOCKEDLEVEL;
    ext->lockedSurface = nullptr;
    ext->lockedRect = {};
    ext->d3dFormat = 0;
    ext->swapChain = nullptr;
    ext->window = nullptr;
    ext->sharesDeviceDepth = 0;
    if (QfD3D9Device.device == nullptr) return 0;
    if (!FormatChoose(raster, ext, flags)) return 0;
    // A zero-size raster allocates nothing. Its depth defaults to 16 when no format set it, and a
    // camera is still listed.
    if (raster->width == 0 || raster->height == 0) {
        raster->flags = qfRASTERDONTALLOCATE;
        raster->stride = 0;
        if (raster->depth == 0) raster->depth = 16;
        if (QfD3D9RasterType(raster) == qfRASTERTYPECAMERA) return QfD3D9DefaultPoolAdd(raster);
        return 1;
    }
    const int32_t type = QfD3D9RasterType(raster);
    // A non-camera with DONTALLOCATE is finished once its format is chosen. A camera goes on to
    // CameraCreate, which then skips its window-size test.
    if ((raster->flags & qfRASTERDONTALLOCATE) && type != qfRASTERTYPECAMERA) return 1;
    switch (type) {
        case qfRASTERTYPENORMAL:
        case qfRASTERTYPETEXTURE: return TextureCreate(raster, ext);
        case qfRASTERTYPEZBUFFER: return ZBufferCreate(raster, ext);
        case qfRASTERTYPECAMERA: return CameraCreate(raster, ext);
        case qfRASTERTYPECAMERATEXTURE: return CameraTextureCreate(raster, ext);
        default: return 0;
    }
}

int32_t QfD3D9RasterDestroy(void*, void* in, int32_t) {
    auto* raster = static_cast<QfRaster*>(in);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    // The unlock comes before the unbinding and the release below, because the locked surface
    // holds its own reference.
    QfD3D9StageRasterForget(raster);
    // Destroyed while locked: the locked level (or the system-memory copy of
    // a camera) is given back, unwritten.
    if (raster->parent == raster && ext->lockedSurface != nullptr) {
        ext->lockedSurface->UnlockRect();
        ext->lockedSurface->Release();
        ext->lockedSurface = nullptr;
    }
    StagesUnbind(ext->resource);
    const int32_t type = QfD3D9RasterType(raster);
    // Subrasters own no resource, so nothing is released for them; only a camera is taken off the
    // list.
    if (raster->parent != raster) {
        if (type == qfRASTERTYPECAMERA) QfD3D9DefaultPoolRemove(raster);
        return 1;
    }
    const bool allocated = !(raster->flags & qfRASTERDONTALLOCATE);
    switch (type) {
        case qfRASTERTYPENORMAL:
        case qfRASTERTYPETEXTURE:
            if (raster->flags & qfRASTERDONTALLOCATE) return 1;
            // Palette textures were listed in TextureCreate. Destroying the palette returns its
            // number for reuse.
            if (ext->palette != nullptr) {
                QfD3D9DefaultPoolRemove(raster);
                QfD3D9PaletteDestroy(ext->palette);
                ext->palette = nullptr;
            }
            if (QfD3D9IsDepthFormat(ext->d3dFormat)) QfD3D9DefaultPoolRemove(raster);
            break;
        case qfRASTERTYPEZBUFFER:
            if (!allocated) return 1;
            QfD3D9DefaultPoolRemove(raster);
            // A borrowed device depth surface is cleared here, so the release at 474 skips it.
            if (ext->sharesDeviceDepth) ext->resource = nullptr;
            break;
        case qfRASTERTYPECAMERA:
            // The camera returns before the release at 474, so its resource is never released
            // here.
            QfD3D9DefaultPoolRemove(raster);
            // An other-window camera's surface belongs to its swap chain.
            ext->resource = nullptr;
            return 1;
        case qfRASTERTYPECAMERATEXTURE:
            if (!allocated) return 1;
            QfD3D9DefaultPoolRemove(raster);
            break;
        default:
            Fail(qfERRRASTERFORMAT, "Raster type not served");
            return 0;
    }
    if (ext->resource != nullptr) {
        // Z-buffers, camera textures and depth textures may still be bound as a render target or
        // depth stencil. They are swapped for the device's surfaces before the release.
        if (type == qfRASTERTYPEZBUFFER || type == qfRASTERTYPECAMERATEXTURE || QfD3D9IsDepthFormat(ext->d3dFormat)) {
            SurfacesUnbind(ext->resource, type);
        }
        ext->resource->Release();
    }
    ext->resource = nullptr;
    return 1;
}

int32_t QfD3D9TextureSetRaster(void* texture, void* raster, int32_t) {
    static_cast<QfTexture*>(texture)->raster = static_cast<QfRaster*>(raster);
    return 1;
}

// A subraster copies its parent's format fields but has no pixels of its own.
int32_t QfD3D9RasterSubRaster(void* sub, void* parentIn, int32_t) {
    auto* raster = static_cast<QfRaster*>(sub);
    auto* parent = static_cast<QfRaster*>(parentIn);
    raster->stride = parent->stride;
    raster->depth = parent->depth;
    raster->type = parent->type;
    raster->format = parent->format;
    raster->pixels = nullptr;
    return 1;
}

int32_t QfD3D9RasterGetMipLevels(void* out, void* in, int32_t) {
    QfRaster* top = QfD3D9TopRaster(static_cast<QfRaster*>(in));
    const int32_t type = QfD3D9RasterType(top);
    int32_t levels = 1;
    if (type == qfRASTERTYPENORMAL || type == qfRASTERTYPETEXTURE || type == qfRASTERTYPECAMERATEXTURE) {
        QfD3D9RasterExt* ext = QfD3D9RasterExtGet(top);
        if (ext->resource != nullptr) {
            // With a resource, the count is whatever Direct3D actually made.
            levels = static_cast<int32_t>(static_cast<IDirect3DBaseTexture9*>(ext->resource)->GetLevelCount());
        } else {
            // Without a resource, the count is the full chain of the longer side. For example,
            // 256x64 gives 256, 128, ... 1, which is 9 levels; a size of 0 gives 0.
            int32_t size = top->width > top->height ? top->width : top->height;
            levels = 0;
            if (size > 0) {
                levels = 1;
                while (size > 1) {
                    size >>= 1;
                    ++levels;
                }
            }
        }
    }
    *static_cast<int32_t*>(out) = levels;
    return 1;
}

// The core raster is made with DONTALLOCATE. The texture is then made here in the exact Direct3D
// format given.
QfRaster* QfD3D9RasterCreateInFormat(int32_t width, int32_t height, uint32_t format, int32_t flags) {
    const int32_t type = flags & qfRASTERTYPEMASK;
    // Normal rasters and Z-buffers never get mip flags.
    if (type == qfRASTERTYPENORMAL || type == qfRASTERTYPEZBUFFER) flags &= ~kBothMips;
    QfRaster* raster = QfRasterCreate(width, height, 0, flags | qfRASTERDONTALLOCATE);
    if (raster == nullptr) return nullptr;
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    const auto d3dFormat = static_cast<D3DFORMAT>(format);
    const bool cameraTexture = (type & 0x5) == 0x5;
    DWORD usage = 0;
    if ((flags & kBothMips) == kBothMips && QfD3D9AutoMipCheck(d3dFormat, cameraTexture, false)) {
        ext->mipCompression |= 0x01;
        usage = D3DUSAGE_AUTOGENMIPMAP;
    }
    D3DPOOL pool = D3DPOOL_MANAGED;
    bool ok = false;
    if (cameraTexture) {
        ok = QfD3D9RenderTargetFormatCheck(d3dFormat, false) != 0;
        usage |= D3DUSAGE_RENDERTARGET;
        pool = D3DPOOL_DEFAULT;
    } else if (!QfD3D9IsDepthFormat(format)) {
        ok = TexOk(d3dFormat);
    } else {
        ok = QfD3D9DepthTextureFormatCheck(d3dFormat) != 0;
        usage |= D3DUSAGE_DEPTHSTENCIL;
        pool = D3DPOOL_DEFAULT;
    }
    IDirect3DTexture9* texture = nullptr;
    // A failed check or failed creation destroys the raster and returns null. The MIPMAP flag asks
    // for the full chain.
    if (!ok || FAILED(QfD3D9Device.device->CreateTexture(width, height, (flags & qfRASTERFORMATMIPMAP) ? 0 : 1,
                                                         usage, d3dFormat, pool, &texture, nullptr))) {
        QfRasterDestroy(raster);
        return nullptr;
    }
    ext->resource = texture;
    // DONTALLOCATE is cleared so that destroy releases the texture. The code nibble is cleared and
    // then refilled below.
    raster->flags &= static_cast<uint8_t>(~qfRASTERDONTALLOCATE);
    raster->format &= 0xF0;
    ext->d3dFormat = format;
    // Formats from DXT1 to DXT5 set the compressed nibble 0x10. DXT1 gets no alpha and code 2; the
    // others get alpha and code 3.
    if (format >= MAKEFOURCC('D', 'X', 'T', '1') && format <= MAKEFOURCC('D', 'X', 'T', '5')) {
        ext->mipCompression |= 0x10;
        const bool dxt1 = format == MAKEFOURCC('D', 'X', 'T', '1');
        ext->hasAlpha = dxt1 ? 0 : 1;
        raster->format |= dxt1 ? 2 : 3;
        raster->depth = 16;
    } else if (format < 128) {
        const QfD3D9FormatInfo& info = QfD3D9FormatInfoGet(format);
        ext->hasAlpha = info.alpha;
        raster->depth = info.depth;
        raster->format |= static_cast<uint8_t>(info.rasterFormat >> 8);
        if (d3dFormat == D3DFMT_P8) {
            ext->palette = QfD3D9PaletteCreate();
            if (ext->palette == nullptr) {
                QfRasterDestroy(raster);
                return nullptr;
            }
        }
    }
    // Default-pool textures and palette textures are listed, so they can be rebuilt or have their
    // palette re-sent after a reset.
    if ((pool == D3DPOOL_DEFAULT || ext->palette != nullptr) && !QfD3D9DefaultPoolAdd(raster)) {
        QfRasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

int32_t QfD3D9RasterConvertToTrueColor(QfRaster* raster) {
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    // The pixels are read into a 32-bit image first, because the raster is destroyed before it is
    // made again.
    QfImage* image = QfImageCreate(raster->width, raster->height, 32);
    if (image == nullptr) return 0;
    if (QfImageAllocatePixels(image) == nullptr || !QfD3D9ImageGetFromRaster(image, raster, 0)) {
        QfImageDestroy(image);
        return 0;
    }
    const int32_t type = QfD3D9RasterType(raster);
    const bool cube = (ext->cube & 0x0F) != 0;
    auto passes = [&](D3DFORMAT f) {
        return type == qfRASTERTYPECAMERATEXTURE ? QfD3D9RenderTargetFormatCheck(f, cube) != 0
                                                 : QfD3D9TextureFormatCheck(f, cube) != 0;
    };
    int32_t chosen = 0;
    // With alpha the choice is 8888, then 4444, then 1555. Without alpha it is 888, else 565, each
    // checked as a render target for camera textures.
    if (ext->hasAlpha) {
        if (DisplayDepth() > 16 && passes(D3DFMT_A8R8G8B8)) {
            chosen = qfRASTERFORMAT8888;
        } else {
            chosen = passes(D3DFMT_A4R4G4B4) ? qfRASTERFORMAT4444 : qfRASTERFORMAT1555;
        }
    } else {
        chosen = DisplayDepth() > 16 && passes(D3DFMT_X8R8G8B8) ? qfRASTERFORMAT888 : qfRASTERFORMAT565;
    }
    // Destroy and create reuse the same struct, which keeps its width and height; the new raster
    // asks for device-made mips.
    QfD3D9RasterDestroy(nullptr, raster, 0);
    const int32_t ok = QfD3D9RasterCreate(nullptr, raster, type | chosen | kBothMips) &&
                       QfD3D9RasterSetFromImage(raster, image, 0);
    QfImageDestroy(image);
    return ok;
}

uint8_t QfD3D9TextureHasAlpha(const QfTexture* texture) {
    // A texture without a raster reports no alpha.
    return texture->raster != nullptr ? QfD3D9RasterExtGet(texture->raster)->hasAlpha : 0;
}

int32_t QfD3D9RasterIsCubeMap(QfRaster* raster) { return QfD3D9RasterExtGet(raster)->cube & 0x0F; }

// Only the high nibble counts as compression; it is set for DXT formats.
int32_t QfD3D9RasterIsCompressed(QfRaster* raster) {
    return (QfD3D9RasterExtGet(raster)->mipCompression & 0xF0) != 0 ? 1 : 0;
}
