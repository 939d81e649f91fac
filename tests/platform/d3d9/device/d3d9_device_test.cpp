/*
 * Checks the device against Direct3D 9 rules, using a fixture that creates a device before each
 * test. The areas covered are reference counts of handed-out and bound objects, lifetime after the
 * device's own release, default render, stage and sampler states, and when Reset is allowed.
 * Further tests cover scene nesting, the lost-device sequence driven by qfd3d9 hooks, the viewport
 * and binding side effects of Set calls, capability checks from a selected profile, strict mode,
 * ValidateDevice, the call log and fault injection. Most tests return every reference they took,
 * so a Release count reaching zero proves that nothing else holds the object.
 */
#include <bit>
#include <functional>
#include <vector>

#include "platform/d3d9/device/device_state.h"
#include "tests/platform/d3d9/d3d9_fixture.h"

namespace {

// Each test gets a freshly created device from SetUp, while D3D9DeviceProfiles further down builds
// its own device by hand.
class D3D9Device : public D3D9Fixture {
protected:
    void SetUp() override {
        D3D9Fixture::SetUp();
        CreateDevice();
    }
};

TEST_F(D3D9Device, ReferenceCountsOfDeviceObjects) {
    // Get* hands out a reference; the device keeps its own.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &back), D3D_OK);
    EXPECT_EQ(back->AddRef(), 4u);  // swap chain, render target 0, GetRenderTarget, AddRef
    // These two Releases undo the AddRef and the GetRenderTarget reference, leaving the 2 that the
    // device itself holds.
    EXPECT_EQ(back->Release(), 3u);
    EXPECT_EQ(back->Release(), 2u);

    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full mip chain. For 16x16 that is five levels (16, 8, 4, 2,
    // 1), so level 2, fetched below, is the 4x4 one.
    ASSERT_EQ(device_->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
    EXPECT_EQ(texture->AddRef(), 3u);  // creator, binding, AddRef
    texture->Release();
    // Surfaces of a texture share its count.
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(2, &level), D3D_OK);
    EXPECT_EQ(texture->AddRef(), 4u);
    texture->Release();
    // Trace of the count: it is 2 after the Release above, GetSurfaceLevel makes it 3 and the
    // AddRef 4, and the next Release brings it back to 3. Releasing the level then gives 2, and
    // the texture's own Release gives 1.
    EXPECT_EQ(level->Release(), 2u);
    EXPECT_EQ(texture->Release(), 1u);  // still bound
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::Texture, D3DPOOL_MANAGED), 1);
    // Unbinding stage 0 drops the last reference, so the texture count falls to 0.
    device_->SetTexture(0, nullptr);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::Texture), 0);

    IDirect3DVertexDeclaration9* decl = nullptr;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // A declaration that was never bound has only its creator's reference, so it reaches 0 after
    // one AddRef and two Releases.
    EXPECT_EQ(decl->AddRef(), 2u);
    EXPECT_EQ(decl->Release(), 1u);
    EXPECT_EQ(decl->Release(), 0u);
}

TEST_F(D3D9Device, ReleasedDeviceLivesUntilItsLastObject) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    // Release returns 0 while the buffer still exists. device_ is cleared so the released pointer
    // is not used again.
    EXPECT_EQ(device_->Release(), 0u);
    device_ = nullptr;
    // The buffer still works and still knows its device.
    void* data = nullptr;
    // A lock with offset 0 and size 0 covers the whole buffer, and it succeeds even after the
    // device's count has reached 0.
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::Device), 0);
    EXPECT_EQ(vb->Release(), 0u);
}

