#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"

namespace {
const char defaultSubSystemName[] = "Only rendering sub system";
}

// Asks the driver's system function first. If that answers nothing, it falls back to defaults
// describing a single subsystem, number 0. Any other request is refused: an error is recorded and
// 0 is returned.
int32_t QfEngineDeviceControl(const QfDeviceBlock* device, int32_t request, void* out, void* in,
                              int32_t number) {
    if (device && device->system) {
        const int32_t result = device->system(request, out, in, number);
        // A zero answer counts as refusal, so the defaults below also cover a driver that
        // declines.
        if (result) return result;
    }
    // Defaults for the requests a driver may leave unanswered.
    switch (request) {
        case qfDEVICEGETNUMSUBSYSTEMS:
            if (out) *static_cast<int32_t*>(out) = 1;
            return 1;
        case qfDEVICEGETSUBSYSTEMINFO:
            // The defaults know only subsystem 0; any other number, or a null out, falls through
            // to the refusal.
            if (number == 0 && out) {
                QfEngine->stringFunctions.copy(static_cast<QfSubSystemInfo*>(out)->name,
                                               defaultSubSystemName);
                return 1;
            }
            break;
        case qfDEVICEGETCURRENTSUBSYSTEM:
            if (out) *static_cast<int32_t*>(out) = 0;
            return 1;
        case qfDEVICESETSUBSYSTEM:
            if (number == 0) return 1;
            break;
        case qfDEVICEFINISHSTART:
        case qfDEVICEBEGINSTOP:
            return 1;
        default:
            break;
    }
    QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(qfERRDEVICEREQUEST, "Device request %d refused",
                                                 request));
    return 0;
}
