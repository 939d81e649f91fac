// The engine-instance modules of the world plug-in family: each creates the
// pool its objects come from at engine start, and at engine stop destroys
// the objects the application left alive before the pool goes.
#include "graphics/plugins/world/world_modules.h"

#include <cstddef>

#include "graphics/core/engine/engine.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/geometry/mesh_module.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_ids.h"

// Each offset is set by its module's open; DestroyLeftoverClumps and the membership module's close
// test them against -1 before reaching module data.
int32_t QfMaterialModuleOffset = -1;
int32_t QfAtomicModuleOffset = -1;
int32_t QfLightModuleOffset = -1;
int32_t QfWorldModuleOffset = -1;

// These are read only when the matching module opens.
QfWorldPoolSettings QfMaterialPoolSettings = {256, 1};
QfWorldPoolSettings QfAtomicPoolSettings = {128, 1};
QfWorldPoolSettings QfClumpPoolSettings = {128, 1};
QfWorldPoolSettings QfLightPoolSettings = {32, 1};
QfWorldPoolSettings QfWorldListPoolSettings = {8, 1};

namespace {

// Marks pool memory as global, tagged with the given id.
constexpr uint32_t FreeListHint(uint32_t id) { return QfMemoryHint(qfMEMHINTGLOBAL, id); }

// Entry size is taken when the module opens, from the object registry for object pools.
QfFreeList* MakePool(int32_t entrySize, const QfWorldPoolSettings& settings, uint32_t hint) {
    return QfFreeListCreateWithBlocks(entrySize, settings.entriesPerBlock, 0, settings.blocks, nullptr, hint);
}

// Tolerates a null pool and nulls the pointer, so closing after a failed open or closing twice
// frees nothing twice.
void DestroyPool(QfFreeList** pool) {
    if (*pool) QfFreeListDestroy(*pool);
    *pool = nullptr;
}

// Material entries are sized by the material registry's current size.
void* MaterialOpen(void* instance, int32_t offset, int32_t) {
    QfMaterialModuleOffset = offset;
    auto* module = QfPluginExtension<QfMaterialModule>(instance, offset);
    module->freeList = MakePool(QfMaterialRegistry.currentSize, QfMaterialPoolSettings, FreeListHint(7));
    return module->freeList ? instance : nullptr;
}

void* MaterialClose(void* instance, int32_t offset, int32_t) {
    DestroyPool(&QfPluginExtension<QfMaterialModule>(instance, offset)->freeList);
    return instance;
}

// Modules that hold nothing and only count their opens.
int32_t geometryOpens = 0;
// Modules of size 0: their only state is these counts, which QfWorldCountingModuleOpens reports.
int32_t opens50A = 0;
int32_t opens50B = 0;

template <int32_t* counter>
void* CountOpen(void* instance, int32_t, int32_t) {
    ++*counter;
    return instance;
}
template <int32_t* counter>
void* CountClose(void* instance, int32_t, int32_t) {
    // An unmatched close leaves the count at 0 instead of going negative.
    if (*counter > 0) --*counter;
    return instance;
}

// Adapters from freelist entries to the destroy calls of each object kind.
void DestroyLeftoverClump(void* entry, void*) { QfClumpDestroy(static_cast<QfClump*>(entry)); }
void DestroyLeftoverAtomic(void* entry, void*) { QfAtomicDestroy(static_cast<QfAtomic*>(entry)); }
void DestroyLeftoverLight(void* entry, void*) { QfLightDestroy(static_cast<QfLight*>(entry)); }

// Clumps hold atomics, lights and cameras: they go before any of those
// pools, whichever module closes first.
void DestroyLeftoverClumps() {
    // The clump pool belongs to the atomic module, so there is nothing to do before that module
    // has opened.
    if (QfAtomicModuleOffset < 0) return;
    if (QfFreeList* clumps = QfAtomicModuleData()->clumpFreeList) {
        QfFreeListForEachUsed(clumps, DestroyLeftoverClump, nullptr);
    }
}

// Atomics and clumps share this module. A failed clump pool also destroys the atomic pool.
void* AtomicOpen(void* instance, int32_t offset, int32_t) {
    QfAtomicModuleOffset = offset;
    auto* module = QfPluginExtension<QfAtomicModule>(instance, offset);
    module->atomicFreeList = MakePool(QfAtomicRegistry.currentSize, QfAtomicPoolSettings, FreeListHint(20));
    if (!module->atomicFreeList) return nullptr;
    module->clumpFreeList = MakePool(QfClumpRegistry.currentSize, QfClumpPoolSettings, FreeListHint(16));
    if (!module->clumpFreeList) {
        DestroyPool(&module->atomicFreeList);
        return nullptr;
    }
    return instance;
}

// Leftover clumps go first, then atomics still alive, and only then both pools, the clump pool
// before the atomic pool.
void* AtomicClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfAtomicModule>(instance, offset);
    DestroyLeftoverClumps();
    if (module->atomicFreeList) QfFreeListForEachUsed(module->atomicFreeList, DestroyLeftoverAtomic, nullptr);
    DestroyPool(&module->clumpFreeList);
    DestroyPool(&module->atomicFreeList);
    return instance;
}

