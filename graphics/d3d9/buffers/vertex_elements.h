#pragma once
// graphics/d3d9/buffers/ holds vertex buffers, declarations, elements,
// tangents and primitive types.
//
// Vertex elements: vertex attributes encoded into a vertex buffer in any
// D3DDECLTYPE the device reads, and decoded back. Every writer takes
// (type, destination, source, count, destination stride) and answers the
// element size in bytes; values are rounded to nearest and clamped to what
// the type holds.
#include <cstdint>

#include "graphics/core/maths/colour.h"
#include "graphics/core/maths/vector.h"

struct QfD3D9InstancedMeshHeader;

// Bytes of an element of the type (0 for a type outside 0-16).
uint32_t QfD3D9VertexElementGetSize(int32_t type);

// x, y, z per vertex.
uint32_t QfD3D9VertexElementWriteVector3(int32_t type, void* destination, const QfVector3* source, int32_t count,
                                         uint32_t stride);
// Normals as 4 signed bytes per vertex (x, y, z, unread), each value / 128.
uint32_t QfD3D9VertexElementWriteByteNormals(int32_t type, void* destination, const uint32_t* source,
                                             int32_t count, uint32_t stride);
// a + t (b - a) per vertex.
uint32_t QfD3D9VertexElementWriteMorphedVector3(int32_t type, void* destination, const QfVector3* a,
                                                const QfVector3* b, float t, int32_t count, uint32_t stride);
// u, v per vertex (z written as 0).
uint32_t QfD3D9VertexElementWriteVector2(int32_t type, void* destination, const float* source, int32_t count,
                                         uint32_t stride);
// Four blend weights per vertex; normalised integer types sum exactly to
// their maximum.
uint32_t QfD3D9VertexElementWriteWeights(int32_t type, void* destination, const float* source, int32_t count,
                                         uint32_t stride);
// Four bone indices per vertex (bytes), each through remap (256 entries).
uint32_t QfD3D9VertexElementWriteIndices(int32_t type, void* destination, const uint8_t* source, int32_t count,
                                         uint32_t stride, const uint8_t* remap);
// RGBA bytes as D3DCOLOR; 1 when any alpha is below 255.
int32_t QfD3D9VertexElementWriteColors(void* destination, const QfRGBA* source, int32_t count, uint32_t stride);
// Unit tangents per vertex from positions and one texture-coordinate set
// (u, v per vertex) over the triangles of the header's meshes and index
// buffer. 0 when the index buffer cannot be locked or memory runs out.
uint32_t QfD3D9VertexElementWriteTangents(int32_t type, void* destination, const QfVector3* positions,
                                          const float* texCoords, int32_t count, uint32_t stride,
                                          QfD3D9InstancedMeshHeader* header);

// One element decoded (missing components 0).
void QfD3D9VertexElementReadVector3(int32_t type, float* out, const void* element);
void QfD3D9VertexElementReadVector2(int32_t type, float* out, const void* element);

// The declaration type for a texture-coordinate set (u, v per vertex) on the
// current device: the smallest the device reads that holds every coordinate.
int32_t QfD3D9TexCoordElementTypeFind(const float* texCoords, int32_t count);
// The same for a device reading the DeclTypes capability bits given.
int32_t QfD3D9TexCoordElementTypeFor(const float* texCoords, int32_t count, uint32_t declTypes);
