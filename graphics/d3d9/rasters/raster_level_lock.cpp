// Level and palette locks of texture rasters for the image transfer. What a
// lock hands back is checked against the resource's level before any byte
// is touched: the level may be smaller than the raster says (sizes fitted
// to the device), and a pitch or pointer the device answers is not trusted.
#include <cstdint>

#include "graphics/core/engine/error.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/rasters/raster.h"

// Locks one mip level of a texture raster, or of a sub-raster through its top raster, for pixel
// access and unlocks it, and does the same for the raster's palette. QfD3D9TextureLevelSurface
// fetches the level's surface with a reference, from a cube face when the low nibble of ext->cube
// is set, the face coming from its high nibble. A level lock keeps that reference in the top
// raster's extension until the unlock releases it, so each top raster holds at most one locked
// level at a time. While locked, the raster's width, height, stride and pixels describe the locked
// level, and the unlock puts the saved size back. Palette locks hand out the extension's palette
// entries and push them to the device on unlock only after a write lock.
IDirect3DSurface9* QfD3D9TextureLevelSurface(QfD3D9RasterExt* ext, int32_t level) {
    IDirect3DSurface9* surface = nullptr;
    if (ext->resource == nullptr) return nullptr;
    HRESULT hr;
    if (ext->cube & 0x0F) {
        hr = static_cast<IDirect3DCubeTexture9*>(ext->resource)
                 ->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(ext->cube >> 4), static_cast<UINT>(level), &surface);
    } else {
        hr = static_cast<IDirect3DTexture9*>(ext->resource)->GetSurfaceLevel(static_cast<UINT>(level), &surface);
    }
    return SUCCEEDED(hr) ? surface : nullptr;
}

namespace {

// Only normal and texture rasters have levels to lock; any other type gets null, which the lock
// reports as not lockable.
IDirect3DSurface9* LevelSurface(QfRaster* top, QfD3D9RasterExt* ext, int32_t level) {
    const int32_t type = QfD3D9RasterType(top);
    if (type != qfRASTERTYPENORMAL && type != qfRASTERTYPETEXTURE) return nullptr;
    return QfD3D9TextureLevelSurface(ext, level);
}

}  // namespace

uint8_t* QfD3D9RasterLevelLock(QfRaster* raster, int32_t level, int32_t lockMode) {
    QfRaster* top = QfD3D9TopRaster(raster);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(top);
    // The lock state lives on the top raster, so while any raster sharing it holds a lock, or the
    // top raster's mipCompression high nibble is set, a new lock fails.
    if (ext->lockedSurface != nullptr || (ext->mipCompression & 0xF0)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERLOCK, "Raster already locked or compressed"));
        return nullptr;
    }
    IDirect3DSurface9* surface = LevelSurface(top, ext, level);
    if (surface == nullptr) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERLOCK, "Raster cannot be locked"));
        return nullptr;
    }
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    // A read-only lock also asks the device not to mark the level dirty.
    const DWORD flags = D3DLOCK_NOSYSLOCK |
                        ((lockMode & qfRASTERLOCKWRITE) ? 0 : D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE);
    if (FAILED(surface->GetDesc(&desc)) || FAILED(surface->LockRect(&locked, nullptr, flags))) {
        surface->Release();
        QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERLOCK, "Raster cannot be locked"));
        return nullptr;
    }
    // Unlisted formats have depth 0 in formatTable, so bytesPerPixel is 0 and the fit test below
    // refuses them.
    const int64_t bytesPerPixel = QfD3D9FormatInfoGet(desc.Format).depth / 8;
    const int64_t rowBytes = static_cast<int64_t>(desc.Width) * bytesPerPixel;
    const int64_t total = static_cast<int64_t>(locked.Pitch) * desc.Height;
    // The raster's own size (and a sub-raster's place) must lie inside the
    // level, row bytes inside the pitch, and the whole inside 32 bits.
    const int64_t right = static_cast<int64_t>(raster->xOffset) + raster->width;
    const int64_t bottom = static_cast<int64_t>(raster->yOffset) + raster->height;
    const bool fits = locked.pBits != nullptr && bytesPerPixel > 0 && locked.Pitch >= rowBytes &&
                      total <= INT32_MAX && raster->xOffset >= 0 && raster->yOffset >= 0;
    if (!fits) {
        surface->UnlockRect();
        surface->Release();
        QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERLOCK, "Locked level does not hold the raster"));
        return nullptr;
    }
    // The size is saved for the unlock; a top raster takes the level's own size, so a level the
    // device made 64 by 64 reads as 64 by 64 until the unlock.
    raster->savedWidth = raster->width;
    raster->savedHeight = raster->height;
    if (raster == top) {
        raster->width = static_cast<int32_t>(desc.Width);
        raster->height = static_cast<int32_t>(desc.Height);
    } else if (right > desc.Width || bottom > desc.Height) {
        // A sub-raster reaching past the level is cut to it.
        raster->width = static_cast<int32_t>(right > desc.Width ? desc.Width - raster->xOffset : raster->width);
        // Each edge is cut alone: xOffset 48 and width 32 on a level 64 wide give right 80 and so
        // a width of 16, while a height that fits stays as it is.
        raster->height = static_cast<int32_t>(bottom > desc.Height ? desc.Height - raster->yOffset : raster->height);
    }
    ext->lockedSurface = surface;
    ext->lockedRect = locked;
    ext->lockedLevel = static_cast<uint8_t>(level);
    raster->stride = locked.Pitch;
    // A sub-raster's pointer starts at its place in the level: yOffset 2, xOffset 4, a pitch of
    // 256 and 4 bytes per pixel put it 528 bytes in.
    raster->pixels = static_cast<uint8_t*>(locked.pBits) +
                     (raster == top ? 0 : raster->yOffset * static_cast<int64_t>(locked.Pitch) +
                                              raster->xOffset * bytesPerPixel);
    raster->privateFlags |= (lockMode & qfRASTERLOCKWRITE) ? qfRASTERLOCKEDWRITE : 0;
    raster->privateFlags |= (lockMode & qfRASTERLOCKREAD) ? qfRASTERLOCKEDREAD : 0;
    // The sub-raster's own extension records the level too; the unlock clears both.
    if (raster != top) QfD3D9RasterExtGet(raster)->lockedLevel = static_cast<uint8_t>(level);
    return raster->pixels;
}

