// Particle containers drawn on the stand-in: the vertices written into the
// dynamic buffer, the batches of the shared 16-bit quad index buffer, the
// choice between point sprites and quads, the colour source of stage 0, and
// pictures with the particles where they belong.
//
// The fixture's camera sits at the origin looking down +z with +x on its
// left; at z = 5 a world unit is 32 pixels across and 24 down, so (x, y, 5)
// lands on pixel (160 - 32 x, 120 - 24 y).
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "graphics/core/rasters/raster.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/plugins/particles/particle_container.h"
#include "graphics/plugins/particles/particle_container_d3d9.h"
#include "platform/d3d9/resources/buffer.h"
#include "platform/d3d9/diagnostics/call_log.h"
#include "tests/graphics/d3d9/world_fixture.h"

namespace qfd3d9test {
namespace {

class ParticleRenderTest : public WorldDrawTest {
protected:
    void AttachPlugins() override {
        WorldDrawTest::AttachPlugins();
        // The particle plugin is attached on top of the base plugins; a return other than 1 stops
        // the test before any container exists.
        ASSERT_EQ(QfParticleContainerPluginAttach(), 1);
    }

    // Containers are destroyed in creation order. Each frame is read before its atomic is
    // destroyed, because the atomic cannot be asked afterwards. A container whose frame was set to
    // null, as in the frameless test, leaves no frame to destroy.
    void TearDown() override {
        for (QfAtomic* a : containers_) {
            QfFrame* frame = QfAtomicGetFrame(a);
            QfAtomicDestroy(a);
            if (frame) QfFrameDestroy(frame);
        }
        // Only the texture made last by Texture is held here, and each test calls Texture at most
        // once.
        if (texture_) QfTextureDestroy(texture_);
        WorldDrawTest::TearDown();
    }

    // EXPECT is used rather than ASSERT because gtest's ASSERT macros only compile in functions
    // returning void. A failed create returns null, and the caller's ASSERT_NE stops the test.
    // Each container gets a new frame of its own and is recorded for TearDown.
    QfAtomic* Container(int32_t maxCount, uint32_t flags, uint32_t platformFlags = 0) {
        QfAtomic* a = QfParticleContainerCreate(maxCount, flags, platformFlags);
        EXPECT_NE(a, nullptr);
        if (!a) return nullptr;
        QfAtomicSetFrame(a, QfFrameCreate());
        containers_.push_back(a);
        return a;
    }

    // Locks one property array for writing and returns its data typed as T. The lock is released
    // by the caller's QfParticleContainerUnlock, and several tests lock more than one array before
    // a single unlock.
    template <typename T>
    static T* Array(QfAtomic* a, uint32_t property) {
        QfParticleArray out{};
        EXPECT_EQ(QfParticleContainerLock(a, &out, property, qfPARTICLELOCKWRITE), 1);
        return static_cast<T*>(out.data);
    }

    // A texture of one colour (RGB), 8 x 8 texels.
    QfTexture* Texture(uint32_t rgb) {
        // Each texel is written as four bytes: 0xFF in the top byte over the given rgb. Rows start
        // at y * stride, so any row padding in the raster is respected.
        QfRaster* raster = QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT888);
        EXPECT_NE(raster, nullptr);
        if (!raster) return nullptr;
        uint8_t* texels = QfRasterLock(raster, 0, qfRASTERLOCKWRITE);
        EXPECT_NE(texels, nullptr);
        // The texels check ends the loop when the lock failed, after the EXPECT above has reported
        // it.
        for (int y = 0; y < 8 && texels; ++y) {
            for (int x = 0; x < 8; ++x) {
                const uint32_t value = 0xFF000000u | rgb;
                std::memcpy(texels + y * raster->stride + 4 * x, &value, 4);
            }
        }
        QfRasterUnlock(raster);
        // Kept in texture_ so TearDown destroys it after the containers that use it.
        texture_ = QfTextureCreate(raster);
        return texture_;
    }

    // A drawn container of count particles in a row far ahead, small; the
    // draw calls of its frame are in the call log.
    QfAtomic* DrawnRow(int32_t count, uint32_t platformFlags) {
        // Particle i lies at x = (i % 100) * 0.01, so every particle falls between 0 and 0.99 at z
        // = 50 with size 0.01. The picture stays trivial, and only the particle count decides how
        // the draw calls are split.
        QfAtomic* a = Container(count, qfPARTICLEPOSITION, platformFlags);
        if (!a) return nullptr;
        QfVector3* p = Array<QfVector3>(a, qfPARTICLEPOSITION);
        for (int32_t i = 0; i < count; ++i) p[i] = {static_cast<float>(i % 100) * 0.01f, 0, 50};
        QfParticleContainerUnlock(a);
        QfParticleContainerSetActiveCount(a, count);
        QfParticleContainerGetData(a)->constSize = {0.01f, 0.01f};
        // Logging starts right before the frame, so the draw calls the callers find belong to this
        // container's frame.
        LogFrom(true);
        EXPECT_NE(Frame({a}), nullptr);
        return a;
    }
    // pop_back drops the last entry, so this only fits the container made last. The batch loops
    // keep to that by forgetting each row before making the next.
    void Forget(QfAtomic* a) {
        QfAtomicDestroy(a);
        containers_.pop_back();
    }

    // Material 0 of the container's geometry; whether it has a texture decides if texture
    // coordinates go into the vertices (see the texture-removal test).
    static QfMaterial* MaterialOf(QfAtomic* a) { return QfMaterialListGetMaterial(&a->geometry->matList, 0); }
    // The platform data of the container: vertex buffer, stride, FVF, component offsets and the
    // vertex range of the last draw.
    static QfParticleD3D9Data* D3D(QfAtomic* a) { return QfParticleD3D9DataOf(QfParticleContainerGetData(a)); }

    // The bytes the last draw of the container wrote.
    static std::vector<uint8_t> Written(QfAtomic* a) {
        // The slice starts baseVertex vertices into the buffer's store and spans vertexCount
        // vertices; for two textured quads that is 8 * 24 = 192 bytes. A null buffer, as after a
        // failed lock, gives an empty vector.
        const QfParticleD3D9Data* d = D3D(a);
        if (!d->buffer) return {};
        const auto* store = static_cast<qfd3d9::VertexBuffer*>(d->buffer);
        const uint8_t* first = store->data() + static_cast<size_t>(d->baseVertex) * d->stride;
        return std::vector<uint8_t>(first, first + static_cast<size_t>(d->vertexCount) * d->stride);
    }

    template <typename T>
    static T Read(const std::vector<uint8_t>& bytes, size_t at) {
        // memcpy rather than a pointer cast, since offsets such as 12 or 20 into a byte vector
        // give no alignment or type guarantee for T.
        T value{};
        std::memcpy(&value, bytes.data() + at, sizeof(T));
        return value;
    }

