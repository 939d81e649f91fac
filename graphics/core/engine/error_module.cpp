/*
 * Holds the pending error in this module's extension of the engine instance; open stores the
 * offset, clears the record and the reasons, and QfErrorModulePending answers null before the
 * first open or while opens are all closed.
 */
#include "graphics/core/engine/error_module.h"

#include "graphics/core/engine/engine_instance.h"

namespace {
int32_t moduleOffset = -1;
int32_t openCount = 0;
}  // namespace

void* QfErrorModuleOpen(void* instance, int32_t offset, int32_t) {
    moduleOffset = offset;
    ++openCount;
    QfPluginExtension<QfErrorModule>(instance, offset)->pending = QfError{0, qfERRNONE};
    QfErrorReasonsClear();
    return instance;
}

void* QfErrorModuleClose(void* instance, int32_t, int32_t) {
    if (openCount > 0) --openCount;
    return instance;
}

QfError* QfErrorModulePending() {
    if (openCount == 0 || moduleOffset < 0) return nullptr;
    return &QfEngineExtension<QfErrorModule>(moduleOffset)->pending;
}
