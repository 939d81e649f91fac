// Blending, the alpha test and the colour write mask on the specialised
// spans: a table of states, each drawn once through the span its state
// chooses and once through the generic per-pixel span
// (RasterForceGenericSpans) over the same background, compared pixel for
// pixel: colour, coverage and depth exactly (both spans take the same
// integer steps on bytes).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3d9/device/device.h"
#include "tests/platform/d3d9/d3d9_raster_fixture.h"

// Named: the file shares a unity batch with other raster tests.
namespace span_output_test {

struct LitScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
};
constexpr DWORD kLitScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// How stage 0 makes the colour.
enum class Stage { Diffuse, TextureTimesDiffuse, TextureAlone };

struct OutputCase {
    const char* name;
    Stage stage;
    DWORD filter, mip;
    bool blend;
    DWORD src, dest;
    bool alphaTest;
    DWORD alphaFunc, alphaRef;
    DWORD writeMask;
    bool opaqueDiffuse;  // diffuse alpha one (the texel's alpha exact)
    bool specularFog;    // specular added, vertex fog (or table fog below)
    DWORD fogTable = D3DFOG_NONE;
    DWORD zFunc = D3DCMP_LESSEQUAL;
    bool zTest = true;
    DWORD address = D3DTADDRESS_WRAP;
    // A second stage multiplies by the texture factor, colour or colour
    // and alpha (the engine's material colour).
    enum Factor { kNoFactor, kFactorColour, kFactorColourAndAlpha } factor = kNoFactor;
    bool x8Target = false;  // a target without alpha (its unused byte kept set)
    // That target's unused byte zeroed through a lock before the draw: it
    // still reads as one, and reaches no colour channel.
    bool x8ByteCleared = false;
};

