// A lit sphere drawn twice on the stand-in: through the fixed-function lights
// and through the generated shader of the same key with its constants. The
// two pictures agree within two levels of 255 per channel. And exponential
// fog from a generated shader on a vertex-shader 1.1 device without w fog.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/d3d9/world_renderer/lights.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/d3d9/shaders/vertex_shader_constants.h"
#include "tests/graphics/d3d9/draw_fixture.h"
#include "tests/graphics/d3d9/scene_fixture.h"

namespace qfd3d9test {
namespace {

using qfd3d9key::Make;

// Largest difference of one channel between the two pictures.
constexpr int kTolerance = 2;

// Position then normal, 24 bytes in all, matching the declaration's offsets 0 and 12 and the
// stream stride.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
};

// The atomic hangs off sector_, which hangs off world_. Its centre (0, 0, 5) is where World() puts
// the sphere, so the distance tests the lights make around the atomic match what is drawn.
class LitSphereTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure()) return;
        SceneInstall(&world_);
        ASSERT_EQ(QfD3D9LightsOpen(), 1);
        ASSERT_EQ(QfD3D9VertexShaderCacheOpen(), 1);
        sector_.world = &world_;
        atomic_.sectors = {&sector_};
        atomic_.centre = {0, 0, 5};
        MakeSphere();
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
            D3DDECL_END()};
        ASSERT_EQ(Device()->CreateVertexDeclaration(elements, &declaration_), D3D_OK);
    }

    void TearDown() override {
        // Each binding is reset in the state caches before the objects are released, so nothing
        // bound still refers to a released object.
        QfD3D9VertexShaderSet(nullptr);
        QfD3D9VertexDeclarationSet(nullptr);
        QfD3D9StreamSourceSet(0, nullptr, 0, 0);
        QfD3D9IndicesSet(nullptr);
        if (declaration_ != nullptr) declaration_->Release();
        if (vertices_ != nullptr) vertices_->Release();
        if (indices_ != nullptr) indices_->Release();
        QfD3D9VertexShaderCacheClear();
        // As in the lights test, lights are cleared before the lights close so that every index
        // goes back first.
        lights_.Clear();
        QfD3D9LightsClose();
        SceneRemove(&lights_);
        QfD3D9WorldMatrixSet(nullptr);
        DrawTest::TearDown();
    }

    // A unit sphere of 24 rings by 32 segments. With the seam column repeated there are 25 x 33 =
    // 825 vertices, within 16-bit indices, and 24 x 32 x 2 = 1536 triangles. On a unit sphere each
    // normal equals its position.
    void MakeSphere() {
        const int rings = 24, segments = 32;
        std::vector<Vertex> v;
        std::vector<uint16_t> i;
        for (int r = 0; r <= rings; ++r) {
            const float theta = 3.14159265f * static_cast<float>(r) / rings;
            for (int s = 0; s <= segments; ++s) {
                const float phi = 2.0f * 3.14159265f * static_cast<float>(s) / segments;
                const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta), nz = std::sin(theta) * std::sin(phi);
                v.push_back({nx, ny, nz, nx, ny, nz});
            }
        }
        for (int r = 0; r < rings; ++r) {
            for (int s = 0; s < segments; ++s) {
                // a is the vertex at ring r, column s, and b the same column one ring further; the
                // quad between them splits into (a, b, a + 1) and (a + 1, b, b + 1).
                const auto a = static_cast<uint16_t>(r * (segments + 1) + s);
                const auto b = static_cast<uint16_t>(a + segments + 1);
                for (uint16_t k : {a, b, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 1), b,
                                   static_cast<uint16_t>(b + 1)}) {
                    i.push_back(k);
                }
            }
        }
        vertexCount_ = static_cast<uint32_t>(v.size());
        triangles_ = static_cast<uint32_t>(i.size() / 3);
        void* bytes = nullptr;
        // The FVF is 0 because the vertex declaration describes the layout.
        ASSERT_EQ(Device()->CreateVertexBuffer(static_cast<UINT>(v.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED,
                                               &vertices_, nullptr),
                  D3D_OK);
        ASSERT_EQ(vertices_->Lock(0, 0, &bytes, 0), D3D_OK);
        std::memcpy(bytes, v.data(), v.size() * sizeof(Vertex));
        vertices_->Unlock();
        // Two bytes per index, matching D3DFMT_INDEX16.
        ASSERT_EQ(Device()->CreateIndexBuffer(static_cast<UINT>(i.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                              &indices_, nullptr),
                  D3D_OK);
        ASSERT_EQ(indices_->Lock(0, 0, &bytes, 0), D3D_OK);
        std::memcpy(bytes, i.data(), i.size() * 2);
        indices_->Unlock();
    }

    // The sphere's world: turned about y and pushed 5 ahead of the camera.
    QfMatrix World() const {
        // A turn of 0.5 radians about y: right is (cos, 0, -sin) and at is (sin, 0, cos), while up
        // keeps the identity's value.
        QfMatrix m;
        QfMatrixSetIdentity(&m);
        const float c = std::cos(0.5f), s = std::sin(0.5f);
        m.right = {c, 0, -s};
        m.at = {s, 0, c};
        m.pos = {0, 0, 5};
        m.flags = qfMATRIXORTHONORMAL;
        return m;
    }

    const qfd3d9::Image* Draw(IDirect3DVertexShader9* shader) {
        // Culling is off so that the drawn triangles' winding cannot change coverage between the
        // two paths.
        QfD3D9RenderStateSet(D3DRS_CULLMODE, D3DCULL_NONE);
        QfD3D9VertexDeclarationSet(declaration_);
        QfD3D9StreamSourceSet(0, vertices_, 0, sizeof(Vertex));
        const QfD3D9ShaderHeaderDraw header{D3DPT_TRIANGLELIST, indices_};
        const QfD3D9ShaderMeshDraw mesh{nullptr, shader, 0, vertexCount_, 0, triangles_};
        // The render callback answers 1 for a drawn mesh. A null shader in the mesh record draws
        // through the fixed-function lights.
        EXPECT_EQ(QfD3D9VertexShaderRenderCallback(&header, &mesh), 1);
        return Show();
    }

    // Through the fixed-function lights and the device material.
    std::vector<uint32_t> FixedFunction() {
        EXPECT_TRUE(Begin(0x000000));
        EXPECT_EQ(QfD3D9AtomicLightingSetup(&atomic_), 1);
        const QfSurfaceProperties surface{1.0f, 0.0f, 1.0f};
        const QfRGBA white{255, 255, 255, 255};
        QfD3D9MaterialSet(&surface, &white, 0);
        const QfMatrix world = World();
        QfD3D9WorldTransformSet(&world);
        const qfd3d9::Image* shown = Draw(nullptr);
        // An empty vector stands for a frame that was not shown; callers assert against it.
        return shown != nullptr ? shown->pixels : std::vector<uint32_t>{};
    }

    // Through the generated shader of the key the lights give.
    std::vector<uint32_t> Shader(QfD3D9VertexShaderKey base) {
        EXPECT_TRUE(Begin(0x000000));
        // Four floats per light register, sized for the largest register count, so the callback
        // can fill every register it needs.
        std::vector<float> block(4 * qfD3D9SHADERLIGHTREGISTERSMAX);
        const QfMatrix world = World();
        QfD3D9WorldMatrixSet(&world);
        QfD3D9VertexShaderKey key = base;
        // The lighting callback fills the block and completes the key from the lights. The key
        // finds the generated shader and its layout, and the block is then uploaded as its
        // constants.
        QfD3D9VertexShaderLightingCallback(&atomic_, 1, block.data(), &key);
        QfD3D9VertexShaderLayout layout{};
        IDirect3DVertexShader9* shader = QfD3D9VertexShaderCacheFind(key, &layout);
        EXPECT_NE(shader, nullptr);
        D3DXMATRIX wvp;
        QfD3D9WorldViewProjectionGet(&wvp);
        // The world-view-projection takes registers 0 to 3, before the light constants are
        // uploaded.
        Device()->SetVertexShaderConstantF(0, &wvp.m[0][0], 4);
        EXPECT_EQ(QfD3D9VertexShaderLightConstantsUpload(block.data(), key, 1.0f, 1.0f), 1);
        const qfd3d9::Image* shown = Draw(shader);
        return shown != nullptr ? shown->pixels : std::vector<uint32_t>{};
    }

    // Channel c is byte c of the pixel, counting from the lowest byte.
    static int Channel(uint32_t p, int c) { return static_cast<int>((p >> (8 * c)) & 0xFF); }

    // Compares the pictures: the same pixels covered, colours within the
    // tolerance. Answers the lit pixels.
    static int Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        EXPECT_EQ(a.size(), b.size());
        int lit = 0, worst = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            // A pixel counts as covered when any of its low three bytes is nonzero; alpha is
            // masked off.
            EXPECT_EQ((a[i] & 0xFFFFFF) == 0, (b[i] & 0xFFFFFF) == 0) << "coverage differs at " << i;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(Channel(a[i], c) - Channel(b[i], c)));
            lit += (a[i] & 0xFFFFFF) != 0;
        }
        EXPECT_LE(worst, kTolerance);
        return lit;
    }

    SceneLights lights_;
    SceneWorld world_;
    SceneSector sector_;
    SceneAtomic atomic_;
    IDirect3DVertexDeclaration9* declaration_ = nullptr;
    IDirect3DVertexBuffer9* vertices_ = nullptr;
    IDirect3DIndexBuffer9* indices_ = nullptr;
    uint32_t vertexCount_ = 0, triangles_ = 0;
};

