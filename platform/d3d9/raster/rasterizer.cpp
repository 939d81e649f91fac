#include "platform/d3d9/raster/rasterizer.h"

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/d3d9/raster/raster_workers.h"
#include "platform/d3d9/resources/surface.h"

namespace qfd3d9 {
namespace {

struct ScreenVertex {
    float x, y, z, invW;
    float a[kMaxAttributes];  // attributes times 1/w
};


long long CeilDiv(long long n, long long d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }
long long FloorDiv(long long n, long long d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

struct Frame {
    RasterContext* context;
    const DrawCall* draw;
    const PixelSetup* pixel;
    float vpX, vpY, vpHalfW, vpHalfH, minZ, zRange;
    bool pretransformed;
    bool clipAll;      // D3DRS_CLIPPING: clip to the whole view volume
    float guard;       // guard band in clip units (x, y within +-guard * w)
    DWORD cull;
    // D3DRS_WRAPn of the coordinate set each stage reads (components u v w q
    // as bits 0-3); `wraps` whether any is set.
    DWORD wrap[kTexCoordSets];
    bool wraps;
    // The rows this frame draws: bands of 1 << kBandShift rows, band b
    // drawn where b % bands == band. Counters are the thread's own.
    int band, bands;
    unsigned long long* pixels;
    unsigned long long* triangles;
};

constexpr int kBandShift = 3;

bool OwnsRow(const Frame& f, int y) { return f.bands == 1 || (y >> kBandShift) % f.bands == f.band; }

// Counts a primitive once, on the first band's thread.
void CountPrimitive(const Frame& f) {
    if (f.band == 0) ++*f.triangles;
}

// Cylindrical wrapping: each wrapped coordinate of b and c moves by whole
// units to within half a unit of a's, so the triangle spans the texture's
// edge instead of the whole texture.
void WrapCoordinates(const Frame& f, RasterVertex* a, RasterVertex* b, RasterVertex* c) {
    for (int s = 0; s < kTexCoordSets; ++s) {
        for (int k = 0; k < 4; ++k) {
            if (!(f.wrap[s] & (1u << k))) continue;
            const float ref = a->tex[s][k];
            for (RasterVertex* v : {b, c}) {
                const float d = v->tex[s][k] - ref;
                if (std::fabs(d) > 0.5f && std::fabs(d) < 1e6f) v->tex[s][k] -= std::floor(d + 0.5f);
            }
        }
    }
}

// `planes`: the attributes wanted (triangles take only those their span reads).
void ToScreen(const Frame& f, const RasterVertex& v, ScreenVertex* out, std::uint64_t planes = ~std::uint64_t{0}) {
    const PixelSetup& p = *f.pixel;
    if (f.pretransformed) {
        out->x = v.position[0];
        out->y = v.position[1];
        out->z = v.position[2];
        out->invW = v.position[3] != 0.0f ? v.position[3] : 1.0f;
    } else {
        const float invW = 1.0f / v.position[3];
        out->x = f.vpX + (v.position[0] * invW + 1.0f) * f.vpHalfW;
        out->y = f.vpY + (1.0f - v.position[1] * invW) * f.vpHalfH;
        out->z = f.minZ + v.position[2] * invW * f.zRange;
        out->invW = invW;
    }
    const float k = out->invW;
    for (int c = 0; c < 4; ++c) out->a[c] = v.diffuse[c] * k;
    if (planes & 0xF0) {
        for (int c = 0; c < 4; ++c) out->a[4 + c] = v.specular[c] * k;
    }
    if (planes & 0x100) out->a[8] = v.fog * k;
    for (int s = 0; s < p.combiner.count; ++s) {
        const int at = p.texAttribute[s];
        if (at < 0 || !((planes >> at) & 0xF)) continue;
        for (int c = 0; c < 4; ++c) out->a[at + c] = v.tex[s][c] * k;
    }
}

// Screen positions the fixed-point edge arithmetic can hold. Only
// pre-transformed vertices (never clipped) can lie beyond; such a primitive
// is dropped rather than overflow.
bool OnScreenRange(float v) { return v > -(1 << 22) && v < (1 << 22); }

void EmitSpan(const Frame& f, const Gradients& g, int y, int x0, int x1) {
    if (!OwnsRow(f, y)) return;
    *f.pixels += static_cast<unsigned long long>(x1 - x0);
    const PixelSetup& p = *f.pixel;
    (SpanIsShort(x0, x1) ? p.spanShort : p.spanRoutine)(p, g, y, x0, x1);
}

// Rasterises one screen triangle; `flat` holds the diffuse and specular a
// flat shaded triangle takes, taken from the vertex before the perspective
// division (a vertex in the camera plane has no finite screen colour).
void Triangle(const Frame& f, const ScreenVertex* v0, const ScreenVertex* v1, const ScreenVertex* v2,
              const float* flat, bool cullable = true) {
    const PixelSetup& p = *f.pixel;
    const ScreenVertex* v[3] = {v0, v1, v2};
    for (const ScreenVertex* sv : v) {
        if (!OnScreenRange(sv->x) || !OnScreenRange(sv->y)) return;
    }
    // Rounded half away from zero, as llround does (exact: far below 2^52).
    const auto fixed = [](float value) {
        const double d = static_cast<double>(value) * 16.0;
        return d >= 0.0 ? static_cast<long long>(d + 0.5) : -static_cast<long long>(-d + 0.5);
    };
    long long X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = fixed(v[i]->x);
        Y[i] = fixed(v[i]->y);
    }
    long long area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return;
    // With y down, a positive area is clockwise on screen.
    const bool clockwise = area > 0;
    if (cullable && ((f.cull == D3DCULL_CW && clockwise) || (f.cull == D3DCULL_CCW && !clockwise))) return;
    if (!clockwise) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    // Pixel rows the triangle may cover, clipped.
    const long long minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const long long minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const int y0 = static_cast<int>(std::max<long long>(CeilDiv(minY, 16), p.clipY0));
    const int y1 = static_cast<int>(std::min<long long>(FloorDiv(maxY, 16), p.clipY1 - 1));
    const int xLo = static_cast<int>(std::max<long long>(CeilDiv(minX, 16), p.clipX0));
    const int xHi = static_cast<int>(std::min<long long>(FloorDiv(maxX, 16), p.clipX1 - 1));
    if (y0 > y1 || xLo > xHi) return;
    CountPrimitive(f);
    if (f.bands > 1) {
        // No set-up for a triangle whose rows all belong to other threads.
        const int band = y0 >> kBandShift;
        const int first = ((band + (f.band - band % f.bands + f.bands) % f.bands) << kBandShift);
        if (std::max(first, y0) > y1) return;
    }
    // Edge functions E = A x + B y + C over fixed-point positions, inside
    // where E > 0, or E == 0 on a top or left edge.
    long long A[3], B[3], C[3], bias[3];
    for (int e = 0; e < 3; ++e) {
        const int i = e, j = (e + 1) % 3;
        A[e] = Y[i] - Y[j];
        B[e] = X[j] - X[i];
        C[e] = -(A[e] * X[i] + B[e] * Y[i]);
        const bool top = Y[j] == Y[i] && X[j] > X[i];
        const bool left = Y[j] < Y[i];
        bias[e] = top || left ? 0 : 1;
    }
    // Planes of the interpolants.
    Gradients g;
    const double x0 = v[0]->x, y0f = v[0]->y;
    const double dx1 = v[1]->x - x0, dy1 = v[1]->y - y0f, dx2 = v[2]->x - x0, dy2 = v[2]->y - y0f;
    const double det = dx1 * dy2 - dx2 * dy1;
    if (det == 0.0) return;
    const double inv = 1.0 / det;
    auto plane = [&](float a0, float a1, float a2, float* base, float* ddx, float* ddy) {
        const double d1 = a1 - a0, d2 = a2 - a0;
        const double gx = (d1 * dy2 - d2 * dy1) * inv;
        const double gy = (d2 * dx1 - d1 * dx2) * inv;
        *ddx = static_cast<float>(gx);
        *ddy = static_cast<float>(gy);
        *base = static_cast<float>(a0 - gx * x0 - gy * y0f);
    };
    // The same steps on two planes at once, in the two low lanes (x0 and
    // x1 the planes' values at the three vertices).
    const __m128d dx1v = _mm_set1_pd(dx1), dy1v = _mm_set1_pd(dy1), dx2v = _mm_set1_pd(dx2), dy2v = _mm_set1_pd(dy2);
    const __m128d invV = _mm_set1_pd(inv), x0v = _mm_set1_pd(x0), y0v = _mm_set1_pd(y0f);
    auto planes2 = [&](__m128 a0, __m128 a1, __m128 a2, __m128* base, __m128* ddx, __m128* ddy) {
        const __m128d d1 = _mm_cvtps_pd(_mm_sub_ps(a1, a0)), d2 = _mm_cvtps_pd(_mm_sub_ps(a2, a0));
        const __m128d gx = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d1, dy2v), _mm_mul_pd(d2, dy1v)), invV);
        const __m128d gy = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d2, dx1v), _mm_mul_pd(d1, dx2v)), invV);
        *ddx = _mm_cvtpd_ps(gx);
        *ddy = _mm_cvtpd_ps(gy);
        *base = _mm_cvtpd_ps(_mm_sub_pd(_mm_sub_pd(_mm_cvtps_pd(a0), _mm_mul_pd(gx, x0v)), _mm_mul_pd(gy, y0v)));
    };
    {
        __m128 base, ddx, ddy;
        planes2(_mm_setr_ps(v[0]->z, v[0]->invW, 0, 0), _mm_setr_ps(v[1]->z, v[1]->invW, 0, 0),
                _mm_setr_ps(v[2]->z, v[2]->invW, 0, 0), &base, &ddx, &ddy);
        alignas(16) float out[3][4];
        _mm_store_ps(out[0], base);
        _mm_store_ps(out[1], ddx);
        _mm_store_ps(out[2], ddy);
        g.z = out[0][0], g.dzdx = out[1][0], g.dzdy = out[2][0];
        g.invW = out[0][1], g.dInvWdx = out[1][1], g.dInvWdy = out[2][1];
    }
    for (int a = 0; a < p.attributeCount; ++a) {
        if (!((p.spanPlanes >> a) & 1)) continue;  // the span never reads it
        const bool flatColour = p.flat && a < 8;
        if (!flatColour && a + 1 < p.attributeCount && ((p.spanPlanes >> (a + 1)) & 1)) {
            // Two neighbours the span reads.
            const auto pair = [&](const ScreenVertex* sv) {
                return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&sv->a[a])));
            };
            __m128 base, ddx, ddy;
            planes2(pair(v[0]), pair(v[1]), pair(v[2]), &base, &ddx, &ddy);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&g.a[a]), _mm_castps_si128(base));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&g.dadx[a]), _mm_castps_si128(ddx));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&g.dady[a]), _mm_castps_si128(ddy));
            ++a;
            continue;
        }
        float va[3] = {v[0]->a[a], v[1]->a[a], v[2]->a[a]};
        if (flatColour) {
            // Flat: the one vertex's colour everywhere, kept exact under the
            // perspective division.
            for (int i = 0; i < 3; ++i) va[i] = flat[a] * v[i]->invW;
        }
        plane(va[0], va[1], va[2], &g.a[a], &g.dadx[a], &g.dady[a]);
    }
    // Each edge's bound on a row is floor(r / d) with r = B py + C - bias
    // and d = 16 |A| (the left bound of a rising edge is its negation, as
    // ceil(-r / d) = -floor(r / d)). The quotient and remainder step by
    // whole rows with one division per edge where a run of rows starts.
    long long q[3] = {}, m[3] = {}, d[3] = {}, dq[3] = {}, dm[3] = {};
    for (int e = 0; e < 3; ++e) {
        d[e] = 16 * (A[e] < 0 ? -A[e] : A[e]);
        if (d[e] == 0) continue;
        dq[e] = FloorDiv(16 * B[e], d[e]);
        dm[e] = 16 * B[e] - dq[e] * d[e];
    }
    bool fresh = true;  // q and m need computing for this row
    for (int y = y0; y <= y1; ++y) {
        if (!OwnsRow(f, y)) {
            // On to the next band this frame draws.
            const int band = y >> kBandShift;
            const int skip = (f.band - band % f.bands + f.bands) % f.bands;
            y = ((band + skip) << kBandShift) - 1;
            fresh = true;
            continue;
        }
        const long long py = 16LL * y;
        long long left = xLo, right = xHi;
        for (int e = 0; e < 3; ++e) {
            const long long r = B[e] * py + C[e] - bias[e];
            if (d[e] == 0) {
                if (r < 0) right = left - 1;
                continue;
            }
            if (fresh) {
                q[e] = FloorDiv(r, d[e]);
                m[e] = r - q[e] * d[e];
            } else {
                q[e] += dq[e];
                m[e] += dm[e];
                if (m[e] >= d[e]) m[e] -= d[e], ++q[e];
            }
            if (A[e] > 0) left = std::max(left, -q[e]);
            else right = std::min(right, q[e]);
        }
        fresh = false;
        if (left <= right) EmitSpan(f, g, y, static_cast<int>(left), static_cast<int>(right) + 1);
    }
}