TEST_F(D3D9Device, DefaultStates) {
    struct RenderCase {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // Float-valued states are stored as the raw bits of the float, so the expectations use
    // std::bit_cast<DWORD>(1.0f) rather than the integer 1.
    const RenderCase renderCases[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},          {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},  {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},       {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},     {D3DRS_FOGEND, std::bit_cast<DWORD>(1.0f)},
        {D3DRS_FOGDENSITY, std::bit_cast<DWORD>(1.0f)}, {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILMASK, 0xFFFFFFFF},      {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_CLIPPING, TRUE},               {D3DRS_LIGHTING, TRUE},
        {D3DRS_COLORVERTEX, TRUE},            {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2}, {D3DRS_POINTSIZE, std::bit_cast<DWORD>(1.0f)},
        {D3DRS_COLORWRITEENABLE, 0xF},        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_RANGEFOGENABLE, FALSE},        {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
        {D3DRS_POINTSCALE_A, std::bit_cast<DWORD>(1.0f)}, {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    };
    for (const RenderCase& c : renderCases) {
        DWORD v = 0;
        ASSERT_EQ(device_->GetRenderState(c.state, &v), D3D_OK);
        // ASSERT stops the test at the first state that cannot be read, while EXPECT reports every
        // mismatched value together with its state number.
        EXPECT_EQ(v, c.value) << "render state " << c.state;
    }
    struct StageCase {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        DWORD value;
    };
    // Stage 0 modulates colour and selects argument 1 for alpha, while later stages start
    // disabled. Each stage's texture coordinate index defaults to its own stage number, hence 5
    // for stage 5.
    const StageCase stageCases[] = {
        {0, D3DTSS_COLOROP, D3DTOP_MODULATE},   {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
        {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {3, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
        {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},   {0, D3DTSS_COLORARG2, D3DTA_CURRENT},
        {5, D3DTSS_TEXCOORDINDEX, 5},           {2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
        {0, D3DTSS_COLORARG0, D3DTA_CURRENT},
    };
    for (const StageCase& c : stageCases) {
        DWORD v = 0;
        ASSERT_EQ(device_->GetTextureStageState(c.stage, c.type, &v), D3D_OK);
        EXPECT_EQ(v, c.value) << "stage " << c.stage << " state " << c.type;
    }
    DWORD v = 0;
    // Samplers 3 and 7 are checked as well as sampler 0, so the defaults are shown to hold beyond
    // the first sampler.
    device_->GetSamplerState(3, D3DSAMP_ADDRESSU, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTADDRESS_WRAP));
    device_->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_POINT));
    device_->GetSamplerState(0, D3DSAMP_MIPFILTER, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_NONE));
    device_->GetSamplerState(7, D3DSAMP_MAXANISOTROPY, &v);
    EXPECT_EQ(v, 1u);
    D3DMATRIX m;
    // The world matrix starts as the identity, which is checked through one diagonal and one
    // off-diagonal element.
    device_->GetTransform(D3DTS_WORLD, &m);
    EXPECT_EQ(m._11, 1.0f);
    EXPECT_EQ(m._12, 0.0f);
    D3DVIEWPORT9 vp;
    device_->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 320u);
    EXPECT_EQ(vp.MaxZ, 1.0f);
}

