// Spark emitters on the game's engine with the particle plug-in: the
// container an emitter makes (or the message when its picture is missing),
// how a burst falls and comes alive 960 particles a second into the
// container's arrays, its two seconds of life, and time steps no frame has.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "framework/weapon/spark_emitter.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/particles/particle_container.h"
#include "graphics/plugins/scene/atomic.h"
#include "tests/framework/world/world_engine.h"
#include "tools/framework_content/framework_pictures.h"

namespace {

// Fixture on the world engine. TearDown runs ReleaseSparks before the base class tears down, so
// emitters that CreateSparks placed in the global rings are freed while the engine is still up.
class SparkEmitterTest : public frameworktest::WorldEngineTest {
protected:
    void TearDown() override {
        ReleaseSparks();
        WorldEngineTest::TearDown();
    }
    void WriteParticlePicture() {
        std::filesystem::create_directories("models/textures");
        // Init loads this file; the first test shows that without it Init returns 0, reports the
        // missing picture and leaves no container.
        ASSERT_TRUE(qfcontent::WriteParticlePng("models/textures/particle.png"));
    }
    // Particle i's entry of the container's property array.
    template <typename T>
    static T& Entry(QfAtomic* container, std::uint32_t property, int i) {
        QfParticleArray array{};
        EXPECT_EQ(QfParticleContainerLock(container, &array, property, 0), 1);
        // The lock must report 1. The entry is found by a byte offset of i times the array's
        // stride. For example, particle 2's colour is read at data + 2 * stride.
        return *reinterpret_cast<T*>(static_cast<char*>(array.data) + i * array.stride);
    }
};

TEST_F(SparkEmitterTest, WithoutItsPictureAnEmitterSaysSoAndStaysIdle) {
    CSparkEmitter emitter;
    EXPECT_EQ(emitter.Init(0.01f, 224, 16, 16), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Texture file 'PARTICLE.PNG' not found\nPlease check your data"});
    EXPECT_EQ(emitter.m_Container, nullptr);
    // An emitter whose Init failed still accepts Emit, Update and Render, and no particle becomes
    // live.
    emitter.Emit({1, 2, 3});
    emitter.Update(0.1f);
    emitter.Render();
    EXPECT_EQ(emitter.m_LiveCount, 0);
    emitter.Release();
}

TEST_F(SparkEmitterTest, TheContainerDrawsEightTexturedParticlesOfTheEmittersColourAndSize) {
    WriteParticlePicture();
    CSparkEmitter emitter;
    ASSERT_EQ(emitter.Init(0.01f, 224, 16, 16), 1);
    EXPECT_TRUE(Messages().empty());
    QfParticleContainerData* data = QfParticleContainerGetData(emitter.m_Container);
    ASSERT_NE(data, nullptr);
    // The container holds eight particles, and all eight are active from the start.
    EXPECT_EQ(data->maxCount, 8);
    EXPECT_EQ(data->activeCount, 8);
    EXPECT_EQ(data->vertexAlpha, 1);
    EXPECT_EQ(data->srcBlend, 5);
    EXPECT_EQ(data->destBlend, 6);
    // The size is 1.4 times the scale given to Init, so 1.4 * 0.01 = 0.014 on both axes.
    EXPECT_FLOAT_EQ(data->constSize.x, 1.4f * 0.01f);
    EXPECT_FLOAT_EQ(data->constSize.y, 1.4f * 0.01f);
    EXPECT_EQ(data->constTexCoords[2], 1.0f);
    EXPECT_NE(data->changedSet & qfPARTICLESIZE, 0u);
    QfGeometry* geometry = QfAtomicGetGeometry(emitter.m_Container);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(QfMaterialListGetMaterial(&geometry->matList, 0)->texture, emitter.m_Texture);
    const QfVector3& place = QfFrameGetMatrix(emitter.m_Frame)->pos;
    EXPECT_FLOAT_EQ(place.y, 30.97f);
    EXPECT_FLOAT_EQ(place.z, -776.0f);
    // The colour is the three values passed to Init, with alpha 192.
    const std::uint8_t colour[4] = {224, 16, 16, 192};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(emitter.m_Colour[c], colour[c]);
    emitter.Release();
    // Release sets the container and texture pointers back to null.
    EXPECT_EQ(emitter.m_Container, nullptr);
    EXPECT_EQ(emitter.m_Texture, nullptr);
}

TEST_F(SparkEmitterTest, ABurstComesAlive960ParticlesASecondFallsAndStopsAfterTwoSeconds) {
    WriteParticlePicture();
    CSparkEmitter emitter;
    ASSERT_EQ(emitter.Init(0.01f, 144, 144, 144), 1);
    emitter.Emit({1, 2, 3});
    // Setting a known velocity on particle 0 lets the next steps be checked by hand.
    emitter.m_Particles[0].velocity = QfVector3{1.0f, 2.0f, 0.0f};
    // No particle is live in the first step; 3.84 have come by its end.
    emitter.Update(0.004f);
    // At 960 particles a second, 0.004 s gives 3.84, and 3 particles are counted live.
    EXPECT_EQ(emitter.m_LiveCount, 3);
    EXPECT_EQ(emitter.m_Particles[0].position.x, 1.0f);
    // The next step moves the three: gravity first, then the move with the
    // new velocity, written into the container with the emitter's colour.
    emitter.Update(0.004f);
    // After 0.008 s in total, 960 * 0.008 = 7.68, so 7 particles are live.
    EXPECT_EQ(emitter.m_LiveCount, 7);
    // Gravity is -294 times the scale, here -2.94. That makes vy = 2 - 0.01176 = 1.98824.
    const float vy = 2.0f + 0.004f * (-294.0f * 0.01f);
    EXPECT_FLOAT_EQ(emitter.m_Particles[0].velocity.y, vy);
    EXPECT_FLOAT_EQ(emitter.m_Particles[0].position.y, 2.0f + 0.004f * vy);
    // Gravity does not touch the x velocity, so x moves by 1 * 0.004 to 1.004.
    EXPECT_FLOAT_EQ(emitter.m_Particles[0].position.x, 1.0f + 0.004f);
    const QfVector3& written = Entry<QfVector3>(emitter.m_Container, qfPARTICLEPOSITION, 0);
    EXPECT_FLOAT_EQ(written.y, emitter.m_Particles[0].position.y);
    // Byte 0 of particle 2's colour entry is the red value, 144.
    EXPECT_EQ(Entry<std::uint8_t>(emitter.m_Container, qfPARTICLECOLOR, 2), 144);
    // Particle 3 becomes live only at the end of the second step, so it is still at its emitted
    // height, y = 2.
    EXPECT_EQ(emitter.m_Particles[3].position.y, 2.0f) << "not live in that step";
    emitter.Update(0.01f);
    // After 0.018 s, 960 * 0.018 = 17.28, but the count stops at the eight particles.
    EXPECT_EQ(emitter.m_LiveCount, 8);
    emitter.Render();
    // The two-second life takes about 200 steps of 0.01 s, and the loop stops early once the
    // emitter is idle.
    for (int i = 0; i < 200 && emitter.IsLive(); ++i) emitter.Update(0.01f);
    EXPECT_FALSE(emitter.IsLive());
    const float y = emitter.m_Particles[5].position.y;
    emitter.Update(0.01f);
    EXPECT_EQ(emitter.m_Particles[5].position.y, y) << "an idle emitter no longer moves";
    emitter.Release();
}

TEST_F(SparkEmitterTest, AStepNoFrameHasLeavesTheLiveCountWithinTheEightParticles) {
    WriteParticlePicture();
    // The steps are a huge value, NaN and a huge negative value. The count must stay between 0 and
    // 8 for each of them.
    const float steps[] = {1e30f, std::numeric_limits<float>::quiet_NaN(), -1e30f};
    for (float step : steps) {
        CSparkEmitter emitter;
        ASSERT_EQ(emitter.Init(0.01f, 144, 144, 144), 1);
        emitter.Emit({0, 0, 0});
        emitter.Update(step);
        EXPECT_GE(emitter.m_LiveCount, 0) << step;
        EXPECT_LE(emitter.m_LiveCount, 8) << step;
        emitter.Release();
    }
}

TEST_F(SparkEmitterTest, TheRingsFillOnceWithEmittersFiredAtTheOriginAndGoAtShutDown) {
    WriteParticlePicture();
    CreateSparks(0.01f);
    CSparkEmitter* first = gHitSparks[0];
    CreateSparks(0.01f);
    // A second call to CreateSparks keeps every slot already made rather than replacing it.
    EXPECT_EQ(gHitSparks[0], first) << "filled slots are kept";
    for (int i = 0; i < kSparkRingSize; ++i) {
        ASSERT_NE(gHitSparks[i], nullptr);
        ASSERT_NE(gWorldSparks[i], nullptr);
        EXPECT_TRUE(gHitSparks[i]->IsLive());
        // Hit sparks are given red 224, and world sparks are given grey 144.
        EXPECT_EQ(gHitSparks[i]->m_Colour[0], 224);
        EXPECT_EQ(gWorldSparks[i]->m_Colour[1], 144);
        EXPECT_EQ(gWorldSparks[i]->m_Particles[0].position.y, 0.0f);
    }
    UpdateSparks(0.01f);
    RenderSparks();
    // One 0.01 s step would bring 9.6 particles, so the count is capped at 8.
    EXPECT_EQ(gHitSparks[0]->m_LiveCount, 8);
    ReleaseSparks();
    // ReleaseSparks sets every slot back to null, so a later CreateSparks fills the rings again.
    for (int i = 0; i < kSparkRingSize; ++i) EXPECT_EQ(gHitSparks[i], nullptr);
}

}  // namespace
