// Clump records: creation from the clump pool, membership of atomics, lights
// and cameras, and destruction of everything a clump holds.
#include "graphics/plugins/scene/clump.h"

#include <cstddef>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/world/world_ids.h"
#include "graphics/plugins/world/world_modules.h"

// Clump records are sized from QfClump, and plug-ins add their extensions through this registry.
QfPluginRegistry QfClumpRegistry = QfPluginRegistryMake(sizeof(QfClump));
// Both offsets stay -1 until QfClumpLinkPluginAttach succeeds; until then FromLink and the link
// getters give wrong addresses.
int32_t QfClumpLinkCameraOffset = -1;
int32_t QfClumpLinkLightOffset = -1;

namespace {

// The default clump callback answers its own clump.
QfClump* KeepClump(QfClump* clump, void*) { return clump; }

// The link owns no memory, so there is nothing to release.
void* NoDestructor(void* object, int32_t, int32_t) { return object; }

// A new camera or light starts outside any clump, with a self-linked node that can be inserted or
// removed.
void* ZeroLink(void* object, int32_t offset, int32_t) {
    auto* link = QfPluginExtension<QfClumpLink>(object, offset);
    link->clump = nullptr;
    QfLinkInitialise(&link->inClumpLink);
    return object;
}

// A copy does not inherit its source's membership; it starts outside any clump.
void* CopyLink(void* destination, const void*, int32_t offset, int32_t size) {
    return ZeroLink(destination, offset, size);
}

// Walks back from the list node to the object: if the extension sits at offset 200 and inClumpLink
// 8 bytes into QfClumpLink, a node at address A gives the object at A - 208.
template <typename T>
T* FromLink(QfLink* link, int32_t extensionOffset) {
    auto* bytes = reinterpret_cast<char*>(link) - offsetof(QfClumpLink, inClumpLink) - extensionOffset;
    return reinterpret_cast<T*>(bytes);
}

// Atomics carry their node as a plain field, so only that field's offset is subtracted.
QfAtomic* AtomicFromLink(QfLink* link) {
    return reinterpret_cast<QfAtomic*>(reinterpret_cast<char*>(link) - offsetof(QfAtomic, inClumpLink));
}

}  // namespace

QfClumpLink* QfLightGetClumpLink(QfLight* light) {
    return QfPluginExtension<QfClumpLink>(light, QfClumpLinkLightOffset);
}

QfClumpLink* QfCameraGetClumpLink(QfCamera* camera) {
    return QfPluginExtension<QfClumpLink>(camera, QfClumpLinkCameraOffset);
}

// Must run before any camera or light that will join a clump is created, so the extension exists
// on it.
int32_t QfClumpLinkPluginAttach() {
    QfClumpLinkCameraOffset = QfCameraRegisterPlugin(sizeof(QfClumpLink), qfPLUGINCLUMPLINK, ZeroLink,
                                                     NoDestructor, CopyLink);
    QfClumpLinkLightOffset = QfLightRegisterPlugin(sizeof(QfClumpLink), qfPLUGINCLUMPLINK, ZeroLink,
                                                   NoDestructor, CopyLink);
    return QfClumpLinkCameraOffset >= 0 && QfClumpLinkLightOffset >= 0;
}

QfClump* QfClumpCreate() {
    // An empty pool records qfERRNOMEMORY and answers null.
    auto* clump = static_cast<QfClump*>(QfFreeListEntryAlloc(QfAtomicModuleData()->clumpFreeList, qfHINTCLUMP));
    if (!clump) {
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No clump left in the pool"));
        return nullptr;
    }
    QfObjectInitialise(&clump->object, qfOBJECTTYPECLUMP, 0);
    QfLinkInitialise(&clump->atomicList);
    QfLinkInitialise(&clump->lightList);
    QfLinkInitialise(&clump->cameraList);
    QfLinkInitialise(&clump->inWorldLink);
    clump->callback = KeepClump;
    // If a plug-in constructor fails, the lists are still empty, so the record goes straight back
    // to the pool.
    if (!QfPluginRegistryInitObject(&QfClumpRegistry, clump)) {
        QfFreeListEntryFree(QfAtomicModuleData()->clumpFreeList, clump);
        return nullptr;
    }
    return clump;
}

