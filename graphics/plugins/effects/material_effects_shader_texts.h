#pragma once
// graphics/plugins/effects/ holds bump and environment maps, their streams and
// Direct3D 9 pipeline.
//
// The six pixel programs of the material effects (ps 1.1; t0-t2 the stage
// samples, v0 the diffuse colour, c0 the effect coefficient in all four
// components), in the order of QfMaterialEffectsShader
// (material_effects_d3d9.h): bump; environment over base; environment
// alone; bump and environment; the same with frame-buffer alpha, the
// environment with alpha; and without. Header-only, so that the stand-in's
// own tests can run the very programs the renderer assembles.

inline constexpr const char* QfMaterialEffectsShaderTexts[6] = {
    "ps_1_1\ntex t0\ntex t1\nmul r0, t0, 1-t0.a\nmul r1, t1, t1.a\nadd r0, r0, r1\nmul r0, r0, v0\n",
    "ps_1_1\ntex t0\ntex t1\nmul r1, t1, t1.a\nmul r1, r1, c0\nmul r0, t0, v0\nadd r0.rgb, r0, r1\n",
    "ps_1_1\ntex t0\nmul r0, t0, t0.a\nmad r0.rgb, r0, c0, v0\n+mov r0.a, v0.a\n",
    "ps_1_1\ntex t0\ntex t1\ntex t2\nmul r0, t0, 1-t0.a\nmul r1, t1, t1.a\nadd r0, r0, r1\nmul r0, r0, v0\n"
    "mul r1, t2, t2.a\nmad r0.rgb, r1, c0, r0\n",
    "ps_1_1\ntex t0\ntex t1\ntex t2\nmul r0.rgb, t0, 1-t0.a\n+mov r0.a, t0.a\nmul r1.rgb, t1, t1.a\n"
    "+mov r1.a, t1.a\nadd r0, r0, r1\nmul r0, r0, v0\nmul r1, t2, t2.a\nmul r1, r1, r0.a\nmad r0.rgb, r1, c0, r0\n",
    "ps_1_1\ntex t0\ntex t1\ntex t2\nmul r0.rgb, t0, 1-t0.a\n+mov r0.a, t0.a\nmul r1.rgb, t1, t1.a\n"
    "+mov r1.a, t1.a\nadd r0, r0, r1\nmul r0, r0, v0\nmul r1, t2, r0.a\nmad r0.rgb, r1, c0, r0\n",
};
