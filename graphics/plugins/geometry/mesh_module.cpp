// Module 0x502: the mesh builders' pool, the serial counter and the tables
// the rendering layer and the skin plug-in read primitive types from.
#include "graphics/plugins/geometry/mesh_module.h"

#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/world/world_ids.h"

// -1 until open records the offset QfMeshModuleData reads.
int32_t QfMeshModuleOffset = -1;

namespace {

// Counts opens across instances: the pool is created at the first open and destroyed at the last
// close.
int32_t openCount = 0;
QfFreeList* builderFreeList = nullptr;  // shared by every open
// The strip setting is one for the process, not per instance.
QfMeshStripCallback stripCallback = QfMeshBuildStrips;
void* stripData = nullptr;

constexpr int32_t kBuildersPerBlock = 50;

}  // namespace

void* QfMeshModuleOpen(void* instance, int32_t offset, int32_t) {
    QfMeshModuleOffset = offset;
    auto* module = QfPluginExtension<QfMeshModule>(instance, offset);
    if (openCount == 0) {
        builderFreeList = QfFreeListCreate(sizeof(QfMeshBuilder), kBuildersPerBlock, 0,
                                           QfMemoryHint(qfMEMHINTGLOBAL, qfMODULEMESH));
        // If the pool cannot be created, open fails with openCount unchanged.
        if (!builderFreeList) return nullptr;
    }
    ++openCount;
    module->builderFreeList = builderFreeList;
    module->workFreeList = nullptr;
    module->serial = 1;
    // Flag values not set below map to 0.
    for (uint8_t& entry : module->flagsToPrimitive) entry = 0;
    module->flagsToPrimitive[0x00] = 3;  // triangle list
    module->flagsToPrimitive[0x01] = 4;  // triangle strip
    module->flagsToPrimitive[0x02] = 5;  // triangle fan
    module->flagsToPrimitive[0x04] = 1;  // line list
    module->flagsToPrimitive[0x08] = 2;  // poly-line
    module->flagsToPrimitive[0x10] = 6;  // point list
    // Inverse of the table above, indexed by primitive type minus 1: primitive 1 (line list) maps
    // back to 0x04, primitive 3 (triangle list) to 0x00.
    const uint8_t back[6] = {0x04, 0x08, 0x00, 0x01, 0x02, 0x10};
    for (int i = 0; i < 6; ++i) module->primitiveToFlags[i] = back[i];
    return instance;
}

void* QfMeshModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfMeshModule>(instance, offset);
    // Only the last close destroys the shared pool; every close clears its own instance's pointer.
    if (openCount > 0 && --openCount == 0 && builderFreeList) {
        QfFreeListDestroy(builderFreeList);
        builderFreeList = nullptr;
    }
    module->builderFreeList = nullptr;
    return instance;
}

uint16_t QfMeshModuleNextSerial() {
    QfMeshModule* module = QfMeshModuleData();
    // Answers the current value, then advances with 16-bit wrap: after 65535 the next is 0.
    const uint16_t serial = module->serial;
    module->serial = static_cast<uint16_t>(serial + 1);
    return serial;
}

void QfMeshSetStripCallback(QfMeshStripCallback callback, void* data) {
    // Null restores the default and drops the data, so the default never runs with a replaced
    // callback's data.
    stripCallback = callback ? callback : QfMeshBuildStrips;
    stripData = callback ? data : nullptr;
}

QfMeshStripCallback QfMeshGetStripCallback(void** data) {
    // data may be null when only the callback is wanted.
    if (data) *data = stripData;
    return stripCallback;
}
