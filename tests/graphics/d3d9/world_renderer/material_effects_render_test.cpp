// Material effects drawn by their pipeline on the stand-in: the device calls
// each effect makes on devices of different means, and the pixels each
// effect gives (dual textures blended, an environment map reflecting the
// texel the normal points at, a bump map shaded by the side the light is
// on), and the combined bump texture's making and sharing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "graphics/core/images/image.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/effects/material_effects.h"
#include "graphics/plugins/effects/material_effects_d3d9.h"
#include "graphics/plugins/effects/material_effects_internal.h"
#include "platform/d3d9/diagnostics/call_log.h"
#include "tests/graphics/d3d9/world_fixture.h"
#include "tools/scene_writer/scene_writers.h"

namespace qfd3d9test {
namespace {

using Rgba = QfRGBA;

constexpr uint32_t kQuadFlags = qfGEOMETRYPRELIT | qfGEOMETRYTEXTURED;

class MaterialEffectsRenderTest : public WorldDrawTest {
protected:
    void AttachPlugins() override {
        WorldDrawTest::AttachPlugins();
        ASSERT_EQ(QfMaterialEffectsPluginAttach(), 1);
    }

    void TearDown() override {
        for (QfTexture* t : textures_) QfTextureDestroy(t);
        textures_.clear();
        for (QfFrame* f : frames_) QfFrameDestroy(f);
        frames_.clear();
        WorldDrawTest::TearDown();
        QfMaterialEffectsD3D9ValidationGet() = QfMaterialEffectsD3D9Validation{};
    }

    // A texture of the pixels (row by row, RGBA), nearest filtering; the
    // fixture keeps one reference.
    QfTexture* Texture(int32_t width, int32_t height, const std::vector<Rgba>& pixels, const char* name = "") {
        QfImage* image = QfImageCreate(width, height, 32);
        QfImageAllocatePixels(image);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const Rgba& p = pixels[static_cast<size_t>(y * width + x) % pixels.size()];
                uint8_t* o = image->pixels + y * image->stride + 4 * x;
                o[0] = p.red, o[1] = p.green, o[2] = p.blue, o[3] = p.alpha;
            }
        }
        int32_t w = 0, h = 0, d = 0, format = 0;
        QfImageFindRasterFormat(image, qfRASTERTYPETEXTURE, &w, &h, &d, &format);
        QfRaster* raster = QfRasterCreate(w, h, d, format);
        EXPECT_NE(raster, nullptr);
        QfRasterSetFromImage(raster, image);
        QfImageDestroy(image);
        QfTexture* texture = QfTextureCreate(raster);
        texture->filterMode = qfFILTERNEAREST;
        QfTextureSetName(texture, name);
        textures_.push_back(texture);
        return texture;
    }

    // A prelit, textured quad at (0, 0, 3) facing the camera, its material
    // given the texture and the effect type, drawn by the effects pipeline.
    QfAtomic* Quad(int32_t type, QfTexture* base, Rgba prelit = {255, 255, 255, 255}, uint32_t flags = kQuadFlags) {
        QfGeometry* g = QuadGeometry(flags);
        if (g->preLitLum) {
            for (int i = 0; i < 4; ++i) g->preLitLum[i] = prelit;
        }
        material_ = g->matList.materials[0];
        if (base) QfMaterialSetTexture(material_, base);
        EXPECT_EQ(QfMaterialEffectsSetType(material_, type), material_);
        QfAtomic* atomic = AtomicAt(g, {0, 0, 3});
        QfMaterialEffectsAtomicEnable(atomic);
        return atomic;
    }

    QfFrame* FrameAt(QfVector3 at) {
        QfFrame* f = QfFrameCreate();
        QfFrameTranslate(f, &at, qfCOMBINEREPLACE);
        frames_.push_back(f);
        return f;
    }

    // The presented pixel at the quad's centre.
    uint32_t Centre(QfAtomic* atomic) {
        const qfd3d9::Image* image = Frame({atomic}, 0x000000);
        return image ? Pixel(image, 160, 120) : 0xDEADu;
    }

