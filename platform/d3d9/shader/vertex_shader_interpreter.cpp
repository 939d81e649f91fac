/*
 * Executes decoded vertex shader instructions one vertex at a time, as the reference runner. It
 * also prepares the per-draw constants that every runner reads. Prepare copies the device's float
 * constants, overlays the program's own def values, clears the integer and boolean constants, maps
 * each declared input register to a fetched-vertex slot and records the point size; it must run
 * before any vertex of that draw. Run then loads inputs into a zeroed register file and steps
 * through the instructions using loop and call stacks. It finally copies the outputs into the
 * raster vertex, clamping colours and fog to 0..1. The two init functions choose between this
 * runner and the translated one.
 */
#include "platform/d3d9/shader/vertex_shader_interpreter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/d3d9/raster/draw_call.h"
#include "platform/d3d9/shader/vertex_shader_math.h"
#include "platform/d3d9/diagnostics/strict_mode.h"

namespace qfd3d9 {
namespace {

// The whole per-vertex machine state, zeroed before each vertex, so unwritten temporaries, a0 and
// the predicates start at 0.
struct Registers {
    float r[32][4];
    float v[16][4];
    int a0[4];
    int aL;  // the innermost loop's counter
    bool p[4];
    float pos[4], fog, pts;
    // d[0] is diffuse and d[1] is specular.
    float d[2][4];
    float t[8][4];
    // Needed because an unwritten fog output comes out as 1, not as the zeroed 0.
    bool fogWritten;
};

constexpr float kZero[4] = {0, 0, 0, 0};

// A matrix source's row selects a following register, so c4 with row 2 reads c6. The constant
// index is computed in long long so adding a0 or aL cannot wrap before the range test. Any read
// outside the file counts one stray read and yields zeros.
const float* RegisterOf(const VertexShaderRun& run, Registers& regs, const ShaderOperand& o, int row) {
    switch (o.type) {
    case kRegTemp: return regs.r[o.number + static_cast<DWORD>(row)];
    case kRegInput: return regs.v[o.number + static_cast<DWORD>(row)];
    case kRegConst: {
        long long index = static_cast<long long>(o.number) + row;
        if (o.relative) index += o.relativeLoop ? regs.aL : regs.a0[o.relativeComponent];
        if (index < 0 || index >= run.constantCount) {
            // Vertex batches of one draw run on several threads sharing this counter; the field is
            // mutable so a const run can still count.
            std::atomic_ref<unsigned long long>(run.outOfRangeReads).fetch_add(1, std::memory_order_relaxed);
            if (StrictMode()) StrictReport("relative constant read outside the constant file");
            return kZero;
        }
        return &run.constants[static_cast<std::size_t>(index) * 4];
    }
    // Any other register type reads as four zeros.
    default: return kZero;
    }
}

// A source with its swizzle and negation applied.
void Read(const VertexShaderRun& run, Registers& regs, const ShaderOperand& o, float out[4], int row = 0) {
    const float* p = RegisterOf(run, regs, o, row);
    const float sign = o.modifier == kSrcNegate ? -1.0f : 1.0f;
    // The swizzle picks the source of each output component, for example .yyzw. Negation is a
    // multiply by -1.
    for (int c = 0; c < 4; ++c) out[c] = sign * p[o.swizzle[c]];
}

float* Destination(Registers& regs, const ShaderOperand& d) {
    switch (d.type) {
    case kRegTemp: return regs.r[d.number];
    // Fog and point size are single floats, so Write must store only one component into them.
    case kRegRastOut: return d.number == 0 ? regs.pos : d.number == 1 ? &regs.fog : &regs.pts;
    case kRegAttrOut: return regs.d[d.number];
    default: return regs.t[d.number];  // kRegTexCrdOut
    }
}

// The components a predicated instruction may write: p0 through its
// swizzle, negated by "!".
DWORD PredicateMask(const Registers& regs, const ShaderInstruction& ins) {
    // An unpredicated instruction may write every component.
    if (!ins.predicated) return 0xF;
    DWORD mask = 0;
    for (int c = 0; c < 4; ++c) {
        // Component c is allowed when p0's swizzled component differs from the not flag. For
        // example, (!p0.x) allows all four components exactly when p0.x is false.
        if (regs.p[ins.predicate.swizzle[c]] != (ins.predicate.modifier == kSrcNot)) mask |= 1u << c;
    }
    return mask;
}

void Write(Registers& regs, const ShaderOperand& d, DWORD allowed, const float v[4]) {
    if (d.type == kRegRastOut && d.number != 0) {
        // oFog and oPts are scalars: the first written component.
        float* p = Destination(regs, d);
        for (int c = 0; c < 4; ++c) {
            if (d.mask & (1u << c)) {
                // If the predicate forbids the first masked component, nothing is written, even
                // when a later masked component is allowed.
                if (!(allowed & (1u << c))) return;
                *p = v[c];
                break;
            }
        }
        // Reached when the value was stored or the mask was empty; only fog records the write.
        if (d.number == 1) regs.fogWritten = true;
        return;
    }
    float* p = Destination(regs, d);
    for (int c = 0; c < 4; ++c) {
        // A component is stored only when both the destination mask and the predicate allow it.
        if (d.mask & allowed & (1u << c)) p[c] = v[c];
    }
}

// A boolean or predicate condition with its "!".
bool Condition(const VertexShaderRun& run, const Registers& regs, const ShaderOperand& o) {
    // A predicate condition uses its first swizzle component; a boolean condition indexes the
    // boolean constants by register number.
    const bool value = o.type == kRegPredicate ? regs.p[o.swizzle[0]] : run.booleans[o.number];
    return value != (o.modifier == kSrcNot);
}

void Run(const VertexProgram* self, const FetchedVertex& in, RasterVertex* out) {
    // The cast relies on program being VertexShaderRun's first member.
    const VertexShaderRun& run = *reinterpret_cast<const VertexShaderRun*>(self);
    const ShaderProgram& program = *run.code;
    const bool v1 = program.major == 1;
    Registers regs;
    // Zeroing gives position, fog, specular, a0, aL and the predicates their starting value of 0.
    std::memset(&regs, 0, sizeof regs);
    for (int i = 0; i < 16; ++i) {
        const int slot = run.inputSlot[i];
        // A declared input copies its fetched slot; an undeclared one reads (0, 0, 0, 1).
        if (slot >= 0) std::memcpy(regs.v[i], in.v[slot], sizeof regs.v[i]);
        else regs.v[i][3] = 1.0f;
    }
    // Unwritten outputs: white diffuse, black specular, (0, 0, 0, 1) coordinates.
    for (float& c : regs.d[0]) c = 1.0f;
    for (auto& t : regs.t) t[3] = 1.0f;
    // Point size keeps the render state's value unless the shader writes oPts.
    regs.pts = run.pointSize;
    LoopState loops[kLoopStack];
    int depth = 0;
    int returns[kCallStack];
    int calls = 0;
    // Counts every dispatched instruction, jumps included, so a runaway loop stops at
    // kExecutedLimit.
    long executed = 0;
    const int n = static_cast<int>(program.code.size());
    for (int pc = 0; pc < n; ++pc) {
        if (++executed > kExecutedLimit) {
            Stop("vertex shader ran past its executed-instruction limit");
            break;
        }
        const ShaderInstruction& ins = program.code[static_cast<std::size_t>(pc)];
        // Sources that are not read stay zero.
        float s0[4] = {}, s1[4] = {}, s2[4] = {}, r[4] = {};
        if (ins.readsSource[0]) Read(run, regs, ins.src[0], s0);
        if (ins.readsSource[1]) Read(run, regs, ins.src[1], s1);
        if (ins.readsSource[2]) Read(run, regs, ins.src[2], s2);
        switch (ins.opcode) {
        // continue skips the final Write, while break falls through to it.
        case kOpNop: continue;
        case kOpMov:
            if (ins.dst.type == kRegAddress) {
                // vs_1_1 loads the address register with mov, rounding to
                // nearest like mova.
                regs.a0[0] = AddressOf(s0[0]);
                continue;
            }
            std::copy(s0, s0 + 4, r);
            break;
        case kOpMova: {
            // mova honours both the write mask and the predicate, component by component.
            const DWORD allowed = ins.dst.mask & PredicateMask(regs, ins);
            for (int c = 0; c < 4; ++c) {
                if (allowed & (1u << c)) regs.a0[c] = AddressOf(s0[c]);
            }
            continue;
        }
        case kOpSetP: {
            const DWORD allowed = ins.dst.mask & PredicateMask(regs, ins);
            for (int c = 0; c < 4; ++c) {
                if (allowed & (1u << c)) regs.p[c] = Compare(ins.comparison, s0[c], s1[c]);
            }
            continue;
        }
        case kOpAdd: case kOpSub: case kOpMul: case kOpMad: case kOpMin: case kOpMax: case kOpSlt: case kOpSge:
        case kOpFrc: case kOpAbs: case kOpSgn: case kOpLrp: case kOpDp3: case kOpDp4: case kOpRcp: case kOpRsq:
        case kOpExp: case kOpLog: case kOpExpp: case kOpLogp: case kOpLit: case kOpDst: case kOpPow: case kOpCrs:
        case kOpNrm: case kOpSinCos:
            VertexArithmetic(ins.opcode, v1, s0, s1, s2, r);
            break;
        case kOpM4x4: case kOpM4x3: case kOpM3x4: case kOpM3x3: case kOpM3x2: {
            const int rows = ins.matrixRows;
            // Row k is src1's register plus k, dotted with src0 into component k. For example,
            // m3x2 fills r.x and r.y and leaves z and w at 0 for the masked write.
            const int width = ins.opcode == kOpM4x4 || ins.opcode == kOpM4x3 ? 4 : 3;
            for (int row = 0; row < rows; ++row) {
                float m[4];
                Read(run, regs, ins.src[1], m, row);
                r[row] = Dot(s0, m, width);
            }
            break;
        }
        case kOpRep:
        case kOpLoop: {
            // The iteration count is the integer's x, 0 to 255; loop's aL
            // starts at y and moves by z.
            const bool counter = ins.opcode == kOpLoop;
            const int* i = run.integers[ins.src[counter ? 1 : 0].number];
            // Negative counts clamp to 0 and counts above 255 clamp to 255.
            const int count = std::clamp(i[0], 0, 255);
            // A zero count goes to ins.jump, the same target break uses to leave the loop.
            if (count == 0) {
                pc = ins.jump;
                continue;
            }
            // A full loop stack ends the run by setting pc to n. Outputs written so far are still
            // emitted.
            if (depth == kLoopStack) {
                Stop("vertex shader loops nested past the interpreter's stack");
                pc = n;
                continue;
            }
            loops[depth++] = LoopState{pc, count, counter, std::clamp(i[1], 0, 255), std::clamp(i[2], -128, 127)};
            // Only loop sets aL; a rep leaves it as the enclosing loop set it.
            if (counter) regs.aL = loops[depth - 1].aL;
            continue;
        }
        case kOpEndRep:
        case kOpEndLoop: {
            LoopState& l = loops[depth - 1];
            // remaining counts down, so a count of 3 runs the body three times. Setting pc to
            // start lets the next pc++ land on the body's first instruction.
            if (--l.remaining > 0) {
                pc = l.start;
                if (l.counter) regs.aL = l.aL += l.step;
            } else {
                LeaveLoop(loops, &depth, &regs);
            }
            continue;
        }
        case kOpIf:
            // On a false condition, execution resumes one instruction after ins.jump.
            if (!Condition(run, regs, ins.src[0])) pc = ins.jump;
            continue;
        case kOpCallNz:
            if (!Condition(run, regs, ins.src[1])) continue;
            [[fallthrough]];
        case kOpCall:
            if (calls == kCallStack) {
                Stop("vertex shader calls nested past the interpreter's stack");
                pc = n;
                continue;
            }
            // The call's own pc is saved, so ret restores it and pc++ resumes after the call.
            returns[calls++] = pc;
            pc = ins.jump;  // the label; execution goes on after it
            continue;
        case kOpRet:
            pc = calls > 0 ? returns[--calls] : n;  // the main program's ret ends the run
            continue;
        case kOpLabel: continue;
        case kOpIfC:
            // Compares component 3 of each source after swizzling.
            if (!Compare(ins.comparison, s0[3], s1[3])) pc = ins.jump;
            continue;
        // Reaching else means the if branch ran, so control skips to else's target.
        case kOpElse: pc = ins.jump; continue;
        case kOpBreakP:
            if (!Condition(run, regs, ins.src[0])) continue;
            [[fallthrough]];
        case kOpBreakC:
            // breakp also falls into this case; the opcode test keeps break_comp's comparison from
            // being applied to it.
            if (ins.opcode == kOpBreakC && !Compare(ins.comparison, s0[3], s1[3])) continue;
            [[fallthrough]];
        case kOpBreak: {
            // Leave the innermost loop: past its end, dropping its state.
            pc = program.code[static_cast<std::size_t>(loops[depth - 1].start)].jump;
            LeaveLoop(loops, &depth, &regs);
            continue;
        }
        default: continue;  // endif
        }
        // The predicate mask is computed after the result, reflecting p0 as this instruction sees
        // it.
        Write(regs, ins.dst, PredicateMask(regs, ins), r);
    }
    // Position and texture coordinates pass through unclamped.
    std::copy(regs.pos, regs.pos + 4, out->position);
    for (int c = 0; c < 4; ++c) {
        out->diffuse[c] = std::clamp(regs.d[0][c], 0.0f, 1.0f);
        out->specular[c] = std::clamp(regs.d[1][c], 0.0f, 1.0f);
    }
    for (int s = 0; s < kTexCoordSets; ++s) std::copy(regs.t[s], regs.t[s] + 4, out->tex[s]);
    // Unwritten fog comes out as 1.
    out->fog = regs.fogWritten ? std::clamp(regs.fog, 0.0f, 1.0f) : 1.0f;
    out->pointSize = regs.pts;
}

void Prepare(VertexProgram* self, const DrawCall& draw) {
    VertexShaderRun& run = *reinterpret_cast<VertexShaderRun*>(self);
    const DeviceState& st = *draw.state;
    // The device's constants are copied whole each draw, so one draw's defs never carry into the
    // next.
    std::copy(st.vertexConstants.begin(), st.vertexConstants.end(), run.constants.begin());
    // Integer and boolean constants start at zero rather than being taken from the device state.
    for (auto& i : run.integers) std::fill(i, i + 4, 0);
    std::fill(run.booleans, run.booleans + 16, false);
    // The program's own definitions take precedence over the device's.
    for (const ShaderDefinition& def : run.code->definitions) {
        // A float def fills register number times four; integer defs fill four ints, and a boolean
        // def tests only its first word.
        if (def.type == kRegConst) std::memcpy(&run.constants[def.number * 4], def.bits, sizeof def.bits);
        else if (def.type == kRegConstInt) std::memcpy(run.integers[def.number], def.bits, sizeof def.bits);
        else run.booleans[def.number] = def.bits[0] != 0;
    }
    // -1 marks an undeclared input, which Run reads as (0, 0, 0, 1).
    std::fill(run.inputSlot, run.inputSlot + 16, -1);
    for (const ShaderDeclaration& d : run.code->declarations) {
        run.inputSlot[d.reg] = InputSlotOf(static_cast<BYTE>(d.usage), static_cast<BYTE>(d.usageIndex));
    }
    run.pointSize = RenderStateFloat(st, D3DRS_POINTSIZE);
    // The lane table is built only after the constants are final, because it copies them.
    if (run.code->vertexOps.lanes) VertexShaderLanesPrepare(&run);
}

}  // namespace

// prepare is shared; run is the translated one-vertex runner, and runLanes is the four-wide
// runner.
void VertexShaderRunInit(VertexShaderRun* run) {
    run->program.prepare = Prepare;
    run->program.run = VertexShaderRunTranslated;
    run->program.runLanes = VertexShaderRunLanes;
    run->program.concurrent = true;
}

void VertexShaderRunInitReference(VertexShaderRun* run) {
    run->program.prepare = Prepare;
    run->program.run = Run;
    run->program.runLanes = nullptr;
    run->program.concurrent = true;
}

}  // namespace qfd3d9
