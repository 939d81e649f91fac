// Hierarchies: creation, destruction, binding frames to nodes, and the
// plug-in's frame extension with its copy and destruction rules.
#include <cstddef>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/anim/anim_hierarchy_internal.h"

// Stays -1 until QfAnimHierarchyPluginAttach succeeds. Every frame extension accessor adds this
// offset.
int32_t QfAnimHierarchyFrameOffset = -1;

namespace {

// Created when the engine plug-in opens and destroyed when it closes. Every hierarchy record comes
// from it.
QfFreeList* hierarchyPool = nullptr;
constexpr int32_t kHierarchiesPerBlock = 128;

// Registered on every open. Its scheme data size of 0 means keyframe animations carry no scheme
// data. On a second open the duplicate registration is refused and the first entry is kept; the
// result is ignored.
const QfAnimScheme kKeyFrameScheme = {
    qfANIMKEYFRAMESCHEME,
    static_cast<int32_t>(sizeof(QfAnimInterpFrame)),
    static_cast<int32_t>(sizeof(QfAnimKeyFrame)),
    QfAnimKeyFrameToMatrix,
    QfAnimKeyFrameBlend,
    QfAnimKeyFrameInterpolate,
    QfAnimKeyFrameAdd,
    QfAnimKeyFrameSubtract,
    QfAnimKeyFrameStreamRead,
    QfAnimKeyFrameStreamWrite,
    QfAnimKeyFrameStreamGetSize,
    0,
};

// Adapts QfAnimHierarchyDestroy to the freelist's per-entry callback signature.
void DestroyLeftoverHierarchy(void* entry, void*) { QfAnimHierarchyDestroy(static_cast<QfAnimHierarchy*>(entry)); }

void* HierarchyPluginOpen(void* instance, int32_t, int32_t) {
    hierarchyPool = QfFreeListCreate(sizeof(QfAnimHierarchy), kHierarchiesPerBlock, 0,
                                     QfMemoryHint(qfMEMHINTGLOBAL, qfANIMHIERARCHYPLUGINID));
    // Returning null reports a failed open.
    if (!hierarchyPool) return nullptr;
    QfAnimRegisterScheme(&kKeyFrameScheme);
    return instance;
}

void* HierarchyPluginClose(void* instance, int32_t, int32_t) {
    if (hierarchyPool) {
        // Hierarchies whose frames outlive the plug-in let go of them first.
        QfFreeListForEachUsed(hierarchyPool, DestroyLeftoverHierarchy, nullptr);
        QfFreeListDestroy(hierarchyPool);
        hierarchyPool = nullptr;
    }
    return instance;
}

// A new frame has node id -1 and no hierarchy.
void* FrameExtensionConstruct(void* object, int32_t offset, int32_t) {
    auto* extension = QfPluginExtension<QfAnimHierarchyFrameExtension>(object, offset);
    extension->nodeId = -1;
    extension->hierarchy = nullptr;
    return object;
}

// When a frame that holds a hierarchy goes away, every node of that hierarchy loses its frame
// pointer. The hierarchy itself is destroyed only when this frame is its root.
void* FrameExtensionDestruct(void* object, int32_t offset, int32_t) {
    auto* extension = QfPluginExtension<QfAnimHierarchyFrameExtension>(object, offset);
    if (QfAnimHierarchy* hierarchy = extension->hierarchy) {
        for (int32_t i = 0; i < hierarchy->numNodes; ++i) hierarchy->nodes[i].frame = nullptr;
        if (hierarchy->rootFrame == object) QfAnimHierarchyDestroy(hierarchy);
    }
    extension->hierarchy = nullptr;
    extension->nodeId = -1;
    return object;
}

// The node id is always copied. A hierarchy that is not a sub-hierarchy is cloned and rooted at
// the destination frame. The clone's nodes have no frames until QfAnimHierarchyAttach, and a
// failed clone returns null. For a sub-hierarchy, the destination keeps its constructed null.
void* FrameExtensionCopy(void* destination, const void* source, int32_t offset, int32_t) {
    const auto* from = QfPluginExtension<const QfAnimHierarchyFrameExtension>(const_cast<void*>(source), offset);
    auto* to = QfPluginExtension<QfAnimHierarchyFrameExtension>(destination, offset);
    to->nodeId = from->nodeId;
    const QfAnimHierarchy* hierarchy = from->hierarchy;
    if (hierarchy && !(hierarchy->flags & qfANIMHIERARCHYSUBHIERARCHY)) {
        QfAnimHierarchy* clone =
            QfAnimHierarchyCreateFromHierarchy(hierarchy, hierarchy->flags, hierarchy->player->maxInterpolatedKeySize);
        if (!clone) return nullptr;
        clone->rootFrame = static_cast<QfFrame*>(destination);
        to->hierarchy = clone;
    }
    return destination;
}

void RecordTreeError() {
    QfErrorRecord(qfANIMHIERARCHYPLUGINID, QfErrorMakeCode(qfERRANIMHIERARCHYTREE, "Push/pop flags break the stack"));
}

}  // namespace

