// Worlds after reading: walking the BSP, sector boxes, finding a sector's
// world, rendering a sector, destroying a world.
#include "graphics/plugins/world/world.h"

#include <cstddef>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/pipelines/pipeline.h"
#include "graphics/core/memory/resources.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/world/world_membership.h"
#include "graphics/plugins/world/world_modules.h"

namespace {

// Gets the world-list entry from its embedded link.
QfWorldListEntry* EntryFromLink(QfLink* link) {
    return reinterpret_cast<QfWorldListEntry*>(reinterpret_cast<char*>(link) - offsetof(QfWorldListEntry, link));
}

// A writable form of At: it returns the float at byte offset type inside the vector.
float* Axis(QfVector3* v, int32_t type) { return reinterpret_cast<float*>(reinterpret_cast<char*>(v) + type); }

// Destroys the mesh, frees the resource entry, returns the sector's ties to their pools and
// deinitialises plugin data. The sector's own memory goes with the world block.
void DestroySector(QfWorldSector* sector, void*) {
    if (sector->mesh) QfMeshHeaderDestroy(sector->mesh);
    sector->mesh = nullptr;
    if (sector->repEntry) QfResourcesFreeEntry(sector->repEntry);
    QfSectorTiesFreeSector(sector);
    QfPluginRegistryDeinitObject(&QfWorldSectorRegistry, sector);
}

}  // namespace

// Walks the tree depth-first, left child before right, so leaves are visited left to right.
void QfWorldForAllWorldSectors(QfWorld* world, QfWorldSectorVisit visit, void* data) {
    QfSector* stack[qfWORLDMAXBSPDEPTH];
    int32_t pending = 0;
    QfSector* sector = world->rootSector;
    while (sector) {
        if (QfSectorIsAtomic(sector)) {
            visit(reinterpret_cast<QfWorldSector*>(sector), data);
            sector = pending > 0 ? stack[--pending] : nullptr;
            continue;
        }
        auto* plane = reinterpret_cast<QfPlaneSector*>(sector);
        // A world whose read stopped part-way has planes without children.
        if (plane->rightSubTree && pending < qfWORLDMAXBSPDEPTH) stack[pending++] = plane->rightSubTree;
        sector = plane->leftSubTree ? plane->leftSubTree : (pending > 0 ? stack[--pending] : nullptr);
    }
}

// Each leaf's box is the world box clipped at every split on the way down. The left child's
// maximum takes leftValue, and the right child's minimum takes rightValue. Example: world x from 0
// to 100, with leftValue 60 and rightValue 40, gives a left box of 0 to 60 and a right box of 40
// to 100.
void QfWorldCalculateSectorBoxes(QfWorld* world) {
    struct Pending {
        QfSector* sector;
        QfBBox box;
    };
    Pending stack[qfWORLDMAXBSPDEPTH];
    int32_t pending = 0;
    QfSector* sector = world->rootSector;
    QfBBox box = world->boundingBox;
    while (sector) {
        if (QfSectorIsAtomic(sector)) {
            reinterpret_cast<QfWorldSector*>(sector)->boundingBox = box;
        } else {
            auto* plane = reinterpret_cast<QfPlaneSector*>(sector);
            QfBBox left = box, right = box;
            *Axis(&left.maximum, plane->type) = plane->leftValue;
            *Axis(&right.minimum, plane->type) = plane->rightValue;
            if (pending < qfWORLDMAXBSPDEPTH) stack[pending++] = Pending{plane->rightSubTree, right};
            sector = plane->leftSubTree;
            box = left;
            if (sector) continue;
        }
        if (pending == 0) break;
        --pending;
        sector = stack[pending].sector;
        box = stack[pending].box;
    }
}

// Finds the world by address: the sector must lie inside some world's block, from its start up to
// blockSize bytes. Returns null when the world module never registered or no block contains the
// sector.
QfWorld* QfWorldSectorGetWorld(const QfWorldSector* sector) {
    if (QfWorldModuleOffset < 0) return nullptr;
    QfLink* head = &QfWorldModuleData()->worldList;
    for (QfLink* link = head->next; link != head; link = link->next) {
        const QfWorldListEntry* entry = EntryFromLink(link);
        const auto* start = reinterpret_cast<const char*>(entry->world);
        const auto* at = reinterpret_cast<const char*>(sector);
        if (at >= start && at < start + entry->blockSize) return entry->world;
    }
    return nullptr;
}

// A null callback brings back the default.
QfWorld* QfWorldSetSectorRenderCallback(QfWorld* world, QfWorldSectorRenderCallback callback) {
    world->renderCallBack = callback ? callback : QfWorldSectorDefaultRenderCallback;
    return world;
}

// Sectors with no triangles are left undrawn. The pipeline comes from the sector, then the current
// world, then the renderer. A failed execute returns null, which makes QfWorldRender skip the
// sector's atomics.
QfWorldSector* QfWorldSectorDefaultRenderCallback(QfWorldSector* sector) {
    if (sector->numTriangles == 0) return sector;
    QfPipeline* pipeline = sector->pipeline;
    if (!pipeline && QfEngine->currentWorld) pipeline = QfEngine->currentWorld->pipeline;
    if (!pipeline) pipeline = QfD3D9WorldSectorPipelineGet();
    // Until the renderer supplies its default pipeline there is nothing to run.
    if (!pipeline) return sector;
    return QfPipelineExecute(pipeline, sector, 1) ? sector : nullptr;
}

// Takes the world off the module's list, then detaches its members before destroying the sectors,
// so lights and clumps leave before the sectors' ties go. Plugin teardown is skipped when
// constructed is false.
void QfWorldDestroyBlock(QfWorld* world, bool constructed) {
    QfLink* head = &QfWorldModuleData()->worldList;
    for (QfLink* link = head->next; link != head; link = link->next) {
        QfWorldListEntry* entry = EntryFromLink(link);
        if (entry->world == world) {
            QfLinkRemove(link);
            QfFreeListEntryFree(QfWorldModuleData()->worldListFreeList, entry);
            break;
        }
    }
    QfWorldDetachMembers(world);
    QfWorldForAllWorldSectors(world, DestroySector, nullptr);
    QfMaterialListDeinitialize(&world->matList);
    if (constructed) QfPluginRegistryDeinitObject(&QfWorldRegistry, world);
    QfFree(world);
}

// Always reports 1.
int32_t QfWorldDestroy(QfWorld* world) {
    QfWorldDestroyBlock(world, true);
    return 1;
}
