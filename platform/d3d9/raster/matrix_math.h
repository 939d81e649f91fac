// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// The few matrix operations the vertex stage needs, on row vectors
// (v' = v x M) as Direct3D 9 uses them.
#pragma once

#include "platform/d3d9/d3d9_structs.h"

namespace qfd3d9 {

D3DMATRIX MatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b);
// x, y, z, w through the matrix.
void TransformPoint(const D3DMATRIX& m, const float in[4], float out[4]);
// The upper 3 x 3 of the inverse transpose: how normals transform. Falls back
// to the matrix itself when it cannot be inverted.
void NormalMatrix(const D3DMATRIX& m, float out[3][3]);

}  // namespace qfd3d9