// The base key handed to Shader, which the lighting callback then completes.
const QfD3D9VertexShaderKey kLitKey = Make(0, 0, 0, 0, false, 0, false, true, false, false, 0, 0);

TEST_F(LitSphereTest, TwoDirectionalLightsAndAmbientLookTheSameBothWays) {
    // Both directions are unit length: 0.36 + 0.2304 + 0.4096 = 1, and 0.64 + 0.36 = 1.
    SceneLight* key = lights_.Make(qfD3D9LIGHTDIRECTIONAL, {0, 0, 0}, {0.6f, -0.48f, 0.64f});
    key->rgb[0] = 0.7f, key->rgb[1] = 0.5f, key->rgb[2] = 0.3f;
    SceneLight* fill = lights_.Make(qfD3D9LIGHTDIRECTIONAL, {0, 0, 0}, {-0.8f, 0.0f, 0.6f});
    fill->rgb[0] = 0.1f, fill->rgb[1] = 0.2f, fill->rgb[2] = 0.4f;
    SceneLight* sky = lights_.Make(qfD3D9LIGHTAMBIENT);
    sky->rgb[0] = 0.15f, sky->rgb[1] = 0.1f, sky->rgb[2] = 0.05f;
    world_.globals = {key, fill, sky};
    const std::vector<uint32_t> fixed = FixedFunction();
    const std::vector<uint32_t> shaded = Shader(kLitKey);
    ASSERT_FALSE(fixed.empty());
    const int lit = Compare(fixed, shaded);
    // Out of 320 x 240 = 76800 pixels.
    EXPECT_GT(lit, 2000) << "the sphere covers a good part of the frame";
    // Centre: lit by both lights and the ambient, not saturated.
    const uint32_t centre = fixed[120 * 320 + 160];
    EXPECT_GT(Channel(centre, 2), 60);
    EXPECT_LT(Channel(centre, 2), 250);
}

