#pragma once
// graphics/core/engine/ holds the instance, its lifecycle, the core modules,
// plug-in registries, errors and string functions.
//
// The one engine instance: everything the core and the driver share, then one
// extension per engine plug-in behind the fixed part. The global pointer
// QfEngine points at the static instance until QfEngineOpen and after
// QfEngineClose, and at the heap instance in between.
#include <cstdint>

#include "graphics/core/driver/driver.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/link_list.h"
#include "graphics/core/memory/memory_functions.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/engine/string_functions.h"

struct QfCamera;
struct QfWorld;

enum QfEngineState : int32_t {
    qfENGINESTATENONE = 0,
    qfENGINESTATEINITIALISED = 1,
    qfENGINESTATEOPENED = 2,
    qfENGINESTATESTARTED = 3,
};

// The fixed part. Extensions follow at offsets from the engine registry.
struct alignas(qfPLUGINEXTENSIONALIGNMENT) QfEngineInstance {
    QfCamera* currentCamera;  // between a camera's begin and end update
    QfWorld* currentWorld;    // carried for the scene plug-ins
    uint16_t renderFrame;
    uint16_t lightingFrame;
    QfDeviceBlock deviceBlock;
    QfStandardFunctionTable standardFunctions;
    QfLink dirtyFrameList;  // roots of frame hierarchies awaiting synchronisation
    QfStringFunctions stringFunctions;
    QfMemoryFunctions memoryFunctions;
    QfFreeListAllocFunction freeListAlloc;
    QfFreeListFreeFunction freeListFree;
    int32_t state;      // QfEngineState
    int32_t arenaSize;  // bytes given to QfEngineInit
};

extern QfEngineInstance* QfEngine;

// The static instance (current before open and after close).
QfEngineInstance* QfEngineStaticInstance();

// Registry of engine plug-ins: base size = the fixed part.
extern QfPluginRegistry QfEngineRegistry;

// Opens not yet closed; while non-zero no plug-in may be registered.
int32_t QfEngineGetOpenCount();
void QfEngineSetOpenCount(int32_t count);

// Extension of the current instance at a registered offset.
template <typename T>
inline T* QfEngineExtension(int32_t offset) {
    return QfPluginExtension<T>(QfEngine, offset);
}