    std::vector<qfd3d9::CallRecord> Logged(QfAtomic* atomic) {
        // The state caches send only changes: callers log the first frame
        // of a set-up.
        LogFrom(true);
        Frame({atomic});
        qfd3d9::CallLogEnable(false);
        return qfd3d9::CallLog();
    }
    static size_t Count(const std::vector<qfd3d9::CallRecord>& log, const std::string& method,
                        const std::string& prefix = "") {
        size_t n = 0;
        for (const auto& r : log) {
            const bool named = r.method.size() >= method.size() &&
                               r.method.compare(r.method.size() - method.size(), method.size(), method) == 0;
            n += named && r.args.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
    // The index in the log of the first call after `from` of the method and
    // argument prefix, or -1.
    static long Find(const std::vector<qfd3d9::CallRecord>& log, const std::string& method, const std::string& prefix,
                     long from = 0) {
        for (size_t i = static_cast<size_t>(from); i < log.size(); ++i) {
            const auto& r = log[i];
            if (r.method.size() >= method.size() &&
                r.method.compare(r.method.size() - method.size(), method.size(), method) == 0 &&
                r.args.rfind(prefix, 0) == 0) {
                return static_cast<long>(i);
            }
        }
        return -1;
    }
    static std::string State(int state, uint32_t value) {
        return std::to_string(state) + ", " + std::to_string(value);
    }

    // The frame-buffer states the effects change while they draw.
    static std::vector<DWORD> Resting() {
        std::vector<DWORD> values;
        for (D3DRENDERSTATETYPE state : {D3DRS_LIGHTING, D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE,
                                         D3DRS_ALPHATESTENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_FOGCOLOR}) {
            DWORD value = 0;
            QfD3D9RenderStateGet(state, &value);
            values.push_back(value);
        }
        return values;
    }
    // A quad of the effect whose material is see-through (vertex alpha
    // on): drawn after the plain material, the states are as the plain
    // material left them.
    void ExpectStatesRestored(int32_t type, const std::function<void()>& fill, const std::string& what) {
        constexpr uint32_t kLit = kQuadFlags | qfGEOMETRYNORMALS;
        QfAtomic* plain = Quad(qfMATERIALEFFECTNONE, Texture(2, 2, {{200, 200, 200, 255}}), {255, 255, 255, 255}, kLit);
        material_->color.alpha = 128;
        Frame({plain});
        const std::vector<DWORD> before = Resting();
        QfAtomic* atomic = Quad(type, Texture(4, 4, {{200, 200, 200, 255}}, "grey"), {255, 255, 255, 255}, kLit);
        material_->color.alpha = 128;
        fill();
        Frame({atomic});
        EXPECT_EQ(Resting(), before) << what;
    }

    static int Channel(uint32_t rgb, int shift) { return static_cast<int>(rgb >> shift & 0xFF); }
    static void ExpectNear(uint32_t got, Rgba want, int tolerance, const std::string& what) {
        EXPECT_NEAR(Channel(got, 16), want.red, tolerance) << what;
        EXPECT_NEAR(Channel(got, 8), want.green, tolerance) << what;
        EXPECT_NEAR(Channel(got, 0), want.blue, tolerance) << what;
    }

    QfMaterial* material_ = nullptr;
    std::vector<QfTexture*> textures_;
    std::vector<QfFrame*> frames_;
};

// Products and sums of 8-bit channels as the device rounds them.
uint8_t Mul(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }
uint8_t Sum(uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::min(255, a + b)); }

TEST_F(MaterialEffectsRenderTest, DualTexturesBlendAsTheirPairSays) {
    const Rgba base{200, 100, 40, 255};
    const Rgba dual{128, 255, 64, 96};
    struct Case {
        int32_t src, dst;
        Rgba want;
    };
    const uint8_t a = dual.alpha;
    auto lerp = [a](uint8_t d, uint8_t b) {
        return static_cast<uint8_t>((d * a + b * (255 - a) + 127) / 255);
    };
    const Case cases[] = {
        {9, 1, {Mul(base.red, dual.red), Mul(base.green, dual.green), Mul(base.blue, dual.blue), 255}},
        {5, 6, {lerp(dual.red, base.red), lerp(dual.green, base.green), lerp(dual.blue, base.blue), 255}},
        {2, 2, {Sum(base.red, dual.red), Sum(base.green, dual.green), Sum(base.blue, dual.blue), 255}},
        {1, 5, {Mul(base.red, a), Mul(base.green, a), Mul(base.blue, a), 255}},
        {9, 3,
         {Sum(Mul(base.red, dual.red), Mul(base.red, dual.red)), Sum(Mul(base.green, dual.green), Mul(base.green, dual.green)),
          Sum(Mul(base.blue, dual.blue), Mul(base.blue, dual.blue)), 255}},
    };
    QfAtomic* atomic = Quad(qfMATERIALEFFECTDUAL, Texture(2, 2, {base}));
    QfMaterialEffectsSetDualTexture(material_, Texture(2, 2, {dual}));
    for (const Case& c : cases) {
        QfMaterialEffectsSetDualBlend(material_, c.src, c.dst);
        ExpectNear(Centre(atomic), c.want, 3, "blends " + std::to_string(c.src) + ", " + std::to_string(c.dst));
    }
    // The modulate-2x set-up was validated once, on its first use.
    EXPECT_EQ(QfMaterialEffectsD3D9ValidationGet().modulate2xTried, 1);
    EXPECT_EQ(QfMaterialEffectsD3D9ValidationGet().modulate2xPassed, 1);
    LogFrom(true);
    Centre(atomic);
    qfd3d9::CallLogEnable(false);
    EXPECT_EQ(qfd3d9::CallLogCount("ValidateDevice"), 0u);
}

// A texture-coordinate transform moving u by a half shows the other texel
// where the first was.
TEST_F(MaterialEffectsRenderTest, ATextureTransformMovesTheTexture) {
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    QfAtomic* atomic = Quad(qfMATERIALEFFECTUVTRANSFORM, Texture(2, 1, {red, blue}));
    const qfd3d9::Image* before = Frame({atomic});
    ASSERT_NE(before, nullptr);
    int x = 0;
    while (x < 320 && Pixel(before, x, 120) != 0xFF0000u) ++x;
    ASSERT_LT(x + 5, 320);
    x += 5;
    EXPECT_EQ(Pixel(before, x, 120), 0xFF0000u);
    QfMatrix shift{};
    QfMatrixSetIdentity(&shift);
    shift.pos.x = 0.5f;
    shift.flags = 0;
    QfMaterialEffectsSetTransforms(material_, &shift, nullptr);
    const qfd3d9::Image* after = Frame({atomic});
    EXPECT_EQ(Pixel(after, x, 120), 0x0000FFu);
    shift.flags = qfMATRIXIDENTITY;  // flagged identity: not applied
    EXPECT_EQ(Pixel(Frame({atomic}), x, 120), 0xFF0000u);
}

// Bump and environment in one pixel shader: lit straight ahead the bump
// leaves the colour, and the environment is added by its coefficient.
TEST_F(MaterialEffectsRenderTest, BumpAndEnvironmentShareOnePixelShader) {
    QfTexture* height = Texture(8, 8, {{128, 128, 128, 255}}, "flat");
    QfAtomic* atomic = Quad(qfMATERIALEFFECTBUMPENVMAP, Texture(8, 8, {{100, 100, 100, 255}}, "grey"));
    ASSERT_EQ(QfMaterialEffectsSetBumpTexture(material_, height), material_);
    QfMaterialEffectsSetBumpLightFrame(material_, FrameAt({0, 0, -10}));
    QfMaterialEffectsSetEnvMap(material_, Texture(4, 4, {{100, 50, 0, 255}}), nullptr, 0.5f, 0);
    const auto log = Logged(atomic);
    EXPECT_EQ(Count(log, "DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(Count(log, "SetPixelShaderConstantF"), 1u);
    ExpectNear(Centre(atomic), {150, 125, 100, 255}, 3, "bump and environment");
}

// World sectors opt in the same way: the floor drawn by the effects
// pipeline multiplies in its dual texture.
TEST_F(MaterialEffectsRenderTest, WorldSectorsDrawTheirEffects) {
    ASSERT_NE(FloorWorld({200, 200, 200, 255}, {200, 200, 200, 255}), nullptr);
    QfMaterial* m = world_->matList.materials[0];
    QfMaterialEffectsSetType(m, qfMATERIALEFFECTDUAL);
    QfMaterialEffectsSetDualTexture(m, Texture(2, 2, {{255, 128, 0, 255}}));
    QfMaterialEffectsSetDualBlend(m, 9, 1);
    auto* root = reinterpret_cast<QfPlaneSector*>(world_->rootSector);
    for (QfSector* s : {root->leftSubTree, root->rightSubTree}) {
        auto* sector = reinterpret_cast<QfWorldSector*>(s);
        EXPECT_EQ(QfMaterialEffectsWorldSectorEnable(sector), sector);
    }
    const qfd3d9::Image* image = Frame();
    ASSERT_NE(image, nullptr);
    ExpectNear(Pixel(image, 160, 230), {200, Mul(200, 128), 0, 255}, 3, "floor");
}

TEST_F(MaterialEffectsRenderTest, ADualTextureWithoutItsTextureDrawsThePlainMaterial) {
    const Rgba base{200, 100, 40, 255};
    QfAtomic* atomic = Quad(qfMATERIALEFFECTDUAL, Texture(2, 2, {base}));
    ExpectNear(Centre(atomic), base, 1, "plain");
}

// Strength 1 without a base texture is one pass adding the environment to
// the vertex colour; strength 0 is the plain material.
TEST_F(MaterialEffectsRenderTest, TheEnvironmentIsAddedWithItsStrength) {
    const Rgba prelit{60, 40, 20, 255};
    const Rgba env{100, 150, 200, 255};
    QfAtomic* atomic = Quad(qfMATERIALEFFECTENVMAP, nullptr, prelit);
    QfMaterialEffectsSetEnvMap(material_, Texture(4, 4, {env}), nullptr, 1.0f, 0);
    const auto full = Logged(atomic);
    ExpectNear(Centre(atomic), {160, 190, 220, 255}, 2, "full strength");
    EXPECT_EQ(Count(full, "DrawIndexedPrimitive"), 1u);
    EXPECT_NE(Find(full, "SetTextureStageState", "0, 1, " + std::to_string(D3DTOP_ADD)), -1);
    QfMaterialEffectsSetEnvMap(material_, textures_.back(), nullptr, 0.5f, 0);
    ExpectNear(Centre(atomic), {110, 115, 120, 255}, 3, "half strength");
    QfMaterialEffectsSetEnvMap(material_, textures_.back(), nullptr, 0.0f, 0);
    ExpectNear(Centre(atomic), prelit, 1, "strength 0");
    const auto none = Logged(atomic);
    EXPECT_EQ(Count(none, "DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(Count(none, "SetTexture", "1, "), 0u);
}

// An environment with alpha over an opaque mesh goes through a pixel
// shader: texel x its alpha x the coefficient added to the base (or the
// vertex colour alone).
TEST_F(MaterialEffectsRenderTest, AnEnvironmentWithAlphaIsAddedByAPixelShader) {
    const Rgba prelit{60, 40, 20, 255};
    const Rgba env{100, 150, 200, 128};
    auto add = [](uint8_t v, uint8_t e) { return static_cast<uint8_t>(v + e * (128.0f / 255) * 0.5f + 0.5f); };
    const Rgba want{add(60, 100), add(40, 150), add(20, 200), 255};
    for (bool base : {true, false}) {
        QfAtomic* atomic = Quad(qfMATERIALEFFECTENVMAP, base ? Texture(2, 2, {{255, 255, 255, 255}}) : nullptr, prelit);
        QfMaterialEffectsSetEnvMap(material_, Texture(4, 4, {env}), nullptr, 0.5f, 0);
        const auto log = Logged(atomic);
        EXPECT_EQ(Count(log, "SetPixelShaderConstantF"), 1u);
        EXPECT_EQ(Count(log, "DrawIndexedPrimitive"), 1u);
        ExpectNear(Centre(atomic), want, 3, base ? "over the base" : "alone");
    }
}

// A sphere map is looked up by the camera-space normal: a quad turned so
// that its normal points towards the screen's right shows the right half of
// the environment, turned the other way the left half.
TEST_F(MaterialEffectsRenderTest, AnEnvironmentMapReflectsTheTexelTheNormalPointsAt) {
    const Rgba left{255, 0, 0, 255}, right{0, 0, 255, 255};
    std::vector<Rgba> pixels;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) pixels.push_back(x < 2 ? left : right);
    }
    QfTexture* env = Texture(4, 4, pixels);
    // Where world +x lands on the screen.
    QfAtomic* probe = Quad(qfMATERIALEFFECTNONE, nullptr, {255, 255, 255, 255});
    const QfVector3 aside{2.0f, 0, 0};
    QfFrameTranslate(QfAtomicGetFrame(probe), &aside, qfCOMBINEPOSTCONCAT);
    const qfd3d9::Image* image = Frame({probe});
    ASSERT_NE(image, nullptr);
    const bool plusXOnRight = Pixel(image, 300, 120) != 0;
    EXPECT_NE(Pixel(image, 300, 120) != 0, Pixel(image, 20, 120) != 0);
    for (float turn : {-1.0f, 1.0f}) {
        // Black vertex colours: the pixel is the reflected texel alone.
        QfGeometry* g = QuadGeometry(kQuadFlags | qfGEOMETRYNORMALS);
        const QfVector3 n{0.7f * turn, 0.0f, -0.714f};
        for (int i = 0; i < 4; ++i) {
            g->morphTarget[0].normals[i] = n;
            g->preLitLum[i] = Rgba{0, 0, 0, 255};
        }
        QfMaterial* m = g->matList.materials[0];
        QfMaterialEffectsSetType(m, qfMATERIALEFFECTENVMAP);
        QfMaterialEffectsSetEnvMap(m, env, nullptr, 1.0f, 0);
        QfAtomic* atomic = AtomicAt(g, {0, 0, 3});
        QfMaterialEffectsAtomicEnable(atomic);
        const bool towardsRight = (turn > 0) == plusXOnRight;
        ExpectNear(Centre(atomic), towardsRight ? right : left, 1, turn > 0 ? "turned +x" : "turned -x");
        // Through an environment frame lined up with the camera's, normals
        // go into that frame's axes first, whose right axis the lookup
        // negates: the other half is reflected.
        QfMaterialEffectsSetEnvMap(m, env, FrameAt({0, 0, 0}), 1.0f, 0);
        ExpectNear(Centre(atomic), towardsRight ? left : right, 1, turn > 0 ? "framed +x" : "framed -x");
    }
}

// The bump map's second lookup moves towards the light: with the height
// rising along u, a light on the rising side draws the quad brighter than
// a light straight ahead, a light on the other side darker.
TEST_F(MaterialEffectsRenderTest, ABumpMapLitFromEitherSideShadesOppositeWays) {
    std::vector<Rgba> ramp;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const auto h = static_cast<uint8_t>(x * 4);
            ramp.push_back({h, h, h, 255});
        }
    }
    QfTexture* height = Texture(64, 64, ramp, "ramp");
    QfTexture* colour = Texture(64, 64, {{200, 200, 200, 255}}, "grey");
    // Triangle lists and strips find each vertex's tangent frame alike.
    for (uint32_t form : {0u, qfGEOMETRYTRISTRIP}) {
        QfAtomic* atomic = Quad(qfMATERIALEFFECTBUMPMAP, colour, {255, 255, 255, 255}, kQuadFlags | form);
        ASSERT_EQ(QfMaterialEffectsSetBumpTexture(material_, height), material_);
        QfMaterialEffectsSetBumpiness(material_, 4.0f);
        const QfMaterialEffectPass* pass =
            QfMaterialEffectsFindPass(QfMaterialEffectsGet(material_), qfMATERIALEFFECTPASSBUMPMAP);
        ASSERT_NE(pass->bump.bumpTexture, nullptr);
        auto mean = [&](QfVector3 light) {
            QfMaterialEffectsSetBumpLightFrame(material_, FrameAt(light));
            const qfd3d9::Image* image = Frame({atomic});
            long sum = 0;
            for (int y = 100; y < 140; ++y) {
                for (int x = 130; x < 190; ++x) sum += Channel(Pixel(image, x, y), 8);
            }
            return static_cast<double>(sum) / (40 * 60);
        };
        // u runs from corner 0 (-x) to corner 2 (+x): the height rises towards +x.
        const double ahead = mean({0, 0, -10});
        const double rising = mean({10, 0, 3});
        const double falling = mean({-10, 0, 3});
        EXPECT_GT(rising, ahead + 3) << "form " << form;
        EXPECT_LT(falling, ahead - 3) << "form " << form;
        EXPECT_NEAR(ahead, 200.0, 4.0) << "form " << form;
    }
}

// A stream may flag a mesh header unindexed with more corners than the
// geometry has vertices: the bump vertices are not built past the
// geometry's own (the mesh draws plain).
TEST_F(MaterialEffectsRenderTest, AnUnindexedMeshCountingPastTheVerticesDrawsWithoutBumpVertices) {
    QfAtomic* atomic = Quad(qfMATERIALEFFECTBUMPMAP, Texture(4, 4, {{200, 200, 200, 255}}, "grey"));
    ASSERT_EQ(QfMaterialEffectsSetBumpTexture(material_, Texture(4, 4, {{90, 90, 90, 255}}, "flat")), material_);
    atomic->geometry->mesh->flags |= 0x100;  // unindexed: 6 corners over 4 vertices
    const auto log = Logged(atomic);
    EXPECT_EQ(Find(log, "SetFVF", std::to_string(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2)), -1);
}

// A bump texture read back from the dictionary steps by one texel of its
// own raster.
TEST_F(MaterialEffectsRenderTest, AReadBumpTextureStepsByOneOfItsTexels) {
    QfTexDictionary* dictionary = QfTexDictionaryCreate();
    QfTexDictionarySetCurrent(dictionary);
    QfMaterial* m = QfMaterialCreate();
    QfMaterialSetTexture(m, Texture(16, 16, {{200, 200, 200, 255}}, "grey"));
    QfMaterialEffectsSetType(m, qfMATERIALEFFECTBUMPMAP);
    ASSERT_EQ(QfMaterialEffectsSetBumpTexture(m, Texture(8, 8, {{90, 90, 90, 255}}, "flat")), m);
    qfscene::ChunkWriter out;
    ASSERT_TRUE(qfscene::WriteMaterial(out, m));
    QfMaterialDestroy(m);
    std::vector<uint8_t> bytes = out.Take();
    QfMemoryBlock block{bytes.data(), bytes.size()};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    ASSERT_NE(stream, nullptr);
    QfMaterial* read = QfStreamFindChunk(stream, qfCHUNKMATERIAL, nullptr, nullptr) ? QfMaterialStreamRead(stream)
                                                                                     : nullptr;
    QfStreamClose(stream, nullptr);
    ASSERT_NE(read, nullptr);
    const QfMaterialEffectPass* pass = QfMaterialEffectsFindPass(QfMaterialEffectsGet(read), qfMATERIALEFFECTPASSBUMPMAP);
    ASSERT_NE(pass->bump.bumpTexture, nullptr);
    EXPECT_EQ(pass->bump.texelStep, 1.0f / 16);
    QfMaterialDestroy(read);
    QfTexDictionarySetCurrent(nullptr);
    QfTexDictionaryDestroy(dictionary);
}

TEST_F(MaterialEffectsRenderTest, AnUnlitMeshWithoutColoursIsBlackWhateverItsEffect) {
    QfAtomic* atomic = Quad(qfMATERIALEFFECTDUAL, Texture(2, 2, {{200, 100, 40, 255}}), {}, qfGEOMETRYTEXTURED);
    QfMaterialEffectsSetDualTexture(material_, Texture(2, 2, {{255, 255, 255, 255}}));
    const auto log = Logged(atomic);
    EXPECT_NE(Find(log, "SetRenderState", State(D3DRS_TEXTUREFACTOR, 0xFF000000u)), -1);
    EXPECT_NE(Find(log, "SetTextureStageState", "0, 3, " + std::to_string(D3DTA_TFACTOR)), -1);
    // What the device drew with (the resting set-up is not sent until the
    // next draw).
    DWORD colourOp = 0, alphaOp = 0;
    Device()->GetTextureStageState(0, D3DTSS_COLOROP, &colourOp);
    Device()->GetTextureStageState(0, D3DTSS_ALPHAOP, &alphaOp);
    EXPECT_EQ(colourOp, static_cast<DWORD>(D3DTOP_SELECTARG2));
    EXPECT_EQ(alphaOp, static_cast<DWORD>(D3DTOP_SELECTARG2));
    EXPECT_EQ(Count(log, "DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(Centre(atomic), 0x000000u);
    const qfd3d9::Image* image = Frame({atomic}, 0xFFFFFF);
    EXPECT_EQ(Pixel(image, 160, 120), 0x000000u);
}

TEST_F(MaterialEffectsRenderTest, PixelShadersAreMadeWhereTheDeviceHasThem) {
    EXPECT_EQ(QfMaterialEffectsD3D9CapsGet().pixelShaders, 1);
    for (int32_t s = 0; s < qfMATERIALEFFECTSHADERCOUNT; ++s) EXPECT_NE(QfMaterialEffectsD3D9Shader(s), nullptr);
    EXPECT_EQ(QfMaterialEffectsD3D9CapsGet().blendStages, 8u);
    EXPECT_EQ(QfMaterialEffectsD3D9CapsGet().multiplyAdd, 1);
}

// Bump maps drawn by a pixel shader ask for tangents when instanced.
TEST_F(MaterialEffectsRenderTest, BumpMappedAtomicsAreInstancedWithTangents) {
    QfAtomic* atomic = Quad(qfMATERIALEFFECTBUMPMAP, nullptr);
    Frame({atomic});
    EXPECT_TRUE(QfD3D9GeometryInstanceFlagsGet(atomic->geometry) & qfD3D9INSTANCETANGENTS);
    QfAtomic* plain = Quad(qfMATERIALEFFECTDUAL, nullptr);
    Frame({plain});
    EXPECT_FALSE(QfD3D9GeometryInstanceFlagsGet(plain->geometry) & qfD3D9INSTANCETANGENTS);
}

TEST_F(MaterialEffectsRenderTest, ACombinedTextureIsResampledToTheColourTextureWithIntensityAsAlpha) {
    std::vector<Rgba> heights;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) heights.push_back(x < 32 ? Rgba{0, 0, 0, 255} : Rgba{30, 200, 90, 17});
    }
    QfTexture* height = Texture(64, 64, heights, "bump");
    QfTexture* colour = Texture(256, 128, {{64, 128, 192, 255}}, "brick");
    colour->addressing = 0x22;
    QfTexture* combined = QfMaterialEffectsCreateBumpTexture(colour, height);
    ASSERT_NE(combined, nullptr);
    textures_.push_back(combined);
    EXPECT_STREQ(combined->name, "bbruimcpk");
    EXPECT_EQ(combined->addressing, 0x22);
    ASSERT_EQ(combined->raster->width, 256);
    ASSERT_EQ(combined->raster->height, 128);
    QfImage* image = QfImageCreate(256, 128, 32);
    QfImageAllocatePixels(image);
    ASSERT_NE(QfImageSetFromRaster(image, combined->raster), nullptr);
    auto at = [&](int x, int y) { return image->pixels + y * image->stride + 4 * x; };
    EXPECT_EQ(at(10, 64)[3], 0);
    EXPECT_EQ(at(245, 64)[3], 200);  // the largest of red, green and blue
    EXPECT_EQ(at(245, 64)[0], 64);
    EXPECT_EQ(at(245, 64)[1], 128);
    EXPECT_EQ(at(245, 64)[2], 192);
    QfImageDestroy(image);
    EXPECT_EQ(QfMaterialEffectsCreateBumpTexture(colour, nullptr), colour);
}

TEST_F(MaterialEffectsRenderTest, TwoMaterialsOfTheSameTexturesShareOneCombinedTexture) {
    QfTexDictionary* dictionary = QfTexDictionaryCreate();
    QfTexDictionarySetCurrent(dictionary);
    QfTexture* height = Texture(8, 8, {{90, 90, 90, 255}}, "bump");
    QfTexture* colour = Texture(8, 8, {{10, 20, 30, 255}}, "brick");
    QfMaterial* a = QfMaterialCreate();
    QfMaterial* b = QfMaterialCreate();
    QfTexture* shared[2] = {};
    int i = 0;
    for (QfMaterial* m : {a, b}) {
        QfMaterialSetTexture(m, colour);
        QfMaterialEffectsSetType(m, qfMATERIALEFFECTBUMPMAP);
        ASSERT_EQ(QfMaterialEffectsSetBumpTexture(m, height), m);
        const QfMaterialEffectPass* p = QfMaterialEffectsFindPass(QfMaterialEffectsGet(m), qfMATERIALEFFECTPASSBUMPMAP);
        shared[i++] = p->bump.bumpTexture;
        EXPECT_EQ(p->bump.texelStep, 1.0f / 8);
    }
    ASSERT_NE(shared[0], nullptr);
    EXPECT_EQ(shared[0], shared[1]);
    EXPECT_EQ(QfTexDictionaryFindTexture(dictionary, "bbruimcpk"), shared[0]);
    EXPECT_EQ(shared[0]->refCount, 3);  // the dictionary's and each material's
    QfMaterialDestroy(a);
    QfMaterialDestroy(b);
    EXPECT_EQ(shared[0]->refCount, 1);
    QfTexDictionarySetCurrent(nullptr);
    QfTexDictionaryDestroy(dictionary);
}

class TwoStageEffectsTest : public MaterialEffectsRenderTest {
protected:
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfileTwoStages(); }
};

