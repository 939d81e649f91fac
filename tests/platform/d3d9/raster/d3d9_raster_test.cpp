// Pixel probes of the rasteriser: coverage and the fill rule, depth, the
// compare functions, blending, shading and primitives.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/device/device.h"
#include "platform/d3d9/raster/combiner.h"
#include "tests/platform/d3d9/d3d9_raster_fixture.h"

namespace {

class D3D9Raster : public D3D9RasterFixture {
protected:
    // Additive blending of 1 per draw: a pixel drawn twice reads 2.
    void CountCoverage() {
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    }
};

// Signed distance of (px, py) to the left of the directed edge a -> b
// (positive inside a clockwise polygon on screen).
float EdgeSide(float ax, float ay, float bx, float by, float px, float py) {
    const float len = std::hypot(bx - ax, by - ay);
    return ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / len;
}

TEST_F(D3D9Raster, FanCoversEveryPixelOnceAcrossSharedEdges) {
    CountCoverage();
    // A convex polygon of 9 vertices at awkward positions, drawn as a fan.
    const int n = 9;
    ScreenVertex v[n + 1];
    const float cx = 31.3f, cy = 30.7f;
    v[0] = {cx, cy, 0.5f, 1, 0xFF010101, 0, 0};
    float px[n], py[n];
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / n + 0.1f;
        px[i] = cx + 25.0f * std::cos(a);
        py[i] = cy + 25.0f * std::sin(a);
        v[i + 1] = {px[i], py[i], 0.5f, 1, 0xFF010101, 0, 0};
    }
    ScreenVertex fan[n + 2];
    for (int i = 0; i <= n; ++i) fan[i] = v[i];
    fan[n + 1] = v[1];
    DrawScreen(D3DPT_TRIANGLEFAN, n, fan);
    const qfd3d9::Image frame = Frame();
    int covered = 0;
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            const DWORD value = frame.at(x, y) & 0xFF;
            ASSERT_LE(value, 1u) << "pixel drawn twice at " << x << "," << y;
            float inside = 1e9f;
            for (int i = 0; i < n; ++i) {
                const int j = (i + 1) % n;
                inside = std::min(inside, EdgeSide(px[i], py[i], px[j], py[j], static_cast<float>(x),
                                                   static_cast<float>(y)));
            }
            if (inside > 0.01f) {
                EXPECT_EQ(value, 1u) << "hole at " << x << "," << y;
            }
            if (inside < -0.01f) {
                EXPECT_EQ(value, 0u) << "outside pixel drawn at " << x << "," << y;
            }
            covered += static_cast<int>(value);
        }
    }
    EXPECT_GT(covered, 1500);
}

// Eight stages that each sample a white texture leave the colour as one
// such stage leaves it: the set-up of the last stage's coordinates (the
// last attributes there are) leaves the colour planes alone. Gouraud
// colours, the generic span for both (forced, blending ONE, ZERO).
TEST_F(D3D9Raster, EightSampledStagesGiveTheColoursOfOne) {
    IDirect3DTexture9* white = MakeTexture(2, 2, std::vector<D3DCOLOR>(4, 0xFFFFFFFFu));
    // Blending ONE/ZERO through the generic span.
    qfd3d9::RasterForceGenericSpans(true);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    const ScreenVertex tri[3] = {{2, 3, 0.5f, 1, 0xFFFF2000, 0.1f, 0.2f},
                                 {60, 10, 0.5f, 0.5f, 0xFF20FF40, 3.5f, -1},
                                 {12, 61, 0.5f, 0.25f, 0xFF1030E0, -2, 4}};
    qfd3d9::Image frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        const DWORD stages = pass == 0 ? 1 : 8;
        for (DWORD i = 0; i < 8; ++i) {
            device_->SetTexture(i, i < stages ? white : nullptr);
            device_->SetTextureStageState(i, D3DTSS_COLOROP, i < stages ? D3DTOP_MODULATE : D3DTOP_DISABLE);
            device_->SetTextureStageState(i, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device_->SetTextureStageState(i, D3DTSS_COLORARG2, i == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
            device_->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, 0);
        }
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        DrawScreen(D3DPT_TRIANGLELIST, 1, tri);
        frames[pass] = Frame();
    }
    EXPECT_TRUE(frames[0].pixels == frames[1].pixels);
    // Colours that vary across the triangle.
    EXPECT_NE(frames[0].at(10, 12) & 0xFFFFFF, frames[0].at(20, 30) & 0xFFFFFF);
    for (DWORD i = 0; i < 8; ++i) {
        device_->SetTexture(i, nullptr);
        device_->SetTextureStageState(i, D3DTSS_COLOROP, i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
        device_->SetTextureStageState(i, D3DTSS_COLORARG1, i == 0 ? D3DTA_DIFFUSE : D3DTA_TEXTURE);
        device_->SetTextureStageState(i, D3DTSS_COLORARG2, D3DTA_CURRENT);
    }
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    white->Release();
}

TEST_F(D3D9Raster, StripOfPixelAlignedQuadsSharesEdgesExactly) {
    CountCoverage();
    // Vertices on pixel centres: the top-left rule decides every edge pixel.
    ScreenVertex strip[12];
    for (int i = 0; i < 6; ++i) {
        const float x = 4.0f + 9.0f * static_cast<float>(i);
        strip[2 * i] = {x, 10.0f, 0.5f, 1, 0xFF010101, 0, 0};
        strip[2 * i + 1] = {x + (i % 2 ? 0.5f : 0.0f), 30.0f, 0.5f, 1, 0xFF010101, 0, 0};
    }
    DrawScreen(D3DPT_TRIANGLESTRIP, 10, strip);
    const qfd3d9::Image frame = Frame();
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) ASSERT_LE(frame.at(x, y) & 0xFF, 1u) << x << "," << y;
    }
    // Top edge row 10 is drawn, bottom row 30 is not; left column 4 is
    // drawn; the right edge runs from x 49 (top) to 49.5 (bottom), so pixel
    // 49 is outside on row 10 and inside below.
    EXPECT_EQ(frame.at(4, 10) & 0xFF, 1u);
    EXPECT_EQ(frame.at(20, 29) & 0xFF, 1u);
    EXPECT_EQ(frame.at(20, 30) & 0xFF, 0u);
    EXPECT_EQ(frame.at(3, 20) & 0xFF, 0u);
    EXPECT_EQ(frame.at(48, 20) & 0xFF, 1u);
    EXPECT_EQ(frame.at(49, 10) & 0xFF, 0u);
    EXPECT_EQ(frame.at(49, 12) & 0xFF, 1u);
    EXPECT_EQ(frame.at(50, 20) & 0xFF, 0u);
}

TEST_F(D3D9Raster, ScreenQuadCoversExactlyItsPixels) {
    Quad(2.0f, 3.0f, 6.0f, 5.0f, 0.5f, 0xFFFFFFFF);
    const qfd3d9::Image frame = Frame();
    int count = 0;
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            const bool in = x >= 2 && x < 6 && y >= 3 && y < 5;
            EXPECT_EQ(frame.at(x, y), in ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
            count += in;
        }
    }
    EXPECT_EQ(count, 8);
}

