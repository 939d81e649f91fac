/*
 * Drives the engine through its states: init prepares allocation, memory, the plug-in registry,
 * the core modules and the driver; open moves the engine from the static instance to a heap
 * instance sized for every registered extension and opens the device; start runs the plug-in
 * constructors; stop and close undo these in reverse; term closes the registry and memory. Each
 * step checks QfEngine->state and advances it only on success, so calls must come as init, open,
 * start, stop, close, term. After open, device requests go through Request to the current
 * instance's device block.
 */
#include "graphics/core/engine/engine.h"

#include <cstring>

#include "graphics/core/engine/core_modules.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/images/image_module.h"
#include "graphics/core/memory/memory.h"

namespace {

// The engine plug-ins' constructors ran and their destructors have not: a
// stop whose driver request fails must not close the modules a second time.
bool modulesOpen = false;

// Only the fixed part is copied. On open the heap extensions are left zeroed for the constructors,
// and on close they are dropped with the heap block.
constexpr size_t fixedPartBytes = sizeof(QfEngineInstance);

// Copies the fixed part between the static and the heap instance. The
// dirty-frame list head points at itself, so it is made again in place.
void CopyFixedPart(QfEngineInstance* destination, const QfEngineInstance* source) {
    std::memcpy(static_cast<void*>(destination), source, fixedPartBytes);
    QfLinkInitialise(&destination->dirtyFrameList);
}

// QfEngine is switched back first, then the fixed part, including the device block and standard
// functions the driver filled, is copied back, and only then is the heap block freed, since it is
// the copy's source.
void ReturnToStaticInstance(QfEngineInstance* heapInstance) {
    QfEngineInstance* staticInstance = QfEngineStaticInstance();
    QfEngine = staticInstance;
    CopyFixedPart(staticInstance, heapInstance);
    QfFree(heapInstance);
}

// Default for every standard function slot: answers 0 whatever it is given.
int32_t AnswerZero(void*, void*, int32_t) { return 0; }

// Reaches the device block inside the current instance, which QfEngineOpen passed to the driver as
// the register request's out argument, so this is meant for use between open and close.
int32_t Request(int32_t request, void* out, void* in, int32_t number) {
    return QfEngineDeviceControl(&QfEngine->deviceBlock, request, out, in, number);
}

}  // namespace

// Runs only from the none state and records no error on refusal. Each failing step undoes the
// earlier ones in reverse and leaves the state at none, so init may be tried again. On success it
// answers the driver attach result.
int32_t QfEngineInit(const QfMemoryFunctions* functions, int32_t flags, int32_t arenaSize) {
    QfEngineInstance* instance = QfEngineStaticInstance();
    if (instance->state != qfENGINESTATENONE) return 0;
    QfEngine = instance;

    // With the plain-heap flag the instance's freelist functions go to the heap and freelists do
    // not preallocate blocks.
    if (flags & qfENGINEINITPLAINHEAP) {
        instance->freeListAlloc = QfHeapFreeListAlloc;
        instance->freeListFree = QfHeapFreeListFree;
        QfFreeListSetPreallocate(false);
    } else {
        instance->freeListAlloc = QfFreeListAlloc;
        instance->freeListFree = QfFreeListFree;
        QfFreeListSetPreallocate(true);
    }
    instance->arenaSize = arenaSize;
    QfLinkInitialise(&instance->dirtyFrameList);
    QfEngineInstallStringFunctions();

    if (!QfMemoryOpen(functions)) return 0;
    if (!QfPluginRegistryOpen()) {
        QfMemoryClose();
        return 0;
    }
    if (!QfCoreModulesRegister()) {
        QfPluginRegistryClose();
        QfMemoryClose();
        return 0;
    }
    // A refused attach also closes the registry, which frees the core module entries registered
    // just before.
    const int32_t attached = QfD3D9DevicePluginAttach();
    if (!attached) {
        QfPluginRegistryClose();
        QfMemoryClose();
        return 0;
    }
    instance->state = qfENGINESTATEINITIALISED;
    return attached;
}

