// Engine render states: each code mapped to the device states it names (read
// back from the stand-in after a flush), the kept values get answers, the
// alpha-blending rule, fog caps, and the values kept across a reset.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/rasters/raster.h"
#include "tests/graphics/d3d9/driver_fixture.h"

namespace {

using qfd3d9test::DriverTest;

// Packs a 32-bit code value into the pointer argument that QfD3D9DeviceRenderStateSet takes; only
// fog density is passed as a real address instead.
void* V(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

// Reads a kept value through the engine call and records a failure if the code is refused; the
// output starts as a sentinel so a call that writes nothing shows in the result.
uint32_t Get(int32_t code) {
    uint32_t value = 0xDEADBEEFu;
    EXPECT_EQ(QfD3D9DeviceRenderStateGet(code, &value), 1) << "code " << code;
    return value;
}

// Reads what the device holds after a flush; no result code is checked, so a failed read returns
// the sentinel and the comparison fails.
DWORD DeviceRender(D3DRENDERSTATETYPE state) {
    DWORD value = 0xDEADBEEFu;
    QfD3D9Device.device->GetRenderState(state, &value);
    return value;
}

// Stage defaults to 0 because every code in the table names sampler states of stage 0 only.
DWORD DeviceSampler(D3DSAMPLERSTATETYPE state, DWORD stage = 0) {
    DWORD value = 0xDEADBEEFu;
    QfD3D9Device.device->GetSamplerState(stage, state, &value);
    return value;
}

// One device state a code names: a render state, or a sampler state of stage 0.
struct Named {
    // Picks which device getter the check uses; state holds either enum type as an int.
    bool sampler;
    int32_t state;
    // Raw DWORD the device must hold after the flush, such as a D3DBLEND or D3DCMP value.
    DWORD expected;
};

// One table row: an engine code and value, and every device state that setting it must leave
// behind.
struct CodeCase {
    const char* name;
    int32_t code;
    uint32_t value;
    // Lists neighbouring states too, so a row can check that a state the code should leave alone
    // keeps its value.
    std::vector<Named> device;
};

Named R(D3DRENDERSTATETYPE s, DWORD v) { return Named{false, static_cast<int32_t>(s), v}; }
Named S(D3DSAMPLERSTATETYPE s, DWORD v) { return Named{true, static_cast<int32_t>(s), v}; }

// Each table row runs on a fresh driver fixture, so every row starts from the defaults checked
// below.
class CodeMapping : public DriverTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(CodeMapping, SetsTheDeviceStatesItNamesAndGetAnswersTheValue) {
    const CodeCase& c = GetParam();
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(c.code, V(c.value)), 1);
    // The device sees the kept values only after the flush, so the reads must follow it.
    QfD3D9RenderStateFlush();
    for (const Named& n : c.device) {
        const DWORD actual = n.sampler ? DeviceSampler(static_cast<D3DSAMPLERSTATETYPE>(n.state))
                                       : DeviceRender(static_cast<D3DRENDERSTATETYPE>(n.state));
        EXPECT_EQ(actual, n.expected) << (n.sampler ? "sampler state " : "render state ") << n.state;
    }
    // The z-test and z-write codes answer as booleans and every other code answers its value
    // unchanged; for example, ZTestOff sets 0 and expects 0 back.
    EXPECT_EQ(Get(c.code), c.code == qfRSZTESTENABLE || c.code == qfRSZWRITEENABLE ? (c.value != 0) : c.value);
}

// The AddressU and AddressV rows also check the other axis, which keeps the default wrap. The
// ZTestOff row keeps ZENABLE on with ZFUNC ALWAYS because z-write is still on. The
// FilterLinearMipNearest row checks only the min and mip filters.
const CodeCase kCodes[] = {
    {"AddressBoth", 2, 3, {S(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), S(D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP)}},
    {"AddressU", 3, 2, {S(D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR), S(D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP)}},
    {"AddressV", 4, 4, {S(D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER), S(D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP)}},
    {"ZTestOff", 6, 0, {R(D3DRS_ZENABLE, TRUE), R(D3DRS_ZFUNC, D3DCMP_ALWAYS), R(D3DRS_ZWRITEENABLE, TRUE)}},
    {"ZWriteOff", 8, 0, {R(D3DRS_ZENABLE, TRUE), R(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), R(D3DRS_ZWRITEENABLE, FALSE)}},
    {"ShadeFlat", 7, 1, {R(D3DRS_SHADEMODE, D3DSHADE_FLAT)}},
    {"FilterNone", 9, 0, {S(D3DSAMP_MINFILTER, D3DTEXF_NONE), S(D3DSAMP_MAGFILTER, D3DTEXF_NONE), S(D3DSAMP_MIPFILTER, D3DTEXF_NONE)}},
    {"FilterNearest", 9, 1, {S(D3DSAMP_MINFILTER, D3DTEXF_POINT), S(D3DSAMP_MAGFILTER, D3DTEXF_POINT), S(D3DSAMP_MIPFILTER, D3DTEXF_NONE)}},
    {"FilterMipNearest", 9, 3, {S(D3DSAMP_MINFILTER, D3DTEXF_POINT), S(D3DSAMP_MAGFILTER, D3DTEXF_POINT), S(D3DSAMP_MIPFILTER, D3DTEXF_POINT)}},
    {"FilterMipLinear", 9, 4, {S(D3DSAMP_MINFILTER, D3DTEXF_LINEAR), S(D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), S(D3DSAMP_MIPFILTER, D3DTEXF_POINT)}},
    {"FilterLinearMipNearest", 9, 5, {S(D3DSAMP_MINFILTER, D3DTEXF_POINT), S(D3DSAMP_MIPFILTER, D3DTEXF_LINEAR)}},
    {"FilterLinearMipLinear", 9, 6, {S(D3DSAMP_MINFILTER, D3DTEXF_LINEAR), S(D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), S(D3DSAMP_MIPFILTER, D3DTEXF_LINEAR)}},
    {"SrcBlendOne", 10, 2, {R(D3DRS_SRCBLEND, D3DBLEND_ONE)}},
    {"SrcBlendSaturated", 10, 11, {R(D3DRS_SRCBLEND, D3DBLEND_SRCALPHASAT)}},
    {"DestBlendZero", 11, 1, {R(D3DRS_DESTBLEND, D3DBLEND_ZERO)}},
    {"DestBlendInvDestColour", 11, 10, {R(D3DRS_DESTBLEND, D3DBLEND_INVDESTCOLOR)}},
    {"VertexAlphaOn", 12, 1, {R(D3DRS_ALPHABLENDENABLE, TRUE), R(D3DRS_ALPHATESTENABLE, TRUE)}},
    {"BorderColour", 13, 0x11223344u, {S(D3DSAMP_BORDERCOLOR, 0x11223344u)}},
    {"FogOn", 14, 1, {R(D3DRS_FOGENABLE, TRUE)}},
    {"FogColour", 15, 0x00336699u, {R(D3DRS_FOGCOLOR, 0x00336699u)}},
    {"FogExp", 16, 2, {R(D3DRS_FOGTABLEMODE, D3DFOG_EXP), R(D3DRS_FOGVERTEXMODE, D3DFOG_NONE)}},
    {"FogExp2", 16, 3, {R(D3DRS_FOGTABLEMODE, D3DFOG_EXP2), R(D3DRS_FOGVERTEXMODE, D3DFOG_NONE)}},
    {"CullNone", 20, 1, {R(D3DRS_CULLMODE, D3DCULL_NONE)}},
    {"CullFront", 20, 3, {R(D3DRS_CULLMODE, D3DCULL_CCW)}},
    {"StencilOn", 21, 1, {R(D3DRS_STENCILENABLE, TRUE)}},
    {"StencilFail", 22, 3, {R(D3DRS_STENCILFAIL, D3DSTENCILOP_REPLACE)}},
    {"StencilZFail", 23, 8, {R(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR)}},
    {"StencilPass", 24, 7, {R(D3DRS_STENCILPASS, D3DSTENCILOP_INCR)}},
    {"StencilFunction", 25, 3, {R(D3DRS_STENCILFUNC, D3DCMP_EQUAL)}},
    {"StencilRef", 26, 9, {R(D3DRS_STENCILREF, 9)}},
    {"StencilMask", 27, 0xF0u, {R(D3DRS_STENCILMASK, 0xF0u)}},
    {"StencilWriteMask", 28, 0x0Fu, {R(D3DRS_STENCILWRITEMASK, 0x0Fu)}},
    {"AlphaFunction", 29, 7, {R(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL)}},
    {"AlphaRef", 30, 0x80u, {R(D3DRS_ALPHAREF, 0x80u)}},
};

// Names each instance after its row, so a failure names the mapping, for example
// Codes/CodeMapping.FogExp2.
INSTANTIATE_TEST_SUITE_P(Codes, CodeMapping, ::testing::ValuesIn(kCodes),
                         [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

// The defaults are read with no set beforehand. Code 20 answers 2 while the device holds
// D3DCULL_CW, and code 9 answers 2 while the min filter is linear.
TEST_F(DriverTest, TheDefaultsAreKeptAndHeldByTheDevice) {
    const std::pair<int32_t, uint32_t> defaults[] = {
        {3, 1}, {4, 1}, {6, 1}, {7, 2}, {8, 1}, {9, 2}, {10, 5}, {11, 6}, {12, 0}, {13, 0xFF000000u}, {14, 0},
        {15, 0}, {16, 1}, {17, 0x3F800000u}, {20, 2}, {21, 0}, {22, 1}, {23, 1}, {24, 1}, {25, 8}, {26, 0},
        {27, 0xFFFFFFFFu}, {28, 0xFFFFFFFFu}, {29, 5}, {30, 0}, {2, 1}};
    // A pair that fails is named by its code, because several codes share a default value.
    for (const auto& [code, value] : defaults) EXPECT_EQ(Get(code), value) << "code " << code;
    // Shows that the defaults are sent to the device during setup, not only kept.
    EXPECT_EQ(DeviceRender(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CW));
    EXPECT_EQ(DeviceSampler(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
}

// Refused sets and gets both answer 0, and a refused set must leave the kept value as it was.
TEST_F(DriverTest, CodesOutsideTheTableAndValuesNoTableHoldsAreRefused) {
    uint32_t out = 7;
    // Codes 0, 18, 19 and 31 fall between or past the ones the table uses, and -1 checks a
    // negative index.
    for (int32_t code : {0, 18, 19, 31, -1}) {
        EXPECT_EQ(QfD3D9DeviceRenderStateSet(code, V(1)), 0) << code;
        EXPECT_EQ(QfD3D9DeviceRenderStateGet(code, &out), 0) << code;
    }
    // This code can be set but not read back, and it accepts 1 but refuses 0.
    EXPECT_EQ(QfD3D9DeviceRenderStateGet(qfRSTEXTUREPERSPECTIVE, &out), 0);
    EXPECT_EQ(QfD3D9DeviceRenderStateSet(qfRSTEXTUREPERSPECTIVE, V(1)), 1);
    EXPECT_EQ(QfD3D9DeviceRenderStateSet(qfRSTEXTUREPERSPECTIVE, V(0)), 0);
    // Each pair is a value just past what its code accepts. For example, cull mode takes 1 to 3 in
    // the table, so 4 is refused.
    const std::pair<int32_t, uint32_t> outside[] = {{2, 5}, {3, 0}, {7, 3}, {9, 7}, {10, 12}, {11, 0},
                                                    {16, 4}, {20, 4}, {22, 9}, {25, 0}, {29, 9}};
    for (const auto& [code, value] : outside) {
        const uint32_t before = Get(code);
        EXPECT_EQ(QfD3D9DeviceRenderStateSet(code, V(value)), 0) << code << " = " << value;
        EXPECT_EQ(Get(code), before) << code;
    }
    // Fog density reads a float through its pointer, so a null pointer must be refused before it
    // is read.
    EXPECT_EQ(QfD3D9DeviceRenderStateSet(qfRSFOGDENSITY, nullptr), 0);
}

TEST_F(DriverTest, FogDensityIsTheFloatBehindTheAddress) {
    float density = 0.25f;
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSFOGDENSITY, &density), 1);
    QfD3D9RenderStateFlush();
    uint32_t bits = 0;
    // The device and Get hold the float's bit pattern, so the expected value is the same four
    // bytes taken as an integer.
    std::memcpy(&bits, &density, 4);
    EXPECT_EQ(DeviceRender(D3DRS_FOGDENSITY), bits);
    EXPECT_EQ(Get(qfRSFOGDENSITY), bits);
}

// Code 2 answers only while U and V agree. After V is set to 3 and U stays 2, the get refuses and
// writes 0 over the 9.
TEST_F(DriverTest, AddressOfBothAnswersNothingWhileUAndVDiffer) {
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSTEXTUREADDRESS, V(2)), 1);
    EXPECT_EQ(Get(qfRSTEXTUREADDRESS), 2u);
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSTEXTUREADDRESSV, V(3)), 1);
    uint32_t out = 9;
    EXPECT_EQ(QfD3D9DeviceRenderStateGet(qfRSTEXTUREADDRESS, &out), 0);
    EXPECT_EQ(out, 0u);
}