// Coverage of random triangles on the 1/16-pixel grid against the edge
// functions evaluated at every pixel centre: inside where an edge function
// is positive, or zero on a top or left edge. Vertices on the grid put
// pixel centres exactly on edges, row after row.
TEST_F(D3D9Raster, CoverageMatchesTheEdgeFunctionsAtEveryPixelCentre) {
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    unsigned seed = 7;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<long long>((seed >> 8) % static_cast<unsigned>(n));
    };
    int mismatches = 0, covered = 0;
    for (int t = 0; t < 150; ++t) {
        long long X[3], Y[3];
        const long long cx = next(64 * 16), cy = next(64 * 16), reach = 16 + next(24 * 16);
        for (int i = 0; i < 3; ++i) {
            // Whole or half pixels half the time, so edges run through centres.
            X[i] = cx - reach + next(2 * static_cast<int>(reach));
            Y[i] = cy - reach + next(2 * static_cast<int>(reach));
            if (t % 2 == 0) X[i] &= ~7LL, Y[i] &= ~7LL;
        }
        ScreenVertex v[3];
        for (int i = 0; i < 3; ++i) {
            v[i] = {static_cast<float>(X[i]) / 16.0f, static_cast<float>(Y[i]) / 16.0f, 0.5f, 1, 0xFFFFFFFF, 0, 0};
        }
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        DrawScreen(D3DPT_TRIANGLELIST, 1, v);
        const qfd3d9::Image frame = Frame();
        long long area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
        if (area < 0) std::swap(X[1], X[2]), std::swap(Y[1], Y[2]);
        for (int py = 0; py < static_cast<int>(kSize); ++py) {
            for (int px = 0; px < static_cast<int>(kSize); ++px) {
                bool inside = area != 0;
                for (int e = 0; e < 3 && inside; ++e) {
                    const int i = e, j = (e + 1) % 3;
                    const long long a = Y[i] - Y[j], b = X[j] - X[i];
                    const long long edge = a * (16LL * px - X[i]) + b * (16LL * py - Y[i]);
                    const bool topLeft = (Y[j] == Y[i] && X[j] > X[i]) || Y[j] < Y[i];
                    inside = edge > 0 || (edge == 0 && topLeft);
                }
                const bool drawn = frame.at(px, py) == 0xFFFFFFFFu;
                mismatches += drawn != inside ? 1 : 0;
                covered += inside ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(covered, 5000);
}

TEST_F(D3D9Raster, CullModesFollowScreenWinding) {
    struct Case {
        DWORD cull;
        bool clockwiseDrawn, counterDrawn;
    };
    const Case cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
    for (const Case& c : cases) {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device_->SetRenderState(D3DRS_CULLMODE, c.cull);
        // Clockwise on screen (y down) at the left, counter-clockwise at the right.
        const ScreenVertex cw[3] = {{2, 2, 0, 1, 0xFFFFFFFF, 0, 0}, {20, 2, 0, 1, 0xFFFFFFFF, 0, 0},
                                    {2, 20, 0, 1, 0xFFFFFFFF, 0, 0}};
        const ScreenVertex ccw[3] = {{40, 2, 0, 1, 0xFFFFFFFF, 0, 0}, {40, 20, 0, 1, 0xFFFFFFFF, 0, 0},
                                     {58, 2, 0, 1, 0xFFFFFFFF, 0, 0}};
        DrawScreen(D3DPT_TRIANGLELIST, 1, cw);
        DrawScreen(D3DPT_TRIANGLELIST, 1, ccw);
        const qfd3d9::Image frame = Frame();
        EXPECT_EQ(frame.at(5, 5) == 0xFFFFFFFFu, c.clockwiseDrawn) << c.cull;
        EXPECT_EQ(frame.at(43, 5) == 0xFFFFFFFFu, c.counterDrawn) << c.cull;
    }
}

TEST_F(D3D9Raster, DepthCompareFunctionsInTheIntegerDomain) {
    struct Case {
        DWORD func;
        bool lessDrawn, equalDrawn, greaterDrawn;
    };
    const Case cases[] = {
        {D3DCMP_NEVER, false, false, false},   {D3DCMP_LESS, true, false, false},
        {D3DCMP_EQUAL, false, true, false},    {D3DCMP_LESSEQUAL, true, true, false},
        {D3DCMP_GREATER, false, false, true},  {D3DCMP_NOTEQUAL, true, false, true},
        {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
    };
    // Each function through the specialised spans and, with blending ONE /
    // ZERO (no change to the picture), through the generic span (forced).
    for (int generic = 0; generic < 2; ++generic)
    for (const Case& c : cases) {
        // Blending ONE/ZERO through the generic span.
        qfd3d9::RasterForceGenericSpans(generic);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, generic);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
        device_->SetRenderState(D3DRS_ZFUNC, c.func);
        device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        // One 24-bit step either side of the cleared 0.5, and 0.5 itself.
        const float step = 1.0f / 16777215.0f;
        Quad(0, 0, 10, 10, 0.5f - 2 * step, 0xFFFF0000);
        Quad(20, 0, 30, 10, 0.5f, 0xFF00FF00);
        Quad(40, 0, 50, 10, 0.5f + 2 * step, 0xFF0000FF);
        const qfd3d9::Image frame = Frame();
        EXPECT_EQ(frame.at(5, 5) != 0xFF000000u, c.lessDrawn) << c.func << " generic " << generic;
        EXPECT_EQ(frame.at(25, 5) != 0xFF000000u, c.equalDrawn) << c.func << " generic " << generic;
        EXPECT_EQ(frame.at(45, 5) != 0xFF000000u, c.greaterDrawn) << c.func << " generic " << generic;
    }
}

// LESS and LESSEQUAL in every depth format the specialised spans serve, one
// step of the format either side of a cleared middle value (where 16- and
// 32-bit depths cross their sign bit), through both span kinds. Spans of
// odd widths end in partly filled groups of four pixels; the written depth
// and a D24S8 stencil are read back.
TEST_F(D3D9Raster, DepthTestAndWriteInEveryDepthFormat) {
    struct Format {
        D3DFORMAT format;
        double steps;  // largest integer depth
        double apart;  // steps between the three depths (a float near 0.5 holds 24 bits)
        double read;   // how near a depth read back as a float comes
    };
    const Format formats[] = {{D3DFMT_D16, 65535.0, 1, 0.6}, {D3DFMT_D24S8, 16777215.0, 1, 0.6},
                              {D3DFMT_D24X8, 16777215.0, 1, 0.6}, {D3DFMT_D32, 4294967295.0, 512, 128}};
    IDirect3DSurface9* autoDepth = nullptr;
    device_->GetDepthStencilSurface(&autoDepth);
    for (const Format& f : formats)
    for (const DWORD func : {DWORD{D3DCMP_LESS}, DWORD{D3DCMP_LESSEQUAL}})
    for (int generic = 0; generic < 2; ++generic) {
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(device_->CreateDepthStencilSurface(kSize, kSize, f.format, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                     nullptr),
                  D3D_OK);
        device_->SetDepthStencilSurface(depth);
        const bool stencil = f.format == D3DFMT_D24S8;
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (stencil ? D3DCLEAR_STENCIL : 0), 0xFF000000,
                       0.5f, 0x5A);
        // Blending ONE/ZERO through the generic span.
        qfd3d9::RasterForceGenericSpans(generic);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, generic);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        device_->SetRenderState(D3DRS_ZFUNC, func);
        device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        const double middle = std::floor(0.5 * f.steps + 0.5);
        const float nearer = static_cast<float>((middle - f.apart) / f.steps);
        const float farther = static_cast<float>((middle + f.apart) / f.steps);
        Quad(1, 0, 12, 10, nearer, 0xFFFF0000);
        Quad(21, 0, 30, 10, 0.5f, 0xFF00FF00);
        Quad(41, 0, 47, 10, farther, 0xFF0000FF);
        auto* d = dynamic_cast<qfd3d9::Device*>(device_);
        EXPECT_EQ(std::string(d->raster().pixel.spanName) == "generic", generic == 1) << f.format;
        const qfd3d9::Image frame = Frame();
        const std::string at = " format " + std::to_string(f.format) + " func " + std::to_string(func) +
                               " generic " + std::to_string(generic);
        for (int x : {1, 4, 11}) EXPECT_EQ(frame.at(x, 5), 0xFFFF0000u) << x << at;
        for (int x : {21, 29}) {
            EXPECT_EQ(frame.at(x, 5), func == D3DCMP_LESSEQUAL ? 0xFF00FF00u : 0xFF000000u) << x << at;
        }
        for (int x : {41, 46}) EXPECT_EQ(frame.at(x, 5), 0xFF000000u) << x << at;
        EXPECT_EQ(frame.at(0, 5), 0xFF000000u) << at;
        EXPECT_EQ(frame.at(12, 5), 0xFF000000u) << at;
        for (int x : {4, 11}) {
            EXPECT_NEAR(qfd3d9::ReadSurfaceDepth(depth, x, 5) * f.steps, middle - f.apart, f.read) << at;
        }
        EXPECT_NEAR(qfd3d9::ReadSurfaceDepth(depth, 24, 5) * f.steps, middle, f.read) << at;
        EXPECT_NEAR(qfd3d9::ReadSurfaceDepth(depth, 12, 5) * f.steps, middle, f.read) << at;
        EXPECT_NEAR(qfd3d9::ReadSurfaceDepth(depth, 46, 5) * f.steps, middle, f.read) << at;
        if (stencil) {
            EXPECT_EQ(qfd3d9::ReadSurfaceStencil(depth, 4, 5), 0x5Au) << at;
        }
        device_->SetDepthStencilSurface(autoDepth);
        depth->Release();
    }
    autoDepth->Release();
}

TEST_F(D3D9Raster, NearerSurfaceWinsWhateverTheOrder) {
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    Quad(0, 0, 32, 32, 0.3f, 0xFFFF0000);
    Quad(16, 16, 48, 48, 0.6f, 0xFF00FF00);  // behind: hidden where they overlap
    Quad(24, 24, 64, 64, 0.1f, 0xFF0000FF);  // in front of both
    const qfd3d9::Image frame = Frame();
    EXPECT_EQ(frame.at(20, 20), 0xFFFF0000u);
    EXPECT_EQ(frame.at(40, 20), 0xFF00FF00u);
    EXPECT_EQ(frame.at(28, 28), 0xFF0000FFu);
    IDirect3DSurface9* depth = nullptr;
    device_->GetDepthStencilSurface(&depth);
    EXPECT_NEAR(qfd3d9::ReadSurfaceDepth(depth, 28, 28), 0.1f, 1e-6);
    EXPECT_NEAR(qfd3d9::ReadSurfaceDepth(depth, 40, 20), 0.6f, 1e-6);
    depth->Release();
}