// (source alpha, inverse source alpha) over a base texture needs three
// stages: two stages take two passes, the second blended and without
// depth writes, and give the same picture.
TEST_F(TwoStageEffectsTest, ABlendedDualTextureOverABaseTakesTwoPasses) {
    const Rgba base{200, 100, 40, 255};
    const Rgba dual{128, 255, 64, 96};
    QfAtomic* atomic = Quad(qfMATERIALEFFECTDUAL, Texture(2, 2, {base}));
    QfMaterialEffectsSetDualTexture(material_, Texture(2, 2, {dual}));
    const auto log = Logged(atomic);
    ASSERT_EQ(Count(log, "DrawIndexedPrimitive"), 2u);
    const long first = Find(log, "DrawIndexedPrimitive", "");
    const long zOff = Find(log, "SetRenderState", State(D3DRS_ZWRITEENABLE, 0), first);
    const long second = Find(log, "DrawIndexedPrimitive", "", first + 1);
    EXPECT_GT(zOff, first);
    EXPECT_LT(zOff, second);
    DWORD zWrite = FALSE;
    QfD3D9RenderStateGet(D3DRS_ZWRITEENABLE, &zWrite);
    EXPECT_EQ(zWrite, static_cast<DWORD>(TRUE));
    const uint8_t a = dual.alpha;
    auto lerp = [a](uint8_t d, uint8_t b) { return static_cast<uint8_t>((d * a + b * (255 - a) + 127) / 255); };
    ExpectNear(Centre(atomic), {lerp(dual.red, base.red), lerp(dual.green, base.green), lerp(dual.blue, base.blue), 255},
               3, "two passes");
}

