/*
 * Implements the IDirect3D9 entry object. Direct3DCreate9 builds a Direct3D from the currently
 * selected hardware profile, and every query then reads the adapter list that object copied when
 * it was made, so selecting another profile later changes only objects created afterwards. Each
 * method first passes its name and arguments to enter or enterPlain and returns early when that
 * refuses the call. It then looks up the adapter by ordinal, answering D3DERR_INVALIDCALL, 0 or
 * null for an unknown one. Format queries test membership in the adapter's format lists, and
 * CreateDevice validates the behaviour flags, resolves the present parameters and hands the result
 * to a new Device.
 */
#include "platform/d3d9/device/direct3d.h"

#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device/device.h"
#include "platform/d3d9/resources/format_support.h"
#include "platform/d3d9/present/present_parameters.h"

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    // Arguments are formatted only when logging is on, so the string is never built otherwise.
    if (qfd3d9::CallLogEnabled()) qfd3d9::CallLogAppend("Direct3DCreate9", std::to_string(sdkVersion));
    // Only SDK versions 31 and 32 are accepted; any other value yields null without creating
    // anything.
    if (sdkVersion != 31 && sdkVersion != 32) return nullptr;
    HRESULT injected;
    // An injected fault makes creation fail with null; the HRESULT it carries has nowhere to go
    // and is dropped.
    if (qfd3d9::FaultTake("Direct3DCreate9", &injected)) return nullptr;
    // ProfileCurrent falls back to the default profile when none was selected, and the constructor
    // copies whatever it returns.
    return new qfd3d9::Direct3D(qfd3d9::ProfileCurrent());
}

namespace qfd3d9 {

// Copies the whole profile, so the adapter pointers handed out by adapter() point into this
// object's own copy and are unaffected by later ProfileSelect calls.
Direct3D::Direct3D(const Profile& profile)
    : Object(ObjectKind::Direct3D, D3DPOOL_DEFAULT, nullptr), profile_(profile) {}

// Bounds-checked lookup: any ordinal at or past the adapter count gives null, which callers turn
// into D3DERR_INVALIDCALL, 0 or a null handle.
const AdapterProfile* Direct3D::adapter(UINT index) const {
    return index < profile_.adapters.size() ? &profile_.adapters[index] : nullptr;
}

UINT Direct3D::GetAdapterCount() {
    // A refused call reports zero adapters.
    if (!enterPlain("IDirect3D9::GetAdapterCount")) return 0;
    return static_cast<UINT>(profile_.adapters.size());
}

HRESULT Direct3D::GetAdapterIdentifier(UINT index, DWORD flags, D3DADAPTER_IDENTIFIER9* out) {
    HRESULT hr = D3D_OK;
    // A refused call returns whatever enter left in hr, which is D3D_OK unless enter wrote another
    // result.
    if (!enter("IDirect3D9::GetAdapterIdentifier", &hr, index, flags)) return hr;
    const AdapterProfile* a = adapter(index);
    if (a == nullptr || out == nullptr) return D3DERR_INVALIDCALL;
    // Zeroing first leaves every field not set below, such as the rest of the GUID, at zero.
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->Driver, sizeof out->Driver, "%s", "qfd3d9.so");
    std::snprintf(out->Description, sizeof out->Description, "%s", a->description.c_str());
    // Ordinals are shown one-based in the device name: adapter 0 becomes DISPLAY1 and adapter 1
    // becomes DISPLAY2.
    std::snprintf(out->DeviceName, sizeof out->DeviceName, "\\\\.\\DISPLAY%u", index + 1);
    out->DriverVersion.QuadPart = 0x0009000000000001LL;
    out->VendorId = a->vendorId;
    out->DeviceId = a->deviceId;
    // Only the first GUID word varies, by adding the ordinal, so each adapter in a profile gets a
    // distinct identifier.
    out->DeviceIdentifier.Data1 = 0x51F0D390u + index;
    // WHQLLevel is 1 exactly when the caller passes D3DENUM_WHQL_LEVEL, else 0.
    out->WHQLLevel = (flags & D3DENUM_WHQL_LEVEL) ? 1 : 0;
    return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT index, D3DFORMAT format) {
    if (!enterPlain("IDirect3D9::GetAdapterModeCount", index, format)) return 0;
    const AdapterProfile* a = adapter(index);
    if (a == nullptr) return 0;
    UINT count = 0;
    // Counts every listed mode of the requested format, repeats included: the default adapter
    // gives seven for X8R8G8B8, six distinct modes plus a second 800 x 600 at 60 Hz.
    for (const D3DDISPLAYMODE& mode : a->modes) count += mode.Format == format ? 1 : 0;
    return count;
}

