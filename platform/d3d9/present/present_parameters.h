// platform/d3d9/present/ holds presenting, present parameters, swap chains and
// the frame images.
//
// Checks presentation parameters against an adapter and fills in what the
// caller left to the device: a windowed back buffer of size 0 takes the
// client size of the window, an unknown format the desktop's, a count of 0
// one buffer.
#pragma once

#include "platform/d3d9/diagnostics/profile.h"

namespace qfd3d9 {

HRESULT ResolvePresentParameters(const AdapterProfile& profile, HWND focusWindow,
                                 D3DPRESENT_PARAMETERS* pp);

}  // namespace qfd3d9
