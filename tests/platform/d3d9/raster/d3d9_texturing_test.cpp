// Texturing: addressing on a checker, filters, mip selection, palettes,
// DXT, cube maps, the stage combiner, decoded copies that follow changes,
// and device behaviours around textures.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/d3d9/device/device.h"
#include "platform/d3d9/raster/decoded_texture.h"
#include "platform/d3d9/resources/texture.h"
#include "tests/platform/d3d9/d3d9_raster_fixture.h"

namespace {

class D3D9Texturing : public D3D9RasterFixture {
protected:
    void SetUp() override {
        D3D9RasterFixture::SetUp();
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        Modulate(0);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    void Modulate(DWORD stage) {
        device_->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device_->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device_->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }
    // A 64x64 texture whose seven levels each have one of `colours`, so the
    // colour on screen names the level sampled.
    static constexpr D3DCOLOR colours[7] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                            0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF};
    void MakeColouredMips(IDirect3DTexture9** out) {
        ASSERT_EQ(device_->CreateTexture(64, 64, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, out, nullptr), D3D_OK);
        ASSERT_EQ((*out)->GetLevelCount(), 7u);
        for (UINT l = 0; l < 7; ++l) FillLevel(*out, l, colours[l]);
    }
    static void FillLevel(IDirect3DTexture9* t, UINT level, D3DCOLOR c) {
        EditLevelTexels(t, level, [c](UINT, UINT, UINT, DWORD* texel) { *texel = c; });
    }
};

int Wrap(int i, int n) { return ((i % n) + n) % n; }

TEST_F(D3D9Texturing, AddressModesOnAChecker) {
    const D3DCOLOR black = 0xFF000000, white = 0xFFFFFFFF, red = 0xFFFF0000;
    IDirect3DTexture9* checker = MakeTexture(2, 2, {black, white, white, black});
    device_->SetTexture(0, checker);
    device_->SetSamplerState(0, D3DSAMP_BORDERCOLOR, red);
    struct Case {
        DWORD mode;
        int (*texel)(int);
    };
    const Case cases[] = {
        {D3DTADDRESS_WRAP, [](int i) { return Wrap(i, 2); }},
        {D3DTADDRESS_MIRROR, [](int i) { const int m = Wrap(i, 4); return m < 2 ? m : 3 - m; }},
        {D3DTADDRESS_CLAMP, [](int i) { return i < 0 ? 0 : i > 1 ? 1 : i; }},
        {D3DTADDRESS_BORDER, [](int i) { return i < 0 || i > 1 ? -1 : i; }},
    };
    for (const Case& c : cases) {
        device_->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
        device_->SetSamplerState(0, D3DSAMP_ADDRESSV, c.mode);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // u and v run from -1 to 3 across 32 pixels: 4 pixels per texel.
        Quad(0, 0, 32, 32, 0.5f, 0xFFFFFFFF, -1, -1, 3, 3);
        const qfd3d9::Image frame = Frame();
        for (int y = 0; y < 32; y += 3) {
            for (int x = 0; x < 32; x += 3) {
                // Pixel centre (x, y) maps to u = -1 + x / 8; texel floor(2u).
                const int tx = c.texel(static_cast<int>(std::floor(2.0f * (-1.0f + x / 8.0f))));
                const int ty = c.texel(static_cast<int>(std::floor(2.0f * (-1.0f + y / 8.0f))));
                const D3DCOLOR want = tx < 0 || ty < 0 ? red : ((tx + ty) % 2 == 0 ? black : white);
                ASSERT_EQ(frame.at(x, y), want) << "mode " << c.mode << " at " << x << "," << y;
            }
        }
    }
    checker->Release();
}

TEST_F(D3D9Texturing, LinearFilterBlendsNeighbouringTexels) {
    IDirect3DTexture9* t = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
    device_->SetTexture(0, t);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    // 16 pixels across the two texels: pixel x samples u = x / 16.
    Quad(0, 0, 16, 4, 0.5f, 0xFFFFFFFF);
    const qfd3d9::Image frame = Frame();
    EXPECT_EQ(frame.at(0, 1) & 0xFF, 0u);    // clamped at the first texel centre
    EXPECT_EQ(frame.at(8, 1) & 0xFF, 128u);  // midway between the centres
    EXPECT_EQ(frame.at(12, 1) & 0xFF, 255u);
    EXPECT_NEAR(static_cast<int>(frame.at(6, 1) & 0xFF), 64, 1);
    t->Release();
}

TEST_F(D3D9Texturing, MipLevelFollowsTheScreenSize) {
    IDirect3DTexture9* t = nullptr;
    MakeColouredMips(&t);
    if (HasFatalFailure()) return;
    device_->SetTexture(0, t);
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // 64 texels over 16 pixels: 4 texels a pixel, level 2.
    Quad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    Quad(32, 0, 64, 32, 0.5f, 0xFFFFFFFF);  // 2 texels a pixel: level 1
    qfd3d9::Image frame = Frame();
    EXPECT_EQ(frame.at(8, 8), colours[2]);
    EXPECT_EQ(frame.at(48, 16), colours[1]);

    // A floor receding into the distance: farther rows pick smaller levels.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    struct World {
        float x, y, z, u, v;
    };
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    SetPerspective(0.5f, 100.0f, 1.0f);
    const World floor[4] = {{-4, -1, 1, 0, 0}, {4, -1, 1, 8, 0}, {-4, -1, 60, 0, 60}, {4, -1, 60, 8, 60}};
    device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, floor, sizeof(World)), D3D_OK);
    device_->EndScene();
    frame = Frame();
    int previous = -1, levelsSeen = 0;
    for (int y = 63; y >= 33; --y) {
        int level = -1;
        for (int l = 0; l < 7; ++l) {
            if (frame.at(32, y) == colours[l]) level = l;
        }
        if (level < 0) continue;
        EXPECT_GE(level, previous) << "row " << y;
        if (level > previous) ++levelsSeen;
        previous = level;
    }
    EXPECT_GE(levelsSeen, 3);
    t->Release();
}