HRESULT Direct3D::EnumAdapterModes(UINT index, D3DFORMAT format, UINT modeIndex, D3DDISPLAYMODE* out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3D9::EnumAdapterModes", &hr, index, format, modeIndex)) return hr;
    const AdapterProfile* a = adapter(index);
    if (a == nullptr || out == nullptr) return D3DERR_INVALIDCALL;
    // modeIndex counts only modes of the requested format, in list order; with the default adapter
    // and R5G6B5, index 2 skips 640 x 480 at 60 and 75 Hz and returns 800 x 600 at 60 Hz.
    UINT seen = 0;
    for (const D3DDISPLAYMODE& mode : a->modes) {
        if (mode.Format != format) continue;
        if (seen++ == modeIndex) {
            *out = mode;
            return D3D_OK;
        }
    }
    // An index at or past GetAdapterModeCount for this format lands here, and out is left
    // untouched.
    return D3DERR_INVALIDCALL;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT index, D3DDISPLAYMODE* out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3D9::GetAdapterDisplayMode", &hr, index)) return hr;
    const AdapterProfile* a = adapter(index);
    if (a == nullptr || out == nullptr) return D3DERR_INVALIDCALL;
    *out = a->desktop;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT index, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3D9::CheckDeviceType", &hr, index, type, adapterFormat, backBufferFormat, windowed)) return hr;
    const AdapterProfile* a = adapter(index);
    if (a == nullptr) return D3DERR_INVALIDCALL;
    // Only HAL devices exist, and an adapter marked capsFail reports every device type as
    // unavailable.
    if (type != D3DDEVTYPE_HAL || a->capsFail) return D3DERR_NOTAVAILABLE;
    return CheckBackBufferSupport(*a, adapterFormat, backBufferFormat, windowed);
}

HRESULT Direct3D::CheckDeviceFormat(UINT index, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3D9::CheckDeviceFormat", &hr, index, type, adapterFormat, usage, resourceType, checkFormat)) {
        return hr;
    }
    const AdapterProfile* a = adapter(index);
    if (a == nullptr) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || a->capsFail) return D3DERR_NOTAVAILABLE;
    // A bad adapter format is an invalid call rather than unavailable, and it is checked before
    // the usage and resource type are looked at.
    if (!IsDisplayFormat(adapterFormat)) return D3DERR_INVALIDCALL;
    return CheckFormatSupport(*a, usage, resourceType, checkFormat);
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT index, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) {
    HRESULT hr = D3D_OK;
    // Surface format and windowed flag are ignored, and neither device type nor capsFail is
    // checked: every known adapter supports only D3DMULTISAMPLE_NONE, with one quality level.
    if (!enter("IDirect3D9::CheckDeviceMultiSampleType", &hr, index, type, multiSample)) return hr;
    if (adapter(index) == nullptr) return D3DERR_INVALIDCALL;
    if (multiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (qualityLevels != nullptr) *qualityLevels = 1;
    return D3D_OK;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT index, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3D9::CheckDepthStencilMatch", &hr, index, type, adapterFormat, renderTargetFormat,
               depthStencilFormat)) {
        return hr;
    }
    const AdapterProfile* a = adapter(index);
    if (a == nullptr) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || a->capsFail) return D3DERR_NOTAVAILABLE;
    // The adapter format plays no part. With the default adapter, D24S8 over R5G6B5 passes, while
    // D15S1 is unavailable because it is not in depthFormats.
    if (!ProfileHas(a->depthFormats, depthStencilFormat)) return D3DERR_NOTAVAILABLE;
    // A render target is accepted from either the render-target list or the back-buffer list, so
    // A4R4G4B4 passes through the first list alone.
    if (!ProfileHas(a->renderTargetFormats, renderTargetFormat) &&
        !ProfileHas(a->backBufferFormats, renderTargetFormat)) {
        return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormatConversion(UINT index, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                              D3DFORMAT targetFormat) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3D9::CheckDeviceFormatConversion", &hr, index, type, sourceFormat, targetFormat)) return hr;
    const AdapterProfile* a = adapter(index);
    if (a == nullptr) return D3DERR_INVALIDCALL;
    // Only the target format matters; source format, device type and capsFail are not consulted.
    // So X8R8G8B8 to R5G6B5 succeeds, and any conversion to L8 is unavailable on the default
    // adapter.
    return ProfileHas(a->renderTargetFormats, targetFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT index, D3DDEVTYPE type, D3DCAPS9* caps) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3D9::GetDeviceCaps", &hr, index, type)) return hr;
    const AdapterProfile* a = adapter(index);
    if (a == nullptr || caps == nullptr) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || a->capsFail) return D3DERR_NOTAVAILABLE;
    *caps = a->caps;
    // The ordinal is overwritten with the queried index, so the value stored in the profile's caps
    // never reaches the caller.
    caps->AdapterOrdinal = index;
    return D3D_OK;
}