int32_t QfClumpDestroy(QfClump* clump) {
    // Plug-in destructors run first, while every member is still attached.
    QfPluginRegistryDeinitObject(&QfClumpRegistry, clump);
    // The next node is fetched before each destroy, because QfAtomicDestroy unlinks the atomic and
    // returns it to the pool.
    for (QfLink* link = clump->atomicList.next; link != &clump->atomicList;) {
        QfLink* next = link->next;
        QfAtomicDestroy(AtomicFromLink(link));
        link = next;
    }
    // Lights and cameras are walked the same way, fetching the next node before destroying the
    // current one.
    for (QfLink* link = clump->lightList.next; link != &clump->lightList;) {
        QfLink* next = link->next;
        QfLightDestroy(FromLink<QfLight>(link, QfClumpLinkLightOffset));
        link = next;
    }
    for (QfLink* link = clump->cameraList.next; link != &clump->cameraList;) {
        QfLink* next = link->next;
        QfCameraDestroy(FromLink<QfCamera>(link, QfClumpLinkCameraOffset));
        link = next;
    }
    // Frames go last because destroying atomics unlinks them from their frames first; an unframed
    // clump skips this step.
    if (QfFrame* frame = QfClumpGetFrame(clump)) QfFrameDestroyHierarchy(frame);
    QfFreeListEntryFree(QfAtomicModuleData()->clumpFreeList, clump);
    return 1;
}

QfClump* QfClumpAddAtomic(QfClump* clump, QfAtomic* atomic) {
    // Insertion is at the head, so ForEach visits atomics in the reverse order they were added.
    atomic->clump = clump;
    QfLinkInsertAfter(&clump->atomicList, &atomic->inClumpLink);
    return clump;
}

QfClump* QfClumpAddLight(QfClump* clump, QfLight* light) {
    QfClumpLink* link = QfLightGetClumpLink(light);
    link->clump = clump;
    QfLinkInsertAfter(&clump->lightList, &link->inClumpLink);
    return clump;
}

QfClump* QfClumpAddCamera(QfClump* clump, QfCamera* camera) {
    QfClumpLink* link = QfCameraGetClumpLink(camera);
    link->clump = clump;
    QfLinkInsertAfter(&clump->cameraList, &link->inClumpLink);
    return clump;
}

QfClump* QfClumpForEachAtomic(QfClump* clump, QfAtomicCallBack callback, void* data) {
    for (QfLink* link = clump->atomicList.next; link != &clump->atomicList;) {
        QfLink* next = link->next;
        // The first null answer ends the walk; the callback gets each object in turn.
        if (!callback(AtomicFromLink(link), data)) break;
        link = next;
    }
    return clump;
}

QfClump* QfClumpForEachLight(QfClump* clump, QfLightCallBack callback, void* data) {
    for (QfLink* link = clump->lightList.next; link != &clump->lightList;) {
        QfLink* next = link->next;
        if (!callback(FromLink<QfLight>(link, QfClumpLinkLightOffset), data)) break;
        link = next;
    }
    return clump;
}

QfClump* QfClumpForEachCamera(QfClump* clump, QfCameraCallBack callback, void* data) {
    for (QfLink* link = clump->cameraList.next; link != &clump->cameraList;) {
        QfLink* next = link->next;
        if (!callback(FromLink<QfCamera>(link, QfClumpLinkCameraOffset), data)) break;
        link = next;
    }
    return clump;
}

// Constructors registered here run in QfClumpCreate, and destructors at the start of
// QfClumpDestroy.
int32_t QfClumpRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                              QfPluginDestructor destructor, QfPluginCopy copy) {
    return QfPluginRegistryAddPlugin(&QfClumpRegistry, size, pluginId, constructor, destructor, copy);
}
