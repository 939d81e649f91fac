// The eight-pixel (AVX2) fast spans against the four-pixel (SSE2) ones: the
// same scenes drawn both ways give the same colours and depths, bit for bit.
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/d3d9/device/device.h"
#include "platform/d3d9/raster/fast_spans_avx2.h"
#include "tests/platform/d3d9/d3d9_raster_fixture.h"

namespace {

// Draws one fixed set of textured, Gouraud-coloured and fogged triangles twice per device state,
// once with the eight-pixel spans allowed and once with RasterForceNarrowSpans forcing the
// four-pixel ones, and demands identical output. DrawScene clears colour, depth and stencil, draws
// the scene as a triangle list, reads back colour, depth and any stencil changes, and records
// which span routines the device chose. ExpectSameBothWays runs DrawScene both ways and compares
// the results. The fixture's SetUp skips on processors without the wide spans and draws into its
// own A8R8G8B8 target; TearDown lifts the narrow forcing and restores the back buffer and depth
// surface before releasing them. Device state set in one loop pass carries into the next, so the
// loops set the states they vary on each pass.
struct WideLitVertex {
    // Pre-transformed screen position: z feeds the depth test, and rhw (1/w) drives
    // perspective-correct interpolation; the extreme-perspective tests overwrite rhw with values
    // at the ends of the float range.
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;  // specular alpha: the vertex fog
    // One coordinate pair, matching D3DFVF_TEX1; values outside 0..1 exercise the wrap and clamp
    // addressing modes.
    float u, v;
};
// Must list the same elements in the same order as WideLitVertex, because DrawPrimitiveUP reads
// the vertices with sizeof(WideLitVertex) as the stride and this FVF as the layout.
constexpr DWORD kWideLitFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// Triangles that give spans starting at every offset within a group, of odd
// and even widths, overlapping in depth, under mild and extreme
// perspective, with texel steps crossing several levels.
const std::vector<WideLitVertex>& WideSpanScene() {
    // Fifteen vertices, so five triangles; built once and handed out by const reference, and tests
    // that alter vertices work on a copy.
    static const std::vector<WideLitVertex> scene = {
        // A perspective pair.
        {3.3f, 2.1f, 0.2f, 1.0f, 0xFFFF8040, 0x20406080, 0, 0},
        {60.2f, 5.7f, 0.7f, 0.25f, 0x8040FF80, 0xFF102030, 9, 0},
        {8.1f, 58.4f, 0.5f, 0.5f, 0x408040FF, 0x80504030, 0, 6},
        {10, 10, 0.4f, 0.9f, 0xFFFFFFFF, 0x00000000, 0.5f, 0.5f},
        {50, 20, 0.4f, 0.3f, 0xC0808080, 0xC0FFFFFF, 7.5f, 0.2f},
        {30, 60, 0.4f, 0.6f, 0xFF202020, 0x40804020, 0.9f, 1.7f},
        // A thin sloped sliver: a few pixels per row, from every x offset.
        {0.4f, 0.2f, 0.3f, 1.0f, 0xFFE0C0A0, 0x10203040, -1.2f, 0.3f},
        {6.1f, 0.9f, 0.3f, 0.8f, 0xFF20C0F0, 0x30201000, 2.2f, 0.1f},
        {63.6f, 63.4f, 0.3f, 0.4f, 0xFF9090FF, 0xF0102030, 5.3f, 8.8f},
        // Extreme perspective: a floor running to the horizon, 1/w falling
        // a thousandfold.
        {0.0f, 40.0f, 0.9f, 1.0f, 0xFFFFFFFF, 0x00000000, 0, 0},
        {64.0f, 40.0f, 0.9f, 1.0f, 0xFFC0C0C0, 0x80FFFFFF, 4, 0},
        {32.0f, 63.9f, 0.1f, 0.001f, 0xFF808080, 0xFF000000, 2, 300},
        // Crossing the others in depth: some pixels of each group pass.
        {1.0f, 30.0f, 0.05f, 0.7f, 0xFF10F010, 0x00101010, -3, 1},
        {63.0f, 26.0f, 0.95f, 0.7f, 0xFFF01010, 0xA0000000, 5, -2},
        {40.0f, 63.0f, 0.5f, 0.3f, 0xFF1010F0, 0x50204080, 1, 7},
    };
    // Callers that need a modified scene copy it into their own vector, which leaves this shared
    // one unchanged.
    return scene;
}

// Each test compares the two span widths through ExpectSameBothWays, or through DrawScene
// directly, under the render states it sets.
class D3D9WideSpans : public D3D9RasterFixture {
protected:
    // The stencil clear value; DrawScene counts every stencil value that differs from it after the
    // draw.
    static constexpr DWORD kStencil = 0xA5;