TEST_F(D3D9Raster, BlendFactorsOnATable) {
    // Source (r, g, b, a) = (0.8, 0.4, 0.2, 0.25) over destination
    // (0.2, 0.6, 1.0, 0.5) on an A8R8G8B8 target, per factor pair.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* back = nullptr;
    device_->GetRenderTarget(0, &back);
    device_->SetRenderTarget(0, target);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    const D3DCOLOR src = D3DCOLOR_ARGB(64, 204, 102, 51), dst = D3DCOLOR_ARGB(128, 51, 153, 255);
    const float s[4] = {204 / 255.f, 102 / 255.f, 51 / 255.f, 64 / 255.f};
    const float d[4] = {51 / 255.f, 153 / 255.f, 255 / 255.f, 128 / 255.f};
    auto factor = [&](DWORD f, int c) -> float {
        switch (f) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_ONE: return 1;
        case D3DBLEND_SRCCOLOR: return s[c];
        case D3DBLEND_INVSRCCOLOR: return 1 - s[c];
        case D3DBLEND_SRCALPHA: return s[3];
        case D3DBLEND_INVSRCALPHA: return 1 - s[3];
        case D3DBLEND_DESTALPHA: return d[3];
        case D3DBLEND_INVDESTALPHA: return 1 - d[3];
        case D3DBLEND_DESTCOLOR: return d[c];
        case D3DBLEND_INVDESTCOLOR: return 1 - d[c];
        case D3DBLEND_SRCALPHASAT: return c == 3 ? 1 : std::min(s[3], 1 - d[3]);
        }
        return -1;
    };
    for (DWORD sf = D3DBLEND_ZERO; sf <= D3DBLEND_SRCALPHASAT; ++sf) {
        for (DWORD df = D3DBLEND_ZERO; df <= D3DBLEND_SRCALPHASAT; ++df) {
            device_->Clear(0, nullptr, D3DCLEAR_TARGET, dst, 1.0f, 0);
            device_->SetRenderState(D3DRS_SRCBLEND, sf);
            device_->SetRenderState(D3DRS_DESTBLEND, df);
            Quad(0, 0, 8, 8, 0.5f, src);
            const D3DCOLOR got = qfd3d9::ReadSurface(target).at(3, 3);
            const int shifts[4] = {16, 8, 0, 24};
            for (int c = 0; c < 4; ++c) {
                const float want = std::min(1.0f, s[c] * factor(sf, c) + d[c] * factor(df, c)) * 255.0f;
                EXPECT_NEAR(static_cast<float>((got >> shifts[c]) & 0xFF), want, 1.01f)
                    << "src " << sf << " dest " << df << " channel " << c;
            }
        }
    }
    device_->SetRenderTarget(0, back);
    back->Release();
    target->Release();
}

TEST_F(D3D9Raster, AlphaTestComparesEightBitAlpha) {
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device_->SetRenderState(D3DRS_ALPHAREF, 0x80);
    Quad(0, 0, 10, 10, 0.5f, 0x80FF0000);  // equal: fails GREATER
    Quad(20, 0, 30, 10, 0.5f, 0x81FF0000);
    const qfd3d9::Image frame = Frame();
    EXPECT_EQ(frame.at(5, 5), 0xFF000000u);
    EXPECT_EQ(frame.at(25, 5), 0xFFFF0000u);
}

TEST_F(D3D9Raster, StencilTestAndOperations) {
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    Quad(0, 0, 32, 32, 0.5f, 0xFF202020);
    Quad(16, 16, 48, 48, 0.5f, 0xFF202020);
    // Now draw only where the stencil reads 2.
    device_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device_->SetRenderState(D3DRS_STENCILREF, 2);
    device_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    Quad(0, 0, 64, 64, 0.5f, 0xFFFFFFFF);
    const qfd3d9::Image frame = Frame();
    EXPECT_EQ(frame.at(20, 20), 0xFFFFFFFFu);
    EXPECT_EQ(frame.at(5, 5), 0xFF202020u);
    EXPECT_EQ(frame.at(60, 60), 0xFF000000u);
    IDirect3DSurface9* depth = nullptr;
    device_->GetDepthStencilSurface(&depth);
    EXPECT_EQ(qfd3d9::ReadSurfaceStencil(depth, 20, 20), 2u);
    EXPECT_EQ(qfd3d9::ReadSurfaceStencil(depth, 40, 40), 1u);
    depth->Release();
}

TEST_F(D3D9Raster, FlatShadingTakesTheFirstVertexAndGouraudInterpolates) {
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    const ScreenVertex tri[3] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0}, {64, 0, 0, 1, 0xFF00FF00, 0, 0},
                                 {0, 64, 0, 1, 0xFF0000FF, 0, 0}};
    device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    DrawScreen(D3DPT_TRIANGLELIST, 1, tri);
    EXPECT_EQ(Frame().at(20, 20), 0xFFFF0000u);
    device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    DrawScreen(D3DPT_TRIANGLELIST, 1, tri);
    // At (16, 16): weights red 0.5, green 0.25, blue 0.25.
    const D3DCOLOR c = Frame().at(16, 16);
    EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 64, 1);
    EXPECT_NEAR(static_cast<int>(c & 0xFF), 64, 1);
}

// A flat triangle whose first vertex lies in the camera plane (clip w = 0):
// the near plane cuts that vertex away, and its colour still fills what is
// left, taken before the perspective division.
TEST_F(D3D9Raster, FlatColourOfAVertexInTheCameraPlane) {
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    SetPerspective(0.5f, 100.0f, 1.0f);
    struct Coloured {
        float x, y, z;
        D3DCOLOR diffuse;
    };
    const Coloured tri[3] = {{0, 5, 0, 0xFFFF0000}, {-20, -20, 20, 0xFF00FF00}, {20, -20, 20, 0xFF0000FF}};
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Coloured)), D3D_OK);
    device_->EndScene();
    const qfd3d9::Image frame = Frame();
    for (const auto& at : {std::pair{32, 32}, std::pair{32, 60}, std::pair{10, 60}}) {
        EXPECT_EQ(frame.at(at.first, at.second), 0xFFFF0000u) << at.first << "," << at.second;
    }
}

TEST_F(D3D9Raster, LinesAndPoints) {
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    const ScreenVertex line[2] = {{4, 10, 0, 1, 0xFFFFFFFF, 0, 0}, {20, 10, 0, 1, 0xFFFFFFFF, 0, 0}};
    DrawScreen(D3DPT_LINELIST, 1, line);
    const ScreenVertex points[2] = {{30, 30, 0, 1, 0xFF00FF00, 0, 0}, {40.4f, 41.6f, 0, 1, 0xFF00FF00, 0, 0}};
    DrawScreen(D3DPT_POINTLIST, 2, points);
    const qfd3d9::Image frame = Frame();
    int lit = 0;
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) lit += frame.at(x, y) != 0xFF000000u;
    }
    // Sixteen line pixels (the last one is left out) and two points.
    EXPECT_EQ(lit, 18);
    EXPECT_EQ(frame.at(4, 10), 0xFFFFFFFFu);
    EXPECT_EQ(frame.at(19, 10), 0xFFFFFFFFu);
    EXPECT_EQ(frame.at(20, 10), 0xFF000000u);
    EXPECT_EQ(frame.at(30, 30), 0xFF00FF00u);
    EXPECT_EQ(frame.at(40, 42), 0xFF00FF00u);
}

TEST_F(D3D9Raster, ScissorAndViewportClipPixels) {
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    const RECT scissor{10, 10, 20, 20};
    device_->SetScissorRect(&scissor);
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    Quad(0, 0, 64, 64, 0.5f, 0xFFFFFFFF);
    qfd3d9::Image frame = Frame();
    EXPECT_EQ(frame.at(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(frame.at(19, 19), 0xFFFFFFFFu);
    EXPECT_EQ(frame.at(20, 19), 0xFF000000u);
    EXPECT_EQ(frame.at(9, 15), 0xFF000000u);
}

}  // namespace

namespace {

TEST(D3D9RasterCaps, DefaultProfileAdvertisesOnlyWhatIsImplemented) {
    const qfd3d9::Profile profile = qfd3d9::ProfileDefault();
    const D3DCAPS9& caps = profile.adapters[0].caps;
    for (DWORD op = D3DTOP_DISABLE; op <= D3DTOP_LERP; ++op) {
        EXPECT_EQ((caps.TextureOpCaps >> (op - 1)) & 1u, qfd3d9::CombinerSupports(op) ? 1u : 0u) << "op " << op;
    }
    EXPECT_EQ(caps.MaxUserClipPlanes, 0u);
    EXPECT_EQ(caps.MaxVertexBlendMatrices, 0u);
    EXPECT_EQ(caps.RasterCaps & (D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_MIPMAPLODBIAS), 0u);
    EXPECT_EQ(caps.MaxPointSize, 1.0f);
    // The narrower profiles the engine chooses between.
    const qfd3d9::Profile spriteProfile = qfd3d9::ProfilePointSprites();
    const D3DCAPS9& sprites = spriteProfile.adapters[0].caps;
    EXPECT_GT(sprites.MaxPointSize, 1.0f);
    EXPECT_NE(sprites.FVFCaps & D3DFVFCAPS_PSIZE, 0u);
    const qfd3d9::Profile twoProfile = qfd3d9::ProfileTwoStages();
    const D3DCAPS9& two = twoProfile.adapters[0].caps;
    EXPECT_EQ(two.MaxTextureBlendStages, 2u);
    EXPECT_EQ(two.TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD, 0u);
}

}  // namespace

namespace {

class D3D9RasterFog : public D3D9RasterFixture {};

TEST_F(D3D9RasterFog, TableFogFromWPerPixel) {
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    device_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    const float start = 0.0f, end = 10.0f;
    device_->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start));
    device_->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end));
    // rhw 0.2: w = 5, halfway into the fog. rhw 0.125: w = 8.
    const ScreenVertex near[4] = {{0, 0, 0.5f, 0.2f, 0xFFFFFFFF, 0, 0}, {16, 0, 0.5f, 0.2f, 0xFFFFFFFF, 0, 0},
                                  {0, 16, 0.5f, 0.2f, 0xFFFFFFFF, 0, 0}, {16, 16, 0.5f, 0.2f, 0xFFFFFFFF, 0, 0}};
    DrawScreen(D3DPT_TRIANGLESTRIP, 2, near);
    const ScreenVertex far[4] = {{32, 0, 0.5f, 0.125f, 0xFFFFFFFF, 0, 0}, {48, 0, 0.5f, 0.125f, 0xFFFFFFFF, 0, 0},
                                 {32, 16, 0.5f, 0.125f, 0xFFFFFFFF, 0, 0}, {48, 16, 0.5f, 0.125f, 0xFFFFFFFF, 0, 0}};
    DrawScreen(D3DPT_TRIANGLESTRIP, 2, far);
    const qfd3d9::Image frame = Frame();
    EXPECT_NEAR(static_cast<int>(frame.at(8, 8) & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>(frame.at(40, 8) & 0xFF), 51, 1);
}

