// The Direct3D 9 stand-in: every type, constant and interface, and the one
// entry point. Test-only extensions are in platform/d3d9/diagnostics/test_hooks.h.
#pragma once

#include "platform/d3d9/d3d9_interfaces.h"

// Accepts the SDK versions 31 and 32; any other answers null.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
