// Registrations of the world-membership plug-in: its engine module with the
// tie pools, the membership extensions on cameras, atomics, clumps and
// lights, and the family's stream hooks.
#include "graphics/plugins/world/world_membership.h"

#include <cstddef>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/membership_module.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/scene/pipeline_owner.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_ids.h"

// Stays -1 until ModuleOpen records where the engine placed this module's data; ModuleOpen is the
// only place it is set.
int32_t QfMembershipModuleOffset = -1;
// Tie pool shapes are read only inside ModuleOpen, so a change made after the engine has opened
// applies at the next open.
QfWorldPoolSettings QfAtomicTiePoolSettings = {256, 1};
QfWorldPoolSettings QfLightTiePoolSettings = {32, 1};

namespace {

// Extension offsets from the four registrations in QfWorldMembershipPluginAttach; the
// Get*Membership accessors below pass them to QfPluginExtension, so they are unusable while still
// -1.
int32_t cameraOffset = -1;
int32_t atomicOffset = -1;
int32_t clumpOffset = -1;
int32_t lightOffset = -1;

// Builds the atomic-tie and light-tie pools, both of QfSectorTie entries. Answering null tells the
// engine the open failed, and the pool already made is destroyed first so a failed open leaves no
// pool behind.
void* ModuleOpen(void* instance, int32_t offset, int32_t) {
    QfMembershipModuleOffset = offset;
    auto* module = QfPluginExtension<QfMembershipModule>(instance, offset);
    // Both pools are tagged as global memory under the world module id rather than this plug-in's
    // id.
    const uint32_t hint = QfMemoryHint(qfMEMHINTGLOBAL, qfMODULEWORLD);
    module->atomicTies = QfFreeListCreateWithBlocks(sizeof(QfSectorTie), QfAtomicTiePoolSettings.entriesPerBlock, 0,
                                                    QfAtomicTiePoolSettings.blocks, nullptr, hint);
    if (!module->atomicTies) return nullptr;
    module->lightTies = QfFreeListCreateWithBlocks(sizeof(QfSectorTie), QfLightTiePoolSettings.entriesPerBlock, 0,
                                                   QfLightTiePoolSettings.blocks, nullptr, hint);
    if (!module->lightTies) {
        QfFreeListDestroy(module->atomicTies);
        module->atomicTies = nullptr;
        return nullptr;
    }
    // ClumpConstruct copies this word into every clump built while the module is open.
    module->clumpWord = 0;
    // AtomicConstruct sets each new atomic's frame to one less than this value, so a new atomic's
    // frame never equals the engine's current one: with 1 here a new atomic gets 0.
    static_cast<QfEngineInstance*>(instance)->renderFrame = 1;
    return instance;
}

// Adapts QfSectorTiesFreeSector to the QfWorldSectorVisit signature; the data pointer is unused.
void FreeSectorTies(QfWorldSector* sector, void*) { QfSectorTiesFreeSector(sector); }

void* ModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfMembershipModule>(instance, offset);
    // This module closes before the family's: ties of worlds left alive go
    // now, so atomics and lights destroyed after it find none to free.
    if (QfWorldModuleOffset >= 0) {
        QfLink* head = &QfWorldModuleData()->worldList;
        for (QfLink* link = head->next; link != head; link = link->next) {
            // The list link is embedded in QfWorldListEntry, so subtracting its offset recovers
            // the entry that holds it.
            auto* entry = reinterpret_cast<QfWorldListEntry*>(reinterpret_cast<char*>(link) -
                                                              offsetof(QfWorldListEntry, link));
            QfWorldForAllWorldSectors(entry->world, FreeSectorTies, nullptr);
        }
    }
    // The pools go only after every world's sector lists have been emptied, because those lists
    // hold entries taken from these pools.
    if (module->lightTies) QfFreeListDestroy(module->lightTies);
    if (module->atomicTies) QfFreeListDestroy(module->atomicTies);
    module->atomicTies = module->lightTies = nullptr;
    return instance;
}

// The camera's own beginUpdate, endUpdate and sync are saved in the extension before the
// membership versions replace them; CameraDestruct puts the saved ones back. The membership starts
// in no world with no visible-sector array.
void* CameraConstruct(void* object, int32_t offset, int32_t) {
    auto* camera = static_cast<QfCamera*>(object);
    auto* m = QfPluginExtension<QfCameraMembership>(object, offset);
    *m = QfCameraMembership{nullptr, 0, 0, nullptr, camera->beginUpdate, camera->endUpdate, camera->object.sync};
    camera->beginUpdate = QfMembershipCameraBeginUpdate;
    camera->endUpdate = QfMembershipCameraEndUpdate;
    camera->object.sync = QfMembershipCameraSync;
    return object;
}

