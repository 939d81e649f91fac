#include "platform/d3d9/shader/pixel_shader_combiner.h"

#include <algorithm>
#include <cstring>

namespace qfd3d9 {
namespace {

DWORD Select(const ShaderOperand& o) {
    switch (o.type) {
    case kRegTemp: return o.number == 0 ? D3DTA_CURRENT : D3DTA_TEMP;
    case kRegInput: return o.number == 0 ? D3DTA_DIFFUSE : D3DTA_SPECULAR;
    case kRegConst: return D3DTA_CONSTANT;
    default: return D3DTA_TEXTURE;  // t#
    }
}

DWORD Argument(const ShaderOperand& o) {
    DWORD arg = kArgIndexed | Select(o) | ((o.number & 7u) << kArgIndexShift);
    const bool alpha = o.swizzle[0] == 3 && o.swizzle[1] == 3 && o.swizzle[2] == 3 && o.swizzle[3] == 3;
    const bool blue = o.swizzle[0] == 2 && o.swizzle[1] == 2 && o.swizzle[2] == 2 && o.swizzle[3] == 2;
    if (alpha) arg |= D3DTA_ALPHAREPLICATE;
    if (blue) arg |= kArgBlueReplicate;
    switch (o.modifier) {
    case kSrcNegate: arg |= kArgNegate; break;
    case kSrcBias: arg |= kArgBias; break;
    case kSrcBiasNegate: arg |= kArgBias | kArgNegate; break;
    case kSrcSign: arg |= kArgSigned; break;
    case kSrcSignNegate: arg |= kArgSigned | kArgNegate; break;
    case kSrcComplement: arg |= D3DTA_COMPLEMENT; break;
    default: break;
    }
    return arg;
}

// The operation and its three arguments (arg0, arg1, arg2) of one instruction.
bool Operation(const ShaderInstruction& in, DWORD* op, DWORD args[3]) {
    const DWORD current = kArgIndexed | D3DTA_CURRENT;
    args[0] = args[1] = args[2] = current;
    auto src = [&](int k) { return Argument(in.src[k]); };
    switch (in.opcode) {
    case kOpMov: *op = D3DTOP_SELECTARG1, args[1] = src(0); return true;
    case kOpAdd: *op = D3DTOP_ADD, args[1] = src(0), args[2] = src(1); return true;
    case kOpSub: *op = D3DTOP_SUBTRACT, args[1] = src(0), args[2] = src(1); return true;
    case kOpMul: *op = D3DTOP_MODULATE, args[1] = src(0), args[2] = src(1); return true;
    case kOpMad: *op = D3DTOP_MULTIPLYADD, args[0] = src(2), args[1] = src(0), args[2] = src(1); return true;
    case kOpLrp: *op = D3DTOP_LERP, args[0] = src(0), args[1] = src(1), args[2] = src(2); return true;
    case kOpDp3: *op = kCombinerDot3, args[1] = src(0), args[2] = src(1); return true;
    case kOpCnd: *op = kCombinerCondition, args[0] = src(0), args[1] = src(1), args[2] = src(2); return true;
    default: return false;
    }
}

}  // namespace

bool PixelShaderToCombiner(const ShaderProgram& program, Combiner* out, std::string* error) {
    *out = Combiner{};
    for (const ShaderDefinition& def : program.definitions) {
        if (def.type != kRegConst || def.number >= 8) continue;
        float v[4];
        std::memcpy(v, def.bits, sizeof v);
        for (float& f : v) f = std::clamp(f, -1.0f, 1.0f);
        out->constant[def.number] = ColorF{v[0], v[1], v[2], v[3]};
        out->definedConstants |= 1u << def.number;
    }
    int count = 0;
    const std::size_t n = program.code.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ShaderInstruction& in = program.code[i];
        if (in.opcode == kOpTex || in.opcode == kOpNop) continue;
        if (count == kCombinerProgramStages) {
            *error = "more arithmetic stages than the combiner has";
            return false;
        }
        CombinerStage& stage = out->stage[count++];
        DWORD op, args[3];
        if (!Operation(in, &op, args)) {
            *error = "instruction the combiner cannot run";
            return false;
        }
        stage.resultArg = in.dst.number == 0 ? D3DTA_CURRENT : D3DTA_TEMP;
        stage.scale = in.shift >= 0 ? static_cast<float>(1 << in.shift) : 0.5f;
        stage.low = in.saturate ? 0.0f : -1.0f;
        stage.writeMask = in.dst.mask;
        stage.colorOp = D3DTOP_SELECTARG1;
        stage.alphaOp = D3DTOP_DISABLE;
        if (in.dst.mask & 0x7) {
            stage.colorOp = op;
            std::copy(args, args + 3, stage.colorArg);
        }
        if (in.dst.mask & 0x8) {
            stage.alphaOp = op;
            std::copy(args, args + 3, stage.alphaArg);
        }
        // A co-issued partner writing the same register shares the stage;
        // the shift and saturation of each apply to its own channels, so the
        // pair shares a stage only when they agree.
        if (i + 1 < n && program.code[i + 1].coIssue) {
            const ShaderInstruction& next = program.code[i + 1];
            DWORD nextOp, nextArgs[3];
            if (!Operation(next, &nextOp, nextArgs)) {
                *error = "instruction the combiner cannot run";
                return false;
            }
            if (next.dst.number == in.dst.number && next.shift == in.shift && next.saturate == in.saturate) {
                if (next.dst.mask & 0x8) {
                    stage.alphaOp = nextOp;
                    std::copy(nextArgs, nextArgs + 3, stage.alphaArg);
                } else {
                    stage.colorOp = nextOp;
                    std::copy(nextArgs, nextArgs + 3, stage.colorArg);
                }
                stage.writeMask = 0xF;
                ++i;
            }
        }
    }
    // Every sampled texture needs a stage of its own index.
    for (int t = 0; t < 4; ++t) {
        if (!(program.texturesRead & (1u << t))) continue;
        while (count <= t) {
            CombinerStage& pad = out->stage[count++];
            pad.colorOp = pad.alphaOp = D3DTOP_SELECTARG1;
            pad.writeMask = 0;  // changes nothing
        }
        out->stage[t].samples = true;
    }
    out->count = count;
    return true;
}

}  // namespace qfd3d9