class D3D9SpanOutputEquivalence : public D3D9RasterFixture {
protected:
    void SetUp() override {
        D3D9RasterFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(device_->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target_,
                                              nullptr),
                  D3D_OK);
        // Lockable: its unused byte is read as stored.
        ASSERT_EQ(device_->CreateRenderTarget(kSize, kSize, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &targetX8_,
                                              nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                     &depth_, nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_, nullptr), D3D_OK);
        // Colours and alphas that vary texel by texel and level by level;
        // alpha in steps of 0x11, so no texel sits on the reference 0x80.
        EditEveryTexel(texture_, [](UINT l, UINT x, UINT y, DWORD* texel) {
            const DWORD a = ((x * 3 + y * 5 + l * 7) % 16) * 0x11;
            *texel = a << 24 | ((x * 37 + l * 60) & 0xFF) << 16 | ((y * 23 + l * 90) & 0xFF) << 8 |
                     ((x ^ y) * 9 & 0xFF);
        });
    }
    void TearDown() override {
        qfd3d9::RasterForceGenericSpans(false);
        if (device_ != nullptr) device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        if (device_ != nullptr) device_->SetTexture(0, nullptr);
        if (texture_ != nullptr) texture_->Release();
        if (target_ != nullptr) target_->Release();
        if (targetX8_ != nullptr) targetX8_->Release();
        if (depth_ != nullptr) depth_->Release();
        D3D9RasterFixture::TearDown();
    }

    // The background: opaque state, colours and alphas varying over the
    // target, depth 0.45 (the tested triangles cross it).
    void DrawBackground() {
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        device_->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
        device_->SetRenderState(D3DRS_FOGENABLE, FALSE);
        device_->SetTexture(0, nullptr);
        device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        const float s = static_cast<float>(kSize);
        const ScreenVertex q[4] = {{0, 0, 0.45f, 1, 0x10F02060, 0, 0},
                                   {s, 0, 0.45f, 1, 0xE0208040, 0, 0},
                                   {0, s, 0.45f, 1, 0x7040C0F0, 0, 0},
                                   {s, s, 0.45f, 1, 0xFFFFE010, 0, 0}};
        DrawScreen(D3DPT_TRIANGLESTRIP, 2, q);
    }

    void SetStates(const OutputCase& c) {
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
        device_->SetRenderState(D3DRS_SRCBLEND, c.src);
        device_->SetRenderState(D3DRS_DESTBLEND, c.dest);
        device_->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
        device_->SetRenderState(D3DRS_ALPHAFUNC, c.alphaFunc);
        device_->SetRenderState(D3DRS_ALPHAREF, c.alphaRef);
        device_->SetRenderState(D3DRS_COLORWRITEENABLE, c.writeMask);
        device_->SetRenderState(D3DRS_SPECULARENABLE, c.specularFog);
        device_->SetRenderState(D3DRS_FOGENABLE, c.specularFog);
        device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF3060A0);
        device_->SetRenderState(D3DRS_FOGTABLEMODE, c.fogTable);
        device_->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(1.0f));
        device_->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(4.0f));
        device_->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        device_->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        device_->SetTexture(0, c.stage == Stage::Diffuse ? nullptr : texture_);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        device_->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mip);
        device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xA0C08040);
        device_->SetTextureStageState(1, D3DTSS_COLOROP, c.factor != OutputCase::kNoFactor ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        device_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        device_->SetTextureStageState(1, D3DTSS_ALPHAOP,
                                      c.factor == OutputCase::kFactorColourAndAlpha ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        device_->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        device_->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        switch (c.stage) {
        case Stage::Diffuse:
            device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            break;
        case Stage::TextureTimesDiffuse: ModulateTextureByDiffuse(device_, 0); break;
        case Stage::TextureAlone:
            device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            break;
        }
    }

    // Two overlapping perspective triangles whose depths cross the
    // background's, drawn in two calls (the second tests against the first's
    // depths), and what they left: colour and depth of every pixel.
    struct Result {
        qfd3d9::Image colour;
        std::vector<DWORD> stored;  // an X8 target's pixels with their unused byte
        std::vector<float> depth;
        std::string span;
    };
    Result Draw(const OutputCase& c, bool generic) {
        IDirect3DSurface9* target = c.x8Target ? targetX8_ : target_;
        device_->SetRenderTarget(0, target);
        device_->SetDepthStencilSurface(depth_);
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x40000000, 1.0f, 0);
        DrawBackground();
        if (c.x8ByteCleared) {
            D3DLOCKED_RECT lr{};
            EXPECT_EQ(target->LockRect(&lr, nullptr, 0), D3D_OK) << c.name;
            for (UINT y = 0; lr.pBits != nullptr && y < kSize; ++y) {
                auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
                for (UINT x = 0; x < kSize; ++x) row[x] &= 0x00FFFFFFu;
            }
            target->UnlockRect();
        }
        SetStates(c);
        device_->SetRenderState(D3DRS_ZENABLE, c.zTest ? D3DZB_TRUE : D3DZB_FALSE);
        device_->SetRenderState(D3DRS_ZFUNC, c.zFunc);
        qfd3d9::RasterForceGenericSpans(generic);
        const D3DCOLOR a = c.opaqueDiffuse ? 0xFF000000u : 0u;
        const LitScreenVertex first[3] = {{3.3f, 2.1f, 0.2f, 1.0f, a | 0xA0FF8040, 0x20406080, 0, 0},
                                          {60.2f, 5.7f, 0.7f, 0.25f, a | 0x3040FF80, 0xFF102030, 9, 0},
                                          {8.1f, 58.4f, 0.5f, 0.5f, a | 0xF08040FF, 0x80504030, 0, 6}};
        const LitScreenVertex second[3] = {{10, 10, 0.3f, 0.9f, a | 0x80FFFFFF, 0x00000000, 0.5f, 0.5f},
                                           {63.5f, 20, 0.55f, 0.3f, a | 0x10808080, 0xC0FFFFFF, 7.5f, 0.2f},
                                           {30, 63.2f, 0.4f, 0.6f, a | 0xFF202020, 0x40804020, 0.9f, 1.7f}};
        device_->SetFVF(kLitScreenFvf);
        Result r;
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, first, sizeof(LitScreenVertex)), D3D_OK);
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, second, sizeof(LitScreenVertex)), D3D_OK);
        device_->EndScene();
        r.span = dynamic_cast<qfd3d9::Device*>(device_)->raster().pixel.spanName;
        qfd3d9::RasterForceGenericSpans(false);
        r.colour = qfd3d9::ReadSurface(target);
        D3DLOCKED_RECT lr{};
        if (c.x8Target && target->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            for (UINT y = 0; y < kSize; ++y) {
                const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch);
                r.stored.insert(r.stored.end(), row, row + kSize);
            }
            target->UnlockRect();
        }
        for (UINT y = 0; y < kSize; ++y) {
            for (UINT x = 0; x < kSize; ++x) r.depth.push_back(qfd3d9::ReadSurfaceDepth(depth_, x, y));
        }
        return r;
    }

    // Draws the case both ways and compares; answers the worst channel
    // difference.
    int Compare(const OutputCase& c) {
        const Result fast = Draw(c, false), generic = Draw(c, true);
        EXPECT_NE(fast.span, "generic") << c.name;
        EXPECT_EQ(generic.span, "generic") << c.name;
        int worst = 0, depthDiffers = 0;
        for (std::size_t i = 0; i < fast.colour.pixels.size(); ++i) {
            for (int shift = 0; shift < 32; shift += 8) {
                const int x = static_cast<int>((fast.colour.pixels[i] >> shift) & 0xFF);
                const int y = static_cast<int>((generic.colour.pixels[i] >> shift) & 0xFF);
                worst = std::max(worst, std::abs(x - y));
            }
            if (fast.depth[i] != generic.depth[i]) ++depthDiffers;
        }
        EXPECT_EQ(depthDiffers, 0) << c.name << ": depths written differ";
        EXPECT_EQ(fast.stored.size(), c.x8Target ? std::size_t{kSize} * kSize : 0u) << c.name;
        EXPECT_TRUE(fast.stored == generic.stored) << c.name << ": the target's unused byte differs";
        EXPECT_EQ(worst, 0) << c.name;
        return worst;
    }

    IDirect3DSurface9* target_ = nullptr;
    IDirect3DSurface9* targetX8_ = nullptr;
    IDirect3DSurface9* depth_ = nullptr;
    IDirect3DTexture9* texture_ = nullptr;

    // Each case on the eight-pixel spans and again on the four-pixel ones.
    template <std::size_t N>
    void CompareOnBothSpanWidths(const OutputCase (&cases)[N]) {
        for (const bool narrow : {false, true}) {
            qfd3d9::RasterForceNarrowSpans(narrow);
            for (const OutputCase& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (narrow ? " (four-pixel spans)" : ""));
                Compare(c);
            }
        }
        qfd3d9::RasterForceNarrowSpans(false);
    }
};