// D3DSAMP_MAXMIPLEVEL and SetLOD name the most detailed level sampling may
// use: the less detailed of the two and the level the screen size asks for
// wins; a magnified texture shows that base level.
TEST_F(D3D9Texturing, MaxMipLevelAndSetLodLimitTheMostDetailedLevel) {
    IDirect3DTexture9* t = nullptr;
    MakeColouredMips(&t);
    if (HasFatalFailure()) return;
    device_->SetTexture(0, t);
    struct Case {
        DWORD mipFilter, maxMipLevel, lod;
        int minified, magnified;  // levels seen at 4 texels a pixel and at 1/2 texel a pixel
    };
    const Case cases[] = {
        {D3DTEXF_POINT, 0, 0, 2, 0},  {D3DTEXF_POINT, 1, 0, 2, 1},  {D3DTEXF_POINT, 3, 0, 3, 3},
        {D3DTEXF_POINT, 0, 4, 4, 4},  {D3DTEXF_POINT, 5, 4, 5, 5},  {D3DTEXF_POINT, 9, 0, 6, 6},
        {D3DTEXF_LINEAR, 3, 0, 3, 3}, {D3DTEXF_LINEAR, 0, 5, 5, 5}, {D3DTEXF_NONE, 2, 0, 2, 2},
    };
    for (const Case& c : cases) {
        device_->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
        device_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.maxMipLevel);
        t->SetLOD(c.lod);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Quad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);                         // 4 texels a pixel: level 2
        Quad(32, 0, 64, 32, 0.5f, 0xFFFFFFFF, 0, 0, 0.25f, 0.25f);    // 16 texels over 32 pixels
        const qfd3d9::Image frame = Frame();
        EXPECT_EQ(frame.at(8, 8), colours[c.minified]) << c.mipFilter << " " << c.maxMipLevel << " " << c.lod;
        EXPECT_EQ(frame.at(48, 16), colours[c.magnified]) << c.mipFilter << " " << c.maxMipLevel << " " << c.lod;
    }
    t->Release();
}

// D3DRS_WRAP0 makes u of set 0 take the short way round: a quad whose u runs
// 0.8 to 0.2 spans the texture's edge (0.8 to 1.2) instead of its middle.
TEST_F(D3D9Texturing, WrapRenderStateTakesTheShortWayRound) {
    const D3DCOLOR a = 0xFFFF0000, b = 0xFF00FF00, c = 0xFF0000FF, d = 0xFFFFFFFF;
    IDirect3DTexture9* t = MakeTexture(4, 1, {a, b, c, d});
    device_->SetTexture(0, t);
    // Pixel x samples u = 0.8 - 0.6 x / 40 unwrapped, 0.8 + 0.4 x / 40 wrapped.
    for (const DWORD wrap : {0ul, static_cast<unsigned long>(D3DWRAPCOORD_0)}) {
        device_->SetRenderState(D3DRS_WRAP0, wrap);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Quad(0, 0, 40, 8, 0.5f, 0xFFFFFFFF, 0.8f, 0, 0.2f, 1);
        const qfd3d9::Image frame = Frame();
        EXPECT_EQ(frame.at(2, 4), d) << wrap;                // u 0.77 or 0.82
        EXPECT_EQ(frame.at(20, 4), wrap != 0 ? a : c) << wrap;  // u 0.5 or 1.0
        EXPECT_EQ(frame.at(30, 4), wrap != 0 ? a : b) << wrap;  // u 0.35 or 1.1
    }
    // Another set's wrap, or V's, leaves set 0's u alone.
    device_->SetRenderState(D3DRS_WRAP0, D3DWRAP_V);
    device_->SetRenderState(D3DRS_WRAP1, D3DWRAP_U);
    Quad(0, 0, 40, 8, 0.5f, 0xFFFFFFFF, 0.8f, 0, 0.2f, 1);
    EXPECT_EQ(Frame().at(20, 4), c);
    device_->SetRenderState(D3DRS_WRAP0, 0);
    device_->SetRenderState(D3DRS_WRAP1, 0);
    t->Release();
}

