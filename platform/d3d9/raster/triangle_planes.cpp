#include "platform/d3d9/raster/triangle_planes.h"

#include <emmintrin.h>

namespace qfd3d9 {
namespace {

// What every plane of a triangle shares: its first vertex and edges.
struct Basis {
    double x0, y0, dx1, dy1, dx2, dy2, inv;
};

bool BasisOf(const SetupVertex* const v[3], Basis* b) {
    b->x0 = v[0]->x, b->y0 = v[0]->y;
    b->dx1 = v[1]->x - b->x0, b->dy1 = v[1]->y - b->y0;
    b->dx2 = v[2]->x - b->x0, b->dy2 = v[2]->y - b->y0;
    const double det = b->dx1 * b->dy2 - b->dx2 * b->dy1;
    if (det == 0.0) return false;
    b->inv = 1.0 / det;
    return true;
}

void Plane(const Basis& b, float a0, float a1, float a2, float* base, float* ddx, float* ddy) {
    const double d1 = a1 - a0, d2 = a2 - a0;
    const double gx = (d1 * b.dy2 - d2 * b.dy1) * b.inv;
    const double gy = (d2 * b.dx1 - d1 * b.dx2) * b.inv;
    *ddx = static_cast<float>(gx);
    *ddy = static_cast<float>(gy);
    *base = static_cast<float>(a0 - gx * b.x0 - gy * b.y0);
}

// Attribute `a` alone; flat colours are the one vertex's everywhere, kept
// exact under the perspective division.
void AttributePlane(const Basis& b, const SetupVertex* const v[3], const PlaneRequest& r, int a, Gradients* g) {
    float va[3] = {v[0]->a[a], v[1]->a[a], v[2]->a[a]};
    if (r.flat != nullptr && a < 8) {
        for (int i = 0; i < 3; ++i) va[i] = r.flat[a] * v[i]->invW;
    }
    Plane(b, va[0], va[1], va[2], &g->a[a], &g->dadx[a], &g->dady[a]);
}

// Plane's operations on two planes at once: values a0 and differences
// d1 = a1 - a0, d2 = a2 - a0 (each taken in float), widened.
struct Lanes {
    __m128d x0, y0, dx1, dy1, dx2, dy2, inv;
};

void Planes2(const Lanes& b, __m128d a0, __m128d d1, __m128d d2, __m128d* gx, __m128d* gy, __m128d* base) {
    *gx = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d1, b.dy2), _mm_mul_pd(d2, b.dy1)), b.inv);
    *gy = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d2, b.dx1), _mm_mul_pd(d1, b.dx2)), b.inv);
    *base = _mm_sub_pd(_mm_sub_pd(a0, _mm_mul_pd(*gx, b.x0)), _mm_mul_pd(*gy, b.y0));
}

// Four planes from four floats of each vertex (f0 the first vertex's),
// stored as four floats each.
void Planes4(const Lanes& b, __m128 f0, __m128 f1, __m128 f2, float* base, float* ddx, float* ddy) {
    const __m128 d1 = _mm_sub_ps(f1, f0), d2 = _mm_sub_ps(f2, f0);
    __m128d gx[2], gy[2], at[2];
    Planes2(b, _mm_cvtps_pd(f0), _mm_cvtps_pd(d1), _mm_cvtps_pd(d2), &gx[0], &gy[0], &at[0]);
    Planes2(b, _mm_cvtps_pd(_mm_movehl_ps(f0, f0)), _mm_cvtps_pd(_mm_movehl_ps(d1, d1)),
            _mm_cvtps_pd(_mm_movehl_ps(d2, d2)), &gx[1], &gy[1], &at[1]);
    _mm_storeu_ps(base, _mm_movelh_ps(_mm_cvtpd_ps(at[0]), _mm_cvtpd_ps(at[1])));
    _mm_storeu_ps(ddx, _mm_movelh_ps(_mm_cvtpd_ps(gx[0]), _mm_cvtpd_ps(gx[1])));
    _mm_storeu_ps(ddy, _mm_movelh_ps(_mm_cvtpd_ps(gy[0]), _mm_cvtpd_ps(gy[1])));
}

}  // namespace

std::uint64_t PlaneGroups(std::uint64_t wanted) {
    std::uint64_t out = 0;
    for (int group = 0; group < kAttributeGroups; ++group) {
        if ((wanted >> (4 * group)) & 0xF) out |= std::uint64_t{0xF} << (4 * group);
    }
    return out;
}

bool TrianglePlanes(const SetupVertex* const v[3], const PlaneRequest& r, Gradients* g) {
    Basis b;
    if (!BasisOf(v, &b)) return false;
    const Lanes lanes{_mm_set1_pd(b.x0),  _mm_set1_pd(b.y0),  _mm_set1_pd(b.dx1), _mm_set1_pd(b.dy1),
                      _mm_set1_pd(b.dx2), _mm_set1_pd(b.dy2), _mm_set1_pd(b.inv)};
    // z and 1/w, side by side in each vertex, in the first two lanes.
    alignas(16) float base[4], ddx[4], ddy[4];
    __m128 zw[3];
    for (int i = 0; i < 3; ++i) zw[i] = _mm_setr_ps(v[i]->z, v[i]->invW, 0.0f, 0.0f);
    Planes4(lanes, zw[0], zw[1], zw[2], base, ddx, ddy);
    g->z = base[0], g->dzdx = ddx[0], g->dzdy = ddy[0];
    g->invW = base[1], g->dInvWdx = ddx[1], g->dInvWdy = ddy[1];
    for (int a = 0; a < r.attributeCount; a += 4) {
        const unsigned wanted = static_cast<unsigned>(r.wanted >> a) & 0xFu;
        if (wanted == 0) continue;
        // Flat colours, and the last group where it overhangs the planes.
        if ((r.flat != nullptr && a < 8) || a + 4 > kMaxAttributes) {
            for (int k = a; k < a + 4 && k < r.attributeCount; ++k) {
                if ((wanted >> (k - a)) & 1) AttributePlane(b, v, r, k, g);
            }
            continue;
        }
        Planes4(lanes, _mm_loadu_ps(&v[0]->a[a]), _mm_loadu_ps(&v[1]->a[a]), _mm_loadu_ps(&v[2]->a[a]), &g->a[a],
                &g->dadx[a], &g->dady[a]);
    }
    return true;
}

bool TrianglePlanesOneByOne(const SetupVertex* const v[3], const PlaneRequest& r, Gradients* g) {
    Basis b;
    if (!BasisOf(v, &b)) return false;
    Plane(b, v[0]->z, v[1]->z, v[2]->z, &g->z, &g->dzdx, &g->dzdy);
    Plane(b, v[0]->invW, v[1]->invW, v[2]->invW, &g->invW, &g->dInvWdx, &g->dInvWdy);
    for (int a = 0; a < r.attributeCount; ++a) {
        if ((r.wanted >> a) & 1) AttributePlane(b, v, r, a, g);
    }
    return true;
}

}  // namespace qfd3d9
