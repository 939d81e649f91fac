#pragma once
// graphics/d3d9/rasters/ holds rasters as Direct3D resources, pixel conversion
// and native textures.
//
// Pixel conversion and the transfer of images to and from rasters: colours
// to and from pixels of every raster format, per-Direct3D-format packers and
// unpackers, the raster size the device can hold and the raster format that
// suits an image.
#include <cstdint>

#include "platform/d3d9/d3d9.h"

struct QfImage;
struct QfRaster;

// Four bytes R, G, B, A.
using QfD3D9PixelUnpacker = void (*)(uint8_t* colour, uint32_t pixel);
using QfD3D9PixelPacker = uint32_t (*)(const uint8_t* colour);

// Standard functions (argument roles of the core's table).
int32_t QfD3D9RGBToPixel(void* pixel, void* colour, int32_t formatFlags);
int32_t QfD3D9PixelToRGB(void* colour, void* pixel, int32_t formatFlags);
int32_t QfD3D9ImageFindRasterFormat(void* raster, void* image, int32_t flags);
int32_t QfD3D9ImageGetFromRaster(void* image, void* raster, int32_t number);
int32_t QfD3D9RasterSetFromImage(void* raster, void* image, int32_t number);

void QfD3D9RasterSizeFit(int32_t* width, int32_t* height, int32_t flags);
int32_t QfD3D9ImageRasterFormatChoose(const QfImage* image);
QfD3D9PixelUnpacker QfD3D9PixelUnpackerFind(uint32_t format);
QfD3D9PixelPacker QfD3D9PixelPackerFind(uint32_t format);
