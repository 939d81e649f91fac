#pragma once
// graphics/d3d9/immediate/ holds immediate-mode 2D drawing and the immediate-
// mode 3D nodes.
//
// Immediate-mode 3D nodes: "ImmInstance.ovx" keeps the batch the core's
// transform pipeline is executed on, "nodeD3D9SubmitNoLight.ovx" draws it
// unlit through the fixed-function pipeline with the batch's matrix as world
// transform, from the dynamic vertex buffers and a dynamic index buffer, or
// straight from the batch when they fail.
#include <cstdint>

#include "graphics/core/driver/driver.h"
#include "platform/d3d9/d3d9.h"

constexpr uint32_t qfD3D9IM3DINDICES = 65535;

// Batch flags the submit reads.
constexpr uint32_t qfD3D9IM3DTEXTURED = 0x1;
constexpr uint32_t qfD3D9IM3DOPAQUE = 0x2;
constexpr uint32_t qfD3D9IM3DNOCLIP = 0x4;

struct QfPipelineNode;
struct QfPipelineNodeParameters;

int32_t QfD3D9Im3DInstanceNodeBody(QfPipelineNode* node, const QfPipelineNodeParameters* parameters);
int32_t QfD3D9Im3DSubmitNodeBody(QfPipelineNode* node, const QfPipelineNodeParameters* parameters);

// Device resources the submit draws with, between the core's open and close,
// released and made again around a device reset.
void QfD3D9Im3DResourcesRelease();
int32_t QfD3D9Im3DResourcesRestore();

// What tests read and place: the index buffer and its fill position.
IDirect3DIndexBuffer9* QfD3D9Im3DIndexBufferGet();
uint32_t QfD3D9Im3DIndexPositionGet();
void QfD3D9Im3DIndexPositionSet(uint32_t position);
