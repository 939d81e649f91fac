#pragma once
// graphics/d3d9/rasters/ holds rasters as Direct3D resources, pixel conversion
// and native textures.
//
// Raster access and the driver's 2D raster toolkit: CPU locks of a raster's
// pixels (camera rasters and camera textures through a system-memory copy)
// and palette, the context raster, rendering one raster into the context
// (surface copy or a textured quad through immediate-mode 2D) and clears.
#include <cstdint>

#include "platform/d3d9/d3d9.h"

struct QfRaster;

// Standard functions (argument roles of the core's table). Lock mode: bit 0
// write, bit 1 read, bits 8-15 the mip level.
int32_t QfD3D9RasterLock(void* pixels, void* raster, int32_t lockMode);
int32_t QfD3D9RasterUnlock(void* out, void* raster, int32_t number);
int32_t QfD3D9RasterLockPalette(void* entries, void* raster, int32_t lockMode);
int32_t QfD3D9RasterUnlockPalette(void* out, void* raster, int32_t number);
int32_t QfD3D9RasterSetContext(void* out, void* raster, int32_t number);
// in: a QfD3D9Position (render, fast) or a QfD3D9Rectangle (scaled).
int32_t QfD3D9RasterRender(void* raster, void* position, int32_t number);
int32_t QfD3D9RasterRenderFast(void* raster, void* position, int32_t number);
int32_t QfD3D9RasterRenderScaled(void* raster, void* rectangle, int32_t number);
// in: a QfD3D9Rectangle; number: the pixel value.
int32_t QfD3D9RasterClearRect(void* out, void* rectangle, int32_t pixel);
int32_t QfD3D9RasterClear(void* out, void* in, int32_t pixel);

struct QfD3D9Position {
    int32_t x;
    int32_t y;
};
struct QfD3D9Rectangle {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The context raster (none at first; kept until replaced).
QfRaster* QfD3D9RasterContextGet();

// Copies the source raster's pixels into the context's surface at the
// destination rectangle (scaled or at the source's size). 1 when the
// Direct3D call succeeded.
int32_t QfD3D9RasterCopySurface(QfRaster* context, QfRaster* source, const QfD3D9Rectangle& destination,
                                bool scaled);
// Draws the source as a textured quad into a camera or camera-texture
// context. 1 when drawn; 0 when the device is lost or the draw failed.
int32_t QfD3D9RasterRenderQuad(QfRaster* context, QfRaster* source, const QfD3D9Rectangle& destination,
                               bool scaled, bool blend);