// Every blend argument of a stage, on a second stage where the four alphas
// differ: diffuse 0.8, current (stage 0's texture alpha times the factor's)
// 0.3, the stage's texture 0.4, the factor 0.5. Alpha operations are shown
// through a third stage that replicates the current alpha into the colour.
TEST_F(D3D9Texturing, EveryBlendArgumentOfAStage) {
    const auto unit = [](DWORD byte) { return static_cast<float>(byte) / 255.0f; };
    const D3DCOLOR diffuse = 0xCC996633, factor = 0x80FFFFFF;  // alpha 0.8; factor alpha 0.5
    IDirect3DTexture9* first = MakeTexture(1, 1, {0x99336699});   // alpha 0.6
    IDirect3DTexture9* second = MakeTexture(1, 1, {0x663366FF});  // alpha 0.4
    device_->SetTexture(0, first);
    device_->SetTexture(1, second);
    device_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    // Stage 0: the diffuse colour, alpha texture times factor.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    const float dA = unit(0xCC), tA = unit(0x66), fA = unit(0x80), cA = unit(0x99) * fA;
    const float texRgb[3] = {unit(0x33), unit(0x66), unit(0xFF)}, curRgb[3] = {unit(0x99), unit(0x66), unit(0x33)};
    struct Op {
        DWORD op;
        float (*blend)(float a1, float a2, float a1Alpha, float dA, float tA, float fA, float cA);
    };
    const Op ops[] = {
        {D3DTOP_BLENDDIFFUSEALPHA, [](float a, float b, float, float d, float, float, float) { return a * d + b * (1 - d); }},
        {D3DTOP_BLENDTEXTUREALPHA, [](float a, float b, float, float, float t, float, float) { return a * t + b * (1 - t); }},
        {D3DTOP_BLENDFACTORALPHA, [](float a, float b, float, float, float, float f, float) { return a * f + b * (1 - f); }},
        {D3DTOP_BLENDCURRENTALPHA, [](float a, float b, float, float, float, float, float c) { return a * c + b * (1 - c); }},
        {D3DTOP_BLENDTEXTUREALPHAPM, [](float a, float b, float, float, float t, float, float) { return a + b * (1 - t); }},
        {D3DTOP_MODULATEALPHA_ADDCOLOR, [](float a, float b, float aa, float, float, float, float) { return a + aa * b; }},
        {D3DTOP_MODULATEINVALPHA_ADDCOLOR, [](float a, float b, float aa, float, float, float, float) { return a + (1 - aa) * b; }},
    };
    for (const Op& op : ops) {
        for (const bool alpha : {false, true}) {
            if (alpha && (op.op == D3DTOP_MODULATEALPHA_ADDCOLOR || op.op == D3DTOP_MODULATEINVALPHA_ADDCOLOR)) continue;
            // Stage 1: arg1 the texture, arg2 the current result.
            device_->SetTextureStageState(1, D3DTSS_COLOROP, alpha ? D3DTOP_SELECTARG2 : op.op);
            device_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
            device_->SetTextureStageState(1, D3DTSS_ALPHAOP, alpha ? op.op : D3DTOP_SELECTARG2);
            device_->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            device_->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            device_->SetTextureStageState(2, D3DTSS_COLOROP, alpha ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
            device_->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE);
            device_->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            device_->SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
            device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            Quad(0, 0, 8, 8, 0.5f, diffuse);
            const D3DCOLOR got = Frame().at(4, 4);
            for (int k = 0; k < 3; ++k) {
                const float want = alpha ? op.blend(tA, cA, tA, dA, tA, fA, cA)
                                         : op.blend(texRgb[k], curRgb[k], tA, dA, tA, fA, cA);
                const int byte = static_cast<int>(std::clamp(want, 0.0f, 1.0f) * 255.0f + 0.5f);
                EXPECT_NEAR(static_cast<int>((got >> (16 - 8 * k)) & 0xFF), byte, 1)
                    << "op " << op.op << (alpha ? " alpha" : " colour") << " channel " << k;
            }
        }
    }
    for (DWORD stage = 1; stage < 3; ++stage) device_->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetTexture(0, nullptr);
    device_->SetTexture(1, nullptr);
    first->Release();
    second->Release();
}

TEST_F(D3D9Texturing, DecodedCopiesFollowChangesAndAutomaticMipsAreLazy) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    FillLevel(t, 0, 0xFF00FF00);
    device_->SetTexture(0, t);
    Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Frame().at(2, 2), 0xFF00FF00u);
    auto* levels = dynamic_cast<qfd3d9::TextureLevels*>(static_cast<IDirect3DBaseTexture9*>(t));
    const unsigned decodes = levels->decoded().decoded->decodes;
    Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(levels->decoded().decoded->decodes, decodes);  // nothing changed: no new decode
    FillLevel(t, 0, 0xFFFF0000);
    Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Frame().at(2, 2), 0xFFFF0000u);
    // Three writes to level 0, one regeneration when next read.
    FillLevel(t, 0, 0xFF0000FF);
    FillLevel(t, 0, 0xFF0000FF);
    EXPECT_EQ(levels->level(0, 2)->readColor(0, 0), 0xFF0000FFu);
    // Linear filtering over a wrapped power-of-two level reads a copy with
    // wrapped edges, which follows changes too.
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Frame().at(2, 2), 0xFF0000FFu);
    FillLevel(t, 0, 0xFF00FF00);
    Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Frame().at(2, 2), 0xFF00FF00u);
    EXPECT_STREQ(dynamic_cast<qfd3d9::Device*>(device_)->raster().pixel.spanName, "fast textured linear");
    // Only the specialised spans read the wrapped copy: the generic span
    // leaves it unmade.
    const std::vector<qfd3d9::DecodedLevel>& decoded = levels->decoded().decoded->level;
    EXPECT_FALSE(decoded[0].wrapped.empty());
    FillLevel(t, 0, 0xFFFF0000);
    // Blending ONE/ZERO through the generic span.
    qfd3d9::RasterForceGenericSpans(true);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Frame().at(2, 2), 0xFFFF0000u);
    EXPECT_STREQ(dynamic_cast<qfd3d9::Device*>(device_)->raster().pixel.spanName, "generic");
    EXPECT_TRUE(decoded[0].wrapped.empty());
    qfd3d9::RasterForceGenericSpans(false);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    t->Release();
}

