// The world renderer's plug-in 0x50F: the instancing-flags extensions, the
// re-instance list and the default pipelines of the world module.
#include <cstring>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/engine/object.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/resources.h"
#include "graphics/core/pipelines/pipeline.h"
#include "graphics/d3d9/world_renderer/all_in_one_nodes.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/world_renderer/lights.h"
#include "graphics/d3d9/world_renderer/scene_services.h"
#include "graphics/d3d9/shaders/vertex_shader_key.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/world/world_ids.h"

namespace {

// The pipelines of one engine instance: current and default of each kind.
struct WorldPipelines {
    // The pipeline QfD3D9AtomicPipelineGet returns. QfD3D9AtomicPipelineSet with null points it
    // back at defaultAtomic, and QfD3D9WorldPipelinesClose sets it to null.
    QfPipeline* currentAtomic;
    QfPipeline* currentSector;
    // Built by QfD3D9WorldPipelinesOpen and destroyed only by QfD3D9WorldPipelinesClose. A
    // pipeline passed to a Set function lives only in the current field, so Close never destroys
    // it.
    QfPipeline* defaultAtomic;
    QfPipeline* defaultSector;
};

// One entry of the re-instance list, allocated from listNodes. QfD3D9ReinstanceListAdd refuses an
// owner that is already listed, so each owner appears at most once.
struct ReinstanceNode {
    void* owner;  // a geometry or an atomic
    ReinstanceNode* next;
};

// The same hint is used both to create the node freelist and to allocate each entry from it.
constexpr uint32_t kListHint = QfMemoryHint(qfMEMHINTGLOBAL, qfD3D9WORLDPLUGINID);
constexpr int32_t kOwnerWord = 2;

// Stays -1 until QfD3D9WorldPluginAttach runs. While it is negative, Pipelines returns null, so
// every pipeline getter returns null and every setter does nothing.
int32_t engineOffset = -1;
// The flag getters return 0 while their offset is negative. The flag setters do not check the
// offset, so they rely on a successful attach.
int32_t geometryOffset = -1;
int32_t sectorOffset = -1;
// Only EngineOpen and EngineClose touch this count.
int32_t openInstances = 0;
// The device-restore callback that was installed before this plug-in. QfD3D9ReinstanceListRestore
// calls it first.
QfD3D9DeviceRestoreCallback earlierRestore = nullptr;
// Created lazily by the first QfD3D9ReinstanceListAdd and destroyed by ListEmpty, which sets it
// back to null so a later Add creates it again.
QfFreeList* listNodes = nullptr;
// The newest entry is at the head, because Add pushes to the front.
ReinstanceNode* listHead = nullptr;

WorldPipelines* Pipelines() {
    // Null when the plug-in is not attached or there is no current engine instance. Otherwise it
    // is that instance's extension block.
    return engineOffset < 0 || QfEngine == nullptr ? nullptr : QfEngineExtension<WorldPipelines>(engineOffset);
}

// The world module opens before this plug-in and fills the pipelines then,
// so opening only counts.
void* EngineOpen(void* instance, int32_t, int32_t) {
    ++openInstances;
    return instance;
}

void* EngineClose(void* instance, int32_t, int32_t) {
    // Keeps the count from going below zero if closes outnumber opens.
    if (openInstances > 0) --openInstances;
    return instance;
}

// The copy callback for both geometries and sectors. It copies only the flags word at the
// extension offset, so a copied object carries the source's instancing flags.
void* CopyFlags(void* destination, const void* source, int32_t offset, int32_t) {
    std::memcpy(static_cast<char*>(destination) + offset, static_cast<const char*>(source) + offset,
                sizeof(QfD3D9InstanceFlags));
    return destination;
}

// Const is cast away so the getters and setters can share one helper; the getters only read
// through it.
QfD3D9InstanceFlags* FlagsAt(const void* object, int32_t offset) {
    return reinterpret_cast<QfD3D9InstanceFlags*>(const_cast<char*>(static_cast<const char*>(object)) + offset);
}

// Returns every node to the freelist before the freelist itself is destroyed, and leaves both the
// head and the freelist null.
void ListEmpty() {
    while (listHead != nullptr) {
        ReinstanceNode* node = listHead;
        listHead = node->next;
        QfFreeListEntryFree(listNodes, node);
    }
    if (listNodes != nullptr) QfFreeListDestroy(listNodes);
    listNodes = nullptr;
}

// Reads the owner as a QfObject and compares its type byte, so every listed owner must begin with
// that header.
bool Listed(const void* owner, uint8_t type) { return static_cast<const QfObject*>(owner)->type == type; }

// Rescans from the head on each call. QfD3D9ReinstanceListRestore calls it once per atomic, and
// that loop ends only because each atomic it returns is removed.
QfAtomic* FirstListedAtomic() {
    for (ReinstanceNode* n = listHead; n != nullptr; n = n->next) {
        if (Listed(n->owner, qfOBJECTTYPEATOMIC)) return static_cast<QfAtomic*>(n->owner);
    }
    return nullptr;
}

// Builds a one-node pipeline: create, lock, add the node, unlock. The trailing typed null ends the
// node arguments. If any step fails, the pipeline is destroyed and null is returned.
QfPipeline* PipelineOf(QfPipelineNodeDefinition* node) {
    QfPipeline* pipeline = QfPipelineCreate();
    if (pipeline == nullptr) return nullptr;
    pipeline->pluginId = kOwnerWord;
    if (QfPipelineLock(pipeline) == nullptr || QfPipelineAddNodes(pipeline, nullptr, node, static_cast<QfPipelineNodeDefinition*>(nullptr)) == nullptr ||
        QfPipelineUnlock(pipeline) == nullptr) {
        QfPipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

}  // namespace

// Returns 0 before registering anything when the scene services or either register hook is
// missing, or when the light plug-in fails to attach.
int32_t QfD3D9WorldPluginAttach() {
    const QfD3D9SceneServices* scene = QfD3D9Scene();
    if (scene == nullptr || scene->geometryRegisterPlugin == nullptr || scene->sectorRegisterPlugin == nullptr) {
        return 0;
    }
    if (!QfD3D9LightPluginAttach()) return 0;
    // The result is 1 only if all three offsets are non-negative. The restore callback is
    // installed even when one of the registrations fails.
    engineOffset = QfEngineRegisterPlugin(sizeof(WorldPipelines), qfD3D9WORLDPLUGINID, EngineOpen, EngineClose);
    geometryOffset = scene->geometryRegisterPlugin(sizeof(QfD3D9InstanceFlags), qfD3D9WORLDPLUGINID,
                                                   QfPluginExtensionZero, nullptr, CopyFlags);
    sectorOffset = scene->sectorRegisterPlugin(sizeof(QfD3D9InstanceFlags), qfD3D9WORLDPLUGINID,
                                               QfPluginExtensionZero, nullptr, CopyFlags);
    earlierRestore = QfD3D9DeviceRestoreCallbackGet();
    // Storing this plug-in's own callback here would make QfD3D9ReinstanceListRestore call itself
    // without end.
    if (earlierRestore == QfD3D9ReinstanceListRestore) earlierRestore = nullptr;  // attached again
    QfD3D9DeviceRestoreCallbackSet(QfD3D9ReinstanceListRestore);
    return engineOffset >= 0 && geometryOffset >= 0 && sectorOffset >= 0 ? 1 : 0;
}

void QfD3D9GeometryInstanceFlagsSet(void* geometry, QfD3D9InstanceFlags flags) {
    *FlagsAt(geometry, geometryOffset) = flags;
}

QfD3D9InstanceFlags QfD3D9GeometryInstanceFlagsGet(const void* geometry) {
    return geometryOffset < 0 ? 0 : *FlagsAt(geometry, geometryOffset);
}

void QfD3D9WorldSectorInstanceFlagsSet(void* sector, QfD3D9InstanceFlags flags) {
    *FlagsAt(sector, sectorOffset) = flags;
}

QfD3D9InstanceFlags QfD3D9WorldSectorInstanceFlagsGet(const void* sector) {
    return sectorOffset < 0 ? 0 : *FlagsAt(sector, sectorOffset);
}

// A linear scan makes a duplicate owner return 1 without adding a node. Returns 0 when the
// freelist (128 nodes per block) cannot be made or the allocation fails.
int32_t QfD3D9ReinstanceListAdd(void* owner) {
    for (ReinstanceNode* n = listHead; n != nullptr; n = n->next) {
        if (n->owner == owner) return 1;
    }
    if (listNodes == nullptr) {
        listNodes = QfFreeListCreate(static_cast<int32_t>(sizeof(ReinstanceNode)), 128, 8, kListHint);
        if (listNodes == nullptr) return 0;
    }
    auto* node = static_cast<ReinstanceNode*>(QfFreeListEntryAlloc(listNodes, kListHint));
    if (node == nullptr) return 0;
    *node = ReinstanceNode{owner, listHead};
    listHead = node;
    return 1;
}

void QfD3D9ReinstanceListRemove(void* owner) {
    // Walking the link pointers, rather than the nodes, unlinks the head and an inner node the
    // same way. An owner that is not listed is a no-op.
    for (ReinstanceNode** at = &listHead; *at != nullptr; at = &(*at)->next) {
        if ((*at)->owner != owner) continue;
        ReinstanceNode* node = *at;
        *at = node->next;
        QfFreeListEntryFree(listNodes, node);
        return;
    }
}

// Runs after the device is restored. It chains the earlier callback first. Listed geometries are
// marked fully locked so their next instancing rebuilds everything, and they stay listed. Listed
// atomics lose their resource entry and leave the list.
void QfD3D9ReinstanceListRestore() {
    if (earlierRestore != nullptr) earlierRestore();
    for (ReinstanceNode* n = listHead; n != nullptr; n = n->next) {
        if (Listed(n->owner, qfOBJECTTYPEGEOMETRY)) {
            static_cast<QfGeometry*>(n->owner)->lockedSinceLastInst = qfGEOMETRYLOCKALL;
        }
    }
    // Dropping an atomic's data takes it off the list (its header's
    // destruction does; the removal here covers an atomic whose data had
    // already gone).
    while (QfAtomic* atomic = FirstListedAtomic()) {
        if (atomic->repEntry != nullptr) QfResourcesFreeEntry(atomic->repEntry);
        QfD3D9ReinstanceListRemove(atomic);
    }
}

int32_t QfD3D9ReinstanceListCount() {
    int32_t count = 0;
    // Walks the whole list, so the cost grows with the number of entries.
    for (ReinstanceNode* n = listHead; n != nullptr; n = n->next) ++count;
    return count;
}

// Each call builds a new pipeline, which the caller owns and releases through the matching Destroy
// function.
QfPipeline* QfD3D9AtomicPipelineCreate() { return PipelineOf(QfD3D9AtomicAllInOneNodeGet()); }
QfPipeline* QfD3D9WorldSectorPipelineCreate() { return PipelineOf(QfD3D9WorldSectorAllInOneNodeGet()); }
void QfD3D9AtomicPipelineDestroy(QfPipeline* pipeline) { QfPipelineDestroy(pipeline); }
void QfD3D9WorldSectorPipelineDestroy(QfPipeline* pipeline) { QfPipelineDestroy(pipeline); }

// Zeroes the block, then builds the atomic pipeline, the lights, the shader cache and the sector
// pipeline in that order. The chained && stops at the first failure, and Close then tears down
// whatever was made.
int32_t QfD3D9WorldPipelinesOpen() {
    WorldPipelines* p = Pipelines();
    if (p == nullptr) return 0;
    *p = WorldPipelines{};
    p->defaultAtomic = QfD3D9AtomicPipelineCreate();
    p->currentAtomic = p->defaultAtomic;
    bool ok = p->defaultAtomic != nullptr;
    // The lights and the shader cache live as long as the atomic pipeline.
    ok = ok && QfD3D9LightsOpen();
    ok = ok && QfD3D9VertexShaderCacheOpen();
    if (ok) {
        p->defaultSector = QfD3D9WorldSectorPipelineCreate();
        p->currentSector = p->defaultSector;
        ok = p->defaultSector != nullptr;
    }
    if (!ok) {
        QfD3D9WorldPipelinesClose();
        return 0;
    }
    return 1;
}

// Tears down roughly in the reverse of Open's order: the sector pipeline, the re-instance list,
// the shader cache, the lights, then the atomic pipeline. Both current pointers end up null.
void QfD3D9WorldPipelinesClose() {
    WorldPipelines* p = Pipelines();
    if (p == nullptr) return;
    p->currentSector = p->defaultSector;
    QfD3D9WorldSectorPipelineDestroy(p->defaultSector);
    p->defaultSector = p->currentSector = nullptr;
    ListEmpty();
    QfD3D9VertexShaderCacheClear();
    QfD3D9LightsClose();
    QfD3D9AtomicPipelineDestroy(p->defaultAtomic);
    p->defaultAtomic = p->currentAtomic = nullptr;
}

void QfD3D9AtomicPipelineSet(QfPipeline* pipeline) {
    // Passing null restores the default pipeline. The same holds for QfD3D9WorldSectorPipelineSet.
    if (WorldPipelines* p = Pipelines()) p->currentAtomic = pipeline != nullptr ? pipeline : p->defaultAtomic;
}

QfPipeline* QfD3D9AtomicPipelineGet() {
    const WorldPipelines* p = Pipelines();
    return p != nullptr ? p->currentAtomic : nullptr;
}

QfPipeline* QfD3D9AtomicPipelineGetDefault() {
    const WorldPipelines* p = Pipelines();
    return p != nullptr ? p->defaultAtomic : nullptr;
}

void QfD3D9WorldSectorPipelineSet(QfPipeline* pipeline) {
    if (WorldPipelines* p = Pipelines()) p->currentSector = pipeline != nullptr ? pipeline : p->defaultSector;
}

QfPipeline* QfD3D9WorldSectorPipelineGet() {
    const WorldPipelines* p = Pipelines();
    return p != nullptr ? p->currentSector : nullptr;
}

QfPipeline* QfD3D9WorldSectorPipelineGetDefault() {
    const WorldPipelines* p = Pipelines();
    return p != nullptr ? p->defaultSector : nullptr;
}
