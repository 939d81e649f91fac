// Runs a vertex program's translated operations on four vertices at once,
// one vertex per SSE lane: every register component is a vector of the four
// vertices' values, so one operation's decoding serves four vertices and
// dot products need no horizontal sums. Programs whose branches can differ
// between vertices (setp, if_comp, break_comp, predicates) run one vertex at
// a time instead. Every lane gives the bits the interpreter gives: the same
// operations in the same order per component, the shared arithmetic for the
// rarer instructions, the stray-read count per vertex and the same
// executed-instruction budget.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <atomic>
#include <cstring>

#include "platform/d3d9/shader/vertex_shader_interpreter.h"
#include "platform/d3d9/shader/vertex_shader_math.h"

namespace qfd3d9 {
namespace {

alignas(16) constexpr float kZeros[4] = {0, 0, 0, 0};

struct Lanes {
    __m128 f[kFileSize];  // float offset k: component k of the register file, one vertex per lane
    int a0[4][4];         // [component][lane]
    int aL;
    int count;  // live lanes
    const float* constants;
    int constantCount;
    unsigned long long* stray;
};

// A source of one row, swizzled and negated, component by component; `need`
// the components the operation reads.
__attribute__((always_inline)) inline void Fetch(Lanes& m, const VertexSource& s, int row, unsigned need,
                                                 __m128 out[4]) {
    // Negation as a multiply, as the interpreter negates.
    const bool negate = s.sign != 1.0f;
    const __m128 sign = _mm_set1_ps(s.sign);
    if (!s.constant) {
        const __m128* p = m.f + s.offset + row * s.rowStride;
        for (int c = 0; c < 4; ++c) {
            if (need & (1u << c)) out[c] = negate ? _mm_mul_ps(sign, p[s.swizzle[c]]) : p[s.swizzle[c]];
        }
        return;
    }
    // One constant for every lane unless a0 indexes it.
    const int lanes = s.relative == 1 ? 4 : 1;
    const float* lane[4];
    for (int l = 0; l < lanes; ++l) {
        long long index = static_cast<long long>(s.offset) + row;
        if (s.relative == 2) index += m.aL;
        else if (s.relative == 1) index += m.a0[s.relativeComponent][l];
        if (index < 0 || index >= m.constantCount) {
            // Counted once per live vertex that reads it.
            for (int v = lanes == 1 ? 0 : l; v < (lanes == 1 ? m.count : l + 1) && v < m.count; ++v) {
                std::atomic_ref<unsigned long long>(*m.stray).fetch_add(1, std::memory_order_relaxed);
                if (StrictMode()) StrictReport("relative constant read outside the constant file");
            }
            lane[l] = kZeros;
        } else {
            lane[l] = m.constants + index * 4;
        }
    }
    __m128 t[4];
    if (lanes == 1) {
        for (int c = 0; c < 4; ++c) {
            if (need & (1u << c)) t[c] = _mm_set1_ps(lane[0][s.swizzle[c]]);
        }
    } else {
        // The four rows turned into four components.
        __m128 r0 = _mm_loadu_ps(lane[0]), r1 = _mm_loadu_ps(lane[1]), r2 = _mm_loadu_ps(lane[2]),
               r3 = _mm_loadu_ps(lane[3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 component[4] = {r0, r1, r2, r3};
        for (int c = 0; c < 4; ++c) t[c] = component[s.swizzle[c]];
    }
    for (int c = 0; c < 4; ++c) {
        if (need & (1u << c)) out[c] = negate ? _mm_mul_ps(sign, t[c]) : t[c];
    }
}

// The four components of one lane, and back.
void LaneOf(const __m128 v[4], int lane, float out[4]) {
    for (int c = 0; c < 4; ++c) {
        alignas(16) float t[4];
        _mm_store_ps(t, v[c]);
        out[c] = t[lane];
    }
}

bool Condition(const VertexShaderRun& run, const VertexOp& op) { return run.booleans[op.aux] != op.conditionNot; }

}  // namespace

bool VertexOpsRunInLanes(const VertexOps& ops) {
    for (const VertexOp& op : ops.ops) {
        if (op.predicated) return false;
        switch (op.kind) {
        case kVopSetP: case kVopIfC: case kVopBreakC: case kVopBreakP: return false;
        case kVopIf: case kVopCallNz:
            if (op.conditionPredicate) return false;
            break;
        default: break;
        }
    }
    return true;
}

void VertexShaderRunLanes(const VertexProgram* self, const FetchedVertex* in, RasterVertex* const* out, int count) {
    const VertexShaderRun& run = *reinterpret_cast<const VertexShaderRun*>(self);
    const ShaderProgram& program = *run.code;
    const VertexOps& translated = program.vertexOps;
    if (!translated.lanes) {
        for (int l = 0; l < count; ++l) self->run(self, in[l], out[l]);
        return;
    }
    const bool v1 = program.major == 1;
    alignas(16) Lanes m;
    m.constants = run.constants.data();
    m.constantCount = run.constantCount;
    m.stray = &run.outOfRangeReads;
    m.count = count;
    std::memset(m.a0, 0, sizeof m.a0);
    m.aL = 0;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (int i = 0; i < translated.tempFloats; ++i) m.f[kFileTemps + i] = zero;
    // Lanes past the batch repeat its first vertex; they are never written out.
    for (int i = 0; i < translated.inputs; ++i) {
        const int slot = run.inputSlot[i];
        for (int c = 0; c < 4; ++c) {
            if (slot < 0) {
                m.f[kFileInputs + 4 * i + c] = c == 3 ? one : zero;
                continue;
            }
            const auto v = [&](int l) { return in[l < count ? l : 0].v[slot][c]; };
            m.f[kFileInputs + 4 * i + c] = _mm_setr_ps(v(0), v(1), v(2), v(3));
        }
    }
    for (int c = 0; c < 4; ++c) {
        m.f[kFilePosition + c] = zero;
        m.f[kFileFog + c] = zero;
        m.f[kFilePointSize + c] = c == 0 ? _mm_set1_ps(run.pointSize) : zero;
        m.f[kFileColours + c] = one;
        m.f[kFileColours + 4 + c] = zero;
        m.f[kFileZero + c] = zero;
    }
    for (int t = 0; t < kTexCoordSets; ++t) {
        for (int c = 0; c < 4; ++c) m.f[kFileTexCoords + 4 * t + c] = c == 3 ? one : zero;
    }
    bool fogWritten = false;

    LoopState loops[kLoopStack];
    int depth = 0;
    int returns[kCallStack];
    int calls = 0;
    long executed = 0;
    const VertexOp* ops = translated.ops.data();
    const int n = static_cast<int>(translated.ops.size());
    for (int pc = 0; pc < n; ++pc) {
        if (++executed > kExecutedLimit) {
            Stop("vertex shader ran past its executed-instruction limit");
            break;
        }
        const VertexOp& op = ops[pc];
        // Components the result keeps, and so the components its sources
        // need where the operation works component by component.
        const unsigned keep = op.output == kOutVector ? op.writeMask
                              : op.scalarComponent >= 0 ? 1u << op.scalarComponent
                                                        : 0u;
        const bool perComponent = op.kind != kVopDp3 && op.kind != kVopDp4 && op.kind != kVopMatrix &&
                                  op.kind != kVopArithmetic && op.kind != kVopMova;
        const unsigned need = op.kind == kVopMovAddress ? 1u : perComponent ? keep : 0xFu;
        __m128 s0[4] = {zero, zero, zero, zero}, s1[4] = {zero, zero, zero, zero}, s2[4] = {zero, zero, zero, zero};
        if (op.reads & 1) Fetch(m, op.src[0], 0, need, s0);
        if (op.reads & 2) Fetch(m, op.src[1], 0, need, s1);
        if (op.reads & 4) Fetch(m, op.src[2], 0, need, s2);
        __m128 r[4] = {zero, zero, zero, zero};
        switch (op.kind) {
        case kVopSkip: continue;
        case kVopMovAddress:
        case kVopMova: {
            const unsigned allowed = op.kind == kVopMovAddress ? 1u : op.writeMask;
            for (int c = 0; c < 4; ++c) {
                if (!(allowed & (1u << c))) continue;
                alignas(16) float t[4];
                _mm_store_ps(t, s0[c]);
                for (int l = 0; l < 4; ++l) m.a0[c][l] = AddressOf(t[l]);
            }
            continue;
        }
        case kVopMov:
            for (int c = 0; c < 4; ++c) r[c] = s0[c];
            break;
        case kVopAdd:
            for (int c = 0; c < 4; ++c) r[c] = _mm_add_ps(s0[c], s1[c]);
            break;
        case kVopSub:
            for (int c = 0; c < 4; ++c) r[c] = _mm_sub_ps(s0[c], s1[c]);
            break;
        case kVopMul:
            for (int c = 0; c < 4; ++c) r[c] = _mm_mul_ps(s0[c], s1[c]);
            break;
        case kVopMad:
            for (int c = 0; c < 4; ++c) r[c] = _mm_add_ps(_mm_mul_ps(s0[c], s1[c]), s2[c]);
            break;
        case kVopMin:  // s0 < s1 ? s0 : s1
            for (int c = 0; c < 4; ++c) r[c] = _mm_min_ps(s0[c], s1[c]);
            break;
        case kVopMax:
            for (int c = 0; c < 4; ++c) {
                const __m128 first = _mm_cmpge_ps(s0[c], s1[c]);
                r[c] = _mm_or_ps(_mm_and_ps(first, s0[c]), _mm_andnot_ps(first, s1[c]));
            }
            break;
        case kVopSlt:
            for (int c = 0; c < 4; ++c) r[c] = _mm_and_ps(_mm_cmplt_ps(s0[c], s1[c]), one);
            break;
        case kVopSge:
            for (int c = 0; c < 4; ++c) r[c] = _mm_and_ps(_mm_cmpge_ps(s0[c], s1[c]), one);
            break;
        case kVopDp3: case kVopDp4: {
            // Left to right from 0, as the interpreter sums.
            __m128 sum = _mm_add_ps(zero, _mm_mul_ps(s0[0], s1[0]));
            sum = _mm_add_ps(sum, _mm_mul_ps(s0[1], s1[1]));
            sum = _mm_add_ps(sum, _mm_mul_ps(s0[2], s1[2]));
            if (op.kind == kVopDp4) sum = _mm_add_ps(sum, _mm_mul_ps(s0[3], s1[3]));
            for (int c = 0; c < 4; ++c) r[c] = sum;
            break;
        }
        case kVopMatrix:
            // Row k's sum is component k; components past the rows stay 0.
            for (int row = 0; row < op.matrixRows; ++row) {
                __m128 m1[4];
                Fetch(m, op.src[1], row, 0xF, m1);
                __m128 sum = _mm_add_ps(zero, _mm_mul_ps(s0[0], m1[0]));
                sum = _mm_add_ps(sum, _mm_mul_ps(s0[1], m1[1]));
                sum = _mm_add_ps(sum, _mm_mul_ps(s0[2], m1[2]));
                if (op.matrixWidth == 4) sum = _mm_add_ps(sum, _mm_mul_ps(s0[3], m1[3]));
                r[row] = sum;
            }
            break;
        case kVopArithmetic: {
            alignas(16) float t[4][4];
            for (int l = 0; l < 4; ++l) {
                float a[4], b[4], c[4];
                LaneOf(s0, l, a);
                LaneOf(s1, l, b);
                LaneOf(s2, l, c);
                t[l][0] = t[l][1] = t[l][2] = t[l][3] = 0;
                VertexArithmetic(op.opcode, v1, a, b, c, t[l]);
            }
            for (int c = 0; c < 4; ++c) r[c] = _mm_setr_ps(t[0][c], t[1][c], t[2][c], t[3][c]);
            break;
        }
        case kVopRep: {
            const int* i = run.integers[op.aux];
            const int loopCount = std::clamp(i[0], 0, 255);
            if (loopCount == 0) {
                pc = op.jump;
                continue;
            }
            if (depth == kLoopStack) {
                Stop("vertex shader loops nested past the interpreter's stack");
                pc = n;
                continue;
            }
            loops[depth++] = LoopState{pc, loopCount, op.counter, std::clamp(i[1], 0, 255), std::clamp(i[2], -128, 127)};
            if (op.counter) m.aL = loops[depth - 1].aL;
            continue;
        }
        case kVopEndRep: {
            LoopState& l = loops[depth - 1];
            if (--l.remaining > 0) {
                pc = l.start;
                if (l.counter) m.aL = l.aL += l.step;
            } else {
                LeaveLoop(loops, &depth, &m);
            }
            continue;
        }
        case kVopIf:
            if (!Condition(run, op)) pc = op.jump;
            continue;
        case kVopCallNz:
            if (!Condition(run, op)) continue;
            [[fallthrough]];
        case kVopCall:
            if (calls == kCallStack) {
                Stop("vertex shader calls nested past the interpreter's stack");
                pc = n;
                continue;
            }
            returns[calls++] = pc;
            pc = op.jump;
            continue;
        case kVopRet: pc = calls > 0 ? returns[--calls] : n; continue;
        case kVopElse: pc = op.jump; continue;
        case kVopBreak:
            pc = ops[loops[depth - 1].start].jump;
            LeaveLoop(loops, &depth, &m);
            continue;
        default: continue;  // kinds that keep a program out of lanes
        }
        if (op.output == kOutVector) {
            for (int c = 0; c < 4; ++c) {
                if (keep & (1u << c)) m.f[op.dst + c] = r[c];
            }
        } else {
            // oFog and oPts: the first written component.
            if (op.scalarComponent >= 0) m.f[op.dst] = r[op.scalarComponent];
            if (op.output == kOutFog) fogWritten = true;
        }
    }
    alignas(16) float file[kFileSize - kFilePosition][4];
    for (int k = kFilePosition; k < kFileZero; ++k) _mm_store_ps(file[k - kFilePosition], m.f[k]);
    const auto at = [&](int k, int l) { return file[k - kFilePosition][l]; };
    for (int l = 0; l < count; ++l) {
        RasterVertex* o = out[l];
        for (int c = 0; c < 4; ++c) {
            o->position[c] = at(kFilePosition + c, l);
            o->diffuse[c] = std::clamp(at(kFileColours + c, l), 0.0f, 1.0f);
            o->specular[c] = std::clamp(at(kFileColours + 4 + c, l), 0.0f, 1.0f);
        }
        for (int t = 0; t < kTexCoordSets; ++t) {
            for (int c = 0; c < 4; ++c) o->tex[t][c] = at(kFileTexCoords + 4 * t + c, l);
        }
        o->fog = fogWritten ? std::clamp(at(kFileFog, l), 0.0f, 1.0f) : 1.0f;
        o->pointSize = at(kFilePointSize, l);
    }
}

}  // namespace qfd3d9