    // gtest still runs TearDown when SetUp skips or fails part way, so TearDown checks each
    // surface for null before touching it.
    void SetUp() override {
        D3D9RasterFixture::SetUp();
        // Skipping here, before any surface is fetched, leaves target_, backBuffer_ and autoDepth_
        // null.
        if (!qfd3d9::WideSpansUsable()) GTEST_SKIP() << "no AVX2 on this processor";
        // An A8R8G8B8 target, so alpha is seen.
        ASSERT_EQ(device_->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target_,
                                              nullptr),
                  D3D_OK);
        // Holds a reference to the original target until TearDown restores and releases it; the X8
        // cases also draw into it.
        device_->GetRenderTarget(0, &backBuffer_);
        device_->SetRenderTarget(0, target_);
        // The depth surface most tests pass to ExpectSameBothWays; TearDown puts it back, because
        // some tests swap in surfaces of other formats.
        device_->GetDepthStencilSurface(&autoDepth_);
        ModulateTextureByDiffuse(device_, 0);
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        // Fog distances are floats but render states are DWORDs, so the bits are passed unchanged
        // through bit_cast; the flat-fog case in the first test overrides both.
        const float fogStart = 0.5f, fogEnd = 40.0f;
        device_->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(fogStart));
        device_->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(fogEnd));
        device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF3060A0);
    }
    // Lifting the forced-narrow choice first keeps it from carrying past this test, even if the
    // test stopped between the two draws.
    void TearDown() override {
        qfd3d9::RasterForceNarrowSpans(false);
        // Restoring the original target and depth surface, and unbinding the texture, comes before
        // the releases below, so no released object is left bound to the device.
        if (device_ != nullptr && backBuffer_ != nullptr) {
            device_->SetRenderTarget(0, backBuffer_);
            device_->SetDepthStencilSurface(autoDepth_);
            device_->SetTexture(0, nullptr);
        }
        // textures_ holds every texture made by Texture and the default-pool one pushed by hand; a
        // test that releases one early pops it from here first, so each is released once.
        for (IDirect3DTexture9* t : textures_) t->Release();
        if (target_ != nullptr) target_->Release();
        if (backBuffer_ != nullptr) backBuffer_->Release();
        if (autoDepth_ != nullptr) autoDepth_->Release();
        D3D9RasterFixture::TearDown();
    }

    // A texture of the given size and level count (0: the full chain),
    // every texel of every level its own colour and alpha.
    IDirect3DTexture9* Texture(UINT width, UINT height, UINT levels) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(width, height, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                  D3D_OK);
        // A failed creation has already been recorded by the EXPECT above; callers assert on the
        // null.
        if (t == nullptr) return nullptr;
        // The seed depends only on the texture's size and level count, so a texture of the same
        // shape gets the same texels on every run.
        DWORD seed = width * 7919 + height * 31 + levels;
        // EditEveryTexel calls the lambda once for each texel of each level; seed is captured by
        // reference, so it advances from one texel to the next and every texel gets a different
        // value.
        EditEveryTexel(t, [&](UINT, UINT, UINT, DWORD* texel) {
            // A linear congruential step in unsigned arithmetic, which wraps modulo 2^32; the xor
            // with its own high half mixes high bits into the low ones that become blue and green.
            seed = seed * 1103515245u + 12345u;
            *texel = seed ^ (seed >> 16);
        });
        // Recorded so TearDown releases it.
        textures_.push_back(t);
        return t;
    }

    // The scene's colours and depths, and the span routine that drew it.
    struct Drawn {
        qfd3d9::Image colour;
        std::vector<float> depth;
        // Pixels whose stencil value differs from its value just after the clear; stays 0 unless
        // the depth surface is D24S8.
        int stencilChanged = 0;
        // The span routine the device had chosen when the draw finished; comparing it between the
        // wide and narrow draws shows whether the wide path ran.
        qfd3d9::SpanRoutine routine = nullptr;
        qfd3d9::SpanRoutine shortRoutine = nullptr;  // for spans inside one group of four
        std::string name;
    };
    // The narrow flag must be set before the draw, since the span routine is chosen when the scene
    // is drawn.
    Drawn DrawScene(bool narrow, IDirect3DSurface9* depth, const std::vector<WideLitVertex>& scene) {
        qfd3d9::RasterForceNarrowSpans(narrow);
        // The stencil bits beside 24-bit depths must come through the depth
        // writes unchanged.
        D3DSURFACE_DESC depthDesc{};
        // With no depth surface the description stays zeroed, its format D3DFMT_UNKNOWN, so
        // stencil is false.
        if (depth != nullptr) depth->GetDesc(&depthDesc);
        const bool stencil = depthDesc.Format == D3DFMT_D24S8;
        // The clear colour is the value ExpectSameBothWays counts against to find written pixels.
        // The depth 0.6 rejects the parts of the scene lying behind it: vertices at z 0.7, 0.9 and
        // 0.95 sit behind the cleared depth under LESSEQUAL.
        device_->Clear(0, nullptr,
                       D3DCLEAR_TARGET | (depth != nullptr ? D3DCLEAR_ZBUFFER : 0) | (stencil ? D3DCLEAR_STENCIL : 0),
                       0x11223344, 0.6f, kStencil);
        // What the clear left (a scissor or viewport limits it).
        IDirect3DSurface9* target = nullptr;
        device_->GetRenderTarget(0, &target);
        D3DSURFACE_DESC targetDesc{};
        // The target can be smaller than the depth surface (13 pixels wide in one test), so only
        // the target's area is captured.
        target->GetDesc(&targetDesc);
        target->Release();
        std::vector<DWORD> stencilBefore;
        // Captured row-major over the target's width and height, in the same order as the
        // read-back loop below, so the two lists line up index for index.
        for (UINT y = 0; stencil && y < targetDesc.Height; ++y) {
            for (UINT x = 0; x < targetDesc.Width; ++x) {
                stencilBefore.push_back(qfd3d9::ReadSurfaceStencil(depth, x, y));
            }
        }
        device_->SetFVF(kWideLitFvf);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        // Triangle count 15 / 3 = 5; the stride is the struct's size.
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(scene.size() / 3), scene.data(),
                                           sizeof(WideLitVertex)),
                  D3D_OK);
        device_->EndScene();
        Drawn d;
        IDirect3DSurface9* colour = nullptr;
        device_->GetRenderTarget(0, &colour);
        d.colour = qfd3d9::ReadSurface(colour);
        colour->Release();
        // Depth is read back only over the target's area, row by row; with no depth surface the
        // vector stays empty, and two empty vectors compare equal.
        for (UINT y = 0; depth != nullptr && y < d.colour.height; ++y) {
            for (UINT x = 0; x < d.colour.width; ++x) {
                d.depth.push_back(qfd3d9::ReadSurfaceDepth(depth, x, y));
                if (!stencil) continue;
                // The depth value for this pixel was pushed just before, so depth.size() - 1 is
                // this pixel's index into stencilBefore.
                d.stencilChanged += qfd3d9::ReadSurfaceStencil(depth, x, y) != stencilBefore[d.depth.size() - 1];
            }
        }
        // Read after the draw, so it reports the routines chosen for this scene under the current
        // states.
        const qfd3d9::PixelSetup& p = dynamic_cast<qfd3d9::Device*>(device_)->raster().pixel;
        d.routine = p.spanRoutine;
        d.shortRoutine = p.spanShort;
        d.name = p.spanName;
        return d;
    }

    // Draws the scene wide and narrow and compares; `wide`: whether the
    // state is one the wide spans serve. Answers the number of pixels the
    // scene wrote (so a blank scene cannot pass unnoticed).
    int ExpectSameBothWays(const std::string& what, bool wide, IDirect3DSurface9* depth,
                           const std::vector<WideLitVertex>& scene = WideSpanScene()) {
        // The wide draw goes first and the narrow one second; both get the same clear, so any
        // difference comes from the spans.
        const Drawn a = DrawScene(false, depth, scene);
        const Drawn b = DrawScene(true, depth, scene);
        // "generic" would mean no fast span served the state, so the wide and narrow spans would
        // not be compared at all.
        EXPECT_NE(a.name, "generic") << what;
        EXPECT_EQ(a.name, b.name) << what;
        // When the state is one the wide spans serve, the two draws must use different routines;
        // otherwise both must fall back to the same four-pixel routine.
        EXPECT_EQ(a.routine != b.routine, wide) << what << " (" << a.name << ")";
        // Spans inside one group of four take the four-pixel span either way.
        EXPECT_EQ(a.shortRoutine, b.routine) << what << " (" << a.name << ")";
        EXPECT_EQ(b.shortRoutine, b.routine) << what << " (" << a.name << ")";
        // written counts wide-draw pixels that differ from the clear colour; a pixel drawn exactly
        // in that colour goes uncounted.
        int differing = 0, written = 0;
        for (std::size_t i = 0; i < a.colour.pixels.size(); ++i) {
            differing += a.colour.pixels[i] != b.colour.pixels[i];
            written += a.colour.pixels[i] != 0x11223344;
        }
        EXPECT_EQ(differing, 0) << what << " (" << a.name << ")";
        // Depths are compared as floats, bit for bit in effect.
        EXPECT_EQ(a.depth, b.depth) << what;
        EXPECT_EQ(a.stencilChanged, 0) << what << ": the wide span changed stencil bits";
        EXPECT_EQ(b.stencilChanged, 0) << what << ": the narrow span changed stencil bits";
        return written;
    }

    // The kSize x kSize A8R8G8B8 surface made in SetUp and bound as the render target.
    IDirect3DSurface9* target_ = nullptr;
    IDirect3DSurface9* backBuffer_ = nullptr;
    IDirect3DSurface9* autoDepth_ = nullptr;
    std::vector<IDirect3DTexture9*> textures_;
};

