// The raster extension's registration, the two format tables, the device's
// format checks and the choice of a format the device serves.
#include <cstddef>
#include <initializer_list>

#include "graphics/core/engine/error.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/rasters/raster.h"
#include "platform/win32/window/window.h"

// Describes Direct3D 9 pixel formats to the raster code and picks, for each kind of raster, a
// raster format code the current device can serve. A format code keeps an index into
// QfD3D9RasterFormats from bit 8 up, as the shifts by 8 show, and that table gives the D3D format,
// bit depth and alpha of each code. formatTable goes the other way, from a D3D format value to
// alpha, depth and a code. QfD3D9RasterPluginAttach must run first: it sets the extension offset
// that every QfD3D9RasterExtGet call adds, and it fills formatTable. The resolvers ask the device
// through the Check and Match wrappers, which read the adapter, the device type and the display
// format from QfD3D9Device.
const QfD3D9RasterFormatInfo QfD3D9RasterFormats[11] = {
    {D3DFMT_UNKNOWN, 0, 0},   {D3DFMT_A1R5G5B5, 16, 1}, {D3DFMT_R5G6B5, 16, 0},
    {D3DFMT_A4R4G4B4, 16, 1}, {D3DFMT_L8, 8, 0},        {D3DFMT_A8R8G8B8, 32, 1},
    {D3DFMT_X8R8G8B8, 32, 0}, {D3DFMT_D16, 16, 0},      {D3DFMT_D24X8, 32, 0},
    {D3DFMT_D32, 32, 0},      {D3DFMT_X1R5G5B5, 16, 0},
};