constexpr DWORD kPoint = D3DTEXF_POINT, kLinear = D3DTEXF_LINEAR, kNone = D3DTEXF_NONE;
constexpr DWORD kSrcA = D3DBLEND_SRCALPHA, kInvSrcA = D3DBLEND_INVSRCALPHA, kOne = D3DBLEND_ONE,
                kZero = D3DBLEND_ZERO;

TEST_F(D3D9SpanOutputEquivalence, FastAndGenericSpansAgreeOnBlendingAlphaTestAndWriteMask) {
    const OutputCase cases[] = {
        // Blending as the engine sets it for textures with alpha, and the
        // additive sparks, teleporters and lasers.
        {"untextured alpha blend", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, false},
        {"untextured additive", Stage::Diffuse, kPoint, kNone, true, kOne, kOne, false, 0, 0, 0xF, false, false},
        {"point texture alpha blend", Stage::TextureTimesDiffuse, kPoint, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, false},
        {"trilinear alpha blend", Stage::TextureTimesDiffuse, kLinear, kLinear, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, false},
        {"trilinear additive", Stage::TextureTimesDiffuse, kLinear, kLinear, true, kOne, kOne, false, 0, 0, 0xF, false, false},
        {"trilinear source-alpha additive", Stage::TextureTimesDiffuse, kLinear, kLinear, true, kSrcA, kOne, false, 0, 0, 0xF, false, false},
        {"bilinear lone texture alpha blend", Stage::TextureAlone, kLinear, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, false},
        {"both source alpha", Stage::TextureTimesDiffuse, kLinear, kPoint, true, D3DBLEND_BOTHSRCALPHA, kZero, false, 0, 0, 0xF, false, false},
        {"modulate by target", Stage::TextureTimesDiffuse, kPoint, kNone, true, D3DBLEND_DESTCOLOR, kZero, false, 0, 0, 0xF, false, false},
        // The source colour weighs twice (2 s d): a step of it, two of the sum.
        {"target colour and source colour", Stage::TextureTimesDiffuse, kPoint, kNone, true, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, false, 0, 0, 0xF, false, false},
        {"target alpha", Stage::Diffuse, kPoint, kNone, true, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, false, 0, 0, 0xF, false, false},
        {"saturated source alpha", Stage::Diffuse, kPoint, kNone, true, D3DBLEND_SRCALPHASAT, kOne, false, 0, 0, 0xF, false, false},
        {"inverse colours", Stage::Diffuse, kPoint, kNone, true, D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR, false, 0, 0, 0xF, false, false},
        {"blend with specular and fog", Stage::TextureTimesDiffuse, kLinear, kLinear, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, true},
        // The alpha test, alone and before blending, every function, on
        // alphas the two spans compute exactly (diffuse, or the point-sampled
        // texel under an opaque diffuse).
        {"alpha test greater", Stage::TextureTimesDiffuse, kPoint, kPoint, false, kOne, kZero, true, D3DCMP_GREATER, 0x80, 0xF, true, false},
        {"alpha test greater, blended", Stage::TextureTimesDiffuse, kPoint, kPoint, true, kSrcA, kInvSrcA, true, D3DCMP_GREATER, 0x80, 0xF, true, false},
        {"alpha test lone texture greater-equal", Stage::TextureAlone, kPoint, kNone, false, kOne, kZero, true, D3DCMP_GREATEREQUAL, 0x88, 0xF, false, false},
        {"alpha test less", Stage::Diffuse, kPoint, kNone, false, kOne, kZero, true, D3DCMP_LESS, 0x80, 0xF, false, false},
        {"alpha test less-equal", Stage::Diffuse, kPoint, kNone, false, kOne, kZero, true, D3DCMP_LESSEQUAL, 0x80, 0xF, false, false},
        {"alpha test equal", Stage::TextureAlone, kPoint, kNone, false, kOne, kZero, true, D3DCMP_EQUAL, 0x88, 0xF, false, false},
        {"alpha test not equal", Stage::TextureAlone, kPoint, kNone, false, kOne, kZero, true, D3DCMP_NOTEQUAL, 0x88, 0xF, false, false},
        {"alpha test never", Stage::Diffuse, kPoint, kNone, false, kOne, kZero, true, D3DCMP_NEVER, 0x80, 0xF, false, false},
        // Blending ONE/ZERO leaves the source as it is: the specialised
        // spans draw it as without blending.
        {"untextured blend one, zero", Stage::Diffuse, kPoint, kNone, true, kOne, kZero, false, 0, 0, 0xF, false, false},
        {"trilinear blend one, zero, alpha test", Stage::TextureTimesDiffuse, kLinear, kLinear, true, kOne, kZero, true, D3DCMP_GREATER, 0x80, 0xF, true, false},
        {"blend one, zero, red and alpha", Stage::TextureTimesDiffuse, kPoint, kNone, true, kOne, kZero, false, 0, 0, 0x9, false, false},
        {"untextured blend one, zero, no alpha in the target", Stage::Diffuse, kPoint, kNone, true, kOne, kZero, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kNoFactor, true},
        // Write masks, with and without blending.
        {"write red and alpha", Stage::TextureTimesDiffuse, kLinear, kNone, false, kOne, kZero, false, 0, 0, 0x9, false, false},
        {"write nothing", Stage::Diffuse, kPoint, kNone, false, kOne, kZero, false, 0, 0, 0x0, false, false},
        {"blend green and blue", Stage::TextureTimesDiffuse, kPoint, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0x6, false, false},
        // The opaque shapes the blends start from, and the rest of what the
        // specialised spans serve: filters and mip filters, specular and
        // both fogs, depth LESS or none, clamped addressing.
        {"opaque trilinear", Stage::TextureTimesDiffuse, kLinear, kLinear, false, kOne, kZero, false, 0, 0, 0xF, false, false},
        {"opaque bilinear", Stage::TextureTimesDiffuse, kLinear, kNone, false, kOne, kZero, false, 0, 0, 0xF, false, false},
        {"opaque linear, point mip", Stage::TextureTimesDiffuse, kLinear, kPoint, false, kOne, kZero, false, 0, 0, 0xF, false, false},
        {"opaque point, linear mip", Stage::TextureTimesDiffuse, kPoint, kLinear, false, kOne, kZero, false, 0, 0, 0xF, false, false},
        {"opaque Gouraud, specular and fog", Stage::Diffuse, kPoint, kNone, false, kOne, kZero, false, 0, 0, 0xF, false, true},
        {"trilinear, specular and vertex fog", Stage::TextureTimesDiffuse, kLinear, kLinear, false, kOne, kZero, false, 0, 0, 0xF, false, true},
        {"trilinear, specular and table fog", Stage::TextureTimesDiffuse, kLinear, kLinear, false, kOne, kZero, false, 0, 0, 0xF, false, true, D3DFOG_LINEAR},
        {"lone texture trilinear, specular", Stage::TextureAlone, kLinear, kLinear, false, kOne, kZero, false, 0, 0, 0xF, false, true},
        {"trilinear depth less", Stage::TextureTimesDiffuse, kLinear, kLinear, false, kOne, kZero, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESS},
        {"trilinear without depth, additive", Stage::TextureTimesDiffuse, kLinear, kLinear, true, kOne, kOne, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, false},
        {"bilinear clamped, alpha blend", Stage::TextureTimesDiffuse, kLinear, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_CLAMP},
        // Two stages, the second times the texture factor.
        {"trilinear times factor", Stage::TextureTimesDiffuse, kLinear, kLinear, false, kOne, kZero, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kFactorColour},
        {"trilinear times factor, alpha too, blended", Stage::TextureTimesDiffuse, kLinear, kLinear, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, true, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kFactorColourAndAlpha},
        {"Gouraud times factor, alpha too, alpha test", Stage::Diffuse, kPoint, kNone, false, kOne, kZero, true, D3DCMP_GREATER, 0x30, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kFactorColourAndAlpha},
        {"lone texture times factor, additive", Stage::TextureAlone, kLinear, kPoint, true, kOne, kOne, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kFactorColour},
        // A texture with alpha as the engine draws it: blended, the alpha
        // test following, trilinear, table fog.
        {"trilinear alpha test and blend, table fog", Stage::TextureTimesDiffuse, kLinear, kLinear, true, kSrcA, kInvSrcA, true, D3DCMP_GREATER, 0x40, 0xF, false, true, D3DFOG_LINEAR},
        // Gouraud colour as particles and the HUD draw it: source alpha alone
        // (blended straight from the channel bytes), on a target without
        // alpha, depth LESS or none; and with each state that leaves that
        // shortcut for the general blend.
        {"untextured alpha blend, no alpha in the target", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kNoFactor, true},
        {"untextured alpha blend, depth less", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESS},
        {"untextured alpha blend without depth", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, false},
        {"untextured alpha blend and alpha test", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, true, D3DCMP_GREATER, 0x60, 0xF, false, false},
        {"untextured alpha blend, red and green", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0x3, false, false},
        {"untextured alpha blend, specular and fog", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, true},
        {"untextured alpha blend times factor", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kFactorColourAndAlpha},
        {"untextured alpha blend times factor, alpha test", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, true, D3DCMP_GREATER, 0x30, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kFactorColourAndAlpha},
        {"untextured alpha blend times factor, alpha test, no alpha in the target", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, true, D3DCMP_GREATER, 0x30, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESS, true, D3DTADDRESS_WRAP, OutputCase::kFactorColour, true},
        {"untextured additive, no alpha in the target", Stage::Diffuse, kPoint, kNone, true, kOne, kOne, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kNoFactor, true},
        {"untextured alpha test greater, no alpha in the target", Stage::Diffuse, kPoint, kNone, false, kOne, kZero, true, D3DCMP_GREATER, 0x60, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kNoFactor, true},
        // A target without alpha whose unused byte a lock cleared: the
        // shortcut's blend and the general one's target alpha alike. No
        // depth test: the generic span also sets that byte in the pixels of
        // a span it leaves, which the specialised spans leave alone.
        {"untextured alpha blend, unused byte cleared", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, false, D3DTADDRESS_WRAP, OutputCase::kNoFactor, true, true},
        {"target alpha, unused byte cleared", Stage::Diffuse, kPoint, kNone, true, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, false, 0, 0, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, false, D3DTADDRESS_WRAP, OutputCase::kNoFactor, true, true},
    };
    CompareOnBothSpanWidths(cases);
}

