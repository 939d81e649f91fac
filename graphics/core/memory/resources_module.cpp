/*
 * Opens and closes the resources arena as an engine module. The stored offset lets
 * QfResourcesModuleData find the extension, and the open count feeds QfResourcesModuleIsOpen.
 */
#include "graphics/core/memory/resources_module.h"

int32_t QfResourcesModuleOffset = -1;

namespace {
int32_t openCount = 0;
}  // namespace

bool QfResourcesModuleIsOpen() { return openCount > 0; }

void* QfResourcesModuleOpen(void* instance, int32_t offset, int32_t) {
    QfResourcesModuleOffset = offset;
    auto* module = QfPluginExtension<QfResourcesModule>(instance, offset);
    // A failed arena open returns null without counting, so IsOpen stays false.
    if (!QfResourcesArenaOpen(module, static_cast<QfEngineInstance*>(instance)->arenaSize)) {
        return nullptr;
    }
    ++openCount;
    return instance;
}

void* QfResourcesModuleClose(void* instance, int32_t offset, int32_t) {
    QfResourcesArenaClose(QfPluginExtension<QfResourcesModule>(instance, offset));
    if (openCount > 0) --openCount;
    return instance;
}