    // The render states the call log sent before its draw-th draw call, last
    // value of each.
    static std::map<uint32_t, uint32_t> StatesAtDraw(size_t draw) {
        // Later SetRenderState records overwrite earlier values of the same state. A state never
        // sent is absent from the map, so callers use count before trusting operator[], which
        // would insert 0.
        std::map<uint32_t, uint32_t> states;
        size_t draws = 0;
        for (const qfd3d9::CallRecord& r : qfd3d9::CallLog()) {
            // "::Draw" matches both DrawPrimitive and DrawIndexedPrimitive. draws++ == draw
            // compares before incrementing, so draw 0 stops at the first draw call and only states
            // sent before it are kept.
            if (r.method.find("::Draw") != std::string::npos && draws++ == draw) break;
            if (!r.method.ends_with("::SetRenderState")) continue;
            unsigned long state = 0;
            unsigned long value = 0;
            // Records whose arguments do not parse as two unsigned numbers are skipped.
            if (std::sscanf(r.args.c_str(), "%lu, %lu", &state, &value) == 2) states[state] = value;
        }
        return states;
    }

    std::vector<QfAtomic*> containers_;
    QfTexture* texture_ = nullptr;
};

// Expected contents of one 24-byte vertex of the coloured, textured layout; the test reads these
// at byte offsets 0, 4, 8, 12, 16 and 20.
struct Corner {
    float x, y, z;
    uint32_t argb;
    float u, v;
};

TEST_F(ParticleRenderTest, TwoTexturedQuadsWriteTheirCornersColoursAndTextureCoordinates) {
    QfAtomic* a = Container(2, qfPARTICLEPOSITION | qfPARTICLECOLOR | qfPARTICLETEXCOORDS2);
    ASSERT_NE(a, nullptr);
    QfParticleContainerData* data = QfParticleContainerGetData(a);
    // Constant size 2 x 4 gives every particle half sizes 1 across and 2 up.
    data->constSize = {2.0f, 4.0f};
    QfVector3* p = Array<QfVector3>(a, qfPARTICLEPOSITION);
    p[0] = {1, 2, 5};
    p[1] = {-3, 0, 6};
    QfRGBA* c = Array<QfRGBA>(a, qfPARTICLECOLOR);
    c[0] = {10, 20, 30, 40};
    c[1] = {200, 100, 50, 255};
    // Two texture coordinates per particle are four floats (u0, v0, u1, v1): particle 0 takes 0.1
    // to 0.4 and particle 1 takes 0.5 to 0.8.
    float* uv = Array<float>(a, qfPARTICLETEXCOORDS2);
    const float uvs[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    std::memcpy(uv, uvs, sizeof uvs);
    QfParticleContainerUnlock(a);
    data->activeCount = 2;
    // A white texture keeps the vertex colours visible and makes texture coordinates part of each
    // vertex.
    QfMaterialSetTexture(MaterialOf(a), Texture(0xFFFFFF));

    LogFrom(true);
    ASSERT_NE(Frame({a}), nullptr);
    const QfParticleD3D9Data* d = D3D(a);
    // 24 bytes = 12 of position + 4 of colour + 8 of texture coordinates; 8 vertices = 4 corners
    // for each of the 2 particles.
    EXPECT_EQ(d->stride, 24u);
    EXPECT_EQ(d->fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    EXPECT_EQ(d->vertexCount, 8u);
    EXPECT_NE(a->geometry->flags & qfGEOMETRYTEXTURED, 0u);
    const std::vector<uint8_t> bytes = Written(a);
    ASSERT_EQ(bytes.size(), 8u * 24u);
    // Camera axes: A = -right = (-1, 0, 0), B = up; half sizes 1 and 2.
    const Corner expected[8] = {
        {2, 0, 5, 0x280A141E, 0.1f, 0.4f},  {0, 0, 5, 0x280A141E, 0.3f, 0.4f},
        {0, 4, 5, 0x280A141E, 0.3f, 0.2f},  {2, 4, 5, 0x280A141E, 0.1f, 0.2f},
        {-2, -2, 6, 0xFFC86432, 0.5f, 0.8f}, {-4, -2, 6, 0xFFC86432, 0.7f, 0.8f},
        {-4, 2, 6, 0xFFC86432, 0.7f, 0.6f},  {-2, 2, 6, 0xFFC86432, 0.5f, 0.6f},
    };
    // Corner 0 of particle 0 at (1, 2, 5) is p - 1 * A - 2 * B = (2, 0, 5), and corners 1 to 3
    // follow at (0, 0), (0, 4) and (2, 4). RGBA {10, 20, 30, 40} packs as A, R, G, B = 0x28, 0x0A,
    // 0x14, 0x1E. Corners take (u0, v1), (u1, v1), (u1, v0), (u0, v0), so corner 0 of particle 0
    // reads 0.1 and 0.4.
    for (size_t v = 0; v < 8; ++v) {
        const size_t at = v * 24;
        EXPECT_FLOAT_EQ(Read<float>(bytes, at), expected[v].x) << v;
        EXPECT_FLOAT_EQ(Read<float>(bytes, at + 4), expected[v].y) << v;
        EXPECT_FLOAT_EQ(Read<float>(bytes, at + 8), expected[v].z) << v;
        EXPECT_EQ(Read<uint32_t>(bytes, at + 12), expected[v].argb) << v;
        EXPECT_FLOAT_EQ(Read<float>(bytes, at + 16), expected[v].u) << v;
        EXPECT_FLOAT_EQ(Read<float>(bytes, at + 20), expected[v].v) << v;
    }
    const auto draws = qfd3d9::CallLogFind("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // Type, base vertex, minimum index 0, 8 vertices, start index 0 and 4 triangles (two per
    // quad).
    EXPECT_EQ(draws[0].args, qfd3d9::FormatCallArgs(D3DPT_TRIANGLELIST, d->baseVertex, 0, 8, 0, 4));
    // With a texture and vertex colours, stage 0 multiplies the texture by the colour.
    EXPECT_EQ(qfd3d9::CallLogCount("SetTextureStageState", qfd3d9::FormatCallArgs(0, D3DTSS_COLOROP, D3DTOP_MODULATE)), 1u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetFVF", qfd3d9::FormatCallArgs(d->fvf)), 1u);
    // Drawn: the changed set is spent.
    EXPECT_EQ(QfParticleContainerGetData(a)->changedSet, 0u);
}

TEST_F(ParticleRenderTest, RemovingTheTextureDropsTextureCoordinatesAndSelectsTheColour) {
    QfAtomic* a = Container(1, qfPARTICLEPOSITION | qfPARTICLECOLOR | qfPARTICLETEXCOORDS2);
    ASSERT_NE(a, nullptr);
    Array<QfVector3>(a, qfPARTICLEPOSITION)[0] = {0, 0, 5};
    Array<QfRGBA>(a, qfPARTICLECOLOR)[0] = {0, 255, 0, 255};
    QfParticleContainerUnlock(a);
    QfParticleContainerSetActiveCount(a, 1);
    QfMaterialSetTexture(MaterialOf(a), Texture(0xFF00FF));
    // The second argument of Frame is the clear colour; white here, so black can only come from
    // the particle.
    const qfd3d9::Image* textured = Frame({a}, 0xFFFFFF);
    ASSERT_NE(textured, nullptr);
    // Offset 16 = 12 bytes of position + 4 of colour.
    EXPECT_EQ(D3D(a)->texCoordOffset, 16);
    // Texture (magenta) times green: black where the particle is.
    EXPECT_EQ(Pixel(textured, 160, 120), 0x000000u);

    // The next draw picks the change up: the stride drops from 24 to 16 and texCoordOffset becomes
    // -1, meaning no texture coordinates in the vertices.
    QfMaterialSetTexture(MaterialOf(a), nullptr);
    LogFrom(true);
    const qfd3d9::Image* plain = Frame({a}, 0xFFFFFF);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(D3D(a)->stride, 16u);
    EXPECT_EQ(D3D(a)->texCoordOffset, -1);
    EXPECT_EQ(D3D(a)->fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    EXPECT_EQ(a->geometry->flags & qfGEOMETRYTEXTURED, 0u);
    // SELECTARG2 for colour and alpha passes the second argument on alone, so the green vertex
    // colour reaches the pixel unchanged.
    EXPECT_EQ(qfd3d9::CallLogCount("SetTextureStageState", qfd3d9::FormatCallArgs(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2)), 1u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetTextureStageState", qfd3d9::FormatCallArgs(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2)), 1u);
    EXPECT_EQ(Pixel(plain, 160, 120), 0x00FF00u);
}

// A particle count and the vertex count expected for each draw call in order; the point-sprite
// batches reuse it with points in place of quads.
struct BatchCase {
    int32_t quads;
    std::vector<uint32_t> vertices;  // per draw
};

TEST_F(ParticleRenderTest, QuadsAreDrawnInBatchesThatStartAtIndexZero) {
    const std::vector<BatchCase> cases = {
        {1, {4}}, {16382, {65528}}, {16383, {65532}}, {16384, {65532, 4}}, {20000, {65532, 14468}}, {40000, {65532, 65532, 28936}},
    };
    // A quad has 4 vertices, and at most 16383 quads fit 16-bit indices (4 * 16383 = 65532
    // vertices, highest index 65531). With 20000 quads the first draw takes 16383, leaving 3617 *
    // 4 = 14468 vertices. With 40000 quads, 40000 - 2 * 16383 = 7234 quads remain, which is 28936
    // vertices.
    for (const BatchCase& c : cases) {
        QfAtomic* a = DrawnRow(c.quads, 0);
        ASSERT_NE(a, nullptr);
        int32_t capacity = 0;
        // The shared index buffer exists once any container does, and its capacity stays within
        // the 16-bit limit of 16383 quads.
        ASSERT_NE(QfParticleD3D9QuadIndices(&capacity), nullptr);
        EXPECT_LE(capacity, 16383);
        const auto draws = qfd3d9::CallLogFind("DrawIndexedPrimitive");
        ASSERT_EQ(draws.size(), c.vertices.size()) << c.quads;
        // Every batch uses start index 0 and moves the base vertex past the vertices of the batch
        // before. The same indices 0 to n - 1 therefore serve every batch.
        uint32_t base = D3D(a)->baseVertex;
        for (size_t k = 0; k < draws.size(); ++k) {
            const uint32_t n = c.vertices[k];
            // n / 2 triangles, two for each 4 vertices.
            EXPECT_EQ(draws[k].args, qfd3d9::FormatCallArgs(D3DPT_TRIANGLELIST, base, 0, n, 0, n / 2))
                << c.quads << " draw " << k;
            base += n;
        }
        Forget(a);
    }
    // The stand-in's strict mode checked every index against the vertices
    // given (teardown reports violations).
}

TEST_F(ParticleRenderTest, TheQuadIndexBufferHoldsTwoTrianglesPerQuadBelow65536) {
    // 20000 particles ask for more quads than 16-bit indices allow, so the capacity stops at
    // 16383.
    ASSERT_NE(Container(20000, qfPARTICLEPOSITION), nullptr);
    int32_t quads = 0;
    IDirect3DIndexBuffer9* indices = QfParticleD3D9QuadIndices(&quads);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(quads, 16383);
    const auto* store = static_cast<qfd3d9::IndexBuffer*>(indices);
    // 6 indices per quad at 2 bytes each: 6 * 16383 * 2 = 196596 bytes.
    ASSERT_EQ(store->desc().length, 6u * 16383u * 2u);
    EXPECT_EQ(store->desc().format, D3DFMT_INDEX16);
    const auto* index = reinterpret_cast<const uint16_t*>(store->data());
    for (int32_t i = 0; i < quads; ++i) {
        // Quad i uses vertices 4i to 4i + 3 as triangles (4i, 4i+1, 4i+2) and (4i, 4i+2, 4i+3);
        // for i = 1 that is 4, 5, 6 and 4, 6, 7.
        const uint16_t expected[6] = {static_cast<uint16_t>(4 * i), static_cast<uint16_t>(4 * i + 1),
                                      static_cast<uint16_t>(4 * i + 2), static_cast<uint16_t>(4 * i),
                                      static_cast<uint16_t>(4 * i + 2), static_cast<uint16_t>(4 * i + 3)};
        for (int k = 0; k < 6; ++k) ASSERT_EQ(index[6 * i + k], expected[k]) << i;
    }
    // 4 * 16382 + 3 = 65531.
    EXPECT_EQ(index[6 * quads - 1], 65531);  // the highest index of the last quad
}

TEST_F(ParticleRenderTest, ADeviceOfPointSize1DrawsPointSpriteContainersAsQuads) {
    QfAtomic* a = Container(3, qfPARTICLEPOSITION | qfPARTICLECOLOR, qfPARTICLEPOINTSPRITES);
    ASSERT_NE(a, nullptr);
    // The default profile reports a largest point size of 1. A container that asks for point
    // sprites therefore still uses quads.
    EXPECT_EQ(QfD3D9DeviceCapsGet()->MaxPointSize, 1.0f);
    EXPECT_FALSE(QfParticleD3D9UsesPointSprites(a));
    Array<QfVector3>(a, qfPARTICLEPOSITION)[0] = {0, 0, 5};
    QfParticleContainerUnlock(a);
    QfParticleContainerSetActiveCount(a, 1);
    LogFrom(true);
    ASSERT_NE(Frame({a}), nullptr);
    // One indexed triangle draw and no point list confirm the quad path, with one of three
    // particles active.
    EXPECT_EQ(qfd3d9::CallLogCount("DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(qfd3d9::CallLogCount("DrawPrimitive"), 0u);
}

// Particles of three colours: each lands on its own spot, nothing between.
TEST_F(ParticleRenderTest, ColouredQuadsAppearWhereTheirPositionsProject) {
    QfAtomic* a = Container(3, qfPARTICLEPOSITION | qfPARTICLECOLOR | qfPARTICLESIZE);
    ASSERT_NE(a, nullptr);
    QfVector3* p = Array<QfVector3>(a, qfPARTICLEPOSITION);
    QfRGBA* c = Array<QfRGBA>(a, qfPARTICLECOLOR);
    QfVector2* s = Array<QfVector2>(a, qfPARTICLESIZE);
    p[0] = {2, 0, 5};
    c[0] = {255, 0, 0, 255};
    s[0] = {1, 1};
    p[1] = {-2, 1, 5};
    c[1] = {0, 0, 255, 255};
    s[1] = {1, 1};
    p[2] = {0, -2, 5};
    c[2] = {255, 255, 0, 255};
    s[2] = {2, 0.5f};
    QfParticleContainerUnlock(a);
    QfParticleContainerSetActiveCount(a, 3);
    const qfd3d9::Image* image = Frame({a});
    ASSERT_NE(image, nullptr);
    // (2, 0, 5) lands on (160 - 64, 120) = (96, 120). A 1 x 1 particle spans 32 x 24 pixels, 16 to
    // each side and 12 up and down. So 14 across and 10 down stay red, while 18 across is past the
    // edge.
    EXPECT_EQ(Pixel(image, 96, 120), 0xFF0000u);   // (2, 0): 16 x 12 pixels around
    EXPECT_EQ(Pixel(image, 96 - 14, 120 + 10), 0xFF0000u);
    EXPECT_EQ(Pixel(image, 96 - 18, 120), 0x000000u);
    // (-2, 1, 5) lands on (160 + 64, 120 - 24) = (224, 96); 14 pixels up is past its half height
    // of 12.
    EXPECT_EQ(Pixel(image, 224, 96), 0x0000FFu);   // (-2, 1)
    EXPECT_EQ(Pixel(image, 224, 96 - 14), 0x000000u);
    // (0, -2, 5) lands on (160, 120 + 48) = (160, 168). Half extents of 32 and 6 pixels put 30
    // across inside, and 34 across or 8 down outside.
    EXPECT_EQ(Pixel(image, 160, 168), 0xFFFF00u);  // (0, -2): 2 x 0.5 units, 64 x 12 pixels
    EXPECT_EQ(Pixel(image, 160 + 30, 168), 0xFFFF00u);
    EXPECT_EQ(Pixel(image, 160 + 34, 168), 0x000000u);
    EXPECT_EQ(Pixel(image, 160, 168 + 8), 0x000000u);
    // The centre lies between the three particles and keeps the black clear colour.
    EXPECT_EQ(Pixel(image, 160, 120), 0x000000u);
}

TEST_F(ParticleRenderTest, WithoutVertexColoursTheConstantColourComesFromTheTextureFactor) {
    QfAtomic* a = Container(1, qfPARTICLEPOSITION);
    ASSERT_NE(a, nullptr);
    Array<QfVector3>(a, qfPARTICLEPOSITION)[0] = {0, 0, 5};
    QfParticleContainerUnlock(a);
    QfParticleContainerSetActiveCount(a, 1);
    QfParticleContainerData* data = QfParticleContainerGetData(a);
    // With no colour property the layout carries no colour, even before any draw.
    EXPECT_EQ(D3D(a)->colorOffset, -1);
    // RGBA {0, 128, 255, 255} packs as ARGB 0xFF0080FF for the texture factor.
    data->constColor = {0, 128, 255, 255};
    LogFrom(true);
    const qfd3d9::Image* image = Frame({a});
    ASSERT_NE(image, nullptr);
    // 12 bytes: position only.
    EXPECT_EQ(D3D(a)->stride, 12u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderState", qfd3d9::FormatCallArgs(D3DRS_TEXTUREFACTOR, 0xFF0080FFu)), 1u);
    // Stage 0 takes its colour from the texture factor instead of the vertices.
    EXPECT_EQ(qfd3d9::CallLogCount("SetTextureStageState", qfd3d9::FormatCallArgs(0, D3DTSS_COLORARG2, D3DTA_TFACTOR)), 1u);
    EXPECT_EQ(Pixel(image, 160, 120), 0x0080FFu);
}

TEST_F(ParticleRenderTest, ActiveCountZeroDrawsNothing) {
    // No active count is set, so nothing is active: the draw neither locks the vertex buffer nor
    // issues a draw call.
    QfAtomic* a = Container(4, qfPARTICLEPOSITION);
    ASSERT_NE(a, nullptr);
    LogFrom(true);
    ASSERT_NE(Frame({a}), nullptr);
    EXPECT_EQ(qfd3d9::CallLogCount("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DVertexBuffer9::Lock"), 0u);
    // changedSet keeps all bits set, because only a real draw spends it.
    EXPECT_EQ(QfParticleContainerGetData(a)->changedSet, 0xFFFFFFFFu);
}

class PointSpriteRenderTest : public ParticleRenderTest {
protected:
    // The profile chosen here lets containers that ask for them draw as point sprites.
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfilePointSprites(); }
};

TEST_F(PointSpriteRenderTest, PointSpritesWriteOneVertexPerParticleAndDrawAPointList) {
    QfAtomic* a = Container(2, qfPARTICLEPOSITION | qfPARTICLECOLOR | qfPARTICLESIZE | qfPARTICLECENTERED,
                            qfPARTICLEPOINTSPRITES);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(QfParticleD3D9UsesPointSprites(a));
    QfParticleContainerData* data = QfParticleContainerGetData(a);
    // With qfPARTICLECENTERED the constant centre is added to each point: particle 0 at (1, 0, 5)
    // is written at (1.5, -0.25, 5).
    data->constCenter = {0.5f, -0.25f};
    QfVector3* p = Array<QfVector3>(a, qfPARTICLEPOSITION);
    p[0] = {1, 0, 5};
    p[1] = {-1, 1, 5};
    QfRGBA* c = Array<QfRGBA>(a, qfPARTICLECOLOR);
    c[0] = {255, 0, 0, 255};
    c[1] = {0, 255, 0, 255};
    QfVector2* s = Array<QfVector2>(a, qfPARTICLESIZE);
    // Only the first size component becomes the point size; the 9 does not appear in the vertices.
    s[0] = {0.4f, 9};
    s[1] = {0.3f, 9};
    QfParticleContainerUnlock(a);
    QfParticleContainerSetActiveCount(a, 2);
    LogFrom(true);
    const qfd3d9::Image* image = Frame({a});
    ASSERT_NE(image, nullptr);
    const QfParticleD3D9Data* d = D3D(a);
    EXPECT_EQ(d->fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE));
    // 20 bytes: 12 of position, 4 of point size, 4 of colour, in that FVF order.
    EXPECT_EQ(d->stride, 20u);
    const std::vector<uint8_t> bytes = Written(a);
    ASSERT_EQ(bytes.size(), 40u);
    // Vertex 1 starts at byte 20. Its x = -1 + 0.5 = -0.5 is at byte 20, its size at 32 and its
    // colour at 36.
    EXPECT_FLOAT_EQ(Read<float>(bytes, 0), 1.5f);
    EXPECT_FLOAT_EQ(Read<float>(bytes, 4), -0.25f);
    EXPECT_FLOAT_EQ(Read<float>(bytes, 12), 0.4f);
    EXPECT_EQ(Read<uint32_t>(bytes, 16), 0xFFFF0000u);
    EXPECT_FLOAT_EQ(Read<float>(bytes, 20), -0.5f);
    EXPECT_FLOAT_EQ(Read<float>(bytes, 32), 0.3f);
    EXPECT_EQ(Read<uint32_t>(bytes, 36), 0xFF00FF00u);
    const auto draws = qfd3d9::CallLogFind("DrawPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // One point list of 2 points from the base vertex, with no index buffer involved.
    EXPECT_EQ(draws[0].args, qfd3d9::FormatCallArgs(D3DPT_POINTLIST, d->baseVertex, 2));
    EXPECT_EQ(qfd3d9::CallLogCount("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderState", qfd3d9::FormatCallArgs(D3DRS_POINTSPRITEENABLE, 1)), 1u);
    // Point scaling, the largest point size and scale constant C are in place before the first
    // draw; C is sent as the bit pattern of the float 0.5.
    std::map<uint32_t, uint32_t> states = StatesAtDraw(0);
    EXPECT_EQ(states[D3DRS_POINTSCALEENABLE], 1u);
    EXPECT_EQ(states[D3DRS_POINTSIZE_MAX], std::bit_cast<uint32_t>(QfD3D9DeviceCapsGet()->MaxPointSize));
    EXPECT_EQ(states[D3DRS_POINTSCALE_C], std::bit_cast<uint32_t>(0.5f));
    // Switched off again after drawing (sent with the next flush).
    DWORD sprites = 1;
    // QfD3D9RenderStateGet reads the value held for the next flush. So 0 here means both states
    // were switched back after the draw, even though the device only receives them later.
    QfD3D9RenderStateGet(D3DRS_POINTSPRITEENABLE, &sprites);
    EXPECT_EQ(sprites, 0u);
    QfD3D9RenderStateGet(D3DRS_POINTSCALEENABLE, &sprites);
    EXPECT_EQ(sprites, 0u);
    // Red at (1.5, -0.25, 5), green at (-0.5, 0.75, 5).
    EXPECT_EQ(Pixel(image, 112, 126), 0xFF0000u);
    EXPECT_EQ(Pixel(image, 176, 102), 0x00FF00u);
    // Pixel (160, 60) is world (0, 2.5), away from both sprites.
    EXPECT_EQ(Pixel(image, 160, 60), 0x000000u);
}

TEST_F(PointSpriteRenderTest, PointsAreDrawnInBatchesOf65535) {
    // Point lists take up to 65535 points per call: 65536 gives 65535 + 1, and 140000 gives 65535
    // * 2 + 8930.
    for (const BatchCase& c : std::vector<BatchCase>{{65535, {65535}}, {65536, {65535, 1}}, {140000, {65535, 65535, 8930}}}) {
        QfAtomic* a = DrawnRow(c.quads, qfPARTICLEPOINTSPRITES);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(QfParticleD3D9UsesPointSprites(a));
        const auto draws = qfd3d9::CallLogFind("DrawPrimitive");
        ASSERT_EQ(draws.size(), c.vertices.size()) << c.quads;
        // Each batch starts at the vertex where the previous one ended.
        uint32_t start = D3D(a)->baseVertex;
        for (size_t k = 0; k < draws.size(); ++k) {
            EXPECT_EQ(draws[k].args, qfd3d9::FormatCallArgs(D3DPT_POINTLIST, start, c.vertices[k])) << c.quads << " draw " << k;
            start += c.vertices[k];
        }
        Forget(a);
    }
}

TEST_F(PointSpriteRenderTest, PropertiesSpritesCannotCarryFallBackToQuads) {
    // Each of these flags alone makes the container use quads, even on the profile that allows
    // sprites.
    for (uint32_t flags : {qfPARTICLEROTATION2D, qfPARTICLEVERTEXCOLORS, qfPARTICLETEXCOORDS2, qfPARTICLEMATRIX,
                           qfPARTICLECONSTVERTEXCOLORS}) {
        QfAtomic* a = Container(2, flags, qfPARTICLEPOINTSPRITES);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(QfParticleD3D9UsesPointSprites(a)) << std::hex << flags;
    }
    // Normals, constant two texture coordinates and interleaved arrays still allow sprites.
    QfAtomic* allowed = Container(2, qfPARTICLENORMAL | qfPARTICLECONSTTEXCOORDS2 | qfPARTICLEINTERLEAVED,
                                  qfPARTICLEPOINTSPRITES);
    ASSERT_NE(allowed, nullptr);
    EXPECT_TRUE(QfParticleD3D9UsesPointSprites(allowed));
    // Without qfPARTICLEPOINTSPRITES in the platform flags this container does not use sprites,
    // whatever the device allows.
    QfAtomic* unasked = Container(2, qfPARTICLEPOSITION, 0);
    ASSERT_NE(unasked, nullptr);
    EXPECT_FALSE(QfParticleD3D9UsesPointSprites(unasked));
}

// Quad corners of particle 0 for every position writer.
struct CornerCase {
    // fill sets up particle 0 of a one-particle container; corners are the expected positions of
    // its four vertices in order.
    const char* name;
    uint32_t flags;
    void (*fill)(QfParticleContainerData* data);
    QfVector3 corners[4];
};

// A quarter turn in radians, pi / 2.
constexpr float kQuarterTurn = 1.57079632679f;

// For constant size 2 x 4 at (0, 0, 5), the corners are offset (1, -2), (-1, -2), (-1, 2) and (1,
// 2). A quarter turn moves each offset (x, y) to (-y, x), so (1, -2) becomes (2, 1). Per-particle
// size and rotation give the same corners as the constant ones.
const std::vector<CornerCase> kCornerCases = {
    {"constant size", qfPARTICLEPOSITION,
     [](QfParticleContainerData* d) { d->constSize = {2, 4}; },
     {{1, -2, 5}, {-1, -2, 5}, {-1, 2, 5}, {1, 2, 5}}},
    {"rotation per particle", qfPARTICLEPOSITION | qfPARTICLEROTATION2D,
     [](QfParticleContainerData* d) {
         d->constSize = {2, 4};
         *static_cast<float*>(d->arrays[qfPARTICLEARRAYROTATION2D].data) = kQuarterTurn;
     },
     {{2, 1, 5}, {2, -1, 5}, {-2, -1, 5}, {-2, 1, 5}}},
    {"constant rotation", qfPARTICLEPOSITION | qfPARTICLECONSTROTATION2D,
     [](QfParticleContainerData* d) {
         d->constSize = {2, 4};
         d->constRotation2D = kQuarterTurn;
     },
     {{2, 1, 5}, {2, -1, 5}, {-2, -1, 5}, {-2, 1, 5}}},
    {"size and rotation per particle", qfPARTICLEPOSITION | qfPARTICLESIZE | qfPARTICLEROTATION2D,
     [](QfParticleContainerData* d) {
         *static_cast<QfVector2*>(d->arrays[qfPARTICLEARRAYSIZE].data) = {2, 4};
         *static_cast<float*>(d->arrays[qfPARTICLEARRAYROTATION2D].data) = kQuarterTurn;
     },
     {{2, 1, 5}, {2, -1, 5}, {-2, -1, 5}, {-2, 1, 5}}},
    {"size per particle, centred", qfPARTICLEPOSITION | qfPARTICLESIZE | qfPARTICLECENTERED,
     [](QfParticleContainerData* d) {
         *static_cast<QfVector2*>(d->arrays[qfPARTICLEARRAYSIZE].data) = {2, 4};
         // Centre (1, 0.5) shifts every corner by (-1, 0.5, 0): corner 0 moves from (1, -2, 5) to
         // (0, -1.5, 5).
         d->constCenter = {1, 0.5f};
     },
     {{0, -1.5f, 5}, {-2, -1.5f, 5}, {-2, 2.5f, 5}, {0, 2.5f, 5}}},
    {"matrix per particle", qfPARTICLEMATRIX,
     [](QfParticleContainerData* d) {
         // The corners are pos ± right / 2 and ± up / 2: corner 0 = (1 + 1, 1 - 1.5, 5) = (2,
         // -0.5, 5). There is no position array; the matrix alone places the quad.
         auto* m = static_cast<QfMatrix*>(d->arrays[qfPARTICLEARRAYMATRIX].data);
         QfMatrixSetIdentity(m);
         m->right = {2, 0, 0};
         m->up = {0, 3, 0};
         m->pos = {1, 1, 5};
     },
     {{2, -0.5f, 5}, {0, -0.5f, 5}, {0, 2.5f, 5}, {2, 2.5f, 5}}},
    {"matrix per particle, centred", qfPARTICLEMATRIX | qfPARTICLECENTERED,
     [](QfParticleContainerData* d) {
         auto* m = static_cast<QfMatrix*>(d->arrays[qfPARTICLEARRAYMATRIX].data);
         QfMatrixSetIdentity(m);
         m->right = {2, 0, 0};
         m->up = {0, 3, 0};
         m->pos = {1, 1, 5};
         // Centre (1, 0) shifts every corner by 1 * right = (2, 0, 0): corner 0 moves from (2,
         // -0.5, 5) to (4, -0.5, 5).
         d->constCenter = {1, 0};
     },
     {{4, -0.5f, 5}, {2, -0.5f, 5}, {2, 2.5f, 5}, {4, 2.5f, 5}}},
    {"constant matrix axes", qfPARTICLEPOSITION | qfPARTICLECONSTMATRIX,
     [](QfParticleContainerData* d) {
         // Constant axes right = +z and up = +y turn the quad edge-on to the camera: corner 0 =
         // (0, 0, 5) - 1 * right - 2 * up = (0, -2, 4).
         d->constSize = {2, 4};
         d->constMatrix.right = {0, 0, 1};
         d->constMatrix.up = {0, 1, 0};
     },
     {{0, -2, 4}, {0, -2, 6}, {0, 2, 6}, {0, 2, 4}}},
};

TEST_F(ParticleRenderTest, EveryPositionWriterPlacesTheQuadCorners) {
    for (const CornerCase& c : kCornerCases) {
        QfAtomic* a = Container(1, c.flags);
        ASSERT_NE(a, nullptr) << c.name;
        QfParticleContainerData* data = QfParticleContainerGetData(a);
        // Containers without qfPARTICLEPOSITION, the matrix cases, have no position array to fill.
        if (data->arrays[qfPARTICLEARRAYPOSITION].data) {
            *static_cast<QfVector3*>(data->arrays[qfPARTICLEARRAYPOSITION].data) = {0, 0, 5};
        }
        // fill writes straight into the arrays and constants without a lock.
        c.fill(data);
        QfParticleContainerSetActiveCount(a, 1);
        ASSERT_NE(Frame({a}), nullptr);
        const std::vector<uint8_t> bytes = Written(a);
        // The stride depends on the case, so vertex offsets come from it; position is read from
        // the first 12 bytes of each vertex.
        ASSERT_EQ(bytes.size(), 4u * D3D(a)->stride) << c.name;
        for (size_t k = 0; k < 4; ++k) {
            const size_t at = k * D3D(a)->stride;
            // A tolerance rather than exact equality, because turning by an approximate quarter
            // turn leaves tiny errors.
            EXPECT_NEAR(Read<float>(bytes, at), c.corners[k].x, 1e-5f) << c.name << " corner " << k;
            EXPECT_NEAR(Read<float>(bytes, at + 4), c.corners[k].y, 1e-5f) << c.name << " corner " << k;
            EXPECT_NEAR(Read<float>(bytes, at + 8), c.corners[k].z, 1e-5f) << c.name << " corner " << k;
        }
    }
}

// Texture coordinates and colours of the four corners of particle 0.
struct ComponentCase {
    const char* name;
    uint32_t flags;
    void (*fill)(QfParticleContainerData* data);
    float uv[8];
    // The first corner's colour doubles as the marker: non-zero means the layout carries colour.
    uint32_t argb[4];  // 0: no colour in the vertices
};

// RGBA {1, 2, 3, 4} packs as 0x04010203. Constant coordinates (u0, v0, u1, v1) = (0.25, 0.5, 0.75,
// 1) give corners (u0, v1), (u1, v1), (u1, v0), (u0, v0). With nothing filled, the constant four
// coordinates read (0, 0), (0, 1), (1, 1), (1, 0), as does a container with none of its own. For
// the constant four colours only corner 2 is set, 0x40FF8000; the others read opaque black.
const std::vector<ComponentCase> kComponentCases = {
    {"four texture coordinates per particle", qfPARTICLETEXCOORDS4,
     [](QfParticleContainerData* d) {
         const float uv[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
         std::memcpy(d->arrays[qfPARTICLEARRAYTEXCOORDS4].data, uv, sizeof uv);
     },
     {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}, {0, 0, 0, 0}},
    {"constant two texture coordinates", qfPARTICLECONSTTEXCOORDS2,
     [](QfParticleContainerData* d) {
         const float uv[4] = {0.25f, 0.5f, 0.75f, 1.0f};
         std::memcpy(d->constTexCoords, uv, sizeof uv);
     },
     {0.25f, 1.0f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f, 0.5f}, {0, 0, 0, 0}},
    {"constant four texture coordinates", qfPARTICLECONSTTEXCOORDS4, [](QfParticleContainerData*) {},
     {0, 0, 0, 1, 1, 1, 1, 0}, {0, 0, 0, 0}},
    {"no texture coordinates of its own", 0, [](QfParticleContainerData*) {}, {0, 0, 0, 1, 1, 1, 1, 0}, {0, 0, 0, 0}},
    {"four colours per particle", qfPARTICLEVERTEXCOLORS,
     [](QfParticleContainerData* d) {
         const QfRGBA four[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
         std::memcpy(d->arrays[qfPARTICLEARRAYVERTEXCOLORS].data, four, sizeof four);
     },
     {0, 0, 0, 1, 1, 1, 1, 0}, {0x04010203, 0x08050607, 0x0C090A0B, 0x100D0E0F}},
    {"constant four colours", qfPARTICLECONSTVERTEXCOLORS,
     [](QfParticleContainerData* d) { d->constVertexColors[2] = {255, 128, 0, 64}; },
     {0, 0, 0, 1, 1, 1, 1, 0}, {0xFF000000, 0xFF000000, 0x40FF8000, 0xFF000000}},
};

TEST_F(ParticleRenderTest, TextureCoordinateAndColourWritersFillTheirCorners) {
    // One texture for every case, so texture coordinates are part of each layout; it is destroyed
    // once in TearDown.
    QfTexture* texture = Texture(0xFFFFFF);
    for (const ComponentCase& c : kComponentCases) {
        QfAtomic* a = Container(1, qfPARTICLEPOSITION | c.flags);
        ASSERT_NE(a, nullptr) << c.name;
        QfParticleContainerData* data = QfParticleContainerGetData(a);
        *static_cast<QfVector3*>(data->arrays[qfPARTICLEARRAYPOSITION].data) = {0, 0, 5};
        c.fill(data);
        QfMaterialSetTexture(MaterialOf(a), texture);
        QfParticleContainerSetActiveCount(a, 1);
        ASSERT_NE(Frame({a}), nullptr);
        const QfParticleD3D9Data* d = D3D(a);
        const bool colour = c.argb[0] != 0;
        EXPECT_EQ(d->colorOffset, colour ? 12 : -1) << c.name;
        // Texture coordinates follow the colour at 16, or follow the position at 12 when there is
        // no colour.
        ASSERT_EQ(d->texCoordOffset, colour ? 16 : 12) << c.name;
        const std::vector<uint8_t> bytes = Written(a);
        ASSERT_EQ(bytes.size(), 4u * d->stride) << c.name;
        for (size_t k = 0; k < 4; ++k) {
            const size_t at = k * d->stride;
            EXPECT_FLOAT_EQ(Read<float>(bytes, at + d->texCoordOffset), c.uv[2 * k]) << c.name << " corner " << k;
            EXPECT_FLOAT_EQ(Read<float>(bytes, at + d->texCoordOffset + 4), c.uv[2 * k + 1]) << c.name << " corner " << k;
            if (colour) {
                EXPECT_EQ(Read<uint32_t>(bytes, at + 12), c.argb[k]) << c.name << " corner " << k;
            }
        }
    }
}

TEST_F(ParticleRenderTest, NormalsGoToEveryCornerAndLightTheParticles) {
    ASSERT_NE(FloorWorld({40, 40, 40, 255}, {40, 40, 40, 255}), nullptr);
    Sun({0, 0, 1});  // shining away from the camera, on what faces it
    QfAtomic* a = Container(2, qfPARTICLEPOSITION | qfPARTICLENORMAL);
    ASSERT_NE(a, nullptr);
    QfVector3* p = Array<QfVector3>(a, qfPARTICLEPOSITION);
    QfVector3* n = Array<QfVector3>(a, qfPARTICLENORMAL);
    // Particle 0 has normal (0, 0, -1), facing the camera and against the light's direction, so it
    // is lit; particle 1 faces away.
    p[0] = {2, 1, 5};
    n[0] = {0, 0, -1};
    p[1] = {-2, 1, 5};
    n[1] = {0, 0, 1};
    QfParticleContainerUnlock(a);
    QfParticleContainerSetActiveCount(a, 2);
    // A normal property marks the geometry as lit before any draw.
    EXPECT_NE(a->geometry->flags & qfGEOMETRYLIGHT, 0u);
    const qfd3d9::Image* image = Frame({a}, 0x0000FF);
    ASSERT_NE(image, nullptr);
    const QfParticleD3D9Data* d = D3D(a);
    // No colour: position and normal, 24 bytes a vertex, with the normal's z at byte 20.
    EXPECT_EQ(d->fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL));
    const std::vector<uint8_t> bytes = Written(a);
    ASSERT_EQ(bytes.size(), 8u * 24u);
    // Vertices 0 to 3 belong to particle 0 and 4 to 7 to particle 1; every corner repeats its
    // particle's normal.
    for (size_t v = 0; v < 8; ++v) {
        EXPECT_FLOAT_EQ(Read<float>(bytes, v * 24 + 20), v < 4 ? -1.0f : 1.0f) << v;
    }
    DWORD lighting = 0;
    QfD3D9RenderStateGet(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, static_cast<DWORD>(TRUE));
    // Facing the light: white; facing away: black (no ambient light).
    EXPECT_EQ(Pixel(image, 96, 96), 0xFFFFFFu);
    EXPECT_EQ(Pixel(image, 224, 96), 0x000000u);
}

// Nothing requires a container or the camera to be placed: without a frame
// a lit container is lit in world space and one under a camera without a
// frame faces the world's own axes. Neither may fault.
TEST_F(ParticleRenderTest, ALitContainerOrACameraWithoutAFrameDrawsWithoutFault) {
    ASSERT_NE(FloorWorld({40, 40, 40, 255}, {40, 40, 40, 255}), nullptr);
    Sun({0, 0, 1});
    QfAtomic* a = Container(1, qfPARTICLEPOSITION | qfPARTICLENORMAL);
    ASSERT_NE(a, nullptr);
    QfVector3* p = Array<QfVector3>(a, qfPARTICLEPOSITION);
    QfVector3* n = Array<QfVector3>(a, qfPARTICLENORMAL);
    p[0] = {0, 1, 5};
    n[0] = {0, 0, -1};
    QfParticleContainerUnlock(a);
    QfParticleContainerSetActiveCount(a, 1);
    // The container's frame is detached and destroyed here, so TearDown finds no frame for it.
    QfFrame* own = QfAtomicGetFrame(a);
    QfAtomicSetFrame(a, nullptr);
    QfFrameDestroy(own);
    EXPECT_NE(Frame({a}, 0x0000FF), nullptr);
    // The camera's frame is kept and put back afterwards, so teardown sees the camera as it was.
    QfFrame* eye = static_cast<QfFrame*>(camera_->object.object.parent);
    QfObjectSetFrame(&camera_->object, nullptr);
    EXPECT_NE(Frame({a}, 0x0000FF), nullptr);
    QfObjectSetFrame(&camera_->object, eye);
}

TEST_F(ParticleRenderTest, VertexAlphaContainersBlendWithTheirOwnFactorsAndRestoreTheEngines) {
    QfAtomic* a = Container(1, qfPARTICLEPOSITION | qfPARTICLECOLOR);
    ASSERT_NE(a, nullptr);
    QfParticleContainerData* data = QfParticleContainerGetData(a);
    // The engine's blend states at creation; after the draw the engine holds them again.
    EXPECT_EQ(data->srcBlend, 5);  // the engine's at creation
    EXPECT_EQ(data->destBlend, 6);
    // With vertex alpha on, the container's own ONE / ONE factors add its colour to what is
    // already there.
    data->vertexAlpha = 1;
    data->srcBlend = D3DBLEND_ONE;
    data->destBlend = D3DBLEND_ONE;
    Array<QfVector3>(a, qfPARTICLEPOSITION)[0] = {0, 0, 5};
    Array<QfRGBA>(a, qfPARTICLECOLOR)[0] = {255, 0, 0, 128};
    QfParticleContainerUnlock(a);
    QfParticleContainerSetActiveCount(a, 1);
    const qfd3d9::Image* image = Frame({a}, 0x000080);
    ASSERT_NE(image, nullptr);
    // FF0000 + 000080 = FF0080.
    EXPECT_EQ(Pixel(image, 160, 120), 0xFF0080u);  // added to the background
    uint32_t src = 0;
    uint32_t dest = 0;
    // After the frame the engine's blend factors are 5 and 6 again. The vertex-alpha flag,
    // however, follows the container and reads 1.
    QfD3D9DeviceRenderStateGet(qfRSSRCBLEND, &src);
    QfD3D9DeviceRenderStateGet(qfRSDESTBLEND, &dest);
    EXPECT_EQ(src, 5u);
    EXPECT_EQ(dest, 6u);
    EXPECT_EQ(QfD3D9VertexAlphaGet(), 1);

    // With vertex alpha off, the alpha of 128 no longer counts and the particle covers the
    // background.
    data->vertexAlpha = 0;
    const qfd3d9::Image* opaque = Frame({a}, 0x000080);
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(Pixel(opaque, 160, 120), 0xFF0000u);
    EXPECT_EQ(QfD3D9VertexAlphaGet(), 0);
}

// (The engine's stop releases it: teardown finds no index buffer alive.)
TEST_F(ParticleRenderTest, TheSharedIndexBufferGrowsForALargerContainer) {
    // Counting the index buffers alive first lets the check below ignore any the fixture made.
    const int live = qfd3d9::LiveObjects(qfd3d9::ObjectKind::IndexBuffer);
    ASSERT_NE(Container(10, qfPARTICLEPOSITION), nullptr);
    int32_t quads = 0;
    ASSERT_NE(QfParticleD3D9QuadIndices(&quads), nullptr);
    EXPECT_EQ(quads, 10);
    // A smaller container keeps the 10-quad buffer; it is not shrunk.
    ASSERT_NE(Container(5, qfPARTICLEPOSITION), nullptr);
    QfParticleD3D9QuadIndices(&quads);
    EXPECT_EQ(quads, 10);
    ASSERT_NE(Container(300, qfPARTICLEPOSITION), nullptr);
    QfParticleD3D9QuadIndices(&quads);
    // Growing to 300 replaces the buffer: the live count is one above the start, not two.
    EXPECT_EQ(quads, 300);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::IndexBuffer), live + 1);
}

TEST_F(ParticleRenderTest, AFailedVertexLockDrawsNothing) {
    QfAtomic* a = Container(1, qfPARTICLEPOSITION);
    ASSERT_NE(a, nullptr);
    Array<QfVector3>(a, qfPARTICLEPOSITION)[0] = {0, 0, 5};
    QfParticleContainerUnlock(a);
    QfParticleContainerSetActiveCount(a, 1);
    // Vertex buffer locks fail with D3DERR_INVALIDCALL until FaultClearAll.
    qfd3d9::FaultInject("IDirect3DVertexBuffer9::Lock", D3DERR_INVALIDCALL);
    LogFrom(true);
    const qfd3d9::Image* image = Frame({a}, 0x808080);
    qfd3d9::FaultClearAll();
    ASSERT_NE(image, nullptr);
    // No buffer is recorded for the failed draw and no draw call follows, so the grey background
    // shows through.
    EXPECT_EQ(D3D(a)->buffer, nullptr);
    EXPECT_EQ(qfd3d9::CallLogCount("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(Pixel(image, 160, 120), 0x808080u);
    // The next frame draws again.
    const qfd3d9::Image* again = Frame({a}, 0x808080);
    ASSERT_NE(again, nullptr);
    // With the fault cleared the particle draws again, black on grey.
    EXPECT_EQ(Pixel(again, 160, 120), 0x000000u);
}

// A container the index buffer cannot grow for is refused; the smaller
// buffer stays and the containers made before it still draw.
TEST_F(ParticleRenderTest, AFailedIndexBufferGrowthKeepsTheSmallerOne) {
    QfAtomic* a = Container(1, qfPARTICLEPOSITION);
    ASSERT_NE(a, nullptr);
    Array<QfVector3>(a, qfPARTICLEPOSITION)[0] = {0, 0, 5};
    QfParticleContainerUnlock(a);
    QfParticleContainerSetActiveCount(a, 1);
    // CreateIndexBuffer fails until cleared, so the 300-particle container, which needs a larger
    // buffer, is refused.
    qfd3d9::FaultInject("IDirect3DDevice9::CreateIndexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(QfParticleContainerCreate(300, qfPARTICLEPOSITION, 0), nullptr);
    qfd3d9::FaultClearAll();
    int32_t quads = 0;
    // The 1-quad buffer made for container a is still in place.
    EXPECT_NE(QfParticleD3D9QuadIndices(&quads), nullptr);
    EXPECT_EQ(quads, 1);
    const qfd3d9::Image* image = Frame({a}, 0x808080);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixel(image, 160, 120), 0x000000u);
}

// Clipping on, normals not renormalised, flat shading unless a particle has
// four colours, and the engine's shading back for whatever draws next.
TEST_F(ParticleRenderTest, DrawsSetClippingAndShadingAndRestoreTheShadeMode) {
    // Position only, four colours per particle, and one colour per particle.
    const uint32_t kinds[3] = {qfPARTICLEPOSITION, qfPARTICLEPOSITION | qfPARTICLEVERTEXCOLORS,
                               qfPARTICLEPOSITION | qfPARTICLECOLOR};
    std::vector<QfAtomic*> drawn;
    for (uint32_t flags : kinds) {
        QfAtomic* a = Container(1, flags);
        ASSERT_NE(a, nullptr);
        Array<QfVector3>(a, qfPARTICLEPOSITION)[0] = {0, 0, 5};
        QfParticleContainerUnlock(a);
        QfParticleContainerSetActiveCount(a, 1);
        drawn.push_back(a);
    }
    ASSERT_NE(Frame(), nullptr);
    // The engine's states are set against what particles use (clipping off, renormalising on,
    // Gouraud shading). The flush sends them before the logged frame.
    QfD3D9RenderStateSet(D3DRS_CLIPPING, FALSE);
    QfD3D9RenderStateSet(D3DRS_NORMALIZENORMALS, TRUE);
    QfD3D9RenderStateSet(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    QfD3D9RenderStateFlush();
    LogFrom(true);
    ASSERT_NE(Frame(drawn), nullptr);
    // Flat for one colour or none; Gouraud for four colours per particle, whose corners can
    // differ.
    const uint32_t shading[3] = {D3DSHADE_FLAT, D3DSHADE_GOURAUD, D3DSHADE_FLAT};
    for (size_t k = 0; k < 3; ++k) {
        std::map<uint32_t, uint32_t> states = StatesAtDraw(k);
        EXPECT_EQ(states[D3DRS_CLIPPING], 1u) << k;
        // count confirms renormalisation was actually sent before the draw, since operator[] alone
        // yields 0 for a state never sent.
        EXPECT_EQ(states.count(D3DRS_NORMALIZENORMALS), 1u) << k;
        EXPECT_EQ(states[D3DRS_NORMALIZENORMALS], 0u) << k;
        EXPECT_EQ(states[D3DRS_SHADEMODE], shading[k]) << k;
    }
}

}  // namespace
}  // namespace qfd3d9test
