// Frame creation, destruction and hierarchy links.
#include "graphics/core/frames/frame.h"

#include <cstddef>

#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame_module.h"
#include "graphics/core/frames/frame_walk.h"
#include "graphics/core/memory/memory.h"

// The base size is sizeof(QfFrame) rounded up to the extension alignment, and frame plug-ins'
// extensions follow it.
QfPluginRegistry QfFrameRegistry = QfPluginRegistryMake(sizeof(QfFrame));

namespace {

constexpr std::uint32_t kFrameHint = 0x3000E;

// Steps back from an inFrameList link to the start of its QfFramedObject, so it is valid only for
// links that are that member.
QfFramedObject* ObjectFromLink(QfLink* link) {
    return reinterpret_cast<QfFramedObject*>(reinterpret_cast<char*>(link) -
                                             offsetof(QfFramedObject, inFrameList));
}

// Every frame of the subtree below (and including) frame takes root.
void SetRoot(QfFrame* frame, QfFrame* root) {
    frame->root = root;
    QfFrameWalkBelow(frame, [root](QfFrame* f) { f->root = root; }, [](QfFrame*) {});
}

// The frame must have a parent and sit in its child list, because the search loop does not stop at
// null. Working through a pointer to the link means unlinking the first child needs no special
// case.
void UnlinkFromParent(QfFrame* frame) {
    QfFrame* parent = QfFrameGetParent(frame);
    QfFrame** link = &parent->child;
    while (*link != frame) {
        link = &(*link)->next;
    }
    *link = frame->next;
    frame->object.parent = nullptr;
    frame->next = nullptr;
}

bool IsAncestorOrSelf(const QfFrame* candidate, const QfFrame* frame) {
    if (candidate->child == nullptr) {
        return candidate == frame; // a leaf is nobody's ancestor
    }
    // Climbs from frame to the top. For QfFrameAddChild(P, C) this answers true when C is P itself
    // or one of P's ancestors.
    for (const QfFrame* f = frame; f != nullptr; f = QfFrameGetParent(f)) {
        if (f == candidate) {
            return true;
        }
    }
    return false;
}

void LinkChild(QfFrame* parent, QfFrame* child) {
    // Children are pushed at the head, so a parent's list holds them in the reverse order of
    // adding.
    child->next = parent->child;
    parent->child = child;
    child->object.parent = parent;
    SetRoot(child, parent->root);
}

} // namespace

QfFrame* QfFrameCreate() {
    auto* frame = static_cast<QfFrame*>(QfFreeListEntryAlloc(QfFrameModuleData()->freeList, kFrameHint));
    if (frame == nullptr) {
        return nullptr;
    }
    QfObjectInitialise(&frame->object, qfOBJECTTYPEFRAME, 0);
    QfLinkInitialise(&frame->inDirtyList);
    QfMatrixSetIdentity(&frame->modelling);
    QfMatrixSetIdentity(&frame->world);
    QfLinkInitialise(&frame->objectList);
    frame->child = nullptr;
    frame->next = nullptr;
    frame->root = frame;
    // Plug-in constructors run after the base fields are set. When one fails, the frame goes back
    // to the free list.
    if (QfPluginRegistryInitObject(&QfFrameRegistry, frame) == nullptr) {
        QfFreeListEntryFree(QfFrameModuleData()->freeList, frame);
        return nullptr;
    }
    return frame;
}

std::int32_t QfFrameDestroy(QfFrame* frame) {
    // Plug-in destructors run first, while the frame's links are still whole.
    QfPluginRegistryDeinitObject(&QfFrameRegistry, frame);
    if (frame->object.parent != nullptr) {
        UnlinkFromParent(frame);
    }
    if (frame->object.privateFlags & qfFRAMEHIERARCHYDIRTY) {
        QfLinkRemove(&frame->inDirtyList);
    }
    QfFrame* child = frame->child;
    while (child != nullptr) {
        QfFrame* next = child->next;
        child->object.parent = nullptr;
        child->next = nullptr;
        // Each former child becomes the root of its own subtree, and the walk updates root for all
        // of its descendants.
        SetRoot(child, child);
        child = next;
    }
    // Objects still attached would keep a pointer to freed memory: detach them.
    while (!QfLinkIsEmpty(&frame->objectList)) {
        QfFramedObject* object = ObjectFromLink(frame->objectList.next);
        QfLinkRemove(&object->inFrameList);
        object->object.parent = nullptr;
    }
    QfFreeListEntryFree(QfFrameModuleData()->freeList, frame);
    return 1;
}

// Works without recursion, so depth is not limited by the call stack. Each pass descends first
// children to a leaf, takes its parent, and destroys the leaf, which unlinks it so the parent's
// next child becomes the first. For F over A over B: B, then A, then F.
std::int32_t QfFrameDestroyHierarchy(QfFrame* frame) {
    if (frame == nullptr) {
        return 1;
    }
    // Children first: always destroy the deepest first child, which unlinks
    // it from its parent.
    QfFrame* node = frame;
    for (;;) {
        while (node->child != nullptr) {
            node = node->child;
        }
        if (node == frame) {
            QfFrameDestroy(frame);
            return 1;
        }
        QfFrame* parent = QfFrameGetParent(node);
        QfFrameDestroy(node);
        node = parent;
    }
}

