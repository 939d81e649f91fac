#pragma once
// graphics/d3d9/rasters/ holds rasters as Direct3D resources, pixel conversion
// and native textures.
//
// Internal to the native-texture files: the shape of one stored level and
// the lock of one face and level of a raster's Direct3D texture, for
// compressed rasters too (the image-transfer locks refuse those).
#include <cstdint>

#include "graphics/core/rasters/raster.h"
#include "platform/d3d9/d3d9.h"

struct QfD3D9RasterExt;

struct QfD3D9NativeLevel {
    IDirect3DSurface9* surface;  // held with a reference while locked
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    uint32_t rowBytes;  // bytes of pixels (or 4x4 blocks) in one row
    uint32_t rows;      // rows of pixels, or of blocks for a compressed format
};

// Raster types whose resource is a texture (plain or cube), the only ones
// the writer stores: z-buffers and cameras hold surfaces.
inline bool QfD3D9NativeTypeHoldsTexture(int32_t type) {
    return type == qfRASTERTYPENORMAL || type == qfRASTERTYPETEXTURE || type == qfRASTERTYPECAMERATEXTURE;
}

// Bytes of one row of pixels (or of blocks) of a level of the format, and
// its row count; false for a format whose layout the driver does not know.
bool QfD3D9NativeLevelShape(D3DFORMAT format, uint32_t width, uint32_t height, uint32_t* rowBytes,
                            uint32_t* rows);

// Locks level `level` of the face the extension selects. The lock answered
// is checked: pixels present and a pitch that holds a row. False (nothing
// held) when the level is missing or cannot be locked.
bool QfD3D9NativeLevelLock(QfD3D9RasterExt* ext, int32_t level, bool forWriting, QfD3D9NativeLevel* out);
void QfD3D9NativeLevelUnlock(QfD3D9NativeLevel* level);
// The byte count a level is stored with: the locked pitch times the rows.
inline uint64_t QfD3D9NativeLevelStoredBytes(const QfD3D9NativeLevel& level) {
    return static_cast<uint64_t>(level.locked.Pitch) * level.rows;
}