// Sutherland-Hodgman against one plane: keeps d >= 0.
int ClipPlane(const RasterVertex* in, int n, RasterVertex* out, float (*distance)(const RasterVertex&, float),
              float param) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const RasterVertex& a = in[i];
        const RasterVertex& b = in[(i + 1) % n];
        const float da = distance(a, param), db = distance(b, param);
        if (da >= 0) out[m++] = a;
        if ((da >= 0) != (db >= 0)) {
            const float t = da / (da - db);
            const float* pa = reinterpret_cast<const float*>(&a);
            const float* pb = reinterpret_cast<const float*>(&b);
            float* po = reinterpret_cast<float*>(&out[m++]);
            for (std::size_t k = 0; k < sizeof(RasterVertex) / sizeof(float); ++k) po[k] = pa[k] + (pb[k] - pa[k]) * t;
        }
    }
    return m;
}

float NearDistance(const RasterVertex& v, float) { return v.position[2]; }
float FarDistance(const RasterVertex& v, float) { return v.position[3] - v.position[2]; }
float LeftDistance(const RasterVertex& v, float g) { return v.position[0] + g * v.position[3]; }
float RightDistance(const RasterVertex& v, float g) { return g * v.position[3] - v.position[0]; }
float BottomDistance(const RasterVertex& v, float g) { return v.position[1] + g * v.position[3]; }
float TopDistance(const RasterVertex& v, float g) { return g * v.position[3] - v.position[1]; }
float WDistance(const RasterVertex& v, float) { return v.position[3] - 1e-6f; }