// 6 textures x 2 filters x 3 mip filters x 2 address modes x 6 shadings: 432 wide-and-narrow
// pairs.
TEST_F(D3D9WideSpans, EveryFilterAddressAndShadingDrawsAsTheNarrowSpans) {
    struct Tex {
        UINT width, height, levels;
    };
    // Full chains, one level, tiny and narrow chains, and a size that is not
    // a power of two (served by the narrow spans only).
    const Tex textures[] = {{64, 64, 0}, {32, 32, 1}, {2, 2, 0}, {8, 1, 0}, {1, 16, 0}, {12, 5, 0}};
    // Flat table fog: start and end equal, inside the scene's depths.
    enum Shading { kPlain, kSpecular, kVertexFog, kTableFog, kSpecularAndTableFog, kFlatTableFog };
    for (const Tex& tex : textures) {
        IDirect3DTexture9* t = Texture(tex.width, tex.height, tex.levels);
        ASSERT_NE(t, nullptr);
        device_->SetTexture(0, t);
        // x & (x - 1) is zero only for zero and powers of two: 8 & 7 = 0 passes, 12 & 11 = 8
        // fails, so 12x5 is drawn narrow both ways.
        const bool pow2 = (tex.width & (tex.width - 1)) == 0 && (tex.height & (tex.height - 1)) == 0;
        for (const DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
        for (const DWORD mip : {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR})
        for (const DWORD address : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP})
        for (const Shading shading : {kPlain, kSpecular, kVertexFog, kTableFog, kSpecularAndTableFog, kFlatTableFog}) {
            const bool flat = shading == kFlatTableFog;
            // With start and end both 3.0 the linear fog range has zero length, the division edge
            // case.
            const float fogStart = flat ? 3.0f : 0.5f, fogEnd = flat ? 3.0f : 40.0f;
            device_->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(fogStart));
            device_->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(fogEnd));
            device_->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            device_->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            device_->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
            device_->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
            device_->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
            device_->SetRenderState(D3DRS_SPECULARENABLE, shading == kSpecular || shading == kSpecularAndTableFog);
            // The comparisons rely on the enum order: fog is on from kVertexFog onwards, and table
            // fog from kTableFog onwards.
            device_->SetRenderState(D3DRS_FOGENABLE, shading >= kVertexFog);
            device_->SetRenderState(D3DRS_FOGTABLEMODE, shading >= kTableFog ? D3DFOG_LINEAR : D3DFOG_NONE);
            const std::string what = std::to_string(tex.width) + "x" + std::to_string(tex.height) + " filter " +
                                     std::to_string(filter) + " mip " + std::to_string(mip) + " address " +
                                     std::to_string(address) + " shading " + std::to_string(shading);
            // The wide spans are expected only for power-of-two textures under WRAP; clamp or
            // other sizes must give the same routine both ways.
            const int written = ExpectSameBothWays(what, pow2 && address == D3DTADDRESS_WRAP, autoDepth_);
            EXPECT_GT(written, 1000) << what;
            // Stops the whole test at the first failing combination, so its message is not buried
            // under hundreds of follow-on failures.
            if (HasFailure()) return;
        }
    }
}