// Frees the visible-sector array and restores the hooks CameraConstruct saved. The camera is not
// removed from its world here.
void* CameraDestruct(void* object, int32_t offset, int32_t) {
    auto* camera = static_cast<QfCamera*>(object);
    auto* m = QfPluginExtension<QfCameraMembership>(object, offset);
    QfFree(m->sectors);
    m->sectors = nullptr;
    m->capacity = m->count = 0;
    camera->beginUpdate = m->beginUpdate;
    camera->endUpdate = m->endUpdate;
    camera->object.sync = m->sync;
    return object;
}

// Only world membership carries over. Count is cleared so the copy does not claim the source's
// visible sectors; joining through QfWorldAddCamera places it at the next synchronisation. A
// source in no world leaves the copy in none.
void* CameraCopy(void* destination, const void* source, int32_t offset, int32_t) {
    auto* to = QfPluginExtension<QfCameraMembership>(destination, offset);
    const auto* from = QfPluginExtension<const QfCameraMembership>(const_cast<void*>(source), offset);
    to->count = 0;
    if (from->world) QfWorldAddCamera(from->world, static_cast<QfCamera*>(destination));
    return destination;
}

// The membership starts in no world, and the atomic's own sync is saved before
// QfMembershipAtomicSync replaces it. The cast keeps 16 bits, so the value wraps with the engine
// frame.
void* AtomicConstruct(void* object, int32_t offset, int32_t) {
    auto* atomic = static_cast<QfAtomic*>(object);
    auto* m = QfPluginExtension<QfAtomicMembership>(object, offset);
    *m = QfAtomicMembership{nullptr, atomic->object.sync};
    atomic->renderFrame = static_cast<uint16_t>(QfEngine->renderFrame - 1);
    atomic->object.sync = QfMembershipAtomicSync;
    return object;
}

// Every tie is unlinked from its sector and returned before the saved sync is restored.
void* AtomicDestruct(void* object, int32_t offset, int32_t) {
    auto* atomic = static_cast<QfAtomic*>(object);
    auto* m = QfPluginExtension<QfAtomicMembership>(object, offset);
    QfSectorTiesFreeAtomic(&atomic->llWorldSectorsInAtomic);
    atomic->object.sync = m->sync;
    return object;
}

// Reads the module's data, so clumps may only be constructed while the membership module is open.
void* ClumpConstruct(void* object, int32_t offset, int32_t) {
    *QfPluginExtension<QfClumpMembership>(object, offset) = QfClumpMembership{nullptr, QfMembershipModuleData()->clumpWord};
    return object;
}

// The copy joins the source's world through QfWorldAddClump; nothing else in the extension is
// copied.
void* ClumpCopy(void* destination, const void* source, int32_t offset, int32_t) {
    const auto* from = QfPluginExtension<const QfClumpMembership>(const_cast<void*>(source), offset);
    if (from->world) QfWorldAddClump(from->world, static_cast<QfClump*>(destination));
    return destination;
}

// Starts in no world and chains to the light's own sync, which is saved before it is replaced.
void* LightConstruct(void* object, int32_t offset, int32_t) {
    auto* light = static_cast<QfLight*>(object);
    *QfPluginExtension<QfLightMembership>(object, offset) = QfLightMembership{nullptr, light->object.sync};
    light->object.sync = QfMembershipLightSync;
    return object;
}

// Ties go first, so no sector keeps pointing at the light once it is gone.
void* LightDestruct(void* object, int32_t offset, int32_t) {
    auto* light = static_cast<QfLight*>(object);
    QfSectorTiesFreeLight(&light->worldSectorsInLight);
    // A light destroyed while in a world must not stay in its list.
    if (light->inWorld.next) QfLinkRemove(&light->inWorld);
    // The light-list test above reads next, so clearing the link makes a later check see the light
    // as in no list.
    light->inWorld = QfLink{nullptr, nullptr};
    QfPluginExtension<QfLightMembership>(object, offset)->world = nullptr;
    return object;
}

// As with clumps, the copy only joins the source's world.
void* LightCopy(void* destination, const void* source, int32_t offset, int32_t) {
    const auto* from = QfPluginExtension<const QfLightMembership>(const_cast<void*>(source), offset);
    if (from->world) QfWorldAddLight(from->world, static_cast<QfLight*>(destination));
    return destination;
}

// Registered as the clump destructor: the clump extension owns no memory, so there is nothing to
// release.
void* Keep(void* object, int32_t, int32_t) { return object; }

