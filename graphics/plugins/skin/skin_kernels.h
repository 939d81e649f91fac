#pragma once
// graphics/plugins/skin/ holds skins, bones, skinning kernels and the skinned
// Direct3D 9 pipeline.
//
// Processor skinning kernels: blend every vertex's position (and normal) by
// its bones and write them straight into a locked vertex buffer. Four
// kernels, chosen by the skin's maximum weights, each in two builds: the
// x87 build reads bones as three rows of four floats in a 64-byte slot, the
// SSE build as QfMatrix rows with a zero fourth lane (both from the skin's
// bone-matrix updates).
//
// Weights are stored descending and are not renormalised: a first weight of
// 1.0 or more (tested on its bit pattern) takes bone 0 alone, and in the
// four-weight kernel a zero third weight ends the sum.
#include <cstdint>

#include "graphics/core/maths/vector.h"

struct QfSkin;

// count vertices; weights 4 per vertex and indices 1 word per vertex (not
// read by the one-matrix kernel); bones the buffer (the one-matrix kernel:
// its single bone); positionOut and normalOut (null without normals) step
// by stride bytes; positions and normals packed.
using QfSkinKernel = void (*)(int32_t count, const float* weights, const uint32_t* indices, const void* bones,
                              float* positionOut, const QfVector3* positions, float* normalOut,
                              const QfVector3* normals, int32_t stride);

enum QfSkinKernelKind : int32_t {
    qfSKINKERNELONEMATRIX = 0,
    qfSKINKERNELONEWEIGHT = 1,
    qfSKINKERNELTWOWEIGHTS = 2,
    qfSKINKERNELFOURWEIGHTS = 3,
};

// One matrix when at most one weight and exactly one used bone; one weight
// with several; two weights for 2; four for 3 and 4.
QfSkinKernelKind QfSkinKernelChoose(const QfSkin* skin);

extern const QfSkinKernel QfSkinKernelsX87[4];
extern const QfSkinKernel QfSkinKernelsSSE[4];

// Runs the chosen kernel over the skin's vertices, bones in the form of
// the build (sse: QfSkinBoneMatricesUpdateSSE's, else
// QfSkinBoneMatricesUpdate's).
void QfSkinBlendVertices(const QfSkin* skin, bool sse, const void* bones, int32_t count, float* positionOut,
                         const QfVector3* positions, float* normalOut, const QfVector3* normals, int32_t stride);
