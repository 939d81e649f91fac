#pragma once
// graphics/core/images/ holds picture records, formats, resampling, palettes
// and their chunks.
//
// Area-averaging resampling of 32-bit images (raster sizes chosen by the
// driver, mip levels).
#include <cstdint>

struct QfImage;

// Fills the destination from the source, both 32-bit with pixels. Null with
// 0x80000016 for a size of 0 or below, or a scale factor beyond 65536
// (16.16 fixed point), 0x80000009 for another depth.
QfImage* QfImageResample(QfImage* destination, const QfImage* source);
// A new 32-bit image of the size from any image, or null.
QfImage* QfImageCreateResampled(const QfImage* image, int32_t width, int32_t height);