// 5 depth setups x 2 functions x 2 write states x 4 alpha shapes x 2 mip filters, all expected on
// the wide spans.
TEST_F(D3D9WideSpans, EveryDepthFormatFunctionAndAlphaShapeDrawsAsTheNarrowSpans) {
    device_->SetTexture(0, Texture(64, 64, 0));
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    struct Alpha {
        DWORD op, arg1, arg2;
    };
    const Alpha alphas[] = {{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                            {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                            {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE},
                            {D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE}};
    // D3DFMT_UNKNOWN stands for no depth surface at all; depth stays null and the depth test is
    // turned off.
    for (const D3DFORMAT format : {D3DFMT_UNKNOWN, D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32}) {
        IDirect3DSurface9* depth = nullptr;
        if (format != D3DFMT_UNKNOWN) {
            ASSERT_EQ(device_->CreateDepthStencilSurface(kSize, kSize, format, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                         nullptr),
                      D3D_OK);
        }
        // Binding null detaches the depth surface for the no-depth case.
        device_->SetDepthStencilSurface(depth);
        device_->SetRenderState(D3DRS_ZENABLE, depth != nullptr ? D3DZB_TRUE : D3DZB_FALSE);
        // Brace-built DWORDs give both list items one type, so the initializer list deduces; the
        // bare enumerators would not convert to the loop variable's DWORD type.
        for (const DWORD func : {DWORD{D3DCMP_LESS}, DWORD{D3DCMP_LESSEQUAL}})
        for (const BOOL zWrite : {TRUE, FALSE})
        for (const Alpha& alpha : alphas)
        for (const DWORD mip : {D3DTEXF_NONE, D3DTEXF_LINEAR}) {
            device_->SetRenderState(D3DRS_ZFUNC, func);
            device_->SetRenderState(D3DRS_ZWRITEENABLE, zWrite);
            device_->SetTextureStageState(0, D3DTSS_ALPHAOP, alpha.op);
            device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, alpha.arg1);
            device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, alpha.arg2);
            device_->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
            const std::string what = "depth " + std::to_string(format) + " func " + std::to_string(func) +
                                     " write " + std::to_string(zWrite) + " alpha op " + std::to_string(alpha.op) +
                                     " arg " + std::to_string(alpha.arg1) + " mip " + std::to_string(mip);
            EXPECT_GT(ExpectSameBothWays(what, true, depth), 1000) << what;
            // break leaves only the innermost loop; the check after the loops ends the test once
            // the depth surface is restored and released.
            if (HasFailure()) break;
        }
        // The fixture's depth surface is rebound before the created one is released.
        device_->SetDepthStencilSurface(autoDepth_);
        if (depth != nullptr) depth->Release();
        if (HasFailure()) return;
    }
    // The X8 back buffer keeps its unused byte set.
    device_->SetRenderTarget(0, backBuffer_);
    EXPECT_GT(ExpectSameBothWays("X8 target", true, autoDepth_), 1000);
}

