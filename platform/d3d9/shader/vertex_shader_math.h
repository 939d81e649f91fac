// platform/d3d9/shader/ holds shader objects, the shader assembler, validator
// and interpreters.
//
// What the vertex-shader interpreter and the translated runner share: the
// arithmetic of every data instruction and the bounds of one vertex's run,
// in one place so that both give the same bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/d3d9/shader/shader_program.h"
#include "platform/d3d9/diagnostics/strict_mode.h"

namespace qfd3d9 {

inline float Dot(const float* a, const float* b, int n) {
    float s = 0;
    for (int c = 0; c < n; ++c) s += a[c] * b[c];
    return s;
}

// 1 stays exact and a zero of either sign gives +inf.
inline float Reciprocal(float x) {
    if (x == 0.0f) return std::numeric_limits<float>::infinity();
    return x == 1.0f ? 1.0f : 1.0f / x;
}

inline bool Compare(DWORD comparison, float a, float b) {
    switch (comparison) {
    case 1: return a > b;
    case 2: return a == b;
    case 3: return a >= b;
    case 4: return a < b;
    case 5: return a != b;
    default: return a <= b;
    }
}

inline float Nearest(float v) { return std::floor(v + 0.5f); }  // halves round up

// An address-register value: rounded to nearest, kept in a range where the
// cast is defined (any index that far is outside the constant file anyway).
inline int AddressOf(float v) {
    if (!(v == v)) return 0;  // NaN
    return static_cast<int>(Nearest(std::clamp(v, -65536.0f, 65536.0f)));
}

struct LoopState {
    int start, remaining;
    bool counter;  // loop (with aL) rather than rep
    int aL, step;
};

// Bounds of one vertex's run. The validator keeps valid programs within the
// stacks (4 loops in each of 5 functions, 4 nested calls); the executed-
// instruction budget is the least the caps promise (2^16) and stops loops
// that would otherwise run for minutes.
constexpr int kLoopStack = 24, kCallStack = 8;
constexpr long kExecutedLimit = 65536;

// Drops the innermost loop; aL goes back to the enclosing loop's counter.
template <typename Registers>
void LeaveLoop(const LoopState* loops, int* depth, Registers* regs) {
    --*depth;
    for (int d = *depth - 1; d >= 0; --d) {
        if (loops[d].counter) {
            regs->aL = loops[d].aL;
            break;
        }
    }
}

inline void Stop(const char* why) {
    if (StrictMode()) StrictReport(why);
}

// The result of a data instruction (not a matrix, mov, mova, setp or flow
// control) from its sources, swizzled and negated; false for other opcodes.
// `v1`: a version 1 program (expp and logp give their four-part results).
inline bool VertexArithmetic(DWORD opcode, bool v1, const float* s0, const float* s1, const float* s2, float* r) {
    switch (opcode) {
    case kOpAdd: for (int c = 0; c < 4; ++c) r[c] = s0[c] + s1[c]; break;
    case kOpSub: for (int c = 0; c < 4; ++c) r[c] = s0[c] - s1[c]; break;
    case kOpMul: for (int c = 0; c < 4; ++c) r[c] = s0[c] * s1[c]; break;
    case kOpMad: for (int c = 0; c < 4; ++c) r[c] = s0[c] * s1[c] + s2[c]; break;
    case kOpMin: for (int c = 0; c < 4; ++c) r[c] = s0[c] < s1[c] ? s0[c] : s1[c]; break;
    case kOpMax: for (int c = 0; c < 4; ++c) r[c] = s0[c] >= s1[c] ? s0[c] : s1[c]; break;
    case kOpSlt: for (int c = 0; c < 4; ++c) r[c] = s0[c] < s1[c] ? 1.0f : 0.0f; break;
    case kOpSge: for (int c = 0; c < 4; ++c) r[c] = s0[c] >= s1[c] ? 1.0f : 0.0f; break;
    case kOpFrc: for (int c = 0; c < 4; ++c) r[c] = s0[c] - std::floor(s0[c]); break;
    case kOpAbs: for (int c = 0; c < 4; ++c) r[c] = std::fabs(s0[c]); break;
    case kOpSgn: for (int c = 0; c < 4; ++c) r[c] = s0[c] > 0 ? 1.0f : s0[c] < 0 ? -1.0f : 0.0f; break;
    case kOpLrp: for (int c = 0; c < 4; ++c) r[c] = s0[c] * (s1[c] - s2[c]) + s2[c]; break;
    case kOpDp3: std::fill(r, r + 4, Dot(s0, s1, 3)); break;
    case kOpDp4: std::fill(r, r + 4, Dot(s0, s1, 4)); break;
    case kOpRcp: std::fill(r, r + 4, Reciprocal(s0[3])); break;
    case kOpRsq: {
        const float x = std::fabs(s0[3]);
        std::fill(r, r + 4, x == 1.0f ? 1.0f : 1.0f / std::sqrt(x));
        break;
    }
    case kOpExp: std::fill(r, r + 4, std::exp2(s0[3])); break;
    case kOpLog: {
        const float x = std::fabs(s0[3]);
        std::fill(r, r + 4, x == 0.0f ? -std::numeric_limits<float>::max() : std::log2(x));
        break;
    }
    case kOpExpp:
        if (v1) {
            // Version 1: 2^floor(w), the fraction, the approximation, 1.
            const float w = s0[3], f = std::floor(w);
            r[0] = std::exp2(f);
            r[1] = w - f;
            r[2] = std::exp2(w);
            r[3] = 1.0f;
        } else {
            std::fill(r, r + 4, std::exp2(s0[3]));
        }
        break;
    case kOpLogp: {
        const float x = std::fabs(s0[3]);
        // The log of 0 is the most negative finite value, so that a
        // later multiply by 0 gives 0, not NaN.
        const float lg = x == 0.0f ? -std::numeric_limits<float>::max() : std::log2(x);
        if (v1) {
            // Version 1: exponent, mantissa in [1, 2), the logarithm, 1.
            const float e = std::floor(lg);
            r[0] = e;
            r[1] = x == 0.0f ? 1.0f : x / std::exp2(e);
            r[2] = lg;
            r[3] = 1.0f;
        } else {
            std::fill(r, r + 4, lg);
        }
        break;
    }
    case kOpLit: {
        const float power = std::clamp(s0[3], -127.9961f, 127.9961f);
        r[0] = 1.0f;
        r[1] = s0[0] > 0 ? s0[0] : 0.0f;
        r[2] = s0[0] > 0 && s0[1] > 0 ? std::pow(s0[1], power) : 0.0f;
        r[3] = 1.0f;
        break;
    }
    case kOpDst: r[0] = 1.0f, r[1] = s0[1] * s1[1], r[2] = s0[2], r[3] = s1[3]; break;
    case kOpPow: std::fill(r, r + 4, std::pow(std::fabs(s0[3]), s1[3])); break;
    case kOpCrs:
        r[0] = s0[1] * s1[2] - s0[2] * s1[1];
        r[1] = s0[2] * s1[0] - s0[0] * s1[2];
        r[2] = s0[0] * s1[1] - s0[1] * s1[0];
        break;
    case kOpNrm: {
        const float len = std::sqrt(Dot(s0, s0, 3));
        const float k = len == 0.0f ? std::numeric_limits<float>::infinity() : 1.0f / len;
        for (int c = 0; c < 4; ++c) r[c] = s0[c] * k;
        break;
    }
    case kOpSinCos: r[0] = std::cos(s0[3]), r[1] = std::sin(s0[3]); break;
    default: return false;
    }
    return true;
}

}  // namespace qfd3d9
