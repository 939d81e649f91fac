// The rasteriser against broken geometry: NaN and infinite coordinates,
// huge and degenerate triangles, vertices behind the eye and far out in the
// guard band, odd vertex strides and misaligned vertex memory, under every
// primitive type and through the specialised and the generic spans. Nothing
// may be drawn outside the viewport and nothing may read or write outside
// the surfaces (the sanitizers watch).
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tests/platform/d3d9/d3d9_raster_fixture.h"

namespace {

class D3D9RasterBadInput : public D3D9RasterFixture {
protected:
    // Values that break naive arithmetic, mixed with ordinary ones.
    static float Nasty(std::mt19937& r, float ordinaryLow, float ordinaryHigh) {
        static const float kValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        1e30f, -1e30f, 5e6f, -5e6f, 4194303.0f, -4194303.0f, 65536.5f,
                                        -0.0f, 0.0f, 1e-30f, -1e-30f, 1e-7f, std::numeric_limits<float>::max()};
        const unsigned pick = r() % 48;
        if (pick < std::size(kValues)) return kValues[pick];
        return std::uniform_real_distribution<float>(ordinaryLow, ordinaryHigh)(r);
    }

    // Every state set-up a draw may take: specialised spans (textured or not,
    // wrapped or clamped, depth LESS), the generic span with blending, fog,
    // alpha test and stencil, mipmapped sampling with screen derivatives,
    // border and mirror addressing, point sprites.
    void SetUpStates(int variant, IDirect3DTexture9* texture) {
        device_->SetTexture(0, variant % 2 == 0 ? texture : nullptr);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, variant % 3 == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, variant % 4 == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR);
        device_->SetSamplerState(0, D3DSAMP_MIPFILTER, variant % 4 == 1 ? D3DTEXF_LINEAR : D3DTEXF_NONE);
        const DWORD modes[] = {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR, D3DTADDRESS_BORDER,
                               D3DTADDRESS_MIRRORONCE};
        device_->SetSamplerState(0, D3DSAMP_ADDRESSU, modes[variant % 5]);
        device_->SetSamplerState(0, D3DSAMP_ADDRESSV, modes[(variant / 5) % 5]);
        const bool generic = variant % 5 == 3;
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, generic);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device_->SetRenderState(D3DRS_FOGENABLE, variant % 7 == 2);
        device_->SetRenderState(D3DRS_FOGTABLEMODE, variant % 2 == 0 ? D3DFOG_EXP2 : D3DFOG_LINEAR);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, variant % 6 == 4);
        device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        device_->SetRenderState(D3DRS_STENCILENABLE, variant % 8 == 5);
        device_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
        device_->SetRenderState(D3DRS_ZFUNC, variant % 3 == 1 ? D3DCMP_LESS : D3DCMP_LESSEQUAL);
        device_->SetRenderState(D3DRS_SHADEMODE, variant % 9 == 7 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
        device_->SetRenderState(D3DRS_POINTSPRITEENABLE, variant % 4 == 2);
        device_->SetRenderState(D3DRS_CLIPPING, variant % 2);
    }

    // Back buffer cleared to a sentinel, a viewport inside it; afterwards
    // every pixel outside the viewport must still hold the sentinel.
    static constexpr D3DCOLOR kSentinel = 0xFF123456;
    static constexpr DWORD kVpX = 9, kVpY = 7, kVpW = 37, kVpH = 41;

    void ClearAndRestrict() {
        D3DVIEWPORT9 whole{0, 0, kSize, kSize, 0, 1};
        device_->SetViewport(&whole);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kSentinel, 1.0f, 0);
        D3DVIEWPORT9 part{kVpX, kVpY, kVpW, kVpH, 0.25f, 0.75f};
        ASSERT_EQ(device_->SetViewport(&part), D3D_OK);
    }

    void ExpectOutsideUntouched(const char* what) {
        const qfd3d9::Image frame = Frame();
        int touched = 0;
        for (UINT y = 0; y < kSize; ++y) {
            for (UINT x = 0; x < kSize; ++x) {
                const bool inside = x >= kVpX && x < kVpX + kVpW && y >= kVpY && y < kVpY + kVpH;
                if (!inside && frame.at(x, y) != kSentinel) ++touched;
            }
        }
        EXPECT_EQ(touched, 0) << what;
    }
};

