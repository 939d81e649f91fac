// Subsystem (adapter) and video-mode queries: one device request each, valid
// while the engine is opened or started; outside that span they answer their
// failure values without reaching the driver.
#include "graphics/core/engine/engine.h"

namespace {

bool DeviceAvailable() {
    return QfEngine->state == qfENGINESTATEOPENED || QfEngine->state == qfENGINESTATESTARTED;
}

int32_t Request(int32_t request, void* out, int32_t number) {
    return QfEngineDeviceControl(&QfEngine->deviceBlock, request, out, nullptr, number);
}

// Requests that answer one int: the int, or failure when refused.
int32_t QueryInt(int32_t request, int32_t failure) {
    if (!DeviceAvailable()) return failure;
    int32_t value = failure;
    return Request(request, &value, 0) ? value : failure;
}

}  // namespace

int32_t QfEngineGetNumSubSystems() { return QueryInt(qfDEVICEGETNUMSUBSYSTEMS, 1); }

QfSubSystemInfo* QfEngineGetSubSystemInfo(QfSubSystemInfo* info, int32_t n) {
    if (!DeviceAvailable() || !info) return nullptr;
    return Request(qfDEVICEGETSUBSYSTEMINFO, info, n) ? info : nullptr;
}

int32_t QfEngineGetCurrentSubSystem() { return QueryInt(qfDEVICEGETCURRENTSUBSYSTEM, -1); }

int32_t QfEngineSetSubSystem(int32_t n) {
    if (!DeviceAvailable()) return 0;
    return Request(qfDEVICESETSUBSYSTEM, nullptr, n) ? 1 : 0;
}

int32_t QfEngineGetNumVideoModes() { return QueryInt(qfDEVICEGETNUMVIDEOMODES, -1); }

QfVideoMode* QfEngineGetVideoModeInfo(QfVideoMode* info, int32_t n) {
    if (!DeviceAvailable() || !info) return nullptr;
    return Request(qfDEVICEGETVIDEOMODEINFO, info, n) ? info : nullptr;
}

int32_t QfEngineGetCurrentVideoMode() { return QueryInt(qfDEVICEGETCURRENTVIDEOMODE, -1); }

int32_t QfEngineSetVideoMode(int32_t n) {
    if (!DeviceAvailable()) return 0;
    return Request(qfDEVICESETVIDEOMODE, nullptr, n) ? 1 : 0;
}
