/*
 * Tests of the Direct3D 9 state cache, run against the fixture's logging device. Render and
 * texture stage states are queued and reach the device only at a flush, while sampler states,
 * bindings, transforms, lights and materials are sent at once, and only when they differ from what
 * the cache last sent. Start-up defaults are checked against the caps, and a cache reset or a
 * refused device call makes the next set go through again. Each test counts device calls in the
 * call log, which starts after the driver's own start-up calls.
 */
#include <cstring>
#include <string>

#include "graphics/core/maths/matrix.h"
#include "graphics/d3d9/state/state_cache_internal.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "tests/graphics/d3d9/driver_fixture.h"

using qfd3d9test::DriverTest;

namespace {

// A row-major identity with x placed in _41, the translation slot. Translation(0.0f) and
// Translation(-0.0f) differ only in the sign bit of that one word.
D3DMATRIX Translation(float x) {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    m._41 = x;
    return m;
}

// Renders two DWORDs the way the call log records a call's arguments, so one state and its value
// can be matched in a single log entry.
std::string Args(DWORD a, DWORD b) { return qfd3d9::FormatCallArgs(a, b); }

}  // namespace

// Fixture for the default profile. Every test here sees a call log that holds only its own calls.
class StateCache : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        LogFrom(true);
    }
};

// ---- deferred render and stage states ----

TEST_F(StateCache, ASetIsSentOnlyByTheFlushAndOnlyOnce) {
    // Two sets before a flush: the second overwrites the queued value, and nothing is sent yet.
    QfD3D9RenderStateSet(D3DRS_FOGDENSITY, 7);
    QfD3D9RenderStateSet(D3DRS_FOGDENSITY, 8);
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderState"), 0u);
    DWORD wanted = 0;
    // Get reports the pending value 8, not what the device holds.
    QfD3D9RenderStateGet(D3DRS_FOGDENSITY, &wanted);
    EXPECT_EQ(wanted, 8u);
    QfD3D9RenderStateFlush();
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderState"), 1u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderState", Args(D3DRS_FOGDENSITY, 8)), 1u);
    // Setting the value the device already holds queues nothing, so the second flush adds no call.
    QfD3D9RenderStateSet(D3DRS_FOGDENSITY, 8);
    QfD3D9RenderStateFlush();
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderState"), 1u);
}

// CULLMODE starts at D3DCULL_CW and stage 0 COLOROP at D3DTOP_SELECTARG2 (see the defaults test).
// Moving each away and back before the flush leaves it equal to the device, so the flush sends
// nothing.
TEST_F(StateCache, AStateSetAwayAndBackBeforeAFlushSendsNothing) {
    QfD3D9RenderStateSet(D3DRS_CULLMODE, D3DCULL_NONE);
    QfD3D9RenderStateSet(D3DRS_CULLMODE, D3DCULL_CW);
    QfD3D9TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    QfD3D9TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    QfD3D9RenderStateFlush();
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderState"), 0u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetTextureStageState"), 0u);
}

// ALPHAREF keeps the place of its first set but carries its last value, 11. The log shows both
// render states ahead of the stage state, although the stage state was queued between them.
TEST_F(StateCache, QueuedStatesAreSentInTheOrderTheyWereFirstSet) {
    QfD3D9RenderStateSet(D3DRS_ALPHAREF, 10);
    QfD3D9TextureStageStateSet(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    QfD3D9RenderStateSet(D3DRS_FOGDENSITY, 3);
    QfD3D9RenderStateSet(D3DRS_ALPHAREF, 11);
    QfD3D9RenderStateFlush();
    const auto& log = qfd3d9::CallLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].args, Args(D3DRS_ALPHAREF, 11));
    EXPECT_EQ(log[1].args, Args(D3DRS_FOGDENSITY, 3));
    EXPECT_EQ(log[2].method, "IDirect3DDevice9::SetTextureStageState");
    DWORD value = 0;
    // Reads the device back to confirm that the logged stage state really took effect.
    Device()->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
}