TEST_F(D3D9RasterBadInput, BrokenScreenVerticesStayInsideTheViewport) {
    std::vector<D3DCOLOR> texels(16 * 16);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = 0x80000000u | static_cast<DWORD>(i * 0x010101);
    IDirect3DTexture9* texture = MakeTexture(16, 16, texels, 0);
    std::mt19937 r(1);
    const D3DPRIMITIVETYPE types[] = {D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN,
                                      D3DPT_LINELIST, D3DPT_LINESTRIP, D3DPT_POINTLIST};
    for (int variant = 0; variant < 60; ++variant) {
        ClearAndRestrict();
        SetUpStates(variant, texture);
        std::vector<ScreenVertex> v(60);
        for (ScreenVertex& s : v) {
            s = {Nasty(r, -20, 84), Nasty(r, -20, 84), Nasty(r, -0.5f, 1.5f), Nasty(r, 0.01f, 4),
                 static_cast<D3DCOLOR>(r()), Nasty(r, -3, 3), Nasty(r, -3, 3)};
        }
        const D3DPRIMITIVETYPE type = types[variant % std::size(types)];
        const UINT count = type == D3DPT_TRIANGLELIST ? 20 : type == D3DPT_LINELIST ? 30
                           : type == D3DPT_POINTLIST ? 60 : type == D3DPT_LINESTRIP ? 59 : 58;
        DrawScreen(type, count, v.data());
        ExpectOutsideUntouched("screen vertices");
    }
    device_->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(D3D9RasterBadInput, BrokenWorldVerticesStayInsideTheViewport) {
    std::vector<D3DCOLOR> texels(8 * 8, 0xFF80FF80u);
    IDirect3DTexture9* texture = MakeTexture(8, 8, texels, 0);
    SetPerspective(0.5f, 100.0f, 1.0f);
    device_->SetRenderState(D3DRS_LIGHTING, TRUE);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 1};
    light.Range = 50;
    light.Attenuation1 = 0.1f;
    device_->SetLight(0, &light);
    device_->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    device_->SetMaterial(&material);
    struct World {
        float x, y, z, nx, ny, nz, u, v;
    };
    std::mt19937 r(2);
    const D3DPRIMITIVETYPE types[] = {D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN,
                                      D3DPT_LINELIST, D3DPT_LINESTRIP, D3DPT_POINTLIST};
    for (int variant = 0; variant < 60; ++variant) {
        ClearAndRestrict();
        SetUpStates(variant, texture);
        std::vector<World> v(60);
        for (World& w : v) {
            // Around the eye: in front, behind, on the eye plane and far out
            // sideways (beyond the guard band).
            w = {Nasty(r, -30, 30), Nasty(r, -30, 30), Nasty(r, -5, 60), Nasty(r, -1, 1), Nasty(r, -1, 1),
                 Nasty(r, -1, 1), Nasty(r, -3, 3), Nasty(r, -3, 3)};
        }
        // Odd strides and misaligned memory: each vertex starts one byte
        // further into a 33-byte record.
        const UINT stride = sizeof(World) + 1;
        std::vector<BYTE> bytes(1 + v.size() * stride);
        for (std::size_t i = 0; i < v.size(); ++i) std::memcpy(&bytes[1 + i * stride], &v[i], sizeof(World));
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        const D3DPRIMITIVETYPE type = types[variant % std::size(types)];
        const UINT count = type == D3DPT_TRIANGLELIST ? 20 : type == D3DPT_LINELIST ? 30
                           : type == D3DPT_POINTLIST ? 60 : type == D3DPT_LINESTRIP ? 59 : 58;
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        EXPECT_EQ(device_->DrawPrimitiveUP(type, count, &bytes[1], stride), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        ExpectOutsideUntouched("world vertices");
    }
    device_->SetTexture(0, nullptr);
    texture->Release();
}

// Degenerate shapes draw nothing (or only their own pixels) and a
// triangle far larger than the target fills exactly the viewport.
TEST_F(D3D9RasterBadInput, DegenerateAndHugeTriangles) {
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    ClearAndRestrict();
    const ScreenVertex degenerate[] = {
        {20, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {20, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {20, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0},
        {10, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {20, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {30, 30, 0.5f, 1, 0xFFFFFFFF, 0, 0},
        {10, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {10.01f, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0},
        {10, 10.01f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    DrawScreen(D3DPT_TRIANGLELIST, 3, degenerate);
    const qfd3d9::Image after = Frame();
    for (UINT i = 0; i < after.pixels.size(); ++i) ASSERT_EQ(after.pixels[i], kSentinel) << i;
    const ScreenVertex huge[] = {{-4000000, -4000000, 0.5f, 1, 0xFF00FF00, 0, 0},
                                 {4000000, -4000000, 0.5f, 1, 0xFF00FF00, 0, 0},
                                 {0, 4000000, 0.5f, 1, 0xFF00FF00, 0, 0}};
    DrawScreen(D3DPT_TRIANGLELIST, 1, huge);
    ExpectOutsideUntouched("huge triangle");
    const qfd3d9::Image frame = Frame();
    EXPECT_EQ(frame.at(kVpX, kVpY), 0xFF00FF00u);
    EXPECT_EQ(frame.at(kVpX + kVpW - 1, kVpY + kVpH - 1), 0xFF00FF00u);
}

// A zero-sized or out-of-target viewport is refused and the old one kept.
TEST_F(D3D9RasterBadInput, EmptyOrOutsideViewportsAreRefused) {
    ClearAndRestrict();
    const D3DVIEWPORT9 refused[] = {{0, 0, 0, 10, 0, 1}, {0, 0, 10, 0, 0, 1}, {60, 0, 10, 10, 0, 1},
                                    {0, 0xFFFFFFF0u, 10, 0x20, 0, 1}, {0, 0, 10, 10, 0.5f, 2.0f}};
    for (const D3DVIEWPORT9& vp : refused) {
        EXPECT_EQ(device_->SetViewport(&vp), D3DERR_INVALIDCALL) << vp.X << "," << vp.Y << " " << vp.Width;
    }
    D3DVIEWPORT9 nanDepth{0, 0, 10, 10, std::numeric_limits<float>::quiet_NaN(), 1};
    EXPECT_EQ(device_->SetViewport(&nanDepth), D3DERR_INVALIDCALL);
    D3DVIEWPORT9 kept{};
    device_->GetViewport(&kept);
    EXPECT_EQ(kept.X, kVpX);
    EXPECT_EQ(kept.Width, kVpW);
}

}  // namespace