TEST_F(D3D9Device, ResetRefusedWhileDefaultPoolResourcesLive) {
    // Each case builds one object that should block Reset. make returns it as IUnknown, so the
    // loop can release any kind of object in the same way.
    struct Case {
        const char* what;
        std::function<IUnknown*(IDirect3DDevice9*)> make;
    };
    const Case cases[] = {
        {"default-pool texture",
         [](IDirect3DDevice9* d) -> IUnknown* {
             IDirect3DTexture9* t = nullptr;
             d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
             return t;
         }},
        {"dynamic vertex buffer",
         [](IDirect3DDevice9* d) -> IUnknown* {
             IDirect3DVertexBuffer9* b = nullptr;
             d->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &b, nullptr);
             return b;
         }},
        {"depth surface",
         [](IDirect3DDevice9* d) -> IUnknown* {
             IDirect3DSurface9* s = nullptr;
             d->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr);
             return s;
         }},
        {"additional swap chain",
         [this](IDirect3DDevice9* d) -> IUnknown* {
             D3DPRESENT_PARAMETERS pp = WindowedParameters(false);
             pp.hDeviceWindow = qfwin32::WindowCreate(0, 0, 64, 64);
             IDirect3DSwapChain9* c = nullptr;
             d->CreateAdditionalSwapChain(&pp, &c);
             return c;
         }},
        {"reference to the back buffer",
         [](IDirect3DDevice9* d) -> IUnknown* {
             IDirect3DSurface9* s = nullptr;
             d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
             return s;
         }},
        {"reference to the depth surface",
         [](IDirect3DDevice9* d) -> IUnknown* {
             IDirect3DSurface9* s = nullptr;
             d->GetDepthStencilSurface(&s);
             return s;
         }},
    };
    // While each object is held, Reset is refused and TestCooperativeLevel reports that a reset is
    // pending. Once the object is released, the same parameters succeed and the device is usable
    // again, so the next case starts from a working device.
    for (const Case& c : cases) {
        IUnknown* object = c.make(device_);
        ASSERT_NE(object, nullptr) << c.what;
        D3DPRESENT_PARAMETERS pp = WindowedParameters();
        EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL) << c.what;
        EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET) << c.what;
        object->Release();
        EXPECT_EQ(device_->Reset(&pp), D3D_OK) << c.what;
        EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
    }
    // Managed and system-memory resources survive a reset.
    IDirect3DTexture9* managed = nullptr;
    IDirect3DIndexBuffer9* sysmem = nullptr;
    device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr);
    // A dynamic buffer in system memory does not block the Reset, unlike the dynamic default-pool
    // vertex buffer above.
    device_->CreateIndexBuffer(64, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM, &sysmem,
                               nullptr);
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    EXPECT_EQ(device_->Reset(&pp), D3D_OK);
    managed->Release();
    sysmem->Release();
}

// Unbinding the implicit depth surface gives back the device's reference:
// nobody else holds it, so a reset goes ahead; so does one after binding it
// again.
TEST_F(D3D9Device, ResetAfterUnbindingTheDepthSurface) {
    IDirect3DSurface9* depth = nullptr;
    // GetDepthStencilSurface hands the test a reference. That reference is still held at the first
    // Reset attempt, which therefore fails even though the surface is unbound.
    ASSERT_EQ(device_->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), D3D_OK);
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);  // still ours
    // The surface is bound again before the test's Release, so only the device's reference remains
    // and the Reset goes ahead.
    EXPECT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
    depth->Release();
    EXPECT_EQ(device_->Reset(&pp), D3D_OK);
    // After the Reset a fresh depth surface is fetched, unbound and released, so no reference to
    // it remains at all, and Reset still succeeds.
    ASSERT_EQ(device_->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), D3D_OK);
    depth->Release();
    EXPECT_EQ(device_->Reset(&pp), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
}