// Table fog per pixel from w, each curve against its formula at several
// depths: a white quad under black fog shows 255 f.
TEST_F(D3D9RasterFog, TableFogCurvesFollowTheirFormulas) {
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    const float start = 1.0f, end = 9.0f;
    device_->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start));
    device_->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end));
    struct Curve {
        DWORD mode;
        float density;
    };
    const Curve curves[] = {{D3DFOG_LINEAR, 1.0f}, {D3DFOG_EXP, 0.15f}, {D3DFOG_EXP, 0.4f},
                            {D3DFOG_EXP2, 0.15f}, {D3DFOG_EXP2, 0.4f}};
    for (const Curve& c : curves) {
        device_->SetRenderState(D3DRS_FOGTABLEMODE, c.mode);
        device_->SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(c.density));
        for (const float w : {0.5f, 2.0f, 4.0f, 6.5f, 10.0f}) {
            device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            const float rhw = 1.0f / w;
            const ScreenVertex q[4] = {{0, 0, 0.5f, rhw, 0xFFFFFFFF, 0, 0}, {16, 0, 0.5f, rhw, 0xFFFFFFFF, 0, 0},
                                       {0, 16, 0.5f, rhw, 0xFFFFFFFF, 0, 0}, {16, 16, 0.5f, rhw, 0xFFFFFFFF, 0, 0}};
            DrawScreen(D3DPT_TRIANGLESTRIP, 2, q);
            const float k = c.density * w;
            const float f = c.mode == D3DFOG_LINEAR ? std::clamp((end - w) / (end - start), 0.0f, 1.0f)
                            : c.mode == D3DFOG_EXP  ? std::exp(-k)
                                                    : std::exp(-k * k);
            EXPECT_NEAR(static_cast<int>(Frame().at(8, 8) & 0xFF), static_cast<int>(f * 255.0f + 0.5f), 1)
                << "mode " << c.mode << " density " << c.density << " w " << w;
        }
    }
}

TEST_F(D3D9RasterFog, PointSpritesCoverTheirSizeWithSpriteCoordinates) {
    RecreateOn(qfd3d9::ProfilePointSprites());
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // A texture whose left half is red, right half green: the sprite shows
    // both halves across its width.
    IDirect3DTexture9* t = MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00});
    device_->SetTexture(0, t);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    const float size = 8.0f;
    device_->SetRenderState(D3DRS_POINTSIZE, std::bit_cast<DWORD>(size));
    const float maxSize = 64.0f;
    device_->SetRenderState(D3DRS_POINTSIZE_MAX, std::bit_cast<DWORD>(maxSize));
    const ScreenVertex p[1] = {{20, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    DrawScreen(D3DPT_POINTLIST, 1, p);
    const qfd3d9::Image frame = Frame();
    EXPECT_EQ(frame.at(17, 20), 0xFFFF0000u);
    EXPECT_EQ(frame.at(22, 20), 0xFF00FF00u);
    EXPECT_EQ(frame.at(16, 16), 0xFFFF0000u);
    EXPECT_EQ(frame.at(15, 20), 0xFF000000u);
    EXPECT_EQ(frame.at(24, 20), 0xFF000000u);
    device_->SetTexture(0, nullptr);
    t->Release();
}

// A large point is flat: one depth and one colour over its whole square
// (a quad at the same depth passes an EQUAL test everywhere on it).
TEST_F(D3D9RasterFog, LargePointsAreFlatInDepthAndColour) {
    RecreateOn(qfd3d9::ProfilePointSprites());
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    const float size = 8.0f, maxSize = 64.0f;
    device_->SetRenderState(D3DRS_POINTSIZE, std::bit_cast<DWORD>(size));
    device_->SetRenderState(D3DRS_POINTSIZE_MAX, std::bit_cast<DWORD>(maxSize));
    const ScreenVertex first[1] = {{20, 20, 0.37f, 0.5f, 0xFF4080C0, 0, 0}};
    DrawScreen(D3DPT_POINTLIST, 1, first);
    const qfd3d9::Image drawn = Frame();
    for (int y = 16; y < 24; ++y) {
        for (int x = 16; x < 24; ++x) EXPECT_EQ(drawn.at(x, y), 0xFF4080C0u) << x << ", " << y;
    }
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
    const ScreenVertex quad[4] = {{10, 10, 0.37f, 0.5f, 0xFF00FF00, 0, 0},
                                  {30, 10, 0.37f, 0.5f, 0xFF00FF00, 0, 0},
                                  {10, 30, 0.37f, 0.5f, 0xFF00FF00, 0, 0},
                                  {30, 30, 0.37f, 0.5f, 0xFF00FF00, 0, 0}};
    DrawScreen(D3DPT_TRIANGLESTRIP, 2, quad);
    const qfd3d9::Image frame = Frame();
    for (int y = 16; y < 24; ++y) {
        for (int x = 16; x < 24; ++x) EXPECT_EQ(frame.at(x, y), 0xFF00FF00u) << x << ", " << y;
    }
    EXPECT_EQ(frame.at(15, 20), 0xFF000000u);
}

}  // namespace

namespace {

class D3D9RasterTargets : public D3D9RasterFixture {};

TEST_F(D3D9RasterTargets, EveryRenderTargetFormatReceivesPixels) {
    struct Case {
        D3DFORMAT format;
        D3DCOLOR want;  // 0xFFC08040 (alpha 0x80 drawn) as the format stores it
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0x80C08040}, {D3DFMT_X8R8G8B8, 0xFFC08040}, {D3DFMT_R5G6B5, 0xFFC68242},
        {D3DFMT_X1R5G5B5, 0xFFC68442}, {D3DFMT_A1R5G5B5, 0xFFC68442}, {D3DFMT_A4R4G4B4, 0x88CC8844},
    };
    IDirect3DSurface9* back = nullptr;
    device_->GetRenderTarget(0, &back);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    for (const Case& c : cases) {
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(device_->CreateRenderTarget(8, 8, c.format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
                  D3D_OK);
        device_->SetRenderTarget(0, target);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        Quad(0, 0, 4, 8, 0.5f, 0x80C08040);
        const qfd3d9::Image image = qfd3d9::ReadSurface(target);
        EXPECT_EQ(image.at(1, 1), c.want) << c.format;
        EXPECT_EQ(image.at(5, 1) & 0x00FFFFFF, 0u) << c.format;
        device_->SetRenderTarget(0, back);
        target->Release();
    }
    back->Release();
}

}  // namespace