// The native flag picks the mesh header format, and read, write and size all consult it so they
// agree.
bool IsNative(const QfGeometry* geometry) { return (geometry->flags & qfGEOMETRYNATIVE) != 0; }

// Decodes against the geometry's own material list and vertex count. On failure it answers null
// and leaves any existing header in place.
QfStream* GeometryMeshRead(QfStream* stream, int32_t length, void* object, int32_t, int32_t) {
    auto* geometry = static_cast<QfGeometry*>(object);
    QfMeshHeader* header =
        QfMeshHeaderStreamRead(stream, length, &geometry->matList, IsNative(geometry), geometry->numVertices);
    if (!header) return nullptr;
    // A second header in one extension chunk replaces the first.
    if (geometry->mesh) QfMeshHeaderDestroy(geometry->mesh);
    geometry->mesh = header;
    return stream;
}

QfStream* GeometryMeshWrite(QfStream* stream, int32_t, const void* object, int32_t, int32_t) {
    const auto* geometry = static_cast<const QfGeometry*>(object);
    return QfMeshHeaderStreamWrite(stream, geometry->mesh, &geometry->matList, IsNative(geometry));
}

// Must report exactly the bytes GeometryMeshWrite produces for the same header and flag.
int32_t GeometryMeshSize(const void* object, int32_t, int32_t) {
    const auto* geometry = static_cast<const QfGeometry*>(object);
    return QfMeshHeaderStreamGetSize(geometry->mesh, IsNative(geometry));
}

// A sector's mesh header names materials of the world that holds it.
const QfWorld* WorldOf(const void* sector) { return QfWorldSectorGetWorld(static_cast<const QfWorldSector*>(sector)); }

// A sector has no material list of its own, so the read fails when the sector lies in no world's
// block. The world's native flag and the sector's vertex count are passed on.
QfStream* SectorMeshRead(QfStream* stream, int32_t length, void* object, int32_t, int32_t) {
    auto* sector = static_cast<QfWorldSector*>(object);
    const QfWorld* world = WorldOf(sector);
    if (!world) return nullptr;
    QfMeshHeader* header = QfMeshHeaderStreamRead(stream, length, &world->matList,
                                                  (world->flags & qfGEOMETRYNATIVE) != 0, sector->numVertices);
    if (!header) return nullptr;
    if (sector->mesh) QfMeshHeaderDestroy(sector->mesh);
    sector->mesh = header;
    return stream;
}

QfStream* SectorMeshWrite(QfStream* stream, int32_t, const void* object, int32_t, int32_t) {
    const auto* sector = static_cast<const QfWorldSector*>(object);
    const QfWorld* world = WorldOf(sector);
    return QfMeshHeaderStreamWrite(stream, sector->mesh, &world->matList, (world->flags & qfGEOMETRYNATIVE) != 0);
}

// A sector outside any world's block reports 0 bytes.
int32_t SectorMeshSize(const void* object, int32_t, int32_t) {
    const auto* sector = static_cast<const QfWorldSector*>(object);
    const QfWorld* world = WorldOf(sector);
    return world ? QfMeshHeaderStreamGetSize(sector->mesh, (world->flags & qfGEOMETRYNATIVE) != 0) : 0;
}

// The pipeline-owner hooks of one object kind.
template <typename T, QfPipelineOwnerHolder* holder>
struct Owner {
    // The object being read is never touched: QfPipelineOwnerRead gets the stream and the holder
    // fixed by the template argument.
    static QfStream* Read(QfStream* stream, int32_t length, void*, int32_t, int32_t) {
        return QfPipelineOwnerRead(stream, length, holder);
    }
    // Write and Size read T's pipeline field, so every T used with Owner needs one.
    static QfStream* Write(QfStream* stream, int32_t, const void* object, int32_t, int32_t) {
        return QfPipelineOwnerWrite(stream, static_cast<const T*>(object)->pipeline);
    }
    static int32_t Size(const void* object, int32_t, int32_t) {
        return QfPipelineOwnerGetSize(static_cast<const T*>(object)->pipeline);
    }
};

}  // namespace

// Each accessor is valid only after QfWorldMembershipPluginAttach has registered that extension
// successfully.
QfCameraMembership* QfCameraGetMembership(QfCamera* camera) {
    return QfPluginExtension<QfCameraMembership>(camera, cameraOffset);
}
QfAtomicMembership* QfAtomicGetMembership(const QfAtomic* atomic) {
    return QfPluginExtension<QfAtomicMembership>(const_cast<QfAtomic*>(atomic), atomicOffset);
}
QfClumpMembership* QfClumpGetMembership(const QfClump* clump) {
    return QfPluginExtension<QfClumpMembership>(const_cast<QfClump*>(clump), clumpOffset);
}
QfLightMembership* QfLightGetMembership(const QfLight* light) {
    return QfPluginExtension<QfLightMembership>(const_cast<QfLight*>(light), lightOffset);
}