TEST_F(D3D9Device, ResetPutsEveryStateBackAndMakesNewSurfaces) {
    IDirect3DSurface9* oldBack = nullptr;
    device_->GetRenderTarget(0, &oldBack);
    oldBack->Release();  // the driver keeps a plain pointer
    IDirect3DTexture9* texture = nullptr;
    device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    IDirect3DVertexBuffer9* vb = nullptr;
    device_->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr);
    device_->SetTexture(2, texture);
    device_->SetStreamSource(0, vb, 0, 16);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    D3DMATRIX m{};
    m._11 = 2.0f;
    device_->SetTransform(D3DTS_VIEW, &m);
    D3DLIGHT9 light = qfd3d9::DefaultLight();
    device_->SetLight(3, &light);
    device_->LightEnable(3, TRUE);
    D3DMATERIAL9 material{};
    material.Power = 5.0f;
    device_->SetMaterial(&material);
    D3DVIEWPORT9 vp{10, 10, 50, 50, 0.0f, 1.0f};
    device_->SetViewport(&vp);
    const float constant[4] = {1, 2, 3, 4};
    // Each Set above moves a state away from its default, so the Get calls after Reset can show it
    // went back. The texture and stream bindings also check that Reset drops bound references.
    device_->SetVertexShaderConstantF(4, constant, 1);

    // The window grew: a zero size takes the new client area.
    qfwin32::WindowResizeClient(window_, 400, 300);
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    // Reset writes the size it chose back into pp, which is why the width and height can be
    // checked here: 400 by 300 after the resize.
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    EXPECT_EQ(pp.BackBufferWidth, 400u);
    EXPECT_EQ(pp.BackBufferHeight, 300u);

    DWORD v;
    device_->GetRenderState(D3DRS_LIGHTING, &v);
    EXPECT_EQ(v, static_cast<DWORD>(TRUE));
    device_->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DCULL_CCW));
    device_->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_DISABLE));
    device_->GetSamplerState(0, D3DSAMP_MAGFILTER, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_POINT));
    device_->GetFVF(&v);
    EXPECT_EQ(v, 0u);
    device_->GetTransform(D3DTS_VIEW, &m);
    EXPECT_EQ(m._11, 1.0f);
    D3DLIGHT9 got;
    // Light 3 was set and enabled before the Reset, but GetLight now fails for it rather than
    // returning it.
    EXPECT_EQ(device_->GetLight(3, &got), D3DERR_INVALIDCALL);
    device_->GetMaterial(&material);
    EXPECT_EQ(material.Power, 0.0f);
    device_->GetViewport(&vp);
    // The viewport goes back to covering the new back buffer, starting at 0 with width 400, rather
    // than the 10, 10, 50, 50 set before.
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Width, 400u);
    float c[4];
    device_->GetVertexShaderConstantF(4, c, 1);
    EXPECT_EQ(c[0], 0.0f);
    IDirect3DBaseTexture9* bound = nullptr;
    device_->GetTexture(2, &bound);
    EXPECT_EQ(bound, nullptr);
    IDirect3DVertexBuffer9* stream = nullptr;
    UINT offset, stride;
    device_->GetStreamSource(0, &stream, &offset, &stride);
    EXPECT_EQ(stream, nullptr);
    // Unbinding gave the references back.
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(vb->Release(), 0u);

    IDirect3DSurface9* newBack = nullptr;
    // The render target read back after the Reset is sized to the resized window, 400 wide.
    device_->GetRenderTarget(0, &newBack);
    D3DSURFACE_DESC desc;
    newBack->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 400u);
    newBack->Release();
}

TEST_F(D3D9Device, SceneRules) {
    // EndScene without a BeginScene, a nested BeginScene and a Present inside a scene are each
    // refused. The EndScene that follows still closes the scene that is open.
    EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    // Draws need a scene; clears do not.
    const float vertices[3][4] = {};
    device_->SetFVF(D3DFVF_XYZRHW);
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    device_->BeginScene();
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 16), D3D_OK);
    device_->EndScene();
    // Only the draw inside a scene is counted; the refused draw outside it adds nothing.
    EXPECT_EQ(qfd3d9::DeviceDrawCount(device_), 1u);
}

TEST_F(D3D9Device, LostDeviceHooks) {
    // DeviceLose and DeviceAllowReset move the device between the lost states. While the device is
    // lost, Reset returns D3DERR_DEVICELOST. Once a reset is allowed, TestCooperativeLevel reports
    // D3DERR_DEVICENOTRESET, but Present still fails until a Reset succeeds.
    qfd3d9::DeviceLose(device_);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    EXPECT_EQ(device_->Reset(&pp), D3DERR_DEVICELOST);
    qfd3d9::DeviceAllowReset(device_);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // A reset that fails once, then succeeds.
    qfd3d9::FaultInject("Reset", D3DERR_INVALIDCALL);
    // The failed Reset leaves the state at D3DERR_DEVICENOTRESET, so retrying with the same
    // parameters is enough to recover.
    EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device_->Reset(&pp), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3D9Device, FullScreenDeviceIsLostWhileMinimised) {
    // The fixture's windowed device is released first, so a full-screen device with a 640x480 flip
    // chain can be created on the same window.
    device_->Release();
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    pp.Windowed = FALSE;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_), D3D_OK);
    // Minimising the window loses the full-screen device. Restoring the window moves it to
    // D3DERR_DEVICENOTRESET, and a Reset with the same parameters brings it back.
    qfwin32::WindowMinimize(window_, true);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    qfwin32::WindowMinimize(window_, false);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device_->Reset(&pp), D3D_OK);
}