// A texture whose sides are no power of two, wrapped: the specialised
// spans wrap its coordinates axis by axis rather than by a mask, and still
// give the generic span's pixels and depths.
TEST_F(D3D9SpanOutputEquivalence, WrappedTexturesOfOtherSizesAgreeWithTheGenericSpan) {
    texture_->Release();
    texture_ = nullptr;
    ASSERT_EQ(device_->CreateTexture(12, 5, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_, nullptr), D3D_OK);
    EditEveryTexel(texture_, [](UINT l, UINT x, UINT y, DWORD* texel) {
        *texel = ((x * 5 + y * 3 + l) % 16) * 0x11u << 24 | (x * 41 + l * 60) % 256 << 16 | (y * 53) % 256 << 8 |
                 (x * y * 7) % 256;
    });
    const OutputCase cases[] = {
        {"opaque point", Stage::TextureTimesDiffuse, kPoint, kNone, false, kOne, kZero, false, 0, 0, 0xF, false, false},
        {"opaque trilinear", Stage::TextureTimesDiffuse, kLinear, kLinear, false, kOne, kZero, false, 0, 0, 0xF, false, false},
        {"bilinear, point mip, alpha blend", Stage::TextureTimesDiffuse, kLinear, kPoint, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, false},
        {"lone point texture alpha test, additive", Stage::TextureAlone, kPoint, kLinear, true, kOne, kOne, true, D3DCMP_GREATEREQUAL, 0x88, 0xF, false, false},
        {"trilinear times factor, alpha too, blended and alpha-tested", Stage::TextureTimesDiffuse, kLinear, kLinear, true, kSrcA, kInvSrcA, true, D3DCMP_GREATER, 0x40, 0xF, false, true, D3DFOG_LINEAR, D3DCMP_LESS, true, D3DTADDRESS_WRAP, OutputCase::kFactorColourAndAlpha},
    };
    CompareOnBothSpanWidths(cases);
}

