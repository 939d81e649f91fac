#pragma once
// graphics/plugins/skin/ holds skins, bones, skinning kernels and the skinned
// Direct3D 9 pipeline.
//
// Internal to the skin plug-in: extension offsets, the shared bone buffer's
// cache key, the hooks through which the Direct3D 9 skin pipeline joins,
// and the stream callbacks.
#include <cstdint>

#include "graphics/plugins/skin/skin.h"

struct QfPipeline;
struct QfStream;

extern int32_t QfSkinGeometryOffset;
extern int32_t QfSkinAtomicOffset;

// The pipeline every skinned atomic is drawn by; null until a renderer
// installs hooks that build it (at the plug-in's first open).
struct QfSkinPipelineHooks {
    QfPipeline* (*create)();
    void (*destroy)(QfPipeline* pipeline);
};
extern QfSkinPipelineHooks QfSkinPipelineHooksInstalled;
QfPipeline* QfSkinGetPipeline();

// The shared bone buffer, made at the first open and freed at the last
// close; forgetting the cache makes the next update compute.
bool QfSkinBoneBufferOpen();
void QfSkinBoneBufferClose();
void QfSkinBoneCacheForget();

// The skin record and data block for the counts (used-bone room
// usedBoneRoom), zeroed; null when memory runs out.
QfSkin* QfSkinAllocate(int32_t numBones, int32_t usedBoneRoom, int32_t numVertices);
// Allocates and zeroes the split block for the skin's split counts.
bool QfSkinAllocateSplit(QfSkin* skin);
// Sorts each vertex's weights descending (as 32-bit patterns) with their
// bone bytes, unless its first weight is 1.0 or more.
void QfSkinSortWeights(QfSkin* skin, int32_t numVertices);
// Whether every index, used bone, weight and split entry lies in range.
bool QfSkinDataValid(const QfSkin* skin, int32_t numVertices);

QfStream* QfSkinGeometryStreamRead(QfStream* stream, int32_t length, void* geometry, int32_t offset, int32_t size);
QfStream* QfSkinGeometryStreamWrite(QfStream* stream, int32_t length, const void* geometry, int32_t offset,
                                    int32_t size);
int32_t QfSkinGeometryStreamGetSize(const void* geometry, int32_t offset, int32_t size);
QfStream* QfSkinAtomicStreamRead(QfStream* stream, int32_t length, void* atomic, int32_t offset, int32_t size);