bool Inside(const Frame& f, const RasterVertex& v) {
    const float w = v.position[3], g = f.guard;
    return w > 1e-6f && v.position[2] >= 0 && std::fabs(v.position[0]) <= g * w && std::fabs(v.position[1]) <= g * w &&
           (!f.clipAll || v.position[2] <= w);
}

void ClippedTriangle(const Frame& f, const RasterVertex& a0, const RasterVertex& b0, const RasterVertex& c0,
                     const RasterVertex& flat) {
    RasterVertex wrapped[3];
    const RasterVertex* pa = &a0;
    const RasterVertex* pb = &b0;
    const RasterVertex* pc = &c0;
    if (f.wraps) {
        wrapped[0] = a0, wrapped[1] = b0, wrapped[2] = c0;
        WrapCoordinates(f, &wrapped[0], &wrapped[1], &wrapped[2]);
        pa = &wrapped[0], pb = &wrapped[1], pc = &wrapped[2];
    }
    const RasterVertex& a = *pa;
    const RasterVertex& b = *pb;
    const RasterVertex& c = *pc;
    ScreenVertex s[3];
    float sf[8];
    std::copy(flat.diffuse, flat.diffuse + 4, sf);
    std::copy(flat.specular, flat.specular + 4, sf + 4);
    if (f.pretransformed || (Inside(f, a) && Inside(f, b) && Inside(f, c))) {
        ToScreen(f, a, &s[0], f.pixel->spanPlanes);
        ToScreen(f, b, &s[1], f.pixel->spanPlanes);
        ToScreen(f, c, &s[2], f.pixel->spanPlanes);
        Triangle(f, &s[0], &s[1], &s[2], sf);
        return;
    }
    RasterVertex buffer[2][16];
    buffer[0][0] = a;
    buffer[0][1] = b;
    buffer[0][2] = c;
    int n = 3, cur = 0;
    struct PlaneDef {
        float (*distance)(const RasterVertex&, float);
        bool always;
    };
    const PlaneDef planes[] = {{WDistance, true},     {NearDistance, true},  {LeftDistance, true},
                               {RightDistance, true}, {BottomDistance, true}, {TopDistance, true},
                               {FarDistance, false}};
    for (const PlaneDef& plane : planes) {
        if (!plane.always && !f.clipAll) continue;
        n = ClipPlane(buffer[cur], n, buffer[1 - cur], plane.distance, f.guard);
        cur = 1 - cur;
        if (n < 3) return;
    }
    // The winding is decided once for the whole polygon, so that slivers
    // of a clipped triangle are culled together.
    ScreenVertex sv[16];
    for (int i = 0; i < n; ++i) ToScreen(f, buffer[cur][i], &sv[i], f.pixel->spanPlanes);
    for (int i = 1; i + 1 < n; ++i) Triangle(f, &sv[0], &sv[i], &sv[i + 1], sf);
}