// Spans that run to a row's end on the last row of targets 1 to 17 pixels
// wide (the colour and depth surfaces allocated exactly, so the sanitizers
// see a read or write past either), whole and under a scissor starting
// inside a group, for each route the specialised spans take, on every depth
// format: the same pixels and depths as the generic span.
TEST_F(D3D9SpanOutputEquivalence, SpansEndingAtTheLastPixelOfNarrowTargetsAgreeWithTheGenericSpan) {
    const OutputCase cases[] = {
        {"opaque Gouraud", Stage::Diffuse, kPoint, kNone, false, kOne, kZero, false, 0, 0, 0xF, false, false},
        {"untextured alpha blend", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, false},
        {"untextured additive", Stage::Diffuse, kPoint, kNone, true, kOne, kOne, false, 0, 0, 0xF, false, false},
        {"untextured alpha test", Stage::Diffuse, kPoint, kNone, false, kOne, kZero, true, D3DCMP_GREATER, 0x60, 0xF, false, false},
        {"Gouraud times factor, alpha too, blended and alpha-tested", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, true, D3DCMP_GREATER, 0x30, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kFactorColourAndAlpha},
        {"Gouraud times factor colour, blended and alpha-tested", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, true, D3DCMP_GREATER, 0x30, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kFactorColour},
        {"trilinear times factor, alpha too, blended and alpha-tested", Stage::TextureTimesDiffuse, kLinear, kLinear, true, kSrcA, kInvSrcA, true, D3DCMP_GREATER, 0x40, 0xF, false, true, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kFactorColourAndAlpha},
        {"point texture alpha test", Stage::TextureAlone, kPoint, kPoint, false, kOne, kZero, true, D3DCMP_GREATEREQUAL, 0x88, 0xF, false, false},
        {"bilinear blend green and blue", Stage::TextureTimesDiffuse, kLinear, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0x6, false, false},
        {"trilinear factors blend", Stage::TextureTimesDiffuse, kLinear, kLinear, true, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, false, 0, 0, 0xF, false, false},
    };
    struct Drawn {
        std::vector<DWORD> colour;
        std::vector<float> depth;
        std::string span;
    };
    constexpr UINT kRows = 3;
    const auto draw = [&](const OutputCase& c, IDirect3DSurface9* target, IDirect3DSurface9* depth, UINT width,
                          LONG scissorLeft, bool generic) {
        device_->SetRenderTarget(0, target);
        device_->SetDepthStencilSurface(depth);
        const D3DVIEWPORT9 all = {0, 0, width, kRows, 0, 1};
        device_->SetViewport(&all);
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80C06020, 0.5f, 0);
        SetStates(c);
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        const RECT scissor = {scissorLeft, 0, static_cast<LONG>(width), static_cast<LONG>(kRows)};
        device_->SetScissorRect(&scissor);
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, scissorLeft > 0);
        qfd3d9::RasterForceGenericSpans(generic);
        // Depths crossing the clear's along each row, alphas around the
        // tests' references.
        const float w = static_cast<float>(width), h = static_cast<float>(kRows);
        const LitScreenVertex quad[4] = {{0, 0, 0.2f, 1.0f, 0x20FF8040, 0x20406080, 0, 0},
                                         {w, 0, 0.8f, 0.5f, 0xF040FF80, 0xFF102030, 3, 0},
                                         {0, h, 0.3f, 0.8f, 0x908040FF, 0x80504030, 0, 2},
                                         {w, h, 0.7f, 0.4f, 0x50FFFFFF, 0x40804020, 3, 2}};
        device_->SetFVF(kLitScreenFvf);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitScreenVertex)), D3D_OK);
        device_->EndScene();
        Drawn d;
        d.span = dynamic_cast<qfd3d9::Device*>(device_)->raster().pixel.spanName;
        qfd3d9::RasterForceGenericSpans(false);
        d.colour = qfd3d9::ReadSurface(target).pixels;
        for (UINT y = 0; y < kRows; ++y) {
            for (UINT x = 0; x < width; ++x) d.depth.push_back(qfd3d9::ReadSurfaceDepth(depth, x, y));
        }
        return d;
    };
    for (UINT width = 1; width <= 17; ++width) {
        IDirect3DSurface9* targets[2] = {};
        ASSERT_EQ(device_->CreateRenderTarget(width, kRows, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                              &targets[0], nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->CreateRenderTarget(width, kRows, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                              &targets[1], nullptr),
                  D3D_OK);
        for (const D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D32}) {
            IDirect3DSurface9* depth = nullptr;
            ASSERT_EQ(device_->CreateDepthStencilSurface(width, kRows, format, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                         nullptr),
                      D3D_OK);
            for (const bool narrow : {false, true})
            for (IDirect3DSurface9* target : targets)
            for (const LONG scissorLeft : {LONG{0}, static_cast<LONG>(width / 3)})
            for (const OutputCase& c : cases) {
                SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width) + ", depth " +
                             std::to_string(format) + (narrow ? ", four-pixel spans" : "") +
                             (target == targets[1] ? ", no alpha" : "") + ", scissor from " +
                             std::to_string(scissorLeft));
                qfd3d9::RasterForceNarrowSpans(narrow);
                const Drawn fast = draw(c, target, depth, width, scissorLeft, false);
                const Drawn generic = draw(c, target, depth, width, scissorLeft, true);
                EXPECT_NE(fast.span, "generic");
                EXPECT_TRUE(fast.colour == generic.colour);
                EXPECT_TRUE(fast.depth == generic.depth);
                if (HasFailure()) break;
            }
            qfd3d9::RasterForceNarrowSpans(false);
            device_->SetDepthStencilSurface(depth_);
            depth->Release();
            if (HasFailure()) break;
        }
        device_->SetRenderTarget(0, target_);
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        for (IDirect3DSurface9* t : targets) t->Release();
        if (HasFailure()) return;
    }
}