TEST_F(LitSphereTest, FiveDirectionalLightsTakeTwoGroupsAndStillAgree) {
    const QfVector3 directions[] = {{0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -0.6f, 0.8f}};
    for (int i = 0; i < 5; ++i) {
        SceneLight* l = lights_.Make(qfD3D9LIGHTDIRECTIONAL, {0, 0, 0}, directions[i]);
        // Channel 0 grows by 0.1 per light, from 0.1 to 0.5, channel 1 stays at 0.15, and channel
        // 2 falls from 0.2 to 0.08.
        l->rgb[0] = 0.1f * static_cast<float>(i + 1), l->rgb[1] = 0.15f, l->rgb[2] = 0.2f - 0.03f * static_cast<float>(i);
        world_.globals.push_back(l);
    }
    const std::vector<uint32_t> fixed = FixedFunction();
    const std::vector<uint32_t> shaded = Shader(kLitKey);
    EXPECT_GT(Compare(fixed, shaded), 2000);
}

// The fixed-function point light falls off as 1 / (1 + 5 d^2 / r^2) inside
// its radius and gives nothing beyond it: probed at the sphere's nearest
// point, (0, 0, 4), lit head-on.
TEST_F(LitSphereTest, PointLightFallsOffWithDistanceAndEndsAtItsRadius) {
    SceneLight* bulb = lights_.Make(qfD3D9LIGHTPOINT, {0, 0, 0});
    bulb->radius = 4.0f;
    sector_.lights = {bulb};
    // The atomic's bounding sphere of radius 1 about (0, 0, 5) keeps the bulb within reach. At d =
    // 3.9 the bulb is at z = 0.1, and 4.9 - 1 = 3.9 < 4.
    atomic_.radius = 1.0f;
    for (const float distance : {1.5f, 3.0f, 3.9f}) {
        bulb->matrix.pos = {0, 0, 4.0f - distance};
        const std::vector<uint32_t> shown = FixedFunction();
        ASSERT_FALSE(shown.empty());
        // d = 1.5 gives 255 / 1.70 ≈ 150, d = 3 gives 255 / 3.81 ≈ 67, and d = 3.9 gives 255 /
        // 5.75 ≈ 44.
        const float expected = 255.0f / (1.0f + 5.0f * distance * distance / 16.0f);
        EXPECT_NEAR(Channel(shown[120 * 320 + 160], 1), expected, 8.0f) << "at " << distance;
    }
    // Beyond the radius, yet reaching the atomic's (generous) bounding
    // sphere: set, and unlit.
    atomic_.radius = 2.0f;
    // The bulb is 4.5 from the nearest point, beyond the radius 4.2, yet only 5.5 - 2 = 3.5 from
    // the bounding sphere, so the light is chosen and set while the device's Range still leaves
    // the pixel black.
    bulb->matrix.pos = {0, 0, -0.5f};
    bulb->radius = 4.2f;
    const std::vector<uint32_t> dark = FixedFunction();
    ASSERT_FALSE(dark.empty());
    EXPECT_EQ(dark[120 * 320 + 160] & 0xFFFFFF, 0u);
}

