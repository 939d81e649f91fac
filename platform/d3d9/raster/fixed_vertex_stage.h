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
    unsigned rebuilds = 0;     // times derived state was rebuilt (tests)
};

void FixedVertexStageInit(FixedVertexStage* stage);

}  // namespace qfd3d9
