// A device with a 64 x 64 back buffer and a D24S8 depth surface, and small
// helpers to draw screen-space and world-space triangles and read pixels.
#pragma once

#include <vector>

#include "tests/platform/d3d9/d3d9_fixture.h"

struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Calls edit(level, x, y, &texel) on every texel of `level` of `t`, row by
// row.
template <typename Edit>
void EditLevelTexels(IDirect3DTexture9* t, UINT level, Edit edit) {
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(level, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y) {
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
        for (UINT x = 0; x < desc.Width; ++x) edit(level, x, y, &row[x]);
    }
    t->UnlockRect(level);
}

// The same on every level of `t`.
template <typename Edit>
void EditEveryTexel(IDirect3DTexture9* t, Edit edit) {
    for (UINT l = 0; l < t->GetLevelCount(); ++l) EditLevelTexels(t, l, edit);
}

// Stage `stage` multiplies the texture by the diffuse colour, alpha too.
inline void ModulateTextureByDiffuse(IDirect3DDevice9* device, DWORD stage) {
    device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

class D3D9RasterFixture : public D3D9Fixture {
protected:
    static constexpr UINT kSize = 64;

    void SetUp() override {
        D3D9Fixture::SetUp();
        qfwin32::WindowDestroyAll();
        window_ = qfwin32::WindowCreate(0, 0, kSize, kSize);
        pp_ = WindowedParameters(true);
        pp_.BackBufferWidth = kSize;
        pp_.BackBufferHeight = kSize;
        pp_.BackBufferFormat = D3DFMT_X8R8G8B8;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp_,
                                     &device_),
                  D3D_OK);
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Untextured: colour and alpha straight from the vertices.
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    }
    // A test stopped midway may leave the generic span forced.
    void TearDown() override {
        qfd3d9::RasterForceGenericSpans(false);
        D3D9Fixture::TearDown();
    }

    void DrawScreen(D3DPRIMITIVETYPE type, UINT count, const ScreenVertex* v) {
        device_->SetFVF(kScreenFvf);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(type, count, v, sizeof(ScreenVertex)), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
    }

    // A screen-space quad covering [x0, x1) x [y0, y1).
    void Quad(float x0, float y0, float x1, float y1, float z, D3DCOLOR c, float u0 = 0, float v0 = 0,
              float u1 = 1, float v1 = 1) {
        const ScreenVertex q[4] = {{x0, y0, z, 1, c, u0, v0}, {x1, y0, z, 1, c, u1, v0},
                                   {x0, y1, z, 1, c, u0, v1}, {x1, y1, z, 1, c, u1, v1}};
        DrawScreen(D3DPT_TRIANGLESTRIP, 2, q);
    }

    qfd3d9::Image Frame() { return qfd3d9::ReadBackBuffer(device_); }

    // Lighting and depth on, the material set, `light` as light 0 and
    // enabled, and a perspective of 1 to 50.
    void LitScene(const D3DMATERIAL9& material, const D3DLIGHT9& light) {
        device_->SetRenderState(D3DRS_LIGHTING, TRUE);
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device_->SetMaterial(&material);
        device_->SetLight(0, &light);
        device_->LightEnable(0, TRUE);
        SetPerspective(1.0f, 50.0f, 1.0f);
    }

    // LitScene with a warm material of the given ambient level under a
    // white directional light from above and behind the eye.
    void LitWarmScene(float ambient) {
        D3DMATERIAL9 material{};
        material.Diffuse = {0.8f, 0.7f, 0.6f, 1};
        material.Ambient = {ambient, ambient, ambient, 1};
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = {0.3f, -0.4f, 1};
        LitScene(material, light);
    }

    // A left-handed perspective projection (w = view z, z 0..1 from near to far).
    void SetPerspective(float zn, float zf, float scale) {
        D3DMATRIX proj{};
        proj._11 = scale;
        proj._22 = scale;
        proj._33 = zf / (zf - zn);
        proj._34 = 1;
        proj._43 = -zn * zf / (zf - zn);
        device_->SetTransform(D3DTS_PROJECTION, &proj);
    }

    IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::vector<D3DCOLOR>& texels, UINT levels = 1,
                                   D3DFORMAT format = D3DFMT_A8R8G8B8) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
            for (UINT x = 0; x < w; ++x) row[x] = texels[y * w + x];
        }
        t->UnlockRect(0);
        return t;
    }
};
