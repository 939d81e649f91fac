#pragma once
// graphics/core/immediate/ holds the 2D vertex and immediate-mode 3D.
//
// Immediate-mode 2D: the vertex the device block's 2D functions draw.
#include <cstdint>

// Already in screen space, relative to the camera (or raster) drawn into.
struct QfIm2DVertex {
    float x, y, z;
    float rhw;        // reciprocal w
    uint32_t colour;  // D3DCOLOR (A8R8G8B8)
    float u, v;
};
static_assert(sizeof(QfIm2DVertex) == 28);
