#pragma once
// Shared between the pieces of the headless test driver.
#include <cstdint>

namespace qf_test_driver {

// Standard functions serving rasters from system memory.
int32_t RasterCreate(void* out, void* in, int32_t number);
int32_t RasterDestroy(void* out, void* in, int32_t number);
int32_t RasterLock(void* out, void* in, int32_t number);
int32_t RasterUnlock(void* out, void* in, int32_t number);
int32_t RasterLockPalette(void* out, void* in, int32_t number);
int32_t RasterUnlockPalette(void* out, void* in, int32_t number);
int32_t RasterGetMipLevels(void* out, void* in, int32_t number);
// Image conversions: accepted without touching pixels; the format query
// fills the raster record as a create would.
int32_t ImageFromRaster(void* out, void* in, int32_t number);
int32_t RasterFromImage(void* out, void* in, int32_t number);
int32_t ImageFindRasterFormat(void* out, void* in, int32_t number);
void ForgetRasters();
// Immediate-mode 3D nodes: back to their defaults.
void ForgetIm3D();

}  // namespace qf_test_driver
