#pragma once
// graphics/plugins/scene/ holds atomics, clumps, lights, camera rays, object
// pipelines and scene chunks.
//
// Atomics: framed, drawable instances of a geometry. They live alone or in a
// clump, and may join a world. The world bounding sphere is worked out
// lazily: frame changes only mark it, the next query recomputes it.
#include <cstdint>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/memory/link_list.h"
#include "graphics/core/engine/object.h"
#include "graphics/core/engine/plugin_registry.h"

struct QfClump;
struct QfFrame;
struct QfFrameList;
struct QfStream;
struct QfGeometry;
struct QfPipeline;
struct QfResourcesEntry;
struct QfAtomic;

using QfAtomicRenderCallback = QfAtomic* (*)(QfAtomic* atomic);

// Atomic flags.
constexpr uint8_t qfATOMICCOLLISIONTEST = 0x01;
constexpr uint8_t qfATOMICRENDER = 0x04;
// Private flag: the world bounding sphere must be recomputed.
constexpr uint8_t qfATOMICPRIVATEWORLDBOUNDDIRTY = 0x01;
// Interpolator flags.
constexpr int32_t qfATOMICINTERPOLATORDIRTYSPHERE = 0x02;

struct QfInterpolator {
    int32_t flags;  // 0x03 at creation
    int16_t startMorphTarget;
    int16_t endMorphTarget;
    float time;       // 1.0
    float recipTime;  // 1.0
    float position;   // 0.0
};

struct QfAtomic {
    QfFramedObject object;  // type 1, flags 0x05
    QfResourcesEntry* repEntry;  // the rendering layer's instance data
    QfGeometry* geometry;        // one reference held
    QfSphere boundingSphere;     // local
    QfSphere worldBoundingSphere;
    QfClump* clump;
    QfLink inClumpLink;
    QfAtomicRenderCallback renderCallBack;
    QfInterpolator interpolator;
    uint16_t renderFrame;  // the render frame counter when last offered for drawing
    QfLink llWorldSectorsInAtomic;  // the atomic's sector ties
    QfPipeline* pipeline;  // null: the default atomic pipeline
};

extern QfPluginRegistry QfAtomicRegistry;

QfAtomic* QfAtomicCreate();
// Plug-in destructors, instance data, the geometry's reference, the frame,
// and its entry in a clump. Answers 1.
int32_t QfAtomicDestroy(QfAtomic* atomic);
// flags bit 0x01 keeps the atomic's local sphere.
QfAtomic* QfAtomicSetGeometry(QfAtomic* atomic, QfGeometry* geometry, uint32_t flags);
inline QfGeometry* QfAtomicGetGeometry(const QfAtomic* atomic) { return atomic->geometry; }
QfAtomic* QfAtomicSetFrame(QfAtomic* atomic, QfFrame* frame);
inline QfFrame* QfAtomicGetFrame(const QfAtomic* atomic) { return static_cast<QfFrame*>(atomic->object.object.parent); }
// The local sphere from the morph targets the interpolator names.
QfAtomic* QfAtomicInterpolateBoundingSphere(QfAtomic* atomic);
// The world sphere, recomputed when the frame moved. Needs a frame.
const QfSphere* QfAtomicGetWorldBoundingSphere(QfAtomic* atomic);
QfFramedObject* QfAtomicDefaultSyncCallback(QfFramedObject* object);
// Executes the atomic's pipeline or the default atomic pipeline; null when
// it failed.
QfAtomic* QfAtomicDefaultRenderCallback(QfAtomic* atomic);
inline QfAtomic* QfAtomicRender(QfAtomic* atomic) { return atomic->renderCallBack(atomic); }

// Reads the body of an atomic chunk (type 20). Frames and geometries are
// named by index into the lists; with an empty geometry list the geometry
// follows inline. Null on failure, nothing left.
QfAtomic* QfAtomicStreamRead(QfStream* stream, const QfFrameList* frames, QfGeometry* const* geometries,
                             int32_t numGeometries);

int32_t QfAtomicRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                               QfPluginDestructor destructor, QfPluginCopy copy);
int32_t QfAtomicRegisterPluginStream(int32_t pluginId, QfPluginStreamRead read, QfPluginStreamWrite write,
                                     QfPluginStreamSize size);
int32_t QfAtomicRegisterPluginPostReadCallback(int32_t pluginId, QfPluginPostRead callback);
int32_t QfAtomicRegisterPluginClaimCallback(int32_t pluginId, QfPluginClaim callback);
int32_t QfAtomicGetPluginOffset(int32_t pluginId);
