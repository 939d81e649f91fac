#include "physics/body/body_std.h"

#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "physics/body/body_obj.h"

namespace {

// Looked up on each link rather than kept from the attach: the registries
// close with the engine, and an offset kept from an earlier engine would
// address past the end of a smaller atomic. -1 while not attached.
std::int32_t SlotOffset() { return QfAtomicGetPluginOffset(qfpBODYSTDPLUGINID); }

QfpBodyObj** Slot(QfAtomic* atomic, std::int32_t offset) { return QfPluginExtension<QfpBodyObj*>(atomic, offset); }

// A copied atomic starts unlinked (one body cannot drive two frames): the
// copy keeps what the constructor wrote.
void* Construct(void* object, std::int32_t offset, std::int32_t) {
    *QfPluginExtension<QfpBodyObj*>(object, offset) = nullptr;
    return object;
}

// The body must not go on writing into the freed atomic's frame.
void* Destruct(void* object, std::int32_t offset, std::int32_t) {
    QfpBodyObj*& body = *QfPluginExtension<QfpBodyObj*>(object, offset);
    if (body != nullptr) {
        body->object.parts[0].frame = nullptr;
        body->atomic = nullptr;
        body = nullptr;
    }
    return object;
}

} // namespace

std::int32_t QfpBodyStdPluginAttach() {
    const std::int32_t offset =
        QfAtomicRegisterPlugin(static_cast<std::int32_t>(sizeof(QfpBodyObj*)), qfpBODYSTDPLUGINID, Construct,
                               Destruct, nullptr);
    if (offset < 0) return 0;
    QfpBodyObjGetType()->update = QfpBodyStdUpdate;
    return 1;
}

QfAtomic* QfpBodyStdAtomicSetBody(QfAtomic* atomic, QfpBodyObj* body) {
    const std::int32_t offset = SlotOffset();
    if (offset < 0) return nullptr;
    QfFrame* frame = QfAtomicGetFrame(atomic);
    if (body != nullptr && frame == nullptr) return nullptr;
    QfpBodyObj** slot = Slot(atomic, offset);
    if (QfpBodyObj* previous = *slot; previous != nullptr) {
        previous->object.parts[0].frame = nullptr;
        previous->atomic = nullptr;
    }
    if (body != nullptr) {
        if (body->atomic != nullptr && body->atomic != atomic) *Slot(body->atomic, offset) = nullptr;
        body->object.parts[0].frame = QfFrameGetMatrix(frame);
        QfpObjSyncPartFromFrame(&body->object, 0);
        body->atomic = atomic;
    }
    *slot = body;
    return atomic;
}

QfpBodyObj* QfpBodyStdAtomicGetBody(QfAtomic* atomic) {
    const std::int32_t offset = SlotOffset();
    return offset < 0 ? nullptr : *Slot(atomic, offset);
}

QfpObj* QfpBodyStdUpdate(QfpObj* object) {
    QfpBodyObjUpdate(object);
    const QfAtomic* atomic = reinterpret_cast<QfpBodyObj*>(object)->atomic;
    if (atomic != nullptr) {
        if (QfFrame* frame = QfAtomicGetFrame(atomic); frame != nullptr) QfFrameMarkDirty(frame);
    }
    return object;
}
