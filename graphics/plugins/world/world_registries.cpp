// The extension registries of worlds and world sectors.
#include "graphics/plugins/world/world.h"

// Each registry starts at the size of its bare struct and grows as plug-ins are added. The world
// reader takes currentSize from both registries to size the world record and each atomic-sector
// record.
QfPluginRegistry QfWorldRegistry = QfPluginRegistryMake(sizeof(QfWorld));
QfPluginRegistry QfWorldSectorRegistry = QfPluginRegistryMake(sizeof(QfWorldSector));

// Results pass through unchanged from the registry. The sector variants below differ only in which
// registry they add to.
int32_t QfWorldRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                              QfPluginDestructor destructor, QfPluginCopy copy) {
    return QfPluginRegistryAddPlugin(&QfWorldRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t QfWorldRegisterPluginStream(int32_t pluginId, QfPluginStreamRead read, QfPluginStreamWrite write,
                                    QfPluginStreamSize size) {
    return QfPluginRegistryAddStream(&QfWorldRegistry, pluginId, read, write, size);
}

int32_t QfWorldSectorRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                                    QfPluginDestructor destructor, QfPluginCopy copy) {
    return QfPluginRegistryAddPlugin(&QfWorldSectorRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t QfWorldSectorRegisterPluginStream(int32_t pluginId, QfPluginStreamRead read, QfPluginStreamWrite write,
                                          QfPluginStreamSize size) {
    return QfPluginRegistryAddStream(&QfWorldSectorRegistry, pluginId, read, write, size);
}
