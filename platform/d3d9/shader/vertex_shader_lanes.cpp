// Runs a vertex program's translated operations on four vertices at once,
// one vertex per SSE lane: every register component is a vector of the four
// vertices' values, and each instruction runs as steps whose operands were
// resolved to slots when the program was created (vertex_op.h), so one
// step serves four vertices and dot products need no horizontal sums. Programs whose branches can differ
// between vertices (setp, if_comp, break_comp, predicates) run one vertex at
// a time instead. Every lane gives the bits the interpreter gives: the same
// operations in the same order per component, the shared arithmetic for the
// rarer instructions, the stray-read count per vertex and the same
// executed-instruction budget.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/d3d9/shader/vertex_op_flow.h"
#include "platform/d3d9/shader/vertex_shader_interpreter.h"
#include "platform/d3d9/shader/vertex_shader_math.h"

namespace qfd3d9 {
namespace {

alignas(16) constexpr float kZeros[4] = {0, 0, 0, 0};

struct Lanes {
    __m128 f[kFileLanes];  // slot k: component k of the register file, one vertex per lane
    int a0[4][4];         // [component][lane]
    int aL;
    int count;  // live lanes
    const float* constants;
    int constantCount;
    const BlendTerm* blend;
    unsigned long long* stray;
};

// A step's slot, given as a byte offset into the file (vertex_op.h).
__attribute__((always_inline)) inline __m128& At(Lanes& m, int offset) {
    return *reinterpret_cast<__m128*>(reinterpret_cast<char*>(m.f) + offset);
}
__attribute__((always_inline)) inline const __m128& At(const Lanes& m, int offset) {
    return *reinterpret_cast<const __m128*>(reinterpret_cast<const char*>(m.f) + offset);
}

// A constant source read through a0 or aL, of one row, swizzled and
// negated (as a multiply, as the interpreter negates), component by
// component; reads outside the file give zeros and are counted.
void GatherConstant(Lanes& m, const VertexSource& s, int row, __m128 out[4]) {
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
        for (int c = 0; c < 4; ++c) t[c] = _mm_set1_ps(lane[0][s.swizzle[c]]);
    } else {
        // The four rows turned into four components.
        __m128 r0 = _mm_loadu_ps(lane[0]), r1 = _mm_loadu_ps(lane[1]), r2 = _mm_loadu_ps(lane[2]),
               r3 = _mm_loadu_ps(lane[3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 component[4] = {r0, r1, r2, r3};
        for (int c = 0; c < 4; ++c) t[c] = component[s.swizzle[c]];
    }
    const __m128 sign = _mm_set1_ps(s.sign);
    for (int c = 0; c < 4; ++c) out[c] = s.sign != 1.0f ? _mm_mul_ps(sign, t[c]) : t[c];
}

// The four components of one lane.
void LaneOf(const __m128 v[4], int lane, float out[4]) {
    for (int c = 0; c < 4; ++c) {
        alignas(16) float t[4];
        _mm_store_ps(t, v[c]);
        out[c] = t[lane];
    }
}

bool Condition(const VertexShaderRun& run, const VertexOp& op) { return run.booleans[op.aux] != op.conditionNot; }

bool IsData(VertexOpKind k) {
    switch (k) {
    case kVopMov: case kVopMovAddress: case kVopMova: case kVopAdd: case kVopSub: case kVopMul: case kVopMad:
    case kVopMin: case kVopMax: case kVopSlt: case kVopSge: case kVopDp3: case kVopDp4: case kVopMatrix:
    case kVopArithmetic:
        return true;
    default: return false;
    }
}

LaneStepKind StepKindOf(VertexOpKind k) {
    switch (k) {
    case kVopMovAddress: return kLaneMovAddress;
    case kVopMova: return kLaneMova;
    case kVopAdd: return kLaneAdd;
    case kVopSub: return kLaneSub;
    case kVopMul: return kLaneMul;
    case kVopMad: return kLaneMad;
    case kVopMin: return kLaneMin;
    case kVopMax: return kLaneMax;
    case kVopSlt: return kLaneSlt;
    case kVopSge: return kLaneSge;
    case kVopDp3: return kLaneDp3;
    case kVopDp4: return kLaneDp4;
    case kVopMatrix: return kLaneMatrix;
    case kVopArithmetic: return kLaneArithmetic;
    default: return kLaneMov;
    }
}

// One step's operand component from its slot, its sign flipped where the
// step says (as the interpreter's multiply by -1 gives, NaNs aside); steps
// that negate nothing skip the flip.
template <bool Negates = true>
struct Operands {
    const Lanes& m;
    const LaneStep& step;
    __attribute__((always_inline)) __m128 operator()(int s, int c) const {
        if (!Negates) return At(m, step.src[s][c]);
        return _mm_xor_ps(At(m, step.src[s][c]), _mm_load_ps(reinterpret_cast<const float*>(step.sign[s])));
    }
    __attribute__((always_inline)) __m128 Row(int row, int c) const {
        if (!Negates) return At(m, step.matrix[row][c]);
        return _mm_xor_ps(At(m, step.matrix[row][c]), _mm_load_ps(reinterpret_cast<const float*>(step.sign[3])));
    }
};

// Every kept component computed before any is stored (a destination may
// also be a source).
template <class Compute>
__attribute__((always_inline)) inline void Store(Lanes& m, const LaneStep& step, Compute compute) {
    // Every component is computed (their slots are all valid), which costs
    // less than a branch each.
    const unsigned keep = step.keep;
    const __m128 r0 = compute(0), r1 = compute(1), r2 = compute(2), r3 = compute(3);
    if (keep & 1) At(m, step.dst[0]) = r0;
    if (keep & 2) At(m, step.dst[1]) = r1;
    if (keep & 4) At(m, step.dst[2]) = r2;
    if (keep & 8) At(m, step.dst[3]) = r3;
}

// Left to right from 0, as the interpreter sums.
template <class A, class B>
__attribute__((always_inline)) inline __m128 DotOf(A a, B b, int width) {
    __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(a(0), b(0)));
    sum = _mm_add_ps(sum, _mm_mul_ps(a(1), b(1)));
    sum = _mm_add_ps(sum, _mm_mul_ps(a(2), b(2)));
    if (width == 4) sum = _mm_add_ps(sum, _mm_mul_ps(a(3), b(3)));
    return sum;
}

// The rarer steps, kept out of the loop's own code.
__attribute__((noinline)) void Gather(Lanes& m, const LaneStep& step) {
    __m128 t[4];
    GatherConstant(m, step.source, step.row, t);
    for (int c = 0; c < 4; ++c) At(m, step.dst[c]) = t[c];
}

// The usual bone read inline: a0 indexes four rows all in the file, read
// unswizzled and turned into components; anything else takes Gather.
__attribute__((always_inline)) inline void GatherRows(Lanes& m, const LaneStep& step) {
    const VertexSource& s = step.source;
    if (s.relative == 1 && s.swizzleKind == kSwizzleIdentity && s.sign == 1.0f) {
        const __m128i index = _mm_add_epi32(_mm_set1_epi32(s.offset + step.row),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.a0[s.relativeComponent])));
        // Inside where 0 <= index < count: one unsigned comparison, made
        // signed by flipping the top bit of both sides.
        const __m128i top = _mm_set1_epi32(static_cast<int>(0x80000000u));
        const __m128i inside = _mm_cmplt_epi32(_mm_xor_si128(index, top), _mm_xor_si128(_mm_set1_epi32(m.constantCount), top));
        if (_mm_movemask_ps(_mm_castsi128_ps(inside)) == 0xF) {
            alignas(16) int at[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
            __m128 r0 = _mm_loadu_ps(m.constants + 4 * at[0]), r1 = _mm_loadu_ps(m.constants + 4 * at[1]),
                   r2 = _mm_loadu_ps(m.constants + 4 * at[2]), r3 = _mm_loadu_ps(m.constants + 4 * at[3]);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            At(m, step.dst[0]) = r0;
            At(m, step.dst[1]) = r1;
            At(m, step.dst[2]) = r2;
            At(m, step.dst[3]) = r3;
            return;
        }
    }
    Gather(m, step);
}

// A run of bone rows weighted and summed (vertex_op_blend.cpp), lane by
// lane on whole rows: false, with nothing done, when a row lies outside the
// constant file (the steps that follow then do it one instruction at a
// time, counting the stray reads).
__attribute__((always_inline)) inline bool Blend(Lanes& m, const LaneStep& step) {
    const BlendTerm* terms = m.blend + step.termFirst;
    const int n = step.terms;
    alignas(16) int at[kBlendTerms][4];
    const __m128i top = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i count = _mm_xor_si128(_mm_set1_epi32(m.constantCount), top);
    __m128i inside = _mm_set1_epi32(-1);
    for (int t = 0; t < n; ++t) {
        // As GatherRows: 0 <= index < count, one unsigned comparison.
        const __m128i index = _mm_add_epi32(_mm_set1_epi32(terms[t].row),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.a0[terms[t].component])));
        inside = _mm_and_si128(inside, _mm_cmplt_epi32(_mm_xor_si128(index, top), count));
        _mm_store_si128(reinterpret_cast<__m128i*>(at[t]), _mm_slli_epi32(index, 2));
    }
    if (_mm_movemask_ps(_mm_castsi128_ps(inside)) != 0xF) return false;
    // Each accumulator in turn (its terms are together, in their order),
    // one row per lane kept in registers.
    const float* constants = m.constants;
    int t = 0;
    for (int a = 0; a < step.accumulators; ++a) {
        __m128* d = &At(m, step.dst[a]);
        __m128 r0 = _mm_setzero_ps(), r1 = r0, r2 = r0, r3 = r0;
        if (step.keep >> a & 1) {
            r0 = d[0], r1 = d[1], r2 = d[2], r3 = d[3];
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        }
        for (; t < n && terms[t].acc == a; ++t) {
            const float* weight = reinterpret_cast<const float*>(&At(m, terms[t].weight));
            const __m128 p0 = _mm_mul_ps(_mm_set1_ps(weight[0]), _mm_loadu_ps(constants + at[t][0]));
            const __m128 p1 = _mm_mul_ps(_mm_set1_ps(weight[1]), _mm_loadu_ps(constants + at[t][1]));
            const __m128 p2 = _mm_mul_ps(_mm_set1_ps(weight[2]), _mm_loadu_ps(constants + at[t][2]));
            const __m128 p3 = _mm_mul_ps(_mm_set1_ps(weight[3]), _mm_loadu_ps(constants + at[t][3]));
            if (terms[t].add) {
                r0 = _mm_add_ps(p0, r0), r1 = _mm_add_ps(p1, r1), r2 = _mm_add_ps(p2, r2), r3 = _mm_add_ps(p3, r3);
            } else {
                r0 = p0, r1 = p1, r2 = p2, r3 = p3;
            }
        }
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        d[0] = r0, d[1] = r1, d[2] = r2, d[3] = r3;
    }
    return true;
}