// Blending, the alpha test (its depth written after it) and write masks, on
// the texel alone and times diffuse: the same pixels and depths both ways.
TEST_F(D3D9WideSpans, BlendingAlphaTestsAndWriteMasksDrawAsTheNarrowSpans) {
    // A full-chain 64x64 texture under trilinear filtering, so every pixel blends two levels.
    device_->SetTexture(0, Texture(64, 64, 0));
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    struct Output {
        BOOL blend;
        DWORD src, dest;
        BOOL test;
        DWORD func, mask;
        int least;  // pixels the scene must write
    };
    // The alpha-tested rows expect at least 300 pixels instead of 1000, because pixels that fail
    // the test are not written. Masks use red 1, green 2, blue 4 and alpha 8, so 0x5 keeps red and
    // blue, and 0xA keeps green and alpha.
    const Output outputs[] = {
        {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE, D3DCMP_ALWAYS, 0xF, 1000},
        {TRUE, D3DBLEND_ONE, D3DBLEND_ONE, FALSE, D3DCMP_ALWAYS, 0xF, 1000},
        {TRUE, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, FALSE, D3DCMP_ALWAYS, 0xF, 1000},
        {TRUE, D3DBLEND_SRCALPHASAT, D3DBLEND_INVDESTALPHA, FALSE, D3DCMP_ALWAYS, 0xF, 1000},
        {FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, TRUE, D3DCMP_GREATER, 0xF, 300},
        {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, TRUE, D3DCMP_LESSEQUAL, 0xF, 300},
        {FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, TRUE, D3DCMP_NOTEQUAL, 0x5, 1000},
        {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, FALSE, D3DCMP_ALWAYS, 0xA, 1000},
    };
    // Two colour shapes x 8 outputs; COLORARG2 stays diffuse, and only the operation switches
    // between modulating and taking the texel.
    for (const DWORD colourArg2 : {DWORD{D3DTA_DIFFUSE}, DWORD{D3DTA_TEXTURE}})
    for (const Output& o : outputs) {
        // MODULATE texture by texture is not served; SELECTARG1 is the texel alone.
        device_->SetTextureStageState(0, D3DTSS_COLOROP, colourArg2 == D3DTA_DIFFUSE ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, o.blend);
        device_->SetRenderState(D3DRS_SRCBLEND, o.src);
        device_->SetRenderState(D3DRS_DESTBLEND, o.dest);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, o.test);
        device_->SetRenderState(D3DRS_ALPHAFUNC, o.func);
        // The alpha test reference for the rows that enable it, compared with GREATER, LESSEQUAL
        // or NOTEQUAL.
        device_->SetRenderState(D3DRS_ALPHAREF, 0x70);
        device_->SetRenderState(D3DRS_COLORWRITEENABLE, o.mask);
        const std::string what = "blend " + std::to_string(o.blend) + " " + std::to_string(o.src) + "/" +
                                 std::to_string(o.dest) + " test " + std::to_string(o.func) + " mask " +
                                 std::to_string(o.mask) + (colourArg2 == D3DTA_DIFFUSE ? " times diffuse" : " texel");
        EXPECT_GT(ExpectSameBothWays(what, true, autoDepth_), o.least) << what;
        if (HasFailure()) break;
    }
    // Puts the output states back to their defaults.
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}

// Gouraud colour without a texture: opaque, blended (source alpha alone
// takes its own shortcut on eight pixels, so it is drawn on targets with and
// without alpha, narrower than a group and under a scissor), additive,
// alpha-tested, masked, with specular and fog, times the texture factor, and
// with the alpha forced to one; every depth format. The same pixels, depths
// and stencil bits both ways.
TEST_F(D3D9WideSpans, UntexturedDrawsAsTheNarrowSpans) {
    // With no texture bound, colour comes from diffuse alone through SELECTARG1.
    device_->SetTexture(0, nullptr);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    struct Output {
        BOOL blend;
        DWORD src, dest;
        BOOL test;
        DWORD mask;
        bool specularFog, factor;
        DWORD alphaArg;  // D3DTA_TEXTURE, with no texture bound, is one
    };
    const Output outputs[] = {
        {FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, FALSE, 0xF, false, false, D3DTA_DIFFUSE},
        {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE, 0xF, false, false, D3DTA_DIFFUSE},
        {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE, 0xF, false, false, D3DTA_TEXTURE},
        {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, TRUE, 0xF, false, false, D3DTA_DIFFUSE},
        {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE, 0x7, false, false, D3DTA_DIFFUSE},
        {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE, 0xF, true, false, D3DTA_DIFFUSE},
        {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, TRUE, 0xF, false, true, D3DTA_DIFFUSE},
        {TRUE, D3DBLEND_ONE, D3DBLEND_ONE, FALSE, 0xF, false, false, D3DTA_DIFFUSE},
        {FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, TRUE, 0xF, false, false, D3DTA_DIFFUSE},
        {TRUE, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, FALSE, 0xF, false, true, D3DTA_DIFFUSE},
    };
    // The factor stage 1 multiplies by when an output's factor flag is set.
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xA0C08040);
    device_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device_->SetRenderState(D3DRS_ALPHAREF, 0x70);
    // 13 pixels is 8 + 4 + 1, so each row ends partway through a group of either width.
    IDirect3DSurface9* narrowTarget = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(13, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &narrowTarget,
                                          nullptr),
              D3D_OK);
    // kScissored draws into target_ with the scissor test on; the other three only choose the
    // render target.
    enum Target { kAlphaTarget, kX8Target, kNarrowTarget, kScissored };
    for (const D3DFORMAT format : {D3DFMT_UNKNOWN, D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D32}) {
        IDirect3DSurface9* depth = nullptr;
        if (format != D3DFMT_UNKNOWN) {
            ASSERT_EQ(device_->CreateDepthStencilSurface(kSize, kSize, format, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                         nullptr),
                      D3D_OK);
        }
        device_->SetDepthStencilSurface(depth);
        device_->SetRenderState(D3DRS_ZENABLE, depth != nullptr ? D3DZB_TRUE : D3DZB_FALSE);
        for (const Target target : {kAlphaTarget, kX8Target, kNarrowTarget, kScissored})
        for (const Output& o : outputs) {
            // The X8 case uses the back buffer, the narrow case the 13-pixel surface, and the
            // others the fixture's A8R8G8B8 target.
            device_->SetRenderTarget(0, target == kX8Target ? backBuffer_ : target == kNarrowTarget ? narrowTarget : target_);
            device_->SetRenderState(D3DRS_SCISSORTESTENABLE, target == kScissored);
            // The edges 9 and 30 fall inside groups of four and of eight, so spans are cut
            // mid-group at both ends.
            const RECT scissor = {9, 3, 30, 60};
            device_->SetScissorRect(&scissor);
            device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, o.alphaArg);
            device_->SetRenderState(D3DRS_ALPHABLENDENABLE, o.blend);
            device_->SetRenderState(D3DRS_SRCBLEND, o.src);
            device_->SetRenderState(D3DRS_DESTBLEND, o.dest);
            device_->SetRenderState(D3DRS_ALPHATESTENABLE, o.test);
            device_->SetRenderState(D3DRS_COLORWRITEENABLE, o.mask);
            device_->SetRenderState(D3DRS_SPECULARENABLE, o.specularFog);
            device_->SetRenderState(D3DRS_FOGENABLE, o.specularFog);
            // Stage 1 multiplies the current colour by the texture factor when the output asks for
            // it, and is off otherwise.
            device_->SetTextureStageState(1, D3DTSS_COLOROP, o.factor ? D3DTOP_MODULATE : D3DTOP_DISABLE);
            device_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
            device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            const std::string what = "depth " + std::to_string(format) + " target " + std::to_string(target) +
                                     " blend " + std::to_string(o.blend) + " " + std::to_string(o.src) + "/" +
                                     std::to_string(o.dest) + " test " + std::to_string(o.test) + " mask " +
                                     std::to_string(o.mask) + " specular/fog " + std::to_string(o.specularFog) +
                                     " factor " + std::to_string(o.factor) + " alpha " + std::to_string(o.alphaArg);
            const int written = ExpectSameBothWays(what, true, depth);
            // The narrow and scissored cases cover fewer pixels (at most 13 x 64 = 832, or 21 x 57
            // = 1197), so they need only 200.
            EXPECT_GT(written, target == kAlphaTarget || target == kX8Target ? 1000 : 200) << what;
            if (HasFailure()) break;
        }
        // Scissor, stage 1 and the target are reset after each depth format, before the depth
        // surface made for it is released.
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device_->SetRenderTarget(0, target_);
        device_->SetDepthStencilSurface(autoDepth_);
        if (depth != nullptr) depth->Release();
        if (HasFailure()) break;
    }
    // Released once the loops are done, after the fixture's target has been rebound.
    narrowTarget->Release();
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device_->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    device_->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