QfAnimHierarchyFrameExtension* QfAnimHierarchyFrameGetExtension(QfFrame* frame) {
    return QfPluginExtension<QfAnimHierarchyFrameExtension>(frame, QfAnimHierarchyFrameOffset);
}

int32_t QfAnimHierarchyPluginAttach() {
    // The engine plug-in has no per-instance data. The frame extension is registered even if the
    // engine registration fails, and the result is 1 only when all three registrations succeed.
    bool ok = QfEngineRegisterPlugin(0, qfANIMHIERARCHYPLUGINID, HierarchyPluginOpen, HierarchyPluginClose) > 0;
    QfAnimHierarchyFrameOffset =
        QfFrameRegisterPlugin(sizeof(QfAnimHierarchyFrameExtension), qfANIMHIERARCHYPLUGINID, FrameExtensionConstruct,
                              FrameExtensionDestruct, FrameExtensionCopy);
    ok = ok && QfAnimHierarchyFrameOffset >= 0;
    ok = ok && QfFrameRegisterPluginStream(qfANIMHIERARCHYPLUGINID, QfAnimHierarchyFrameStreamRead,
                                           QfAnimHierarchyFrameStreamWrite, QfAnimHierarchyFrameStreamGetSize) >= 0;
    return ok ? 1 : 0;
}

// Tracks push depth. Only a node whose masked flags are exactly push or exactly pop moves the
// depth, so a node with both bits set changes nothing. For example, [push, 0, pop, pop] goes 1, 1,
// 0, and the final pop is ignored, so it is valid. [pop, 0] reaches -1 and is invalid.
bool QfAnimHierarchyTreeValid(const QfAnimHierarchyNode* nodes, int32_t numNodes) {
    int32_t depth = 0;
    for (int32_t i = 0; i < numNodes; ++i) {
        const int32_t flags = nodes[i].flags & (qfANIMHIERARCHYPUSH | qfANIMHIERARCHYPOP);
        if (flags == qfANIMHIERARCHYPUSH && ++depth > qfANIMHIERARCHYSTACKDEPTH) return false;
        // The last node's pop has no next node to choose a parent for.
        if (flags == qfANIMHIERARCHYPOP && i + 1 < numNodes && --depth < 0) return false;
    }
    return true;
}

QfAnimHierarchy* QfAnimHierarchyCreate(int32_t numNodes, const int32_t* pushPop, const int32_t* nodeIds,
                                       int32_t flags, int32_t maxInterpolatedKeySize) {
    // A null pool means the plug-in is not open. Both cases record a bad-argument error.
    if (numNodes <= 0 || !hierarchyPool) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Hierarchy of %d nodes", numNodes));
        return nullptr;
    }
    auto* hierarchy = static_cast<QfAnimHierarchy*>(QfFreeListEntryAlloc(hierarchyPool, qfHINTANIMHIERARCHY));
    if (!hierarchy) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Hierarchy record"));
        return nullptr;
    }
    *hierarchy = QfAnimHierarchy{};
    hierarchy->flags = flags;
    hierarchy->numNodes = numNodes;
    // A hierarchy whose parent is itself owns its node and matrix arrays; Destroy frees them only
    // in that case.
    hierarchy->parentHierarchy = hierarchy;
    hierarchy->parentNodeIndex = -1;
    hierarchy->player = QfAnimPlayerCreate(numNodes, maxInterpolatedKeySize);
    hierarchy->nodes = static_cast<QfAnimHierarchyNode*>(
        QfMalloc(sizeof(QfAnimHierarchyNode) * static_cast<size_t>(numNodes), qfHINTANIMHIERARCHY));
    if (!(flags & qfANIMHIERARCHYNOMATRICES)) {
        // The 15 extra bytes leave room to round the matrices up to a 16-byte boundary. For
        // example, a block at 0x1008 puts the matrices at 0x1010. matrixBlock keeps the raw
        // pointer for freeing.
        hierarchy->matrixBlock = QfMalloc(sizeof(QfMatrix) * static_cast<size_t>(numNodes) + 15, qfHINTANIMHIERARCHY);
        const auto address = reinterpret_cast<uintptr_t>(hierarchy->matrixBlock);
        hierarchy->matrices = reinterpret_cast<QfMatrix*>((address + 15) & ~uintptr_t{15});
    }
    const bool made = hierarchy->player && hierarchy->nodes &&
                      (hierarchy->matrixBlock || (flags & qfANIMHIERARCHYNOMATRICES));
    if (made) {
        for (int32_t i = 0; i < numNodes; ++i) {
            // A null id array or push/pop array gives 0 for every node. nodeIndex is the node's
            // own position.
            hierarchy->nodes[i] = QfAnimHierarchyNode{nodeIds ? nodeIds[i] : 0, i, pushPop ? pushPop[i] : 0, nullptr};
        }
    } else {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Hierarchy of %d nodes", numNodes));
    }
    if (made && !QfAnimHierarchyTreeValid(hierarchy->nodes, numNodes)) RecordTreeError();
    // Any failure destroys the partly made record. The tree error is recorded only when allocation
    // succeeded, and an allocation failure records no-memory instead.
    if (!made || !QfAnimHierarchyTreeValid(hierarchy->nodes, numNodes)) {
        QfAnimHierarchyDestroy(hierarchy);
        return nullptr;
    }
    return hierarchy;
}

