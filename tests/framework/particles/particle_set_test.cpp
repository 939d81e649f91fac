// Glowing particle sets as their two users make them: the teleporter's
// additive helix at the origin and a spark emitter's translucent burst
// placed where its bounding sphere goes. Each container holds the picture,
// the blending, the size and the frame its user asks for, and what a frame
// writes reaches the container's arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "framework/particles/particle_set.h"
#include "framework/teleporters/teleporter.h"
#include "framework/weapon/spark_emitter.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/scene/atomic.h"
#include "tests/framework/world/furniture_level.h"

namespace particle_set_test {

using frameworktest::FurnitureLevelTest;

class ParticleSetTest : public FurnitureLevelTest {};

// What one user's container must hold.
struct Expected {
    const char* user;
    std::int32_t count;
    std::int32_t srcBlend, destBlend;
    float size;
    QfVector3 place;
    std::uint8_t colour[4];
};

void ExpectSet(QfAtomic* container, QfFrame* frame, QfTexture* picture, const Expected& e) {
    SCOPED_TRACE(e.user);
    ASSERT_NE(container, nullptr);
    ASSERT_NE(frame, nullptr);
    const QfParticleContainerData* data = QfParticleContainerGetData(container);
    EXPECT_EQ(data->maxCount, e.count);
    EXPECT_EQ(data->activeCount, e.count);
    EXPECT_EQ(data->srcBlend, e.srcBlend);
    EXPECT_EQ(data->destBlend, e.destBlend);
    EXPECT_EQ(data->vertexAlpha, 1);
    EXPECT_EQ(data->constSize.x, e.size);
    EXPECT_EQ(data->constSize.y, e.size);
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(std::memcmp(data->constTexCoords, whole, sizeof whole), 0);
    EXPECT_EQ(data->changedSet & (qfPARTICLETEXCOORDS2 | qfPARTICLESIZE), qfPARTICLETEXCOORDS2 | qfPARTICLESIZE);
    // Positions and colours per particle, in arrays of their own.
    EXPECT_EQ(data->flags & qfPARTICLEPROPERTYMASK, qfPARTICLEPOSITION | qfPARTICLECOLOR);
    EXPECT_NE(data->flags & qfPARTICLESEPARATE, 0u);
    EXPECT_NE(data->flags & qfPARTICLECONSTTEXCOORDS2, 0u);
    QfGeometry* geometry = QfAtomicGetGeometry(container);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(QfMaterialListGetMaterial(&geometry->matList, 0)->texture, picture);
    EXPECT_EQ(QfAtomicGetFrame(container), frame);
    const QfVector3& at = QfFrameGetMatrix(frame)->pos;
    EXPECT_EQ(at.x, e.place.x);
    EXPECT_EQ(at.y, e.place.y);
    EXPECT_EQ(at.z, e.place.z);
    // The last particle as the last frame wrote it.
    QfParticleArray colours{};
    ASSERT_NE(QfParticleContainerLock(container, &colours, qfPARTICLECOLOR, 0), 0);
    const auto* last = static_cast<const std::uint8_t*>(colours.data) + (e.count - 1) * colours.stride;
    EXPECT_EQ(std::memcmp(last, e.colour, 4), 0);
    QfParticleContainerUnlock(container);
}

TEST_F(ParticleSetTest, EachUserGetsItsPictureBlendingSizeAndPlaceAndItsWrittenParticles) {
    auto* teleporter = new CTeleporter();
    ASSERT_EQ(teleporter->Setup(), 1);
    teleporter->m_P1 = QfVector3{1.0f, 0.0f, 2.0f};
    teleporter->m_Colour[0] = 10;  // a colour no default has
    teleporter->AnimateParticles(0.1f);
    ExpectSet(teleporter->m_Container, teleporter->m_Frame, teleporter->m_Texture,
              {"teleporter", 50, kParticleBlendOne, kParticleBlendOne, 0.05f, {0, 0, 0}, {10, 255, 255, 255}});
    QfParticleArray positions{};
    ASSERT_NE(QfParticleContainerLock(teleporter->m_Container, &positions, qfPARTICLEPOSITION, 0), 0);
    const auto* p49 = reinterpret_cast<const QfVector3*>(static_cast<const char*>(positions.data) + 49 * positions.stride);
    EXPECT_EQ(p49->x, teleporter->GetParticle(49).x);
    EXPECT_EQ(p49->y, teleporter->GetParticle(49).y);
    EXPECT_EQ(p49->z, teleporter->GetParticle(49).z);
    QfParticleContainerUnlock(teleporter->m_Container);
    teleporter->Release();
    delete teleporter;

    CSparkEmitter sparks;
    ASSERT_EQ(sparks.Init(2.0f, 224, 16, 16), 1);
    sparks.Emit(QfVector3{0.0f, 1.0f, 0.0f});
    sparks.Update(0.01f);  // 9.6 particles due: all 8 live from the next frame
    sparks.Update(0.01f);
    ExpectSet(sparks.m_Container, sparks.m_Frame, sparks.m_Texture,
              {"sparks", 8, kParticleBlendSourceAlpha, kParticleBlendInverseSourceAlpha, 2.8f, {150.0f, 30.97f, -776.0f},
               {224, 16, 16, 192}});
    sparks.Release();
    EXPECT_EQ(sparks.m_Container, nullptr);
    EXPECT_EQ(sparks.m_Frame, nullptr);
}

}  // namespace particle_set_test
