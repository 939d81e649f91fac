// Fixed-function lights: the records lights become, the index pool, the
// choice of lights per object and their enabling within the device's limit.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "graphics/d3d9/world_renderer/light_pool.h"
#include "graphics/d3d9/world_renderer/lights.h"
#include "graphics/d3d9/state/state_cache_internal.h"
#include "tests/graphics/d3d9/driver_fixture.h"
#include "tests/graphics/d3d9/scene_fixture.h"

namespace qfd3d9test {
namespace {

constexpr float kPi = 3.14159265358979f;

class LightsTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // If the driver fixture's own SetUp failed fatally, there is no device to install a scene
        // on or open the lights for, so the rest of SetUp is skipped.
        if (HasFatalFailure()) return;
        SceneInstall(&world_);
        ASSERT_EQ(QfD3D9LightsOpen(), 1);
    }

    void TearDown() override {
        // Lights are cleared before the lights close, because destroying each light is what
        // returns its index to the pool; the expectation below then checks that the count of
        // handed-out indices has fallen to zero.
        lights_.Clear();
        EXPECT_EQ(QfD3D9LightIndexCount(), 0) << "every index came back";
        QfD3D9LightsClose();
        SceneRemove(&lights_);
        DriverTest::TearDown();
    }

    // Asks the device itself rather than the cache whether the index is enabled; a failed query
    // counts as not enabled, so an index of -1 reads as off.
    bool Enabled(int32_t index) {
        BOOL on = FALSE;
        return SUCCEEDED(Device()->GetLightEnable(static_cast<DWORD>(index), &on)) && on;
    }
    DWORD RenderState(D3DRENDERSTATETYPE state) {
        // Cached render states reach the device only on a flush, so the flush comes first; without
        // it the device could still hold the previous value.
        QfD3D9RenderStateFlush();
        DWORD value = 0;
        Device()->GetRenderState(state, &value);
        return value;
    }

    SceneLights lights_;
    SceneWorld world_;
};

// A new light starts with index -1 (no device slot yet) and attenuations 1, 0 and 5; the
// registry's copy callback, given the extension's offset and its 16 bytes, reproduces them byte
// for byte.
TEST_F(LightsTest, NewLightsCarryTheDefaultAttenuations) {
    SceneLight* light = lights_.Make(qfD3D9LIGHTPOINT);
    EXPECT_EQ(Ext(light)->index, -1);
    EXPECT_EQ(Ext(light)->constantAttenuation, 1.0f);
    EXPECT_EQ(Ext(light)->linearAttenuation, 0.0f);
    EXPECT_EQ(Ext(light)->quadraticAttenuation, 5.0f);
    SceneLight copy;
    SceneLightRegistry().copy(&copy, light, offsetof(SceneLight, ext), 16);
    EXPECT_EQ(std::memcmp(copy.ext, light->ext, 16), 0);
}

// Attach answers 0 both when the registry refuses the extension and when no scene services are
// set; restoring the services and lifting the refusal lets it answer 1.
TEST_F(LightsTest, AttachFailsWithoutServicesOrWhenRefused) {
    SceneLightRegistry().refuse = true;
    EXPECT_EQ(QfD3D9LightPluginAttach(), 0);
    QfD3D9SceneServicesSet(nullptr);
    EXPECT_EQ(QfD3D9LightPluginAttach(), 0);
    const QfD3D9SceneServices services = SceneServices();
    QfD3D9SceneServicesSet(&services);
    SceneLightRegistry().refuse = false;
    EXPECT_EQ(QfD3D9LightPluginAttach(), 1);
}