void* LightOpen(void* instance, int32_t offset, int32_t) {
    QfLightModuleOffset = offset;
    auto* module = QfPluginExtension<QfLightModule>(instance, offset);
    module->freeList = MakePool(QfLightRegistry.currentSize, QfLightPoolSettings, FreeListHint(18));
    return module->freeList ? instance : nullptr;
}

void* LightClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfLightModule>(instance, offset);
    // The engine closes modules last-registered first, so this runs before
    // the atomic module's close: clumps still holding lights go first.
    DestroyLeftoverClumps();
    if (module->freeList) QfFreeListForEachUsed(module->freeList, DestroyLeftoverLight, nullptr);
    DestroyPool(&module->freeList);
    return instance;
}

// The list and pool pointer are set before anything can fail, so the module's fields are defined
// even when the open fails. A failed pool also closes the pipelines opened just before.
void* WorldOpen(void* instance, int32_t offset, int32_t) {
    QfWorldModuleOffset = offset;
    auto* module = QfPluginExtension<QfWorldModule>(instance, offset);
    QfLinkInitialise(&module->worldList);
    module->worldListFreeList = nullptr;
    if (!QfD3D9WorldPipelinesOpen()) return nullptr;
    module->worldListFreeList =
        MakePool(sizeof(QfWorldListEntry), QfWorldListPoolSettings, FreeListHint(11));
    if (!module->worldListFreeList) {
        QfD3D9WorldPipelinesClose();
        return nullptr;
    }
    return instance;
}

void* WorldClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfWorldModule>(instance, offset);
    // Worlds the application left alive go with their list.
    while (!QfLinkIsEmpty(&module->worldList)) {
        QfWorldDestroy(reinterpret_cast<QfWorldListEntry*>(reinterpret_cast<char*>(module->worldList.next) -
                                                           offsetof(QfWorldListEntry, link))->world);
    }
    DestroyPool(&module->worldListFreeList);
    // Pipelines close only after every world that might use them is gone.
    QfD3D9WorldPipelinesClose();
    return instance;
}

}  // namespace

// Table order is registration order. Because closing runs last-registered first, the world module
// closes before the light and atomic modules, and worlds go while those pools still exist.
bool QfWorldModulesRegister() {
    struct Module {
        int32_t size;
        int32_t id;
        QfPluginConstructor open;
        QfPluginDestructor close;
    };
    const Module modules[] = {
        {sizeof(QfMaterialModule), qfMODULEMATERIAL, MaterialOpen, MaterialClose},
        {sizeof(QfMeshModule), qfMODULEMESH, QfMeshModuleOpen, QfMeshModuleClose},
        {0, qfMODULEGEOMETRY, CountOpen<&geometryOpens>, CountClose<&geometryOpens>},
        {sizeof(QfAtomicModule), qfMODULEATOMIC, AtomicOpen, AtomicClose},
        {sizeof(QfLightModule), qfMODULELIGHT, LightOpen, LightClose},
        {0, qfMODULEWORLD50A, CountOpen<&opens50A>, CountClose<&opens50A>},
        {sizeof(QfWorldModule), qfMODULEWORLD, WorldOpen, WorldClose},
        {0, qfMODULEWORLD50B, CountOpen<&opens50B>, CountClose<&opens50B>},
    };
    bool all = true;
    // Registration continues past a failure; the result only says whether all of them succeeded.
    for (const Module& m : modules) {
        if (QfEngineRegisterPlugin(m.size, m.id, m.open, m.close) < 0) all = false;
    }
    return all;
}

// Answers the open count for the three counting modules and -1 for any other id.
int32_t QfWorldCountingModuleOpens(int32_t moduleId) {
    switch (moduleId) {
        case qfMODULEGEOMETRY: return geometryOpens;
        case qfMODULEWORLD50A: return opens50A;
        case qfMODULEWORLD50B: return opens50B;
        default: return -1;
    }
}