HMONITOR Direct3D::GetAdapterMonitor(UINT index) {
    if (!enterPlain("IDirect3D9::GetAdapterMonitor", index) || adapter(index) == nullptr) return nullptr;
    // The handle is the ordinal plus one, so adapter 0 gets handle 1 and no valid adapter gets
    // null; it is only an opaque token.
    return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1));
}

HRESULT Direct3D::CreateDevice(UINT index, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3D9::CreateDevice", &hr, index, type, behaviorFlags)) return hr;
    const AdapterProfile* a = adapter(index);
    if (a == nullptr || pp == nullptr || out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (type != D3DDEVTYPE_HAL || a->capsFail) return D3DERR_NOTAVAILABLE;
    // Exactly one kind of vertex processing; hardware needs the cap.
    const DWORD vp = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                      D3DCREATE_MIXED_VERTEXPROCESSING);
    // The three vertex-processing bits must reduce to exactly one; none set, or SOFTWARE together
    // with HARDWARE, fails as an invalid call.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vp != D3DCREATE_MIXED_VERTEXPROCESSING) {
        return D3DERR_INVALIDCALL;
    }
    const bool hwtl = (a->caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    // Hardware and mixed processing need D3DDEVCAPS_HWTRANSFORMANDLIGHT, so on the legacy profile
    // only software vertex processing creates a device.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !hwtl) return D3DERR_INVALIDCALL;
    // A pure device needs hardware processing and the PUREDEVICE cap; none of the built-in
    // profiles sets that cap, so with them a pure device is always refused.
    if ((behaviorFlags & D3DCREATE_PUREDEVICE) &&
        (vp != D3DCREATE_HARDWARE_VERTEXPROCESSING || !(a->caps.DevCaps & D3DDEVCAPS_PUREDEVICE))) {
        return D3DERR_INVALIDCALL;
    }
    const D3DDEVICE_CREATION_PARAMETERS creation{index, type, focusWindow, behaviorFlags};
    // The caller's structure learns the real sizes and formats.
    D3DPRESENT_PARAMETERS resolved = *pp;
    // Parameters are resolved on a copy and written back only on success, so a failing resolve
    // leaves the caller's structure unchanged.
    hr = ResolvePresentParameters(*a, focusWindow, &resolved);
    if (FAILED(hr)) return hr;
    *pp = resolved;
    *out = new Device(this, index, *a, creation, resolved);
    return D3D_OK;
}

}  // namespace qfd3d9