// One parameter case: the scene light's kind, radius and cone going in, and the D3DLIGHT9 type,
// Theta and Phi expected to come out.
struct RecordCase {
    const char* name;
    int32_t kind;
    float radius, cone;
    D3DLIGHTTYPE type;
    float theta, phi;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class LightRecordTest : public LightsTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(LightRecordTest, LightBecomesTheDeviceRecord) {
    const RecordCase& c = GetParam();
    SceneLight* light = lights_.Make(c.kind, {1, 2, 3}, {0, 0, 1});
    light->radius = c.radius;
    light->cone = c.cone;
    light->rgb[0] = 0.5f;
    // Directional lights go through the directional setter and every other kind through the local
    // one; either answers 1 once the light holds an index the device accepted.
    const int32_t set = c.kind == qfD3D9LIGHTDIRECTIONAL ? QfD3D9LightDirectionalSet(light) : QfD3D9LightLocalSet(light);
    ASSERT_EQ(set, 1);
    D3DLIGHT9 l{};
    ASSERT_EQ(Device()->GetLight(static_cast<DWORD>(Ext(light)->index), &l), D3D_OK) << "the device took it";
    EXPECT_EQ(l.Type, c.type);
    EXPECT_EQ(l.Diffuse.r, 0.5f);
    EXPECT_EQ(l.Diffuse.a, 1.0f);
    EXPECT_EQ(l.Specular.a, 1.0f);
    EXPECT_EQ(l.Ambient.r, 0.0f);
    EXPECT_FLOAT_EQ(l.Theta, c.theta);
    EXPECT_FLOAT_EQ(l.Phi, c.phi);
    EXPECT_LE(l.Phi, kPi);
    // A directional record carries only its direction, so Range and Falloff stay 0.
    if (c.type == D3DLIGHT_DIRECTIONAL) {
        EXPECT_EQ(l.Direction.z, 1.0f);
        EXPECT_EQ(l.Range, 0.0f);
        EXPECT_EQ(l.Falloff, 0.0f);
        return;
    }
    EXPECT_EQ(l.Position.x, 1.0f);
    EXPECT_EQ(l.Position.z, 3.0f);
    EXPECT_EQ(l.Range, c.radius);
    EXPECT_EQ(l.Falloff, 1.0f);
    EXPECT_FLOAT_EQ(l.Attenuation0, 1.0f);
    EXPECT_FLOAT_EQ(l.Attenuation1, 0.0f);
    // The constant 5 of the default quadratic attenuation is divided by the radius squared: radius
    // 4 gives 5 / 16 = 0.3125, so the device's 1 / (1 + 0.3125 d^2) falls to 1 / 6 at d = 4.
    EXPECT_FLOAT_EQ(l.Attenuation2, 5.0f / (c.radius * c.radius));
    // Only a spot takes the light's direction (z = 1); a point record keeps a zero direction.
    EXPECT_EQ(l.Direction.z, c.type == D3DLIGHT_SPOT ? 1.0f : 0.0f);
}

// A spot's Theta and Phi are both twice its cone, so 0.3 gives 0.6. A cone of pi / 2 or more
// reaches the pi limit: Phi becomes pi and Theta just under it. A soft spot keeps Theta 0 and only
// its Phi is doubled, so its light fades across the whole cone; cone 3 is clamped to pi.
const RecordCase kRecords[] = {
    {"Directional", qfD3D9LIGHTDIRECTIONAL, 0.0f, 0.0f, D3DLIGHT_DIRECTIONAL, 0.0f, 0.0f},
    {"Point", qfD3D9LIGHTPOINT, 4.0f, 0.3f, D3DLIGHT_POINT, 0.0f, 0.0f},
    {"Spot", qfD3D9LIGHTSPOT, 4.0f, 0.3f, D3DLIGHT_SPOT, 0.6f, 0.6f},
    {"SpotHalfTurn", qfD3D9LIGHTSPOT, 4.0f, kPi / 2, D3DLIGHT_SPOT, kPi - 0.001f, kPi},
    {"SpotWiderThanHalfTurnClamped", qfD3D9LIGHTSPOT, 4.0f, 2.0f, D3DLIGHT_SPOT, kPi - 0.001f, kPi},
    {"SoftSpot", qfD3D9LIGHTSOFTSPOT, 4.0f, 0.3f, D3DLIGHT_SPOT, 0.0f, 0.6f},
    {"SoftSpotWiderThanHalfTurnClamped", qfD3D9LIGHTSOFTSPOT, 4.0f, 3.0f, D3DLIGHT_SPOT, 0.0f, kPi},
};

INSTANTIATE_TEST_SUITE_P(Kinds, LightRecordTest, ::testing::ValuesIn(kRecords),
                         [](const auto& info) { return std::string(info.param.name); });

// A local light with radius 0 and an ambient light are both refused by the local setter. No
// SetLight call is made, and the enable pass that follows finds nothing to enable.
TEST_F(LightsTest, LocalLightWithoutRadiusOrOfAnotherKindIsNeverSet) {
    SceneLight* flat = lights_.Make(qfD3D9LIGHTPOINT);
    flat->radius = 0.0f;
    SceneLight* ambient = lights_.Make(qfD3D9LIGHTAMBIENT);
    // Calls are logged only from here on, so the counts below see only the calls the refused sets
    // and the enable pass make.
    LogFrom(true);
    EXPECT_EQ(QfD3D9LightLocalSet(flat), 0);
    EXPECT_EQ(QfD3D9LightLocalSet(ambient), 0);
    EXPECT_EQ(qfd3d9::CallLogCount("SetLight"), 0u);
    QfD3D9LightsEnable(1, 1);
    EXPECT_EQ(qfd3d9::CallLogCount("LightEnable"), 0u);
}

// When the device rejects the record, the setter answers 0 and the light is not added to the
// chosen list, so the enable pass makes no LightEnable call.
TEST_F(LightsTest, RefusedRecordIsNeitherListedNorEnabled) {
    SceneLight* light = lights_.Make(qfD3D9LIGHTPOINT);
    qfd3d9::FaultInject("IDirect3DDevice9::SetLight", D3DERR_INVALIDCALL);
    EXPECT_EQ(QfD3D9LightLocalSet(light), 0);
    qfd3d9::FaultClearAll();
    LogFrom(true);
    QfD3D9LightsEnable(1, 1);
    EXPECT_EQ(qfd3d9::CallLogCount("LightEnable"), 0u);
}

// The default profile allows eight active lights. Of ten lights set in order, the first eight are
// enabled and the ninth and tenth are not, and lighting is switched on.
TEST_F(LightsTest, LimitOfEightEnablesTheFirstEightSet) {
    ASSERT_EQ(QfD3D9LightLimit(), 8);
    std::vector<SceneLight*> set;
    for (int i = 0; i < 10; ++i) {
        set.push_back(lights_.Make(qfD3D9LIGHTPOINT, {static_cast<float>(i), 0, 0}));
        ASSERT_EQ(QfD3D9LightLocalSet(set.back()), 1);
    }
    QfD3D9LightsEnable(1, 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Enabled(Ext(set[i])->index), i < 8) << i;
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 1u);
}

