#pragma once
// graphics/plugins/particles/ holds particle containers, their layouts and
// Direct3D 9 drawing.
//
// Particle containers on Direct3D 9: the platform callbacks that give a
// container an empty geometry carrying its material, choose point sprites or
// quads and one writer per property, write every active particle into the
// shared dynamic vertex buffer (one vertex per point sprite, four per quad)
// and draw them in world space with the fixed-function pipeline.
//
// Quads are drawn through one shared 16-bit index buffer holding the two
// triangles (4i, 4i+1, 4i+2), (4i, 4i+2, 4i+3) of at most 16383 quads: every
// batch of up to 65532 vertices starts at index 0 and reaches its vertices
// through the base-vertex offset, so no index ever passes 65535.
#include <cstdint>

#include "graphics/plugins/particles/particle_container.h"
#include "platform/d3d9/d3d9.h"

constexpr int32_t qfPARTICLED3D9QUADBATCH = 65532;   // vertices per indexed draw (16383 quads)
constexpr int32_t qfPARTICLED3D9POINTBATCH = 65535;  // points per draw
constexpr uint32_t qfPARTICLEPOINTSPRITES = 0x1;     // platform flag

// Engine extension open and close: the open reads the device's largest
// point size and whether a vertex may carry its own; the close releases
// the shared index buffer.
void* QfParticleD3D9EngineOpen(void* instance, int32_t offset, int32_t size);
void* QfParticleD3D9EngineClose(void* instance, int32_t offset, int32_t size);

// The callback table QfParticleContainerCreate hands the generic creation.
const QfParticleContainerCallbacks* QfParticleD3D9Callbacks();

// What the set-up and the last instancing decided, kept in the container's
// platform record.
struct QfParticleD3D9Data {
    IDirect3DVertexBuffer9* buffer;  // locked room of the last instancing; null when none
    uint32_t baseVertex;
    uint32_t vertexCount;            // written by the last instancing
    uint32_t stride;
    DWORD fvf;
    int32_t pointSprites;
    int32_t textured;                // the last instancing wrote texture coordinates
    int32_t normalOffset;            // byte offsets in a vertex; -1 when absent
    int32_t sizeOffset;
    int32_t colorOffset;
    int32_t texCoordOffset;
};
static_assert(sizeof(QfParticleD3D9Data) <= qfPARTICLEPLATFORMDATASIZE);

QfParticleD3D9Data* QfParticleD3D9DataOf(QfParticleContainerData* data);

// What tests read: whether a container draws point sprites, and the shared
// index buffer with its capacity in quads.
bool QfParticleD3D9UsesPointSprites(QfAtomic* container);
IDirect3DIndexBuffer9* QfParticleD3D9QuadIndices(int32_t* quads);

// Internal to the plug-in: the writers of one instancing (particle_writers_d3d9.cpp).
struct QfParticleD3D9Context {
    QfParticleD3D9Data* d3d;
    int32_t count;
    uint8_t* vertices;  // null when the lock failed: later writers do nothing
    QfVector3 axisA;    // quad axes: corners p -/+ a A -/+ b B
    QfVector3 axisB;
};
// Fills data->writers from the flags, for quads or point sprites.
void QfParticleD3D9ChooseWriters(QfParticleContainerData* data, bool pointSprites);