// ZENABLE goes off only when both test and write are off. When the test comes back on, ZFUNC goes
// back to LESSEQUAL while z-write stays off.
TEST_F(DriverTest, ZTestAndZWriteShareZEnable) {
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSZTESTENABLE, V(0)), 1);
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSZWRITEENABLE, V(0)), 1);
    QfD3D9RenderStateFlush();
    EXPECT_EQ(DeviceRender(D3DRS_ZENABLE), static_cast<DWORD>(FALSE));
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSZTESTENABLE, V(1)), 1);
    QfD3D9RenderStateFlush();
    EXPECT_EQ(DeviceRender(D3DRS_ZENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(DeviceRender(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESSEQUAL));
    EXPECT_EQ(DeviceRender(D3DRS_ZWRITEENABLE), static_cast<DWORD>(FALSE));
}

TEST_F(DriverTest, FogEnableWithoutFogCapsIsIgnored) {
    // Clearing both fog caps bits in the cached caps makes the engine treat fog as unsupported,
    // without touching the device.
    QfD3D9Device.caps.RasterCaps &= ~static_cast<DWORD>(D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE);
    // The set still reports success, but the kept value and the device both stay off.
    EXPECT_EQ(QfD3D9DeviceRenderStateSet(qfRSFOGENABLE, V(1)), 1);
    QfD3D9RenderStateFlush();
    EXPECT_EQ(Get(qfRSFOGENABLE), 0u);
    EXPECT_EQ(DeviceRender(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
}

TEST_F(DriverTest, FogTypeGoesToTheVertexModeWithoutTableFog) {
    // With WFOG cleared, fog type 2 goes to the vertex mode instead of the table mode. The FogExp
    // row checks the reverse case, where the caps are present.
    QfD3D9Device.caps.RasterCaps &= ~static_cast<DWORD>(D3DPRASTERCAPS_WFOG);
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSFOGTYPE, V(2)), 1);
    QfD3D9RenderStateFlush();
    EXPECT_EQ(DeviceRender(D3DRS_FOGTABLEMODE), static_cast<DWORD>(D3DFOG_NONE));
    EXPECT_EQ(DeviceRender(D3DRS_FOGVERTEXMODE), static_cast<DWORD>(D3DFOG_EXP));
}

// Supplies one texture raster with alpha (8888) and one without (888) for the blending rule, which
// is decided by vertex alpha and the stage 0 raster.
class AlphaRuleTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // A failed base setup has no device, so the rasters are not created.
        if (HasFatalFailure()) return;
        withAlpha_ = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
        opaque_ = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT888);
        ASSERT_NE(withAlpha_, nullptr);
        ASSERT_NE(opaque_, nullptr);
        // These checks confirm that the formats give the alpha flags the tests rely on.
        ASSERT_EQ(QfD3D9RasterExtGet(withAlpha_)->hasAlpha, 1);
        ASSERT_EQ(QfD3D9RasterExtGet(opaque_)->hasAlpha, 0);
    }
    void TearDown() override {
        // A test nulls a member when that raster is already destroyed or owned by a texture, so it
        // is not destroyed twice.
        if (withAlpha_) QfRasterDestroy(withAlpha_);
        if (opaque_) QfRasterDestroy(opaque_);
        DriverTest::TearDown();
    }
    // Flushes first, because the blend and alpha-test enables reach the device only when flushed;
    // returns them as a (blend, test) pair.
    static std::pair<DWORD, DWORD> Blending() {
        QfD3D9RenderStateFlush();
        return {DeviceRender(D3DRS_ALPHABLENDENABLE), DeviceRender(D3DRS_ALPHATESTENABLE)};
    }
    QfRaster* withAlpha_ = nullptr;
    QfRaster* opaque_ = nullptr;
};