class UnlimitedLightsTest : public LightsTest {
protected:
    qfd3d9::Profile ChosenProfile() override {
        qfd3d9::Profile p = qfd3d9::ProfileDefault();
        // A MaxActiveLights of 0 reaches QfD3D9LightLimit as 0, which the test below shows means
        // no limit.
        p.adapters[0].caps.MaxActiveLights = 0;
        return p;
    }
};

TEST_F(UnlimitedLightsTest, LimitOfZeroEnablesEveryChosenLight) {
    EXPECT_EQ(QfD3D9LightLimit(), 0);
    std::vector<SceneLight*> set;
    for (int i = 0; i < 12; ++i) {
        set.push_back(lights_.Make(qfD3D9LIGHTPOINT));
        QfD3D9LightLocalSet(set.back());
    }
    QfD3D9LightsEnable(1, 1);
    for (SceneLight* l : set) EXPECT_TRUE(Enabled(Ext(l)->index));
}

// Once a, b and c are enabled, choosing only b for the next object takes two LightEnable calls,
// disabling a and c. b stays enabled with no call, and the enabled list then holds b alone.
TEST_F(LightsTest, NextObjectDisablesOnlyWhatItDoesNotShare) {
    SceneLight* a = lights_.Make(qfD3D9LIGHTPOINT);
    SceneLight* b = lights_.Make(qfD3D9LIGHTPOINT);
    SceneLight* c = lights_.Make(qfD3D9LIGHTPOINT);
    for (SceneLight* l : {a, b, c}) QfD3D9LightLocalSet(l);
    QfD3D9LightsEnable(1, 1);
    LogFrom(true);
    QfD3D9LightLocalSet(b);
    QfD3D9LightsEnable(1, 1);
    EXPECT_FALSE(Enabled(Ext(a)->index));
    EXPECT_TRUE(Enabled(Ext(b)->index));
    EXPECT_FALSE(Enabled(Ext(c)->index));
    EXPECT_EQ(qfd3d9::CallLogCount("LightEnable"), 2u) << "b stays enabled without a call";
    ASSERT_EQ(QfD3D9LightsEnabledCount(), 1);
    EXPECT_EQ(QfD3D9LightsEnabled()[0], Ext(b)->index);
}

