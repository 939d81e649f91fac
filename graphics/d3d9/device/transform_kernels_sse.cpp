// The SSE kernel sets: the matrix rows are loaded once per call and each
// element is transformed four lanes wide. The SSE set stores a result as one
// 8-byte and one 4-byte store, the SSE2 set as three 4-byte stores.
#include <xmmintrin.h>

#include <cstdint>

#include "graphics/d3d9/device/transform_kernels.h"

namespace {

// Holds the four matrix rows, each read as four floats, including the word after x, y, z.
struct Rows {
    __m128 right, up, at, pos;
};

inline Rows Load(const QfMatrix* m) {
    const float* f = &m->right.x;
    // A 16-byte-aligned matrix takes aligned loads; any other address uses unaligned loads, which
    // give the same values.
    if ((reinterpret_cast<uintptr_t>(m) & 15u) == 0) {
        return Rows{_mm_load_ps(f), _mm_load_ps(f + 4), _mm_load_ps(f + 8), _mm_load_ps(f + 12)};
    }
    return Rows{_mm_loadu_ps(f), _mm_loadu_ps(f + 4), _mm_loadu_ps(f + 8), _mm_loadu_ps(f + 12)};
}

// (x right + pos) + (z at + y up); the element is read whole first.
inline __m128 Point(const QfVector3* in, const Rows& r) {
    // All three components are read before any store, which is why out may equal in.
    const __m128 x = _mm_set1_ps(in->x);
    const __m128 y = _mm_set1_ps(in->y);
    const __m128 z = _mm_set1_ps(in->z);
    // Lane 3 holds sums of the rows' fourth words and is never stored.
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r.right), r.pos),
                      _mm_add_ps(_mm_mul_ps(z, r.at), _mm_mul_ps(y, r.up)));
}

// (x right + y up) + z at.
inline __m128 Vector(const QfVector3* in, const Rows& r) {
    const __m128 x = _mm_set1_ps(in->x);
    const __m128 y = _mm_set1_ps(in->y);
    const __m128 z = _mm_set1_ps(in->z);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r.right), _mm_mul_ps(y, r.up)), _mm_mul_ps(z, r.at));
}

// Writes x and y as one 8-byte store, then moves lane 2 down to store z.
inline void StorePair(QfVector3* out, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
    _mm_store_ss(&out->z, _mm_movehl_ps(v, v));
}

// Writes each component as its own 4-byte store; lanes 1 and 2 are broadcast to lane 0 first.
inline void StoreThree(QfVector3* out, __m128 v) {
    _mm_store_ss(&out->x, v);
    _mm_store_ss(&out->y, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(&out->z, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)));
}

}  // namespace

// Each single-element call loads the matrix rows again, unlike the array forms.
QfVector3* QfD3D9TransformPointSSE(QfVector3* out, const QfVector3* in, const QfMatrix* matrix) {
    StorePair(out, Point(in, Load(matrix)));
    return out;
}

QfVector3* QfD3D9TransformPointsSSE(QfVector3* out, const QfVector3* in, int32_t count,
                                    const QfMatrix* matrix) {
    const Rows rows = Load(matrix);
    // The rows are loaded once for the whole array; a count of 0 or less writes nothing and
    // returns out.
    for (int32_t i = 0; i < count; ++i) StorePair(out + i, Point(in + i, rows));
    return out;
}

// The vector forms leave out the pos row, so translation never reaches a direction.
QfVector3* QfD3D9TransformVectorSSE(QfVector3* out, const QfVector3* in, const QfMatrix* matrix) {
    StorePair(out, Vector(in, Load(matrix)));
    return out;
}

QfVector3* QfD3D9TransformVectorsSSE(QfVector3* out, const QfVector3* in, int32_t count,
                                     const QfMatrix* matrix) {
    const Rows rows = Load(matrix);
    for (int32_t i = 0; i < count; ++i) StorePair(out + i, Vector(in + i, rows));
    return out;
}

// These use the same sums as the SSE set, so the two sets give identical values and differ only in
// their stores.
QfVector3* QfD3D9TransformPointSSE2(QfVector3* out, const QfVector3* in, const QfMatrix* matrix) {
    StoreThree(out, Point(in, Load(matrix)));
    return out;
}

QfVector3* QfD3D9TransformPointsSSE2(QfVector3* out, const QfVector3* in, int32_t count,
                                     const QfMatrix* matrix) {
    const Rows rows = Load(matrix);
    for (int32_t i = 0; i < count; ++i) StoreThree(out + i, Point(in + i, rows));
    return out;
}

QfVector3* QfD3D9TransformVectorSSE2(QfVector3* out, const QfVector3* in, const QfMatrix* matrix) {
    StoreThree(out, Vector(in, Load(matrix)));
    return out;
}

QfVector3* QfD3D9TransformVectorsSSE2(QfVector3* out, const QfVector3* in, int32_t count,
                                      const QfMatrix* matrix) {
    const Rows rows = Load(matrix);
    for (int32_t i = 0; i < count; ++i) StoreThree(out + i, Vector(in + i, rows));
    return out;
}
