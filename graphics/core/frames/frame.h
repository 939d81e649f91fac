// graphics/core/frames/ holds the frame hierarchy, its lists, walks and
// synchronisation.
//
// Frames: nodes of a transform hierarchy with a modelling matrix (relative to
// the parent) and a world matrix. Changes put the hierarchy's root on the
// engine's dirty-frame list; world matrices and object notifications are
// brought up to date in one pass when a camera begins its update.
#pragma once

#include <cstdint>

#include "graphics/core/memory/link_list.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/engine/object.h"
#include "graphics/core/engine/plugin_registry.h"

struct QfStream;

// Private-flag bits of a frame.
enum : std::uint8_t {
    qfFRAMEHIERARCHYSYNCWORLD = 0x01,  // on a root: world matrices out of date
    qfFRAMEHIERARCHYSYNCOBJECTS = 0x02, // on a root: objects must be notified
    qfFRAMESYNCWORLD = 0x04,            // modelling matrix changed
    qfFRAMESYNCOBJECTS = 0x08,          // objects must be notified
    qfFRAMEHIERARCHYDIRTY = 0x03,
    qfFRAMEDIRTY = 0x0C,
};

struct QfFrame {
    QfObject object;
    QfLink inDirtyList; // only while the frame is a root on the dirty-frame list
    QfMatrix modelling;
    QfMatrix world;
    QfLink objectList; // attached framed objects
    QfFrame* child;    // newest child first
    QfFrame* next;     // next sibling
    QfFrame* root;
};

struct QfFrameList {
    QfFrame** frames;
    std::int32_t count;
};

using QfFrameCallback = QfFrame* (*)(QfFrame* frame, void* data);

extern QfPluginRegistry QfFrameRegistry;

QfFrame* QfFrameCreate();
std::int32_t QfFrameDestroy(QfFrame* frame);
std::int32_t QfFrameDestroyHierarchy(QfFrame* frame);

// Null (error recorded, nothing changed) when child is parent or one of its
// ancestors: a hierarchy never becomes a cycle.
QfFrame* QfFrameAddChild(QfFrame* parent, QfFrame* child);
QfFrame* QfFrameAddChildNoUpdate(QfFrame* parent, QfFrame* child);
QfFrame* QfFrameForEachChild(QfFrame* frame, QfFrameCallback callback, void* data);
QfFrame* QfFrameGetRoot(const QfFrame* frame);
std::int32_t QfFrameIsDirty(const QfFrame* frame);
QfMatrix* QfFrameGetWorldMatrix(QfFrame* frame);
inline QfMatrix* QfFrameGetMatrix(QfFrame* frame) { return &frame->modelling; }
inline QfFrame* QfFrameGetParent(const QfFrame* frame) {
    return static_cast<QfFrame*>(frame->object.parent);
}

QfFrame* QfFrameTranslate(QfFrame* frame, const QfVector3* v, std::int32_t combine);
QfFrame* QfFrameScale(QfFrame* frame, const QfVector3* v, std::int32_t combine);
QfFrame* QfFrameRotate(QfFrame* frame, const QfVector3* axis, float angle, std::int32_t combine);
QfFrame* QfFrameTransform(QfFrame* frame, const QfMatrix* matrix, std::int32_t combine);
QfFrame* QfFrameSetIdentity(QfFrame* frame);

QfFrame* QfFrameMarkDirty(QfFrame* frame);
std::int32_t QfFrameSyncDirty();
void QfFrameSyncHierarchy(QfFrame* root);

std::int32_t QfFrameRegisterPlugin(std::int32_t size, std::int32_t pluginId,
                                   QfPluginConstructor constructor, QfPluginDestructor destructor,
                                   QfPluginCopy copy);
std::int32_t QfFrameRegisterPluginStream(std::int32_t pluginId, QfPluginStreamRead read,
                                         QfPluginStreamWrite write, QfPluginStreamSize size);

QfFrameList* QfFrameListStreamRead(QfStream* stream, QfFrameList* list);
QfFrameList* QfFrameListDeinit(QfFrameList* list);

// Moves the object to the front of frame's object list (null detaches) and
// marks the frame dirty. Answers the frame.
QfFrame* QfObjectSetFrame(QfFramedObject* object, QfFrame* frame);
// Takes the object out of its frame's list; its frame pointer stays.
void QfObjectUnlinkFrame(QfFramedObject* object);
inline QfFrame* QfObjectGetFrame(const QfFramedObject* object) {
    return static_cast<QfFrame*>(object->object.parent);
}
