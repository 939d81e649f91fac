// Whole small scenes against golden PNGs, with a tolerance: a lit, fogged
// mesh and a textured, mipmapped floor under an alpha-blended pane. Set
// QF_UPDATE_GOLDEN=1 to rewrite the images after a deliberate change (and
// look at them before committing).
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/d3d9/d3d9_raster_fixture.h"
#include "tests/support/source_tree/source_tree.h"

namespace {

std::string GoldenPath(const std::string& name) {
    return (qftest::SourceTree() / "tests/platform/golden" / name).string();
}

class D3D9Golden : public D3D9RasterFixture {
protected:
    void SetUp() override {
        D3D9RasterFixture::SetUp();
        SetPerspective(1.0f, 50.0f, 1.2f);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        // The clear colour equals the fog colour used in LitFoggedMesh, so fully fogged pixels
        // fade into the background.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202830, 1.0f, 0);
    }

    // Compare: with QF_UPDATE_GOLDEN set, the frame is written and the test passes without
    // comparing. Otherwise it counts pixels whose red, green or blue byte is more than 3 away from
    // the golden image, and allows one pixel in a hundred: a 64 x 64 frame (4096 pixels) passes
    // with up to 40.
    void Compare(const std::string& name) {
        const qfd3d9::Image frame = Frame();
        const std::string path = GoldenPath(name);
        if (std::getenv("QF_UPDATE_GOLDEN") != nullptr) {
            ASSERT_TRUE(qfd3d9::WritePng(frame, path));
            return;
        }
        qfd3d9::Image golden;
        ASSERT_TRUE(qfd3d9::ReadPng(path, &golden)) << path;
        ASSERT_EQ(golden.width, frame.width);
        ASSERT_EQ(golden.height, frame.height);
        int off = 0;
        // Both images have the same width and height (asserted above), so golden.pixels is indexed
        // in step with frame.pixels.
        for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
            // Shifts 0, 8 and 16 only: the alpha byte is never compared.
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = static_cast<int>((frame.pixels[i] >> shift) & 0xFF);
                const int b = static_cast<int>((golden.pixels[i] >> shift) & 0xFF);
                if (std::abs(a - b) > 3) {
                    ++off;
                    // The break counts a pixel once, however many of its channels are off.
                    break;
                }
            }
        }
        // A few edge pixels may move with rounding; the scene may not.
        EXPECT_LE(off, static_cast<int>(frame.pixels.size() / 100)) << name;
    }
};