TEST_F(AlphaRuleTest, AlphaTestFollowsTheWantedTestOnlyWhileBlending) {
    // Function 8, which the reset test calls "always", leaves the alpha test off even while
    // blending.
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSALPHATESTFUNCTION, V(8)), 1);
    EXPECT_EQ(Blending(), std::make_pair(DWORD{FALSE}, DWORD{FALSE}));
    // Vertex alpha turns blending on, but the test stays off under function 8.
    ASSERT_EQ(QfD3D9VertexAlphaSet(1), 1);
    EXPECT_EQ(Blending(), std::make_pair(DWORD{TRUE}, DWORD{FALSE}));
    // Function 5, the default, turns the test on while blending.
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSALPHATESTFUNCTION, V(5)), 1);
    EXPECT_EQ(Blending(), std::make_pair(DWORD{TRUE}, DWORD{TRUE}));
    ASSERT_EQ(QfD3D9VertexAlphaSet(0), 1);
    EXPECT_EQ(Blending(), std::make_pair(DWORD{FALSE}, DWORD{FALSE}));
    // Not blending: the function is kept for later, the test stays off.
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSALPHATESTFUNCTION, V(6)), 1);
    EXPECT_EQ(Blending(), std::make_pair(DWORD{FALSE}, DWORD{FALSE}));
    EXPECT_EQ(QfD3D9VertexAlphaGet(), 0);
}

