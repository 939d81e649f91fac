#pragma once
// graphics/plugins/anim/ holds keyframe animations, hierarchies, players and
// quaternions.
//
// Internal to the hierarchical animation plug-in: the frame extension's
// offset and its stream callbacks.
#include <cstdint>

#include "graphics/plugins/anim/anim_hierarchy.h"

struct QfFrame;
struct QfStream;

extern int32_t QfAnimHierarchyFrameOffset;

QfAnimHierarchyFrameExtension* QfAnimHierarchyFrameGetExtension(QfFrame* frame);

QfStream* QfAnimHierarchyFrameStreamRead(QfStream* stream, int32_t length, void* frame, int32_t offset, int32_t size);
QfStream* QfAnimHierarchyFrameStreamWrite(QfStream* stream, int32_t length, const void* frame, int32_t offset,
                                          int32_t size);
int32_t QfAnimHierarchyFrameStreamGetSize(const void* frame, int32_t offset, int32_t size);
