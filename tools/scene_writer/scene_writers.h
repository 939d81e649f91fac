#pragma once
// Writers of the scene chunks the engine reads: each writes one whole chunk
// (header included) of an object made in memory, extensions through the
// object's registry, so that writing what a reader gave back gives the same
// bytes. Each answers false when the object cannot be written (the writer is
// then marked failed).
#include "tools/scene_writer/chunk_writer.h"

struct QfGeometry;
struct QfLight;
struct QfMaterial;
struct QfMaterialList;

namespace qfscene {

// Chunk 7: struct (flags 0, colour, 0, textured, ambient, specular,
// diffuse), the texture chunk when textured, the extension chunk.
bool WriteMaterial(ChunkWriter& out, const QfMaterial* material);
// Chunk 8: struct (count, indices: -1 for a material's first entry, else the
// index of that first entry), then a material chunk per first entry.
bool WriteMaterialList(ChunkWriter& out, const QfMaterialList* list);
// Chunk 15: struct (flags with the texture-coordinate set count in bits
// 16-23, counts, colours, texture coordinates, triangles, morph targets),
// material list, extension chunk (with the mesh header).
bool WriteGeometry(ChunkWriter& out, const QfGeometry* geometry);
// Chunk 18: struct (radius, red, green, blue, cone value, flags, type), the
// extension chunk.
bool WriteLight(ChunkWriter& out, const QfLight* light);

}  // namespace qfscene