QfFrame* QfFrameAddChild(QfFrame* parent, QfFrame* child) {
    if (IsAncestorOrSelf(child, parent)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "A frame cannot become its own descendant"));
        return nullptr;
    }
    if (child->object.parent != nullptr) {
        UnlinkFromParent(child);
        SetRoot(child, child);
        QfFrameMarkDirty(child);
    }
    LinkChild(parent, child);
    // The child is no longer a root, so its own entry on the dirty list is dropped; the mark that
    // follows applies with the child inside the parent's hierarchy.
    if (child->object.privateFlags & qfFRAMEHIERARCHYDIRTY) {
        QfLinkRemove(&child->inDirtyList);
        child->object.privateFlags &= static_cast<std::uint8_t>(~qfFRAMEHIERARCHYDIRTY);
    }
    QfFrameMarkDirty(child);
    return parent;
}

QfFrame* QfFrameAddChildNoUpdate(QfFrame* parent, QfFrame* child) {
    // This variant refuses rather than repairs. Each refusal records a generic code under plug-in
    // 0 and answers null.
    if (IsAncestorOrSelf(child, parent)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "A frame cannot become its own descendant"));
        return nullptr;
    }
    // Nothing is detached here: a child still linked elsewhere would end up
    // in two hierarchies.
    if (QfFrameGetParent(child) != nullptr) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "The frame already has a parent"));
        return nullptr;
    }
    // Nor is anything marked: a child waiting on the dirty list would stay
    // there as a root inside another hierarchy.
    if (child->object.privateFlags & qfFRAMEHIERARCHYDIRTY) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "The frame is waiting to be synchronised"));
        return nullptr;
    }
    LinkChild(parent, child);
    return parent;
}

QfFrame* QfFrameForEachChild(QfFrame* frame, QfFrameCallback callback, void* data) {
    QfFrame* child = frame->child;
    while (child != nullptr) {
        // Taking next first lets the callback destroy the current child, though not its next
        // sibling. A null answer from the callback stops the walk.
        QfFrame* next = child->next; // the callback may unlink or destroy the child
        if (callback(child, data) == nullptr) {
            break;
        }
        child = next;
    }
    return frame;
}

QfFrame* QfFrameGetRoot(const QfFrame* frame) { return frame->root; }

std::int32_t QfFrameIsDirty(const QfFrame* frame) {
    // Dirtiness is kept on the root, so every frame of a dirty hierarchy reports it; a dirty frame
    // answers the flag bit, not necessarily 1.
    return frame->root->object.privateFlags & qfFRAMEHIERARCHYDIRTY;
}

QfMatrix* QfFrameGetWorldMatrix(QfFrame* frame) {
    // The whole hierarchy is synchronised from its root when the root carries the sync flag, so
    // the returned world matrix is current.
    if (frame->root->object.privateFlags & qfFRAMEHIERARCHYSYNCWORLD) {
        QfFrameSyncHierarchy(frame->root);
    }
    return &frame->world;
}

QfFrame* QfFrameTranslate(QfFrame* frame, const QfVector3* v, std::int32_t combine) {
    // combine is passed straight to the matrix function; only when it succeeds is the frame marked
    // dirty, and that result is answered.
    if (QfMatrixTranslate(&frame->modelling, v, combine) == nullptr) {
        return nullptr;
    }
    return QfFrameMarkDirty(frame);
}

QfFrame* QfFrameScale(QfFrame* frame, const QfVector3* v, std::int32_t combine) {
    if (QfMatrixScale(&frame->modelling, v, combine) == nullptr) {
        return nullptr;
    }
    return QfFrameMarkDirty(frame);
}

QfFrame* QfFrameRotate(QfFrame* frame, const QfVector3* axis, float angle, std::int32_t combine) {
    if (QfMatrixRotate(&frame->modelling, axis, angle, combine) == nullptr) {
        return nullptr;
    }
    return QfFrameMarkDirty(frame);
}

QfFrame* QfFrameTransform(QfFrame* frame, const QfMatrix* matrix, std::int32_t combine) {
    if (QfMatrixTransform(&frame->modelling, matrix, combine) == nullptr) {
        return nullptr;
    }
    return QfFrameMarkDirty(frame);
}

QfFrame* QfFrameSetIdentity(QfFrame* frame) {
    // The flag bits the modelling matrix held before are ORed back onto the identity's flags.
    const std::uint32_t others = frame->modelling.flags;
    QfMatrixSetIdentity(&frame->modelling);
    frame->modelling.flags |= others;
    return QfFrameMarkDirty(frame);
}

std::int32_t QfFrameRegisterPlugin(std::int32_t size, std::int32_t pluginId,
                                   QfPluginConstructor constructor, QfPluginDestructor destructor,
                                   QfPluginCopy copy) {
    return QfPluginRegistryAddPlugin(&QfFrameRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t QfFrameRegisterPluginStream(std::int32_t pluginId, QfPluginStreamRead read,
                                         QfPluginStreamWrite write, QfPluginStreamSize size) {
    return QfPluginRegistryAddStream(&QfFrameRegistry, pluginId, read, write, size);
}
