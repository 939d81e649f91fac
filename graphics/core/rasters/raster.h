#pragma once
// graphics/core/rasters/ holds the engine's rasters, made and locked through
// the driver.
//
// Rasters: driver-backed pixel surfaces. The core keeps this small
// device-independent record; the driver does the rest through the standard
// functions and its own raster extension.
#include <cstdint>

struct QfRaster {
    QfRaster* parent;   // the raster whose memory this one uses; itself at top level
    uint8_t* pixels;    // set by the driver while a level is locked
    uint8_t* palette;   // set by the driver while the palette is locked
    int32_t width;
    int32_t height;
    int32_t depth;      // bits per pixel
    int32_t stride;     // bytes per row of the locked level
    int16_t xOffset;
    int16_t yOffset;
    uint8_t type;
    uint8_t flags;         // bits 3-7 of the creation flags
    uint8_t privateFlags;  // driver-owned lock state
    uint8_t format;        // format code in bits 0-3, plus the qfRASTERFORMATBYTE* bits
    // Kept by the driver for sub-rasters and locks.
    int32_t savedWidth;
    int32_t savedHeight;
    uint8_t* savedPixels;
    int32_t savedStride;
};

// Raster types (creation flags bits 0-2) and the don't-allocate creation flag.
constexpr int32_t qfRASTERTYPENORMAL = 0;
constexpr int32_t qfRASTERTYPEZBUFFER = 1;
constexpr int32_t qfRASTERTYPECAMERA = 2;
constexpr int32_t qfRASTERTYPETEXTURE = 4;
constexpr int32_t qfRASTERTYPECAMERATEXTURE = 5;
constexpr int32_t qfRASTERTYPEMASK = 0x7;
constexpr int32_t qfRASTERDONTALLOCATE = 0x80;  // creation flag: the driver attaches memory later

// Format flags (format code << 8, plus the bits above the code).
constexpr int32_t qfRASTERFORMATDEFAULT = 0x000;
constexpr int32_t qfRASTERFORMAT1555 = 0x100;
constexpr int32_t qfRASTERFORMAT565 = 0x200;
constexpr int32_t qfRASTERFORMAT4444 = 0x300;
constexpr int32_t qfRASTERFORMATLUM8 = 0x400;
constexpr int32_t qfRASTERFORMAT8888 = 0x500;
constexpr int32_t qfRASTERFORMAT888 = 0x600;
constexpr int32_t qfRASTERFORMAT16 = 0x700;
constexpr int32_t qfRASTERFORMAT24 = 0x800;
constexpr int32_t qfRASTERFORMAT32 = 0x900;
constexpr int32_t qfRASTERFORMAT555 = 0xA00;
constexpr int32_t qfRASTERFORMATPIXELFORMATMASK = 0xF00;
constexpr int32_t qfRASTERFORMATAUTOMIPMAP = 0x1000;
constexpr int32_t qfRASTERFORMATPAL8 = 0x2000;
constexpr int32_t qfRASTERFORMATPAL4 = 0x4000;
constexpr int32_t qfRASTERFORMATMIPMAP = 0x8000;

// The same bits as they sit in the raster's format byte.
constexpr uint8_t qfRASTERFORMATBYTEAUTOMIPMAP = 0x10;
constexpr uint8_t qfRASTERFORMATBYTEPAL8 = 0x20;
constexpr uint8_t qfRASTERFORMATBYTEPAL4 = 0x40;
constexpr uint8_t qfRASTERFORMATBYTEMIPMAP = 0x80;

// Lock modes.
constexpr int32_t qfRASTERLOCKWRITE = 0x1;
constexpr int32_t qfRASTERLOCKREAD = 0x2;
constexpr int32_t qfRASTERLOCKNOFETCH = 0x4;  // the old contents are not needed

// Private-flag bits the driver keeps.
constexpr uint8_t qfRASTERGAMMACORRECTED = 0x01;
constexpr uint8_t qfRASTERLOCKEDREAD = 0x02;
constexpr uint8_t qfRASTERLOCKEDWRITE = 0x04;
constexpr uint8_t qfRASTERPALETTELOCKED = 0x08;
constexpr uint8_t qfRASTERPALETTELOCKEDWRITE = 0x10;

struct QfImage;
struct QfPluginRegistry;

// Rasters are created, locked and shown through the driver's standard
// functions; a refusal makes the operation answer null (or -1 for levels).
QfRaster* QfRasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags);
int32_t QfRasterDestroy(QfRaster* raster);
// lockMode: qfRASTERLOCK* bits.
uint8_t* QfRasterLock(QfRaster* raster, uint8_t level, int32_t lockMode);
QfRaster* QfRasterUnlock(QfRaster* raster);
uint8_t* QfRasterLockPalette(QfRaster* raster, int32_t lockMode);
QfRaster* QfRasterUnlockPalette(QfRaster* raster);
int32_t QfRasterGetNumLevels(QfRaster* raster);
QfRaster* QfRasterShow(QfRaster* raster, void* deviceParameter, uint32_t flags);
QfRaster* QfRasterSetFromImage(QfRaster* raster, QfImage* image);
QfImage* QfImageSetFromRaster(QfImage* image, QfRaster* raster);
// format out := (format byte << 8) | type of the raster the driver would make.
QfImage* QfImageFindRasterFormat(QfImage* image, int32_t flags, int32_t* width, int32_t* height,
                                 int32_t* depth, int32_t* format);
QfRaster* QfRasterGetCurrentContext();
int32_t QfRasterRegisterPlugin(int32_t size, int32_t pluginId,
                               void* (*constructor)(void* object, int32_t offset, int32_t size),
                               void* (*destructor)(void* object, int32_t offset, int32_t size),
                               void* (*copy)(void* destination, const void* source,
                                             int32_t offset, int32_t size));

extern QfPluginRegistry QfRasterRegistry;