TEST_F(AlphaRuleTest, StageZeroRasterWithAlphaBlendsAndOneWithoutDoesNot) {
    // Binding the alpha raster on stage 0 turns on both blending and the test, with the default
    // function 5.
    ASSERT_EQ(QfD3D9StageRasterSet(withAlpha_, 0), 1);
    EXPECT_EQ(Blending(), std::make_pair(DWORD{TRUE}, DWORD{TRUE}));
    ASSERT_EQ(QfD3D9StageRasterSet(opaque_, 0), 1);
    EXPECT_EQ(Blending().first, static_cast<DWORD>(FALSE));
    ASSERT_EQ(QfD3D9VertexAlphaSet(1), 1);
    // The opaque raster is set again while vertex alpha is on, to show that vertex alpha alone
    // keeps blending on.
    ASSERT_EQ(QfD3D9StageRasterSet(opaque_, 0), 1);
    EXPECT_EQ(Blending().first, static_cast<DWORD>(TRUE)) << "vertex alpha keeps blending on";
    // A raster with alpha on stage 1 does not count.
    ASSERT_EQ(QfD3D9VertexAlphaSet(0), 1);
    // Stage 0 still holds the opaque raster here, so only stage 1 has alpha.
    ASSERT_EQ(QfD3D9StageRasterSet(withAlpha_, 1), 1);
    EXPECT_EQ(Blending().first, static_cast<DWORD>(FALSE));
}

