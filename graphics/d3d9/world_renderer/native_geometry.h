#pragma once
// graphics/d3d9/world_renderer/ holds instanced meshes, the all-in-one nodes,
// native geometry and lights.
//
// Native geometry and world-sector data: the device-ready form of a native
// geometry or world sector (format flag 0x1000000) stored as it is drawn, the
// instanced mesh header with its declaration, indices and vertices, inside
// the scene plug-ins' native-data extension (0x510). One struct chunk,
// version 0x37002 build 22, little-endian, in the 32-bit layout: device
// handles are stored as 0 or 1 (1 marks a present stream) and each mesh's
// material as its index in the owner's material list (-1 none).
//
// Readers check every count against the chunk before using it; a failure
// leaves the object without instance data.
#include <cstdint>

struct QfStream;

// Bytes written (chunk header included), 0 for an object that is not native
// or has no instance data.
int32_t QfD3D9GeometryNativeGetSize(const void* geometry);
int32_t QfD3D9WorldSectorNativeGetSize(const void* sector);
// The stream, or null when a write failed; an object that is not native
// writes nothing and answers the stream.
QfStream* QfD3D9GeometryNativeWrite(QfStream* stream, const void* geometry);
QfStream* QfD3D9WorldSectorNativeWrite(QfStream* stream, const void* sector);
// The object with its instance data, or null: 0x80000004 recorded for a
// chunk version outside the range; other refusals record nothing of their
// own.
void* QfD3D9GeometryNativeRead(QfStream* stream, void* geometry);
void* QfD3D9WorldSectorNativeRead(QfStream* stream, void* sector);