// Mipmapped spans over broken or extreme perspective (1/w of 0, denormal,
// huge, infinite, NaN or negative; coordinates likewise, and 1/w crossing 0
// between a segment's centre and the triangle's edge): the level of detail
// of every segment falls to a level of the chain, on both span kinds,
// with every filter and address mode, and nothing converts out of range.
TEST_F(D3D9Texturing, MipmappedSpansTakeExtremePerspectiveSafely) {
    IDirect3DTexture9* t = nullptr;
    MakeColouredMips(&t);
    if (HasFatalFailure()) return;
    IDirect3DTexture9* odd = nullptr;
    ASSERT_EQ(device_->CreateTexture(12, 5, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &odd, nullptr), D3D_OK);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const float rhws[] = {0.0f, 1e-40f, 1e-30f, 1e-7f, 1e30f, inf, nan, -1.0f, -1e-7f};
    const float coords[] = {0.5f, -1e30f, inf, nan, 3e9f};
    for (IDirect3DTexture9* texture : {t, odd}) {
        device_->SetTexture(0, texture);
        for (const DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
            for (const DWORD mip : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
                for (const DWORD address : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP}) {
                    for (const bool generic : {false, true}) {
                        device_->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
                        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
                        device_->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
                        device_->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
                        device_->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
                        // Blending ONE/ZERO through the generic span.
                        qfd3d9::RasterForceGenericSpans(generic);
                        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, generic);
                        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
                        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
                        for (const float rhw : rhws) {
                            for (const float c : coords) {
                                // A steep triangle whose 1/w plane crosses 0
                                // just left of its left edge, and one with
                                // the broken values at one corner.
                                const ScreenVertex steep[3] = {{1.7f, 0, 0.5f, 1e-6f, 0xFFFFFFFF, 0, 0},
                                                               {62.3f, 3, 0.5f, 1, 0xFFFFFFFF, c, 1},
                                                               {2.9f, 63, 0.5f, 1, 0xFFFFFFFF, 1, c}};
                                DrawScreen(D3DPT_TRIANGLELIST, 1, steep);
                                const ScreenVertex broken[3] = {{5.2f, 1.1f, 0.5f, rhw, 0xFFFFFFFF, c, -c},
                                                                {60.8f, 9.4f, 0.5f, 0.5f, 0xFFFFFFFF, 2, 0},
                                                                {9.6f, 58.3f, 0.5f, 1, 0xFFFFFFFF, 0, 2}};
                                DrawScreen(D3DPT_TRIANGLELIST, 1, broken);
                                if (HasFatalFailure()) return;
                            }
                        }
                        const std::string span = dynamic_cast<qfd3d9::Device*>(device_)->raster().pixel.spanName;
                        EXPECT_EQ(span == "generic", generic) << span;
                    }
                }
            }
        }
    }
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetTexture(0, nullptr);
    odd->Release();
    t->Release();
}

TEST_F(D3D9Texturing, RenderingIntoATextureIsSeenWhenSampled) {
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* back = nullptr;
    rt->GetSurfaceLevel(0, &level);
    device_->GetRenderTarget(0, &back);
    device_->SetRenderTarget(0, level);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0);
    device_->SetRenderTarget(0, back);
    device_->SetTexture(0, rt);
    Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Frame().at(3, 3), 0xFF112233u);
    // Draw into it (untextured), then sample again.
    device_->SetTexture(0, nullptr);
    device_->SetRenderTarget(0, level);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    Quad(0, 0, 8, 8, 0.5f, 0xFF445566);
    device_->SetRenderTarget(0, back);
    device_->SetTexture(0, rt);
    Modulate(0);
    Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Frame().at(3, 3), 0xFF445566u);
    device_->SetTexture(0, nullptr);
    level->Release();
    back->Release();
    rt->Release();
}

TEST_F(D3D9Texturing, UpdateTextureCopiesEveryLevelAndIsSampled) {
    IDirect3DTexture9* sys = nullptr;
    IDirect3DTexture9* vid = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(device_->CreateTexture(4, 4, 2, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &vid, nullptr),
              D3D_OK);
    FillLevel(sys, 0, 0xFF336699);
    FillLevel(sys, 1, 0xFF996633);
    device_->SetTexture(0, vid);
    Quad(0, 0, 4, 4, 0.5f, 0xFFFFFFFF);  // decodes the (empty) texture
    ASSERT_EQ(device_->UpdateTexture(sys, vid), D3D_OK);
    Quad(0, 0, 4, 4, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Frame().at(1, 1), 0xFF336699u);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(vid->LockRect(1, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<DWORD*>(lr.pBits), 0xFF996633u);
    vid->UnlockRect(1);
    // Mismatched sizes or pools are refused.
    EXPECT_EQ(device_->UpdateTexture(vid, sys), D3DERR_INVALIDCALL);
    device_->SetTexture(0, nullptr);
    sys->Release();
    vid->Release();
}

TEST_F(D3D9Texturing, StagesCombineWithFactorAndSecondTexture) {
    IDirect3DTexture9* a = MakeTexture(1, 1, {0x80808080});
    IDirect3DTexture9* b = MakeTexture(1, 1, {0xFF4080C0});
    device_->SetTexture(0, a);
    device_->SetTexture(1, b);
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF204060);
    // Stage 0: texture x diffuse; stage 1: current + texture; stage 2:
    // current x 2 x tfactor; stage 3: BLENDTEXTUREALPHA is not reached.
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    device_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    device_->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    device_->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device_->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    Quad(0, 0, 4, 4, 0.5f, 0xFF808080);
    const D3DCOLOR c = Frame().at(1, 1);
    auto expect = [](float t0, float t1, float f) {
        const float s0 = t0 * (128 / 255.f);
        const float s1 = std::min(1.0f, s0 + t1);
        return std::min(1.0f, s1 * f * 2) * 255;
    };
    EXPECT_NEAR(static_cast<float>((c >> 16) & 0xFF), expect(128 / 255.f, 0x40 / 255.f, 0x20 / 255.f), 1.01f);
    EXPECT_NEAR(static_cast<float>((c >> 8) & 0xFF), expect(128 / 255.f, 0x80 / 255.f, 0x40 / 255.f), 1.01f);
    EXPECT_NEAR(static_cast<float>(c & 0xFF), expect(128 / 255.f, 0xC0 / 255.f, 0x60 / 255.f), 1.01f);
    // MULTIPLYADD on stage 3: arg0 + arg1 x arg2.
    device_->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
    device_->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_TFACTOR);
    device_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
    Quad(0, 0, 4, 4, 0.5f, 0xFF808080);
    const D3DCOLOR m = Frame().at(1, 1);
    const float s0 = (128 / 255.f) * (128 / 255.f);
    EXPECT_NEAR(static_cast<float>((m >> 16) & 0xFF), (0x20 / 255.f + s0) * 255, 1.01f);
    device_->SetTexture(0, nullptr);
    device_->SetTexture(1, nullptr);
    a->Release();
    b->Release();
}