__attribute__((noinline)) void Arithmetic(Lanes& m, const LaneStep& step, bool v1) {
    const Operands<> o{m, step};
    __m128 a[4], b[4], cc[4];
    for (int c = 0; c < 4; ++c) a[c] = o(0, c), b[c] = o(1, c), cc[c] = o(2, c);
    alignas(16) float t[4][4];
    for (int l = 0; l < 4; ++l) {
        float x[4], y[4], z[4];
        LaneOf(a, l, x);
        LaneOf(b, l, y);
        LaneOf(cc, l, z);
        t[l][0] = t[l][1] = t[l][2] = t[l][3] = 0;
        VertexArithmetic(step.opcode, v1, x, y, z, t[l]);
    }
    Store(m, step, [&](int c) { return _mm_setr_ps(t[0][c], t[1][c], t[2][c], t[3][c]); });
}

// AddressOf of four values: NaN gives 0, others are clamped and rounded
// half up.
inline __m128i AddressOf4(__m128 v) {
    const __m128 ordered = _mm_cmpord_ps(v, v);
    const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-65536.0f)), _mm_set1_ps(65536.0f));
    const __m128 t = _mm_add_ps(c, _mm_set1_ps(0.5f));
    __m128i i = _mm_cvttps_epi32(t);
    // Truncation went up for negative fractions: one less gives the floor.
    i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), t)));
    return _mm_and_si128(i, _mm_castps_si128(ordered));
}

