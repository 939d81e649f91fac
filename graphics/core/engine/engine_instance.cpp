#include "graphics/core/engine/engine_instance.h"

namespace {

QfEngineInstance staticInstance{};

// Before the first init the static instance already allocates through the C
// library's heap and real freelists, so freelists work without an engine.
struct StaticInstanceSetUp {
    StaticInstanceSetUp() {
        QfLinkInitialise(&staticInstance.dirtyFrameList);
        staticInstance.memoryFunctions = QfMemoryFunctionsCLibrary;
        staticInstance.freeListAlloc = QfFreeListAlloc;
        staticInstance.freeListFree = QfFreeListFree;
    }
} staticInstanceSetUp;

int32_t openCount = 0;

}  // namespace

QfEngineInstance* QfEngine = &staticInstance;

QfPluginRegistry QfEngineRegistry = QfPluginRegistryMake(sizeof(QfEngineInstance));

QfEngineInstance* QfEngineStaticInstance() { return &staticInstance; }

int32_t QfEngineGetOpenCount() { return openCount; }
void QfEngineSetOpenCount(int32_t count) { openCount = count; }