namespace {

// Indexed by the D3DFORMAT value, as QfD3D9FormatInfoGet shows; values of 128 or more have no
// slot.
QfD3D9FormatInfo formatTable[128];
// Stays -1 until the extension registers, so QfD3D9RasterExtGet gives a usable pointer only after
// a successful attach.
int32_t extOffset = -1;

// Writes one slot; the callers pass only values below 128.
void Entry(uint32_t format, uint8_t alpha, uint8_t depth, uint16_t rasterFormat) {
    formatTable[format] = {alpha, depth, rasterFormat};
}

// Every slot is zeroed first, so any format not listed reads as depth 0, alpha 0 and code 0, and
// the level lock refuses such a format because its bytes per pixel come out 0. A nonzero code
// indexes QfD3D9RasterFormats after the shift by 8: 0x500 picks entry 5, a 32-bit format with
// alpha, which matches the depth and alpha given with it here.
void FormatTableFill() {
    for (QfD3D9FormatInfo& e : formatTable) e = {};
    Entry(20, 0, 24, 0);
    Entry(21, 1, 32, 0x500);
    Entry(22, 0, 32, 0x600);
    Entry(23, 0, 16, 0x200);
    Entry(24, 0, 16, 0xA00);
    Entry(25, 1, 16, 0x100);
    Entry(26, 1, 16, 0x300);
    Entry(27, 0, 8, 0);
    Entry(28, 1, 8, 0);
    Entry(29, 1, 16, 0);
    Entry(30, 0, 16, 0);
    for (uint32_t f : {31u, 32u, 35u}) Entry(f, 1, 32, 0);
    for (uint32_t f : {33u, 34u}) Entry(f, 0, 32, 0);
    Entry(36, 1, 64, 0);
    Entry(40, 1, 16, 0);
    Entry(41, 0, 8, 0x2000);
    Entry(50, 0, 8, 0x400);
    Entry(51, 1, 16, 0);
    Entry(52, 1, 8, 0);
    for (uint32_t f : {60u, 61u}) Entry(f, 0, 16, 0);
    for (uint32_t f : {62u, 63u, 64u}) Entry(f, 0, 32, 0);
    Entry(67, 1, 32, 0);
    for (uint32_t f : {70u, 73u, 80u}) Entry(f, 0, 16, 0x700);
    for (uint32_t f : {71u, 75u, 77u, 79u, 82u, 83u}) Entry(f, 0, 32, 0x900);
    Entry(81, 0, 16, 0);
    Entry(110, 0, 64, 0);
    Entry(111, 0, 16, 0);
    for (uint32_t f : {112u, 114u}) Entry(f, 0, 32, 0);
    Entry(113, 1, 64, 0);
    Entry(115, 0, 64, 0);
    Entry(116, 1, 128, 0);
    Entry(117, 0, 16, 0);
}

// Runs for each new raster with the raster's address and the extension's offset in it; both
// pointers start null and the raster comes back unchanged.
void* ExtConstruct(void* object, int32_t offset, int32_t) {
    auto* ext = reinterpret_cast<QfD3D9RasterExt*>(static_cast<uint8_t*>(object) + offset);
    ext->swapChain = nullptr;
    ext->window = nullptr;
    return object;
}

// Drops the raster's reference on its swap chain, if any, and clears both pointers, so a second
// call does nothing more.
void* ExtDestruct(void* object, int32_t offset, int32_t) {
    auto* ext = reinterpret_cast<QfD3D9RasterExt*>(static_cast<uint8_t*>(object) + offset);
    if (ext->swapChain != nullptr) ext->swapChain->Release();
    ext->swapChain = nullptr;
    ext->window = nullptr;
    return object;
}

// Asks whether the adapter serves FORMAT for the usage and resource type under the current display
// format; with no Direct3D object the answer is D3DERR_INVALIDCALL, which every caller reads as
// not served.
HRESULT Check(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
    const QfD3D9DeviceState& d = QfD3D9Device;
    if (d.direct3D == nullptr) return D3DERR_INVALIDCALL;
    return d.direct3D->CheckDeviceFormat(d.adapter, d.deviceType, d.currentMode.format, usage, type,
                                         format);
}

// Asks whether a depth format can pair with a render target format under the current display
// format; callers reach it only after Check succeeded, so the Direct3D object is there.
HRESULT Match(D3DFORMAT target, D3DFORMAT depth) {
    const QfD3D9DeviceState& d = QfD3D9Device;
    return d.direct3D->CheckDepthStencilMatch(d.adapter, d.deviceType, d.currentMode.format, target,
                                              depth);
}

// A plain texture, not a cube, with no usage.
bool Supported(D3DFORMAT format) { return QfD3D9TextureFormatCheck(format, false) != 0; }
int32_t DisplayDepth() { return QfD3D9Device.currentMode.depth; }

// qfRASTERFORMAT4444 when A4R4G4B4 is there, else qfRASTERFORMAT1555.
int32_t AlphaFallback() { return Supported(D3DFMT_A4R4G4B4) ? qfRASTERFORMAT4444 : qfRASTERFORMAT1555; }

bool RenderTarget(D3DFORMAT format) { return QfD3D9RenderTargetFormatCheck(format, false) != 0; }

// Fits a camera texture's code to the depth buffer's width, then walks it down while the device
// cannot render to it; code 0 asks for the default. With a 16-bit depth buffer, 8888 becomes 4444,
// then 1555 when A4R4G4B4 is no render target, then 565 when A1R5G5B5 is none either.
int32_t CameraTextureResolve(int32_t code) {
    if (QfD3D9Device.depthBufferDepth == 16) {
        if (code == 0) return qfRASTERFORMAT565;
        if (QfD3D9RasterFormats[code >> 8].depth == 32) {
            code = code == qfRASTERFORMAT8888 ? qfRASTERFORMAT4444 : qfRASTERFORMAT565;
        }
        if (code == qfRASTERFORMAT4444 && !RenderTarget(D3DFMT_A4R4G4B4)) code = qfRASTERFORMAT1555;
        if (code == qfRASTERFORMAT1555 && !RenderTarget(D3DFMT_A1R5G5B5)) code = qfRASTERFORMAT565;
        return code;
    }
    // Otherwise 4444 and 1555 widen to 8888 and other 16-bit codes to 888; only 8888 is tested
    // again, falling to 888, which is kept untested.
    if (code == 0) return RenderTarget(D3DFMT_X8R8G8B8) ? qfRASTERFORMAT888 : qfRASTERFORMAT565;
    if (QfD3D9RasterFormats[code >> 8].depth == 16) {
        code = (code == qfRASTERFORMAT4444 || code == qfRASTERFORMAT1555) ? qfRASTERFORMAT8888
                                                                          : qfRASTERFORMAT888;
    }
    if (code == qfRASTERFORMAT8888 && !RenderTarget(D3DFMT_A8R8G8B8)) code = qfRASTERFORMAT888;
    return code;
}

// Splits FLAGS into the pixel code, the palette bits and every other bit, which passes through
// unchanged. A palette request is narrowed to PAL8 and kept only when the device has P8 textures
// and, for 8888, palettes with alpha; otherwise the palette goes, and 888 or 8888 stay only on a
// display deeper than 16 bits that serves them. Example: PAL4 with 8888 on a device with P8 but no
// alpha palettes gives 8888 with no palette bit on a 32-bit display that serves A8R8G8B8.
int32_t TextureResolve(int32_t flags) {
    int32_t code = flags & qfRASTERFORMATPIXELFORMATMASK;
    int32_t palette = flags & (qfRASTERFORMATPAL8 | qfRASTERFORMATPAL4);
    const int32_t rest = flags & ~(qfRASTERFORMATPIXELFORMATMASK | qfRASTERFORMATPAL8 | qfRASTERFORMATPAL4);
    const bool p8 = Supported(D3DFMT_P8);
    const bool alphaPalette = (QfD3D9DeviceCapsGet()->TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE) != 0;
    if (code != 0) {
        if (palette) {
            palette = qfRASTERFORMATPAL8;
            if (!(p8 && (code != qfRASTERFORMAT8888 || alphaPalette))) {
                palette = 0;
                if (code == qfRASTERFORMAT888) {
                    code = DisplayDepth() > 16 && Supported(D3DFMT_X8R8G8B8) ? qfRASTERFORMAT888
                                                                             : qfRASTERFORMAT565;
                } else if (code == qfRASTERFORMAT8888) {
                    code = DisplayDepth() > 16 && Supported(D3DFMT_A8R8G8B8) ? qfRASTERFORMAT8888
                                                                             : AlphaFallback();
                }
            }
        } else if (code == qfRASTERFORMAT8888) {
            // Without a palette, each of 8888, 888, 4444 and LUM8 falls back when its D3D format
            // is not served; any other code is kept as asked.
            if (!Supported(D3DFMT_A8R8G8B8)) code = AlphaFallback();
        } else if (code == qfRASTERFORMAT888) {
            if (!Supported(D3DFMT_X8R8G8B8)) code = qfRASTERFORMAT565;
        } else if (code == qfRASTERFORMAT4444) {
            if (!Supported(D3DFMT_A4R4G4B4)) code = qfRASTERFORMAT1555;
        } else if (code == qfRASTERFORMATLUM8) {
            if (!Supported(D3DFMT_L8)) {
                code = Supported(D3DFMT_X8R8G8B8) ? qfRASTERFORMAT888 : qfRASTERFORMAT565;
            }
        }
        return rest | palette | code;
    }
    // No pixel code: a PAL8 request gets 8888 when the device has alpha palettes, else 888, and
    // loses the palette when P8 is not served; PAL4 alone skips this and keeps its bit with the
    // default below.
    if (palette & qfRASTERFORMATPAL8) {
        if (!p8) return rest | (Supported(D3DFMT_A8R8G8B8) ? qfRASTERFORMAT8888 : AlphaFallback());
        return rest | palette | (alphaPalette ? qfRASTERFORMAT8888 : qfRASTERFORMAT888);
    }
    return rest | palette | (Supported(D3DFMT_A8R8G8B8) ? qfRASTERFORMAT8888 : AlphaFallback());
}

}  // namespace