// New indices count up from 0. Destroying b pushes its index 1 onto the freed stack, so d pops 1,
// and e, with the stack empty, takes the next new index, 3.
TEST_F(LightsTest, IndicesComeFromTheFreedStackThenNewOnes) {
    SceneLight* a = lights_.Make(qfD3D9LIGHTPOINT);
    SceneLight* b = lights_.Make(qfD3D9LIGHTPOINT);
    SceneLight* c = lights_.Make(qfD3D9LIGHTPOINT);
    for (SceneLight* l : {a, b, c}) QfD3D9LightLocalSet(l);
    EXPECT_EQ(Ext(a)->index, 0);
    EXPECT_EQ(Ext(c)->index, 2);
    lights_.Destroy(b);
    EXPECT_EQ(QfD3D9LightFreeIndexCount(), 1);
    SceneLight* d = lights_.Make(qfD3D9LIGHTPOINT);
    QfD3D9LightLocalSet(d);
    EXPECT_EQ(Ext(d)->index, 1) << "the most recently freed index";
    SceneLight* e = lights_.Make(qfD3D9LIGHTPOINT);
    QfD3D9LightLocalSet(e);
    EXPECT_EQ(Ext(e)->index, 3);
}

// Once every light is gone, both the handed-out count and the freed stack are empty, so numbering
// starts again at 0 rather than at a freed index.
TEST_F(LightsTest, DestroyingEveryLightEmptiesThePool) {
    std::vector<SceneLight*> set;
    for (int i = 0; i < 5; ++i) {
        set.push_back(lights_.Make(qfD3D9LIGHTPOINT));
        QfD3D9LightLocalSet(set.back());
    }
    lights_.Clear();
    EXPECT_EQ(QfD3D9LightIndexCount(), 0);
    EXPECT_EQ(QfD3D9LightFreeIndexCount(), 0);
    SceneLight* next = lights_.Make(qfD3D9LIGHTPOINT);
    QfD3D9LightLocalSet(next);
    EXPECT_EQ(Ext(next)->index, 0);
}