namespace {

class D3D9RasterRange : public D3D9RasterFixture {};

TEST_F(D3D9RasterRange, FarOffAndBrokenScreenVerticesAreDroppedSafely) {
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    const float nan = std::nanf("");
    const ScreenVertex huge[3] = {{-1e30f, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {1e30f, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                  {0, 1e30f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    DrawScreen(D3DPT_TRIANGLELIST, 1, huge);
    const ScreenVertex broken[3] = {{nan, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {10, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                    {0, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    DrawScreen(D3DPT_TRIANGLELIST, 1, broken);
    DrawScreen(D3DPT_LINELIST, 1, huge);
    DrawScreen(D3DPT_POINTLIST, 3, huge);
    // Large but representable: the triangle covers the whole target.
    const ScreenVertex big[3] = {{-100000, -100000, 0.5f, 1, 0xFF00FF00, 0, 0},
                                 {300000, -100000, 0.5f, 1, 0xFF00FF00, 0, 0},
                                 {-100000, 300000, 0.5f, 1, 0xFF00FF00, 0, 0}};
    DrawScreen(D3DPT_TRIANGLELIST, 1, big);
    EXPECT_EQ(Frame().at(10, 10), 0xFF00FF00u);
}

}  // namespace

namespace {

// One thread and many draw the same frames bit for bit: a 256 x 256 target
// with depth and stencil, overlapping triangles with depth tests, blending,
// stencil counting, a mipmapped trilinear texture and a blended texture,
// every draw large enough to be split over the workers.
class D3D9RasterThreads : public D3D9RasterFixture {
protected:
    static constexpr UINT kBig = 256;

    struct Frames {
        qfd3d9::Image colour;
        std::vector<float> depth;
        std::vector<DWORD> stencil;
    };

    Frames Draw(int threads) {
        qfd3d9::DeviceSetRasterThreads(device_, threads);
        // Every draw split over every thread, however few pixels it gives
        // each and however busy the machine.
        dynamic_cast<qfd3d9::Device*>(device_)->raster().pixelsPerThread = 1.0;
        dynamic_cast<qfd3d9::Device*>(device_)->raster().pace = false;
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* depth = nullptr;
        EXPECT_EQ(device_->CreateRenderTarget(kBig, kBig, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target,
                                              nullptr),
                  D3D_OK);
        EXPECT_EQ(device_->CreateDepthStencilSurface(kBig, kBig, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                     nullptr),
                  D3D_OK);
        IDirect3DSurface9* oldTarget = nullptr;
        IDirect3DSurface9* oldDepth = nullptr;
        device_->GetRenderTarget(0, &oldTarget);
        device_->GetDepthStencilSurface(&oldDepth);
        device_->SetRenderTarget(0, target);
        device_->SetDepthStencilSurface(depth);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.0f, 0);
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        for (UINT l = 0; l < texture->GetLevelCount(); ++l) {
            D3DLOCKED_RECT lr;
            texture->LockRect(l, &lr, nullptr, 0);
            const UINT size = 64u >> l;
            for (UINT y = 0; y < size; ++y) {
                auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
                for (UINT x = 0; x < size; ++x) row[x] = 0x80000000u | (x * 4 + l * 40) << 16 | (y * 4) << 8 | (l * 50);
            }
            texture->UnlockRect(l);
        }
        unsigned seed = 12345;
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
        };
        auto triangles = [&](int count) {
            std::vector<ScreenVertex> v;
            for (int i = 0; i < 3 * count; ++i) {
                const D3DCOLOR c = static_cast<D3DCOLOR>(next() * 255) << 24 | static_cast<D3DCOLOR>(next() * 255) << 16 |
                                   static_cast<D3DCOLOR>(next() * 255) << 8 | static_cast<D3DCOLOR>(next() * 255);
                v.push_back({-20 + next() * 300, -20 + next() * 300, next(), 0.2f + next(), c, next() * 4, next() * 4});
            }
            return v;
        };
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetFVF(kScreenFvf);
        device_->BeginScene();
        // Opaque Gouraud with depth: the fast span.
        std::vector<ScreenVertex> v = triangles(12);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, v.data(), sizeof(ScreenVertex));
        // Mipmapped trilinear, depth LESS: the fast mipmapped span.
        device_->SetTexture(0, texture);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        v = triangles(12);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, v.data(), sizeof(ScreenVertex));
        // Blended, textured, counting into the stencil: the generic span.
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device_->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
        device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        v = triangles(16);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 16, v.data(), sizeof(ScreenVertex));
        device_->EndScene();
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device_->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device_->SetTexture(0, nullptr);
        Frames out;
        out.colour = qfd3d9::ReadSurface(target);
        for (UINT y = 0; y < kBig; ++y) {
            for (UINT x = 0; x < kBig; ++x) {
                out.depth.push_back(qfd3d9::ReadSurfaceDepth(depth, x, y));
                out.stencil.push_back(qfd3d9::ReadSurfaceStencil(depth, x, y));
            }
        }
        device_->SetRenderTarget(0, oldTarget);
        device_->SetDepthStencilSurface(oldDepth);
        oldTarget->Release();
        oldDepth->Release();
        texture->Release();
        depth->Release();
        target->Release();
        return out;
    }
};

TEST_F(D3D9RasterThreads, ManyThreadsDrawTheFramesOfOne) {
    auto* device = dynamic_cast<qfd3d9::Device*>(device_);
    const unsigned long long before = device->raster().threadedDraws;
    const qfd3d9::RasterStats first = device->raster().stats;
    const Frames one = Draw(1);
    EXPECT_EQ(device->raster().threadedDraws, before);  // one thread: nothing split
    qfd3d9::RasterStats stats = device->raster().stats;
    stats.pixels -= first.pixels;
    stats.triangles -= first.triangles;
    EXPECT_GT(stats.pixels, 20000u);
    for (const int threads : {2, 3, 5, 8}) {
        const unsigned long long split = device->raster().threadedDraws;
        const qfd3d9::RasterStats start = device->raster().stats;
        const Frames many = Draw(threads);
        EXPECT_EQ(device->raster().threadedDraws, split + 3) << threads;
        // Every covered pixel and primitive counted once.
        EXPECT_EQ(device->raster().stats.pixels - start.pixels, stats.pixels) << threads;
        EXPECT_EQ(device->raster().stats.triangles - start.triangles, stats.triangles) << threads;
        EXPECT_TRUE(many.colour.pixels == one.colour.pixels) << threads << " threads changed the colours";
        EXPECT_TRUE(many.depth == one.depth) << threads << " threads changed the depths";
        EXPECT_TRUE(many.stencil == one.stencil) << threads << " threads changed the stencil";
    }
    // The scene is not trivial: blended, stencilled and depth-tested pixels.
    int counted = 0;
    for (DWORD s : one.stencil) counted += s > 1 ? 1 : 0;
    EXPECT_GT(counted, 1000);
    qfd3d9::DeviceSetRasterThreads(device_, 1);
}

// A draw is split over one thread per 32768 pixels its primitives may
// cover, as many as the device has at most: a triangle counts its area (none
// if culled or wholly outside the view), a point its square; lines and
// primitives of few pixels each stay on the calling thread. On a 512 x 512
// target with eight threads.
TEST_F(D3D9RasterThreads, DrawsAreSplitOverOneThreadPerShareOfThePixelsTheyCover) {
    constexpr float kTarget = 512;
    // No depth surface: the fixture's is smaller and would clip the draws.
    const BoundTarget bound(device_, 512, 512, false);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    qfd3d9::DeviceSetRasterThreads(device_, 8);
    auto* device = dynamic_cast<qfd3d9::Device*>(device_);
    device->raster().pace = false;  // the counts, not the machine's load
    auto quad = [](float x0, float y0, float x1, float y1) {
        return std::vector<ScreenVertex>{{x0, y0, 0.5f, 1, 0xFF808080, 0, 0},
                                         {x1, y0, 0.5f, 1, 0xFF808080, 1, 0},
                                         {x0, y1, 0.5f, 1, 0xFF808080, 0, 1},
                                         {x1, y1, 0.5f, 1, 0xFF808080, 1, 1}};
    };
    // 1000 triangles of a few pixels over the whole target, and 200 lines
    // across it: their screen box is the whole target.
    std::vector<ScreenVertex> specks, lines;
    for (int i = 0; i < 1000; ++i) {
        const float x = static_cast<float>(i * 37 % 509), y = static_cast<float>(i * 91 % 509);
        for (const float d : {0.0f, 3.0f}) specks.push_back({x + d, y, 0.5f, 1, 0xFFFFFFFF, 0, 0});
        specks.push_back({x, y + 3.0f, 0.5f, 1, 0xFFFFFFFF, 0, 0});
    }
    // A draw of 64 triangles (weighed whole, not as a run of a long list):
    // two halves of the whole target among specks, as a level's few large
    // floor triangles among many small ones.
    std::vector<ScreenVertex> floorAmongSpecks(specks.begin(), specks.begin() + 3 * 64);
    const ScreenVertex halves[6] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},        {kTarget, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                    {0, kTarget, 0.5f, 1, 0xFFFFFFFF, 0, 0},  {kTarget, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                    {kTarget, kTarget, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {0, kTarget, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    std::copy(halves, halves + 6, floorAmongSpecks.begin() + 3 * 3);
    for (int i = 0; i < 200; ++i) {
        lines.push_back({0, static_cast<float>(i), 0.5f, 1, 0xFFFFFFFF, 0, 0});
        lines.push_back({kTarget, kTarget - static_cast<float>(i), 0.5f, 1, 0xFFFFFFFF, 0, 0});
    }
    // 64 points 64 pixels wide, side by side: the whole target.
    std::vector<ScreenVertex> points;
    for (int i = 0; i < 64; ++i) {
        points.push_back({32.0f + 64.0f * static_cast<float>(i % 8), 32.0f + 64.0f * static_cast<float>(i / 8), 0.5f, 1,
                          0xFFFFFFFF, 0, 0});
    }
    const std::vector<ScreenVertex> whole = quad(0, 0, kTarget, kTarget);
    struct Case {
        const char* what;
        D3DPRIMITIVETYPE type;
        UINT primitives;
        const std::vector<ScreenVertex>* vertices;
        DWORD cull;
        unsigned long long bands;  // 0: on the calling thread
    };
    const std::vector<ScreenVertex> quarter = quad(0, 0, 256, 256), under = quad(0, 0, 256, 191);
    const Case cases[] = {
        {"the whole target", D3DPT_TRIANGLESTRIP, 2, &whole, D3DCULL_NONE, 8},
        {"a quarter of it", D3DPT_TRIANGLESTRIP, 2, &quarter, D3DCULL_NONE, 2},
        {"a 256 x 191 quad", D3DPT_TRIANGLESTRIP, 2, &under, D3DCULL_NONE, 0},
        {"the whole target culled", D3DPT_TRIANGLESTRIP, 2, &whole, D3DCULL_CW, 0},
        {"specks over the whole target", D3DPT_TRIANGLELIST, 1000, &specks, D3DCULL_NONE, 0},
        {"two halves of the target among specks", D3DPT_TRIANGLELIST, 64, &floorAmongSpecks, D3DCULL_NONE, 8},
        {"lines across the whole target", D3DPT_LINELIST, 200, &lines, D3DCULL_NONE, 0},
        {"points over the whole target", D3DPT_POINTLIST, 64, &points, D3DCULL_NONE, 8},
    };
    const float pointSize = 64.0f;
    DWORD sizeBits = 0;
    std::memcpy(&sizeBits, &pointSize, 4);
    device_->SetRenderState(D3DRS_POINTSIZE, sizeBits);
    device_->SetFVF(kScreenFvf);
    for (const Case& c : cases) {
        device_->SetRenderState(D3DRS_CULLMODE, c.cull);
        const unsigned long long draws = device->raster().threadedDraws, bands = device->raster().threadedBands;
        device_->BeginScene();
        EXPECT_EQ(device_->DrawPrimitiveUP(c.type, c.primitives, c.vertices->data(), sizeof(ScreenVertex)), D3D_OK);
        device_->EndScene();
        EXPECT_EQ(device->raster().threadedDraws - draws, c.bands > 0 ? 1u : 0u) << c.what;
        EXPECT_EQ(device->raster().threadedBands - bands, c.bands) << c.what;
    }
    // A quad over the whole view behind the camera, and one beside it.
    struct Position {
        float x, y, z;
    };
    SetPerspective(1.0f, 50.0f, 1.0f);
    device_->SetFVF(D3DFVF_XYZ);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const Position behind[4] = {{-10, 10, -5}, {10, 10, -5}, {-10, -10, -5}, {10, -10, -5}};
    const Position beside[4] = {{12, 10, 5}, {30, 10, 5}, {12, -10, 5}, {30, -10, 5}};
    for (const Position* q : {behind, beside}) {
        const unsigned long long draws = device->raster().threadedDraws;
        device_->BeginScene();
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Position)), D3D_OK);
        device_->EndScene();
        EXPECT_EQ(device->raster().threadedDraws, draws) << (q == behind ? "behind" : "beside");
    }
    qfd3d9::DeviceSetRasterThreads(device_, 1);
}

// A large lit batch of small triangles (a list drawn in runs, each run's
// pixels on one thread): the same frame on 2 and 4 threads as on one, no
// run of it split in bands.
TEST_F(D3D9RasterThreads, LitBatchesOfSmallTrianglesGiveTheFrameOfOneThreadOnSeveral) {
    struct Lit {
        float x, y, z, nx, ny, nz;
    };
    std::vector<Lit> tris;
    for (int i = 0; i < 1500; ++i) {
        const float cx = -3.0f + 6.0f * static_cast<float>(i % 40) / 40.0f;
        const float cy = -3.0f + 6.0f * static_cast<float>(i / 40) / 40.0f;
        const float z = 5.0f + 0.01f * static_cast<float>(i % 7);
        tris.push_back({cx, cy, z, 0, 0.3f, -1});
        tris.push_back({cx + 0.2f, cy, z, 0.2f, 0, -1});
        tris.push_back({cx, cy - 0.2f, z, -0.2f, 0.1f, -1});
    }
    device_->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {0.8f, 0.7f, 0.6f, 1};
    material.Ambient = {0.2f, 0.2f, 0.2f, 1};
    material.Specular = {1, 1, 1, 1};
    material.Power = 12;
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {1, 1, 1, 1};
    light.Position = {1, 2, 0};
    light.Range = 100;
    light.Attenuation0 = 1;
    LitScene(material, light);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    qfd3d9::Image frames[3];
    for (int pass = 0; pass < 3; ++pass) {
        qfd3d9::DeviceSetRasterThreads(device_, pass == 0 ? 1 : 2 * pass);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        const unsigned long long split = dynamic_cast<qfd3d9::Device*>(device_)->raster().threadedDraws;
        device_->BeginScene();
        // The same batch beyond the far plane first, so no vertex of the
        // drawn batch can be left over from an earlier draw.
        std::vector<Lit> far = tris;
        for (Lit& v : far) v.z += 100.0f;
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1500, far.data(), sizeof(Lit));
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1500, tris.data(), sizeof(Lit));
        device_->EndScene();
        EXPECT_EQ(dynamic_cast<qfd3d9::Device*>(device_)->raster().threadedDraws, split) << pass;
        frames[pass] = Frame();
    }
    EXPECT_TRUE(frames[0].pixels == frames[1].pixels) << "2 threads";
    EXPECT_TRUE(frames[0].pixels == frames[2].pixels) << "4 threads";
    int lit = 0;
    for (D3DCOLOR c : frames[0].pixels) lit += (c & 0xFFFFFF) != 0 ? 1 : 0;
    EXPECT_GT(lit, 1000);
    qfd3d9::DeviceSetRasterThreads(device_, 1);
}

// An indexed lit mesh of 3072 vertices: on four threads its vertices are
// transformed in slices on the workers while splits pay, and on the calling
// thread alone while the machine's pacing keeps draws there (the workers
// would wait for a processor); the frame of one thread either way.
TEST_F(D3D9RasterThreads, LargeIndexedBatchesTransformOnTheWorkersOnlyWhileSplitsPay) {
    struct Lit {
        float x, y, z, nx, ny, nz;
    };
    constexpr int kColumns = 64, kRows = 48;
    std::vector<Lit> grid;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const float x = -3.0f + 6.0f * static_cast<float>(c) / (kColumns - 1);
            const float y = -3.0f + 6.0f * static_cast<float>(r) / (kRows - 1);
            grid.push_back({x, y, 5.0f + 0.3f * std::sin(x * 2.0f) * std::cos(y), 0.1f * x, 0.1f * y, -1});
        }
    }
    std::vector<WORD> indices;
    for (int r = 0; r + 1 < kRows; ++r) {
        for (int c = 0; c + 1 < kColumns; ++c) {
            const WORD i = static_cast<WORD>(r * kColumns + c);
            for (const WORD k : {i, static_cast<WORD>(i + 1), static_cast<WORD>(i + kColumns)}) indices.push_back(k);
            for (const WORD k : {static_cast<WORD>(i + 1), static_cast<WORD>(i + kColumns + 1),
                                 static_cast<WORD>(i + kColumns)}) {
                indices.push_back(k);
            }
        }
    }
    LitWarmScene(0.2f);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    auto* device = dynamic_cast<qfd3d9::Device*>(device_);
    // Answers the frame and whether the vertices were transformed on the workers.
    auto draw = [&](int threads, bool pace, const qfd3d9::SplitPacing& pacing, bool* sliced) {
        qfd3d9::DeviceSetRasterThreads(device_, threads);
        device->raster().pace = pace;
        device->raster().pacing = pacing;
        const unsigned long long before = device->raster().threadedVertexDraws;
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device_->BeginScene();
        EXPECT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(grid.size()),
                                                  static_cast<UINT>(indices.size() / 3), indices.data(),
                                                  D3DFMT_INDEX16, grid.data(), sizeof(Lit)),
                  D3D_OK);
        device_->EndScene();
        *sliced = device->raster().threadedVertexDraws != before;
        return Frame();
    };
    const qfd3d9::SplitPacing paying;
    qfd3d9::SplitPacing notPaying;
    notPaying.cap = 1;
    notPaying.untilProbe = qfd3d9::kSplitProbeEvery;
    bool sliced = true;
    const qfd3d9::Image one = draw(1, true, paying, &sliced);
    EXPECT_FALSE(sliced);
    struct Case {
        const char* what;
        bool pace;
        const qfd3d9::SplitPacing* pacing;
        bool sliced;
    };
    const Case cases[] = {{"unpaced", false, &notPaying, true},
                          {"splits paying", true, &paying, true},
                          {"splits not paying", true, &notPaying, false}};
    for (const Case& c : cases) {
        const qfd3d9::Image many = draw(4, c.pace, *c.pacing, &sliced);
        EXPECT_EQ(sliced, c.sliced) << c.what;
        EXPECT_TRUE(many.pixels == one.pixels) << c.what;
    }
    // The try that stays on the caller counts toward the next probe.
    EXPECT_EQ(device->raster().pacing.untilProbe, qfd3d9::kSplitProbeEvery - 1);
    int lit = 0;
    for (D3DCOLOR c : one.pixels) lit += (c & 0xFFFFFF) != 0 ? 1 : 0;
    EXPECT_GT(lit, 1000);
    // An unpaced split leaves the pacing as it was: from an average far
    // above paying, any timing taken into it would lower the cap and restart
    // the average.
    qfd3d9::SplitPacing farOff;
    farOff.ratio = 1e9;
    draw(4, false, farOff, &sliced);
    EXPECT_TRUE(sliced);
    EXPECT_EQ(device->raster().pacing.ratio, farOff.ratio);
    EXPECT_EQ(device->raster().pacing.cap, farOff.cap);
    device->raster().pace = true;
    device->raster().pacing = paying;
    qfd3d9::DeviceSetRasterThreads(device_, 1);
}