// Many small triangles as a lit scene's far geometry gives them (a fraction
// of a pixel to a dozen wide: rows of one to a few pixels, starting
// anywhere in a group of four), random colours, specular, coordinates,
// depths and 1/w: the specialised spans (which set up only the planes they
// read, two at a time) give the generic span's pixels and depths (which
// sets up every plane) for each state.
TEST_F(D3D9SpanOutputEquivalence, ManySmallRandomTrianglesAgreeWithTheGenericSpan) {
    const OutputCase cases[] = {
        {"opaque Gouraud", Stage::Diffuse, kPoint, kNone, false, kOne, kZero, false, 0, 0, 0xF, false, false},
        {"Gouraud, specular and vertex fog", Stage::Diffuse, kPoint, kNone, false, kOne, kZero, false, 0, 0, 0xF, false, true},
        {"untextured alpha blend, specular and fog", Stage::Diffuse, kPoint, kNone, true, kSrcA, kInvSrcA, false, 0, 0, 0xF, false, true},
        {"trilinear, specular and vertex fog", Stage::TextureTimesDiffuse, kLinear, kLinear, false, kOne, kZero, false, 0, 0, 0xF, false, true},
        {"point texture, blend one, zero", Stage::TextureTimesDiffuse, kPoint, kNone, true, kOne, kZero, false, 0, 0, 0xF, false, false},
        {"Gouraud times factor, alpha test", Stage::Diffuse, kPoint, kNone, false, kOne, kZero, true, D3DCMP_GREATER, 0x60, 0xF, false, false, D3DFOG_NONE, D3DCMP_LESSEQUAL, true, D3DTADDRESS_WRAP, OutputCase::kFactorColourAndAlpha},
    };
    // A fixed sequence of triangles (a 31-bit generator, seeded).
    std::vector<LitScreenVertex> triangles;
    unsigned seed = 12345;
    const auto next = [&seed] { return seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu; };
    const auto unit = [&] { return static_cast<float>(next() % 100000) / 100000.0f; };
    for (int t = 0; t < 600; ++t) {
        const float x = unit() * 66.0f - 1.0f, y = unit() * 66.0f - 1.0f;
        const float size = 0.3f + unit() * unit() * 12.0f;
        for (int k = 0; k < 3; ++k) {
            triangles.push_back({x + (unit() - 0.3f) * size, y + (unit() - 0.3f) * size, unit(), 0.05f + unit() * 2.0f,
                                 static_cast<D3DCOLOR>(next() ^ next() << 16), static_cast<D3DCOLOR>(next() ^ next() << 16),
                                 unit() * 8.0f - 4.0f, unit() * 8.0f - 4.0f});
        }
    }
    for (const bool narrow : {false, true})
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (narrow ? " (four-pixel spans)" : ""));
        qfd3d9::RasterForceNarrowSpans(narrow);
        Result drawn[2];
        for (const bool generic : {false, true}) {
            device_->SetRenderTarget(0, target_);
            device_->SetDepthStencilSurface(depth_);
            device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
            device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x40000000, 1.0f, 0);
            DrawBackground();
            SetStates(c);
            qfd3d9::RasterForceGenericSpans(generic);
            device_->SetFVF(kLitScreenFvf);
            EXPECT_EQ(device_->BeginScene(), D3D_OK);
            EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(triangles.size() / 3),
                                               triangles.data(), sizeof(LitScreenVertex)),
                      D3D_OK);
            device_->EndScene();
            Result& r = drawn[generic];
            r.span = dynamic_cast<qfd3d9::Device*>(device_)->raster().pixel.spanName;
            qfd3d9::RasterForceGenericSpans(false);
            r.colour = qfd3d9::ReadSurface(target_);
            for (UINT y = 0; y < kSize; ++y) {
                for (UINT x = 0; x < kSize; ++x) r.depth.push_back(qfd3d9::ReadSurfaceDepth(depth_, x, y));
            }
        }
        EXPECT_NE(drawn[0].span, "generic");
        EXPECT_EQ(drawn[1].span, "generic");
        int differing = 0;
        for (std::size_t i = 0; i < drawn[0].colour.pixels.size(); ++i) {
            if (drawn[0].colour.pixels[i] != drawn[1].colour.pixels[i]) ++differing;
        }
        EXPECT_EQ(differing, 0);
        EXPECT_TRUE(drawn[0].depth == drawn[1].depth);
    }
    qfd3d9::RasterForceNarrowSpans(false);
}

