// Runs a vertex program's translated operations (vertex_op.h) four
// components at a time in SSE registers. Every operation gives the bits the
// interpreter gives: the same operations in the same order (sums of products
// left to right, negation as a multiply, max keeping the first source on
// ties), the shared arithmetic for the rarer instructions, the same stray-
// read count and the same executed-instruction budget.
#include <emmintrin.h>

#include <atomic>
#include <cstring>

#include "platform/d3d9/raster/draw_call.h"
#include "platform/d3d9/shader/vertex_op_flow.h"
#include "platform/d3d9/shader/vertex_shader_interpreter.h"
#include "platform/d3d9/shader/vertex_shader_math.h"

namespace qfd3d9 {
namespace {

// Runs one vertex through a program's translated operation list, four components at a time in SSE
// registers, and fills a RasterVertex. VertexShaderRunTranslated sets up a Machine (register file,
// address registers, predicates, constants and the run's stray-read counter). It then walks the
// ops: VertexFlow applies the budget and the shared flow steps first, Fetch reads each source, a
// switch computes the result, and Store or a scalar write applies the write mask and predicate.
// Rarer instructions go through VertexArithmetic on plain arrays, and the outputs are clamped and
// copied out at the end.
alignas(16) constexpr float kZeros[4] = {0, 0, 0, 0};

// Lane masks for every 4-bit write mask.
struct MaskTable {
    // lanes[m][c] is all ones when bit c of m is set; for m = 5 (binary 0101) lanes 0 and 2 are
    // set and lanes 1 and 3 are clear. Each row is 16 aligned bytes, so one aligned load reads it.
    alignas(16) std::uint32_t lanes[16][4];
    constexpr MaskTable() : lanes{} {
        for (int m = 0; m < 16; ++m) {
            for (int c = 0; c < 4; ++c) lanes[m][c] = (m >> c) & 1 ? 0xFFFFFFFFu : 0u;
        }
    }
};
constexpr MaskTable kMasks;

struct Machine {
    // One flat register file for temps, inputs, outputs and the zero row, addressed by the kFile
    // offsets; ops hold offsets into it.
    alignas(16) float f[kFileSize];
    int a0[4];
    int aL;
    bool p[4];
    const float* constants;
    int constantCount;
    // The counter belongs to the shared run, so Fetch updates it through an atomic_ref.
    unsigned long long* stray;
};

// Register sources index the file directly, stepping rowStride per matrix row. Constant sources
// add the row and, when relative, aL (relative == 2) or the chosen a0 component, using 64-bit
// arithmetic. Example: offset 10, row 2, a0.x = -13 gives index -1, so the read is counted,
// reported in strict mode and returns zeros.
inline __m128 Fetch(Machine& m, const VertexSource& s, int row) {
    const float* p;
    if (!s.constant) {
        p = m.f + s.offset + row * s.rowStride;
    } else {
        long long index = static_cast<long long>(s.offset) + row;
        if (s.relative) index += s.relative == 2 ? m.aL : m.a0[s.relativeComponent];
        if (index < 0 || index >= m.constantCount) {
            std::atomic_ref<unsigned long long>(*m.stray).fetch_add(1, std::memory_order_relaxed);
            if (StrictMode()) StrictReport("relative constant read outside the constant file");
            p = kZeros;
        } else {
            p = m.constants + index * 4;
        }
    }
    __m128 v;
    switch (s.swizzleKind) {
    case kSwizzleIdentity: v = _mm_loadu_ps(p); break;
    case kSwizzleReplicate: v = _mm_set1_ps(p[s.swizzle[0]]); break;
    default: v = _mm_setr_ps(p[s.swizzle[0]], p[s.swizzle[1]], p[s.swizzle[2]], p[s.swizzle[3]]); break;
    }
    // The sign is applied as a multiply, as the interpreter applies negation.
    return _mm_mul_ps(_mm_set1_ps(s.sign), v);
}

// A full mask stores directly; otherwise the table mask blends the new lanes with the old ones.
// Mask 0x3, for example, writes x and y and reloads z and w unchanged.
inline void Store(float* d, __m128 v, unsigned mask) {
    if (mask == 0xF) {
        _mm_storeu_ps(d, v);
        return;
    }
    const __m128 keep = _mm_load_ps(reinterpret_cast<const float*>(kMasks.lanes[mask]));
    _mm_storeu_ps(d, _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, _mm_loadu_ps(d))));
}

// Left to right from 0, as the interpreter's dot product sums, kept in
// registers.
inline __m128 Sum(__m128 p, int n) {
    // Starts from +0 like the interpreter's loop, so a lone product of -0 sums to +0 in both.
    __m128 s = _mm_add_ss(_mm_setzero_ps(), p);
    s = _mm_add_ss(s, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
    s = _mm_add_ss(s, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)));
    if (n == 4) s = _mm_add_ss(s, _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)));
    return s;  // in lane 0
}

