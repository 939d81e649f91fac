/*
 * A headless driver that answers the graphics core's entry points and records each call in a
 * shared list before choosing its answer. All mutable state lives in one function-local
 * DriverState, which reset replaces wholesale along with the raster and immediate-mode state.
 * Attach and get come first; get's device block carries System, which dispatches numbered
 * requests. The standard-function request fills a table with recording trampolines, one per index,
 * that forward to the raster handlers. Refusal switches make any call answer 0 while it is still
 * recorded.
 */
#include "tests/support/driver/test_driver.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "tests/support/driver/test_driver_internal.h"

namespace {

// One subsystem and two video modes that differ only in the fullscreen flag and one further field.
QfTestDriverSettings DefaultSettings() {
    QfTestDriverSettings settings;
    settings.subSystems = {"Headless test device"};
    settings.videoModes = {{640, 480, 32, 0, 0, 0x500}, {640, 480, 32, qfVIDEOMODEFULLSCREEN, 60, 0x500}};
    return settings;
}

// All refusals start off, and the current subsystem and video mode start at index 0.
struct DriverState {
    std::vector<QfTestDriverCall> calls;
    bool refuseAttach = false;
    bool refuseDeviceGet = false;
    bool refuseAllRequests = false;
    // Refusals keyed by request code; refuseAllRequests takes precedence over this set.
    std::set<int32_t> refusedRequests;
    std::set<int32_t> refusedStandardFunctions;
    void* openParameter = nullptr;
    QfTestDriverSettings settings = DefaultSettings();
    int32_t currentSubSystem = 0;
    int32_t currentVideoMode = 0;
};

DriverState& State() {
    static DriverState state;
    return state;
}

// Called before any refusal check, so refused calls still appear in the log.
void Record(QfTestDriverCallKind kind, int32_t code, void* out, void* in, int32_t number) {
    State().calls.push_back(QfTestDriverCall{kind, code, out, in, number});
}

// Serves the standard functions that are accepted with no effect.
int32_t Answer1(void*, void*, int32_t) { return 1; }

// What the driver serves; null slots answer 0.
QfStandardFunction Handler(int32_t index) {
    using namespace qf_test_driver;
    switch (index) {
        case qfSTDFNCAMERABEGINUPDATE:
        case qfSTDFNCAMERAENDUPDATE:
        case qfSTDFNRASTERSHOWRASTER:
        case qfSTDFNCAMERACLEAR:
        case qfSTDFNTEXTURESETRASTER:
            return Answer1;
        case qfSTDFNRASTERCREATE: return RasterCreate;
        case qfSTDFNRASTERDESTROY: return RasterDestroy;
        case qfSTDFNRASTERLOCK: return RasterLock;
        case qfSTDFNRASTERUNLOCK: return RasterUnlock;
        case qfSTDFNRASTERLOCKPALETTE: return RasterLockPalette;
        case qfSTDFNRASTERUNLOCKPALETTE: return RasterUnlockPalette;
        case qfSTDFNRASTERGETMIPLEVELS: return RasterGetMipLevels;
        case qfSTDFNIMAGEGETFROMRASTER: return ImageFromRaster;
        case qfSTDFNRASTERSETFROMIMAGE: return RasterFromImage;
        case qfSTDFNIMAGEFINDRASTERFORMAT: return ImageFindRasterFormat;
        default: return nullptr;
    }
}

// One recording entry per slot, so that every standard-function call is
// logged with its index whether the driver serves it or not.
template <int32_t Index>
int32_t StandardFunction(void* out, void* in, int32_t number) {
    // The refusal check runs before the handler lookup, and an unserved index answers 0.
    Record(QfTestDriverCallKind::standard, Index, out, in, number);
    if (State().refusedStandardFunctions.count(Index)) return 0;
    const QfStandardFunction handler = Handler(Index);
    return handler ? handler(out, in, number) : 0;
}

// Expands the index sequence into one StandardFunction instantiation per slot, so each slot knows
// its own index without runtime state; slot 3, for example, is StandardFunction<3>.
template <int32_t... Index>
constexpr std::array<QfStandardFunction, sizeof...(Index)> MakeSlots(
    std::integer_sequence<int32_t, Index...>) {
    return {StandardFunction<Index>...};
}

int32_t FillStandardFunctions(QfStandardFunctionTable* table, int32_t count) {
    // Built once. The caller's count is clamped: a count of 5 fills slots 0 to 4, while a larger
    // count fills qfSTANDARDFUNCTIONCOUNT slots and leaves the rest untouched. A zero or negative
    // count fills nothing yet still answers 1.
    static const auto slots =
        MakeSlots(std::make_integer_sequence<int32_t, qfSTANDARDFUNCTIONCOUNT>{});
    if (!table) return 0;
    const int32_t n = count < qfSTANDARDFUNCTIONCOUNT ? count : qfSTANDARDFUNCTIONCOUNT;
    for (int32_t i = 0; i < n; ++i) table->slots[i] = slots[static_cast<size_t>(i)];
    return 1;
}

// Declared ahead because Block's initializer stores System.
int32_t System(int32_t request, void* out, void* in, int32_t number);

// Created on first use with System as its second field. Register copies it and get returns its
// address, so tests can edit what both paths see.
QfDeviceBlock& Block() {
    static QfDeviceBlock block = {1.0f,    System,  0.0f,    1.0f,    nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, {}};
    return block;
}

int32_t System(int32_t request, void* out, void* in, int32_t number) {
    Record(QfTestDriverCallKind::request, request, out, in, number);
    DriverState& state = State();
    // Refusal comes before any handling, so a refused request changes no state; for example, a
    // refused open does not store its parameter.
    if (state.refuseAllRequests || state.refusedRequests.count(request)) return 0;
    const auto& subSystems = state.settings.subSystems;
    const auto& modes = state.settings.videoModes;
    const auto subSystemCount = static_cast<int32_t>(subSystems.size());
    const auto modeCount = static_cast<int32_t>(modes.size());
    switch (request) {
        case qfDEVICEOPEN:
            // The input pointer is kept for QfTestDriverOpenParameter.
            state.openParameter = in;
            return 1;
        case qfDEVICECLOSE:
        case qfDEVICESTART:
        case qfDEVICESTOP:
        case qfDEVICEFINISHSTART:
        case qfDEVICEBEGINSTOP:
            return 1;
        case qfDEVICEREGISTER:
            if (!out) return 0;
            // Copies the whole block byte for byte, so the caller's buffer must hold
            // sizeof(QfDeviceBlock).
            std::memcpy(out, &Block(), sizeof(QfDeviceBlock));
            return 1;
        case qfDEVICESTANDARDFUNCTIONS:
            return FillStandardFunctions(static_cast<QfStandardFunctionTable*>(out), number);
        case qfDEVICEGETNUMSUBSYSTEMS:
            // With no subsystems the count request fails, whereas the video-mode count below
            // reports 0 successfully.
            if (subSystemCount == 0 || !out) return 0;
            *static_cast<int32_t*>(out) = subSystemCount;
            return 1;
        case qfDEVICEGETSUBSYSTEMINFO:
            if (number < 0 || number >= subSystemCount || !out) return 0;
            // snprintf truncates a long name to the info buffer and always terminates it.
            std::snprintf(static_cast<QfSubSystemInfo*>(out)->name, sizeof(QfSubSystemInfo::name),
                          "%s", subSystems[static_cast<size_t>(number)]);
            return 1;
        case qfDEVICEGETCURRENTSUBSYSTEM:
            if (subSystemCount == 0 || !out) return 0;
            *static_cast<int32_t*>(out) = state.currentSubSystem;
            return 1;
        case qfDEVICESETSUBSYSTEM:
            // An out-of-range index is refused and the current one is kept; with one subsystem,
            // only 0 is accepted.
            if (number < 0 || number >= subSystemCount) return 0;
            state.currentSubSystem = number;
            return 1;
        case qfDEVICEGETNUMVIDEOMODES:
            if (!out) return 0;
            *static_cast<int32_t*>(out) = modeCount;
            return 1;
        case qfDEVICEGETVIDEOMODEINFO:
            if (number < 0 || number >= modeCount || !out) return 0;
            *static_cast<QfVideoMode*>(out) = modes[static_cast<size_t>(number)];
            return 1;
        case qfDEVICEGETCURRENTVIDEOMODE:
            if (!out) return 0;
            *static_cast<int32_t*>(out) = state.currentVideoMode;
            return 1;
        case qfDEVICESETVIDEOMODE:
            if (number < 0 || number >= modeCount) return 0;
            state.currentVideoMode = number;
            return 1;
        default:
            return 0;  // focus, texture memory, maximum texture size: not served
    }
}

}  // namespace

