#pragma once
// graphics/plugins/effects/ holds bump and environment maps, their streams and
// Direct3D 9 pipeline.
//
// Material effects (plug-in 0x120): a material may carry one surface effect
// of two passes (bump map, environment map, both, a second texture blended
// over the first, a texture-coordinate transform, or the transform with the
// second texture). Atomics and world sectors opt in with a flag that is
// streamed with them; their pipeline is then the material-effects pipeline
// of the Direct3D 9 renderer (material_effects_d3d9.h).
//
// Every texture a pass names is counted (one reference held by the pass);
// frames and matrices are only pointed at: their owners keep them alive
// while the material is drawn.
#include <cstdint>

#include "graphics/core/memory/memory_hints.h"

struct QfAtomic;
struct QfFrame;
struct QfMaterial;
struct QfMatrix;
struct QfTexture;
struct QfWorldSector;

constexpr int32_t qfMATERIALEFFECTSPLUGINID = 0x120;
constexpr uint32_t qfHINTMATERIALEFFECTS = QfMemoryHint(qfMEMHINTOBJECT, qfMATERIALEFFECTSPLUGINID);

// Error codes, recorded under qfMATERIALEFFECTSPLUGINID.
constexpr uint32_t qfERRMATERIALEFFECTSBADDATA = 1;  // an effect type or pass kind out of range or out of place

// Effect types.
enum QfMaterialEffectType : int32_t {
    qfMATERIALEFFECTNONE = 0,
    qfMATERIALEFFECTBUMPMAP = 1,
    qfMATERIALEFFECTENVMAP = 2,
    qfMATERIALEFFECTBUMPENVMAP = 3,
    qfMATERIALEFFECTDUAL = 4,
    qfMATERIALEFFECTUVTRANSFORM = 5,
    qfMATERIALEFFECTDUALUVTRANSFORM = 6,
    qfMATERIALEFFECTTYPECOUNT = 7,
};

// Pass kinds (3 is not one).
enum QfMaterialEffectPassKind : int32_t {
    qfMATERIALEFFECTPASSNONE = 0,
    qfMATERIALEFFECTPASSBUMPMAP = 1,
    qfMATERIALEFFECTPASSENVMAP = 2,
    qfMATERIALEFFECTPASSDUAL = 4,
    qfMATERIALEFFECTPASSUVTRANSFORM = 5,
};

struct QfMaterialEffectBumpPass {
    QfFrame* lightFrame;       // null: the current camera's frame
    QfTexture* bumpTexture;    // colour in RGB, height in alpha
    QfTexture* heightTexture;  // as read or set
    float bumpiness;           // stored negated
    float texelStep;           // 1 / the bump texture's raster width
};

struct QfMaterialEffectEnvPass {
    QfFrame* frame;  // null: none
    QfTexture* texture;
    float coefficient;          // 0 to 1
    int32_t useFrameBufferAlpha;
};

struct QfMaterialEffectDualPass {
    QfTexture* texture;
    int32_t srcBlend;  // the engine's blend functions (render_state.h)
    int32_t dstBlend;
};

struct QfMaterialEffectTransformPass {
    QfMatrix* stage0;  // texture stage 0's matrix, or null
    QfMatrix* stage1;
};

// One pass: the data of its kind, then the kind.
struct QfMaterialEffectPass {
    union {
        QfMaterialEffectBumpPass bump;
        QfMaterialEffectEnvPass env;
        QfMaterialEffectDualPass dual;
        QfMaterialEffectTransformPass transform;
    };
    int32_t kind;
};

struct QfMaterialEffect {
    QfMaterialEffectPass passes[2];
    int32_t type;
};

// The engine plug-in and the material, atomic and world-sector extensions
// with their streams. 1 when every registration succeeded.
int32_t QfMaterialEffectsPluginAttach();

// The material's effect record, or null.
QfMaterialEffect* QfMaterialEffectsGet(const QfMaterial* material);
inline int32_t QfMaterialEffectsGetType(const QfMaterial* material) {
    const QfMaterialEffect* effect = QfMaterialEffectsGet(material);
    return effect ? effect->type : qfMATERIALEFFECTNONE;
}

// Makes the material's record on first use; type 0, or a type other than
// the current non-zero one, clears it first (every pass's textures
// released). Then the type and its pass kinds, dual passes blending 5, 6.
// Null when no record could be had, or with 0x80000016 for a type outside
// 0-6 (nothing changed).
QfMaterial* QfMaterialEffectsSetType(QfMaterial* material, int32_t type);
// The blends of the material's dual pass (nothing without one).
QfMaterial* QfMaterialEffectsSetDualBlend(QfMaterial* material, int32_t srcBlend, int32_t dstBlend);
// The texture of the material's dual or environment pass (one reference
// taken, the old one released); nothing without such a pass.
QfMaterial* QfMaterialEffectsSetDualTexture(QfMaterial* material, QfTexture* texture);
QfMaterial* QfMaterialEffectsSetEnvMap(QfMaterial* material, QfTexture* texture, QfFrame* frame,
                                       float coefficient, int32_t useFrameBufferAlpha);
// The bump pass's bumpiness (stored negated) and light frame.
QfMaterial* QfMaterialEffectsSetBumpiness(QfMaterial* material, float bumpiness);
QfMaterial* QfMaterialEffectsSetBumpLightFrame(QfMaterial* material, QfFrame* frame);
// The transform pass's matrices (not owned).
QfMaterial* QfMaterialEffectsSetTransforms(QfMaterial* material, QfMatrix* stage0, QfMatrix* stage1);
// The bump pass's textures from the height texture (see the .cpp): the
// combined texture shared through the current dictionary by its
// interleaved name. Null when the combination failed (the height texture
// is kept then) or the material has no bump pass.
QfMaterial* QfMaterialEffectsSetBumpTexture(QfMaterial* material, QfTexture* heightTexture);

// The combined bump texture: the material texture's colour (opaque white
// without one) with the height texture's intensity, resampled to the
// colour's size, in alpha. Null height answers the texture itself (no new
// reference); compressed rasters answer null.
QfTexture* QfMaterialEffectsCreateBumpTexture(QfTexture* texture, QfTexture* heightTexture);
// The name of the combined texture: one character of each name in turn
// while either has some left (the height name twice without a texture
// name), at most 30, into out (31 bytes with the terminator).
void QfMaterialEffectsBumpTextureName(const char* textureName, const char* heightName, char out[31]);

// The material-effects pipeline on the object (while the plug-in is open)
// and its effects flag set. Each answers the object.
QfAtomic* QfMaterialEffectsAtomicEnable(QfAtomic* atomic);
QfWorldSector* QfMaterialEffectsWorldSectorEnable(QfWorldSector* sector);
int32_t QfMaterialEffectsAtomicIsEnabled(const QfAtomic* atomic);
int32_t QfMaterialEffectsWorldSectorIsEnabled(const QfWorldSector* sector);
