// The driver's entry points, its device block and its answers to the core's
// device requests.
#include <cstring>

#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_internal.h"
#include "graphics/d3d9/device/device_parts.h"
#include "graphics/d3d9/device/processor.h"
#include "platform/win32/window/window.h"

namespace {

// Installed in every standard-function slot the driver leaves empty; it ignores its arguments and
// returns 0.
int32_t AnswerZero(void*, void*, int32_t) { return 0; }

QfDeviceBlock& Block() {
    // The lambda runs once, on the first call. The block's defaults (gamma 1, depth range 0 to 1,
    // the system entry) are set before the parts fill their entries, and every later call returns
    // the same object.
    static QfDeviceBlock block = [] {
        QfDeviceBlock b{};
        b.gamma = 1.0f;
        b.system = QfD3D9DeviceSystem;
        b.zBufferNear = 0.0f;
        b.zBufferFar = 1.0f;
        QfD3D9PartsDeviceBlockFill(&b);
        return b;
    }();
    return block;
}

int32_t VideoModeInfo(QfVideoMode* out, int32_t number) {
    // The mode list is built on the first query; if that build fails, the answer is 0 before out
    // or number is checked.
    if (QfD3D9Device.modeList == nullptr && !QfD3D9ModeListBuild()) return 0;
    if (out == nullptr || number < 0 || number >= QfD3D9Device.modeCount) return 0;
    const QfD3D9DisplayMode& m = QfD3D9Device.modeList[number];
    const auto format = static_cast<D3DFORMAT>(m.format);
    out->width = static_cast<int32_t>(m.width);
    out->height = static_cast<int32_t>(m.height);
    out->depth = QfD3D9FormatDepth(format);
    out->flags = static_cast<int32_t>(m.flags);
    out->refreshRate = static_cast<int32_t>(m.refreshRate);
    // The core's format field takes raster flags, not the D3DFORMAT: an X8R8G8B8 mode reports
    // depth 32 and format 0x600.
    out->format = QfD3D9FormatRasterFlags(format);
    return 1;
}

int32_t VideoModeSet(int32_t number) {
    QfD3D9DeviceState& d = QfD3D9Device;
    // Modes change only while the device is stopped; this records the choice and makes no device
    // call.
    if (d.started) return 0;
    if (d.modeList == nullptr && !QfD3D9ModeListBuild()) return 0;
    if (number < 0 || number >= d.modeCount) return 0;
    const QfD3D9DisplayMode& m = d.modeList[number];
    d.currentModeIndex = number;
    d.currentMode = QfD3D9CurrentMode{m.width, m.height, m.refreshRate, static_cast<D3DFORMAT>(m.format),
                                      QfD3D9FormatDepth(static_cast<D3DFORMAT>(m.format)), m.flags};
    return 1;
}

int32_t Focus(int32_t number) {
    QfD3D9DeviceState& d = QfD3D9Device;
    if (d.device == nullptr) return 0;
    // A windowed device leaves its window as it is; only a full-screen device hides its window on
    // losing focus and restores it on gaining focus.
    if (d.presentParameters.Windowed) return 1;
    ShowWindow(d.window, number ? SW_RESTORE : SW_HIDE);
    return 1;
}

int32_t SubSystemInfo(QfSubSystemInfo* out, int32_t number) {
    if (out == nullptr || QfD3D9Device.direct3D == nullptr || number < 0) return 0;
    D3DADAPTER_IDENTIFIER9 id{};
    if (FAILED(QfD3D9Device.direct3D->GetAdapterIdentifier(static_cast<UINT>(number), 0, &id))) return 0;
    // The adapter description is cut to fit and always terminated, whatever its length.
    std::strncpy(out->name, id.Description, sizeof(out->name) - 1);
    out->name[sizeof(out->name) - 1] = '\0';
    return 1;
}

template <class T>
int32_t Put(void* out, T value) {
    // memcpy writes the value without assuming out is aligned for T; a null out answers 0.
    if (out == nullptr) return 0;
    std::memcpy(out, &value, sizeof(T));
    return 1;
}

}  // namespace