TEST_F(D3D9Device, SetRenderTargetResetsTheViewport) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                     nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    target->GetSurfaceLevel(0, &surface);
    D3DVIEWPORT9 vp{5, 6, 100, 100, 0.25f, 0.5f};
    ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
    // Binding target 0 replaces the viewport set above with one that covers the whole 64x32
    // surface and the default depth range of 0 to 1.
    ASSERT_EQ(device_->SetRenderTarget(0, surface), D3D_OK);
    device_->GetViewport(&vp);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Y, 0u);
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.Height, 32u);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    // A viewport outside the target is refused.
    D3DVIEWPORT9 tooBig{0, 0, 65, 32, 0.0f, 1.0f};
    // A width of 65 is one pixel past the 64-wide target, so this viewport is refused.
    EXPECT_EQ(device_->SetViewport(&tooBig), D3DERR_INVALIDCALL);
    // Targets 1-3 may be cleared; target 0 may not.
    for (DWORD i = 1; i < 4; ++i) EXPECT_EQ(device_->SetRenderTarget(i, nullptr), D3D_OK);
    EXPECT_EQ(device_->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    // A texture without RENDERTARGET usage cannot be a target.
    IDirect3DTexture9* plain = nullptr;
    device_->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr);
    IDirect3DSurface9* plainSurface = nullptr;
    plain->GetSurfaceLevel(0, &plainSurface);
    EXPECT_EQ(device_->SetRenderTarget(0, plainSurface), D3DERR_INVALIDCALL);
    plainSurface->Release();
    plain->Release();
    IDirect3DSurface9* back = nullptr;
    device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // Rebinding the back buffer drops the device's reference on the texture level. Once the test's
    // surface reference is also released, the texture's Release reaches 0.
    device_->SetRenderTarget(0, back);
    back->Release();
    surface->Release();
    EXPECT_EQ(target->Release(), 0u);
}

TEST_F(D3D9Device, BindingRules) {
    IDirect3DVertexBuffer9* vb = nullptr;
    device_->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr);
    EXPECT_EQ(device_->SetStreamSource(0, vb, 16, 16), D3D_OK);  // the profile has stream offsets
    // Stream index 16 is out of range and is refused, while the offset accepted on stream 0 above
    // shows the buffer itself is fine.
    EXPECT_EQ(device_->SetStreamSource(16, vb, 0, 16), D3DERR_INVALIDCALL);
    IDirect3DVertexDeclaration9* decl = nullptr;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    device_->CreateVertexDeclaration(elements, &decl);
    // FVF and declaration replace each other.
    device_->SetFVF(D3DFVF_XYZ);
    device_->SetVertexDeclaration(decl);
    // fvf is preset to 1 and current to decl, so the checks prove that the Get calls wrote 0 and
    // nullptr rather than leaving the values untouched.
    DWORD fvf = 1;
    device_->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0u);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    IDirect3DVertexDeclaration9* current = decl;
    device_->GetVertexDeclaration(&current);
    EXPECT_EQ(current, nullptr);
    // SetFVF dropped the device's binding of decl, so the creator's Release brings its count to 0.
    EXPECT_EQ(decl->Release(), 0u);
    // Drawing from user memory unbinds stream 0 (and the indices).
    IDirect3DIndexBuffer9* ib = nullptr;
    device_->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    device_->SetIndices(ib);
    device_->SetFVF(D3DFVF_XYZ);
    const float vertices[9] = {};
    const WORD indices[3] = {0, 1, 2};
    device_->BeginScene();
    // A stride of 12 is three floats for D3DFVF_XYZ. Stream 0 and the indices are then read back
    // over non-zero presets, to show that the draw cleared both.
    ASSERT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16, vertices, 12), D3D_OK);
    device_->EndScene();
    IDirect3DVertexBuffer9* stream = vb;
    UINT offset = 1, stride = 1;
    device_->GetStreamSource(0, &stream, &offset, &stride);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(stride, 0u);
    IDirect3DIndexBuffer9* boundIndices = ib;
    device_->GetIndices(&boundIndices);
    EXPECT_EQ(boundIndices, nullptr);
    // Both buffers lost their bindings in the draw, so one Release each takes them to 0.
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
}

