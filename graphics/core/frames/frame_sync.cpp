// The dirty-frame list and the synchronisation of world matrices and of the
// objects attached to frames.
#include <cstddef>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/frames/frame_walk.h"

namespace {

QfFrame* FrameFromDirtyLink(QfLink* link) {
    return reinterpret_cast<QfFrame*>(reinterpret_cast<char*>(link) - offsetof(QfFrame, inDirtyList));
}

QfFramedObject* ObjectFromLink(QfLink* link) {
    return reinterpret_cast<QfFramedObject*>(reinterpret_cast<char*>(link) -
                                             offsetof(QfFramedObject, inFrameList));
}

void ClearBits(QfFrame* frame, std::uint8_t bits) {
    frame->object.privateFlags &= static_cast<std::uint8_t>(~bits);
}

void NotifyObjects(QfFrame* frame) {
    QfLink* head = &frame->objectList;
    for (QfLink* link = head->next; link != head;) {
        QfLink* next = link->next; // a callback may move its object elsewhere
        QfFramedObject* object = ObjectFromLink(link);
        if (object->sync != nullptr) {
            object->sync(object);
        }
        link = next;
    }
}

// Marks, for the frames below, that a frame's world matrix was recomputed in
// this pass. Kept apart from the dirty bits, which are cleared before the
// frame's objects are notified: a callback that moves a frame then leaves it
// dirty (and its root queued) for the next pass instead of being forgotten.
constexpr std::uint8_t kWorldRecomputed = 0x10;

// Recomputes the world matrices below root, carrying a recomputed matrix down
// to every frame below it.
void SyncBelow(QfFrame* root, bool notify) {
    QfFrameWalkBelow(
        root,
        [notify](QfFrame* c) {
            QfFrame* parent = QfFrameGetParent(c);
            if ((parent->object.privateFlags & kWorldRecomputed) ||
                (c->object.privateFlags & qfFRAMESYNCWORLD)) {
                QfMatrixMultiply(&c->world, &c->modelling, &parent->world);
                c->object.privateFlags |= kWorldRecomputed;
            }
            ClearBits(c, notify ? qfFRAMEDIRTY : qfFRAMESYNCWORLD);
            if (notify) {
                NotifyObjects(c);
            }
        },
        [](QfFrame* c) { ClearBits(c, kWorldRecomputed); });
}

void NotifyBelow(QfFrame* root) {
    QfFrameWalkBelow(
        root,
        [](QfFrame* c) {
            ClearBits(c, qfFRAMESYNCOBJECTS);
            NotifyObjects(c);
        },
        [](QfFrame*) {});
}

// The root's world matrix when its modelling matrix changed.
void SyncRoot(QfFrame* root, std::uint8_t flags) {
    if (flags & qfFRAMESYNCWORLD) {
        root->world = root->modelling;
        root->object.privateFlags |= kWorldRecomputed;
    }
}

} // namespace

QfFrame* QfFrameMarkDirty(QfFrame* frame) {
    QfFrame* root = frame->root;
    if (!(root->object.privateFlags & qfFRAMEHIERARCHYDIRTY)) {
        QfLinkInsertAfter(&QfEngine->dirtyFrameList, &root->inDirtyList);
    }
    root->object.privateFlags |= qfFRAMEHIERARCHYDIRTY;
    frame->object.privateFlags |= qfFRAMEDIRTY;
    return frame;
}

std::int32_t QfFrameSyncDirty() {
    // Work on the roots dirty now; frames that object callbacks mark dirty
    // wait for the next pass instead of being dropped.
    QfLink pending;
    QfLinkInitialise(&pending);
    QfLink* head = &QfEngine->dirtyFrameList;
    if (!QfLinkIsEmpty(head)) {
        pending.next = head->next;
        pending.prev = head->prev;
        pending.next->prev = &pending;
        pending.prev->next = &pending;
        QfLinkInitialise(head);
    }
    while (!QfLinkIsEmpty(&pending)) {
        QfFrame* root = FrameFromDirtyLink(pending.next);
        QfLinkRemove(&root->inDirtyList);
        const std::uint8_t flags = root->object.privateFlags;
        ClearBits(root, qfFRAMEHIERARCHYDIRTY | qfFRAMEDIRTY);
        if (flags & qfFRAMEHIERARCHYSYNCWORLD) {
            SyncRoot(root, flags);
            NotifyObjects(root);
            SyncBelow(root, true);
            ClearBits(root, kWorldRecomputed);
        } else {
            NotifyObjects(root);
            NotifyBelow(root);
        }
    }
    return 1;
}

void QfFrameSyncHierarchy(QfFrame* root) {
    const std::uint8_t flags = root->object.privateFlags;
    ClearBits(root, qfFRAMEHIERARCHYSYNCWORLD | qfFRAMESYNCWORLD);
    SyncRoot(root, flags);
    SyncBelow(root, false);
    ClearBits(root, kWorldRecomputed);
}

QfFrame* QfObjectSetFrame(QfFramedObject* object, QfFrame* frame) {
    if (object->object.parent != nullptr) {
        QfLinkRemove(&object->inFrameList);
    }
    object->object.parent = frame;
    if (frame == nullptr) {
        return nullptr;
    }
    QfLinkInsertAfter(&frame->objectList, &object->inFrameList);
    QfFrameMarkDirty(frame);
    return frame;
}

void QfObjectUnlinkFrame(QfFramedObject* object) {
    if (object->object.parent != nullptr) {
        QfLinkRemove(&object->inFrameList);
    }
}
