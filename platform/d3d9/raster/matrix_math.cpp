/*
 * Multiplies 4 x 4 matrices, carries a row vector through one, and derives the 3 x 3 matrix that
 * normals need, all in Direct3D's row-vector convention. The three functions share no state.
 * NormalMatrix gives the transpose of the inverse of the upper 3 x 3 when its determinant is
 * usable, and the plain upper 3 x 3 otherwise.
 */
#include "platform/d3d9/raster/matrix_math.h"

#include <cmath>

namespace qfd3d9 {

D3DMATRIX MatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Row r of a dotted with column c of b; with row vectors, v x (a x b) applies a first
            // and then b.
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] +
                          a.m[r][3] * b.m[3][c];
        }
    }
    return out;
}

void TransformPoint(const D3DMATRIX& m, const float in[4], float out[4]) {
    for (int c = 0; c < 4; ++c) {
        // out = in x m, so row 3 (the translation) is weighted by in[3]: a w of 0 ignores it, as a
        // direction should.
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
    }
}

void NormalMatrix(const D3DMATRIX& m, float out[3][3]) {
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32,
                i = m._33;
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // A nearly singular matrix, such as one with a zero scale on an axis, would divide by a tiny
    // determinant, so its upper 3 x 3 is copied unchanged instead.
    if (std::fabs(det) < 1e-20f) {
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) out[r][col] = m.m[r][col];
        }
        return;
    }
    const float k = 1.0f / det;
    // Inverse (adjugate / det), then transposed.
    const float inv[3][3] = {{(e * i - f * h) * k, (c * h - b * i) * k, (b * f - c * e) * k},
                             {(f * g - d * i) * k, (a * i - c * g) * k, (c * d - a * f) * k},
                             {(d * h - e * g) * k, (b * g - a * h) * k, (a * e - b * d) * k}};
    for (int r = 0; r < 3; ++r) {
        // Reading inv[col][r] writes the transpose.
        for (int col = 0; col < 3; ++col) out[r][col] = inv[col][r];
    }
}

}  // namespace qfd3d9
