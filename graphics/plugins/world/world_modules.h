#pragma once
// graphics/plugins/world/ holds the world and its sectors, world plug-ins and
// modules, and object membership.
//
// Internal to the world plug-in family: the engine-instance modules that
// QfWorldPluginAttach registers, their records in the engine instance, and
// the pools the objects come from. Objects of the family exist only between
// engine start and stop.
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/link_list.h"

struct QfFreeList;

struct QfMaterialModule {
    QfFreeList* freeList;
};

struct QfAtomicModule {
    QfFreeList* atomicFreeList;
    QfFreeList* clumpFreeList;
};

struct QfLightModule {
    QfFreeList* freeList;
};

struct QfWorldModule {
    QfFreeList* worldListFreeList;  // entries of the world list
    QfLink worldList;               // newest first
};

// Offsets in the engine instance; -1 until the module is registered.
extern int32_t QfMaterialModuleOffset;
extern int32_t QfAtomicModuleOffset;
extern int32_t QfLightModuleOffset;
extern int32_t QfWorldModuleOffset;

inline QfMaterialModule* QfMaterialModuleData() {
    return QfEngineExtension<QfMaterialModule>(QfMaterialModuleOffset);
}
inline QfAtomicModule* QfAtomicModuleData() {
    return QfEngineExtension<QfAtomicModule>(QfAtomicModuleOffset);
}
inline QfLightModule* QfLightModuleData() { return QfEngineExtension<QfLightModule>(QfLightModuleOffset); }
inline QfWorldModule* QfWorldModuleData() { return QfEngineExtension<QfWorldModule>(QfWorldModuleOffset); }

// Pool settings (entries per block, blocks made at open) of the modules.
struct QfWorldPoolSettings {
    int32_t entriesPerBlock;
    int32_t blocks;
};
extern QfWorldPoolSettings QfMaterialPoolSettings;  // 256, 1
extern QfWorldPoolSettings QfAtomicPoolSettings;    // 128, 1
extern QfWorldPoolSettings QfClumpPoolSettings;     // 128, 1
extern QfWorldPoolSettings QfLightPoolSettings;     // 32, 1
extern QfWorldPoolSettings QfWorldListPoolSettings;  // 8, 1

// Registers the eight modules in order; false when any registration failed
// (all eight are attempted).
bool QfWorldModulesRegister();
// Opens of the modules that only count (0x503, 0x50A, 0x50B), for tests.
int32_t QfWorldCountingModuleOpens(int32_t moduleId);