// Closing the lights (the device going) takes every index back: a light
// that lived through it starts again without one, so the first light set
// after the reopen cannot share its index with it.
TEST_F(LightsTest, ALightKeptOverACloseAndReopenGetsAFreshIndex) {
    SceneLight* old = lights_.Make(qfD3D9LIGHTPOINT);
    SceneLight* other = lights_.Make(qfD3D9LIGHTPOINT);
    // other is set first and takes 0; old takes 1.
    QfD3D9LightLocalSet(other);
    QfD3D9LightLocalSet(old);
    ASSERT_EQ(Ext(old)->index, 1);
    QfD3D9LightsClose();
    ASSERT_EQ(QfD3D9LightsOpen(), 1);
    // After the reopen both surviving lights are back at -1, so setting three lights in any order
    // hands out 0, 1 and 2 with no duplicates.
    EXPECT_EQ(Ext(old)->index, -1);
    EXPECT_EQ(Ext(other)->index, -1);
    SceneLight* fresh = lights_.Make(qfD3D9LIGHTPOINT);
    QfD3D9LightLocalSet(fresh);
    QfD3D9LightLocalSet(other);
    QfD3D9LightLocalSet(old);
    const std::set<int32_t> indices{Ext(fresh)->index, Ext(other)->index, Ext(old)->index};
    EXPECT_EQ(indices, (std::set<int32_t>{0, 1, 2}));
}

// An atomic flagged with normals but not with light is drawn unlit. With the light flag but no
// current world it is also unlit. Lighting is set on before each call so that turning it off shows
// as a change.
TEST_F(LightsTest, UnlitGeometryTurnsLightingOff) {
    SceneAtomic atomic;
    atomic.flags = qfD3D9FORMATNORMALS;
    QfD3D9RenderStateSet(D3DRS_LIGHTING, TRUE);
    QfD3D9AtomicLightingSetup(&atomic);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 0u);
    atomic.flags |= qfD3D9FORMATLIGHT;
    QfEngine->currentWorld = nullptr;
    QfD3D9RenderStateSet(D3DRS_LIGHTING, TRUE);
    QfD3D9AtomicLightingSetup(&atomic);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 0u) << "no current world";
}

TEST_F(LightsTest, AtomicTakesGlobalLightsAndTheLocalLightsThatReachIt) {
    SceneLight* sun = lights_.Make(qfD3D9LIGHTDIRECTIONAL);
    SceneLight* sky = lights_.Make(qfD3D9LIGHTAMBIENT);
    // The ambient colour the atomic ends with is sky's, with alpha 1; worldsOnly is flagged for
    // worlds and is left out.
    sky->rgb[0] = 0.25f, sky->rgb[1] = 0.5f, sky->rgb[2] = 0.125f;
    SceneLight* worldsOnly = lights_.Make(qfD3D9LIGHTAMBIENT);
    worldsOnly->flags = qfD3D9LIGHTLIGHTSWORLDS;
    world_.globals = {sun, sky, worldsOnly};
    SceneLight* near = lights_.Make(qfD3D9LIGHTPOINT, {3, 0, 0});
    near->radius = 2.5f;  // reaches a sphere of radius 1 at 3.4 < 3.5
    SceneLight* far = lights_.Make(qfD3D9LIGHTPOINT, {4, 0, 0});
    far->radius = 2.9f;
    // near appears in both sectors, yet only one SetLight is made for it. far is never set and
    // keeps index -1, and near's stamp is left at the engine's lighting frame.
    SceneSector s1{&world_, {near, far}};
    SceneSector s2{&world_, {near}};
    SceneAtomic atomic;
    atomic.sectors = {&s1, &s2};
    LogFrom(true);
    QfD3D9AtomicLightingSetup(&atomic);
    EXPECT_EQ(qfd3d9::CallLogCount("SetLight"), 2u) << "the sun and the near light, each once";
    // The enabled indices are compared as a set, so the order they were enabled in does not
    // matter.
    std::set<int32_t> enabled(QfD3D9LightsEnabled(), QfD3D9LightsEnabled() + QfD3D9LightsEnabledCount());
    EXPECT_EQ(enabled, (std::set<int32_t>{Ext(sun)->index, Ext(near)->index}));
    EXPECT_EQ(Ext(far)->index, -1);
    EXPECT_FLOAT_EQ(QfD3D9LightsAmbient()[0], 0.25f);
    EXPECT_FLOAT_EQ(QfD3D9LightsAmbient()[1], 0.5f);
    EXPECT_FLOAT_EQ(QfD3D9LightsAmbient()[3], 1.0f);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 1u);
    EXPECT_EQ(near->stamp, QfEngine->lightingFrame);
}

