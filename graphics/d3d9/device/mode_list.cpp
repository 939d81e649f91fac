// The video-mode list: the desktop as the windowed entry (when its format
// is one the engine can show), then every full-screen mode of the
// enumerated formats once, with the highest refresh rate of its repeats.
#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/device/device_internal.h"

namespace {

// List memory is tagged global and owned by the driver, and marked as reallocated to match the
// QfRealloc calls below.
constexpr uint32_t kModeListHint = QfMemoryHint(qfMEMHINTGLOBAL, qfD3D9MEMOWNER) | qfMEMHINTREALLOCATED;
// Only these three formats are enumerated for full-screen modes; Displayable accepts six because
// the desktop format may be any of them.
constexpr D3DFORMAT kEnumerated[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10};

bool Displayable(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A2R10G10B10: return true;
        default: return false;
    }
}

}  // namespace

// Sums the adapter's mode counts over the enumerated formats; the list builder sizes its buffer
// from this total plus one slot for the desktop entry.
int32_t QfD3D9TotalModeCount(UINT adapter) {
    int32_t total = 0;
    for (D3DFORMAT format : kEnumerated) {
        total += static_cast<int32_t>(QfD3D9Device.direct3D->GetAdapterModeCount(adapter, format));
    }
    return total;
}

void QfD3D9ModeListFree() {
    if (QfD3D9Device.modeList != nullptr) QfFree(QfD3D9Device.modeList);
    QfD3D9Device.modeList = nullptr;
    QfD3D9Device.modeCount = 0;
}

int32_t QfD3D9ModeListBuild() {
    QfD3D9DeviceState& d = QfD3D9Device;
    if (d.direct3D == nullptr) return 0;
    // One slot more than the counted modes leaves room for the windowed desktop entry; with a
    // total of 0 the list holds only that entry.
    const size_t room = static_cast<size_t>(d.totalModeCount) + 1;
    auto* list = static_cast<QfD3D9DisplayMode*>(
        QfRealloc(d.modeList, room * sizeof(QfD3D9DisplayMode), kModeListHint));
    if (list == nullptr) return 0;
    d.modeList = list;

    int32_t count = 0;
    D3DDISPLAYMODE desktop{};
    if (SUCCEEDED(d.direct3D->GetAdapterDisplayMode(d.adapter, &desktop)) && Displayable(desktop.Format)) {
        list[0] = QfD3D9DisplayMode{desktop.Width, desktop.Height, desktop.RefreshRate,
                                    static_cast<int32_t>(desktop.Format), 0};
        count = 1;
    }
    // Full-screen entries start after the windowed one, when there is one;
    // every one of them is searched for repeats.
    const int32_t firstFullScreen = count;
    for (D3DFORMAT format : kEnumerated) {
        const UINT modes = d.direct3D->GetAdapterModeCount(d.adapter, format);
        // The room bound keeps the writes inside the buffer even if the adapter now reports more
        // modes than when the total was counted.
        for (UINT i = 0; i < modes && static_cast<size_t>(count) < room; ++i) {
            D3DDISPLAYMODE mode{};
            if (FAILED(d.direct3D->EnumAdapterModes(d.adapter, format, i, &mode))) continue;
            bool repeat = false;
            for (int32_t j = firstFullScreen; j < count && !repeat; ++j) {
                QfD3D9DisplayMode& seen = list[j];
                if (seen.width == mode.Width && seen.height == mode.Height &&
                    seen.format == static_cast<int32_t>(mode.Format)) {
                    // Repeats keep the highest rate: 1024x768 X8R8G8B8 at 60 and then at 75 gives
                    // one entry at 75.
                    if (mode.RefreshRate > seen.refreshRate) seen.refreshRate = mode.RefreshRate;
                    repeat = true;
                }
            }
            if (repeat) continue;
            list[count++] = QfD3D9DisplayMode{mode.Width, mode.Height, mode.RefreshRate,
                                              static_cast<int32_t>(mode.Format), qfD3D9MODEFULLSCREEN};
        }
    }
    // The list is shrunk to its used length; if that reallocation fails, the larger block is kept,
    // and it is still valid.
    if (count > 0 && static_cast<size_t>(count) < room) {
        void* shrunk = QfRealloc(list, static_cast<size_t>(count) * sizeof(QfD3D9DisplayMode), kModeListHint);
        if (shrunk != nullptr) d.modeList = static_cast<QfD3D9DisplayMode*>(shrunk);
    }
    d.modeCount = count;
    return 1;
}

int32_t QfD3D9AdapterSet(int32_t adapter) {
    QfD3D9DeviceState& d = QfD3D9Device;
    // Changing adapter under a live device would describe modes of another
    // adapter than the one drawing.
    if (d.started || d.direct3D == nullptr) return 0;
    if (adapter < 0 || static_cast<UINT>(adapter) >= d.direct3D->GetAdapterCount()) return 0;
    D3DDISPLAYMODE desktop{};
    // The desktop is read before any field changes, so a failure here leaves the current adapter
    // and its list as they were.
    if (FAILED(d.direct3D->GetAdapterDisplayMode(static_cast<UINT>(adapter), &desktop))) return 0;
    d.adapter = static_cast<UINT>(adapter);
    d.totalModeCount = QfD3D9TotalModeCount(d.adapter);
    d.currentMode.width = desktop.Width;
    d.currentMode.height = desktop.Height;
    d.currentMode.refreshRate = desktop.RefreshRate;
    d.currentMode.format = desktop.Format;
    return QfD3D9ModeListBuild();
}