void Line(const Frame& f, const RasterVertex& a, const RasterVertex& b) {
    RasterVertex pa = a, pb = b;
    if (!f.pretransformed) {
        // Near plane (and w) only: lines are short in practice.
        float da = pa.position[2], db = pb.position[2];
        if (da < 0 && db < 0) return;
        if (da < 0 || db < 0) {
            const float t = da / (da - db);
            RasterVertex m;
            const float* x = reinterpret_cast<const float*>(&pa);
            const float* y = reinterpret_cast<const float*>(&pb);
            float* o = reinterpret_cast<float*>(&m);
            for (std::size_t k = 0; k < sizeof(RasterVertex) / sizeof(float); ++k) o[k] = x[k] + (y[k] - x[k]) * t;
            (da < 0 ? pa : pb) = m;
        }
        if (pa.position[3] <= 1e-6f || pb.position[3] <= 1e-6f) return;
    }
    ScreenVertex s0, s1;
    ToScreen(f, pa, &s0);
    ToScreen(f, pb, &s1);
    if (!OnScreenRange(s0.x) || !OnScreenRange(s0.y) || !OnScreenRange(s1.x) || !OnScreenRange(s1.y)) return;
    const PixelSetup& p = *f.pixel;
    const float dx = s1.x - s0.x, dy = s1.y - s0.y;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float start = xMajor ? s0.x : s0.y, end = xMajor ? s1.x : s1.y;
    const float length = end - start;
    if (length == 0.0f) return;
    // Pixels whose centre column (row) lies in [start, end): the last pixel
    // is left for the next segment.
    // Only the columns (rows) inside the clip rectangle are walked: a line
    // far out in the guard band would otherwise take millions of steps.
    const int from = std::max(static_cast<int>(std::floor(std::min(start, end) + 0.5f)), xMajor ? p.clipX0 : p.clipY0);
    const int to = std::min(static_cast<int>(std::floor(std::max(start, end) + 0.5f)), xMajor ? p.clipX1 : p.clipY1);
    Gradients g{};
    for (int m = from; m < to; ++m) {
        const float t = (static_cast<float>(m) - start) / length;
        if (t < -0.5f / std::fabs(length) || t > 1.0f) continue;
        const float tc = std::clamp(t, 0.0f, 1.0f);
        const float minor = xMajor ? s0.y + dy * tc : s0.x + dx * tc;
        const int n = static_cast<int>(std::floor(minor + 0.5f));
        const int x = xMajor ? m : n, y = xMajor ? n : m;
        if (x < p.clipX0 || x >= p.clipX1 || y < p.clipY0 || y >= p.clipY1) continue;
        g.z = s0.z + (s1.z - s0.z) * tc;
        g.invW = s0.invW + (s1.invW - s0.invW) * tc;
        for (int k = 0; k < p.attributeCount; ++k) {
            const float v0 = p.flat && k < 8 ? s0.a[k] / s0.invW * s0.invW : s0.a[k];
            const float v1 = p.flat && k < 8 ? s0.a[k] / s0.invW * s1.invW : s1.a[k];
            g.a[k] = v0 + (v1 - v0) * tc;
        }
        CountPrimitive(f);
        EmitSpan(f, g, y, x, x + 1);
    }
}

// The side in pixels of the square a point vertex draws.
float PointSize(const Frame& f, const RasterVertex& v) {
    const DeviceState& st = *f.draw->state;
    float size = v.pointSize;
    if (!f.pretransformed && st.renderStates[D3DRS_POINTSCALEENABLE]) {
        const float a = RenderStateFloat(st, D3DRS_POINTSCALE_A), b = RenderStateFloat(st, D3DRS_POINTSCALE_B),
                    c = RenderStateFloat(st, D3DRS_POINTSCALE_C);
        const float d = v.position[3];
        const float k = a + b * d + c * d * d;
        if (k > 0) size = 2.0f * f.vpHalfH * size * std::sqrt(1.0f / k);
    }
    // Not std::clamp: the caller may set a minimum above the maximum.
    const float minSize = RenderStateFloat(st, D3DRS_POINTSIZE_MIN);
    const float maxSize = RenderStateFloat(st, D3DRS_POINTSIZE_MAX);
    size = std::min(std::max(size, minSize), maxSize);
    return size <= 0.0f ? 1.0f : size;
}

void Point(const Frame& f, const RasterVertex& v) {
    if (!f.pretransformed && !Inside(f, v)) return;
    const auto& rs = f.draw->state->renderStates;
    const float size = PointSize(f, v);
    ScreenVertex s;
    ToScreen(f, v, &s);
    const PixelSetup& p = *f.pixel;
    if (!OnScreenRange(s.x) || !OnScreenRange(s.y) || !(size < (1 << 20))) return;
    const float half = size * 0.5f;
    const int x0 = std::max(p.clipX0, static_cast<int>(std::ceil(s.x - half)));
    const int x1 = std::min(p.clipX1, static_cast<int>(std::ceil(s.x + half)));
    const int y0 = std::max(p.clipY0, static_cast<int>(std::ceil(s.y - half)));
    const int y1 = std::min(p.clipY1, static_cast<int>(std::ceil(s.y + half)));
    if (x0 >= x1 || y0 >= y1) return;
    // Flat over the square: no gradients. Only the attributes the draw has
    // are set (spans read no others); clearing the whole record was a fifth
    // of the cost of a one-pixel point.
    Gradients g;
    g.z = s.z;
    g.invW = s.invW;
    g.dzdx = g.dzdy = g.dInvWdx = g.dInvWdy = 0.0f;
    for (int k = 0; k < p.attributeCount; ++k) g.a[k] = s.a[k], g.dadx[k] = g.dady[k] = 0.0f;
    if (rs[D3DRS_POINTSPRITEENABLE]) {
        // Sprite coordinates run (0, 0) to (1, 1) across the square.
        for (int st2 = 0; st2 < p.combiner.count; ++st2) {
            const int at = p.texAttribute[st2];
            if (at < 0) continue;
            g.a[at] = (half - s.x) / size * s.invW;
            g.dadx[at] = s.invW / size;
            g.a[at + 1] = (half - s.y) / size * s.invW;
            g.dady[at + 1] = s.invW / size;
        }
    }
    CountPrimitive(f);
    for (int y = y0; y < y1; ++y) EmitSpan(f, g, y, x0, x1);
}