// Recorded with code 0 before the refusal check.
int32_t QfD3D9DevicePluginAttach() {
    Record(QfTestDriverCallKind::attach, 0, nullptr, nullptr, 0);
    return State().refuseAttach ? 0 : 1;
}

// A refused get returns no block at all.
QfDeviceBlock* QfD3D9DeviceGet() {
    Record(QfTestDriverCallKind::get, 0, nullptr, nullptr, 0);
    return State().refuseDeviceGet ? nullptr : &Block();
}

// Raster and immediate-mode state are forgotten first, then the driver state and settings return
// to their defaults. The device block is not reset, so edits made through QfTestDriverDeviceBlock
// persist.
void QfTestDriverReset() {
    qf_test_driver::ForgetRasters();
    qf_test_driver::ForgetIm3D();
    State() = DriverState{};
}

const std::vector<QfTestDriverCall>& QfTestDriverCalls() { return State().calls; }
void QfTestDriverClearCalls() { State().calls.clear(); }
void QfTestDriverRefuseAttach(bool refuse) { State().refuseAttach = refuse; }
void QfTestDriverRefuseDeviceGet(bool refuse) { State().refuseDeviceGet = refuse; }
void QfTestDriverRefuseAllRequests(bool refuse) { State().refuseAllRequests = refuse; }

// Erasing a request that was never refused has no effect.
void QfTestDriverRefuseRequest(int32_t request, bool refuse) {
    if (refuse) {
        State().refusedRequests.insert(request);
    } else {
        State().refusedRequests.erase(request);
    }
}

void QfTestDriverRefuseStandardFunction(int32_t index, bool refuse) {
    if (refuse) {
        State().refusedStandardFunctions.insert(index);
    } else {
        State().refusedStandardFunctions.erase(index);
    }
}

QfDeviceBlock* QfTestDriverDeviceBlock() { return &Block(); }
void* QfTestDriverOpenParameter() { return State().openParameter; }

// System reads the settings on every request, so edits through this reference apply to the next
// request.
QfTestDriverSettings& QfTestDriverGetSettings() { return State().settings; }
