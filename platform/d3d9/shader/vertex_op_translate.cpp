/*
 * Turns a decoded vertex shader's instructions into a flat list of operations for the translated
 * runners, one operation per instruction and in program order, so jump targets keep their meaning.
 * Each source operand is resolved to a register-file offset along with its swizzle class and sign.
 * Each destination is resolved to an offset plus an output kind. While resolving, it raises the
 * counts of temporary floats and input registers the program touches, which the lane runner uses
 * to decide what it clears and loads. Last, it decides whether the program may run four vertices
 * at a time and, if so, builds the lane steps.
 */
#include <algorithm>

#include "platform/d3d9/shader/shader_program.h"
#include "platform/d3d9/shader/vertex_op.h"

namespace qfd3d9 {
namespace {

// What a source reads, as the interpreter resolves it: temporaries and
// inputs by row, constants by number (with the address register added when
// relative), anything else the zeros.
VertexSource SourceOf(const ShaderOperand& o, VertexOps* out, int rows) {
    VertexSource s;
    // One past the highest register read. A matrix source spans `rows` registers, so number 4 with
    // 3 rows gives 7. A `rows` of 0 still counts the one register.
    const int last = static_cast<int>(o.number) + std::max(rows, 1);
    switch (o.type) {
    case kRegTemp:
        s.offset = kFileTemps + 4 * static_cast<int>(o.number);
        s.rowStride = 4;
        // Counted in floats, four per register, so reading r2 alone raises tempFloats to at least
        // 12.
        out->tempFloats = std::max(out->tempFloats, 4 * last);
        break;
    case kRegInput:
        s.offset = kFileInputs + 4 * static_cast<int>(o.number);
        s.rowStride = 4;
        out->inputs = std::max(out->inputs, last);
        break;
    case kRegConst:
        s.constant = true;
        s.offset = static_cast<int>(o.number);
        // 1 means indexed through a0, with relativeComponent picking which component of a0. 2
        // means indexed through the loop counter aL.
        s.relative = o.relative ? (o.relativeLoop ? 2 : 1) : 0;
        s.relativeComponent = o.relativeComponent;
        break;
    default: break;  // kFileZero, stride 0
    }
    std::copy(o.swizzle, o.swizzle + 4, s.swizzle);
    // Classified so the runners can take shorter paths: identity is xyzw, and replicate is one
    // component repeated, such as xxxx.
    const bool identity = o.swizzle[0] == 0 && o.swizzle[1] == 1 && o.swizzle[2] == 2 && o.swizzle[3] == 3;
    const bool replicate = o.swizzle[1] == o.swizzle[0] && o.swizzle[2] == o.swizzle[0] && o.swizzle[3] == o.swizzle[0];
    s.swizzleKind = identity ? kSwizzleIdentity : replicate ? kSwizzleReplicate : kSwizzleGeneral;
    s.sign = o.modifier == kSrcNegate ? -1.0f : 1.0f;
    return s;
}

void DestinationOf(const ShaderOperand& d, VertexOp* op, VertexOps* out) {
    // Only the low four bits are component bits.
    op->writeMask = static_cast<std::uint8_t>(d.mask & 0xF);
    switch (d.type) {
    case kRegTemp:
        op->dst = kFileTemps + 4 * static_cast<int>(d.number);
        out->tempFloats = std::max(out->tempFloats, op->dst + 4);
        break;
    case kRegRastOut:
        // Rasteriser output 0 is position, 1 is fog, and any other number is point size, just as
        // the interpreter's Destination maps them.
        op->dst = d.number == 0 ? kFilePosition : d.number == 1 ? kFileFog : kFilePointSize;
        op->output = d.number == 0 ? kOutVector : d.number == 1 ? kOutFog : kOutPointSize;
        // Fog and point size are scalars, so scalarComponent records the lowest set mask bit; a
        // mask of 0b0100 gives 2. Position skips the search.
        for (int c = 0; c < 4 && d.number != 0; ++c) {
            if (d.mask & (1u << c)) {
                op->scalarComponent = static_cast<std::int8_t>(c);
                break;
            }
        }
        break;
    // Colour and texture-coordinate outputs do not raise tempFloats, since they live outside the
    // temporary block.
    case kRegAttrOut: op->dst = kFileColours + 4 * static_cast<int>(d.number); break;
    default: op->dst = kFileTexCoords + 4 * static_cast<int>(d.number); break;  // kRegTexCrdOut
    }
}

VertexOpKind KindOf(const ShaderInstruction& in) {
    switch (in.opcode) {
    // vs_1_1 loads a0 with a plain mov, so a mov into the address register gets its own kind.
    case kOpMov: return in.dst.type == kRegAddress ? kVopMovAddress : kVopMov;
    case kOpMova: return kVopMova;
    case kOpSetP: return kVopSetP;
    case kOpAdd: return kVopAdd;
    case kOpSub: return kVopSub;
    case kOpMul: return kVopMul;
    case kOpMad: return kVopMad;
    case kOpMin: return kVopMin;
    case kOpMax: return kVopMax;
    case kOpSlt: return kVopSlt;
    case kOpSge: return kVopSge;
    case kOpDp3: return kVopDp3;
    case kOpDp4: return kVopDp4;
    case kOpM4x4: case kOpM4x3: case kOpM3x4: case kOpM3x3: case kOpM3x2: return kVopMatrix;
    // The rarer math opcodes share one kind; the opcode kept in op.opcode selects the operation in
    // the shared arithmetic routine.
    case kOpFrc: case kOpAbs: case kOpSgn: case kOpLrp: case kOpRcp: case kOpRsq: case kOpExp: case kOpLog:
    case kOpExpp: case kOpLogp: case kOpLit: case kOpDst: case kOpPow: case kOpCrs: case kOpNrm: case kOpSinCos:
        return kVopArithmetic;
    case kOpRep: case kOpLoop: return kVopRep;
    case kOpEndRep: case kOpEndLoop: return kVopEndRep;
    case kOpIf: return kVopIf;
    case kOpIfC: return kVopIfC;
    case kOpElse: return kVopElse;
    case kOpCall: return kVopCall;
    case kOpCallNz: return kVopCallNz;
    case kOpRet: return kVopRet;
    case kOpBreak: return kVopBreak;
    case kOpBreakC: return kVopBreakC;
    case kOpBreakP: return kVopBreakP;
    default: return kVopSkip;  // nop, label, endif
    }
}

}  // namespace

void VertexOpsTranslate(const ShaderProgram& program, VertexOps* out) {
    *out = VertexOps{};
    out->ops.reserve(program.code.size());
    for (const ShaderInstruction& in : program.code) {
        VertexOp op;
        op.kind = KindOf(in);
        op.opcode = in.opcode;
        op.comparison = static_cast<std::uint8_t>(in.comparison);
        op.jump = in.jump;
        op.matrixRows = static_cast<std::uint8_t>(in.matrixRows);
        // m4x4 and m4x3 dot four components per row; the m3x* forms dot three.
        op.matrixWidth = in.opcode == kOpM4x4 || in.opcode == kOpM4x3 ? 4 : 3;
        op.predicated = in.predicated;
        op.predicateNot = in.predicate.modifier == kSrcNot;
        std::copy(in.predicate.swizzle, in.predicate.swizzle + 4, op.predicateSwizzle);
        // Only the second source of a matrix op spans rows; every other source is sized as one
        // register.
        for (int s = 0; s < in.sourceCount && s < 3; ++s) {
            if (in.readsSource[s]) op.reads = static_cast<std::uint8_t>(op.reads | (1u << s));
            op.src[s] = SourceOf(in.src[s], out, s == 1 ? in.matrixRows : 0);
        }
        if (in.hasDestination) DestinationOf(in.dst, &op, out);
        if (op.kind == kVopRep) {
            // rep takes its integer constant from src0, and loop takes it from src1. aux keeps
            // that integer register's number.
            op.counter = in.opcode == kOpLoop;
            op.aux = static_cast<std::uint8_t>(in.src[op.counter ? 1 : 0].number);
        }
        // For these conditions, aux holds the predicate's first swizzle component when the
        // condition is a predicate, and otherwise the boolean register number. callnz's condition
        // is its second source.
        if (op.kind == kVopIf || op.kind == kVopCallNz || op.kind == kVopBreakP) {
            const ShaderOperand& c = in.src[op.kind == kVopCallNz ? 1 : 0];
            op.conditionPredicate = c.type == kRegPredicate;
            op.conditionNot = c.modifier == kSrcNot;
            op.aux = static_cast<std::uint8_t>(op.conditionPredicate ? c.swizzle[0] : c.number);
        }
        out->ops.push_back(op);
    }
    // Lanes are used only when no predicate or data-dependent branch can make vertices diverge.
    out->lanes = VertexOpsRunInLanes(*out);
    if (out->lanes) VertexOpsBuildLanes(out);
}

}  // namespace qfd3d9