__attribute__((noinline)) void AddressLoad(Lanes& m, const LaneStep& step) {
    const Operands<> o{m, step};
    for (int c = 0; c < 4; ++c) {
        if (step.keep & (1u << c)) _mm_storeu_si128(reinterpret_cast<__m128i*>(m.a0[c]), AddressOf4(o(0, c)));
    }
}

// Runs one step; answers how many of the steps after it are already done.
template <bool Negates>
__attribute__((always_inline)) inline int RunStepOf(Lanes& m, const LaneStep& step, bool v1, bool* fogWritten) {
    const Operands<Negates> o{m, step};
    const __m128 one = _mm_set1_ps(1.0f);
    if (step.fog) *fogWritten = true;
    switch (step.kind) {
    case kLaneBlend: return Blend(m, step) ? step.skip : 0;
    case kLaneGather: GatherRows(m, step); return 0;
    case kLaneMov: Store(m, step, [&](int c) { return o(0, c); }); return 0;
    case kLaneAdd: Store(m, step, [&](int c) { return _mm_add_ps(o(0, c), o(1, c)); }); return 0;
    case kLaneSub: Store(m, step, [&](int c) { return _mm_sub_ps(o(0, c), o(1, c)); }); return 0;
    case kLaneMul: Store(m, step, [&](int c) { return _mm_mul_ps(o(0, c), o(1, c)); }); return 0;
    case kLaneMad: Store(m, step, [&](int c) { return _mm_add_ps(_mm_mul_ps(o(0, c), o(1, c)), o(2, c)); }); return 0;
    case kLaneMin: Store(m, step, [&](int c) { return _mm_min_ps(o(0, c), o(1, c)); }); return 0;  // s0 < s1 ? s0 : s1
    case kLaneMax:
        Store(m, step, [&](int c) {
            const __m128 a = o(0, c), b = o(1, c), first = _mm_cmpge_ps(a, b);
            return _mm_or_ps(_mm_and_ps(first, a), _mm_andnot_ps(first, b));
        });
        return 0;
    case kLaneSlt: Store(m, step, [&](int c) { return _mm_and_ps(_mm_cmplt_ps(o(0, c), o(1, c)), one); }); return 0;
    case kLaneSge: Store(m, step, [&](int c) { return _mm_and_ps(_mm_cmpge_ps(o(0, c), o(1, c)), one); }); return 0;
    case kLaneDp3: case kLaneDp4: {
        const __m128 sum =
            DotOf([&](int c) { return o(0, c); }, [&](int c) { return o(1, c); }, step.kind == kLaneDp4 ? 4 : 3);
        Store(m, step, [&](int) { return sum; });
        return 0;
    }
    case kLaneMatrix: {
        // Row k's sum is component k; components past the rows stay 0.
        __m128 sums[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (int row = 0; row < step.rows; ++row) {
            sums[row] = DotOf([&](int c) { return o(0, c); }, [&](int c) { return o.Row(row, c); }, step.width);
        }
        Store(m, step, [&](int c) { return sums[c]; });
        return 0;
    }
    case kLaneArithmetic: Arithmetic(m, step, v1); return 0;
    case kLaneMovAddress:
    case kLaneMova: AddressLoad(m, step); return 0;
    case kLaneRcp: {
        // 1 / x, with a zero of either sign giving +inf (Reciprocal).
        const __m128 x = o(0, 3), r = _mm_div_ps(one, x), zero = _mm_cmpeq_ps(x, _mm_setzero_ps());
        const __m128 inf = _mm_set1_ps(__builtin_inff());
        const __m128 v = _mm_or_ps(_mm_and_ps(zero, inf), _mm_andnot_ps(zero, r));
        Store(m, step, [&](int) { return v; });
        return 0;
    }
    case kLaneRsq: {
        // 1 / sqrt(|x|): both correctly rounded, so 1 stays exact.
        const __m128 x = _mm_andnot_ps(_mm_set1_ps(-0.0f), o(0, 3)), v = _mm_div_ps(one, _mm_sqrt_ps(x));
        Store(m, step, [&](int) { return v; });
        return 0;
    }
    }
    return 0;
}

__attribute__((always_inline)) inline int RunStep(Lanes& m, const LaneStep& step, bool v1, bool* fogWritten) {
    return step.negates ? RunStepOf<true>(m, step, v1, fogWritten) : RunStepOf<false>(m, step, v1, fogWritten);
}

// The temporary slots to clear for each batch. Straight through, a slot is
// cleared only if some step may read it (any component it computes, kept
// or not) before a step stores it; with flow control, every one.
void ZeroedTemps(VertexOps* ops) {
    ops->laneZeroed.clear();
    bool written[kFileInputs] = {};
    bool zeroed[kFileInputs] = {};
    const auto read = [&](int slot) {
        if (slot >= kFileTemps && slot < kFileTemps + ops->tempFloats && !written[slot]) zeroed[slot] = true;
    };
    const auto write = [&](int slot) {
        if (slot >= kFileTemps && slot < kFileInputs) written[slot] = true;
    };
    if (!ops->laneStraight) std::fill_n(zeroed, ops->tempFloats, true);
    for (std::size_t k = 0; ops->laneStraight && k < ops->laneSteps.size(); ++k) {
        const LaneStep& step = ops->laneSteps[k];
        switch (step.kind) {
        case kLaneGather: break;  // reads constants, writes scratch
        case kLaneBlend:
            for (int t = 0; t < step.terms; ++t) read(ops->laneBlend[step.termFirst + static_cast<unsigned>(t)].weight);
            for (int a = 0; a < step.accumulators; ++a) {
                for (int c = 0; c < 4; ++c) {
                    if (step.keep >> a & 1) read(step.dst[a] + c);
                }
            }
            // Its writes are those of the steps it stands for, which follow.
            break;
        default:
            for (const auto& source : step.src) std::for_each(source, source + 4, read);
            for (int row = 0; row < step.rows; ++row) std::for_each(step.matrix[row], step.matrix[row] + 4, read);
            if (step.kind == kLaneMovAddress || step.kind == kLaneMova) break;
            for (int c = 0; c < 4; ++c) {
                if (step.keep >> c & 1) write(step.dst[c]);
            }
        }
    }
    for (int slot = 0; slot < ops->tempFloats; ++slot) {
        if (zeroed[slot]) ops->laneZeroed.push_back(static_cast<std::int16_t>(slot));
    }
}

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

void VertexOpsBuildLanes(VertexOps* ops) {
    ops->laneSteps.clear();
    ops->laneFirst.clear();
    ops->laneTable.clear();
    ops->laneConstants = 0;
    ops->laneTexWritten = 0;
    ops->laneBlend.clear();
    // The table slot of a constant register read without an address register.
    auto tableSlot = [&](int reg) {
        const auto at = std::find(ops->laneTable.begin(), ops->laneTable.end(), reg);
        if (at != ops->laneTable.end()) return kFileConstantTable + 4 * static_cast<int>(at - ops->laneTable.begin());
        ops->laneTable.push_back(reg);
        ops->laneConstants = std::max(ops->laneConstants, reg + 1);
        return kFileConstantTable + 4 * (static_cast<int>(ops->laneTable.size()) - 1);
    };
    for (const VertexOp& op : ops->ops) {
        ops->laneFirst.push_back(static_cast<int>(ops->laneSteps.size()));
        if (!IsData(op.kind)) continue;
        LaneStep step;
        int scratch = kFileScratch;
        // Source s of row `row` as operand slots; true where negated.
        // A matrix's rows are read whatever the read mask says.
        auto resolve = [&](int s, int row, std::int16_t out[4], bool read) {
            const VertexSource& src = op.src[s];
            if (!read) {
                for (int c = 0; c < 4; ++c) out[c] = static_cast<std::int16_t>(kFileZero + c);
                return false;
            }
            if (!src.constant) {
                for (int c = 0; c < 4; ++c) {
                    out[c] = static_cast<std::int16_t>(src.offset + row * src.rowStride + src.swizzle[c]);
                }
                return src.sign != 1.0f;
            }
            if (src.relative == 0) {
                const int slot = tableSlot(src.offset + row);
                for (int c = 0; c < 4; ++c) out[c] = static_cast<std::int16_t>(slot + src.swizzle[c]);
                return src.sign != 1.0f;
            }
            // Through an address register: gathered (swizzled and negated)
            // into scratch slots when the instruction runs.
            LaneStep gather;
            gather.kind = kLaneGather;
            gather.source = src;
            gather.row = static_cast<std::uint8_t>(row);
            for (int c = 0; c < 4; ++c) gather.dst[c] = out[c] = static_cast<std::int16_t>(scratch + c);
            scratch += 4;
            ops->laneSteps.push_back(gather);
            return false;
        };
        // Every read source's first row, as the one-vertex runner fetches
        // them (a matrix's first row again below, counted again if stray).
        for (int s = 0; s < 3; ++s) {
            if (resolve(s, 0, step.src[s], (op.reads >> s) & 1)) std::fill_n(step.sign[s], 4, 0x80000000u);
        }
        step.kind = StepKindOf(op.kind);
        if (op.kind == kVopArithmetic && op.opcode == kOpRcp) step.kind = kLaneRcp;
        if (op.kind == kVopArithmetic && op.opcode == kOpRsq) step.kind = kLaneRsq;
        step.opcode = op.opcode;
        if (op.kind == kVopMatrix) {
            step.rows = op.matrixRows;
            step.width = op.matrixWidth;
            for (int row = 0; row < op.matrixRows; ++row) {
                if (resolve(1, row, step.matrix[row], true)) std::fill_n(step.sign[3], 4, 0x80000000u);
            }
        }
        if (op.kind == kVopMovAddress || op.kind == kVopMova) {
            step.keep = op.kind == kVopMovAddress ? 1 : op.writeMask;
        } else if (op.output == kOutVector) {
            step.keep = op.writeMask;
            for (int c = 0; c < 4; ++c) step.dst[c] = static_cast<std::int16_t>(op.dst + c);
        } else {
            // oFog and oPts: the first written component, into the scalar.
            step.keep = op.scalarComponent >= 0 ? static_cast<std::uint8_t>(1u << op.scalarComponent) : 0;
            for (int c = 0; c < 4; ++c) step.dst[c] = static_cast<std::int16_t>(op.dst);
            step.fog = op.output == kOutFog;
        }
        for (int c = 0; c < 4; ++c) {
            const int at = step.dst[c] - kFileTexCoords;
            if ((step.keep >> c & 1) && at >= 0 && at < 4 * kTexCoordSets) ops->laneTexWritten |= 1u << (at / 4);
        }
        ops->laneSteps.push_back(step);
    }
    ops->laneFirst.push_back(static_cast<int>(ops->laneSteps.size()));
    ops->laneStraight = static_cast<long>(ops->ops.size()) <= kExecutedLimit &&
                        std::all_of(ops->ops.begin(), ops->ops.end(),
                                    [](const VertexOp& op) { return IsData(op.kind) || op.kind == kVopSkip; });
    VertexOpsFuseBlends(ops);
    ZeroedTemps(ops);
    // Slots become byte offsets, which the runner adds to the file's
    // address without scaling.
    constexpr int kBytes = static_cast<int>(sizeof(__m128));
    static_assert(kFileLanes * kBytes <= 32767, "byte offsets must fit the steps' slots");
    const auto bytes = [](std::int16_t& slot) { slot = static_cast<std::int16_t>(slot * kBytes); };
    for (LaneStep& step : ops->laneSteps) {
        std::for_each(step.dst, step.dst + 4, bytes);
        for (auto& source : step.src) std::for_each(source, source + 4, bytes);
        for (auto& row : step.matrix) std::for_each(row, row + 4, bytes);
        for (const auto& sign : step.sign) step.negates = step.negates || sign[0] != 0;
    }
    for (BlendTerm& term : ops->laneBlend) bytes(term.weight);
}

void VertexShaderLanesPrepare(VertexShaderRun* run) {
    static std::atomic<unsigned long long> generations{0};
    run->laneGeneration = generations.fetch_add(1, std::memory_order_relaxed) + 1;
    const VertexOps& ops = run->code->vertexOps;
    run->laneTable.resize(ops.laneTable.size() * 16);
    float* out = run->laneTable.data();
    for (const int reg : ops.laneTable) {
        for (int c = 0; c < 4; ++c, out += 4) {
            const float v = reg < 256 ? run->constants[static_cast<std::size_t>(reg) * 4 + static_cast<std::size_t>(c)] : 0.0f;
            out[0] = out[1] = out[2] = out[3] = v;
        }
    }
}

void VertexShaderRunLanes(const VertexProgram* self, const FetchedVertex* in, RasterVertex* const* out, int count) {
    const VertexShaderRun& run = *reinterpret_cast<const VertexShaderRun*>(self);
    const ShaderProgram& program = *run.code;
    const VertexOps& translated = program.vertexOps;
    // Constants beyond a small file are stray reads the one-vertex runner counts.
    if (!translated.lanes || translated.laneConstants > run.constantCount) {
        for (int l = 0; l < count; ++l) self->run(self, in[l], out[l]);
        return;
    }
    const bool v1 = program.major == 1;
    // Each thread's register file stays between batches: the constant
    // table is copied in when the draw's preparation changes.
    struct Cache {
        alignas(16) Lanes m;
        unsigned long long generation;
    };
    thread_local Cache cache;
    Lanes& m = cache.m;
    if (cache.generation != run.laneGeneration && !run.laneTable.empty()) {
        std::memcpy(&m.f[kFileConstantTable], run.laneTable.data(), run.laneTable.size() * sizeof(float));
    }
    cache.generation = run.laneGeneration;
    m.constants = run.constants.data();
    m.constantCount = run.constantCount;
    m.stray = &run.outOfRangeReads;
    m.blend = translated.laneBlend.data();
    m.count = count;
    std::memset(m.a0, 0, sizeof m.a0);
    m.aL = 0;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (const std::int16_t slot : translated.laneZeroed) m.f[slot] = zero;
    // Lanes past the batch repeat its first vertex; they are never written out.
    for (int i = 0; i < translated.inputs; ++i) {
        const int slot = run.inputSlot[i];
        if (slot < 0) {
            for (int c = 0; c < 4; ++c) m.f[kFileInputs + 4 * i + c] = c == 3 ? one : zero;
            continue;
        }
        __m128 r0 = _mm_loadu_ps(in[0].v[slot]);
        __m128 r1 = _mm_loadu_ps(in[count > 1 ? 1 : 0].v[slot]);
        __m128 r2 = _mm_loadu_ps(in[count > 2 ? 2 : 0].v[slot]);
        __m128 r3 = _mm_loadu_ps(in[count > 3 ? 3 : 0].v[slot]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        m.f[kFileInputs + 4 * i] = r0;
        m.f[kFileInputs + 4 * i + 1] = r1;
        m.f[kFileInputs + 4 * i + 2] = r2;
        m.f[kFileInputs + 4 * i + 3] = r3;
    }
    for (int c = 0; c < 4; ++c) {
        m.f[kFilePosition + c] = zero;
        m.f[kFileFog + c] = zero;
        m.f[kFilePointSize + c] = c == 0 ? _mm_set1_ps(run.pointSize) : zero;
        m.f[kFileColours + c] = one;
        m.f[kFileColours + 4 + c] = zero;
        m.f[kFileZero + c] = zero;
    }
    // Only sets some step writes are read back (outputs are write-only).
    for (int t = 0; t < kTexCoordSets; ++t) {
        if (!(translated.laneTexWritten >> t & 1)) continue;
        for (int c = 0; c < 4; ++c) m.f[kFileTexCoords + 4 * t + c] = c == 3 ? one : zero;
    }
    bool fogWritten = false;

    VertexFlow flow;
    const VertexOp* ops = translated.ops.data();
    const LaneStep* steps = translated.laneSteps.data();
    const int* first = translated.laneFirst.data();
    const int n = translated.laneStraight ? 0 : static_cast<int>(translated.ops.size());
    if (translated.laneStraight) {
        const int total = static_cast<int>(translated.laneSteps.size());
        for (int k = 0; k < total; ++k) k += RunStep(m, steps[k], v1, &fogWritten);
    }
    for (int pc = 0; pc < n; ++pc) {
        if (flow.OverBudget()) break;
        const VertexOp& op = ops[pc];
        if (flow.Step(run, ops, n, op, &pc, &m)) continue;
        switch (op.kind) {
        case kVopIf:
            if (!Condition(run, op)) pc = op.jump;
            continue;
        case kVopCallNz:
            if (Condition(run, op)) flow.Call(op, n, &pc);
            continue;
        default:
            for (int k = first[pc]; k < first[pc + 1]; ++k) RunStep(m, steps[k], v1, &fogWritten);
            continue;
        }
    }
    // Each four-component register turned back into one vector per vertex.
    const __m128 zero4 = _mm_setzero_ps(), one4 = _mm_set1_ps(1.0f);
    // std::clamp to 0..1, a NaN kept (max and min pass their second operand on).
    const auto clamp01 = [&](__m128 v) { return _mm_min_ps(one4, _mm_max_ps(zero4, v)); };
    const auto vertices = [&](int slot, __m128 v[4], bool clamp) {
        v[0] = m.f[slot], v[1] = m.f[slot + 1], v[2] = m.f[slot + 2], v[3] = m.f[slot + 3];
        if (clamp) {
            for (int c = 0; c < 4; ++c) v[c] = clamp01(v[c]);
        }
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
    };
    __m128 position[4], diffuse[4], specular[4];
    vertices(kFilePosition, position, false);
    vertices(kFileColours, diffuse, true);
    vertices(kFileColours + 4, specular, true);
    alignas(16) float fog[4], size[4];
    _mm_store_ps(fog, fogWritten ? clamp01(m.f[kFileFog]) : one4);
    _mm_store_ps(size, m.f[kFilePointSize]);
    for (int l = 0; l < count; ++l) {
        RasterVertex* o = out[l];
        _mm_storeu_ps(o->position, position[l]);
        _mm_storeu_ps(o->diffuse, diffuse[l]);
        _mm_storeu_ps(o->specular, specular[l]);
        o->fog = fog[l];
        o->pointSize = size[l];
    }
    const __m128 unwritten = _mm_setr_ps(0, 0, 0, 1);
    for (int t = 0; t < kTexCoordSets; ++t) {
        if (!(translated.laneTexWritten >> t & 1)) {
            for (int l = 0; l < count; ++l) _mm_storeu_ps(out[l]->tex[t], unwritten);
            continue;
        }
        __m128 tex[4];
        vertices(kFileTexCoords + 4 * t, tex, false);
        for (int l = 0; l < count; ++l) _mm_storeu_ps(out[l]->tex[t], tex[l]);
    }
}

}  // namespace qfd3d9