TEST(D3D9DeviceProfiles, StreamOffsetsNeedTheCap) {
    // This test runs without the fixture. It resets test state, selects the legacy profile and
    // builds a window and device by hand. At the end it releases everything and resets state
    // again, so later tests are unaffected.
    qfd3d9::TestStateReset();
    qfd3d9::ProfileSelect(qfd3d9::ProfileLegacy());
    HWND window = qfwin32::WindowCreate(0, 0, 64, 64);
    IDirect3D9* d3d = Direct3DCreate9(31);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = window;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    device->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_SYSTEMMEM, &vb, nullptr);
    // Under the legacy profile a non-zero stream offset is refused, while offset 0 is accepted on
    // stream 0.
    EXPECT_EQ(device->SetStreamSource(0, vb, 16, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetStreamSource(0, vb, 0, 16), D3D_OK);
    EXPECT_EQ(device->SetStreamSource(1, vb, 0, 16), D3DERR_INVALIDCALL);  // one stream only
    vb->Release();
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
    qfd3d9::TestStateReset();
    qfwin32::WindowDestroyAll();
}

TEST_F(D3D9Device, StrictModeReportsUseOfReleasedObjects) {
    // In strict mode, use after the final Release is caught both when the texture is passed to the
    // device and when its own method is called, giving two violations.
    qfd3d9::StrictModeEnable(true);
    IDirect3DTexture9* texture = nullptr;
    device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    texture->Release();
    EXPECT_EQ(device_->SetTexture(0, texture), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(qfd3d9::StrictViolations().size(), 2u);
    qfd3d9::StrictViolationsClear();
}

TEST_F(D3D9Device, ValidateDeviceChecksStages) {
    DWORD passes = 0;
    // With default stages the device validates in one pass. D3DTOP_MULTIPLYADD at stage 0 still
    // validates, while 99 is not a colour operation and yields D3DERR_UNSUPPORTEDCOLOROPERATION.
    EXPECT_EQ(device_->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
    EXPECT_EQ(device_->ValidateDevice(&passes), D3D_OK);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, 99);
    EXPECT_EQ(device_->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
}

TEST_F(D3D9Device, CallLogRecordsArguments) {
    qfd3d9::CallLogEnable(true);
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderState"), 2u);
    // Arguments are logged as numbers separated by ", ". D3DRS_ZFUNC is 23 and D3DCMP_LESS is 2,
    // so only the first call matches, since the second logs 23, 4. A qualified name matches too,
    // here with stage 1, D3DTSS_COLOROP 1 and D3DTOP_DISABLE 1.
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderState", "23, 2"), 1u);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DDevice9::SetTextureStageState", "1, 1, 1"), 1u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetSamplerState"), 0u);
}

TEST_F(D3D9Device, FaultInjectionPerMethod) {
    // With a count of 1, the first CreateTexture still succeeds and the second returns the fault
    // with its output left null. The third succeeds again, so the fault hits one call only.
    qfd3d9::FaultInject("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1);
    IDirect3DTexture9* first = nullptr;
    IDirect3DTexture9* second = nullptr;
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &first, nullptr), D3D_OK);
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &second, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &second, nullptr), D3D_OK);
    first->Release();
    second->Release();
    // Video memory really runs out too.
    IDirect3DTexture9* huge = nullptr;
    int made = 0;
    std::vector<IDirect3DTexture9*> textures;
    // Each 2048x2048 A8R8G8B8 texture takes 2048*2048*4 bytes, which is 16 MiB. Sixteen of them
    // would fill 256 MB on their own. ASSERT_LT ends the loop at 64 if creation never fails.
    while (device_->CreateTexture(2048, 2048, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &huge,
                                  nullptr) == D3D_OK) {
        textures.push_back(huge);
        ++made;
        ASSERT_LT(made, 64);
    }
    EXPECT_EQ(made, 15);  // 256 MB less the back buffer and depth surface
    for (IDirect3DTexture9* t : textures) t->Release();
}

}  // namespace
