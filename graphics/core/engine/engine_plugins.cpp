// Engine plug-ins and the version: kept apart from the lifecycle so that code
// registering plug-ins links without a driver.
#include "graphics/core/engine/engine.h"

uint32_t QfEngineGetVersion() { return qfENGINEVERSION; }

int32_t QfEngineRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                               QfPluginDestructor destructor) {
    return QfPluginRegistryAddPlugin(&QfEngineRegistry, size, pluginId, constructor, destructor,
                                     nullptr);
}

int32_t QfEngineGetPluginOffset(int32_t pluginId) {
    return QfPluginRegistryGetOffset(&QfEngineRegistry, pluginId);
}
