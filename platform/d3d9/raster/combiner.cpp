/*
 * Evaluates the texture-stage combiner for one pixel in floating point. CombinerRun walks the
 * stages in order, keeping a current and a temp register. For each stage, Argument or
 * IndexedArgument picks and modifies the inputs, Apply computes one channel of the colour or alpha
 * operation, and Range scales and clamps it. The write mask and the result register then decide
 * what is stored. When the combiner asks for byte results, each stage's output is rounded to 1/255
 * steps before the next stage reads it.
 */
#include "platform/d3d9/raster/combiner.h"

#include <algorithm>

namespace qfd3d9 {
namespace {

// The sources one stage may read. Fixed-function arguments use single registers; indexed program
// arguments use the textures and constants arrays.
struct Inputs {
    const ColorF* diffuse;
    const ColorF* specular;
    const ColorF* texture;
    const ColorF* current;
    const ColorF* temp;
    const ColorF* factor;
    const ColorF* textures;
    const ColorF* constants;
};

ColorF IndexedArgument(DWORD arg, const Inputs& in) {
    // The register index sits in bits 12-14, so n is 0..7; e.g. arg 0x3102 (indexed texture, n =
    // 3) reads textures[3].
    const int n = static_cast<int>((arg >> kArgIndexShift) & 7u);
    ColorF c;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_TEXTURE: c = in.textures[n]; break;
    case D3DTA_CONSTANT: c = in.constants[n]; break;
    case D3DTA_DIFFUSE: c = *in.diffuse; break;
    case D3DTA_SPECULAR: c = *in.specular; break;
    case D3DTA_CURRENT: c = *in.current; break;
    case D3DTA_TEMP: c = *in.temp; break;
    // Unknown selectors read as zero here, while the fixed-function path below yields white.
    default: c = ColorF{0, 0, 0, 0}; break;
    }
    // Replication happens before the source modifiers. The modifiers then apply per channel in
    // this order: complement, bias, sign expansion, negation. E.g. 0.75 with kArgSigned gives 0.5,
    // and with kArgNegate as well gives -0.5.
    if (arg & D3DTA_ALPHAREPLICATE) c = ColorF{c.a, c.a, c.a, c.a};
    if (arg & kArgBlueReplicate) c = ColorF{c.b, c.b, c.b, c.b};
    float* v = &c.r;
    for (int k = 0; k < 4; ++k) {
        if (arg & D3DTA_COMPLEMENT) v[k] = 1 - v[k];
        if (arg & kArgBias) v[k] -= 0.5f;
        if (arg & kArgSigned) v[k] = 2 * v[k] - 1;
        if (arg & kArgNegate) v[k] = -v[k];
    }
    return c;
}

ColorF Argument(DWORD arg, const Inputs& in) {
    if (arg & kArgIndexed) return IndexedArgument(arg, in);
    ColorF c;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: c = *in.diffuse; break;
    case D3DTA_CURRENT: c = *in.current; break;
    case D3DTA_TEXTURE: c = *in.texture; break;
    case D3DTA_TFACTOR: c = *in.factor; break;
    case D3DTA_SPECULAR: c = *in.specular; break;
    case D3DTA_TEMP: c = *in.temp; break;
    // Selectors without a case here read as white.
    default: c = ColorF{1, 1, 1, 1}; break;
    }
    // Complement comes before alpha replicate here, the reverse of the indexed path.
    if (arg & D3DTA_COMPLEMENT) c = ColorF{1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
    if (arg & D3DTA_ALPHAREPLICATE) c = ColorF{c.a, c.a, c.a, c.a};
    return c;
}

float Saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Each channel rounded to its nearest step of 1/255 (within 0..1).
ColorF Bytes(const ColorF& c) {
    constexpr float k = 1.0f / 255.0f;
    const auto step = [](float v) {
        // Comparisons clamp to 0..1 and send NaN to 0. E.g. 0.5 becomes 128 steps, read back as
        // 128/255, about 0.502.
        const float unit = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN as 0
        return static_cast<float>(static_cast<int>(unit * 255.0f + 0.5f));
    };
    return ColorF{step(c.r) * k, step(c.g) * k, step(c.b) * k, step(c.a) * k};
}
// Scales, then clamps to the stage's range; e.g. scale 2 with range -1..1 turns 0.8 into 1.
float Range(const CombinerStage& s, float v) { return std::clamp(v * s.scale, s.low, s.high); }

// One channel of an operation; `alpha1`, `alphaT`, ... are the blend
// alphas some operations read.
struct OpAlphas {
    float diffuse, texture, factor, current;
};

// a0, a1 and a2 are one channel of the three arguments. a1Alpha is arg1's alpha, read by the
// add-colour and add-alpha modulations. dot is computed by the caller because it needs whole
// colours. Unknown operations pass arg1 through.
float Apply(DWORD op, float a0, float a1, float a2, float a1Alpha, const OpAlphas& alphas, float dot) {
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 * a2;
    case D3DTOP_MODULATE2X: return a1 * a2 * 2;
    case D3DTOP_MODULATE4X: return a1 * a2 * 4;
    case D3DTOP_ADD: return a1 + a2;
    case D3DTOP_ADDSIGNED: return a1 + a2 - 0.5f;
    case D3DTOP_ADDSIGNED2X: return (a1 + a2 - 0.5f) * 2;
    case D3DTOP_SUBTRACT: return a1 - a2;
    case D3DTOP_ADDSMOOTH: return a1 + a2 - a1 * a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return a1 * alphas.diffuse + a2 * (1 - alphas.diffuse);
    case D3DTOP_BLENDTEXTUREALPHA: return a1 * alphas.texture + a2 * (1 - alphas.texture);
    case D3DTOP_BLENDFACTORALPHA: return a1 * alphas.factor + a2 * (1 - alphas.factor);
    case D3DTOP_BLENDCURRENTALPHA: return a1 * alphas.current + a2 * (1 - alphas.current);
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + a2 * (1 - alphas.texture);
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + a1Alpha * a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return a1 * a2 + a1Alpha;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return (1 - a1Alpha) * a2 + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return (1 - a1) * a2 + a1Alpha;
    case D3DTOP_DOTPRODUCT3: return dot;
    case D3DTOP_MULTIPLYADD: return a0 + a1 * a2;
    case D3DTOP_LERP: return a0 * a1 + (1 - a0) * a2;
    case kCombinerDot3: return dot;
    case kCombinerCondition: return a0 > 0.5f ? a1 : a2;
    default: return a1;
    }
}