int32_t QfD3D9DevicePluginAttach() { return QfD3D9PartsRasterPluginAttach(); }

QfDeviceBlock* QfD3D9DeviceGet() { return &Block(); }

int32_t QfD3D9StandardFunctionsSet(void* table, void*, int32_t count) {
    auto* t = static_cast<QfStandardFunctionTable*>(table);
    if (t == nullptr) return 0;
    // Slots past qfSTANDARDFUNCTIONCOUNT are never written, and slots from count up to that limit
    // keep what the caller had in them.
    const int32_t n = count < qfSTANDARDFUNCTIONCOUNT ? count : qfSTANDARDFUNCTIONCOUNT;
    for (int32_t slot = 0; slot < n; ++slot) {
        const QfStandardFunction function = QfD3D9PartsStandardFunction(slot);
        // The two reserved slots always get AnswerZero, even if the parts return a function for
        // them.
        const bool empty = slot == qfSTDFNNONE || slot == qfSTDFNNONE2 || function == nullptr;
        t->slots[slot] = empty ? AnswerZero : function;
    }
    return 1;
}

int32_t QfD3D9DeviceSystem(int32_t request, void* out, void* in, int32_t number) {
    QfD3D9DeviceState& d = QfD3D9Device;
    switch (request) {
        case qfDEVICEOPEN:
            if (in == nullptr) return 0;
            // in points at the window handle; it is not the handle itself.
            return QfD3D9DeviceOpen(*static_cast<HWND*>(in));
        case qfDEVICECLOSE: return QfD3D9DeviceClose();
        case qfDEVICESTART: return QfD3D9DeviceStart();
        case qfDEVICESTOP: return QfD3D9DeviceStop();
        case qfDEVICEREGISTER:
            if (out == nullptr) return 0;
            // The caller receives a copy of the block, so later changes to the static block do not
            // reach it.
            std::memcpy(out, &Block(), sizeof(QfDeviceBlock));
            return 1;
        case qfDEVICEGETNUMVIDEOMODES:
            if (d.modeList == nullptr && !QfD3D9ModeListBuild()) return 0;
            return Put<int32_t>(out, d.modeCount);
        case qfDEVICEGETVIDEOMODEINFO: return VideoModeInfo(static_cast<QfVideoMode*>(out), number);
        case qfDEVICESETVIDEOMODE: return VideoModeSet(number);
        case qfDEVICEFOCUS: return Focus(number);
        case qfDEVICEGETCURRENTVIDEOMODE: return Put<int32_t>(out, d.currentModeIndex);
        case qfDEVICESTANDARDFUNCTIONS: return QfD3D9StandardFunctionsSet(out, in, number);
        case qfDEVICEGETTEXTUREMEMORY:
            if (!d.started || d.device == nullptr) return 0;
            // Answers 0 unless the device is marked started and a device object exists.
            return Put<uint32_t>(out, d.device->GetAvailableTextureMem());
        case qfDEVICEGETNUMSUBSYSTEMS:
            if (d.direct3D == nullptr) return 0;
            return Put<int32_t>(out, static_cast<int32_t>(d.direct3D->GetAdapterCount()));
        case qfDEVICEGETSUBSYSTEMINFO: return SubSystemInfo(static_cast<QfSubSystemInfo*>(out), number);
        case qfDEVICEGETCURRENTSUBSYSTEM: return Put<int32_t>(out, static_cast<int32_t>(d.adapter));
        case qfDEVICESETSUBSYSTEM: return QfD3D9AdapterSet(number);
        case qfDEVICEFINISHSTART:
            QfD3D9ProcessorFinishStart(d.cpu);
            return 1;
        case qfDEVICEGETMAXTEXTURESIZE: {
            const DWORD w = d.caps.MaxTextureWidth;
            const DWORD h = d.caps.MaxTextureHeight;
            // Reports the larger of the two limits: caps of 4096 by 2048 report 4096.
            return Put<int32_t>(out, static_cast<int32_t>(w > h ? w : h));
        }
        case 22: return Put<uint16_t>(out, 2);
        default: return 0;
    }
}