// Targets narrower than a group and of widths whose rows are no multiple of
// a group's bytes, a texture level as the target, scissor rectangles and
// viewports with edges inside a group: the same pixels both ways, and
// nothing written outside (the sanitizers see the rows' ends).
TEST_F(D3D9WideSpans, NarrowTargetsScissorsAndViewportsDrawAsTheNarrowSpans) {
    // The texture stays bound for every case; the loop below varies the filters.
    device_->SetTexture(0, Texture(64, 64, 0));
    for (const DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        device_->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
        // Widths on and around four and eight, and larger ones that are no multiple of either,
        // each at heights 2 and 64.
        for (const UINT width : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 13u, 17u, 31u, 33u, 57u})
        for (const UINT height : {2u, 64u}) {
            IDirect3DSurface9* small = nullptr;
            ASSERT_EQ(device_->CreateRenderTarget(width, height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                  &small, nullptr),
                      D3D_OK);
            device_->SetRenderTarget(0, small);
            const std::string what = "target " + std::to_string(width) + "x" + std::to_string(height);
            const int written = ExpectSameBothWays(what, true, autoDepth_);
            // Only the wider, full-height targets must show writes, at least 8 per pixel of width;
            // the smallest may be almost blank under this scene.
            if (width >= 8 && height == 64) {
                EXPECT_GT(written, static_cast<int>(width) * 8) << what;
            }
            device_->SetRenderTarget(0, target_);
            small->Release();
            if (HasFailure()) return;
        }
        // Level 1 of a render-target texture: a 32 x 32 surface of its own.
        IDirect3DTexture9* rt = nullptr;
        // Two levels of a 64x64 render-target texture, so level 1 is 32x32 with a pitch of its
        // own.
        ASSERT_EQ(device_->CreateTexture(64, 64, 2, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                         nullptr),
                  D3D_OK);
        IDirect3DSurface9* level = nullptr;
        ASSERT_EQ(rt->GetSurfaceLevel(1, &level), D3D_OK);
        device_->SetRenderTarget(0, level);
        EXPECT_GT(ExpectSameBothWays("texture level target", true, autoDepth_), 300);
        device_->SetRenderTarget(0, target_);
        level->Release();
        rt->Release();
        // Each rectangle has an edge inside a group; {9, 5, 10, 60} is a single column.
        const RECT scissors[] = {{3, 0, 13, 64}, {9, 5, 10, 60}, {1, 1, 63, 63}, {17, 2, 50, 61}, {0, 0, 7, 64}};
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        for (const RECT& r : scissors) {
            device_->SetScissorRect(&r);
            const std::string what = "scissor " + std::to_string(r.left) + ".." + std::to_string(r.right);
            // A narrow scissor may catch few pixels, so only some writing is required.
            EXPECT_GT(ExpectSameBothWays(what, true, autoDepth_), 0) << what;
        }
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        // Viewports are X, Y, Width, Height, MinZ, MaxZ; {7, 0, 9, 64} covers columns 7 to 15,
        // starting and ending inside groups.
        const D3DVIEWPORT9 viewports[] = {{5, 3, 50, 40, 0, 1}, {7, 0, 9, 64, 0, 1}, {0, 0, 63, 64, 0, 1}};
        for (const D3DVIEWPORT9& vp : viewports) {
            device_->SetViewport(&vp);
            const std::string what = "viewport " + std::to_string(vp.X) + "+" + std::to_string(vp.Width);
            EXPECT_GT(ExpectSameBothWays(what, true, autoDepth_), 0) << what;
        }
        // The full viewport is restored before the next filter pass.
        const D3DVIEWPORT9 all = {0, 0, kSize, kSize, 0, 1};
        device_->SetViewport(&all);
        if (HasFailure()) return;
    }
}