// Primitives per run of a list drawn in runs: their vertex records (184
// bytes each) stay in the first-level cache.
constexpr UINT kRunPrimitives = 64;

// Vertices of each primitive of a list type (lists share no vertices
// between primitives), 0 for strips, fans and unknown types.
UINT ListVertexCount(D3DPRIMITIVETYPE type) {
    switch (type) {
    case D3DPT_POINTLIST: return 1;
    case D3DPT_LINELIST: return 2;
    case D3DPT_TRIANGLELIST: return 3;
    default: return 0;
    }
}

// The context's pool, made for its thread count when first needed.
void EnsureWorkers(RasterContext* context) {
    const int want = std::min(context->threads, kMaxRasterThreads);
    if (!context->workers || RasterWorkersCount(context->workers.get()) != want) {
        context->workers.reset(RasterWorkersCreate(want));
    }
}

// A vertex's screen position; false for one at or behind the camera plane.
bool ScreenPosition(const Frame& f, const RasterVertex& v, float* x, float* y) {
    const float* p = v.position;
    if (f.pretransformed) {
        *x = p[0], *y = p[1];
        return true;
    }
    if (!(p[3] > 1e-6f)) return false;
    *x = f.vpX + (p[0] / p[3] + 1.0f) * f.vpHalfW;
    *y = f.vpY + (1.0f - p[1] / p[3]) * f.vpHalfH;
    return true;
}

// Pixels of the clip rectangle inside the box [x0, x1) x [y0, y1).
double ClippedBox(const PixelSetup& p, double x0, double y0, double x1, double y1) {
    const double w = std::min<double>(x1, p.clipX1) - std::max<double>(x0, p.clipX0);
    const double h = std::min<double>(y1, p.clipY1) - std::max<double>(y0, p.clipY0);
    return w > 0 && h > 0 ? w * h : 0.0;
}

// The sides of the view volume a vertex lies beyond, one bit each: behind
// the camera plane, left, right, below, above, in front of the near plane.
// Pre-transformed vertices lie beyond none.
unsigned OutsideView(const Frame& f, const RasterVertex& v) {
    if (f.pretransformed) return 0;
    const float x = v.position[0], y = v.position[1], z = v.position[2], w = v.position[3];
    return (w <= 1e-6f ? 1u : 0u) | (x < -w ? 2u : 0u) | (x > w ? 4u : 0u) | (y < -w ? 8u : 0u) |
           (y > w ? 16u : 0u) | (z < 0.0f ? 32u : 0u);
}

// Primitives of a run of a list weighed at most, evenly spaced, for the
// pixels all of the run's may cover: weighing every small triangle of a long
// list cost several threads a tenth of the draw. A whole draw is weighed in
// full: its primitives differ more (a level's few large floor triangles
// among many small ones, which a sample would miss).
constexpr UINT kWeighedPerRun = 8;

// Runs of one list drawn on the calling thread unweighed at most, after a
// weighed run came out not worth splitting: the stretch doubles from one run
// while the weighed runs keep coming out so (a long list of small triangles
// is weighed about once in this many runs plus one, where weighing every run
// cost several threads about a hundredth of the draw) and starts again from
// one after a split, so a group of large primitives further down the list is
// found within the stretch.
constexpr UINT kMostUnweighedRuns = 8;

// Pixels the primitives first..last - 1 may cover, estimated from at most
// `most` of them evenly spaced: a triangle its area within its clipped box
// (one culled or wholly beyond one side of the view none), a point its
// clipped square, a triangle reaching behind the camera the whole clip
// rectangle. Lines count none. `vertex(i)` is the draw's i-th vertex.
template <class VertexOf>
double CoveredPixels(const Frame& f, UINT first, UINT last, const VertexOf& vertex, UINT most) {
    if (last <= first || most == 0) return 0.0;
    const PixelSetup& p = *f.pixel;
    const double whole = ClippedBox(p, p.clipX0, p.clipY0, p.clipX1, p.clipY1);
    double sum = 0.0;
    auto triangle = [&](const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
        if ((OutsideView(f, a) & OutsideView(f, b) & OutsideView(f, c)) != 0) return;
        float x[3], y[3];
        if (!ScreenPosition(f, a, &x[0], &y[0]) || !ScreenPosition(f, b, &x[1], &y[1]) ||
            !ScreenPosition(f, c, &x[2], &y[2])) {
            sum += whole;
            return;
        }
        const double area = (static_cast<double>(x[1]) - x[0]) * (static_cast<double>(y[2]) - y[0]) -
                            (static_cast<double>(x[2]) - x[0]) * (static_cast<double>(y[1]) - y[0]);
        // With y down, a positive area is clockwise on screen.
        const bool clockwise = area > 0;
        if ((f.cull == D3DCULL_CW && clockwise) || (f.cull == D3DCULL_CCW && !clockwise)) return;
        const double box = ClippedBox(p, std::min({x[0], x[1], x[2]}), std::min({y[0], y[1], y[2]}),
                                      std::max({x[0], x[1], x[2]}), std::max({y[0], y[1], y[2]}));
        const double half = 0.5 * std::fabs(area);
        sum += half < box ? half : box;  // a NaN area counts its box
    };
    auto primitive = [&](UINT i) {
        switch (f.draw->primitive) {
        case D3DPT_POINTLIST: {
            const RasterVertex& v = vertex(i);
            float x, y;
            if (!ScreenPosition(f, v, &x, &y)) return;
            const double half = 0.5 * PointSize(f, v);
            sum += ClippedBox(p, x - half, y - half, x + half, y + half);
            return;
        }
        case D3DPT_TRIANGLELIST: triangle(vertex(3 * i), vertex(3 * i + 1), vertex(3 * i + 2)); return;
        case D3DPT_TRIANGLESTRIP:
            if (i % 2 == 0) triangle(vertex(i), vertex(i + 1), vertex(i + 2));
            else triangle(vertex(i), vertex(i + 2), vertex(i + 1));
            return;
        case D3DPT_TRIANGLEFAN: triangle(vertex(0), vertex(i + 1), vertex(i + 2)); return;
        default: return;
        }
    };
    const UINT count = last - first;
    const UINT stride = (count - 1) / most + 1;
    UINT weighed = 0;
    for (std::uint64_t i = first; i < last; i += stride, ++weighed) primitive(static_cast<UINT>(i));
    return sum * static_cast<double>(count) / static_cast<double>(weighed);
}

