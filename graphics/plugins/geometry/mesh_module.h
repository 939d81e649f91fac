#pragma once
// graphics/plugins/geometry/ holds geometries, materials, meshes and triangle
// strips.
//
// Internal to the scene plug-ins: engine-instance module 0x502 (meshes):
// the builder pool, the serial counter, the flags-to-primitive tables and
// the strip-building setting.
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"

struct QfFreeList;
struct QfMeshBuilder;
struct QfMeshHeader;

using QfMeshStripCallback = QfMeshHeader* (*)(QfMeshBuilder* builder, void* data);

struct QfMeshModule {
    uint16_t serial;  // next serial number; 1 at open
    QfFreeList* builderFreeList;
    QfFreeList* workFreeList;  // the strip builder's pool while it runs
    uint8_t flagsToPrimitive[32];  // header flags -> primitive type
    uint8_t primitiveToFlags[6];   // primitive type 1..6 -> header flags
};

extern int32_t QfMeshModuleOffset;
inline QfMeshModule* QfMeshModuleData() { return QfEngineExtension<QfMeshModule>(QfMeshModuleOffset); }

void* QfMeshModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfMeshModuleClose(void* instance, int32_t offset, int32_t size);

// The next serial number (u16 arithmetic).
uint16_t QfMeshModuleNextSerial();

// The strip callback QfMeshBuild uses (default: QfMeshBuildStrips, data 0).
void QfMeshSetStripCallback(QfMeshStripCallback callback, void* data);
QfMeshStripCallback QfMeshGetStripCallback(void** data);

// The default strip builder (trial flag 0, parity flag 1).
QfMeshHeader* QfMeshBuildStrips(QfMeshBuilder* builder, void* data);
// The strip build with its two settings.
QfMeshHeader* QfMeshBuildStripsWith(QfMeshBuilder* builder, bool trials, bool parity);
