#pragma once
// graphics/d3d9/world_renderer/ holds instanced meshes, the all-in-one nodes,
// native geometry and lights.
//
// Fixed-function lights: every scene light gets a hardware light index for
// its whole life, becomes a D3DLIGHT9 when it reaches an object, and only the
// lights of the object being drawn are enabled (within the device's
// MaxActiveLights). Ambient lights are summed into the colour the material
// set-up reads.
//
// The pool and the two index lists live from QfD3D9LightsOpen to
// QfD3D9LightsClose (the atomic pipeline's life); the light extension is
// registered once, through the scene services (scene_services.h).
#include <cstdint>

#include "platform/d3d9/d3d9.h"

// The extension on every light (plug-in 0x505, 16 bytes).
struct QfD3D9LightExt {
    int32_t index;  // hardware light index, -1 none
    float constantAttenuation;   // 1.0
    float linearAttenuation;     // 0.0, divided by the radius when set
    float quadraticAttenuation;  // 5.0, divided by the radius squared when set
};
static_assert(sizeof(QfD3D9LightExt) == 16);

constexpr int32_t qfD3D9LIGHTPLUGINID = 0x505;
// Spot cones: the device refuses an outer angle above pi; a cone that full
// keeps a sliver of penumbra so the inner angle stays below the outer one.
constexpr float qfD3D9SPOTPHIMAX = 3.14159265358979f;
constexpr float qfD3D9SPOTPENUMBRA = 0.001f;

// Registers the extension; 1, or 0 when the registry refused it or no scene
// services are installed.
int32_t QfD3D9LightPluginAttach();
QfD3D9LightExt* QfD3D9LightExtGet(void* light);

int32_t QfD3D9LightsOpen();
void QfD3D9LightsClose();

// One light into the device and the current list. Directional: 1 when set.
// Local (point, spot, soft spot): 1 when set; 0 for a radius of 0 or less,
// another kind, or a record the device refused (never enabled then).
int32_t QfD3D9LightDirectionalSet(void* light);
int32_t QfD3D9LightLocalSet(void* light);
// The light record a light becomes (false for kinds that have none).
bool QfD3D9LightRecordMake(void* light, D3DLIGHT9* out);

// Global lights of the current world whose flags meet the mask: directional
// ones set, ambient ones summed. 1 when any matched; AMBIENT 0 otherwise.
int32_t QfD3D9WorldLightsSet(uint32_t mask);
// The lighting callbacks of the all-in-one nodes.
int32_t QfD3D9AtomicLightingSetup(void* atomic);
int32_t QfD3D9WorldSectorLightingCallback(void* sector);
// Enables the current list (cut to the limit) and disables what the previous
// object had beyond it; LIGHTING off when nothing applied. objectKind is
// kept for the callbacks' signature.
void QfD3D9LightsEnable(int32_t anyApplied, int32_t objectKind);

// The ambient colour (R, G, B, 1) summed by the last set-up.
const float* QfD3D9LightsAmbient();

// Inspection for tests: handed-out indices, freed indices waiting, the
// light limit, and the indices enabled for the last object.
int32_t QfD3D9LightIndexCount();
int32_t QfD3D9LightFreeIndexCount();
int32_t QfD3D9LightLimit();
int32_t QfD3D9LightsEnabledCount();
const int32_t* QfD3D9LightsEnabled();