// Every registration is attempted even after one fails. The mesh-header and pipeline-owner
// extensions have size 0 and no constructors: they add only stream hooks over fields the objects
// already carry.
int32_t QfWorldMembershipPluginAttach() {
    bool ok = QfEngineRegisterPlugin(sizeof(QfMembershipModule), qfPLUGINWORLDMEMBERSHIP, ModuleOpen, ModuleClose) >= 0;
    cameraOffset = QfCameraRegisterPlugin(sizeof(QfCameraMembership), qfPLUGINWORLDMEMBERSHIP, CameraConstruct,
                                          CameraDestruct, CameraCopy);
    atomicOffset = QfAtomicRegisterPlugin(sizeof(QfAtomicMembership), qfPLUGINWORLDMEMBERSHIP, AtomicConstruct,
                                          AtomicDestruct, nullptr);
    clumpOffset = QfClumpRegisterPlugin(sizeof(QfClumpMembership), qfPLUGINWORLDMEMBERSHIP, ClumpConstruct, Keep,
                                        ClumpCopy);
    lightOffset = QfLightRegisterPlugin(sizeof(QfLightMembership), qfPLUGINWORLDMEMBERSHIP, LightConstruct,
                                        LightDestruct, LightCopy);
    // The four offsets are checked together, after all four registrations have run.
    ok = ok && cameraOffset >= 0 && atomicOffset >= 0 && clumpOffset >= 0 && lightOffset >= 0;
    // The register call sits left of && ok, so an earlier failure never short-circuits it away.
    ok = QfGeometryRegisterPlugin(0, qfPLUGINMESHHEADER, nullptr, nullptr, nullptr) >= 0 && ok;
    ok = QfGeometryRegisterPluginStream(qfPLUGINMESHHEADER, GeometryMeshRead, GeometryMeshWrite,
                                        GeometryMeshSize) >= 0 && ok;
    ok = QfWorldSectorRegisterPlugin(0, qfPLUGINMESHHEADER, nullptr, nullptr, nullptr) >= 0 && ok;
    ok = QfWorldSectorRegisterPluginStream(qfPLUGINMESHHEADER, SectorMeshRead, SectorMeshWrite, SectorMeshSize) >= 0 &&
         ok;
    using MaterialOwner = Owner<QfMaterial, &QfMaterialPipelineOwner>;
    using AtomicOwner = Owner<QfAtomic, &QfAtomicPipelineOwner>;
    using WorldOwner = Owner<QfWorld, &QfWorldPipelineOwner>;
    using SectorOwner = Owner<QfWorldSector, &QfWorldSectorPipelineOwner>;
    ok = QfAtomicRegisterPlugin(0, qfPLUGINPIPELINEOWNER, nullptr, nullptr, nullptr) >= 0 && ok;
    ok = QfWorldRegisterPlugin(0, qfPLUGINPIPELINEOWNER, nullptr, nullptr, nullptr) >= 0 && ok;
    ok = QfWorldSectorRegisterPlugin(0, qfPLUGINPIPELINEOWNER, nullptr, nullptr, nullptr) >= 0 && ok;
    ok = QfAtomicRegisterPluginStream(qfPLUGINPIPELINEOWNER, AtomicOwner::Read, AtomicOwner::Write, AtomicOwner::Size) >=
             0 && ok;
    ok = QfWorldRegisterPluginStream(qfPLUGINPIPELINEOWNER, WorldOwner::Read, WorldOwner::Write, WorldOwner::Size) >= 0 &&
         ok;
    ok = QfWorldSectorRegisterPluginStream(qfPLUGINPIPELINEOWNER, SectorOwner::Read, SectorOwner::Write,
                                           SectorOwner::Size) >= 0 && ok;
    ok = QfMaterialRegisterPlugin(0, qfPLUGINPIPELINEOWNER, nullptr, nullptr, nullptr) >= 0 && ok;
    ok = QfMaterialRegisterPluginStream(qfPLUGINPIPELINEOWNER, MaterialOwner::Read, MaterialOwner::Write,
                                        MaterialOwner::Size) >= 0 && ok;
    // The bool becomes 1 when every registration succeeded and 0 otherwise.
    return ok;
}