// WIDTH and HEIGHT are left untouched when the client rectangle cannot be read.
bool QfD3D9WindowClientSize(HWND window, int32_t* width, int32_t* height) {
    RECT client{};
    if (!GetClientRect(window, &client)) return false;
    *width = client.right - client.left;
    *height = client.bottom - client.top;
    return true;
}

// Any value of 128 or more reads as the all-zero entry.
const QfD3D9FormatInfo& QfD3D9FormatInfoGet(uint32_t format) {
    static const QfD3D9FormatInfo none{};
    return format < 128 ? formatTable[format] : none;
}

// Adds the registered offset to the raster's address; the offset must come from a successful
// QfD3D9RasterPluginAttach.
QfD3D9RasterExt* QfD3D9RasterExtGet(QfRaster* raster) {
    return reinterpret_cast<QfD3D9RasterExt*>(reinterpret_cast<uint8_t*>(raster) + extOffset);
}

// Returns 1 on success; when registration yields a negative offset it returns 0 before filling
// formatTable.
int32_t QfD3D9RasterPluginAttach() {
    extOffset = QfRasterRegisterPlugin(static_cast<int32_t>(sizeof(QfD3D9RasterExt)), qfD3D9RASTERPLUGINID,
                                       ExtConstruct, ExtDestruct, nullptr);
    if (extOffset < 0) return 0;
    FormatTableFill();
    return 1;
}