TEST_F(StateCache, AStateNeverSentIsSentEvenWhenItsFirstValueIsAllOnes) {
    // The texture factor has never been sent: its first value reaches the
    // device whatever it is.
    QfD3D9RenderStateSet(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    QfD3D9RenderStateFlush();
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderState", Args(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu)), 1u);
    // Stage 2's TEXCOORDINDEX has not been sent before either, so all ones reaches the device here
    // as well.
    QfD3D9TextureStageStateSet(2, D3DTSS_TEXCOORDINDEX, 0xFFFFFFFFu);
    QfD3D9RenderStateFlush();
    EXPECT_EQ(qfd3d9::CallLogCount("SetTextureStageState"), 1u);
}

// ADDRESSU WRAP already matches the device, so the call returns 1 without a device call. CLAMP and
// the all-ones border colour (the default is 0xFF000000) differ and are sent without a flush.
// Stage 8 is refused with 0.
TEST_F(StateCache, SamplerStatesAreSentAtOnceWhenTheyDiffer) {
    EXPECT_EQ(QfD3D9SamplerStateSet(3, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetSamplerState"), 0u);
    EXPECT_EQ(QfD3D9SamplerStateSet(3, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), 1);
    EXPECT_EQ(QfD3D9SamplerStateSet(3, D3DSAMP_BORDERCOLOR, 0xFFFFFFFFu), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetSamplerState"), 2u);
    EXPECT_EQ(QfD3D9SamplerStateSet(8, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP), 0);
}

// ---- default state ----

TEST_F(StateCache, StartLeavesTheDefaultStateOnTheDevice) {
    // Pairs a render state with the value it must hold after start-up.
    struct Expected {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    const Expected renderStates[] = {
        {D3DRS_FOGENABLE, FALSE}, {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR}, {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
        {D3DRS_FOGCOLOR, 0}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ZWRITEENABLE, TRUE}, {D3DRS_ZENABLE, D3DZB_TRUE}, {D3DRS_STENCILENABLE, FALSE},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILMASK, 0xFFFFFFFFu},
        {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_LIGHTING, FALSE}, {D3DRS_CULLMODE, D3DCULL_CW},
        {D3DRS_DITHERENABLE, TRUE}, {D3DRS_AMBIENT, 0xFFFFFFFFu}, {D3DRS_NORMALIZENORMALS, FALSE},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL}};
    for (const Expected& e : renderStates) {
        // The sentinel makes a Get that writes nothing fail the check instead of passing by
        // accident.
        DWORD value = 0xDEADBEEF;
        ASSERT_EQ(Device()->GetRenderState(e.state, &value), D3D_OK);
        EXPECT_EQ(value, e.value) << "render state " << e.state;
        DWORD cached = 0;
        // The cache must agree with the device from the start, or later sets of a default value
        // would be wrongly skipped.
        QfD3D9RenderStateGet(e.state, &cached);
        EXPECT_EQ(cached, e.value) << "render state " << e.state;
    }
    // Eight stages are checked. Only stage 0 passes its second argument through; the others are
    // disabled.
    for (DWORD stage = 0; stage < 8; ++stage) {
        DWORD value = 0;
        Device()->GetSamplerState(stage, D3DSAMP_MINFILTER, &value);
        EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR));
        Device()->GetSamplerState(stage, D3DSAMP_BORDERCOLOR, &value);
        EXPECT_EQ(value, 0xFF000000u);
        Device()->GetTextureStageState(stage, D3DTSS_COLOROP, &value);
        EXPECT_EQ(value, static_cast<DWORD>(stage == 0 ? D3DTOP_SELECTARG2 : D3DTOP_DISABLE));
    }
}

// A legacy profile with W fog, dithering and linear minification removed from adapter 0's caps, so
// start-up must choose other defaults.
class LegacyStateCache : public DriverTest {
    qfd3d9::Profile ChosenProfile() override {
        qfd3d9::Profile p = qfd3d9::ProfileLegacy();
        p.adapters[0].caps.RasterCaps &= ~static_cast<DWORD>(D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_DITHER);
        p.adapters[0].caps.TextureFilterCaps &= ~static_cast<DWORD>(D3DPTFILTERCAPS_MINFLINEAR);
        return p;
    }
};

// Without W fog, the fog moves from table mode to vertex mode. Without dither caps, dithering
// stays off. Without linear minification, stage 0's MAGFILTER is left at point filtering.
TEST_F(LegacyStateCache, DefaultsFollowTheCaps) {
    DWORD value = 0;
    Device()->GetRenderState(D3DRS_FOGTABLEMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DFOG_NONE));
    Device()->GetRenderState(D3DRS_FOGVERTEXMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DFOG_LINEAR));
    Device()->GetRenderState(D3DRS_DITHERENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    Device()->GetSamplerState(0, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
}

// ---- bindings ----

TEST_F(StateCache, AfterAStateCacheResetTheFirstSetOfEveryBindingReachesTheDevice) {
    // Before the reset, repeated index and view-transform sets reach the device once each. After
    // the log is cleared and the cache reset, the same values for every binding are sent again.
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(QfD3D9IndexBufferCreate(3, &indices), 1);
    ASSERT_EQ(QfD3D9IndicesSet(indices), 1);
    ASSERT_EQ(QfD3D9IndicesSet(indices), 1);
    ASSERT_EQ(QfD3D9StreamSourceSet(0, nullptr, 0, 0), 1);
    ASSERT_EQ(QfD3D9RenderTargetSurfaceSet(0, QfD3D9Device.backBuffer), 1);
    ASSERT_EQ(QfD3D9DepthStencilSurfaceSet(QfD3D9Device.depthSurface), 1);
    ASSERT_EQ(QfD3D9PixelShaderSet(nullptr), 1);
    ASSERT_EQ(QfD3D9TransformSet(D3DTS_VIEW, nullptr), 1);
    ASSERT_EQ(QfD3D9TransformSet(D3DTS_VIEW, nullptr), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetIndices"), 1u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetTransform"), 1u);
    qfd3d9::CallLogClear();

    // The reset hands back the device it works on.
    EXPECT_EQ(QfD3D9StateCacheReset(), Device());
    ASSERT_EQ(QfD3D9IndicesSet(indices), 1);
    ASSERT_EQ(QfD3D9StreamSourceSet(0, nullptr, 0, 0), 1);
    ASSERT_EQ(QfD3D9RenderTargetSurfaceSet(0, QfD3D9Device.backBuffer), 1);
    ASSERT_EQ(QfD3D9DepthStencilSurfaceSet(QfD3D9Device.depthSurface), 1);
    ASSERT_EQ(QfD3D9PixelShaderSet(nullptr), 1);
    ASSERT_EQ(QfD3D9TransformSet(D3DTS_VIEW, nullptr), 1);
    for (const char* method : {"SetIndices", "SetStreamSource", "SetRenderTarget", "SetDepthStencilSurface",
                               "SetPixelShader", "SetTransform"}) {
        EXPECT_EQ(qfd3d9::CallLogCount(method), 1u) << method;
    }
    // Unbinds the index buffer before the test drops its reference.
    QfD3D9IndicesSet(nullptr);
    indices->Release();
}

