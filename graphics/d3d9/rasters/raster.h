#pragma once
// graphics/d3d9/rasters/ holds rasters as Direct3D resources, pixel conversion
// and native textures.
//
// Engine rasters as Direct3D resources: the driver's extension of every
// raster, its palettes, the two format tables, the choice of a format the
// device serves, creation and destruction, and the rasters rebuilt around a
// device reset.
#include <cstdint>

#include "graphics/core/rasters/raster.h"
#include "platform/d3d9/d3d9.h"

// The driver's extension of every raster (plug-in 0x40C).
struct QfD3D9RasterExt {
    IDirect3DResource9* resource;  // texture, cube texture or surface, by type
    struct QfD3D9Palette* palette;  // of a P8 texture, else null
    uint8_t hasAlpha;
    uint8_t cube;             // low nibble: cube map; high nibble: face used as target
    uint8_t mipCompression;   // low nibble: device-made mips; high nibble: compressed
    uint8_t lockedLevel;      // 255 when none
    IDirect3DSurface9* lockedSurface;
    D3DLOCKED_RECT lockedRect;
    uint32_t d3dFormat;
    IDirect3DSwapChain9* swapChain;  // camera rasters on another window
    HWND window;                     // that window; set while the raster belongs to it
    uint8_t sharesDeviceDepth;       // a z-buffer whose resource is the device's depth surface
};

constexpr int32_t qfD3D9RASTERPLUGINID = 0x40C;
constexpr uint8_t qfD3D9NOLOCKEDLEVEL = 255;

struct QfD3D9Palette {
    PALETTEENTRY entries[256];
    uint32_t number;  // under which the device knows the palette
};

// Entry of the raster-format table (format codes 0-10).
struct QfD3D9RasterFormatInfo {
    D3DFORMAT format;
    int32_t depth;
    int32_t alpha;
};
// Entry of the Direct3D-format table (formats below 128).
struct QfD3D9FormatInfo {
    uint8_t alpha;
    uint8_t depth;
    uint16_t rasterFormat;  // engine format flags
};

extern const QfD3D9RasterFormatInfo QfD3D9RasterFormats[11];
// Filled at attach; zero for formats not listed and at and above 128.
const QfD3D9FormatInfo& QfD3D9FormatInfoGet(uint32_t format);

// The extension of a raster (offset kept driver-wide).
QfD3D9RasterExt* QfD3D9RasterExtGet(QfRaster* raster);
inline QfRaster* QfD3D9TopRaster(QfRaster* raster) {
    while (raster->parent != raster) raster = raster->parent;
    return raster;
}
inline int32_t QfD3D9RasterType(const QfRaster* raster) { return raster->type & qfRASTERTYPEMASK; }
inline int32_t QfD3D9RasterFormatCode(const QfRaster* raster) { return raster->format & 0x0F; }
// Depth formats are the Direct3D formats 70 to 80.
inline bool QfD3D9IsDepthFormat(uint32_t format) { return format >= 70 && format <= 80; }
// A window's client width and height; false when it cannot be read.
bool QfD3D9WindowClientSize(HWND window, int32_t* width, int32_t* height);

int32_t QfD3D9RasterPluginAttach();
int32_t QfD3D9RasterFormatResolve(int32_t type, int32_t formatFlags);
int32_t QfD3D9RasterFormatSet(QfRaster* raster, int32_t flags);

// Standard functions (argument roles of the core's table).
int32_t QfD3D9RasterCreate(void* out, void* raster, int32_t flags);
int32_t QfD3D9RasterDestroy(void* out, void* raster, int32_t number);
int32_t QfD3D9TextureSetRaster(void* texture, void* raster, int32_t number);
int32_t QfD3D9RasterSubRaster(void* subRaster, void* parent, int32_t number);
int32_t QfD3D9RasterGetMipLevels(void* out, void* raster, int32_t number);

QfRaster* QfD3D9RasterCreateInFormat(int32_t width, int32_t height, uint32_t format, int32_t flags);
int32_t QfD3D9RasterConvertToTrueColor(QfRaster* raster);
uint8_t QfD3D9TextureHasAlpha(const struct QfTexture* texture);
int32_t QfD3D9RasterIsCubeMap(QfRaster* raster);
int32_t QfD3D9RasterIsCompressed(QfRaster* raster);

// Device checks against the adapter's current display format.
int32_t QfD3D9TextureFormatCheck(D3DFORMAT format, bool cube);
int32_t QfD3D9RenderTargetFormatCheck(D3DFORMAT format, bool cube);
int32_t QfD3D9DepthTextureFormatCheck(D3DFORMAT format);
int32_t QfD3D9DepthSurfaceFormatCheck(D3DFORMAT format);
int32_t QfD3D9AutoMipCheck(D3DFORMAT format, bool renderTarget, bool cube);

// Default-pool list and palette numbers, with the device's start and stop.
int32_t QfD3D9RasterStart();
void QfD3D9RasterStop();
int32_t QfD3D9DefaultPoolAdd(QfRaster* raster);
void QfD3D9DefaultPoolRemove(QfRaster* raster);
int32_t QfD3D9DefaultPoolCount();
void QfD3D9RasterReleaseDefaultPool();
int32_t QfD3D9RasterRestoreDefaultPool();
QfD3D9Palette* QfD3D9PaletteCreate();
void QfD3D9PaletteDestroy(QfD3D9Palette* palette);

// The depth format of a z-buffer of the device's depth-buffer depth.
D3DFORMAT QfD3D9ZBufferFormatChoose();
// Creates a camera texture's resource (render target, else the back-buffer
// format without render-target use); shared by creation and restore.
HRESULT QfD3D9CameraTextureResourceCreate(QfRaster* raster, int32_t width, int32_t height);

// Level locks used by the image transfer: level `level` (face from the cube
// byte) into the raster's pixels and stride, with the locked size checked
// against the resource's level. lockMode: qfRASTERLOCK* bits.
// Level `level` of a texture resource (face from the cube byte), with a
// reference; null when there is none.
IDirect3DSurface9* QfD3D9TextureLevelSurface(QfD3D9RasterExt* ext, int32_t level);
uint8_t* QfD3D9RasterLevelLock(QfRaster* raster, int32_t level, int32_t lockMode);
void QfD3D9RasterLevelUnlock(QfRaster* raster);
uint8_t* QfD3D9RasterPaletteLock(QfRaster* raster, int32_t lockMode);
void QfD3D9RasterPaletteUnlock(QfRaster* raster);