TEST_F(AlphaRuleTest, StageRastersReachTheDeviceOnceAndCode1ReadsThemBack) {
    // Code 1 binds its raster to stage 0 straight away, with no flush.
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSTEXTURERASTER, withAlpha_), 1);
    IDirect3DBaseTexture9* bound = nullptr;
    Device()->GetTexture(0, &bound);
    EXPECT_EQ(static_cast<IDirect3DResource9*>(bound), QfD3D9RasterExtGet(withAlpha_)->resource);
    // GetTexture adds a reference, which is given back here.
    if (bound != nullptr) bound->Release();
    QfRaster* back = nullptr;
    ASSERT_EQ(QfD3D9DeviceRenderStateGet(qfRSTEXTURERASTER, &back), 1);
    EXPECT_EQ(back, withAlpha_);
    LogFrom(true);
    // Setting the raster already bound makes no device call; clearing the stage makes exactly one.
    ASSERT_EQ(QfD3D9StageRasterSet(withAlpha_, 0), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetTexture"), 0u);
    ASSERT_EQ(QfD3D9StageRasterSet(nullptr, 0), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetTexture"), 1u);
    // Stage 8 is outside the stages this driver accepts, so the set is refused and the get answers
    // null.
    EXPECT_EQ(QfD3D9StageRasterSet(withAlpha_, 8), 0);
    EXPECT_EQ(QfD3D9StageRasterGet(8), nullptr);
}

TEST_F(AlphaRuleTest, ATextureSendsItsAddressingAndFilterToItsStage) {
    QfTexture* texture = QfTextureCreate(opaque_);
    ASSERT_NE(texture, nullptr);
    // Only 6 is checked against the table, where it gives a linear mip filter.
    texture->addressing = 0x32;  // U mirror, V clamp
    texture->filterMode = 6;
    // Stage 2 checks that the texture's sampler states go to the stage named, not to stage 0.
    ASSERT_EQ(QfD3D9StageTextureSet(texture, 2), 1);
    EXPECT_EQ(DeviceSampler(D3DSAMP_ADDRESSU, 2), static_cast<DWORD>(D3DTADDRESS_MIRROR));
    EXPECT_EQ(DeviceSampler(D3DSAMP_ADDRESSV, 2), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(DeviceSampler(D3DSAMP_MIPFILTER, 2), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(QfD3D9StageRasterGet(2), opaque_);
    // A null texture clears both the kept raster and the device binding of that stage.
    ASSERT_EQ(QfD3D9StageTextureSet(nullptr, 2), 1);
    EXPECT_EQ(QfD3D9StageRasterGet(2), nullptr);
    IDirect3DBaseTexture9* bound = nullptr;
    Device()->GetTexture(2, &bound);
    EXPECT_EQ(bound, nullptr);
    opaque_ = nullptr;  // the texture owns it now
    QfTextureDestroy(texture);
}

TEST_F(AlphaRuleTest, ADestroyedRasterIsForgottenByItsStage) {
    ASSERT_EQ(QfD3D9StageRasterSet(withAlpha_, 0), 1);
    // The raster's destruction must clear stage 0's entry; otherwise the stage would keep a
    // dangling pointer and blending would stay on.
    QfRasterDestroy(withAlpha_);
    withAlpha_ = nullptr;
    EXPECT_EQ(QfD3D9StageRasterGet(0), nullptr);
    EXPECT_EQ(Blending().first, static_cast<DWORD>(FALSE));
}

TEST_F(DriverTest, KeptValuesAreSentAgainAfterAReset) {
    // Every kept value is moved from its default before the reset, so a restore that only sends
    // defaults would fail.
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSCULLMODE, V(1)), 1);
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSSRCBLEND, V(2)), 1);
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSZWRITEENABLE, V(0)), 1);
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSTEXTUREFILTER, V(6)), 1);
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSSTENCILFUNCTIONREF, V(5)), 1);
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSALPHATESTFUNCTIONREF, V(0x40)), 1);
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSFOGTYPE, V(3)), 1);
    ASSERT_EQ(QfD3D9VertexAlphaSet(1), 1);
    QfD3D9RenderStateFlush();
    // The reset empties the device's state, so each read below can only pass if the kept value was
    // sent again.
    ASSERT_EQ(QfD3D9DeviceResetAndRestore(), 1);
    EXPECT_EQ(DeviceRender(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(DeviceRender(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(DeviceRender(D3DRS_ZWRITEENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(DeviceSampler(D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(DeviceRender(D3DRS_STENCILREF), 5u);
    EXPECT_EQ(DeviceRender(D3DRS_ALPHAREF), 0x40u);
    EXPECT_EQ(DeviceRender(D3DRS_FOGTABLEMODE), static_cast<DWORD>(D3DFOG_EXP2));
    // Vertex alpha with the default function 5 brings back both blending and the alpha test.
    EXPECT_EQ(DeviceRender(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(DeviceRender(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE));
    // The kept value for the engine code survives the reset as well as the device value.
    EXPECT_EQ(Get(qfRSCULLMODE), 1u);
    // Alpha function "always": blending comes back, the alpha test does not.
    ASSERT_EQ(QfD3D9DeviceRenderStateSet(qfRSALPHATESTFUNCTION, V(8)), 1);
    QfD3D9RenderStateFlush();
    ASSERT_EQ(QfD3D9DeviceResetAndRestore(), 1);
    EXPECT_EQ(DeviceRender(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(DeviceRender(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(FALSE));
}

}  // namespace
