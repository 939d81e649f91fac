#pragma once
// graphics/plugins/scene/ holds atomics, clumps, lights, camera rays, object
// pipelines and scene chunks.
//
// Clumps: a model as a group of atomics, lights and cameras under one frame
// hierarchy, read from a clump chunk and destroyed as a unit.
#include <cstdint>

#include "graphics/core/memory/link_list.h"
#include "graphics/core/engine/object.h"
#include "graphics/core/engine/plugin_registry.h"

struct QfAtomic;
struct QfCamera;
struct QfFrame;
struct QfLight;
struct QfStream;
struct QfClump;

using QfClumpCallBack = QfClump* (*)(QfClump* clump, void* data);
using QfAtomicCallBack = QfAtomic* (*)(QfAtomic* atomic, void* data);
using QfLightCallBack = QfLight* (*)(QfLight* light, void* data);
using QfCameraCallBack = QfCamera* (*)(QfCamera* camera, void* data);

struct QfClump {
    QfObject object;  // type 2; parent: the root frame
    QfLink atomicList;  // QfAtomic::inClumpLink
    QfLink lightList;   // the lights' clump links
    QfLink cameraList;  // the cameras' clump links
    QfLink inWorldLink;
    QfClumpCallBack callback;  // never called by the scene objects
};

// Extension 0x10 on cameras and lights: the clump they belong to.
struct QfClumpLink {
    QfClump* clump;  // null when in none
    QfLink inClumpLink;
};

extern QfPluginRegistry QfClumpRegistry;
extern int32_t QfClumpLinkCameraOffset;  // -1 until attached
extern int32_t QfClumpLinkLightOffset;

QfClump* QfClumpCreate();
// Plug-in destructors, then every atomic, light and camera, then the frame
// hierarchy of the root frame, then the record. Answers 1.
int32_t QfClumpDestroy(QfClump* clump);
inline QfFrame* QfClumpGetFrame(const QfClump* clump) { return static_cast<QfFrame*>(clump->object.parent); }
inline void QfClumpSetFrame(QfClump* clump, QfFrame* frame) { clump->object.parent = frame; }
// Put the object at the head of the clump's list and set its clump.
QfClump* QfClumpAddAtomic(QfClump* clump, QfAtomic* atomic);
QfClump* QfClumpAddLight(QfClump* clump, QfLight* light);
QfClump* QfClumpAddCamera(QfClump* clump, QfCamera* camera);
// Calls back for each object from the head until a call answers null. The
// next object is fetched first, so the callback may destroy its object.
QfClump* QfClumpForEachAtomic(QfClump* clump, QfAtomicCallBack callback, void* data);
QfClump* QfClumpForEachLight(QfClump* clump, QfLightCallBack callback, void* data);
QfClump* QfClumpForEachCamera(QfClump* clump, QfCameraCallBack callback, void* data);
// Reads the body of a clump chunk (type 16). Null on failure, nothing left.
QfClump* QfClumpStreamRead(QfStream* stream);
QfClumpLink* QfLightGetClumpLink(QfLight* light);
QfClumpLink* QfCameraGetClumpLink(QfCamera* camera);

// Registers the clump links on cameras and lights; 1 on success.
int32_t QfClumpLinkPluginAttach();

int32_t QfClumpRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                              QfPluginDestructor destructor, QfPluginCopy copy);
