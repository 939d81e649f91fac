#pragma once
// graphics/d3d9/world_renderer/ holds instanced meshes, the all-in-one nodes,
// native geometry and lights.
//
// Internal to the fixed-function lights: the pool of hardware light indices,
// the two index lists and the state the light set-up keeps between objects.
#include <cstdint>

#include "graphics/core/memory/memory_hints.h"

struct QfD3D9LightExt;

constexpr uint32_t qfD3D9LIGHTHINT = QfMemoryHint(qfMEMHINTOBJECT, 0x050D) | qfMEMHINTREALLOCATED;

struct QfD3D9IndexList {
    int32_t* indices;
    int32_t count;
    int32_t capacity;
};

struct QfD3D9LightState {
    int32_t open;
    int32_t indexCount;            // indices handed out
    QfD3D9IndexList freeIndices;   // returned, most recent last
    QfD3D9IndexList lists[2];      // set for this object / enabled for the previous one
    int32_t current;               // which list is this object's
    int32_t limit;                 // MaxActiveLights, 0 for none
    float ambient[4];
};

extern QfD3D9LightState QfD3D9Lights;

// False when the list cannot grow (the index is then not listed).
bool QfD3D9IndexListAppend(QfD3D9IndexList* list, int32_t index);
// The light's index, taking the most recently freed one or a new one.
int32_t QfD3D9LightIndexEnsure(QfD3D9LightExt* ext);
void QfD3D9LightIndexRelease(int32_t index);
// Frees the pool and the lists; the next index handed out is 0.
void QfD3D9LightPoolReset();