// Primitives averaging fewer pixels than this stay on one thread: their
// set-up, repeated on every thread, outweighs the split fill.
constexpr double kPixelsPerPrimitive = 64.0;

// Threads to split the draw's primitives first..last - 1 over: one per
// `pixelsPerThread` pixels they may cover (weighing at most `weighed` of
// them), at most the context's count. One
// for one-thread contexts, for lines (every thread would walk every pixel
// of every line), for cube maps (their faces decode on first read) and for
// primitives of few pixels each.
template <class VertexOf>
int SplitThreads(RasterContext& context, const Frame& f, UINT first, UINT last, const VertexOf& vertex,
                 UINT weighed) {
    const int most = std::min(context.threads, kMaxRasterThreads);
    if (most <= 1) return 1;
    switch (f.draw->primitive) {
    case D3DPT_POINTLIST:
    case D3DPT_TRIANGLELIST:
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: break;
    default: return 1;
    }
    for (int s = 0; s < f.pixel->combiner.count && s < kCombinerStages; ++s) {
        if (f.pixel->sampler[s].cube) return 1;
    }
    ++context.weighedRuns;
    const double pixels = CoveredPixels(f, first, last, vertex, weighed);
    if (!(pixels >= kPixelsPerPrimitive * static_cast<double>(last - first))) return 1;
    const double threads = std::floor(pixels / std::max(1.0, context.pixelsPerThread));
    return threads >= most ? most : std::max(1, static_cast<int>(threads));
}

// Runs `job(index)` for indexes 0..jobs - 1 on the workers and the calling
// thread (the workers started), timing the caller's own jobs (only it writes
// them) against the whole run for the context's pacing: on a machine whose
// processors are busy, the caller waiting for a worker's job can take longer
// than running every job itself.
template <class Job>
void RunPaced(RasterContext* context, int jobs, const Job& job) {
    struct Run {
        const Job* job;
        std::thread::id caller;
        long long callerNs;
        int callerJobs;
    } run{&job, std::this_thread::get_id(), 0, 0};
    const auto start = std::chrono::steady_clock::now();
    RasterWorkersRun(context->workers.get(), jobs, [](void* data, int index) {
        Run& r = *static_cast<Run*>(data);
        const auto jobStart = std::chrono::steady_clock::now();
        (*r.job)(index);
        if (std::this_thread::get_id() == r.caller) {
            r.callerNs +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - jobStart).count();
            ++r.callerJobs;
        }
    }, &run);
    const long long wall =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    if (context->pace) SplitPacingRecord(&context->pacing, jobs, wall, run.callerJobs, run.callerNs);
}

}  // namespace

UINT PrimitiveVertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

void RasterContextInit(RasterContext* context) {
    FixedVertexStageInit(&context->fixedStage);
    context->threads = RasterThreadsDefault();
}

