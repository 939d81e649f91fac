// The SSE build of the skinning kernels: each bone is a QfMatrix whose rows
// have a zero fourth lane, so a transformed point is three multiply-adds
// four lanes wide, stored as one 8-byte and one 4-byte store.
#include <xmmintrin.h>

#include "graphics/plugins/skin/skin_kernel_loops.h"
#include "graphics/plugins/skin/skin_kernels.h"

namespace {

struct SseBone {
    __m128 right, up, at, pos;
};

struct SseOps {
    static SseBone Load(const void* bones, uint32_t index) {
        const float* f = static_cast<const float*>(bones) + 16 * index;
        return SseBone{_mm_load_ps(f), _mm_load_ps(f + 4), _mm_load_ps(f + 8), _mm_load_ps(f + 12)};
    }
    static __m128 Vector(const SseBone& b, const QfVector3& n) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(n.x), b.right), _mm_mul_ps(_mm_set1_ps(n.y), b.up)),
                          _mm_mul_ps(_mm_set1_ps(n.z), b.at));
    }
    static __m128 Point(const SseBone& b, const QfVector3& p) { return _mm_add_ps(Vector(b, p), b.pos); }
    static __m128 Zero() { return _mm_setzero_ps(); }
    static __m128 AddWeighted(__m128 sum, float w, __m128 value) {
        return _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w), value));
    }
    static void Store(float* out, __m128 value) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out), value);
        _mm_store_ss(out + 2, _mm_movehl_ps(value, value));
    }
};

}  // namespace

const QfSkinKernel QfSkinKernelsSSE[4] = {qfskinloops::OneMatrix<SseOps>, qfskinloops::OneWeight<SseOps>,
                                          qfskinloops::Weights<SseOps, 2>, qfskinloops::Weights<SseOps, 4>};