TEST_F(StateCache, StreamSourcesSetOnlyWhatDiffers) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    uint32_t offset = 0;
    // The second allocation returns offset 64, following the first.
    ASSERT_EQ(QfD3D9VertexBufferCreate(16, 64, &buffer, &offset), 1);
    ASSERT_EQ(QfD3D9VertexBufferCreate(16, 64, &buffer, &offset), 1);
    ASSERT_EQ(offset, 64u);
    // The second stream entry is zeroed, so stream 1 is to be unbound.
    QfD3D9VertexStream streams[2] = {{buffer, offset, 16, qfD3D9STREAMPOSITIONS, 1, 0}, {}};
    qfd3d9::CallLogClear();
    ASSERT_EQ(QfD3D9StreamSourcesSet(streams, 0), 1);
    ASSERT_EQ(QfD3D9StreamSourcesSet(streams, 0), 1);
    // Stream 0 set, stream 1 (not known to be empty) cleared, then nothing.
    EXPECT_EQ(qfd3d9::CallLogCount("SetStreamSource"), 2u);
    // With 0 as the second argument, the offset is not applied, so the cache records 0 for stream
    // 0.
    EXPECT_EQ(QfD3D9Caches.bindings.streams[0].offset, 0u) << "offsets unused";
    // With offsets in use, stream 0 now differs (64 against 0) and is sent once more: third call.
    ASSERT_EQ(QfD3D9StreamSourcesSet(streams, 1), 1);
    EXPECT_EQ(QfD3D9Caches.bindings.streams[0].offset, 64u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetStreamSource"), 3u);
    QfD3D9StreamSourceSet(0, nullptr, 0, 0);
}

