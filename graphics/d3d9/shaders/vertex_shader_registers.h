#pragma once
// graphics/d3d9/shaders/ holds generated vertex shaders, their keys, constants
// and matrix cache.
//
// Internal to the generated vertex shaders: the registers a key's shader
// reads, as full numbers (-1 where unused), for the text generator and the
// layout the cache answers.
#include <cstdint>

#include "graphics/d3d9/shaders/vertex_shader_key.h"

struct QfD3D9VertexShaderRegisters {
    int32_t firstDirectional;  // direction, colour per light
    int32_t firstPointGroup;   // reciprocal ranges, then position, colour per light
    int32_t firstSpotGroup;    // reciprocal ranges, then position, direction, cone, colour
    int32_t materialColour;
    int32_t fog;
    int32_t morph;
    int32_t firstBone;
    int32_t textureGeneration;
};

QfD3D9VertexShaderRegisters QfD3D9VertexShaderRegistersGet(QfD3D9VertexShaderKey key,
                                                           const QfD3D9VertexShaderTarget& target);
