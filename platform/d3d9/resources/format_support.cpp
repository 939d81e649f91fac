/*
 * Decides whether an adapter profile allows a format for a given use and resource type, and
 * whether a back-buffer format may pair with a display format. CheckFormatSupport picks one of the
 * profile's format lists by usage, then checks automatic mipmap generation against the caps flag.
 * CheckBackBufferSupport checks the display format first, then the back-buffer list, then whether
 * the colour layouts match.
 */
#include "platform/d3d9/resources/format_support.h"

namespace qfd3d9 {

bool IsDisplayFormat(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ||
           format == D3DFMT_A2R10G10B10;
}

HRESULT CheckFormatSupport(const AdapterProfile& adapter, DWORD usage, D3DRESOURCETYPE type,
                           D3DFORMAT format) {
    const bool texture = type == D3DRTYPE_TEXTURE || type == D3DRTYPE_CUBETEXTURE;
    // Only surfaces, textures and cube textures are judged; any other resource type is refused
    // outright.
    if (type != D3DRTYPE_SURFACE && !texture) return D3DERR_NOTAVAILABLE;
    bool ok;
    // Depth-stencil wins over render target when both bits are set, and depth textures use a list
    // separate from depth surfaces.
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
        ok = texture ? ProfileHas(adapter.depthTextureFormats, format)
                     : ProfileHas(adapter.depthFormats, format);
    } else if (usage & D3DUSAGE_RENDERTARGET) {
        ok = ProfileHas(adapter.renderTargetFormats, format);
    } else {
        ok = ProfileHas(adapter.textureFormats, format);
    }
    if (!ok) return D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) {
        if (!texture) return D3DERR_NOTAVAILABLE;
        const bool generated = (adapter.caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) &&
                               ProfileHas(adapter.autoGenFormats, format);
        // A format that passes but cannot have its mips generated is still usable, so this is a
        // success code rather than a failure.
        if (!generated) return D3DOK_NOAUTOGEN;
    }
    return D3D_OK;
}

HRESULT CheckBackBufferSupport(const AdapterProfile& adapter, D3DFORMAT displayFormat,
                               D3DFORMAT backBufferFormat, BOOL windowed) {
    if (!IsDisplayFormat(displayFormat)) return D3DERR_NOTAVAILABLE;
    // In a window the display format must be the current desktop format.
    if (windowed && displayFormat != adapter.desktop.Format) return D3DERR_NOTAVAILABLE;
    // UNKNOWN means the back buffer takes the display format, so an X8R8G8B8 display checks
    // X8R8G8B8.
    if (backBufferFormat == D3DFMT_UNKNOWN) backBufferFormat = displayFormat;
    if (!ProfileHas(adapter.backBufferFormats, backBufferFormat)) return D3DERR_NOTAVAILABLE;
    // The back buffer must match the display's colour layout; only the alpha
    // (or X) bits may differ.
    switch (displayFormat) {
    case D3DFMT_X8R8G8B8:
        return backBufferFormat == D3DFMT_X8R8G8B8 || backBufferFormat == D3DFMT_A8R8G8B8
                   ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DFMT_X1R5G5B5:
        return backBufferFormat == D3DFMT_X1R5G5B5 || backBufferFormat == D3DFMT_A1R5G5B5
                   ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DFMT_R5G6B5:
        return backBufferFormat == D3DFMT_R5G6B5 ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DFMT_A2R10G10B10:
        // The ten-bit display format is accepted only full screen.
        return !windowed && backBufferFormat == D3DFMT_A2R10G10B10 ? D3D_OK : D3DERR_NOTAVAILABLE;
    default: return D3DERR_NOTAVAILABLE;
    }
}

}  // namespace qfd3d9