TEST_F(D3D9Texturing, CubeMapFacesByDirection) {
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device_->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    const D3DCOLOR faceColour[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (UINT f = 0; f < 6; ++f) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = faceColour[f];
        }
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
    }
    device_->SetTexture(0, cube);
    struct V {
        float x, y, z, rhw;
        float s, t, r;
    };
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    const float dirs[6][3] = {{1, 0.1f, 0.2f}, {-1, 0.1f, 0.2f}, {0.1f, 1, 0.2f},
                              {0.1f, -1, 0.2f}, {0.1f, 0.2f, 1}, {0.1f, 0.2f, -1}};
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    for (int f = 0; f < 6; ++f) {
        const float x = 8.0f * f;
        const V q[4] = {{x, 0, 0.5f, 1, dirs[f][0], dirs[f][1], dirs[f][2]},
                        {x + 8, 0, 0.5f, 1, dirs[f][0], dirs[f][1], dirs[f][2]},
                        {x, 8, 0.5f, 1, dirs[f][0], dirs[f][1], dirs[f][2]},
                        {x + 8, 8, 0.5f, 1, dirs[f][0], dirs[f][1], dirs[f][2]}};
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
    }
    device_->EndScene();
    const qfd3d9::Image frame = Frame();
    for (int f = 0; f < 6; ++f) EXPECT_EQ(frame.at(8 * f + 4, 4), faceColour[f]) << f;
    device_->SetTexture(0, nullptr);
    cube->Release();
}

TEST_F(D3D9Texturing, Dxt1BlockDecodes) {
    // Colour 0 pure red (0xF800), colour 1 pure blue (0x001F); indices: row
    // 0 all 0, row 1 all 1, row 2 all 2 (2/3 red + 1/3 blue), row 3 all 3.
    const BYTE block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    D3DCOLOR out[16];
    qfd3d9::DecodeDxt(D3DFMT_DXT1, block, 8, 4, 4, out);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[4], 0xFF0000FFu);
    EXPECT_EQ(out[8], 0xFFAA0055u);
    EXPECT_EQ(out[12], 0xFF5500AAu);
}

}  // namespace

