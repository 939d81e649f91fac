// One face and level of a native texture, locked directly on its surface.
#include "graphics/d3d9/rasters/native_texture_level.h"

#include "graphics/d3d9/rasters/raster.h"

bool QfD3D9NativeLevelShape(D3DFORMAT format, uint32_t width, uint32_t height, uint32_t* rowBytes,
                            uint32_t* rows) {
    const auto code = static_cast<uint32_t>(format);
    // DXT formats are shaped in 4x4 blocks of 8 bytes (DXT1) or 16 bytes. DXT1 at 10x6 gives
    // ((10+3)/4) x 8 = 24 row bytes and (6+3)/4 = 2 rows.
    switch (format) {
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: {
            // Rows of 4x4 blocks; a partial block row still takes a whole one.
            const uint32_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
            *rowBytes = ((width + 3) / 4) * blockBytes;
            *rows = (height + 3) / 4;
            return true;
        }
        default: break;
    }
    const uint32_t depth = QfD3D9FormatInfoGet(code).depth;
    // A format with unknown depth, or a depth that is not whole bytes, is refused.
    if (depth == 0 || depth % 8 != 0) return false;
    *rowBytes = width * (depth / 8);
    *rows = height;
    return true;
}

bool QfD3D9NativeLevelLock(QfD3D9RasterExt* ext, int32_t level, bool forWriting, QfD3D9NativeLevel* out) {
    *out = QfD3D9NativeLevel{};
    IDirect3DSurface9* surface = QfD3D9TextureLevelSurface(ext, level);
    if (surface == nullptr) return false;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    // Reading locks read-only without marking the surface dirty; writing locks with no flags.
    const DWORD flags = forWriting ? 0 : D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE;
    if (FAILED(surface->GetDesc(&desc))) {
        surface->Release();
        return false;
    }
    uint32_t rowBytes = 0, rows = 0;
    if (!QfD3D9NativeLevelShape(desc.Format, desc.Width, desc.Height, &rowBytes, &rows) ||
        FAILED(surface->LockRect(&locked, nullptr, flags))) {
        surface->Release();
        return false;
    }
    // The pitch must cover rowBytes, so every row copy stays inside its locked row.
    if (locked.pBits == nullptr || locked.Pitch < 0 || static_cast<uint32_t>(locked.Pitch) < rowBytes) {
        surface->UnlockRect();
        surface->Release();
        return false;
    }
    *out = QfD3D9NativeLevel{surface, desc, locked, rowBytes, rows};
    return true;
}

void QfD3D9NativeLevelUnlock(QfD3D9NativeLevel* level) {
    // A null surface returns at once, so a second unlock, or an unlock after a failed lock, does
    // nothing.
    if (level->surface == nullptr) return;
    level->surface->UnlockRect();
    level->surface->Release();
    level->surface = nullptr;
}