// Texture coordinates and 1/w at the ends of the float range (0, denormal,
// huge, infinite, NaN) in one vertex of each triangle: whatever each draws,
// both widths draw the same, and nothing is read outside a level.
TEST_F(D3D9WideSpans, ExtremePerspectiveDrawsAsTheNarrowSpans) {
    // Samplers are set for each combination in the loop below.
    device_->SetTexture(0, Texture(64, 64, 0));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // From zero through a denormal (1e-42 lies below the smallest normal float), the smallest
    // normal, tiny and huge values, both infinities and NaN to a negative value.
    const float values[] = {0.0f, 1e-42f, std::numeric_limits<float>::min(), 1e-30f, 1e30f, inf, -inf, nan, -1.0f};
    for (const DWORD mip : {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR})
    for (const DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
    for (const int field : {0, 1, 2}) {  // rhw, u, v
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        device_->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
        // Table fog is turned on, with the start and end from SetUp.
        device_->SetRenderState(D3DRS_FOGENABLE, TRUE);
        device_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        for (const float value : values) {
            std::vector<WideLitVertex> scene = WideSpanScene();
            // i runs 2, 5, 8, 11, 14: the third vertex of each of the five triangles, so one
            // corner of every triangle carries the value.
            for (std::size_t i = 2; i < scene.size(); i += 3) {
                float* f = field == 0 ? &scene[i].rhw : field == 1 ? &scene[i].u : &scene[i].v;
                *f = value;
            }
            const std::string what = "mip " + std::to_string(mip) + " filter " + std::to_string(filter) + " field " +
                                     std::to_string(field) + " value " + std::to_string(value);
            // No written-pixel minimum here, since some values rightly leave a triangle undrawn;
            // only agreement between the widths is checked.
            ExpectSameBothWays(what, true, autoDepth_, scene);
            if (HasFailure()) return;
        }
    }
    device_->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

// Gouraud colour without a texture under 1/w at the ends of the float range,
// drawn opaque, additive, alpha-tested, times the factor, and blended by its
// own alpha (perhaps times the factor and alpha-tested): the colours
// interpolated there leave 0..1 or come out NaN, and both widths clamp them
// alike on every one of these outputs.
TEST_F(D3D9WideSpans, UntexturedColourUnderExtremePerspectiveDrawsAsTheNarrowSpans) {
    // Colour and alpha come from diffuse alone with no texture bound.
    device_->SetTexture(0, nullptr);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Stage 1's arguments are fixed once; each output only turns its operations on or off.
    device_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device_->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    device_->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xA0C08040);
    device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    // With GREATER, pixels whose alpha is 0x30 or less are not written.
    device_->SetRenderState(D3DRS_ALPHAREF, 0x30);
    struct Output {
        const char* name;
        BOOL blend;
        DWORD src, dest;
        BOOL factor, test;
    };
    const Output outputs[] = {
        {"opaque", FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, FALSE, FALSE},
        {"additive", TRUE, D3DBLEND_ONE, D3DBLEND_ONE, FALSE, FALSE},
        {"alpha test", FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, FALSE, TRUE},
        {"factor", FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, TRUE, FALSE},
        {"blend alone", TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE, FALSE},
        {"factor and alpha test", TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, TRUE, TRUE},
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, 1e-42f, std::numeric_limits<float>::min(), 1e-30f, 1e30f, inf, -inf, nan, -1.0f};
    for (const Output& o : outputs) {
        device_->SetTextureStageState(1, D3DTSS_COLOROP, o.factor ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        device_->SetTextureStageState(1, D3DTSS_ALPHAOP, o.factor ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, o.blend);
        device_->SetRenderState(D3DRS_SRCBLEND, o.src);
        device_->SetRenderState(D3DRS_DESTBLEND, o.dest);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, o.test);
        // Summed over all nine values, because a single extreme value may draw nothing.
        int written = 0;
        for (const float value : values) {
            std::vector<WideLitVertex> scene = WideSpanScene();
            // Only 1/w changes; the colours interpolated with it can leave 0..1 or turn NaN.
            for (std::size_t i = 2; i < scene.size(); i += 3) scene[i].rhw = value;
            const std::string what = std::string(o.name) + ", 1/w " + std::to_string(value);
            written += ExpectSameBothWays(what, true, autoDepth_, scene);
            if (HasFailure()) break;
        }
        // Over all the values together each output must still write more than 1000 pixels.
        EXPECT_GT(written, 1000) << o.name;
        if (HasFailure()) break;
    }
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
}

// Sizes from 1 to the largest the device takes (2048) on each axis, long
// thin chains included.
TEST_F(D3D9WideSpans, TexturesFromOneTexelToTheLargestDrawAsTheNarrowSpans) {
    struct Tex {
        UINT width, height;
    };
    // Level count 0 gives full chains, so 1x2048 and 2048x1 run through twelve levels and
    // 2048x2048 through twelve square ones.
    const Tex sizes[] = {{1, 1}, {1, 2048}, {2048, 1}, {2048, 2}, {2, 2048}, {2048, 2048}};
    for (const Tex& tex : sizes) {
        IDirect3DTexture9* t = Texture(tex.width, tex.height, 0);
        ASSERT_NE(t, nullptr);
        device_->SetTexture(0, t);
        for (const DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
        for (const DWORD mip : {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR}) {
            device_->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            device_->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            device_->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
            const std::string what = std::to_string(tex.width) + "x" + std::to_string(tex.height) + " filter " +
                                     std::to_string(filter) + " mip " + std::to_string(mip);
            EXPECT_GT(ExpectSameBothWays(what, true, autoDepth_), 1000) << what;
            if (HasFailure()) return;
        }
        // The texture is unbound, removed from textures_ (it was the last one pushed) and released
        // now, so its memory is freed before the next size and TearDown does not release it again.
        device_->SetTexture(0, nullptr);
        textures_.pop_back();
        t->Release();
    }
}

// Texels changed between draws (a lock of a level, UpdateTexture from a
// system-memory copy) reach the wide spans, the wrapped-edge copies too.
TEST_F(D3D9WideSpans, TexelsChangedBetweenDrawsReachTheWideSpans) {
    // 32x32 with the full chain: six levels, 32 down to 1.
    IDirect3DTexture9* t = Texture(32, 32, 0);
    device_->SetTexture(0, t);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // The wide spans' drawing of the original texels, the reference for both parts of this test.
    const Drawn before = DrawScene(false, autoDepth_, WideSpanScene());
    // Every level's texels inverted by a lock.
    EditEveryTexel(t, [](UINT, UINT, UINT, DWORD* texel) { *texel = ~*texel; });
    // The same texture drawn again after the lock, both ways; they must match each other and
    // differ from the drawing before the lock.
    const Drawn locked = DrawScene(false, autoDepth_, WideSpanScene());
    const Drawn lockedNarrow = DrawScene(true, autoDepth_, WideSpanScene());
    // Different routines show the first draw really used the wide spans.
    EXPECT_NE(locked.routine, lockedNarrow.routine);
    EXPECT_TRUE(locked.colour.pixels == lockedNarrow.colour.pixels);
    int changed = 0;
    for (std::size_t i = 0; i < before.colour.pixels.size(); ++i) {
        changed += before.colour.pixels[i] != locked.colour.pixels[i];
    }
    // More than 1000 changed pixels show the inverted texels reached the wide draw, not a copy
    // kept from before the lock.
    EXPECT_GT(changed, 1000);
    // A default-pool texture filled through UpdateTexture, first with the
    // first texels, then with the inverted ones.
    IDirect3DTexture9* target = nullptr;
    // A default-pool texture is filled only through UpdateTexture here, never locked.
    ASSERT_EQ(device_->CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    textures_.push_back(target);
    device_->SetTexture(0, target);
    // t already holds inverted texels, so the first pass copies them inverted again, back to the
    // originals, and must draw as before; the second copies them unchanged and must draw as after
    // the lock.
    for (const bool invert : {true, false}) {
        IDirect3DTexture9* copy = nullptr;
        ASSERT_EQ(device_->CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        // Each level is copied by hand, rows addressed through each surface's pitch, which may
        // exceed width x 4 bytes.
        for (UINT l = 0; l < copy->GetLevelCount(); ++l) {
            D3DSURFACE_DESC desc;
            copy->GetLevelDesc(l, &desc);
            D3DLOCKED_RECT from, to;
            EXPECT_EQ(t->LockRect(l, &from, nullptr, D3DLOCK_READONLY), D3D_OK);
            EXPECT_EQ(copy->LockRect(l, &to, nullptr, 0), D3D_OK);
            for (UINT y = 0; y < desc.Height; ++y) {
                const auto* src = reinterpret_cast<const DWORD*>(static_cast<BYTE*>(from.pBits) + y * from.Pitch);
                auto* dst = reinterpret_cast<DWORD*>(static_cast<BYTE*>(to.pBits) + y * to.Pitch);
                for (UINT x = 0; x < desc.Width; ++x) dst[x] = invert ? ~src[x] : src[x];
            }
            copy->UnlockRect(l);
            t->UnlockRect(l);
        }
        // Copies every level of the system-memory texture into the default-pool one bound to stage
        // 0.
        EXPECT_EQ(device_->UpdateTexture(copy, target), D3D_OK);
        copy->Release();
        const Drawn updated = DrawScene(false, autoDepth_, WideSpanScene());
        // The expected image follows the pass: the original texels when invert is true, the
        // inverted ones when it is false.
        EXPECT_TRUE(updated.colour.pixels == (invert ? before : locked).colour.pixels) << invert;
        // The wide spans must still be the ones drawing after the update.
        EXPECT_NE(updated.routine, lockedNarrow.routine);
    }
}

}  // namespace