// Exponential fog on a 1.1 device that cannot fog from w: the shader's own
// fog factor must fog.
class ShaderFogTest : public LitSphereTest {
protected:
    qfd3d9::Profile ChosenProfile() override {
        qfd3d9::Profile p = qfd3d9::ProfileVs11();
        // The vertex-shader 1.1 profile with the w-fog raster capability taken away.
        p.adapters[0].caps.RasterCaps &= ~static_cast<DWORD>(D3DPRASTERCAPS_WFOG);
        return p;
    }

    // The fog density render state takes the float's bits as a DWORD.
    static DWORD Bits(float v) {
        DWORD bits;
        std::memcpy(&bits, &v, 4);
        return bits;
    }

    // A fog of 0 draws without fog. The shader colours every vertex from register 4, set to white,
    // and the fog colour is pure red in its high channel. Table and vertex fog modes are none, so
    // only the shader's own fog output can fog, and its constant is set only when fogging.
    std::vector<uint32_t> Fogged(uint32_t fog) {
        EXPECT_TRUE(Begin(0x000000));
        const QfD3D9VertexShaderKey key = Make(0, 0, 0, 0, false, 0, false, false, false, false, fog, 0);
        QfD3D9VertexShaderLayout layout{};
        IDirect3DVertexShader9* shader = QfD3D9VertexShaderCacheFind(key, &layout);
        EXPECT_NE(shader, nullptr);
        QfD3D9WorldMatrixSet(nullptr);
        const QfMatrix world = World();
        QfD3D9WorldMatrixSet(&world);
        D3DXMATRIX wvp;
        QfD3D9WorldViewProjectionGet(&wvp);
        Device()->SetVertexShaderConstantF(0, &wvp.m[0][0], 4);
        const float white[4] = {1, 1, 1, 1};
        Device()->SetVertexShaderConstantF(4, white, 1);
        QfD3D9RenderStateSet(D3DRS_FOGENABLE, fog ? TRUE : FALSE);
        QfD3D9RenderStateSet(D3DRS_FOGCOLOR, 0xFF0000);
        QfD3D9RenderStateSet(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        QfD3D9RenderStateSet(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
        QfD3D9RenderStateSet(D3DRS_FOGDENSITY, Bits(0.25f));
        if (fog) {
            EXPECT_EQ(QfD3D9VertexShaderFogConstantSet(key, &layout), 1);
        }
        const qfd3d9::Image* shown = Draw(shader);
        return shown != nullptr ? shown->pixels : std::vector<uint32_t>{};
    }
};

TEST_F(ShaderFogTest, ExponentialFogFogsUnderVertexShaderOneOne) {
    ASSERT_EQ(QfD3D9VertexShaderCacheTarget().profile, qfD3D9VS11);
    const std::vector<uint32_t> clear = Fogged(0);
    const std::vector<uint32_t> fogged = Fogged(2);
    ASSERT_FALSE(fogged.empty());
    const uint32_t c = clear[120 * 320 + 160], f = fogged[120 * 320 + 160];
    EXPECT_EQ(c & 0xFFFFFF, 0xFFFFFFu);
    // The sphere's front is about 4 from the eye: e^(-0.25 x 4) of white, the
    // rest fog red.
    const float factor = std::exp(-0.25f * 4.0f);
    // The density 0.25 times the distance 4 is 1, so the low channel should be 255 x e^-1 ≈ 94.
    // The high channel stays at 255 because white and the red fog both have it full.
    EXPECT_NEAR(Channel(f, 0), 255.0f * factor, 12.0f) << std::hex << f;
    EXPECT_EQ(Channel(f, 2), 255);
    const std::vector<uint32_t> squared = Fogged(3);
    // With an exponent of 1 the squared form also comes to e^-1 ≈ 0.37, so both fog modes expect
    // the same value here.
    const float squaredFactor = std::exp(-(0.25f * 4.0f) * (0.25f * 4.0f));
    EXPECT_NEAR(Channel(squared[120 * 320 + 160], 0), 255.0f * squaredFactor, 12.0f);
}

}  // namespace
}  // namespace qfd3d9test
