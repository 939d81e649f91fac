// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// What every vertex program (the fixed-function stage, or a vertex shader)
// hands on to clipping and rasterising: a clip-space position (Direct3D 9's
// clip space: -w <= x, y <= w, 0 <= z <= w), the two colours, a texture
// coordinate per stage and the fog factor.
#pragma once

#include "platform/d3d9/raster/input_layout.h"

namespace qfd3d9 {

constexpr int kTexCoordSets = 8;

struct RasterVertex {
    float position[4];
    float diffuse[4];   // 0..1
    float specular[4];  // 0..1; alpha is the vertex fog of pre-transformed vertices
    float tex[kTexCoordSets][4];
    float fog;        // 1: no fog, 0: all fog colour
    float pointSize;  // pixels
};

// A vertex program, as a table of functions over its own data: `prepare`
// runs once per draw, `run` once per vertex. The fixed-function stage is one;
// a shader interpreter is another, producing the same record.
struct DrawCall;
struct VertexProgram {
    void (*prepare)(VertexProgram* self, const DrawCall& draw);
    void (*run)(const VertexProgram* self, const FetchedVertex& in, RasterVertex* out);
    // Optional: up to four vertices at once (`count` of them), each giving
    // what `run` gives it.
    void (*runLanes)(const VertexProgram* self, const FetchedVertex* in, RasterVertex* const* out, int count) = nullptr;
    // `run` may be called from several threads at once (it writes nothing
    // but `out` and atomic counters), so large batches go to the workers.
    bool concurrent = false;
    // The texture sets the rasteriser reads in this draw (bit n: tex[n]),
    // set before the vertices run; a program may leave the other sets
    // unwritten. Callers that read every set leave it at all eight.
    unsigned texSetsRead = 0xFFu;
};

}  // namespace qfd3d9
