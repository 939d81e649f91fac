// Shader texts of every version the assembler takes, in the shapes the
// engine uses: the skinning and lighting vertex shaders (one directional
// light, four weights, normals renormalised, a texture set, material
// colour) and the six material-effect pixel shaders. Shared by the tests,
// the fuzz seeds and the benchmark.
#pragma once

#include "graphics/plugins/effects/material_effects_shader_texts.h"

namespace qftest {

// What every skinning program does once the blended bone matrix is in
// r8-r10: position and normal through it, the projection, renormalising,
// one directional light and the material colour.
#define QFTEST_SKIN_LIGHTING                                                      \
    "m4x3 r3.xyz, v0, r8\n"                                                       \
    "m3x3 r5.xyz, v3, r8\n"                                                       \
    "mov r3.w, v0.w\n"                                                            \
    "m4x4 oPos.xyzw, r3, c[0]\n"                                                  \
    "dp3 r5.w, r5, r5\n"                                                          \
    "rsq r5.w, r5.w\n"                                                            \
    "mul r5.xyz, r5, r5.w\n"                                                      \
    "mov r11, c[4]\n"                                                             \
    "dp3 r6.x, c[5], r5\n"                                                        \
    "max r6.x, c[5].w, -r6.x\n"                                                   \
    "mad r11.xyz, c[6].xyz, r6.xxx, r11.xyz\n"                                    \
    "mul oD0, r11, c[7]\n"

// vs_2_0 skinning: c0-c3 world-view-projection (transposed), c4 ambient, c5
// light direction (w 0), c6 light colour, c7 material colour, bones from c8
// (three rows each; blend indices pre-multiplied by 3).
inline const char* const kSkinVs20 =
    "vs_2_0\n"
    "dcl_position0 v0\n"
    "dcl_blendweight0 v1\n"
    "dcl_blendindices0 v2\n"
    "dcl_normal0 v3\n"
    "dcl_texcoord0 v5\n"
    "mova a0.xyzw, v2\n"
    "mul r8, v1.x, c[a0.x + 8]\n"
    "mul r9, v1.x, c[a0.x + 9]\n"
    "mul r10, v1.x, c[a0.x + 10]\n"
    "mad r8, v1.y, c[a0.y + 8], r8\n"
    "mad r9, v1.y, c[a0.y + 9], r9\n"
    "mad r10, v1.y, c[a0.y + 10], r10\n"
    "mad r8, v1.z, c[a0.z + 8], r8\n"
    "mad r9, v1.z, c[a0.z + 9], r9\n"
    "mad r10, v1.z, c[a0.z + 10], r10\n"
    "mad r8, v1.w, c[a0.w + 8], r8\n"
    "mad r9, v1.w, c[a0.w + 9], r9\n"
    "mad r10, v1.w, c[a0.w + 10], r10\n"
    QFTEST_SKIN_LIGHTING
    "mov oT0.xy, v5\n";

// The same for version 1.1 devices: one address load per weight.
inline const char* const kSkinVs11 =
    "vs_1_1\n"
    "dcl_position0 v0\n"
    "dcl_blendweight0 v1\n"
    "dcl_blendindices0 v2\n"
    "dcl_normal0 v3\n"
    "dcl_texcoord0 v5\n"
    "mov a0.x, v2.x\n"
    "mul r8, v1.x, c[a0.x + 8]\n"
    "mul r9, v1.x, c[a0.x + 9]\n"
    "mul r10, v1.x, c[a0.x + 10]\n"
    "mov a0.x, v2.y\n"
    "mad r8, v1.y, c[a0.x + 8], r8\n"
    "mad r9, v1.y, c[a0.x + 9], r9\n"
    "mad r10, v1.y, c[a0.x + 10], r10\n"
    QFTEST_SKIN_LIGHTING
    "expp r0.z, c[7].x\n"
    "mov oT0.xy, v5\n";

// A 2.x program with the flow control such devices add.
inline const char* const kFlowVs2x =
    "vs_2_x\n"
    "defi i0, 4, 0, 0, 0\n"
    "def c20, 1, 0.5, 0, 0\n"
    "dcl_position0 v0\n"
    "mov r0, v0\n"
    "mov r14, c20.y\n"
    "rep i0\n"
    "if_gt r14.x, c20.x\n"
    "break\n"
    "endif\n"
    "add r14, r14, c20.y\n"
    "endrep\n"
    "mul r0.xyz, r0, r14\n"
    "m4x4 oPos, r0, c0\n";

// A 2.x program with a counted loop reading c[aL + n], subroutines called
// plainly, on a boolean and on a predicate, predicated writes and breakp.
inline const char* const kCallVs2x =
    "vs_2_x\n"
    "defi i0, 3, 20, 1, 0\n"
    "defb b0, true\n"
    "dcl_position0 v0\n"
    "mov r0, v0\n"
    "loop aL, i0\n"
    "call l0\n"
    "setp_gt p0.x, r0.x, c[aL + 4].x\n"
    "breakp p0.x\n"
    "endloop\n"
    "setp_lt p0, r0, c4\n"
    "(p0) mov r0, c4\n"
    "(!p0.w) add r0.xyz, r0, c5\n"
    "callnz l1, b0\n"
    "callnz l1, !p0.y\n"
    "m4x4 oPos, r0, c0\n"
    "ret\n"
    "label l0\n"
    "add r0, r0, c[aL + 1]\n"
    "ret\n"
    "label l1\n"
    "mul r0.xyz, r0, c6\n"
    "ret\n";

// The six material-effect pixel shaders, as the renderer holds them.
inline constexpr const auto& kEffectPs = QfMaterialEffectsShaderTexts;

}  // namespace qftest