namespace {

// The specialised spans against the generic one: the same scene drawn with
// blending ONE/ZERO through the generic span (forced; the blend changes nothing)
// must match exactly.
class D3D9SpanEquivalence : public D3D9Texturing {};

// Writes colour(level, x, y) into every texel of every level, row by row.
template <typename Colour>
void FillEveryLevel(IDirect3DTexture9* t, Colour colour) {
    EditEveryTexel(t, [&](UINT l, UINT x, UINT y, DWORD* texel) { *texel = colour(l, x, y); });
}

// The largest difference of one channel between two frames of equal size,
// over the low `channels` bytes of each pixel.
int WorstChannelDifference(const qfd3d9::Image& x, const qfd3d9::Image& y, int channels) {
    int worst = 0;
    for (std::size_t i = 0; i < x.pixels.size(); ++i) {
        for (int shift = 0; shift < 8 * channels; shift += 8) {
            const int a = static_cast<int>((x.pixels[i] >> shift) & 0xFF);
            const int b = static_cast<int>((y.pixels[i] >> shift) & 0xFF);
            worst = std::max(worst, std::abs(a - b));
        }
    }
    return worst;
}

TEST_F(D3D9SpanEquivalence, FastSpansMatchTheGenericSpan) {
    std::vector<D3DCOLOR> texels(16 * 16);
    for (int i = 0; i < 256; ++i) texels[i] = 0xFF000000u | static_cast<DWORD>(i * 0x010305 + 0x203040);
    IDirect3DTexture9* t = MakeTexture(16, 16, texels);
    struct Setup {
        bool textured;
        DWORD filter;
        DWORD zfunc;
    };
    const Setup setups[] = {{true, D3DTEXF_POINT, D3DCMP_LESSEQUAL}, {true, D3DTEXF_LINEAR, D3DCMP_LESS},
                            {false, D3DTEXF_POINT, D3DCMP_LESSEQUAL}};
    for (const Setup& setup : setups) {
        qfd3d9::Image images[2];
        for (int pass = 0; pass < 2; ++pass) {
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
            device_->SetRenderState(D3DRS_ZFUNC, setup.zfunc);
            // Blending ONE/ZERO through the generic span.
            qfd3d9::RasterForceGenericSpans(pass == 1);
            device_->SetRenderState(D3DRS_ALPHABLENDENABLE, pass == 1);
            device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
            device_->SetTexture(0, setup.textured ? t : nullptr);
            device_->SetSamplerState(0, D3DSAMP_MAGFILTER, setup.filter);
            device_->SetSamplerState(0, D3DSAMP_MINFILTER, setup.filter);
            // A perspective triangle pair with Gouraud colours.
            const ScreenVertex tri[6] = {
                {3.3f, 2.1f, 0.2f, 1.0f, 0xFFFF8040, 0, 0},  {60.2f, 5.7f, 0.7f, 0.25f, 0xFF40FF80, 3, 0},
                {8.1f, 58.4f, 0.5f, 0.5f, 0xFF8040FF, 0, 2}, {10, 10, 0.4f, 1, 0xFFFFFFFF, 0.5f, 0.5f},
                {50, 20, 0.4f, 1, 0xFF808080, 1.5f, 0.2f},  {30, 60, 0.4f, 1, 0xFF202020, 0.9f, 1.7f}};
            DrawScreen(D3DPT_TRIANGLELIST, 2, tri);
            auto* device = dynamic_cast<qfd3d9::Device*>(device_);
            if (pass == 0) {
                EXPECT_STRNE(device->raster().pixel.spanName, "generic");
            } else {
                EXPECT_STREQ(device->raster().pixel.spanName, "generic");
            }
            images[pass] = Frame();
        }
        const int worst = WorstChannelDifference(images[0], images[1], 3);
        EXPECT_EQ(worst, 0) << "textured=" << setup.textured << " filter " << setup.filter;
    }
    device_->SetTexture(0, nullptr);
    t->Release();
}

// Linear filtering of tiny and narrow textures (levels down to 1 x 1, rows
// or columns of one texel) wrapped or clamped, with and without a linear
// mip filter, over coordinates that repeat the texture several times: the
// fast span reads the same texels as the generic span.
TEST_F(D3D9SpanEquivalence, TinyAndNarrowTexturesFilterAsTheGenericSpan) {
    struct Size {
        UINT width, height;
    };
    const Size sizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {8, 2}, {2, 8}, {16, 4}, {3, 5}};
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    for (const Size& size : sizes) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(device_->CreateTexture(size.width, size.height, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                  D3D_OK);
        // Every texel of every level its own colour.
        DWORD seed = size.width * 131 + size.height;
        FillEveryLevel(t, [&](UINT, UINT, UINT) { return 0xFF000000u | ((seed = seed * 1103515245u + 12345u) >> 8); });
        if (HasFatalFailure()) return;
        device_->SetTexture(0, t);
        for (const DWORD address : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP}) {
            for (const DWORD mip : {D3DTEXF_NONE, D3DTEXF_LINEAR}) {
                device_->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
                device_->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
                device_->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
                qfd3d9::Image images[2];
                for (int pass = 0; pass < 2; ++pass) {
                    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
                    // Blending ONE/ZERO through the generic span.
                    qfd3d9::RasterForceGenericSpans(pass == 1);
                    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, pass == 1);
                    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
                    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
                    const ScreenVertex quad[4] = {{1.3f, 0.6f, 0.5f, 1.0f, 0xFFFFFFFF, -2.3f, -1.7f},
                                                  {63.0f, 2.2f, 0.5f, 0.3f, 0xFFFFFFFF, 3.1f, -1.1f},
                                                  {0.4f, 62.7f, 0.5f, 0.8f, 0xFFFFFFFF, -1.9f, 4.6f},
                                                  {61.8f, 63.5f, 0.5f, 0.2f, 0xFFFFFFFF, 4.2f, 3.3f}};
                    DrawScreen(D3DPT_TRIANGLESTRIP, 2, quad);
                    const std::string span = dynamic_cast<qfd3d9::Device*>(device_)->raster().pixel.spanName;
                    EXPECT_EQ(span == "generic", pass == 1) << span;
                    images[pass] = Frame();
                }
                const int worst = WorstChannelDifference(images[0], images[1], 4);
                EXPECT_EQ(worst, 0) << size.width << "x" << size.height << " address " << address << " mip " << mip;
            }
        }
        device_->SetTexture(0, nullptr);
        t->Release();
    }
}

}  // namespace

namespace {

// The specialised spans against the generic one on mipmapped textures,
// specular and fog: a perspective triangle pair drawn once on the fast path
// and once through the generic span (forced, blending ONE/ZERO), pixel for pixel
// (both take the same integer steps on bytes).
class D3D9MipSpanEquivalence : public D3D9Texturing {
protected:
    // Draws a strip of two triangles with the mip filter on the fast path or
    // through the generic span (forced, blending ONE/ZERO), and reads the frame.
    qfd3d9::Image DrawFloor(const ScreenVertex* floor, DWORD mip, bool generic) {
        device_->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
        // Blending ONE/ZERO through the generic span.
        qfd3d9::RasterForceGenericSpans(generic);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, generic);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        DrawScreen(D3DPT_TRIANGLESTRIP, 2, floor);
        auto* device = dynamic_cast<qfd3d9::Device*>(device_);
        EXPECT_EQ(std::string(device->raster().pixel.spanName) == "generic", generic);
        return Frame();
    }
};

struct LitScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;  // specular alpha: the vertex fog
    float u, v;
};