QfAnimHierarchy* QfAnimHierarchyCreateFromHierarchy(const QfAnimHierarchy* source, int32_t flags,
                                                    int32_t maxInterpolatedKeySize) {
    // Null arrays give zero flags, which always pass the tree check. The source's ids, indices and
    // flags are then copied over them, with no frames bound.
    QfAnimHierarchy* hierarchy =
        QfAnimHierarchyCreate(source->numNodes, nullptr, nullptr, flags, maxInterpolatedKeySize);
    if (!hierarchy) return nullptr;
    for (int32_t i = 0; i < source->numNodes; ++i) {
        hierarchy->nodes[i] = QfAnimHierarchyNode{source->nodes[i].nodeId, source->nodes[i].nodeIndex,
                                                  source->nodes[i].flags, nullptr};
    }
    return hierarchy;
}

// The player is always destroyed. The root frame is unlinked only if its extension still points
// here. The record goes back to the pool, and the function returns null so callers can assign the
// result.
QfAnimHierarchy* QfAnimHierarchyDestroy(QfAnimHierarchy* hierarchy) {
    // The arrays belong to whichever hierarchy made them.
    if (hierarchy->parentHierarchy == hierarchy) {
        QfFree(hierarchy->matrixBlock);
        QfFree(hierarchy->nodes);
    }
    if (hierarchy->player) QfAnimPlayerDestroy(hierarchy->player);
    if (hierarchy->rootFrame) {
        QfAnimHierarchyFrameExtension* extension = QfAnimHierarchyFrameGetExtension(hierarchy->rootFrame);
        if (extension->hierarchy == hierarchy) extension->hierarchy = nullptr;
    }
    QfFreeListEntryFree(hierarchyPool, hierarchy);
    return nullptr;
}

QfAnimHierarchy* QfAnimHierarchyAttach(QfAnimHierarchy* hierarchy) {
    // Without a root frame nothing is bound.
    QfFrame* root = hierarchy->rootFrame;
    if (!root) return hierarchy;
    // Depth first without a stack: down to the first child, else on to the
    // next sibling of the nearest frame that has one, never above the root.
    for (QfFrame* frame = root; frame;) {
        const int32_t id = QfAnimHierarchyFrameGetExtension(frame)->nodeId;
        for (int32_t i = 0; i < hierarchy->numNodes; ++i) {
            // Every node with a matching id is bound. A later frame with the same id replaces an
            // earlier one.
            if (hierarchy->nodes[i].nodeId == id) hierarchy->nodes[i].frame = frame;
        }
        QfFrameMarkDirty(frame);
        if (frame->child) {
            frame = frame->child;
            continue;
        }
        while (frame != root && !frame->next) frame = QfFrameGetParent(frame);
        frame = frame == root ? nullptr : frame->next;
    }
    return hierarchy;
}

QfAnimHierarchy* QfFrameGetAnimHierarchy(QfFrame* frame) { return QfAnimHierarchyFrameGetExtension(frame)->hierarchy; }

QfFrame* QfFrameSetAnimHierarchy(QfFrame* frame, QfAnimHierarchy* hierarchy) {
    // Does not clear the frame's previous hierarchy or the new hierarchy's previous root frame.
    QfAnimHierarchyFrameGetExtension(frame)->hierarchy = hierarchy;
    if (hierarchy) hierarchy->rootFrame = frame;
    return frame;
}

int32_t QfFrameGetAnimNodeId(QfFrame* frame) { return QfAnimHierarchyFrameGetExtension(frame)->nodeId; }

QfFrame* QfFrameSetAnimNodeId(QfFrame* frame, int32_t nodeId) {
    // The new id binds nodes only on the next QfAnimHierarchyAttach.
    QfAnimHierarchyFrameGetExtension(frame)->nodeId = nodeId;
    return frame;
}