// Without the normals flag only ambient light applies: the directional and point lights make no
// SetLight call, while lighting stays on for the ambient.
TEST_F(LightsTest, AtomicWithoutNormalsTakesOnlyAmbientLight) {
    SceneLight* sun = lights_.Make(qfD3D9LIGHTDIRECTIONAL);
    SceneLight* sky = lights_.Make(qfD3D9LIGHTAMBIENT);
    world_.globals = {sun, sky};
    SceneLight* near = lights_.Make(qfD3D9LIGHTPOINT);
    SceneSector sector{&world_, {near}};
    SceneAtomic atomic;
    atomic.flags = qfD3D9FORMATLIGHT;
    atomic.sectors = {&sector};
    LogFrom(true);
    QfD3D9AtomicLightingSetup(&atomic);
    EXPECT_EQ(qfd3d9::CallLogCount("SetLight"), 0u);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 1u) << "the ambient light applied";
}

TEST_F(LightsTest, NoMatchingGlobalLightSetsAmbientToZero) {
    SceneAtomic atomic;
    // The ambient is preset to all ones so that the write of 0 can be seen.
    QfD3D9RenderStateSet(D3DRS_AMBIENT, 0xFFFFFFFF);
    QfD3D9AtomicLightingSetup(&atomic);
    EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0u);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 0u);
    EXPECT_EQ(QfD3D9WorldLightsSet(qfD3D9LIGHTLIGHTSWORLDS), 0);
}

// A sector takes global lights flagged for worlds plus every light tied to it that is not flagged
// for atomics only, with no distance test, so the spot at x = 1000 is enabled. A world whose flags
// are cleared draws unlit.
TEST_F(LightsTest, SectorTakesWorldLightsAndEveryTiedLightWithoutDistanceTest) {
    SceneLight* sun = lights_.Make(qfD3D9LIGHTDIRECTIONAL);
    sun->flags = qfD3D9LIGHTLIGHTSWORLDS;
    world_.globals = {sun};
    SceneLight* far = lights_.Make(qfD3D9LIGHTSPOT, {1000, 0, 0});
    SceneLight* atomicsOnly = lights_.Make(qfD3D9LIGHTPOINT);
    atomicsOnly->flags = qfD3D9LIGHTLIGHTSATOMICS;
    SceneSector sector{&world_, {far, atomicsOnly}};
    QfD3D9WorldSectorLightingCallback(&sector);
    std::set<int32_t> enabled(QfD3D9LightsEnabled(), QfD3D9LightsEnabled() + QfD3D9LightsEnabledCount());
    EXPECT_EQ(enabled, (std::set<int32_t>{Ext(sun)->index, Ext(far)->index}));
    world_.flags = 0;
    QfD3D9WorldSectorLightingCallback(&sector);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 0u) << "an unlit world";
}

TEST_F(LightsTest, CachedLightsComeBackAfterADeviceReset) {
    SceneLight* light = lights_.Make(qfD3D9LIGHTSPOT, {0, 1, 0});
    // A cone of 2 doubles to 4, beyond pi, so the cached record is the clamped one, and resending
    // the cache answers 1.
    light->cone = 2.0f;
    ASSERT_EQ(QfD3D9LightLocalSet(light), 1);
    QfD3D9LightsEnable(1, 1);
    EXPECT_EQ(QfD3D9LightCacheResend(), 1) << "the clamped record is one the device takes again";
}

}  // namespace
}  // namespace qfd3d9test