// The lane index is only known at run time, so the value goes through an aligned array.
inline float Lane(__m128 v, int c) {
    alignas(16) float t[4];
    _mm_store_ps(t, v);
    return t[c];
}

inline float LaneW(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))); }

// Unpredicated ops allow all four lanes. Otherwise lane c is allowed when the predicate component
// picked by the swizzle differs from predicateNot: it must be true normally and false when
// negated.
unsigned PredicateMask(const Machine& m, const VertexOp& op) {
    if (!op.predicated) return 0xF;
    unsigned mask = 0;
    for (int c = 0; c < 4; ++c) {
        if (m.p[op.predicateSwizzle[c]] != op.predicateNot) mask |= 1u << c;
    }
    return mask;
}

bool Condition(const VertexShaderRun& run, const Machine& m, const VertexOp& op) {
    // aux selects either a predicate component or one of the run's boolean constants.
    const bool value = op.conditionPredicate ? m.p[op.aux] : run.booleans[op.aux];
    return value != op.conditionNot;
}

}  // namespace

void VertexShaderRunTranslated(const VertexProgram* self, const FetchedVertex& in, RasterVertex* out) {
    const VertexShaderRun& run = *reinterpret_cast<const VertexShaderRun*>(self);
    const ShaderProgram& program = *run.code;
    const VertexOps& translated = program.vertexOps;
    const bool v1 = program.major == 1;
    Machine m;
    m.constants = run.constants.data();
    m.constantCount = run.constantCount;
    m.stray = &run.outOfRangeReads;
    m.a0[0] = m.a0[1] = m.a0[2] = m.a0[3] = 0;
    m.aL = 0;
    m.p[0] = m.p[1] = m.p[2] = m.p[3] = false;
    // Only what the program can read starts zeroed; the outputs start as
    // the interpreter's do (white diffuse, black specular, (0, 0, 0, 1)
    // coordinates).
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 w1 = _mm_setr_ps(0, 0, 0, 1);
    for (int i = 0; i < translated.tempFloats; i += 4) _mm_store_ps(m.f + kFileTemps + i, zero);
    for (int i = 0; i < translated.inputs; ++i) {
        const int slot = run.inputSlot[i];
        // An input with no fetched slot (negative) reads (0, 0, 0, 1).
        _mm_store_ps(m.f + kFileInputs + 4 * i, slot >= 0 ? _mm_loadu_ps(in.v[slot]) : w1);
    }
    _mm_store_ps(m.f + kFilePosition, zero);
    _mm_store_ps(m.f + kFileFog, zero);
    // Point size starts as the run's value in x, with the other lanes 0.
    _mm_store_ps(m.f + kFilePointSize, _mm_set_ss(run.pointSize));
    _mm_store_ps(m.f + kFileColours, one);
    _mm_store_ps(m.f + kFileColours + 4, zero);
    for (int t = 0; t < kTexCoordSets; ++t) _mm_store_ps(m.f + kFileTexCoords + 4 * t, w1);
    _mm_store_ps(m.f + kFileZero, zero);
    bool fogWritten = false;

    VertexFlow flow;
    const VertexOp* ops = translated.ops.data();
    const int n = static_cast<int>(translated.ops.size());
    for (int pc = 0; pc < n; ++pc) {
        // The budget is checked before each op; running out leaves the outputs as they stand.
        if (flow.OverBudget()) break;
        const VertexOp& op = ops[pc];
        // A true result means the shared flow step consumed this op.
        if (flow.Step(run, ops, n, op, &pc, &m)) continue;
        // Only the sources named in the reads bits are fetched; the others stay zero.
        __m128 s0 = zero, s1 = zero, s2 = zero, r = zero;
        if (op.reads & 1) s0 = Fetch(m, op.src[0], 0);
        if (op.reads & 2) s1 = Fetch(m, op.src[1], 0);
        if (op.reads & 4) s2 = Fetch(m, op.src[2], 0);
        switch (op.kind) {
        case kVopSkip: continue;
        // Writes a0.x alone from lane 0, rounded by AddressOf, without applying the write mask or
        // the predicate.
        case kVopMovAddress: m.a0[0] = AddressOf(_mm_cvtss_f32(s0)); continue;
        case kVopMova: {
            const unsigned allowed = op.writeMask & PredicateMask(m, op);
            alignas(16) float t[4];
            _mm_store_ps(t, s0);
            for (int c = 0; c < 4; ++c) {
                if (allowed & (1u << c)) m.a0[c] = AddressOf(t[c]);
            }
            continue;
        }
        case kVopSetP: {
            const unsigned allowed = op.writeMask & PredicateMask(m, op);
            alignas(16) float a[4], b[4];
            _mm_store_ps(a, s0);
            _mm_store_ps(b, s1);
            for (int c = 0; c < 4; ++c) {
                if (allowed & (1u << c)) m.p[c] = Compare(op.comparison, a[c], b[c]);
            }
            continue;
        }
        case kVopMov: r = s0; break;
        case kVopAdd: r = _mm_add_ps(s0, s1); break;
        case kVopSub: r = _mm_sub_ps(s0, s1); break;
        case kVopMul: r = _mm_mul_ps(s0, s1); break;
        case kVopMad: r = _mm_add_ps(_mm_mul_ps(s0, s1), s2); break;
        // On ties or NaN, minps returns the second operand, which matches the interpreter's
        // select.
        case kVopMin: r = _mm_min_ps(s0, s1); break;  // s0 < s1 ? s0 : s1
        case kVopMax: {
            // Uses >= so that ties and unordered lanes select the same source as the interpreter's
            // comparison.
            const __m128 first = _mm_cmpge_ps(s0, s1);
            r = _mm_or_ps(_mm_and_ps(first, s0), _mm_andnot_ps(first, s1));
            break;
        }
        // The all-ones compare mask ANDed with the bits of 1.0 gives 1.0 or 0.
        case kVopSlt: r = _mm_and_ps(_mm_cmplt_ps(s0, s1), one); break;
        case kVopSge: r = _mm_and_ps(_mm_cmpge_ps(s0, s1), one); break;
        case kVopDp3: case kVopDp4: {
            const __m128 sum = Sum(_mm_mul_ps(s0, s1), op.kind == kVopDp4 ? 4 : 3);
            // Broadcasts the lane-0 sum to every lane.
            r = _mm_shuffle_ps(sum, sum, 0);
            break;
        }
        case kVopMatrix: {
            // Row k's sum lands in lane k; lanes past the rows stay 0.
            __m128 sums[4] = {zero, zero, zero, zero};
            // Each row k multiplies s0 by row k of the second source and sums matrixWidth
            // products. For example, three rows of width 4 fill lanes 0 to 2, and lane 3 stays 0.
            for (int row = 0; row < op.matrixRows; ++row) {
                sums[row] = Sum(_mm_mul_ps(s0, Fetch(m, op.src[1], row)), op.matrixWidth);
            }
            // The unpacks pair lane 0 of sums 0 and 1, and of sums 2 and 3; movelh joins them as
            // (sum0, sum1, sum2, sum3).
            r = _mm_movelh_ps(_mm_unpacklo_ps(sums[0], sums[1]), _mm_unpacklo_ps(sums[2], sums[3]));
            break;
        }
        case kVopArithmetic: {
            // t starts at zero because crs and sincos write fewer than four lanes; the write mask
            // decides what reaches the register.
            alignas(16) float a[4], b[4], c[4], t[4] = {0, 0, 0, 0};
            _mm_store_ps(a, s0);
            _mm_store_ps(b, s1);
            _mm_store_ps(c, s2);
            VertexArithmetic(op.opcode, v1, a, b, c, t);
            r = _mm_load_ps(t);
            break;
        }
        case kVopIf:
            // A false condition jumps to op.jump, which skips the if body.
            if (!Condition(run, m, op)) pc = op.jump;
            continue;
        case kVopCallNz:
            if (Condition(run, m, op)) flow.Call(op, n, &pc);
            continue;
        case kVopIfC:
            // ifc compares only the w lanes of its two sources.
            if (!Compare(op.comparison, LaneW(s0), LaneW(s1))) pc = op.jump;
            continue;
        case kVopBreakP:
            if (Condition(run, m, op)) flow.Break(ops, &pc, &m);
            continue;
        case kVopBreakC:
            if (Compare(op.comparison, LaneW(s0), LaneW(s1))) flow.Break(ops, &pc, &m);
            continue;
        default: continue;  // flow control the shared steps ran
        }
        const unsigned allowed = PredicateMask(m, op);
        if (op.output == kOutVector) {
            Store(m.f + op.dst, r, op.writeMask & allowed);
        } else {
            // oFog and oPts: the first written component, if the predicate
            // lets it through.
            if (op.scalarComponent >= 0) {
                // A predicated-off scalar write also leaves fogWritten unset.
                if (!(allowed & (1u << op.scalarComponent))) continue;
                m.f[op.dst] = Lane(r, op.scalarComponent);
            }
            // When no component is written, the fog output still counts as written.
            if (op.output == kOutFog) fogWritten = true;
        }
    }
    const float* pos = m.f + kFilePosition;
    std::copy(pos, pos + 4, out->position);
    for (int c = 0; c < 4; ++c) {
        // The colours are clamped to [0, 1]; the position and texture coordinates are copied
        // unclamped.
        out->diffuse[c] = std::clamp(m.f[kFileColours + c], 0.0f, 1.0f);
        out->specular[c] = std::clamp(m.f[kFileColours + 4 + c], 0.0f, 1.0f);
    }
    std::memcpy(out->tex, m.f + kFileTexCoords, sizeof out->tex);
    // Fog that the program never wrote comes out as 1.
    out->fog = fogWritten ? std::clamp(m.f[kFileFog], 0.0f, 1.0f) : 1.0f;
    out->pointSize = m.f[kFilePointSize];
}

}  // namespace qfd3d9
