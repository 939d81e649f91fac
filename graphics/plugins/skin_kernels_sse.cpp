// The SSE build of the skinning kernels: each bone is a QfMatrix whose rows
// have a zero fourth lane, so a transformed point is three multiply-adds
// four lanes wide, stored as one 8-byte and one 4-byte store.
#include <xmmintrin.h>

#include <cstring>

#include "graphics/plugins/skin_kernels.h"

namespace {

// Each row is one aligned SSE register, so a bone spans 64 bytes.
struct SseBone {
    __m128 right, up, at, pos;
};

// _mm_load_ps needs every 16-float bone block 16-byte aligned; callers pass only the low index
// byte, so bones 0 to 255 are reachable.
inline SseBone LoadBone(const void* bones, uint32_t index) {
    const float* f = static_cast<const float*>(bones) + 16 * index;
    return SseBone{_mm_load_ps(f), _mm_load_ps(f + 4), _mm_load_ps(f + 8), _mm_load_ps(f + 12)};
}

inline __m128 Vector(const SseBone& b, const QfVector3& n) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(n.x), b.right), _mm_mul_ps(_mm_set1_ps(n.y), b.up)),
                      _mm_mul_ps(_mm_set1_ps(n.z), b.at));
}
inline __m128 Point(const SseBone& b, const QfVector3& p) { return _mm_add_ps(Vector(b, p), b.pos); }

// Lanes 0 and 1 go out as one 64-bit store and lane 2 after a high-to-low move, so exactly three
// floats are written and the fourth lane never reaches memory.
inline void Store(float* out, __m128 value) {
    _mm_storel_pi(reinterpret_cast<__m64*>(out), value);
    _mm_store_ss(out + 2, _mm_movehl_ps(value, value));
}

inline float* Step(float* p, int32_t stride) { return reinterpret_cast<float*>(reinterpret_cast<char*>(p) + stride); }

// Compares the weight's raw bits with the IEEE single pattern of 1.0f; a first weight of 1 or more
// takes the single-bone path.
inline bool FirstWeightWhole(const float* w) {
    uint32_t bits;
    std::memcpy(&bits, w, 4);
    return bits >= 0x3F800000u;
}

// Kernel 0: bone 0 for every vertex; weights and indices are ignored.
void OneMatrix(int32_t count, const float*, const uint32_t*, const void* bones, float* po, const QfVector3* p,
               float* no, const QfVector3* n, int32_t stride) {
    const SseBone b = LoadBone(bones, 0);
    for (int32_t v = 0; v < count; ++v, po = Step(po, stride)) {
        Store(po, Point(b, p[v]));
        if (no) {
            Store(no, Vector(b, n[v]));
            no = Step(no, stride);
        }
    }
}

void OneWeight(int32_t count, const float*, const uint32_t* indices, const void* bones, float* po,
               const QfVector3* p, float* no, const QfVector3* n, int32_t stride) {
    for (int32_t v = 0; v < count; ++v, po = Step(po, stride)) {
        const SseBone b = LoadBone(bones, indices[v] & 0xFF);
        Store(po, Point(b, p[v]));
        if (no) {
            Store(no, Vector(b, n[v]));
            no = Step(no, stride);
        }
    }
}

// Index words pack one bone per byte, byte j for weight j; weights are read four per vertex
// whatever most is.
template <int most>
void Weights(int32_t count, const float* weights, const uint32_t* indices, const void* bones, float* po,
             const QfVector3* p, float* no, const QfVector3* n, int32_t stride) {
    for (int32_t v = 0; v < count; ++v, po = Step(po, stride)) {
        const float* w = weights + 4 * v;
        const uint32_t i = indices[v];
        __m128 position;
        __m128 normal = _mm_setzero_ps();
        if (FirstWeightWhole(w)) {
            const SseBone b = LoadBone(bones, i & 0xFF);
            position = Point(b, p[v]);
            if (no) normal = Vector(b, n[v]);
        } else {
            // With most 4 the third weight counts only if positive, and the fourth only if the
            // third also counts: {0.5, 0.3, 0.2, 0} blends three bones, {0.6, 0.4, 0, 0.1} only
            // two.
            const int used = most == 2 ? 2 : (w[2] > 0.0f ? (w[3] > 0.0f ? 4 : 3) : 2);
            position = _mm_setzero_ps();
            for (int j = 0; j < used; ++j) {
                const SseBone b = LoadBone(bones, (i >> (8 * j)) & 0xFF);
                const __m128 weight = _mm_set1_ps(w[j]);
                position = _mm_add_ps(position, _mm_mul_ps(weight, Point(b, p[v])));
                // The blended normal is left unnormalised.
                if (no) normal = _mm_add_ps(normal, _mm_mul_ps(weight, Vector(b, n[v])));
            }
        }
        Store(po, position);
        if (no) {
            Store(no, normal);
            no = Step(no, stride);
        }
    }
}

}  // namespace

// Kernel by index: 0 one matrix, 1 one bone per vertex, 2 up to two weights, 3 up to four.
const QfSkinKernel QfSkinKernelsSSE[4] = {OneMatrix, OneWeight, Weights<2>, Weights<4>};
