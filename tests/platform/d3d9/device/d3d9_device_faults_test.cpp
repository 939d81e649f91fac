// Device behaviours that once went wrong: bound texture levels, releases
// beyond the caller's references, logging of texture locks, user-memory
// draws against the input layout, and calls Direct3D 9 refuses.
#include <cmath>

#include "tests/platform/d3d9/d3d9_fixture.h"

namespace {

// Each test here starts with device_ already created, because SetUp calls CreateDevice right after
// the base set-up.
class D3D9DeviceFaults : public D3D9Fixture {
protected:
    void SetUp() override {
        D3D9Fixture::SetUp();
        CreateDevice();
    }
};

// Each texture's count starts at one from its creator. GetSurfaceLevel adds one, and binding the
// level as target or depth adds one more. Once the test has released its level pointers, a Release
// on each texture returns 1, and only the binding keeps both textures live.
TEST_F(D3D9DeviceFaults, BoundTextureLevelKeepsItsTextureAlive) {
    IDirect3DTexture9* colour = nullptr;
    IDirect3DTexture9* depth = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                     &colour, nullptr), D3D_OK);
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24X8, D3DPOOL_DEFAULT,
                                     &depth, nullptr), D3D_OK);
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depthLevel = nullptr;
    colour->GetSurfaceLevel(0, &target);
    depth->GetSurfaceLevel(0, &depthLevel);
    IDirect3DSurface9* oldTarget = nullptr;
    IDirect3DSurface9* oldDepth = nullptr;
    // The original target and depth surface are fetched with a reference so they can be bound back
    // at the end. Binding them again is what drops the device's hold on the two textures.
    device_->GetRenderTarget(0, &oldTarget);
    device_->GetDepthStencilSurface(&oldDepth);
    ASSERT_EQ(device_->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device_->SetDepthStencilSurface(depthLevel), D3D_OK);
    // The application lets go of everything it holds.
    target->Release();
    depthLevel->Release();
    EXPECT_EQ(colour->Release(), 1u);  // the device's binding
    EXPECT_EQ(depth->Release(), 1u);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::Texture), 2);
    // Clearing both attachments after the application has let go shows that the bound levels are
    // still usable. The colour is then read back through a fresh GetRenderTarget reference at
    // pixel (5, 5).
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 0.25f, 0), D3D_OK);
    IDirect3DSurface9* bound = nullptr;
    device_->GetRenderTarget(0, &bound);
    EXPECT_EQ(qfd3d9::ReadSurface(bound).at(5, 5), 0xFF102030u);
    bound->Release();
    // Unbinding lets the textures go.
    device_->SetRenderTarget(0, oldTarget);
    device_->SetDepthStencilSurface(oldDepth);
    oldTarget->Release();
    oldDepth->Release();
    // Rebinding the original surfaces removes the device's last references to both levels, so no
    // texture is left live.
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::Texture), 0);
}

// With strict mode on, the buffer's count is 1 from its creator and 2 once bound, so the first
// Release returns 1. A second Release would take the binding's reference, so it is refused, still
// returns 1 and records one violation whose text mentions going beyond the caller.
TEST_F(D3D9DeviceFaults, ReleaseNeverTakesTheDevicesReference) {
    qfd3d9::StrictModeEnable(true);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    device_->SetStreamSource(0, vb, 0, 16);
    EXPECT_EQ(vb->Release(), 1u);
    // One Release too many: refused, the bound buffer stays alive.
    EXPECT_EQ(vb->Release(), 1u);
    ASSERT_EQ(qfd3d9::StrictViolations().size(), 1u);
    EXPECT_NE(qfd3d9::StrictViolations()[0].find("beyond the caller"), std::string::npos);
    // The violations are cleared after each check, so the back-buffer check further down can again
    // expect exactly one.
    qfd3d9::StrictViolationsClear();
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::VertexBuffer), 1);
    IDirect3DVertexBuffer9* got = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(device_->GetStreamSource(0, &got, &offset, &stride), D3D_OK);
    EXPECT_EQ(got, vb);
    got->Release();
    // Unbinding stream 0 removes the last reference, so no vertex buffer remains live.
    device_->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::VertexBuffer), 0);
    // The implicit surfaces are the device's alone.
    IDirect3DSurface9* back = nullptr;
    // GetBackBuffer gives the caller one reference, and the first Release returns it. The second
    // Release is refused as one more strict violation. Clear still succeeds afterwards, so the
    // back buffer survived.
    device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    back->Release();
    back->Release();
    EXPECT_EQ(qfd3d9::StrictViolations().size(), 1u);
    qfd3d9::StrictViolationsClear();
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
}

// Locks taken through the texture and cube-texture methods are counted under the plain name
// LockRect but not under the surface-qualified name. The log therefore keeps texture locks apart
// from surface locks.
TEST_F(D3D9DeviceFaults, TextureLocksAreLoggedAndFaultedOnce) {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(device_->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    qfd3d9::CallLogEnable(true);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &lr, nullptr, 0), D3D_OK);
    ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 0), D3D_OK);
    EXPECT_EQ(qfd3d9::CallLogCount("LockRect"), 2u);
    EXPECT_EQ(qfd3d9::CallLogCount("UnlockRect"), 2u);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DSurface9::LockRect"), 0u);
    // A fault aimed at surface locks leaves texture locks alone.
    qfd3d9::FaultInject("IDirect3DSurface9::LockRect", D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    // Faults are cleared and logging is switched off before the releases, so the test's own
    // clean-up is neither faulted nor logged.
    qfd3d9::FaultClearAll();
    qfd3d9::CallLogEnable(false);
    texture->Release();
    cube->Release();
}