int32_t QfD3D9TextureFormatCheck(D3DFORMAT format, bool cube) {
    return SUCCEEDED(Check(0, cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, format)) ? 1 : 0;
}

// Besides the render-target usage, the format must pair with the device's automatic depth-stencil
// format.
int32_t QfD3D9RenderTargetFormatCheck(D3DFORMAT format, bool cube) {
    if (FAILED(Check(D3DUSAGE_RENDERTARGET, cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, format))) return 0;
    return SUCCEEDED(Match(format, QfD3D9Device.presentParameters.AutoDepthStencilFormat)) ? 1 : 0;
}

// The depth format must pair with the current display format as render target, here for a texture
// and in the next check for a plain surface.
int32_t QfD3D9DepthTextureFormatCheck(D3DFORMAT format) {
    if (FAILED(Check(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, format))) return 0;
    return SUCCEEDED(Match(QfD3D9Device.currentMode.format, format)) ? 1 : 0;
}

int32_t QfD3D9DepthSurfaceFormatCheck(D3DFORMAT format) {
    if (FAILED(Check(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format))) return 0;
    return SUCCEEDED(Match(QfD3D9Device.currentMode.format, format)) ? 1 : 0;
}

int32_t QfD3D9AutoMipCheck(D3DFORMAT format, bool renderTarget, bool cube) {
    if (!(QfD3D9DeviceCapsGet()->Caps2 & D3DCAPS2_CANAUTOGENMIPMAP)) return 0;
    const DWORD usage = D3DUSAGE_AUTOGENMIPMAP | (renderTarget ? D3DUSAGE_RENDERTARGET : 0);
    // Only a plain yes counts: D3DOK_NOAUTOGEN means the mips would not follow.
    return Check(usage, cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, format) == D3D_OK ? 1 : 0;
}

// TYPE is masked to its raster type. Texture types go to TextureResolve; a z-buffer or camera with
// no pixel code gets one from the device (16 or 32 by the depth buffer's width, or the code
// formatTable gives the back-buffer format). An explicit code for either, and any unknown type,
// records an error and returns FORMATFLAGS unchanged.
int32_t QfD3D9RasterFormatResolve(int32_t type, int32_t formatFlags) {
    const int32_t code = formatFlags & qfRASTERFORMATPIXELFORMATMASK;
    switch (type & qfRASTERTYPEMASK) {
        case qfRASTERTYPENORMAL:
        case qfRASTERTYPETEXTURE: return TextureResolve(formatFlags);
        case qfRASTERTYPEZBUFFER:
            if (code != 0) break;
            return formatFlags | (QfD3D9Device.depthBufferDepth == 16 ? qfRASTERFORMAT16 : qfRASTERFORMAT32);
        case qfRASTERTYPECAMERA:
            if (code != 0) break;
            return formatFlags | QfD3D9FormatInfoGet(QfD3D9Device.presentParameters.BackBufferFormat).rasterFormat;
        case qfRASTERTYPECAMERATEXTURE:
            // Camera textures keep their non-pixel bits and take the code CameraTextureResolve
            // picks.
            return (formatFlags & ~qfRASTERFORMATPIXELFORMATMASK) | CameraTextureResolve(code);
        default: break;
    }
    QfErrorRecord(1, QfErrorMakeCode(qfERRRASTERFORMAT, "Raster format not served"));
    return formatFlags;
}

// Splits FLAGS: the raster type from the type mask, bits 3 to 7 as raster flags, bits 8 to 15 as
// the format request; the resolved code is stored shifted down by 8. Palettized results get depth
// 8, others the depth of their QfD3D9RasterFormats entry. Always returns 1, even when the resolve
// records an error.
int32_t QfD3D9RasterFormatSet(QfRaster* raster, int32_t flags) {
    raster->type = static_cast<uint8_t>(flags & qfRASTERTYPEMASK);
    raster->flags = static_cast<uint8_t>(flags & 0xF8);
    const int32_t resolved = QfD3D9RasterFormatResolve(flags & qfRASTERTYPEMASK, flags & 0xFF00);
    raster->format = static_cast<uint8_t>(resolved >> 8);
    raster->depth = (resolved & qfRASTERFORMATPAL8) || (resolved & qfRASTERFORMATPAL4)
                        ? 8
                        : QfD3D9RasterFormats[(resolved >> 8) & 0x0F].depth;
    return 1;
}
