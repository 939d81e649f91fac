#pragma once
// graphics/plugins/effects/ holds bump and environment maps, their streams and
// Direct3D 9 pipeline.
//
// Internal to the material-effects plug-in: extension offsets, the stream
// callbacks of its three extensions, the pass-kind table, and the
// pipelines the Direct3D 9 renderer builds at the plug-in's first open.
#include <cstdint>

#include "graphics/plugins/effects/material_effects.h"

struct QfPipeline;
struct QfStream;

extern int32_t QfMaterialEffectsMaterialOffset;
extern int32_t QfMaterialEffectsAtomicOffset;
extern int32_t QfMaterialEffectsSectorOffset;

// The pass kinds a type gives its two passes; the type must lie in 0-6.
struct QfMaterialEffectKinds {
    int32_t pass0;
    int32_t pass1;
};
QfMaterialEffectKinds QfMaterialEffectsKindsOf(int32_t type);
inline bool QfMaterialEffectsTypeValid(int32_t type) {
    return type >= qfMATERIALEFFECTNONE && type < qfMATERIALEFFECTTYPECOUNT;
}

// The Direct3D 9 renderer's part of the plug-in's first open and last
// close (material_effects_d3d9.cpp): the two pipelines, the capabilities and
// the pixel shaders. Open answers false with nothing left built.
bool QfMaterialEffectsD3D9Open();
void QfMaterialEffectsD3D9Close();
// The pipelines (null while the plug-in is closed).
QfPipeline* QfMaterialEffectsAtomicPipeline();
QfPipeline* QfMaterialEffectsWorldSectorPipeline();

// The pass of the kind, or null.
QfMaterialEffectPass* QfMaterialEffectsFindPass(QfMaterialEffect* effect, int32_t kind);

// Stream callbacks of the three extensions (sub-chunk 0x120).
QfStream* QfMaterialEffectsMaterialStreamRead(QfStream* stream, int32_t length, void* material, int32_t offset,
                                              int32_t size);
QfStream* QfMaterialEffectsMaterialStreamWrite(QfStream* stream, int32_t length, const void* material,
                                               int32_t offset, int32_t size);
int32_t QfMaterialEffectsMaterialStreamGetSize(const void* material, int32_t offset, int32_t size);
QfStream* QfMaterialEffectsAtomicStreamRead(QfStream* stream, int32_t length, void* atomic, int32_t offset,
                                            int32_t size);
QfStream* QfMaterialEffectsSectorStreamRead(QfStream* stream, int32_t length, void* sector, int32_t offset,
                                            int32_t size);
QfStream* QfMaterialEffectsFlagStreamWrite(QfStream* stream, int32_t length, const void* object, int32_t offset,
                                           int32_t size);
int32_t QfMaterialEffectsFlagStreamGetSize(const void* object, int32_t offset, int32_t size);