TEST_F(D3D9DeviceFaults, UserMemoryDrawsAreCheckedAgainstTheLayout) {
    // Three floats plus one D3DCOLOR make a 16-byte vertex, which matches D3DFVF_XYZ |
    // D3DFVF_DIFFUSE, so sizeof(Vertex) is the valid stride.
    struct Vertex {
        float x, y, z;
        D3DCOLOR colour;
    };
    const Vertex v[3] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    const WORD indices[3] = {0, 1, 2};
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex)), D3D_OK);
    // A stride shorter than the vertex format.
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12), D3DERR_INVALIDCALL);
    // The indexed form is held to the same 16-byte minimum, so its stride of 12, which covers only
    // the position, is refused as well.
    EXPECT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16, v, 12),
              D3DERR_INVALIDCALL);
    // A declaration that reads stream 1, which user memory cannot stand in for.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    // Creating and setting the declaration both succeed. The refusal comes only at draw time, and
    // it comes even with the full 16-byte stride.
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), D3D_OK);
    device_->SetVertexDeclaration(decl);
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16, v,
                                              sizeof(Vertex)), D3DERR_INVALIDCALL);
    // Unbinding before Release leaves the declaration with only the test's own reference to drop.
    device_->SetVertexDeclaration(nullptr);
    decl->Release();
    EXPECT_EQ(device_->EndScene(), D3D_OK);
}

// At first every entry's peFlags is 0xFF, which the default device accepts. Setting entry 7 to
// 0x80 gives it an alpha value, which needs the palette-alpha cap, so palette 1 is refused.
// Because palette 1 was never set, it cannot be read back either.
TEST_F(D3D9DeviceFaults, PaletteAlphaNeedsTheCap) {
    PALETTEENTRY entries[256];
    for (int i = 0; i < 256; ++i) entries[i] = PALETTEENTRY{BYTE(i), 0, 0, 0xFF};
    EXPECT_EQ(device_->SetPaletteEntries(0, entries), D3D_OK);
    entries[7].peFlags = 0x80;
    EXPECT_EQ(device_->SetPaletteEntries(1, entries), D3DERR_INVALIDCALL);
    PALETTEENTRY out[256];
    EXPECT_EQ(device_->GetPaletteEntries(1, out), D3DERR_INVALIDCALL);
}

TEST_F(D3D9DeviceFaults, PaletteAlphaAcceptedWithTheCap) {
    // RecreateOn rebuilds the device on the palette profile. There every peFlags value from 0 to
    // 255 is accepted and read back unchanged, as entry 9 shows.
    RecreateOn(qfd3d9::ProfilePalette());
    PALETTEENTRY entries[256];
    for (int i = 0; i < 256; ++i) entries[i] = PALETTEENTRY{BYTE(i), 0, 0, BYTE(i)};
    EXPECT_EQ(device_->SetPaletteEntries(3, entries), D3D_OK);
    PALETTEENTRY out[256];
    ASSERT_EQ(device_->GetPaletteEntries(3, out), D3D_OK);
    EXPECT_EQ(out[9].peFlags, 9);
}

TEST_F(D3D9DeviceFaults, SpotLightConeWiderThanAHalfTurnIsRefused) {
    // Phi is the outer cone angle. At 3.1415 it stays just under pi and is accepted, while 3.2
    // exceeds pi and is refused. A Phi of 0.4 is also refused, because the outer angle may not be
    // narrower than Theta at 0.5.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Range = 10.0f;
    light.Theta = 0.5f;
    light.Phi = 3.1415f;
    EXPECT_EQ(device_->SetLight(0, &light), D3D_OK);
    light.Phi = 3.2f;
    EXPECT_EQ(device_->SetLight(1, &light), D3DERR_INVALIDCALL);
    light.Phi = 0.4f;  // narrower than Theta
    EXPECT_EQ(device_->SetLight(1, &light), D3DERR_INVALIDCALL);
}

TEST_F(D3D9DeviceFaults, StretchRectRefusesWhatDirect3DRefuses) {
    IDirect3DSurface9* plain = nullptr;
    IDirect3DSurface9* plain2 = nullptr;
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain2, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateRenderTarget(32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                          nullptr), D3D_OK);
    // From a plain surface the copy may go to a render target or to another plain surface. Only
    // the reverse direction, from the target into the plain surface, fails.
    EXPECT_EQ(device_->StretchRect(plain, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(device_->StretchRect(plain, nullptr, plain2, nullptr, D3DTEXF_NONE), D3D_OK);
    // A render target never stretches into an off-screen plain surface.
    EXPECT_EQ(device_->StretchRect(target, nullptr, plain, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    plain->Release();
    plain2->Release();
    target->Release();
}

TEST_F(D3D9DeviceFaults, StretchRectIntoATextureNeedsTheCap) {
    qfd3d9::Profile profile = qfd3d9::ProfileDefault();
    // This clears the stretch-from-textures bit in the default profile's first adapter and
    // recreates the device. After that, any StretchRect that touches the texture level is refused,
    // whether the level is the source or the destination.
    profile.adapters[0].caps.DevCaps2 &= ~static_cast<DWORD>(D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES);
    RecreateOn(profile);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                     nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* back = nullptr;
    texture->GetSurfaceLevel(0, &level);
    device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    EXPECT_EQ(device_->StretchRect(back, nullptr, level, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->StretchRect(level, nullptr, back, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    level->Release();
    back->Release();
    texture->Release();
}

}  // namespace