// A long unindexed list on several threads is drawn in runs of 64: runs
// of small triangles drawn by the calling thread, runs of large ones by
// every thread in bands. Blended, depth-tested, lit by the vertices'
// colours: the frame, depths and counts of one thread, on 2, 3 and 4.
TEST_F(D3D9RasterThreads, LongListsDrawnInRunsOverTheThreadsGiveTheFrameOfOne) {
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(kBig, kBig, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateDepthStencilSurface(kBig, kBig, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                 nullptr),
              D3D_OK);
    IDirect3DSurface9* oldTarget = nullptr;
    IDirect3DSurface9* oldDepth = nullptr;
    device_->GetRenderTarget(0, &oldTarget);
    device_->GetDepthStencilSurface(&oldDepth);
    device_->SetRenderTarget(0, target);
    device_->SetDepthStencilSurface(depth);
    unsigned seed = 4242;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    // 700 triangles in groups of 128 (two runs each, the last group
    // short): the second group large ones over the whole target, the
    // others small ones within a 48-pixel square of their own (too few
    // pixels to split).
    std::vector<ScreenVertex> v;
    for (int t = 0; t < 700; ++t) {
        const bool large = t >= 128 && t < 256;
        const int group = t / 128;
        const float cx = large ? next() * 256 : 20 + 40.0f * static_cast<float>(group) + next() * 48;
        const float cy = large ? next() * 256 : 200 - 30.0f * static_cast<float>(group) + next() * 48;
        const float size = large ? 120 + next() * 100 : 3 + next() * 8;
        for (int k = 0; k < 3; ++k) {
            const D3DCOLOR c = static_cast<D3DCOLOR>(next() * 255) << 24 | static_cast<D3DCOLOR>(next() * 255) << 16 |
                               static_cast<D3DCOLOR>(next() * 255) << 8 | static_cast<D3DCOLOR>(next() * 255);
            v.push_back({cx + (next() - 0.5f) * size, cy + (next() - 0.5f) * size, next(), 0.5f + next(), c, 0, 0});
        }
    }
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->SetFVF(kScreenFvf);
    auto* device = dynamic_cast<qfd3d9::Device*>(device_);
    device->raster().pace = false;  // the counts, not the machine's load
    Frames frames[4];
    qfd3d9::RasterStats counted[4];
    for (int threads = 1; threads <= 4; ++threads) {
        qfd3d9::DeviceSetRasterThreads(device_, threads);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        const qfd3d9::RasterStats start = device->raster().stats;
        const unsigned long long split = device->raster().threadedDraws;
        device_->BeginScene();
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 700, v.data(), sizeof(ScreenVertex)), D3D_OK);
        device_->EndScene();
        // The large group's runs are split in bands on more than one thread.
        EXPECT_EQ(device->raster().threadedDraws - split, threads > 1 ? 1u : 0u) << threads;
        Frames& f = frames[threads - 1];
        f.colour = qfd3d9::ReadSurface(target);
        for (UINT y = 0; y < kBig; ++y) {
            for (UINT x = 0; x < kBig; ++x) f.depth.push_back(qfd3d9::ReadSurfaceDepth(depth, x, y));
        }
        counted[threads - 1] = device->raster().stats;
        counted[threads - 1].pixels -= start.pixels;
        counted[threads - 1].triangles -= start.triangles;
    }
    EXPECT_GT(counted[0].pixels, 100000u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(frames[i].colour.pixels == frames[0].colour.pixels) << i + 1 << " threads changed the colours";
        EXPECT_TRUE(frames[i].depth == frames[0].depth) << i + 1 << " threads changed the depths";
        EXPECT_EQ(counted[i].pixels, counted[0].pixels) << i + 1;
        EXPECT_EQ(counted[i].triangles, counted[0].triangles) << i + 1;
    }
    qfd3d9::DeviceSetRasterThreads(device_, 1);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetRenderTarget(0, oldTarget);
    device_->SetDepthStencilSurface(oldDepth);
    oldTarget->Release();
    oldDepth->Release();
    depth->Release();
    target->Release();
}