// Blending ONE/ZERO leaves the source as it is only under the ADD
// operation: under the others the operation still decides the pixel
// (SUBTRACT the source, REVSUBTRACT nothing, MIN and MAX channel by channel,
// the factors unused), drawn through the generic span.
TEST_F(D3D9SpanOutputEquivalence, BlendingOneZeroUnderOtherOperationsDrawsWhatTheOperationAsks) {
    constexpr D3DCOLOR kTarget = 0x80406020, kSource = 0x40A080C0;
    const struct {
        DWORD op;
        D3DCOLOR expected;
        bool generic;
    } cases[] = {
        {D3DBLENDOP_ADD, kSource, false},           {D3DBLENDOP_SUBTRACT, kSource, true},
        {D3DBLENDOP_REVSUBTRACT, 0x00000000, true}, {D3DBLENDOP_MIN, 0x40406020, true},
        {D3DBLENDOP_MAX, 0x80A080C0, true},
    };
    device_->SetRenderTarget(0, target_);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    for (const auto& c : cases) {
        SCOPED_TRACE("blend operation " + std::to_string(c.op));
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, kTarget, 1.0f, 0);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        device_->SetRenderState(D3DRS_BLENDOP, c.op);
        Quad(2, 2, 30, 6, 0.5f, kSource);
        const qfd3d9::Image image = qfd3d9::ReadSurface(target_);
        EXPECT_EQ(image.at(12, 4), c.expected);
        EXPECT_EQ(image.at(40, 4), kTarget);
        EXPECT_EQ(std::string(dynamic_cast<qfd3d9::Device*>(device_)->raster().pixel.spanName) == "generic",
                  c.generic);
    }
    device_->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

}  // namespace span_output_test