TEST_F(D3D9MipSpanEquivalence, MipmappedSpecularAndFoggedSpansMatchTheGenericSpan) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    FillEveryLevel(t, [](UINT l, UINT x, UINT y) {
        return 0xFF000000u | ((x * 37 + l * 60) & 0xFF) << 16 | ((y * 23 + l * 90) & 0xFF) << 8 | ((x ^ y) * 9 & 0xFF);
    });
    if (HasFatalFailure()) return;
    struct Setup {
        DWORD filter, mip;
        bool specular, vertexFog, tableFog, textured;
        const char* span;
    };
    const Setup setups[] = {
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, false, false, false, true, "fast textured trilinear"},
        {D3DTEXF_LINEAR, D3DTEXF_POINT, false, false, false, true, "fast textured linear, point mip"},
        {D3DTEXF_POINT, D3DTEXF_POINT, false, false, false, true, "fast textured point, point mip"},
        {D3DTEXF_POINT, D3DTEXF_LINEAR, false, false, false, true, "fast textured point, linear mip"},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, true, false, false, true, "fast textured trilinear"},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, false, true, false, true, "fast textured trilinear"},
        {D3DTEXF_LINEAR, D3DTEXF_NONE, true, true, false, true, "fast textured linear"},
        {D3DTEXF_POINT, D3DTEXF_NONE, true, false, true, false, "fast gouraud"},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, true, false, true, true, "fast textured trilinear"},
    };
    device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF3060A0);
    // Linear table fog over a range, then with start and end equal (no fog
    // nearer than that depth, all fog beyond), within the triangles' depths.
    for (const bool flat : {false, true})
    for (const Setup& setup : setups) {
        if (flat && !setup.tableFog) continue;
        const float fogStart = flat ? 2.0f : 1.0f, fogEnd = flat ? 2.0f : 5.0f;
        device_->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(fogStart));
        device_->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(fogEnd));
        qfd3d9::Image images[2];
        for (int pass = 0; pass < 2; ++pass) {
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
            device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            // Blending ONE/ZERO through the generic span.
            qfd3d9::RasterForceGenericSpans(pass == 1);
            device_->SetRenderState(D3DRS_ALPHABLENDENABLE, pass == 1);
            device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
            device_->SetRenderState(D3DRS_SPECULARENABLE, setup.specular);
            device_->SetRenderState(D3DRS_FOGENABLE, setup.vertexFog || setup.tableFog);
            device_->SetRenderState(D3DRS_FOGTABLEMODE, setup.tableFog ? D3DFOG_LINEAR : D3DFOG_NONE);
            device_->SetTexture(0, setup.textured ? t : nullptr);
            device_->SetSamplerState(0, D3DSAMP_MAGFILTER, setup.filter);
            device_->SetSamplerState(0, D3DSAMP_MINFILTER, setup.filter);
            device_->SetSamplerState(0, D3DSAMP_MIPFILTER, setup.mip);
            // Perspective triangles whose texel steps cross several levels.
            const LitScreenVertex tri[6] = {
                {3.3f, 2.1f, 0.2f, 1.0f, 0xFFFF8040, 0x20406080, 0, 0},
                {60.2f, 5.7f, 0.7f, 0.25f, 0xFF40FF80, 0xFF102030, 9, 0},
                {8.1f, 58.4f, 0.5f, 0.5f, 0xFF8040FF, 0x80504030, 0, 6},
                {10, 10, 0.4f, 0.9f, 0xFFFFFFFF, 0x00000000, 0.5f, 0.5f},
                {50, 20, 0.4f, 0.3f, 0xFF808080, 0xC0FFFFFF, 7.5f, 0.2f},
                {30, 60, 0.4f, 0.6f, 0xFF202020, 0x40804020, 0.9f, 1.7f}};
            device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
            ASSERT_EQ(device_->BeginScene(), D3D_OK);
            ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tri, sizeof(LitScreenVertex)), D3D_OK);
            device_->EndScene();
            auto* device = dynamic_cast<qfd3d9::Device*>(device_);
            EXPECT_STREQ(device->raster().pixel.spanName, pass == 0 ? setup.span : "generic") << setup.span;
            images[pass] = Frame();
        }
        const int worst = WorstChannelDifference(images[0], images[1], 3);
        EXPECT_EQ(worst, 0) << setup.span << " specular " << setup.specular << " fog "
                                          << setup.vertexFog << setup.tableFog << " flat " << flat;
    }
    device_->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device_->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    device_->SetTexture(0, nullptr);
    t->Release();
}