void QfD3D9RasterLevelUnlock(QfRaster* raster) {
    QfRaster* top = QfD3D9TopRaster(raster);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(top);
    // With nothing locked on the top raster, the unlock leaves the raster as it is.
    if (ext->lockedSurface == nullptr) return;
    ext->lockedSurface->UnlockRect();
    ext->lockedSurface->Release();
    ext->lockedSurface = nullptr;
    ext->lockedRect = {};
    ext->lockedLevel = qfD3D9NOLOCKEDLEVEL;
    QfD3D9RasterExtGet(raster)->lockedLevel = qfD3D9NOLOCKEDLEVEL;
    raster->width = raster->savedWidth;
    raster->height = raster->savedHeight;
    raster->pixels = nullptr;
    raster->privateFlags &= static_cast<uint8_t>(~(qfRASTERLOCKEDREAD | qfRASTERLOCKEDWRITE));
}

// Hands out the top raster's palette entries themselves, and returns null with no flags set when
// there is no palette.
uint8_t* QfD3D9RasterPaletteLock(QfRaster* raster, int32_t lockMode) {
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(QfD3D9TopRaster(raster));
    if (ext->palette == nullptr) return nullptr;
    raster->palette = reinterpret_cast<uint8_t*>(ext->palette->entries);
    raster->privateFlags |= qfRASTERPALETTELOCKED;
    if (lockMode & qfRASTERLOCKWRITE) raster->privateFlags |= qfRASTERPALETTELOCKEDWRITE;
    return raster->palette;
}

void QfD3D9RasterPaletteUnlock(QfRaster* raster) {
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(QfD3D9TopRaster(raster));
    // The entries go back to the device only after a write lock and while a device exists; the
    // palette pointer and both flags are cleared either way.
    if (ext->palette != nullptr && (raster->privateFlags & qfRASTERPALETTELOCKEDWRITE) &&
        QfD3D9Device.device != nullptr) {
        QfD3D9Device.device->SetPaletteEntries(ext->palette->number, ext->palette->entries);
    }
    raster->palette = nullptr;
    raster->privateFlags &= static_cast<uint8_t>(~(qfRASTERPALETTELOCKED | qfRASTERPALETTELOCKEDWRITE));
}