// The error module opens only at start, so the errors recorded here are dropped:
// QfErrorModulePending answers null and QfErrorSet keeps nothing.
int32_t QfEngineOpen(void* deviceParameter) {
    if (!QfEngine) QfEngine = QfEngineStaticInstance();
    if (QfEngine->state != qfENGINESTATEINITIALISED) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRENGINESTATE, "Engine not in the initialised state"));
        return 0;
    }
    if (!deviceParameter) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "No device parameter"));
        return 0;
    }
    QfDeviceBlock* device = QfD3D9DeviceGet();
    if (!device) return 0;

    QfEngineInstance* staticInstance = QfEngineStaticInstance();
    // The size is the registry's current size: the fixed part plus every registered extension,
    // each rounded up to the extension alignment.
    auto* heapInstance = static_cast<QfEngineInstance*>(
        QfMalloc(static_cast<size_t>(QfEngineRegistry.currentSize), qfMEMHINTGLOBAL));
    if (!heapInstance) {
        QfEngine = staticInstance;
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Unable to allocate the engine instance"));
        return 0;
    }
    // The extensions are filled by the plug-in constructors at start.
    std::memset(static_cast<void*>(heapInstance), 0, static_cast<size_t>(QfEngineRegistry.currentSize));
    // Copied after the memset, so the fixed part overwrites the zeros while the extensions stay
    // zero until start.
    CopyFixedPart(heapInstance, staticInstance);
    QfEngine = heapInstance;

    // The first three requests go to the driver's own block; later ones to the copy.
    QfEngineDeviceControl(device, qfDEVICEREGISTER, &heapInstance->deviceBlock,
                          &heapInstance->memoryFunctions, 0);
    // The register request's answer is not checked. A failed open returns to the static instance
    // and frees the heap one, leaving the state initialised.
    if (!QfEngineDeviceControl(device, qfDEVICEOPEN, nullptr, deviceParameter, 0)) {
        ReturnToStaticInstance(heapInstance);
        return 0;
    }
    // Slots the driver does not fill answer 0 (also when it refuses the request).
    for (QfStandardFunction& slot : heapInstance->standardFunctions.slots) slot = AnswerZero;
    QfEngineDeviceControl(device, qfDEVICESTANDARDFUNCTIONS, &heapInstance->standardFunctions,
                          nullptr, qfSTANDARDFUNCTIONCOUNT);

    // While the count is non-zero, plug-in registration is refused and term does nothing.
    QfEngineSetOpenCount(QfEngineGetOpenCount() + 1);
    heapInstance->state = qfENGINESTATEOPENED;
    return 1;
}

// Needs the opened state. The device starts before the constructors run in registration order; a
// refused constructor stops the device again and leaves the state opened.
int32_t QfEngineStart() {
    if (QfEngine->state != qfENGINESTATEOPENED) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRENGINESTATE, "Engine not in the opened state"));
        return 0;
    }
    if (!Request(qfDEVICESTART, nullptr, nullptr, 0)) return 0;
    // On a refusal the registry has already closed the modules opened before it.
    if (!QfPluginRegistryInitObject(&QfEngineRegistry, QfEngine)) {
        Request(qfDEVICESTOP, nullptr, nullptr, 0);
        return 0;
    }
    modulesOpen = true;
    // The gamma is read from the device block after the driver's start and handed on once every
    // module is open.
    QfImageSetGamma(QfEngine->deviceBlock.gamma);
    Request(qfDEVICEFINISHSTART, nullptr, nullptr, 0);
    QfEngine->state = qfENGINESTATESTARTED;
    return 1;
}

// If the driver's stop fails, the state stays started and a second stop skips the destructors,
// because modulesOpen is already false.
int32_t QfEngineStop() {
    if (QfEngine->state != qfENGINESTATESTARTED) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRENGINESTATE, "Engine not started"));
        return 0;
    }
    Request(qfDEVICEBEGINSTOP, nullptr, nullptr, 0);
    if (modulesOpen) {
        QfPluginRegistryDeinitObject(&QfEngineRegistry, QfEngine);
        modulesOpen = false;
    }
    const int32_t stopped = Request(qfDEVICESTOP, nullptr, nullptr, 0);
    if (stopped) QfEngine->state = qfENGINESTATEOPENED;
    return stopped;
}

// A refused close keeps the heap instance and the opened state. On success QfEngine is the static
// instance again, so the state is set there.
int32_t QfEngineClose() {
    if (QfEngine->state != qfENGINESTATEOPENED) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRENGINESTATE, "Engine not in the opened state"));
        return 0;
    }
    const int32_t closed = Request(qfDEVICECLOSE, nullptr, nullptr, 0);
    if (!closed) return 0;
    ReturnToStaticInstance(QfEngine);
    QfEngineSetOpenCount(QfEngineGetOpenCount() - 1);
    QfEngine->state = qfENGINESTATEINITIALISED;
    return closed;
}

// Only runs once every open has been closed, whatever the state. Closing the registry drops every
// plug-in entry, the core modules included, so the next init registers them afresh.
int32_t QfEngineTerm() {
    if (QfEngineGetOpenCount() != 0) return 0;
    QfPluginRegistryClose();
    QfMemoryClose();
    QfEngineStaticInstance()->state = qfENGINESTATENONE;
    return 1;
}