// A receding floor on a texture whose seven levels have distinct colours:
// each pixel shows the level its texel step asks for, computed here from the
// floor's geometry, on the fast path and on the generic path alike; with
// linear mip filtering the two nearest levels mix by the fraction.
TEST_F(D3D9MipSpanEquivalence, MipLevelPerRegionOfARecedingFloor) {
    IDirect3DTexture9* t = nullptr;
    MakeColouredMips(&t);
    if (HasFatalFailure()) return;
    device_->SetTexture(0, t);
    // Top edge far (rhw 0.1), bottom near (rhw 1); v runs 0..8 down (u is
    // constant, so both triangles lie in one plane): v = 8 t / (0.1 + 0.9 t)
    // with t = y / 64.
    const float q0 = 0.1f, q1 = 1.0f, rows = 8.0f;
    const ScreenVertex floor[4] = {{0, 0, 0.5f, q0, 0xFFFFFFFF, 0.5f, 0}, {64, 0, 0.5f, q0, 0xFFFFFFFF, 0.5f, 0},
                                   {0, 64, 0.5f, q1, 0xFFFFFFFF, 0.5f, rows}, {64, 64, 0.5f, q1, 0xFFFFFFFF, 0.5f, rows}};
    for (const DWORD mip : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        for (const bool generic : {false, true}) {
            const qfd3d9::Image frame = DrawFloor(floor, mip, generic);
            int checked = 0, levels = 0, previous = -1;
            for (int y = 0; y < 64; ++y) {
                // Texel steps of level 0 per pixel down the screen (none
                // across); 0 or less magnifies level 0.
                const double q = q0 + (q1 - q0) * y / 64.0;
                const double dvdy = rows * q1 * q0 / (q * q) / 64.0 * 64.0;
                const double lod = std::max(0.0, std::log2(dvdy));
                const D3DCOLOR got = frame.at(32, y);
                if (mip == D3DTEXF_POINT) {
                    const double nearest = std::floor(lod + 0.5);
                    if (std::fabs(lod + 0.5 - nearest) < 0.01) continue;  // on a boundary
                    const int level = static_cast<int>(std::min(nearest, 6.0));
                    EXPECT_EQ(got, colours[level]) << "row " << y << " lod " << lod << (generic ? " generic" : " fast");
                    if (level != previous) ++levels;
                    previous = level;
                } else {
                    const double clamped = std::min(lod, 6.0);
                    const int l0 = static_cast<int>(clamped), l1 = std::min(l0 + 1, 6);
                    const double f = clamped - l0;
                    for (int shift = 0; shift < 24; shift += 8) {
                        const double a = (colours[l0] >> shift) & 0xFF, b = (colours[l1] >> shift) & 0xFF;
                        EXPECT_NEAR(static_cast<double>((got >> shift) & 0xFF), a + (b - a) * f, 3.0)
                            << "row " << y << " lod " << lod << (generic ? " generic" : " fast");
                    }
                }
                ++checked;
            }
            EXPECT_GT(checked, 50);
            if (mip == D3DTEXF_POINT) {
                EXPECT_GE(levels, 6);
            }
        }
    }
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetTexture(0, nullptr);
    t->Release();
}

// The level of detail is taken once per span segment (four pixels of a
// row from a multiple of four), at the segment's centre: on a floor that
// recedes sideways every pixel shows the level of its segment's centre,
// also where that differs from the level of its own position, on both
// paths. The strip's diagonal starts spans in mid-segment.
TEST_F(D3D9MipSpanEquivalence, MipLevelPerRowSegmentOfASidewaysFloor) {
    IDirect3DTexture9* t = nullptr;
    MakeColouredMips(&t);
    if (HasFatalFailure()) return;
    device_->SetTexture(0, t);
    // Left edge far (rhw 0.1), right near (rhw 1); u runs 0..8 across.
    const float q0 = 0.1f, q1 = 1.0f, texels = 8.0f;
    const ScreenVertex floor[4] = {{0, 0, 0.5f, q0, 0xFFFFFFFF, 0, 0.5f},
                                   {64, 0, 0.5f, q1, 0xFFFFFFFF, texels, 0.5f},
                                   {0, 64, 0.5f, q0, 0xFFFFFFFF, 0, 0.5f},
                                   {64, 64, 0.5f, q1, 0xFFFFFFFF, texels, 0.5f}};
    // Texel steps of level 0 per pixel across the screen at x (none down).
    const auto lodAt = [&](double x) {
        const double q = q0 + (q1 - q0) * x / 64.0;
        return std::log2(texels * q1 * q0 / (q * q) / 64.0 * 64.0);
    };
    for (const DWORD mip : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        for (const bool generic : {false, true}) {
            const qfd3d9::Image frame = DrawFloor(floor, mip, generic);
            int checked = 0, unlikeOwnPosition = 0;
            for (const int y : {3, 30, 61}) {
                for (int x = 0; x < 64; ++x) {
                    const double lod = std::max(0.0, lodAt((x & ~3) + 1.5));
                    const D3DCOLOR got = frame.at(x, y);
                    const std::string where = "x " + std::to_string(x) + " y " + std::to_string(y) + " lod " +
                                              std::to_string(lod) + (generic ? " generic" : " fast");
                    if (mip == D3DTEXF_POINT) {
                        const double nearest = std::floor(lod + 0.5);
                        if (std::fabs(lod + 0.5 - nearest) < 0.01) continue;  // on a boundary
                        const int level = static_cast<int>(std::min(nearest, 6.0));
                        EXPECT_EQ(got, colours[level]) << where;
                        const double own = std::max(0.0, lodAt(x));
                        const double ownNearest = std::floor(own + 0.5);
                        if (std::min(ownNearest, 6.0) != level && std::fabs(own + 0.5 - ownNearest) > 0.01) {
                            ++unlikeOwnPosition;
                        }
                    } else {
                        const double clamped = std::min(lod, 6.0);
                        const int l0 = static_cast<int>(clamped), l1 = std::min(l0 + 1, 6);
                        const double f = clamped - l0;
                        for (int shift = 0; shift < 24; shift += 8) {
                            const double a = (colours[l0] >> shift) & 0xFF, b = (colours[l1] >> shift) & 0xFF;
                            EXPECT_NEAR(static_cast<double>((got >> shift) & 0xFF), a + (b - a) * f, 3.0) << where;
                        }
                    }
                    ++checked;
                }
            }
            EXPECT_GT(checked, 150);
            if (mip == D3DTEXF_POINT) {
                EXPECT_GE(unlikeOwnPosition, 6) << "pixels whose own position asks for another level";
            }
        }
    }
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetTexture(0, nullptr);
    t->Release();
}

}  // namespace
