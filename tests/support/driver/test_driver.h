#pragma once
// Headless test driver: fills the device block and the standard functions,
// records every call the core makes in order, can be told to refuse any of
// them, and serves rasters from system memory.
#include <cstdint>
#include <vector>

#include "graphics/core/driver/driver.h"

struct QfRaster;

enum class QfTestDriverCallKind {
    attach,    // QfD3D9DevicePluginAttach
    get,       // QfD3D9DeviceGet
    request,   // the system function; code = the request
    standard,  // a standard function; code = its index
};

struct QfTestDriverCall {
    QfTestDriverCallKind kind;
    int32_t code;
    void* out;
    void* in;
    int32_t number;
};

// Forgets calls, refusals and rasters, and restores the default set-up.
void QfTestDriverReset();
const std::vector<QfTestDriverCall>& QfTestDriverCalls();
void QfTestDriverClearCalls();

// Refusals: the call is recorded and answers 0.
void QfTestDriverRefuseAttach(bool refuse);
void QfTestDriverRefuseDeviceGet(bool refuse);  // no device block at all
void QfTestDriverRefuseRequest(int32_t request, bool refuse);
void QfTestDriverRefuseAllRequests(bool refuse);
void QfTestDriverRefuseStandardFunction(int32_t index, bool refuse);

// The driver's own device block (what request 4 copies into the instance).
QfDeviceBlock* QfTestDriverDeviceBlock();
// The device parameter the last open request received.
void* QfTestDriverOpenParameter();

// Subsystems and video modes the driver reports.
struct QfTestDriverSettings {
    std::vector<const char*> subSystems;
    std::vector<QfVideoMode> videoModes;
};
QfTestDriverSettings& QfTestDriverGetSettings();

// A copy of the last image handed to raster-from-image (locked or not),
// expanded to red, green, blue, alpha bytes; reset forgets it.
struct QfTestDriverImage {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> rgba;
    int32_t depth = 0;
    std::vector<uint8_t> palette;  // the image's palette entries (depths 4, 8)
};
const QfTestDriverImage& QfTestDriverLastImage();
// Every image handed to raster-from-image since reset, in order.
const std::vector<QfTestDriverImage>& QfTestDriverImages();
// Forgets the last image and the history (rasters stay): a caller that
// hands the driver images without end (a fuzz target) calls it per input.
void QfTestDriverForgetImages();
// Whether raster-from-image keeps the copies above (on after reset); a
// caller that never reads them turns it off to save the copying.
void QfTestDriverCaptureImages(bool capture);

// Rasters the driver currently serves.
int32_t QfTestDriverRasterCount();
// Pixels of one mip level of a raster (null when the raster or level is unknown).
uint8_t* QfTestDriverRasterLevel(const QfRaster* raster, int32_t level, int32_t* width,
                                 int32_t* height, int32_t* stride);

// Scripted answers of the raster-format query (standard function 9): while
// set, every query answers this size and depth, and format bits (the
// creation flags' bits 8-15, e.g. qfRASTERFORMATPAL8) ORed into the asked
// ones. Reset forgets it.
struct QfTestDriverRasterFormatAnswer {
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t formatFlags;
};
void QfTestDriverScriptRasterFormat(const QfTestDriverRasterFormatAnswer* answer);
// While above 0, rasters made with mip levels get this many (each side
// halving down to 1) instead of one per halving. Reset forgets it.
void QfTestDriverScriptMipLevelCount(int32_t count);

// Image from raster (standard function 6) fills a 32-bit image of a 32-bit
// raster's size from level 0; other images are left untouched.
// Raster from image (standard function 7) copies the image into the locked
// level: 32-bit levels take 32-bit images and palettised ones expanded
// through their palette; a locked level of another size than the image's is
// refused. An unlocked raster accepts any image without copying.
