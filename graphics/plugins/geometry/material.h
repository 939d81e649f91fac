#pragma once
// graphics/plugins/geometry/ holds geometries, materials, meshes and triangle
// strips.
//
// Materials: how triangles look (an optional texture, a colour, three
// lighting coefficients and the pipeline a plug-in may give them), shared
// and reference counted; and material lists, the ordered materials a
// geometry or a world names by index.
#include <cstdint>

#include "graphics/core/maths/colour.h"
#include "graphics/core/engine/plugin_registry.h"

struct QfPipeline;
struct QfStream;
struct QfTexture;

struct QfMaterial {
    QfTexture* texture;  // one reference held; null when untextured
    QfRGBA color;        // 255, 255, 255, 255 by default
    QfPipeline* pipeline;  // null: the owner's or the default pipeline
    QfSurfaceProperties surfaceProps;  // 1.0 each by default
    int16_t refCount;      // 1 at creation
};

struct QfMaterialList {
    QfMaterial** materials;  // each entry holds one reference
    int32_t numMaterials;
    int32_t space;  // capacity; grows by qfMATERIALLISTGROW entries
};

constexpr int32_t qfMATERIALLISTGROW = 20;

extern QfPluginRegistry QfMaterialRegistry;

// Defaults above, plug-in constructors run; null when the pool is empty.
QfMaterial* QfMaterialCreate();
// Drops one reference; the last runs the destructors, releases the texture
// and frees the record. Answers 1.
int32_t QfMaterialDestroy(QfMaterial* material);
inline QfMaterial* QfMaterialAddRef(QfMaterial* material) {
    ++material->refCount;
    return material;
}
// Takes a reference to texture (may be null), releases the old one.
QfMaterial* QfMaterialSetTexture(QfMaterial* material, QfTexture* texture);
// Transparent when the colour's alpha is not 255 or the texture's raster
// format carries alpha; opaque materials sort before transparent ones.
bool QfMaterialIsTransparent(const QfMaterial* material);

// Reads the body of a material chunk (type 7; the caller consumed its
// header). Answers the material with one reference, or null: 0x80000004 for
// a chunk version outside the range, the stream's code for a short read.
QfMaterial* QfMaterialStreamRead(QfStream* stream);

QfMaterialList* QfMaterialListInitialize(QfMaterialList* list);
// Releases every material (index 0 upward) and frees the array.
QfMaterialList* QfMaterialListDeinitialize(QfMaterialList* list);
// No range check: callers pass an index below numMaterials.
inline QfMaterial* QfMaterialListGetMaterial(const QfMaterialList* list, int32_t index) {
    return list->materials[index];
}
inline int32_t QfMaterialListGetNumMaterials(const QfMaterialList* list) { return list->numMaterials; }
// Appends with one more reference, growing by qfMATERIALLISTGROW entries when
// full. Answers the index, or -1 with 0x80000013.
int32_t QfMaterialListAppendMaterial(QfMaterialList* list, QfMaterial* material);
// Index of the last entry holding material, or -1.
int32_t QfMaterialListFindMaterialIndex(const QfMaterialList* list, const QfMaterial* material);
// Reads the body of a material-list chunk (type 8) into an uninitialised
// list. Answers the list, or null with the list left empty (every material
// read so far released). Counts below 0 or beyond what the chunk can hold,
// and indices naming entries not read yet, are refused (family error 7).
QfMaterialList* QfMaterialListStreamRead(QfStream* stream, QfMaterialList* list);

int32_t QfMaterialRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                                 QfPluginDestructor destructor, QfPluginCopy copy);
int32_t QfMaterialRegisterPluginStream(int32_t pluginId, QfPluginStreamRead read,
                                       QfPluginStreamWrite write, QfPluginStreamSize size);