TEST_F(D3D9Golden, LitFoggedMesh) {
    // A bumpy grid facing the viewer, lit by a directional and a point
    // light, with linear vertex fog.
    struct V {
        float x, y, z, nx, ny, nz;
        D3DCOLOR c;
    };
    // 12 x 12 cells, two triangles each: 288 triangles, 864 vertices.
    const int n = 12;
    std::vector<V> tris;
    auto vertex = [&](int i, int j) {
        // i and j run 0..12, so x and y step by 0.5 from -3 to 3.
        const float x = -3.0f + 6.0f * i / n, y = -3.0f + 6.0f * j / n;
        // Depth is 6 plus a bump of at most 0.4, plus a tilt from 0 at x = -3 to 3 at x = 3. That
        // keeps every vertex between 5.6 and 9.4, inside the fog range 5..12.
        const float z = 6.0f + 0.4f * std::sin(x * 1.7f) * std::cos(y * 1.3f) + 0.5f * (x + 3.0f);
        const float nx = -0.4f * 1.7f * std::cos(x * 1.7f) * std::cos(y * 1.3f) - 0.5f;
        const float ny = 0.4f * 1.3f * std::sin(x * 1.7f) * std::sin(y * 1.3f);
        // Green falls from 200 at i 0 to 80 at i 12, and blue rises from 100 to 220 over j, so
        // every channel stays within a byte.
        return V{x, y, z, nx, ny, -1.0f, D3DCOLOR_XRGB(255, 200 - 10 * i, 100 + 10 * j)};
    };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const V a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i, j + 1), d = vertex(i + 1, j + 1);
            // The cell is split along b–c into a, c, b and b, c, d. Both have the same winding, so
            // SetUp's CCW culling keeps or drops the whole mesh together.
            tris.insert(tris.end(), {a, c, b, b, c, d});
        }
    }
    device_->SetRenderState(D3DRS_LIGHTING, TRUE);
    device_->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    device_->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    device_->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    // The per-vertex colour is the material's diffuse colour, so the grid's colour ramp shows
    // through the lighting.
    device_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    D3DMATERIAL9 m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    m.Specular = {0.6f, 0.6f, 0.6f, 1};
    m.Power = 12;
    device_->SetMaterial(&m);
    D3DLIGHT9 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = {0.7f, 0.7f, 0.6f, 1};
    sun.Specular = {1, 1, 1, 1};
    sun.Direction = {0.5f, -0.6f, 1};
    D3DLIGHT9 lamp{};
    lamp.Type = D3DLIGHT_POINT;
    lamp.Diffuse = {0.2f, 0.4f, 1, 1};
    lamp.Position = {-2, 2, 4};
    lamp.Range = 20;
    // Standard attenuation 1 / (0.2 + 0.2 d): a point 5 units from the lamp gets 1 / 1.2, about
    // 0.83 of its diffuse.
    lamp.Attenuation0 = 0.2f;
    lamp.Attenuation1 = 0.2f;
    device_->SetLight(0, &sun);
    device_->SetLight(1, &lamp);
    device_->LightEnable(0, TRUE);
    device_->LightEnable(1, TRUE);
    device_->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF202830);
    device_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    const float start = 5.0f, end = 12.0f;
    // Fog start and end are floats passed as their bit patterns. Linear fog keeps (12 - d) / 7 of
    // the lit colour: 6/7 at depth 6, 3/7 at depth 9.
    device_->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start));
    device_->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end));
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // 864 / 3 = 288 primitives.
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(tris.size() / 3), tris.data(), sizeof(V)),
              D3D_OK);
    device_->EndScene();
    Compare("lit_fogged_mesh.png");
}

TEST_F(D3D9Golden, TexturedFloorUnderABlendedPane) {
    std::vector<D3DCOLOR> checker(32 * 32);
    for (int y = 0; y < 32; ++y) {
        // 4 x 4 texel squares alternate between light grey and blue.
        for (int x = 0; x < 32; ++x) checker[y * 32 + x] = ((x / 4 + y / 4) % 2) ? 0xFFE0E0E0 : 0xFF305090;
    }
    IDirect3DTexture9* t = nullptr;
    // A level count of 0 with AUTOGENMIPMAP: only level 0 is filled below, and the smaller levels
    // come from it.
    ASSERT_EQ(device_->CreateTexture(32, 32, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    // 128 bytes is one row of 32 four-byte texels. Rows advance by lr.Pitch, which may be larger.
    for (int y = 0; y < 32; ++y) std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, &checker[y * 32], 128);
    t->UnlockRect(0);
    device_->SetTexture(0, t);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    struct F {
        float x, y, z;
        D3DCOLOR c;
        float u, v;
    };
    // u runs to 6 and v to 20, so the checker repeats many times and shrinks with distance up to z
    // 40. The mip filter blends levels there. The corner colours tint the texture through
    // MODULATE.
    const F floor[4] = {{-6, -1.5f, 1.5f, 0xFFFFFFFF, 0, 0}, {6, -1.5f, 1.5f, 0xFFFFC080, 6, 0},
                        {-6, -1.5f, 40, 0xFF80C0FF, 0, 20}, {6, -1.5f, 40, 0xFFFFFFFF, 6, 20}};
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // Culling is off, so the strip draws whichever way its triangles wind on screen.
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, floor, sizeof(F));
    // A half-transparent pane across the middle.
    device_->SetTexture(0, nullptr);
    // The texture stage now passes only the vertex colour and alpha.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Corner alphas 0x40 to 0xC0 vary the pane's opacity from about a quarter to three quarters
    // across it.
    const F pane[4] = {{-1.5f, -0.5f, 5, 0x80FF3020, 0, 0}, {1.5f, -0.5f, 5, 0x40FF3020, 0, 0},
                       {-1.5f, 1.5f, 5, 0xC0FF3020, 0, 0}, {1.5f, 1.5f, 5, 0x80FF3020, 0, 0}};
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, pane, sizeof(F));
    device_->EndScene();
    Compare("textured_floor_blended_pane.png");
    t->Release();
}

}  // namespace
