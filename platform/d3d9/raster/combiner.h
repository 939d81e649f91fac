// The texture-stage combiner: up to eight stages, each a colour and an alpha
// operation over arguments (diffuse, current, texture, texture factor,
// specular, temp, with the complement and alpha-replicate modifiers). A
// pixel program of the 1.x family is translated into the same stage list.
#pragma once

#include "platform/d3d9/raster/texture_sampler.h"

namespace qfd3d9 {

constexpr int kCombinerStages = 8;

struct CombinerStage {
    DWORD colorOp = D3DTOP_DISABLE;
    DWORD colorArg[3] = {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT};  // arg0, arg1, arg2
    DWORD alphaOp = D3DTOP_DISABLE;
    DWORD alphaArg[3] = {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT};
    DWORD resultArg = D3DTA_CURRENT;
    bool samples = false;  // some argument reads the texture
};

struct Combiner {
    CombinerStage stage[kCombinerStages];
    int count = 0;  // stages before the first disabled one
    ColorF factor{1, 1, 1, 1};  // D3DRS_TEXTUREFACTOR
};

// Whether the combiner implements an operation (the caps follow this).
bool CombinerSupports(DWORD op);

// Runs the stages; `texture[i]` is stage i's sample (read only when the
// stage samples).
ColorF CombinerRun(const Combiner& combiner, const ColorF& diffuse, const ColorF& specular, const ColorF* texture);

}  // namespace qfd3d9
