// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// The fixed-function vertex stage: world, view and projection transforms,
// lighting in view space, vertex fog, texture-coordinate generation and
// texture transforms. What it derives from the state (combined matrices,
// view-space lights) is rebuilt only when the state group it comes from
// changed.
#pragma once

#include <vector>

#include "platform/d3d9/raster/raster_vertex.h"

namespace qfd3d9 {

struct ViewLight {
    DWORD type;
    float diffuse[4], specular[4], ambient[4];
    float position[3];   // view space
    float direction[3];  // view space, towards the light (directional) or the spot axis
    float range, att0, att1, att2;
    float cosTheta, cosPhi, falloff;  // of the half angles
};

struct StageTexGen {
    DWORD source;       // texture-coordinate set read
    DWORD generate;     // D3DTSS_TCI_* generation mode
    DWORD count;        // D3DTTFF_COUNTn; 0 = no transform
    bool projected;
    D3DMATRIX matrix;
};

struct FixedVertexStage {
    VertexProgram program;  // first: the stage is used through it
    const DrawCall* draw = nullptr;
    // Derived state and the versions it was built from.
    unsigned transformsVersion = ~0u, lightingVersion = ~0u, renderVersion = ~0u, stagesVersion = ~0u;
    D3DMATRIX worldView{}, worldViewProjection{};
    float normalMatrix[3][3]{};
    std::vector<ViewLight> lights;
    bool lighting = false, normalize = false, specular = false, localViewer = false, colorVertex = false;
    DWORD diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;
    float globalAmbient[4]{};
    D3DMATERIAL9 material{};
    DWORD fogMode = 0;  // vertex fog (D3DFOG_*), NONE when table fog is on
    bool rangeFog = false;
    float fogStart = 0, fogEnd = 1, fogDensity = 1;
    StageTexGen texGen[kTexCoordSets]{};
    float pointSize = 1.0f;
    // Per draw: components each stage's source set carries in the layout
    // (where the 1 goes before a texture transform).
    int texComponents[kTexCoordSets]{};
    bool needsNormal = false;  // lighting or normal-based texture generation
    // Per draw: the input slot each material colour (diffuse, ambient,
    // specular, emissive) comes from, -1 for the material's own.
    int colourSlots[4] = {-1, -1, -1, -1};
    // Per draw: the sets passed on as they are (bit i: stage i), and the
    // input slot each stage's set comes from.
    unsigned copiedSets = 0;
    int copiedSlot[kTexCoordSets]{};
    unsigned rebuilds = 0;     // times derived state was rebuilt (tests)
};

void FixedVertexStageInit(FixedVertexStage* stage);

// The stage's `runLanes`: up to four vertices at once, one per SSE lane
// (fixed_vertex_lanes.cpp), each lane giving the bits `run` gives.
void FixedVertexStageRunLanes(const VertexProgram* self, const FetchedVertex* in, RasterVertex* const* out, int count);

// Pieces both runners share (internal to the stage).
// The power as a whole number 0..256 (raised by repeated squaring), or -1.
int FixedWholePower(float power);
// The input slot a material colour source reads, or -1 for the material.
int FixedColourSlot(const FixedVertexStage& st, DWORD source, const InputLayout& layout);
void FixedColourOf(const D3DCOLORVALUE& c, float out[4]);
// Pre-transformed vertices: everything passed through.
void FixedPassThrough(const FixedVertexStage& st, const FetchedVertex& in, RasterVertex* out);
// Unlit: the vertex colours, or opaque white and no specular.
void FixedUnlitColours(const InputLayout& layout, const FetchedVertex& in, RasterVertex* out);
// The vertex fog factor at a view-space position.
float FixedVertexFog(const FixedVertexStage& st, const float pos[3]);
// Every stage's texture coordinates from the view-space position and normal.
void FixedTexCoords(const FixedVertexStage& st, const FetchedVertex& in, const float pos[3], const float normal[3],
                    RasterVertex* out);

}  // namespace qfd3d9