void RasterDraw(RasterContext* context, const DrawCall& draw) {
    VertexProgram* program = context->program != nullptr ? context->program : &context->fixedStage.program;
    program->prepare(program, draw);
    PixelSetup& pixel = context->pixel;
    PixelSetupBuild(&pixel, draw);
    if (pixel.clipX0 >= pixel.clipX1 || pixel.clipY0 >= pixel.clipY1) return;
    const DeviceState& st = *draw.state;
    Frame f{};
    f.bands = 1;
    f.context = context;
    f.draw = &draw;
    f.pixel = &pixel;
    const D3DVIEWPORT9& vp = st.viewport;
    f.vpX = static_cast<float>(vp.X);
    f.vpY = static_cast<float>(vp.Y);
    f.vpHalfW = static_cast<float>(vp.Width) * 0.5f;
    f.vpHalfH = static_cast<float>(vp.Height) * 0.5f;
    f.minZ = vp.MinZ;
    f.zRange = vp.MaxZ - vp.MinZ;
    f.pretransformed = draw.layout->pretransformed;
    f.clipAll = st.renderStates[D3DRS_CLIPPING] != 0;
    // Keeps fixed-point screen positions well inside 64-bit edge arithmetic.
    f.guard = f.clipAll ? 1.0f : 4096.0f / std::max(1.0f, std::max(f.vpHalfW, f.vpHalfH));
    if (f.guard < 1.0f) f.guard = 1.0f;
    f.cull = st.renderStates[D3DRS_CULLMODE];
    // A stage's coordinates come from the set TEXCOORDINDEX names (a vertex
    // shader's oTn feed stage n).
    f.wraps = false;
    for (int s = 0; s < kTexCoordSets; ++s) {
        const DWORD set = context->program != nullptr ? static_cast<DWORD>(s)
                                                      : st.stageStates[s][D3DTSS_TEXCOORDINDEX] & 7u;
        f.wrap[s] = st.renderStates[D3DRS_WRAP0 + set] & 0xFu;
        f.wraps = f.wraps || f.wrap[s] != 0;
    }
    // The sets the stages read; the program may leave the rest unwritten
    // (clipping and wrapping carry them along unread). A fixed-function
    // stage with no texture bound samples white wherever it reads, so its
    // coordinates are left unmade too.
    unsigned setsRead = 0;
    for (int s = 0; s < kTexCoordSets && s < kCombinerStages; ++s) {
        const bool unbound = draw.pixelProgram == nullptr && pixel.sampler[s].texture == nullptr;
        if (pixel.texAttribute[s] >= 0 && !unbound) setsRead |= 1u << s;
    }
    program->texSetsRead = setsRead;

    // Vertices are transformed once each, on first use.
    const UINT count = PrimitiveVertexCount(draw.primitive, draw.primitiveCount);
    auto vertexIndex = [&](UINT i) -> long long {
        if (draw.indexSize == 0) return static_cast<long long>(draw.firstVertex) + i;
        const UINT raw = draw.indexSize == 2 ? static_cast<const WORD*>(draw.indices)[i]
                                             : static_cast<const DWORD*>(draw.indices)[i];
        return static_cast<long long>(raw) + draw.baseVertex;
    };
    long long lowest = vertexIndex(0);
    long long highest = lowest + (draw.indexSize == 0 && count > 0 ? count - 1 : 0);
    for (UINT i = 1; i < count && draw.indexSize != 0; ++i) {
        const long long v = vertexIndex(i);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    const std::size_t range = static_cast<std::size_t>(highest - lowest + 1);
    // An unindexed list is drawn in runs of primitives whose vertex records
    // stay in the cache from their transform to their drawing: a whole
    // draw's records would go out to memory and back. Every thread count
    // takes the same runs, so a list of small primitives costs several
    // threads what it costs one; a run of large ones is split in bands.
    // Vertices stay on this thread: handing a run's vertices to the workers
    // cost a meeting of every thread per run, which on a shared machine
    // took longer than the vertex work it moved.
    const UINT perPrimitive = ListVertexCount(draw.primitive);
    const bool inRuns = draw.indexSize == 0 && perPrimitive > 0 && range > std::size_t{kRunPrimitives} * perPrimitive;
    context->vertices.resize(inRuns ? std::size_t{kRunPrimitives} * perPrimitive : range);
    std::size_t vertexBase = 0;  // the slot held by vertices[0]
    // Every vertex the draw uses (or the run uses) is run before any of its
    // primitives is drawn; the primitives then read them only, whichever
    // thread draws them. An unindexed draw uses its whole range.
    context->done.assign(range, draw.indexSize == 0 ? 1 : 0);
    for (UINT i = 0; i < count && draw.indexSize != 0; ++i) {
        context->done[static_cast<std::size_t>(vertexIndex(i) - lowest)] = 1;
    }
    const BYTE* streams[kStreamCount];
    UINT strides[kStreamCount];
    for (UINT s = 0; s < kStreamCount; ++s) streams[s] = draw.streams[s].data, strides[s] = draw.streams[s].stride;
    // The fixed-function stage reading no coordinate set reads no
    // texture-coordinate element either: those are left undecoded.
    const unsigned fetchSlots =
        context->program == nullptr && setsRead == 0 ? ~(0xFFu << kSlotTexCoord0) : ~0u;
    auto fetch = [&](std::size_t slot, FetchedVertex* in) {
        const long long index = lowest + static_cast<long long>(slot);
        FetchVertexAt(*draw.layout, streams, strides, static_cast<std::size_t>(index), in, fetchSlots);
    };
    // Slots the layout does not fill read (0, 0, 0, 1); the ones it fills
    // are rewritten for every vertex, so one clearing serves a whole run.
    auto clear = [](FetchedVertex* in) {
        for (auto& slotValue : in->v) slotValue[0] = slotValue[1] = slotValue[2] = 0, slotValue[3] = 1;
    };
    // Slot `slot`'s record is vertices[slot - base].
    auto runVertices = [&](std::size_t from, std::size_t to, std::size_t base) {
        if (program->runLanes != nullptr) {
            // Four at a time where the program can.
            FetchedVertex in[4];
            for (FetchedVertex& v : in) clear(&v);
            RasterVertex* out[4];
            int count = 0;
            for (std::size_t slot = from; slot < to; ++slot) {
                if (!context->done[slot]) continue;
                fetch(slot, &in[count]);
                out[count++] = &context->vertices[slot - base];
                if (count == 4) program->runLanes(program, in, out, count), count = 0;
            }
            if (count > 0) program->runLanes(program, in, out, count);
            return;
        }
        FetchedVertex in;
        clear(&in);
        for (std::size_t slot = from; slot < to; ++slot) {
            if (!context->done[slot]) continue;
            fetch(slot, &in);
            program->run(program, in, &context->vertices[slot - base]);
        }
    };
    // runVertices timed into vertexNanoseconds.
    auto timedVertices = [&](std::size_t from, std::size_t to, std::size_t base) {
        const auto start = std::chrono::steady_clock::now();
        runVertices(from, to, base);
        context->vertexNanoseconds +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    };
    auto vertex = [&](UINT i) -> const RasterVertex& {
        return context->vertices[static_cast<std::size_t>(vertexIndex(i) - lowest) - vertexBase];
    };
    // Primitives first..last - 1 (strips and fans: always all of them).
    auto drawPrimitives = [&](const Frame& f, UINT first, UINT last) {
        const UINT n = last;
        switch (draw.primitive) {
        case D3DPT_POINTLIST:
            for (UINT i = first; i < n; ++i) Point(f, vertex(i));
            break;
        case D3DPT_LINELIST:
            for (UINT i = first; i < n; ++i) Line(f, vertex(2 * i), vertex(2 * i + 1));
            break;
        case D3DPT_LINESTRIP:
            for (UINT i = 0; i < n; ++i) Line(f, vertex(i), vertex(i + 1));
            break;
        case D3DPT_TRIANGLELIST:
            for (UINT i = first; i < n; ++i) {
                const RasterVertex& a = vertex(3 * i);
                ClippedTriangle(f, a, vertex(3 * i + 1), vertex(3 * i + 2), a);
            }
            break;
        case D3DPT_TRIANGLESTRIP:
            for (UINT i = 0; i < n; ++i) {
                // Every other triangle is wound the other way round; the first
                // vertex stays first.
                const RasterVertex& a = vertex(i);
                if (i % 2 == 0) ClippedTriangle(f, a, vertex(i + 1), vertex(i + 2), a);
                else ClippedTriangle(f, a, vertex(i + 2), vertex(i + 1), a);
            }
            break;
        case D3DPT_TRIANGLEFAN:
            for (UINT i = 0; i < n; ++i) {
                const RasterVertex& b = vertex(i + 1);
                ClippedTriangle(f, vertex(0), b, vertex(i + 2), b);
            }
            break;
        default: break;
        }
    };
    unsigned long long pixels[kMaxRasterThreads] = {}, triangles[kMaxRasterThreads] = {};
    // Primitives first..last - 1 drawn in `bands` interleaved bands of rows,
    // one band per job index, paced. A band counts into its own stack and
    // adds to its slot once: slots side by side share a cache line, and a
    // count bumped there for every span kept that line moving between the
    // threads' caches (a split draw of small triangles ran slower than on
    // one thread).
    auto drawBands = [&](int bands, UINT first, UINT last) {
        EnsureWorkers(context);
        context->threadedBands += static_cast<unsigned long long>(bands);
        RunPaced(context, bands, [&](int index) {
            unsigned long long bandPixels = 0, bandTriangles = 0;
            Frame band = f;
            band.band = index;
            band.bands = bands;
            band.pixels = &bandPixels;
            band.triangles = &bandTriangles;
            drawPrimitives(band, first, last);
            pixels[index] += bandPixels;
            triangles[index] += bandTriangles;
        });
    };
    // The bands to split primitives first..last - 1 into now, weighing at
    // most `weighed` of them: none weighed while the pacing keeps draws on
    // this thread.
    auto splitBands = [&](UINT first, UINT last, UINT weighed) {
        if (context->threads <= 1) return 1;
        if (!context->pace) return SplitThreads(*context, f, first, last, vertex, weighed);
        if (!SplitPacingConsider(&context->pacing)) return 1;
        return SplitPacingBands(&context->pacing, SplitThreads(*context, f, first, last, vertex, weighed));
    };
    if (inRuns) {
        f.pixels = &pixels[0];
        f.triangles = &triangles[0];
        bool splitAny = false;
        UINT unweighed = 0, stretch = 1;  // runs left unweighed; the next stretch of them
        for (UINT first = 0; first < draw.primitiveCount; first += kRunPrimitives) {
            const UINT last = std::min(draw.primitiveCount, first + kRunPrimitives);
            vertexBase = std::size_t{first} * perPrimitive;
            timedVertices(vertexBase, std::size_t{last} * perPrimitive, vertexBase);
            int bands = 1;
            if (unweighed > 0) {
                --unweighed;
            } else {
                const unsigned long long weighedBefore = context->weighedRuns;
                bands = splitBands(first, last, kWeighedPerRun);
                if (bands > 1) {
                    stretch = 1;
                } else if (context->weighedRuns != weighedBefore) {
                    unweighed = stretch;
                    stretch = std::min(kMostUnweighedRuns, 2 * stretch);
                }
            }
            if (bands <= 1) {
                drawPrimitives(f, first, last);
                continue;
            }
            drawBands(bands, first, last);
            splitAny = true;
        }
        if (splitAny) ++context->threadedDraws;
    } else {
        // Programs that may run concurrently (the fixed-function stage and
        // the shader runners read only their prepared state) take large batches
        // on the workers in slices, paced as the bands are.
        constexpr std::size_t kVertexSlice = 1024;
        int vertexThreads = program->concurrent && range >= 2 * kVertexSlice
                                ? std::min<int>(context->threads, static_cast<int>(range / kVertexSlice))
                                : 1;
        if (vertexThreads > 1 && context->pace) {
            // The draw counts toward the next try where its bands are weighed.
            vertexThreads = SplitPacingAllows(context->pacing) ? SplitPacingBands(&context->pacing, vertexThreads) : 1;
        }
        if (vertexThreads > 1) {
            EnsureWorkers(context);
            ++context->threadedVertexDraws;
            const std::size_t per = (range + static_cast<std::size_t>(vertexThreads) - 1) /
                                    static_cast<std::size_t>(vertexThreads);
            RunPaced(context, vertexThreads, [&](int index) {
                const std::size_t from = per * static_cast<std::size_t>(index);
                runVertices(std::min(from, range), std::min(from + per, range), 0);
            });
        } else {
            timedVertices(0, range, 0);
        }
        const int threads = splitBands(0, draw.primitiveCount, draw.primitiveCount);
        if (threads <= 1) {
            f.pixels = &pixels[0];
            f.triangles = &triangles[0];
            drawPrimitives(f, 0, draw.primitiveCount);
        } else {
            drawBands(threads, 0, draw.primitiveCount);
            ++context->threadedDraws;
        }
    }
    for (int i = 0; i < kMaxRasterThreads; ++i) {
        context->stats.pixels += pixels[i];
        context->stats.triangles += triangles[i];
    }
}

void RasterSplitRows(RasterContext* context, long top, long bottom, long width, void (*rows)(void*, long, long),
                     void* data) {
    const long height = bottom - top;
    const long byArea = height > 0 && width > 0 ? height * width / std::max(1L, context->rowPixelsPerThread) : 0;
    const int threads =
        static_cast<int>(std::min<long>(std::min<long>(std::min(context->threads, kMaxRasterThreads), height), byArea));
    if (threads <= 1) {
        if (height > 0) rows(data, top, bottom);
        return;
    }
    EnsureWorkers(context);
    ++context->threadedRows;
    struct Slices {
        void (*rows)(void*, long, long);
        void* data;
        long top, height;
        int count;
    } slices{rows, data, top, height, threads};
    RasterWorkersRun(
        context->workers.get(), threads,
        [](void* p, int index) {
            const Slices& s = *static_cast<const Slices*>(p);
            const long y0 = s.top + s.height * index / s.count, y1 = s.top + s.height * (index + 1) / s.count;
            if (y0 < y1) s.rows(s.data, y0, y1);
        },
        &slices);
}

void RasterWorkersDelete::operator()(RasterWorkers* workers) const { RasterWorkersDestroy(workers); }

}  // namespace qfd3d9