// A long list's runs that come out not worth splitting leave the next ones
// unweighed on the calling thread, in stretches of 1, 2, 4, then 8 runs,
// and a split run starts the stretches again from one. Runs of 64 specks
// (S) and of 64 triangles each half a 512 x 512 target (L), on two threads.
TEST_F(D3D9RasterThreads, ListRunsOfSmallTrianglesAreWeighedInGrowingStretches) {
    const BoundTarget bound(device_, 512, 512, false);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    qfd3d9::DeviceSetRasterThreads(device_, 2);
    auto* device = dynamic_cast<qfd3d9::Device*>(device_);
    device->raster().pace = false;  // the counts, not the machine's load
    device_->SetFVF(kScreenFvf);
    struct Case {
        const char* runs;
        unsigned long long weighed, bands;
    };
    const Case cases[] = {
        {"SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS", 7, 0},  // runs 0, 2, 5, 10, 19, 28, 37
        {"SSSSSLSSL", 5, 4},                                 // 0, 2, 5 (split), 6, 8 (split)
        {"LLLL", 4, 8},
    };
    for (const Case& c : cases) {
        std::vector<ScreenVertex> v;
        for (const char* r = c.runs; *r != 0; ++r) {
            for (int i = 0; i < 64; ++i) {
                const float x = static_cast<float>(i * 37 % 500), y = static_cast<float>(i * 91 % 500);
                const float d = *r == 'L' ? 512.0f : 3.0f;
                if (*r == 'L') {
                    v.push_back({0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0});
                    v.push_back({d, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0});
                    v.push_back({0, d, 0.5f, 1, 0xFFFFFFFF, 0, 0});
                } else {
                    v.push_back({x, y, 0.5f, 1, 0xFFFFFFFF, 0, 0});
                    v.push_back({x + d, y, 0.5f, 1, 0xFFFFFFFF, 0, 0});
                    v.push_back({x, y + d, 0.5f, 1, 0xFFFFFFFF, 0, 0});
                }
            }
        }
        const unsigned long long weighed = device->raster().weighedRuns, bands = device->raster().threadedBands;
        device_->BeginScene();
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(),
                                           sizeof(ScreenVertex)),
                  D3D_OK);
        device_->EndScene();
        EXPECT_EQ(device->raster().weighedRuns - weighed, c.weighed) << c.runs;
        EXPECT_EQ(device->raster().threadedBands - bands, c.bands) << c.runs;
    }
    qfd3d9::DeviceSetRasterThreads(device_, 1);
}

