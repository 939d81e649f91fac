// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// The texture-stage combiner: up to eight stages, each a colour and an alpha
// operation over arguments (diffuse, current, texture, texture factor,
// specular, temp, with the complement and alpha-replicate modifiers). A
// pixel program of the 1.x family is translated into the same stage list.
#pragma once

#include "platform/d3d9/raster/texture_sampler.h"

namespace qfd3d9 {

constexpr int kCombinerStages = 8;
// A 1.x pixel program has up to 8 arithmetic instructions, each possibly
// co-issued with a second one that may need a stage of its own.
constexpr int kCombinerProgramStages = 2 * kCombinerStages;

// Pixel programs address a register file: an argument with kArgIndexed reads
// the texture sample of stage n (D3DTA_TEXTURE) or constant n
// (D3DTA_CONSTANT), n in bits 12-14, after the alpha or blue replicate and
// then one source modifier. The fast spans never match such arguments.
constexpr DWORD kArgIndexed = 0x100;
constexpr DWORD kArgNegate = 0x200;      // -x
constexpr DWORD kArgBias = 0x400;        // x - 0.5
constexpr DWORD kArgSigned = 0x800;      // 2x - 1
constexpr DWORD kArgBlueReplicate = 0x8000;
constexpr int kArgIndexShift = 12;
// Operations of pixel programs beyond the stage operations.
constexpr DWORD kCombinerDot3 = 0x100;       // arg1.rgb . arg2.rgb, unbiased, to every channel
constexpr DWORD kCombinerCondition = 0x101;  // arg0 > 0.5 ? arg1 : arg2

struct CombinerStage {
    DWORD colorOp = D3DTOP_DISABLE;
    DWORD colorArg[3] = {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT};  // arg0, arg1, arg2
    DWORD alphaOp = D3DTOP_DISABLE;
    DWORD alphaArg[3] = {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT};
    DWORD resultArg = D3DTA_CURRENT;
    bool samples = false;  // some argument reads the texture
    // Channels written (rgb 0x7, alpha 0x8; the others keep the result
    // register's value), the result's scale and its range.
    DWORD writeMask = 0xF;
    float scale = 1.0f, low = 0.0f, high = 1.0f;
};

struct Combiner {
    CombinerStage stage[kCombinerProgramStages];  // texture stages first; beyond them programs only
    int count = 0;  // stages before the first disabled one
    ColorF factor{1, 1, 1, 1};  // D3DRS_TEXTUREFACTOR
    ColorF constant[8]{};       // pixel-program constants
    DWORD definedConstants = 0;  // constants the program defines itself
    // Texture stages keep each result as bytes, as their register holds it
    // (a program's registers keep their signed range and are not rounded).
    bool resultsAsBytes = false;
};

// Whether the combiner implements an operation (the caps follow this).
bool CombinerSupports(DWORD op);

// Runs the stages; `texture[i]` is stage i's sample (read only when the
// stage samples).
ColorF CombinerRun(const Combiner& combiner, const ColorF& diffuse, const ColorF& specular, const ColorF* texture);

}  // namespace qfd3d9
