// CPU access to a raster's pixels and palette. Texture levels are locked in
// place; camera rasters and camera textures live in video memory and are
// locked through a system-memory copy, written back at unlock.
#include "graphics/d3d9/rasters/raster_access.h"

#include "graphics/core/engine/error.h"
#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/rasters/raster.h"

namespace {

// One raster pointer, set by QfD3D9RasterSetContext and returned as is by QfD3D9RasterContextGet.
QfRaster* context = nullptr;

void LockRefused(const char* why) { QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERLOCK, "%s", why)); }

// The surface a camera raster shows: its swap chain's back buffer, else the
// device's; with a reference.
IDirect3DSurface9* CameraSurface(QfD3D9RasterExt* ext) {
    // Returns a surface with a reference the caller must release, or null when the swap chain has
    // no back buffer or the device holds none.
    IDirect3DSurface9* surface = nullptr;
    if (ext->swapChain != nullptr) {
        if (FAILED(ext->swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface))) return nullptr;
        return surface;
    }
    surface = QfD3D9Device.backBuffer;
    if (surface != nullptr) surface->AddRef();
    return surface;
}

// A top raster is its own parent, the same test QfD3D9TopRaster uses.
bool IsSubRaster(const QfRaster* raster) { return raster->parent != raster; }

// The rectangle in the parent's coordinates: offset (16, 8) with size 32x32 gives {16, 8, 48, 40}.
RECT RasterRect(const QfRaster* raster) {
    return RECT{raster->xOffset, raster->yOffset, raster->xOffset + raster->width, raster->yOffset + raster->height};
}

// A size at a mip level, at least 1 (the level comes from the caller's lock
// mode and may be past every bit of the size).
int32_t LevelSize(int32_t size, int32_t level) {
    // Shifts by 31 or more would be undefined, so such levels give 0 and then 1. Size 256 at level
    // 3 gives 32, and size 4 at level 5 gives 1.
    const int32_t shifted = level < 31 ? size >> level : 0;
    return shifted > 0 ? shifted : 1;
}

// Camera and camera texture: a system-memory copy of the source, filled
// from it when reading, locked in place of the video-memory surface.
int32_t CopyLock(QfRaster* raster, QfRaster* top, QfD3D9RasterExt* ext, int32_t lockMode, int32_t level) {
    // Fetches the source, makes a system-memory surface of the same size and format, fills it only
    // for reads, and locks it. The copy stays in the extension until CopyUnlock writes it back.
    IDirect3DDevice9* device = QfD3D9Device.device;
    const bool camera = QfD3D9RasterType(top) == qfRASTERTYPECAMERA;
    IDirect3DSurface9* source = camera ? CameraSurface(ext) : QfD3D9TextureLevelSurface(ext, level);
    // A source found without a device is released before refusing.
    if (source == nullptr || device == nullptr) {
        if (source != nullptr) source->Release();
        LockRefused("Raster cannot be locked");
        return 0;
    }
    D3DSURFACE_DESC desc{};
    IDirect3DSurface9* copy = nullptr;
    HRESULT hr = source->GetDesc(&desc);
    if (SUCCEEDED(hr)) {
        hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                 nullptr);
    }
    // A write-only lock leaves the copy unfilled, and the whole locked area is later written back
    // over the source.
    if (SUCCEEDED(hr) && (lockMode & qfRASTERLOCKREAD)) hr = device->GetRenderTargetData(source, copy);
    // The source is released now; CopyUnlock fetches the surface again.
    source->Release();
    // The locked rectangle must lie inside the copy.
    const RECT rect = RasterRect(raster);
    // A sub-raster's rectangle, or a top raster's own size, must fit the copy, or the lock fails.
    const bool inside = rect.left >= 0 && rect.top >= 0 && rect.right <= static_cast<LONG>(desc.Width) &&
                        rect.bottom <= static_cast<LONG>(desc.Height);
    D3DLOCKED_RECT locked{};
    // Locks without write access add read-only and no-dirty-update.
    const DWORD flags = D3DLOCK_NOSYSLOCK |
                        ((lockMode & qfRASTERLOCKWRITE) ? 0 : D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE);
    // A sub-raster locks only its rectangle; a top raster locks the whole copy.
    if (SUCCEEDED(hr) && (!inside || FAILED(copy->LockRect(&locked, IsSubRaster(raster) ? &rect : nullptr, flags)) ||
                          locked.pBits == nullptr)) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        if (copy != nullptr) copy->Release();
        LockRefused("Raster cannot be locked");
        return 0;
    }
    // The full size is saved and the level size takes its place until unlock.
    raster->savedWidth = raster->width;
    raster->savedHeight = raster->height;
    raster->width = LevelSize(raster->width, level);
    raster->height = LevelSize(raster->height, level);
    raster->stride = locked.Pitch;
    raster->pixels = static_cast<uint8_t*>(locked.pBits);
    // A non-null locked surface also stops a second lock of the same top raster.
    ext->lockedSurface = copy;
    ext->lockedRect = locked;
    ext->lockedLevel = static_cast<uint8_t>(level);
    raster->privateFlags |= (lockMode & qfRASTERLOCKREAD) ? qfRASTERLOCKEDREAD : 0;
    raster->privateFlags |= (lockMode & qfRASTERLOCKWRITE) ? qfRASTERLOCKEDWRITE : 0;
    return 1;
}