// The added pass blends by the strength it also scales by: the
// environment comes in at the strength's square.
TEST_F(TwoStageEffectsTest, EnvironmentsWithoutMultiplyAddAreAddedInASecondPass) {
    const Rgba prelit{60, 40, 20, 255};
    QfAtomic* atomic = Quad(qfMATERIALEFFECTENVMAP, Texture(2, 2, {{255, 255, 255, 255}}), prelit);
    QfMaterialEffectsSetEnvMap(material_, Texture(4, 4, {{100, 150, 200, 255}}), nullptr, 0.5f, 0);
    const auto log = Logged(atomic);
    EXPECT_EQ(Count(log, "DrawIndexedPrimitive"), 2u);
    const float c = 128.0f / 255.0f;
    auto add = [c](uint8_t v, uint8_t e) { return static_cast<uint8_t>(v + e * c * c + 0.5f); };
    ExpectNear(Centre(atomic), {add(60, 100), add(40, 150), add(20, 200), 255}, 3, "two passes");
}

class NoShaderEffectsTest : public MaterialEffectsRenderTest {
protected:
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfileLegacy(); }
};

TEST_F(NoShaderEffectsTest, ABumpMapWithoutPixelShadersTakesTwoPassesWithoutDepthWritesInTheSecond) {
    EXPECT_EQ(QfMaterialEffectsD3D9CapsGet().pixelShaders, 0);
    std::vector<Rgba> ramp;
    for (int x = 0; x < 16; ++x) ramp.push_back({static_cast<uint8_t>(x * 16), 0, 0, 255});
    QfAtomic* atomic = Quad(qfMATERIALEFFECTBUMPMAP, Texture(16, 1, {{200, 200, 200, 255}}, "grey"));
    QfMaterialEffectsSetBumpTexture(material_, Texture(16, 1, ramp, "ramp"));
    QfMaterialEffectsSetBumpLightFrame(material_, FrameAt({10, 0, 3}));
    const auto log = Logged(atomic);
    ASSERT_EQ(Count(log, "DrawIndexedPrimitive"), 2u);
    const long first = Find(log, "DrawIndexedPrimitive", "");
    const long zOff = Find(log, "SetRenderState", State(D3DRS_ZWRITEENABLE, 0), first);
    const long second = Find(log, "DrawIndexedPrimitive", "", first + 1);
    EXPECT_GT(zOff, first);
    EXPECT_LT(zOff, second);
    EXPECT_EQ(Count(log, "SetPixelShader", "0x"), 0u);
    // 44-byte vertices: position, normal, colour, two coordinate pairs.
    EXPECT_NE(Find(log, "SetFVF", std::to_string(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2)), -1);
    EXPECT_NE(Find(log, "SetStreamSource", "0, buffer, 0, 44"), -1);
    EXPECT_GT(Channel(Centre(atomic), 8), 0);
}

