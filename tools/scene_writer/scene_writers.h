#pragma once
// Writers of the scene chunks the engine reads: each writes one whole chunk
// (header included) of an object made in memory, extensions through the
// object's registry, so that writing what a reader gave back gives the same
// bytes. Each answers false when the object cannot be written (the writer is
// then marked failed).
#include <cstdint>
#include <vector>

#include "tools/scene_writer/chunk_writer.h"

struct QfAtomic;
struct QfCamera;
struct QfClump;
struct QfFrame;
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

// Chunk 20: struct (frame index, geometry index, flags, 0), the geometry
// inline when geometryIndex is negative, the extension chunk.
bool WriteAtomic(ChunkWriter& out, const QfAtomic* atomic, int32_t frameIndex, int32_t geometryIndex);
// Chunk 5: struct (view window, offset, near, far, fog, projection), the
// extension chunk.
bool WriteCamera(ChunkWriter& out, const QfCamera* camera);
// Chunk 14: the frames of the hierarchy under root, parents before children
// (depth first, oldest child first), each a 56-byte record
// (right, up, at, position, parent index, 0), then one extension chunk per
// frame. frames receives that order.
bool WriteFrameList(ChunkWriter& out, QfFrame* root, std::vector<QfFrame*>* frames);
// Chunk 16: counts, frame list, geometry list (each distinct geometry once;
// none with inlineGeometries, the atomics then carry theirs), atomics from
// the tail of the clump's list, so that reading (which inserts at the head)
// restores its order, then lights and cameras likewise, each after a struct
// naming its frame, then the extension chunk.
bool WriteClump(ChunkWriter& out, const QfClump* clump, bool inlineGeometries = false);

}  // namespace qfscene

struct QfAnimation;

namespace qfscene {

// Chunk 0x1B: {0x100, scheme type id, key count, flags, duration}, then the
// keys as the animation's scheme writes them.
bool WriteAnimation(ChunkWriter& out, const QfAnimation* animation);

}  // namespace qfscene

struct QfSkin;

namespace qfscene {

// Sub-chunk 0x116 of an atomic's extension chunk in the legacy form: {bone
// count, 0, indices, weights, per bone 12 zero bytes and its inverse
// matrix}, header included.
bool WriteLegacySkin(ChunkWriter& out, const QfSkin* skin, int32_t numVertices);
// Sub-chunk 0x116 of a native geometry: a struct chunk {platform 9, bone
// count}, header included.
bool WriteNativeSkin(ChunkWriter& out, int32_t numBones);

}  // namespace qfscene

namespace qfscene {

// Sub-chunk 0x120 of a material's extension chunk, header included: the
// effect type, then per pass its kind and the kind's data with flagged
// texture chunks (empty for a material without an effect).
bool WriteMaterialEffects(ChunkWriter& out, const QfMaterial* material);

}  // namespace qfscene

struct QfSpline;

namespace qfscene {

// Chunk 12: {name (32 characters, NUL-padded), point count, kind}, then the
// given points (x, y, z each).
bool WriteSpline(ChunkWriter& out, const QfSpline* spline);

}  // namespace qfscene