// Lower levels rebuilt from a written level 0 when the format asks for
// automatic mips the device does not make.
void MipsRebuild(QfRaster* raster, QfD3D9RasterExt* ext, bool written, int32_t level) {
    // Runs only after level 0 was written, when the format asks for automatic mips and the device
    // makes none.
    if (!written || level != 0 || !(raster->format & qfRASTERFORMATBYTEAUTOMIPMAP) || (ext->mipCompression & 0x0F)) {
        return;
    }
    // The extension is marked as having no locked level before the mips are generated.
    ext->lockedLevel = qfD3D9NOLOCKEDLEVEL;
    QfTextureGenerateMipmaps(raster, nullptr);
}

// Restores the saved size first, so the rectangle used for the write-back matches the one locked.
int32_t CopyUnlock(QfRaster* raster, QfRaster* top, QfD3D9RasterExt* ext, bool written, int32_t level) {
    IDirect3DSurface9* copy = ext->lockedSurface;
    raster->width = raster->savedWidth;
    raster->height = raster->savedHeight;
    raster->stride = 0;
    raster->pixels = nullptr;
    // The copy is unlocked before it is used as the update source.
    copy->UnlockRect();
    int32_t answer = 1;
    if (written) {
        const bool camera = QfD3D9RasterType(top) == qfRASTERTYPECAMERA;
        IDirect3DSurface9* target = camera ? CameraSurface(ext) : QfD3D9TextureLevelSurface(ext, level);
        if (target == nullptr || QfD3D9Device.device == nullptr) {
            answer = 0;
        } else {
            const RECT rect = RasterRect(raster);
            const POINT at{rect.left, rect.top};
            const bool sub = IsSubRaster(raster);
            // A sub-raster writes back only its rectangle, to the same point in the target; a top
            // raster writes back the whole copy.
            answer = SUCCEEDED(QfD3D9Device.device->UpdateSurface(copy, sub ? &rect : nullptr, target,
                                                                  sub ? &at : nullptr));
        }
        if (target != nullptr) target->Release();
    }
    // The copy is released and the lock state cleared even when the write-back fails.
    copy->Release();
    ext->lockedSurface = nullptr;
    ext->lockedRect = {};
    raster->privateFlags &= static_cast<uint8_t>(~(qfRASTERLOCKEDREAD | qfRASTERLOCKEDWRITE));
    // Only camera textures rebuild mips; camera rasters have no levels.
    if (QfD3D9RasterType(top) == qfRASTERTYPECAMERATEXTURE) MipsRebuild(raster, ext, written, level);
    ext->lockedLevel = qfD3D9NOLOCKEDLEVEL;
    return answer;
}

// Only these raster types have palettes to lock.
bool PaletteType(int32_t type) {
    return type == qfRASTERTYPENORMAL || type == qfRASTERTYPETEXTURE || type == qfRASTERTYPECAMERATEXTURE;
}

}  // namespace

QfRaster* QfD3D9RasterContextGet() { return context; }

// The other arguments are ignored, and the call always succeeds.
int32_t QfD3D9RasterSetContext(void*, void* raster, int32_t) {
    context = static_cast<QfRaster*>(raster);
    return 1;
}

