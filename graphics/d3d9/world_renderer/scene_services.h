#pragma once
// graphics/d3d9/world_renderer/ holds instanced meshes, the all-in-one nodes,
// native geometry and lights.
//
// What the world renderer's lights and vertex-shader constants need of the
// scene plug-ins (lights, atomics, world sectors, worlds), as one table of
// functions. The scene plug-ins fill it when they attach the world renderer
// (QfD3D9SceneServicesSet). The lights and shader constants hold the
// plug-ins' objects only as opaque pointers; the world renderer's instancing
// and drawing read the records of geometries, meshes, materials, atomics and
// sectors through the plug-ins' headers, but call the plug-ins' functions only
// through this table, so the driver library links without them. Tests fill it
// with fixtures of their own.
//
// Every slot must be set before the lights open. Lights, atomics, sectors
// and worlds are the plug-ins' objects, passed back to them unchanged.
#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/core/engine/plugin_registry.h"

// Light kinds (the light's subtype) and light flags.
enum : int32_t {
    qfD3D9LIGHTDIRECTIONAL = 1,
    qfD3D9LIGHTAMBIENT = 2,
    qfD3D9LIGHTPOINT = 128,
    qfD3D9LIGHTSPOT = 129,
    qfD3D9LIGHTSOFTSPOT = 130,
};
constexpr uint32_t qfD3D9LIGHTLIGHTSATOMICS = 0x1;
constexpr uint32_t qfD3D9LIGHTLIGHTSWORLDS = 0x2;

// Geometry and world format flags read by the lights.
constexpr uint32_t qfD3D9FORMATPRELIT = 0x08;
constexpr uint32_t qfD3D9FORMATNORMALS = 0x10;
constexpr uint32_t qfD3D9FORMATLIGHT = 0x20;
constexpr uint32_t qfD3D9FORMATMODULATEMATERIALCOLOUR = 0x40;

// Called once per object of a walk; data is the walker's.
using QfD3D9SceneVisit = void (*)(void* object, void* data);

struct QfD3D9SceneServices {
    // 1. Registers an extension on every light (size, plug-in id,
    //    constructor, destructor, copy): its byte offset, negative when
    //    refused.
    int32_t (*lightRegisterPlugin)(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                                   QfPluginDestructor destructor, QfPluginCopy copy);
    // 2-8. A light's subtype (kind), flags, radius, colour (red, green,
    //    blue), the world matrix of its frame (right, up, at, position), its
    //    cone angle in radians (spot lights), and its 16-bit visit stamp.
    int32_t (*lightSubtype)(void* light);
    uint32_t (*lightFlags)(void* light);
    float (*lightRadius)(void* light);
    void (*lightColour)(void* light, float rgb[3]);
    const QfMatrix* (*lightWorldMatrix)(void* light);
    float (*lightConeAngle)(void* light);
    uint16_t* (*lightVisitStamp)(void* light);
    // 9-10. A world's format flags; its global (directional and ambient)
    //    lights, each visited once.
    uint32_t (*worldFlags)(void* world);
    void (*worldGlobalLightsEach)(void* world, QfD3D9SceneVisit visit, void* data);
    // 11-13. An atomic's geometry format flags; its bounding sphere in world
    //    space; the world sectors it is tied to.
    uint32_t (*atomicGeometryFlags)(void* atomic);
    void (*atomicWorldBoundingSphere)(void* atomic, QfVector3* centre, float* radius);
    void (*atomicSectorsEach)(void* atomic, QfD3D9SceneVisit visit, void* data);
    // 14-15. A world sector's world; the lights tied to it.
    void* (*sectorWorld)(void* sector);
    void (*sectorLightsEach)(void* sector, QfD3D9SceneVisit visit, void* data);
    // 16-17. Registers the world renderer's extension on every geometry and
    //    on every world sector (as slot 1).
    int32_t (*geometryRegisterPlugin)(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                                      QfPluginDestructor destructor, QfPluginCopy copy);
    int32_t (*sectorRegisterPlugin)(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                                    QfPluginDestructor destructor, QfPluginCopy copy);
    // 18. The primitive kind of mesh-header flags (1 line list, 2 polyline,
    //    3 triangle list, 4 triangle strip, 5 fan, 6 points; 0 none).
    int32_t (*meshPrimitiveKind)(uint32_t headerFlags);
    // 19. The index of the last entry of a material list (QfMaterialList)
    //    holding the material, -1 when absent.
    int32_t (*materialListFind)(const void* list, const void* material);
};

// Installs the table (copied); null clears it.
void QfD3D9SceneServicesSet(const QfD3D9SceneServices* services);
// The installed table, null when none was installed.
const QfD3D9SceneServices* QfD3D9Scene();

// Light walks shared by the fixed-function lights and the vertex-shader
// constants.
// Global lights of the world whose flags meet the mask.
void QfD3D9GlobalLightsEach(void* world, uint32_t mask, QfD3D9SceneVisit visit, void* data);
// Local lights that reach an atomic: the engine's light-visit counter is
// advanced, and each light tied to a sector of the atomic that lights
// atomics, not yet stamped with the counter, is stamped and visited when
// its sphere (radius) overlaps the atomic's world bounding sphere.
void QfD3D9AtomicLocalLightsEach(void* atomic, QfD3D9SceneVisit visit, void* data);
// Lights tied to a sector that light worlds; with stamps, each once per
// advance of the light-visit counter (the counter is advanced here).
void QfD3D9SectorLocalLightsEach(void* sector, bool stamped, QfD3D9SceneVisit visit, void* data);