// Each path that changes frame-buffer states for its passes puts them back.
TEST_F(MaterialEffectsRenderTest, EffectsDrawnByShadersLeaveTheStatesTheyFound) {
    ExpectStatesRestored(qfMATERIALEFFECTBUMPMAP, [this] {
        QfMaterialEffectsSetBumpTexture(material_, Texture(4, 4, {{90, 90, 90, 255}}, "flat"));
    }, "bump");
    ExpectStatesRestored(qfMATERIALEFFECTBUMPENVMAP, [this] {
        QfMaterialEffectsSetBumpTexture(material_, Texture(4, 4, {{90, 90, 90, 255}}, "flat"));
        QfMaterialEffectsSetEnvMap(material_, Texture(4, 4, {{100, 150, 200, 128}}), nullptr, 0.5f, 1);
    }, "bump and environment");
}

TEST_F(TwoStageEffectsTest, EffectsDrawnInTwoPassesLeaveTheStatesTheyFound) {
    ExpectStatesRestored(qfMATERIALEFFECTENVMAP, [this] {
        QfMaterialEffectsSetEnvMap(material_, Texture(4, 4, {{100, 150, 200, 255}}), nullptr, 0.5f, 0);
    }, "environment");
    ExpectStatesRestored(qfMATERIALEFFECTDUAL, [this] {
        QfMaterialEffectsSetDualTexture(material_, Texture(2, 2, {{128, 255, 64, 96}}));
        QfMaterialEffectsSetDualBlend(material_, 9, 1);
    }, "dual");
}

