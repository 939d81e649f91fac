#pragma once
// graphics/plugins/world/ holds the world and its sectors, world plug-ins and
// modules, and object membership.
//
// BSP worlds: the static level as an axis-aligned binary space partition.
// Plane sectors split space on one axis; world sectors (atomic sectors) are
// the leaves holding the level's triangles. A world read from a stream is one
// block: the world record, every sector record and every sector array.
#include <cstdint>

#include "graphics/core/memory/link_list.h"
#include "graphics/core/engine/object.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/maths/vector.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"

struct QfMeshHeader;
struct QfPipeline;
struct QfResourcesEntry;
struct QfStream;
struct QfWorldSector;

// World flags beyond the geometry flags: plane sectors carry separate left
// and right extents.
constexpr uint32_t qfWORLDSECTORSOVERLAP = 0x40000000;
// Private flag: the world, its sectors and their arrays are one block.
constexpr uint8_t qfWORLDSINGLEMALLOC = 0x01;
constexpr int32_t qfWORLDSECTORATOMIC = -1;  // QfSector::type of a world sector
// Every BSP walk keeps at most this many pending nodes; worlds whose BSP is
// deeper (counted in plane sectors) are refused when read.
constexpr int32_t qfWORLDMAXBSPDEPTH = 64;

using QfWorldSectorRenderCallback = QfWorldSector* (*)(QfWorldSector* sector);

// What plane and world sectors begin with.
struct QfSector {
    int32_t type;  // 0, 4, 8: the split axis as a byte offset; -1: a world sector
};

struct QfPlaneSector {
    int32_t type;  // 0 x, 4 y, 8 z
    float value;
    QfSector* leftSubTree;  // the lower side
    QfSector* rightSubTree;
    float leftValue;   // largest coordinate the left subtree reaches
    float rightValue;  // smallest coordinate the right subtree reaches
};

struct QfWorldSector {
    int32_t type;  // -1
    QfTriangle* triangles;  // material indices relative to matListWindowBase
    QfVector3* vertices;
    uint32_t* normals;  // packed, 4 bytes per vertex
    QfTexCoords* texCoords[qfGEOMETRYMAXTEXCOORDSETS];
    QfRGBA* preLitLum;
    QfResourcesEntry* repEntry;
    QfLink collAtomicsInWorldSector;  // atomic ties
    QfLink lightsInWorldSector;       // light ties
    QfBBox boundingBox;  // the region the BSP gives the sector, clipped by the world box
    QfBBox tightBoundingBox;  // of its triangles
    QfMeshHeader* mesh;
    QfPipeline* pipeline;  // null: the world's or the default
    uint16_t matListWindowBase;
    uint16_t numVertices;
    uint16_t numTriangles;
};

struct QfWorld {
    QfObject object;  // type 7
    uint32_t flags;
    int32_t renderOrder;  // 2 for a world read from a stream: far side first
    QfMaterialList matList;
    QfSector* rootSector;
    int32_t numTexCoordSets;
    int32_t numClumpsInWorld;
    QfLink* currentClumpLink;  // the world's clump iterator
    QfLink clumpList;
    QfLink lightList;             // local lights
    QfLink directionalLightList;  // global lights
    QfVector3 worldOrigin;
    QfBBox boundingBox;
    QfWorldSectorRenderCallback renderCallBack;
    QfPipeline* pipeline;
};

// An entry of the world module's world list.
struct QfWorldListEntry {
    QfWorld* world;
    int64_t blockSize;
    QfLink link;  // newest first
};

using QfWorldSectorVisit = void (*)(QfWorldSector* sector, void* data);

// Reads the body of a world chunk (type 11). Null on failure, nothing left.
QfWorld* QfWorldStreamRead(QfStream* stream);
// Takes the world out of the world list and frees it with every sector.
// Answers 1.
int32_t QfWorldDestroy(QfWorld* world);
// Null restores the default.
QfWorld* QfWorldSetSectorRenderCallback(QfWorld* world, QfWorldSectorRenderCallback callback);
QfWorldSector* QfWorldSectorDefaultRenderCallback(QfWorldSector* sector);
// The world whose block holds the sector, or null.
QfWorld* QfWorldSectorGetWorld(const QfWorldSector* sector);
// Visits every world sector, left before right, through a fixed stack.
void QfWorldForAllWorldSectors(QfWorld* world, QfWorldSectorVisit visit, void* data);
// Gives every world sector its region of the BSP clipped by the world box.
void QfWorldCalculateSectorBoxes(QfWorld* world);
// Internal to the world reader: frees a world however far its read came;
// constructed says whether the world plug-in constructors ran.
void QfWorldDestroyBlock(QfWorld* world, bool constructed);
inline bool QfSectorIsAtomic(const QfSector* sector) { return sector->type < 0; }

extern QfPluginRegistry QfWorldRegistry;
extern QfPluginRegistry QfWorldSectorRegistry;

int32_t QfWorldRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                              QfPluginDestructor destructor, QfPluginCopy copy);
int32_t QfWorldRegisterPluginStream(int32_t pluginId, QfPluginStreamRead read, QfPluginStreamWrite write,
                                    QfPluginStreamSize size);
int32_t QfWorldSectorRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                                    QfPluginDestructor destructor, QfPluginCopy copy);
int32_t QfWorldSectorRegisterPluginStream(int32_t pluginId, QfPluginStreamRead read, QfPluginStreamWrite write,
                                          QfPluginStreamSize size);