// Dot product of the RGB values biased by -0.5, scaled by 4 and clamped. E.g. two (1, 0.5, 0.5)
// colours give 4 * 0.25 = 1.
float Dot3(const ColorF& a, const ColorF& b) {
    return Saturate(4 * ((a.r - 0.5f) * (b.r - 0.5f) + (a.g - 0.5f) * (b.g - 0.5f) + (a.b - 0.5f) * (b.b - 0.5f)));
}

}  // namespace

// Every operation from DISABLE to LERP except premodulate and the two bump-mapping ones.
bool CombinerSupports(DWORD op) {
    return op >= D3DTOP_DISABLE && op <= D3DTOP_LERP && op != D3DTOP_PREMODULATE && op != D3DTOP_BUMPENVMAP &&
           op != D3DTOP_BUMPENVMAPLUMINANCE;
}

ColorF CombinerRun(const Combiner& combiner, const ColorF& diffuse, const ColorF& specular, const ColorF* texture) {
    // current starts as the diffuse colour and temp as zero. Only current is returned, so a stage
    // writing temp matters only through later stages.
    ColorF current = diffuse, temp{0, 0, 0, 0};
    static const ColorF kWhite{1, 1, 1, 1};
    for (int i = 0; i < combiner.count; ++i) {
        const CombinerStage& s = combiner.stage[i];
        // A stage that does not sample reads white for D3DTA_TEXTURE, so texture[i] is touched
        // only when samples is set.
        const Inputs in{&diffuse, &specular, s.samples ? &texture[i] : &kWhite, &current, &temp, &combiner.factor,
                        texture, combiner.constant};
        // The blend alphas are taken before this stage writes, so BLENDCURRENTALPHA uses the
        // previous current alpha.
        const OpAlphas alphas{diffuse.a, in.texture->a, combiner.factor.a, current.a};
        const ColorF c0 = Argument(s.colorArg[0], in), c1 = Argument(s.colorArg[1], in), c2 = Argument(s.colorArg[2], in);
        ColorF out;
        // Only the two dot operations compute a dot. DOTPRODUCT3 biases and clamps, while
        // kCombinerDot3 uses the raw sum of products.
        const float dot = s.colorOp == D3DTOP_DOTPRODUCT3 ? Dot3(c1, c2)
                          : s.colorOp == kCombinerDot3 ? c1.r * c2.r + c1.g * c2.g + c1.b * c2.b
                                                       : 0.0f;
        out.r = Range(s, Apply(s.colorOp, c0.r, c1.r, c2.r, c1.a, alphas, dot));
        out.g = Range(s, Apply(s.colorOp, c0.g, c1.g, c2.g, c1.a, alphas, dot));
        out.b = Range(s, Apply(s.colorOp, c0.b, c1.b, c2.b, c1.a, alphas, dot));
        if (s.colorOp == D3DTOP_DOTPRODUCT3) {
            out.a = dot;  // the dot product goes to every channel
        } else if (s.alphaOp == D3DTOP_DISABLE) {
            out.a = current.a;
        } else {
            const float a0 = Argument(s.alphaArg[0], in).a, a1 = Argument(s.alphaArg[1], in).a,
                        a2 = Argument(s.alphaArg[2], in).a;
            // For kCombinerDot3 the alpha receives the RGB dot computed above. For other
            // operations the dot slot holds arg1's alpha, so an alpha DOTPRODUCT3 returns arg1.
            out.a = Range(s, Apply(s.alphaOp, a0, a1, a2, a1, alphas, s.alphaOp == kCombinerDot3 ? dot : a1));
        }
        // Any resultArg other than TEMP writes current.
        ColorF& result = (s.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? temp : current;
        // Masked-out channels keep the destination register's old values; e.g. writeMask 0x8
        // changes only alpha.
        if (!(s.writeMask & 0x7)) out.r = result.r, out.g = result.g, out.b = result.b;
        if (!(s.writeMask & 0x8)) out.a = result.a;
        // Texture stages keep their results as bytes: the next stage and
        // the spans after the last start from the same bytes whichever span
        // draws.
        if (combiner.resultsAsBytes) out = Bytes(out);
        result = out;
    }
    return current;
}

}  // namespace qfd3d9
