// platform/d3d9/resources/ holds buffers, surfaces, textures, reference-
// counted objects and formats.
//
// Which formats an adapter profile accepts for which use; shared by the
// Check* methods and resource creation.
#pragma once

#include "platform/d3d9/d3d9_interfaces.h"
#include "platform/d3d9/diagnostics/profile.h"

namespace qfd3d9 {

// Formats a display (desktop or full-screen mode) can take.
bool IsDisplayFormat(D3DFORMAT format);

// D3D_OK, D3DOK_NOAUTOGEN (usable, but the device will not make the mips)
// or D3DERR_NOTAVAILABLE.
HRESULT CheckFormatSupport(const AdapterProfile& adapter, DWORD usage, D3DRESOURCETYPE type,
                           D3DFORMAT format);

// Whether a back-buffer format may be used on a display format.
HRESULT CheckBackBufferSupport(const AdapterProfile& adapter, D3DFORMAT displayFormat,
                               D3DFORMAT backBufferFormat, BOOL windowed);

}  // namespace qfd3d9
