#pragma once
// graphics/d3d9/world_renderer/ holds instanced meshes, the all-in-one nodes,
// native geometry and lights.
//
// The all-in-one pipeline nodes: each draws one atomic or one world sector
// whole (device-ready form made current, streams filled, world transform,
// lights, every mesh drawn with its material) through four callbacks kept in
// the node's private data, which plug-ins replace to instance or draw their
// own way.
#include <cstdint>

#include "graphics/d3d9/world_renderer/instanced_mesh.h"

struct QfPipelineNode;
struct QfPipelineNodeDefinition;
struct QfPipelineNodeParameters;
struct QfResourcesEntry;

// Refreshes what changed of an atomic's streams; given the instance
// callback to run.
using QfD3D9ReinstanceCallback = int32_t (*)(void* atomic, QfD3D9InstancedMeshHeader* header,
                                             QfD3D9InstanceCallback instance);
using QfD3D9LightingCallback = int32_t (*)(void* object);
// Draws every mesh: (header entry, object, kind 1 or 255, object flags).
using QfD3D9RenderCallback = void (*)(QfResourcesEntry* entry, void* object, int32_t kind, uint32_t flags);

// The node's private data.
struct QfD3D9AllInOneNodeCallbacks {
    QfD3D9InstanceCallback instance;
    QfD3D9ReinstanceCallback reinstance;  // atomics only
    QfD3D9LightingCallback lighting;
    QfD3D9RenderCallback render;
};

// Object flags the nodes read besides the lighting ones.
constexpr uint32_t qfD3D9FORMATTEXTURED = 0x04;
constexpr uint32_t qfD3D9FORMATTEXTURED2 = 0x80;
constexpr uint32_t qfD3D9FORMATNATIVE = 0x1000000;
constexpr uint32_t qfD3D9FORMATINSTANCEONLY = 0x2000000;
// An atomic whose pipeline this plug-in owns instances into one stream.
constexpr int32_t qfD3D9ONESTREAMPIPELINEOWNER = 0x12E;

QfPipelineNodeDefinition* QfD3D9AtomicAllInOneNodeGet();
QfPipelineNodeDefinition* QfD3D9WorldSectorAllInOneNodeGet();
int32_t QfD3D9AtomicAllInOneNodeInit(QfPipelineNode* node, struct QfPipeline* pipeline);
int32_t QfD3D9WorldSectorAllInOneNodeInit(QfPipelineNode* node, struct QfPipeline* pipeline);
// 1, or 0 when instancing failed.
int32_t QfD3D9AtomicAllInOneNodeBody(QfPipelineNode* node, const QfPipelineNodeParameters* parameters);
int32_t QfD3D9WorldSectorAllInOneNodeBody(QfPipelineNode* node, const QfPipelineNodeParameters* parameters);

QfD3D9InstanceCallback QfD3D9AllInOneNodeInstanceCallbackGet(QfPipelineNode* node);
void QfD3D9AllInOneNodeInstanceCallbackSet(QfPipelineNode* node, QfD3D9InstanceCallback callback);
void QfD3D9AllInOneNodeRenderCallbackSet(QfPipelineNode* node, QfD3D9RenderCallback callback);

// CLIPPING off when the object lies wholly inside the current camera's
// frustum (an atomic's world sphere, a sector's box), on otherwise.
void QfD3D9ObjectClippingUpdate(void* object, int32_t kind);

// The default callbacks.
int32_t QfD3D9AtomicInstanceCallback(void* atomic, QfD3D9InstancedMeshHeader* header, int32_t reinstance);
int32_t QfD3D9AtomicReinstanceCallback(void* atomic, QfD3D9InstancedMeshHeader* header,
                                       QfD3D9InstanceCallback instance);
int32_t QfD3D9WorldSectorInstanceCallback(void* sector, QfD3D9InstancedMeshHeader* header, int32_t reinstance);
void QfD3D9DefaultRenderCallback(QfResourcesEntry* entry, void* object, int32_t kind, uint32_t flags);