// A one-thread device draws an unindexed list in runs of primitives, each
// run's vertices transformed just before it is drawn: the frame and the
// counts of the whole draw (the same vertices through an index list, which
// draws them whole). Lit, two texture stages (the second through a remapped
// set, the first wrapped), triangles through the near plane and past the
// guard band, counts that end inside a run; points, lines and triangles.
TEST_F(D3D9RasterThreads, ListsDrawnInRunsGiveTheWholeDrawsFrame) {
    struct Lit {
        float x, y, z, nx, ny, nz, u0, v0, u1, v1;
    };
    std::vector<D3DCOLOR> texels(16 * 16);
    for (UINT i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | (i * 37u & 0xFFu) << 16 | (i * 11u & 0xFFu) << 8;
    IDirect3DTexture9* texture = MakeTexture(16, 16, texels);
    device_->SetTexture(0, texture);
    device_->SetTexture(1, texture);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADDSIGNED);
    device_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetRenderState(D3DRS_WRAP0, D3DWRAPCOORD_0);
    LitWarmScene(0.3f);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
    unsigned seed = 777;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    // Mostly in view; every ninth vertex behind the camera or far to the side.
    std::vector<Lit> vertices;
    for (int i = 0; i < 3 * 200; ++i) {
        const bool stray = i % 9 == 4;
        const float z = stray ? -2.0f + 300.0f * next() * (i % 2) : 2.0f + 8.0f * next();
        vertices.push_back({(next() - 0.5f) * z * (stray ? 40.0f : 2.2f), (next() - 0.5f) * z * 2.2f, z, next() - 0.5f,
                            next() - 0.5f, -1, next() * 3 - 1, next() * 3 - 1, next() * 2, next() * 2});
    }
    std::vector<WORD> indices(vertices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<WORD>(i);
    auto* device = dynamic_cast<qfd3d9::Device*>(device_);
    qfd3d9::DeviceSetRasterThreads(device_, 1);
    struct Case {
        D3DPRIMITIVETYPE type;
        UINT count;
    };
    const Case cases[] = {{D3DPT_TRIANGLELIST, 200}, {D3DPT_TRIANGLELIST, 129}, {D3DPT_TRIANGLELIST, 65},
                          {D3DPT_LINELIST, 300},     {D3DPT_POINTLIST, 600},     {D3DPT_POINTLIST, 64}};
    for (const Case& c : cases) {
        qfd3d9::Image frames[2];
        qfd3d9::RasterStats counted[2];
        for (int pass = 0; pass < 2; ++pass) {
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            const qfd3d9::RasterStats start = device->raster().stats;
            device_->BeginScene();
            // Another batch first, so that no record of the draw under test
            // can be left over from an earlier draw.
            std::vector<Lit> other = vertices;
            for (Lit& v : other) v.u0 += 0.5f, v.u1 -= 0.25f, v.nx = -v.nx;
            device_->DrawPrimitiveUP(c.type, c.count, other.data(), sizeof(Lit));
            if (pass == 0) {
                device_->DrawPrimitiveUP(c.type, c.count, vertices.data(), sizeof(Lit));
            } else {
                device_->DrawIndexedPrimitiveUP(c.type, 0, static_cast<UINT>(vertices.size()), c.count, indices.data(),
                                                D3DFMT_INDEX16, vertices.data(), sizeof(Lit));
            }
            device_->EndScene();
            frames[pass] = Frame();
            counted[pass] = device->raster().stats;
            counted[pass].pixels -= start.pixels;
            counted[pass].triangles -= start.triangles;
        }
        EXPECT_TRUE(frames[0].pixels == frames[1].pixels) << c.type << " " << c.count;
        EXPECT_EQ(counted[0].pixels, counted[1].pixels) << c.type << " " << c.count;
        EXPECT_EQ(counted[0].triangles, counted[1].triangles) << c.type << " " << c.count;
        int lit = 0;
        for (D3DCOLOR p : frames[0].pixels) lit += (p & 0xFFFFFF) != 0 ? 1 : 0;
        EXPECT_GT(lit, c.type == D3DPT_TRIANGLELIST ? 400 : 30) << c.type << " " << c.count;
    }
    device_->SetTexture(0, nullptr);
    device_->SetTexture(1, nullptr);
    texture->Release();
}

// A stage whose coordinates come from another set, or are generated, gets
// its own coordinates whatever the draw before left in the vertex records:
// after a draw through all eight stages the frame is the same whatever that
// draw's coordinates were, and a stage reading set 2 draws what it draws
// reading the same coordinates from set 0. The first stage and the last;
// lists long enough to be drawn in runs, and short ones.
TEST_F(D3D9RasterThreads, StagesGetTheirOwnCoordinatesWhateverTheDrawBeforeLeft) {
    struct V {
        float x, y, z;
        float t[3][2];
    };
    std::vector<D3DCOLOR> texels(16 * 16);
    for (UINT i = 0; i < texels.size(); ++i) {
        texels[i] = 0xFF000000u | (i * 37u & 0xFFu) << 16 | (i * 11u & 0xFFu) << 8 | (i * 3u & 0xFFu);
    }
    IDirect3DTexture9* texture = MakeTexture(16, 16, texels);
    SetPerspective(1.0f, 50.0f, 1.0f);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX3);
    qfd3d9::DeviceSetRasterThreads(device_, 1);
    unsigned seed = 4242;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    std::vector<V> vertices(3 * 70);
    for (V& v : vertices) {
        const float z = 2.0f + 8.0f * next();
        v = V{(next() - 0.5f) * z * 2.2f, (next() - 0.5f) * z * 2.2f, z, {}};
        for (auto& t : v.t) t[0] = next() * 3 - 1, t[1] = next() * 3 - 1;
    }
    auto draw = [&](UINT count, const std::vector<V>& v) {
        device_->BeginScene();
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count, v.data(), sizeof(V));
        device_->EndScene();
    };
    // Every stage samples, through sets 0, 1, 2, 0, ..., each set holding
    // coordinates of its own.
    auto drawBefore = [&](float k) {
        std::vector<V> other = vertices;
        for (V& v : other) {
            for (int s = 0; s < 3; ++s) v.t[s][0] = k * static_cast<float>(s + 1), v.t[s][1] = -k;
        }
        for (DWORD i = 0; i < 8; ++i) {
            device_->SetTexture(i, texture);
            device_->SetTextureStageState(i, D3DTSS_COLOROP, D3DTOP_MODULATE);
            device_->SetTextureStageState(i, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device_->SetTextureStageState(i, D3DTSS_COLORARG2, i == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
            device_->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, i % 3);
        }
        draw(70, other);
    };
    // Stage `stage` alone samples, through `index`; the stages before it
    // pass the diffuse colour on.
    auto stages = [&](DWORD stage, DWORD index) {
        for (DWORD i = 0; i < 8; ++i) {
            device_->SetTexture(i, i == stage ? texture : nullptr);
            device_->SetTextureStageState(i, D3DTSS_COLOROP,
                                          i == stage ? D3DTOP_MODULATE : i < stage ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
            device_->SetTextureStageState(i, D3DTSS_COLORARG1,
                                          i == stage ? D3DTA_TEXTURE : i == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
            device_->SetTextureStageState(i, D3DTSS_COLORARG2, i == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
            device_->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, i == stage ? index : i);
        }
    };
    struct Case {
        DWORD stage;
        DWORD index;  // its TEXCOORDINDEX
        UINT count;
    };
    const DWORD position = 1 | D3DTSS_TCI_CAMERASPACEPOSITION;
    const Case cases[] = {{0, 2, 70}, {0, 2, 10}, {0, position, 70}, {0, position, 10}, {7, 2, 70}, {7, 2, 10}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.stage) + " " + std::to_string(c.index) + " " + std::to_string(c.count);
        qfd3d9::Image frames[2];
        for (int pass = 0; pass < 2; ++pass) {
            drawBefore(pass == 0 ? 0.3f : 0.71f);
            stages(c.stage, c.index);
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            draw(c.count, vertices);
            frames[pass] = Frame();
        }
        EXPECT_TRUE(frames[0].pixels == frames[1].pixels) << what;
        std::vector<D3DCOLOR> colours(frames[0].pixels.begin(), frames[0].pixels.end());
        std::sort(colours.begin(), colours.end());
        EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 8) << what;
        if (c.index == 2) {
            std::vector<V> moved = vertices;
            for (V& v : moved) v.t[0][0] = v.t[2][0], v.t[0][1] = v.t[2][1];
            stages(c.stage, 0);
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            draw(c.count, moved);
            EXPECT_TRUE(Frame().pixels == frames[0].pixels) << what;
        }
    }
    stages(0, 0);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTexture(0, nullptr);
    texture->Release();
}

// Cube maps decode their faces when a pixel first reads them, so a large
// cube-mapped draw stays on the calling thread (workers would decode the
// same face at once); a 2D texture of the same draw is split. Both give
// the frame of one thread.
TEST_F(D3D9RasterThreads, CubeMappedDrawsStayOnOneThread) {
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(kBig, kBig, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* oldTarget = nullptr;
    IDirect3DSurface9* oldDepth = nullptr;
    device_->GetRenderTarget(0, &oldTarget);
    device_->GetDepthStencilSurface(&oldDepth);
    device_->SetRenderTarget(0, target);
    device_->SetDepthStencilSurface(nullptr);  // the device's is smaller
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device_->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    IDirect3DTexture9* flat = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &flat, nullptr), D3D_OK);
    for (UINT f = 0; f < 7; ++f) {
        D3DLOCKED_RECT lr;
        if (f < 6) {
            ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, 0), D3D_OK);
        } else {
            ASSERT_EQ(flat->LockRect(0, &lr, nullptr, 0), D3D_OK);
        }
        for (UINT y = 0; y < 8; ++y) {
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
            for (UINT x = 0; x < 8; ++x) row[x] = 0xFF000000u | (f * 40) << 16 | (x * 30) << 8 | y * 30;
        }
        if (f < 6) {
            cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
        } else {
            flat->UnlockRect(0);
        }
    }
    struct V {
        float x, y, z, rhw;
        float s, t, r;
    };
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // One stripe per face, its directions spread over the face.
    const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<V> stripes;
    for (int f = 0; f < 6; ++f) {
        const float* a = axes[f];
        // Two directions across the face: (a.y, a.z, a.x) and (a.z, a.x, a.y).
        const float s[3] = {a[1], a[2], a[0]}, t[3] = {a[2], a[0], a[1]};
        auto corner = [&](float x, float y, float ds, float dt) {
            return V{x, y, 0.5f, 1, a[0] + 0.9f * (ds * s[0] + dt * t[0]), a[1] + 0.9f * (ds * s[1] + dt * t[1]),
                     a[2] + 0.9f * (ds * s[2] + dt * t[2])};
        };
        const float x0 = static_cast<float>(kBig) * static_cast<float>(f) / 6.0f;
        const float x1 = static_cast<float>(kBig) * static_cast<float>(f + 1) / 6.0f, y1 = static_cast<float>(kBig);
        const V c[4] = {corner(x0, 0, -1, -1), corner(x1, 0, 1, -1), corner(x0, y1, -1, 1), corner(x1, y1, 1, 1)};
        for (int i : {0, 1, 2, 2, 1, 3}) stripes.push_back(c[i]);
    }
    auto* device = dynamic_cast<qfd3d9::Device*>(device_);
    device->raster().pace = false;  // the counts, not the machine's load
    for (const bool isCube : {true, false}) {
        qfd3d9::Image frames[2];
        for (int pass = 0; pass < 2; ++pass) {
            qfd3d9::DeviceSetRasterThreads(device_, pass == 0 ? 1 : 4);
            device_->SetTexture(0, isCube ? static_cast<IDirect3DBaseTexture9*>(cube) : flat);
            // Changed content: the cube's faces decode again during the draw.
            D3DLOCKED_RECT lr;
            ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &lr, nullptr, 0), D3D_OK);
            cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0);
            device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            const unsigned long long split = device->raster().threadedDraws;
            device_->BeginScene();
            EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, stripes.data(), sizeof(V)), D3D_OK);
            device_->EndScene();
            EXPECT_EQ(device->raster().threadedDraws - split, pass == 1 && !isCube ? 1u : 0u) << isCube;
            frames[pass] = qfd3d9::ReadSurface(target);
        }
        EXPECT_TRUE(frames[0].pixels == frames[1].pixels) << isCube;
        if (isCube) {
            // Every face shows.
            bool seen[6] = {};
            for (D3DCOLOR c : frames[0].pixels) seen[std::min<DWORD>(((c >> 16) & 0xFF) / 40, 5)] = true;
            for (int f = 0; f < 6; ++f) EXPECT_TRUE(seen[f]) << f;
        }
    }
    qfd3d9::DeviceSetRasterThreads(device_, 1);
    device_->SetTexture(0, nullptr);
    device_->SetRenderTarget(0, oldTarget);
    device_->SetDepthStencilSurface(oldDepth);
    oldTarget->Release();
    oldDepth->Release();
    flat->Release();
    cube->Release();
    target->Release();
}

}  // namespace