TEST_F(StateCache, AFailedDeclarationSetIsSentAgainNextTime) {
    // Only the next SetVertexDeclaration fails; the second call below succeeds.
    qfd3d9::FaultInject("SetVertexDeclaration", D3DERR_INVALIDCALL);
    // The refused set returns 0 and is not cached, so the identical set that follows is sent. The
    // third matches the cache and sends nothing, which gives two logged calls, the failed one
    // included.
    EXPECT_EQ(QfD3D9VertexDeclarationSet(nullptr), 0);
    EXPECT_EQ(QfD3D9VertexDeclarationSet(nullptr), 1);
    EXPECT_EQ(QfD3D9VertexDeclarationSet(nullptr), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetVertexDeclaration"), 2u);
}

// An FVF and a declaration replace each other on the device, so setting one clears the cache's
// knowledge of the other.
TEST_F(StateCache, AVertexFormatAndADeclarationEachMakeTheOtherUnknown) {
    ASSERT_EQ(QfD3D9VertexFormatSet(D3DFVF_XYZ | D3DFVF_DIFFUSE), 1);
    ASSERT_EQ(QfD3D9VertexFormatSet(D3DFVF_XYZ | D3DFVF_DIFFUSE), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetFVF"), 1u);
    ASSERT_EQ(QfD3D9VertexDeclarationSet(nullptr), 1);
    // The declaration replaced the format on the device, and the format the
    // declaration: each is sent again.
    ASSERT_EQ(QfD3D9VertexFormatSet(D3DFVF_XYZ | D3DFVF_DIFFUSE), 1);
    ASSERT_EQ(QfD3D9VertexDeclarationSet(nullptr), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetFVF"), 2u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetVertexDeclaration"), 2u);
    // Count trace: two earlier sends, one refused send, one retry, then a cached repeat, for four
    // SetFVF calls.
    qfd3d9::FaultInject("SetFVF", D3DERR_INVALIDCALL);
    EXPECT_EQ(QfD3D9VertexFormatSet(D3DFVF_XYZ), 0);
    EXPECT_EQ(QfD3D9VertexFormatSet(D3DFVF_XYZ), 1);
    EXPECT_EQ(QfD3D9VertexFormatSet(D3DFVF_XYZ), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetFVF"), 4u);
}

// ---- transforms ----

TEST_F(StateCache, TheSameWorldTwiceIsSentOnce) {
    // Identity axes with a translation of (1, 2, 3). Clearing flags drops the identity flag that
    // the translation makes untrue.
    QfMatrix world{};
    QfMatrixSetIdentity(&world);
    world.pos = {1.0f, 2.0f, 3.0f};
    world.flags = 0;
    world.pad1 = 0x12345678;  // spare words are not part of the transform
    ASSERT_EQ(QfD3D9WorldTransformSet(&world), 1);
    world.pad1 = 0;
    // Only pad1 changed, and it is not part of the transform, so no second SetTransform.
    ASSERT_EQ(QfD3D9WorldTransformSet(&world), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetTransform"), 1u);
    D3DMATRIX sent{};
    Device()->GetTransform(D3DTS_WORLD, &sent);
    // The driver fills the fourth column itself: _14 is 0 and _44 is 1, while _41 and _43 carry
    // pos.
    EXPECT_EQ(sent._41, 1.0f);
    EXPECT_EQ(sent._43, 3.0f);
    EXPECT_EQ(sent._44, 1.0f);
    EXPECT_EQ(sent._14, 0.0f);
}

// A null world stands for the identity. A repeated null, and then a matrix carrying the identity
// flag, both match what was sent, so there is one call.
TEST_F(StateCache, ANullWorldAfterTheIdentityFlagSendsNothing) {
    ASSERT_EQ(QfD3D9WorldTransformSet(nullptr), 1);
    ASSERT_EQ(QfD3D9WorldTransformSet(nullptr), 1);
    QfMatrix identity{};
    QfMatrixSetIdentity(&identity);
    ASSERT_EQ(QfD3D9WorldTransformSet(&identity), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetTransform"), 1u);
}

// Identity values without the flag do not match a null world, so the first plain set is sent and
// the repeat is not: two calls.
TEST_F(StateCache, AnIdentityValuedWorldWithoutTheFlagIsSentOnceAfterTheFlag) {
    ASSERT_EQ(QfD3D9WorldTransformSet(nullptr), 1);
    QfMatrix plain{};
    plain.right.x = plain.up.y = plain.at.z = 1.0f;  // identity values, no identity flag
    ASSERT_EQ(QfD3D9WorldTransformSet(&plain), 1);
    ASSERT_EQ(QfD3D9WorldTransformSet(&plain), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetTransform"), 2u);
}

TEST_F(StateCache, AnIdentityWorldReachesTheDeviceAfterTheCachesWereEmptied) {
    ASSERT_EQ(QfD3D9WorldTransformSet(nullptr), 1);
    // Code outside the driver moved the world through the borrowed device.
    IDirect3DDevice9* device = QfD3D9StateCacheReset();
    const D3DMATRIX moved = Translation(5.0f);
    device->SetTransform(D3DTS_WORLD, &moved);
    ASSERT_EQ(QfD3D9StateCacheReset(), device);
    // After the second reset, the cache has forgotten that it sent the identity, so this set must
    // reach the device and undo the outside move to x = 5.
    D3DMATRIX identity = Translation(0.0f);
    ASSERT_EQ(QfD3D9TransformSet(D3DTS_WORLD, &identity), 1);
    D3DMATRIX now{};
    device->GetTransform(D3DTS_WORLD, &now);
    EXPECT_EQ(now._41, 0.0f);
    D3DMATRIX cached{};
    // The cache now holds the matrix just sent.
    QfD3D9TransformGet(D3DTS_WORLD, &cached);
    EXPECT_EQ(std::memcmp(&cached, &identity, sizeof(cached)), 0);
}

// +0.0f and -0.0f compare equal as floats but differ bit for bit. The cache compares raw words, so
// b is sent and its repeat is not, which gives two calls.
TEST_F(StateCache, TransformsAreComparedWordForWord) {
    D3DMATRIX a = Translation(0.0f);
    D3DMATRIX b = Translation(-0.0f);
    ASSERT_EQ(QfD3D9TransformSet(D3DTS_PROJECTION, &a), 1);
    ASSERT_EQ(QfD3D9TransformSet(D3DTS_PROJECTION, &b), 1);
    ASSERT_EQ(QfD3D9TransformSet(D3DTS_PROJECTION, &b), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetTransform"), 2u);
    // A transform type outside the range the cache holds is refused with 0.
    EXPECT_EQ(QfD3D9TransformSet(static_cast<D3DTRANSFORMSTATETYPE>(260), &a), 0);
}

// ---- lights ----

TEST_F(StateCache, ALightAtIndexFiveGrowsTheCacheWithDisabledEntries) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Range = 10.0f;
    // Setting index 5 grows the cache to six entries; entries 0 to 4 are created disabled.
    ASSERT_EQ(QfD3D9LightSet(5, &light), 1);
    ASSERT_EQ(QfD3D9Caches.lights.count, 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(QfD3D9Caches.lights.entries[i].enabled, 0);
    // Light 3 is already disabled, so no call. Index 9 lies past the six entries: the call reports
    // success and sends nothing.
    EXPECT_EQ(QfD3D9LightEnable(3, 0), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("LightEnable"), 0u);
    EXPECT_EQ(QfD3D9LightEnable(9, 1), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("LightEnable"), 0u);
    // Enabling light 5 is sent once, and the repeat matches the cache.
    EXPECT_EQ(QfD3D9LightEnable(5, 1), 1);
    EXPECT_EQ(QfD3D9LightEnable(5, 1), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("LightEnable"), 1u);
    light.Specular.r = 1.0f;  // not compared
    // Specular is not among the compared fields, so the light counts as unchanged and no second
    // SetLight is sent.
    EXPECT_EQ(QfD3D9LightSet(5, &light), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetLight"), 1u);
}

TEST_F(StateCache, ALightDisabledAfterAStateCacheResetIsDisabledOnTheDevice) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(QfD3D9LightSet(0, &light), 1);
    ASSERT_EQ(QfD3D9LightEnable(0, 1), 1);
    QfD3D9StateCacheReset();
    // After the reset, the cache no longer knows light 0 is enabled, so the disable is sent; the
    // device read-back confirms it.
    ASSERT_EQ(QfD3D9LightEnable(0, 0), 1);
    BOOL enabled = TRUE;
    ASSERT_EQ(Device()->GetLightEnable(0, &enabled), D3D_OK);
    EXPECT_FALSE(enabled);
    qfd3d9::CallLogClear();
    ASSERT_EQ(QfD3D9LightSet(0, &light), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetLight"), 1u) << "the light itself is sent again too";
}

// One equality case. change edits a copy of the base light, and equal is the result
// QfD3D9LightEqual must give.
struct LightEqualCase {
    const char* name;
    D3DLIGHTTYPE type;
    void (*change)(D3DLIGHT9*);
    bool equal;
};

class LightEquality : public ::testing::TestWithParam<LightEqualCase> {};

// All types compare the type and diffuse red, green and blue. Point lights add position and range,
// spots add theta, phi and direction, and directional lights add direction. Diffuse alpha,
// attenuation, falloff, a point light's direction and a directional light's position are ignored.
TEST_P(LightEquality, ComparesOnlyWhatTheTypeUses) {
    D3DLIGHT9 a{};
    a.Type = GetParam().type;
    a.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    a.Position = {1.0f, 2.0f, 3.0f};
    a.Direction = {0.0f, -1.0f, 0.0f};
    a.Range = 100.0f;
    a.Theta = 0.5f;
    a.Phi = 1.0f;
    D3DLIGHT9 b = a;
    GetParam().change(&b);
    EXPECT_EQ(QfD3D9LightEqual(&a, &b), GetParam().equal ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Types, LightEquality,
    ::testing::Values(
        LightEqualCase{"PointPosition", D3DLIGHT_POINT, [](D3DLIGHT9* l) { l->Position.y = 9.0f; }, false},
        LightEqualCase{"PointRange", D3DLIGHT_POINT, [](D3DLIGHT9* l) { l->Range = 9.0f; }, false},
        LightEqualCase{"PointDirection", D3DLIGHT_POINT, [](D3DLIGHT9* l) { l->Direction.x = 1.0f; }, true},
        LightEqualCase{"SpotTheta", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Theta = 0.1f; }, false},
        LightEqualCase{"SpotPhi", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Phi = 0.1f; }, false},
        LightEqualCase{"SpotDirection", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Direction.z = 1.0f; }, false},
        LightEqualCase{"SpotFalloff", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Falloff = 2.0f; }, true},
        LightEqualCase{"DirectionalDirection", D3DLIGHT_DIRECTIONAL, [](D3DLIGHT9* l) { l->Direction.x = 1.0f; }, false},
        LightEqualCase{"DirectionalPosition", D3DLIGHT_DIRECTIONAL, [](D3DLIGHT9* l) { l->Position.x = 7.0f; }, true},
        LightEqualCase{"Diffuse", D3DLIGHT_DIRECTIONAL, [](D3DLIGHT9* l) { l->Diffuse.b = 0.0f; }, false},
        LightEqualCase{"DiffuseAlpha", D3DLIGHT_POINT, [](D3DLIGHT9* l) { l->Diffuse.a = 0.0f; }, true},
        LightEqualCase{"Attenuation", D3DLIGHT_POINT, [](D3DLIGHT9* l) { l->Attenuation1 = 3.0f; }, true},
        LightEqualCase{"Type", D3DLIGHT_POINT, [](D3DLIGHT9* l) { l->Type = D3DLIGHT_SPOT; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- material ----

struct MaterialCase {
    // Each case gives the material inputs, then the material colours and render states the device
    // must end up with.
    const char* name;
    QfRGBA colour;
    uint32_t flags;
    float ambient;
    D3DCOLORVALUE diffuse;
    D3DCOLORVALUE expectedAmbient;
    D3DCOLORVALUE emissive;
    DWORD ambientState;
    DWORD colourVertex;
    DWORD ambientSource;
    DWORD emissiveSource;
};

class Material : public DriverTest, public ::testing::WithParamInterface<MaterialCase> {};

TEST_P(Material, BuildsTheMaterialAndItsRenderStates) {
    const MaterialCase& c = GetParam();
    // Ambient light (0.5, 0.25, 1.0). In case Plain, the ambient coefficient 2.0 scales it to the
    // expected material ambient (1.0, 0.5, 2.0).
    QfD3D9AmbientLightColourSet(0.5f, 0.25f, 1.0f);
    // The third field is the diffuse coefficient, 0.5 here. Without the 0x40 flag it alone is the
    // diffuse colour, which is why red 255 still gives 0.5 grey.
    const QfSurfaceProperties properties{c.ambient, 0.0f, 0.5f};
    ASSERT_EQ(QfD3D9MaterialSet(&properties, &c.colour, c.flags), 1);
    // AMBIENT, COLORVERTEX and the material sources are render states, so they are on the device
    // only after the flush.
    QfD3D9RenderStateFlush();
    D3DMATERIAL9 m{};
    ASSERT_EQ(Device()->GetMaterial(&m), D3D_OK);
    auto expectColour = [](const D3DCOLORVALUE& got, const D3DCOLORVALUE& want, const char* what) {
        EXPECT_FLOAT_EQ(got.r, want.r) << what;
        EXPECT_FLOAT_EQ(got.g, want.g) << what;
        EXPECT_FLOAT_EQ(got.b, want.b) << what;
        EXPECT_FLOAT_EQ(got.a, want.a) << what;
    };
    expectColour(m.Diffuse, c.diffuse, "diffuse");
    expectColour(m.Ambient, c.expectedAmbient, "ambient");
    expectColour(m.Emissive, c.emissive, "emissive");
    expectColour(m.Specular, D3DCOLORVALUE{0, 0, 0, 1}, "specular");
    DWORD v = 0;
    Device()->GetRenderState(D3DRS_AMBIENT, &v);
    EXPECT_EQ(v, c.ambientState);
    Device()->GetRenderState(D3DRS_COLORVERTEX, &v);
    EXPECT_EQ(v, c.colourVertex);
    Device()->GetRenderState(D3DRS_AMBIENTMATERIALSOURCE, &v);
    EXPECT_EQ(v, c.ambientSource);
    Device()->GetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, &v);
    EXPECT_EQ(v, c.emissiveSource);
    // The same key again costs nothing.
    LogFrom(true);
    ASSERT_EQ(QfD3D9MaterialSet(&properties, &c.colour, c.flags | 0x100), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetMaterial"), 0u);
}

// Under 0x40, diffuse is the colour byte over 255 times 0.5. For example, red 100 gives 100 × k,
// about 0.196, and alpha 51 gives 51/255 = 0.2.
constexpr float k = 0.5f / 255.0f;
// Ambient under 0x40 is the colour byte over 255 times the coefficient 2.0 times the light. For
// example, red gives 2/255 × 100 × 0.5.
constexpr float s = 2.0f / 255.0f;

// ModulatePrelit (0x48) moves the modulated ambient into emissive and zeroes the material ambient.
// It sets the AMBIENT state to the colour packed as ARGB: 0x33, 0x64, 0x32, 0x0A for 51, 100, 50,
// 10.
INSTANTIATE_TEST_SUITE_P(
    Flags, Material,
    ::testing::Values(
        MaterialCase{"Plain", {255, 0, 0, 255}, 0, 2.0f, {0.5f, 0.5f, 0.5f, 1}, {1.0f, 0.5f, 2.0f, 1},
                     {0, 0, 0, 1}, 0xFFFFFFFFu, FALSE, D3DMCS_MATERIAL, D3DMCS_MATERIAL},
        MaterialCase{"PlainAmbientOne", {255, 0, 0, 255}, 0, 1.0f, {0.5f, 0.5f, 0.5f, 1},
                     {0.5f, 0.25f, 1.0f, 1}, {0, 0, 0, 1}, 0xFFFFFFFFu, FALSE, D3DMCS_MATERIAL, D3DMCS_MATERIAL},
        MaterialCase{"PlainPrelit", {255, 0, 0, 255}, 0x08, 2.0f, {0.5f, 0.5f, 0.5f, 1}, {1.0f, 0.5f, 2.0f, 1},
                     {0, 0, 0, 1}, 0xFFFFFFFFu, TRUE, D3DMCS_MATERIAL, D3DMCS_COLOR1},
        MaterialCase{"ModulateWhiteIsPlain", {255, 255, 255, 255}, 0x40, 2.0f, {0.5f, 0.5f, 0.5f, 1},
                     {1.0f, 0.5f, 2.0f, 1}, {0, 0, 0, 1}, 0xFFFFFFFFu, FALSE, D3DMCS_MATERIAL, D3DMCS_MATERIAL},
        MaterialCase{"Modulate", {100, 50, 10, 51}, 0x40, 2.0f, {100 * k, 50 * k, 10 * k, 0.2f},
                     {s * 100 * 0.5f, s * 50 * 0.25f, s * 10 * 1.0f, 1}, {0, 0, 0, 1}, 0xFFFFFFFFu, FALSE,
                     D3DMCS_MATERIAL, D3DMCS_MATERIAL},
        MaterialCase{"ModulatePrelit", {100, 50, 10, 51}, 0x48, 2.0f, {100 * k, 50 * k, 10 * k, 0.2f},
                     {0, 0, 0, 1}, {s * 100 * 0.5f, s * 50 * 0.25f, s * 10 * 1.0f, 1}, 0x3364320Au, TRUE,
                     D3DMCS_COLOR1, D3DMCS_MATERIAL}),
    [](const auto& info) { return std::string(info.param.name); });

// SetMaterial fails once, so the set returns 0 and caches nothing. The identical retry is sent,
// and its diffuse red is the 0.75 coefficient, since flag 0 ignores the colour.
TEST_F(StateCache, AMaterialTheDeviceRefusedIsSentAgainNextTime) {
    const QfSurfaceProperties properties{1.0f, 0.0f, 0.75f};
    const QfRGBA colour{10, 20, 30, 255};
    qfd3d9::FaultInject("SetMaterial", D3DERR_INVALIDCALL);
    EXPECT_EQ(QfD3D9MaterialSet(&properties, &colour, 0), 0);
    LogFrom(true);
    EXPECT_EQ(QfD3D9MaterialSet(&properties, &colour, 0), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetMaterial"), 1u);
    D3DMATERIAL9 m{};
    ASSERT_EQ(Device()->GetMaterial(&m), D3D_OK);
    EXPECT_EQ(m.Diffuse.r, 0.75f);
}

// Growing the cache to INT32_MAX + 1 entries is refused: the count stays 0 and no SetLight is
// sent.
TEST_F(StateCache, ALightIndexTooLargeToGrowToIsRefused) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    EXPECT_EQ(QfD3D9LightSet(INT32_MAX, &light), 0);
    EXPECT_EQ(QfD3D9Caches.lights.count, 0);
    EXPECT_EQ(qfd3d9::CallLogCount("SetLight"), 0u);
}