// The mip level comes from bits 8 to 15 of the lock mode, so 0x0300 asks for level 3. A non-null
// pixel pointer means the raster is already locked.
int32_t QfD3D9RasterLock(void* pixelsOut, void* in, int32_t lockMode) {
    auto* raster = static_cast<QfRaster*>(in);
    if (raster == nullptr || raster->pixels != nullptr) {
        LockRefused("Raster already locked");
        return 0;
    }
    QfRaster* top = QfD3D9TopRaster(raster);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(top);
    const int32_t level = (lockMode >> 8) & 0xFF;
    const int32_t type = QfD3D9RasterType(top);
    int32_t ok = 0;
    if (type == qfRASTERTYPENORMAL || type == qfRASTERTYPETEXTURE) {
        // A missing resource returns 0 without recording an error.
        if (ext->resource == nullptr) return 0;
        ok = QfD3D9RasterLevelLock(raster, level, lockMode) != nullptr;
    } else if (type == qfRASTERTYPECAMERA || type == qfRASTERTYPECAMERATEXTURE) {
        if (type == qfRASTERTYPECAMERATEXTURE && ext->resource == nullptr) return 0;
        // The copy belongs to the top raster, so two sub-rasters of one camera cannot be locked at
        // once.
        if (ext->lockedSurface != nullptr) {
            LockRefused("Raster already locked");
            return 0;
        }
        ok = CopyLock(raster, top, ext, lockMode, level);
    } else {
        LockRefused("Raster type cannot be locked");
        return 0;
    }
    // The pixel pointer is returned only when the caller asks for it.
    if (ok && pixelsOut != nullptr) *static_cast<uint8_t**>(pixelsOut) = raster->pixels;
    return ok;
}

// The unlock gets no lock mode, so the level comes from the extension and the write flag from the
// raster.
int32_t QfD3D9RasterUnlock(void*, void* in, int32_t) {
    auto* raster = static_cast<QfRaster*>(in);
    if (raster == nullptr || raster->pixels == nullptr) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERNOTLOCKED, "Raster not locked"));
        return 0;
    }
    QfRaster* top = QfD3D9TopRaster(raster);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(top);
    const bool written = (raster->privateFlags & qfRASTERLOCKEDWRITE) != 0;
    const int32_t level = ext->lockedLevel;
    const int32_t type = QfD3D9RasterType(top);
    if (type == qfRASTERTYPECAMERA || type == qfRASTERTYPECAMERATEXTURE) {
        return CopyUnlock(raster, top, ext, written, level);
    }
    QfD3D9RasterLevelUnlock(raster);
    // The stride is reset here, and mips are rebuilt only after the level is unlocked.
    raster->stride = 0;
    MipsRebuild(raster, ext, written, level);
    return 1;
}

// Succeeds even when the raster has no palette: the entries pointer is null, and the lock flags
// are set so that unlocking stays paired.
int32_t QfD3D9RasterLockPalette(void* entriesOut, void* in, int32_t lockMode) {
    auto* raster = static_cast<QfRaster*>(in);
    if (raster == nullptr || !PaletteType(QfD3D9RasterType(QfD3D9TopRaster(raster)))) {
        LockRefused("Raster palette cannot be locked");
        return 0;
    }
    if (QfD3D9RasterPaletteLock(raster, lockMode) == nullptr) {
        // No palette: locked all the same, with no entries.
        raster->palette = nullptr;
        raster->privateFlags |= qfRASTERPALETTELOCKED;
        if (lockMode & qfRASTERLOCKWRITE) raster->privateFlags |= qfRASTERPALETTELOCKEDWRITE;
    }
    // The entries pointer is optional and may be null.
    if (entriesOut != nullptr) *static_cast<uint8_t**>(entriesOut) = raster->palette;
    return 1;
}

// Any palette-capable raster is passed on to the palette unlock, and the call returns 1.
int32_t QfD3D9RasterUnlockPalette(void*, void* in, int32_t) {
    auto* raster = static_cast<QfRaster*>(in);
    if (raster == nullptr || !PaletteType(QfD3D9RasterType(QfD3D9TopRaster(raster)))) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERNOTLOCKED, "Raster palette cannot be unlocked"));
        return 0;
    }
    QfD3D9RasterPaletteUnlock(raster);
    return 1;
}