TEST_F(NoShaderEffectsTest, BumpMapsDrawnInTwoPassesLeaveTheStatesTheyFound) {
    ExpectStatesRestored(qfMATERIALEFFECTBUMPMAP, [this] {
        QfMaterialEffectsSetBumpTexture(material_, Texture(4, 4, {{90, 90, 90, 255}}, "flat"));
    }, "bump");
}


// Without multitexturing every dual texture takes a second pass. Only the
// pairs that multiply by the texture's colour turn alpha testing off for
// it; the others keep the alpha test the frame had.
class SingleTextureEffectsTest : public MaterialEffectsRenderTest {
protected:
    qfd3d9::Profile ChosenProfile() override {
        qfd3d9::Profile profile = qfd3d9::ProfileLegacy();
        for (auto& adapter : profile.adapters) adapter.caps.MaxSimultaneousTextures = 1;
        return profile;
    }
    bool AlphaTestTurnedOffInTheSecondPass(int32_t src, int32_t dst) {
        QfAtomic* atomic = Quad(qfMATERIALEFFECTDUAL, Texture(2, 2, {{200, 100, 40, 255}}));
        QfMaterialEffectsSetDualTexture(material_, Texture(2, 2, {{128, 255, 64, 96}}));
        QfMaterialEffectsSetDualBlend(material_, src, dst);
        QfD3D9RenderStateSet(D3DRS_ALPHATESTENABLE, TRUE);
        const auto log = Logged(atomic);
        EXPECT_EQ(Count(log, "DrawIndexedPrimitive"), 2u);
        const long first = Find(log, "DrawIndexedPrimitive", "");
        const long second = Find(log, "DrawIndexedPrimitive", "", first + 1);
        const long off = Find(log, "SetRenderState", State(D3DRS_ALPHATESTENABLE, 0), first);
        return off >= 0 && off < second;
    }
};

TEST_F(SingleTextureEffectsTest, AColourMultiplyingPairDrawsItsSecondPassWithoutTheAlphaTest) {
    EXPECT_TRUE(AlphaTestTurnedOffInTheSecondPass(9, 1));
}

TEST_F(SingleTextureEffectsTest, AnAlphaMultiplyingPairKeepsTheAlphaTestInItsSecondPass) {
    EXPECT_FALSE(AlphaTestTurnedOffInTheSecondPass(1, 5));
}

}  // namespace
}  // namespace qfd3d9test
