/*
 * Tests the scene light plug-in over the SceneEngine fixture: defaults from creation, the grey
 * test, the cone angle through the table-driven arc cosine, and the light chunk reader. Stream
 * tests build bytes with the scene writers, or by hand with ChunkWriter. They read the bytes back
 * through Read, which finds the light chunk and hands its body to QfLightStreamRead. Each light a
 * test creates or reads is destroyed before the test ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/maths/vector.h"
#include "graphics/plugins/scene/light.h"
#include "tests/graphics/plugins/scene_engine.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

using qfscene::Bytes;
using qfscene::ChunkWriter;

class LightTest : public qftest::SceneEngine {
protected:
    // Answers null when the bytes hold no light chunk, otherwise whatever QfLightStreamRead
    // answers for the body.
    static QfLight* Read(const Bytes& bytes) {
        return ReadChunk(bytes, qfCHUNKLIGHT, [](QfStream* s) { return QfLightStreamRead(s); });
    }
};

TEST_F(LightTest, CreateGivesTheDefaults) {
    // Set before creation because the test expects the new light's frame to be one behind this
    // counter, so 7 gives 6.
    QfEngine->lightingFrame = 7;
    QfLight* light = QfLightCreate(qfLIGHTSPOT);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->object.object.type, 3);
    EXPECT_EQ(QfLightGetType(light), qfLIGHTSPOT);
    EXPECT_EQ(QfLightGetFlags(light), 3);
    EXPECT_EQ(light->radius, 0.0f);
    EXPECT_EQ(light->color.alpha, 1.0f);
    EXPECT_EQ(light->minusCosAngle, 0.0f);
    EXPECT_EQ(light->lightFrame, 6);
    EXPECT_TRUE(QfLinkIsEmpty(&light->worldSectorsInLight));
    QfLightDestroy(light);
}

TEST_F(LightTest, GreyMeansRedGreenAndBlueEqual) {
    // Alpha plays no part in greyness: the black case with alpha 0.2 still counts as grey.
    struct Case {
        QfColorFloat color;
        bool grey;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f, 1}, true},  {{0.5f, 0.5f, 0.4f, 1}, false}, {{0.4f, 0.5f, 0.5f, 1}, false},
        {{0.5f, 0.4f, 0.5f, 1}, false}, {{0, 0, 0, 0.2f}, true},        {{1, 1, 1, 1}, true},
    };
    QfLight* light = QfLightCreate(qfLIGHTAMBIENT);
    for (const Case& c : cases) {
        // SetColor answers the light itself, and the next check expects alpha to come through
        // unchanged.
        ASSERT_EQ(QfLightSetColor(light, &c.color), light);
        EXPECT_EQ(QfLightIsGrey(light), c.grey) << c.color.red << " " << c.color.green << " " << c.color.blue;
        EXPECT_EQ(light->color.alpha, c.color.alpha);
    }
    QfLightDestroy(light);
}

TEST_F(LightTest, ConeAngleIsTheArcCosineOfMinusTheConeValue) {
    const float pi = 3.14159274f;
    struct Case {
        float coneValue;
        float angle;
    } exact[] = {{-1.0f, 0.0f}, {0.0f, 1.57079637f}, {1.0f, pi}, {-2.0f, 0.0f}, {2.0f, pi},
                 {1e-18f, 1.57079637f}, {-1e-18f, 1.57079637f}};
    // The angle is acos(-minusCosAngle): -1 gives 0, 0 gives pi/2 and 1 gives pi. Values past ±1
    // land on the end angles, and ±1e-18 still gives exactly pi/2.
    QfLight* light = QfLightCreate(qfLIGHTSPOT);
    for (const Case& c : exact) {
        light->minusCosAngle = c.coneValue;
        EXPECT_EQ(QfLightGetConeAngle(light), c.angle) << c.coneValue;
    }
    // Everywhere else within the table square root's error of std::acos.
    for (int i = -1000; i <= 1000; ++i) {
        const float x = static_cast<float>(i) / 1000.0f;
        // Stored negated, so the angle checked is acos(x) for x from -1 to 1 in steps of 0.001,
        // 2001 points in all.
        light->minusCosAngle = -x;
        EXPECT_NEAR(QfLightGetConeAngle(light), std::acos(static_cast<double>(x)), 2e-4) << x;
    }
    // Both sides of the 0.5 split, and tiny arguments beyond 2^-57.
    for (float x : {0.49999997f, 0.5f, -0.49999997f, -0.5f, 1e-10f, -1e-10f, 0.9999999f, -0.9999999f}) {
        // Calls QfLightArcCosine directly, so these points skip the negation that the cone value
        // goes through.
        EXPECT_NEAR(QfLightArcCosine(x), std::acos(static_cast<double>(x)), 2e-4) << x;
    }
    QfLightDestroy(light);
}

TEST_F(LightTest, ArcCosineBelowMinusAHalfCarriesPiLowBits) {
    // Where the table square root is exact, the rational approximation
    // lands on the correctly rounded angle only when the branch subtracts
    // from pi rounded down (its low bits come back through pio2_lo).
    struct Case {
        float x;
        float z;  // (1 + x) / 2, whose square root must be exact here
    } cases[] = {{-0.5f, 0.25f}, {-0.875f, 0.0625f}, {-0.96875f, 0.015625f}};
    for (const Case& c : cases) {
        // Guards the premise: with an exact square root, any mismatch below can only come from the
        // pi constant the branch uses.
        ASSERT_EQ(QfFastSqrt(c.z) * QfFastSqrt(c.z), c.z) << c.z;
        // Compared with the double result rounded to float, so the angle must be correctly rounded
        // in these cases.
        EXPECT_EQ(QfLightArcCosine(c.x), static_cast<float>(std::acos(static_cast<double>(c.x)))) << c.x;
    }
    EXPECT_EQ(QfLightArcCosine(-1.0f), 3.14159274f) << "minus one still gives pi rounded up";
}

TEST_F(LightTest, WriteReadWriteGivesEqualBytesAndAlphaStaysOne) {
    QfLight* light = QfLightCreate(qfLIGHTSPOTSOFT);
    // Alpha 0.1 is given here, but the light read back reports alpha 1.
    const QfColorFloat color{0.25f, 0.5f, 0.75f, 0.1f};
    QfLightSetColor(light, &color);
    light->radius = 12.5f;
    light->minusCosAngle = -0.8f;
    // Flags are set on the object directly so that the written flags word carries 0x01.
    light->object.object.flags = 0x01;
    ChunkWriter first;
    ASSERT_TRUE(qfscene::WriteLight(first, light));
    QfLightDestroy(light);
    QfLight* read = Read(first.bytes());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(QfLightGetType(read), qfLIGHTSPOTSOFT);
    EXPECT_EQ(QfLightGetFlags(read), 0x01);
    EXPECT_EQ(read->radius, 12.5f);
    EXPECT_EQ(read->color.green, 0.5f);
    EXPECT_EQ(read->color.alpha, 1.0f);
    EXPECT_EQ(read->minusCosAngle, -0.8f);
    // 0.25, 0.5 and 0.75 differ, so the read colour is not grey.
    EXPECT_FALSE(QfLightIsGrey(read));
    ChunkWriter second;
    ASSERT_TRUE(qfscene::WriteLight(second, read));
    // A second write of the read light must match byte for byte, so every written field survives
    // the round trip.
    EXPECT_EQ(second.bytes(), first.bytes());
    QfLightDestroy(read);
}

TEST_F(LightTest, HighBytesOfFlagsAndTypeAreIgnored) {
    ChunkWriter out;
    // The light is built by hand: a struct chunk of five floats and two 16-bit words, then an
    // empty extension chunk.
    out.Begin(qfCHUNKLIGHT).Begin(qfCHUNKSTRUCT);
    // 0x1202 reads back as flags 0x02 and 0x3481 as type 0x81, so only the low byte of each word
    // counts; the three equal 0.5 values make the light grey.
    out.F32(1).F32(0.5f).F32(0.5f).F32(0.5f).F32(0).U16(0x1202).U16(0x3481);
    out.End().Begin(qfCHUNKEXTENSION).End().End();
    QfLight* read = Read(out.bytes());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(QfLightGetType(read), 0x81);
    EXPECT_EQ(QfLightGetFlags(read), 0x02);
    EXPECT_TRUE(QfLightIsGrey(read));
    QfLightDestroy(read);
}

TEST_F(LightTest, ReadsSurviveEveryCutAndFailingAllocation) {
    QfLight* light = QfLightCreate(qfLIGHTPOINT);
    ChunkWriter out;
    ASSERT_TRUE(qfscene::WriteLight(out, light));
    QfLightDestroy(light);
    // Each proper prefix of a default point light's bytes must give null, an error and no leak.
    SweepTruncations(out.bytes(), qfCHUNKLIGHT, [](QfStream* s) { return QfLightStreamRead(s); },
                     [](QfLight* l) { QfLightDestroy(l); });
    // Each failing allocation must fail the same way; the read that finally succeeds is returned
    // and freed here.
    QfLight* read = SweepReadFailures(out.bytes(), qfCHUNKLIGHT, [](QfStream* s) { return QfLightStreamRead(s); });
    ASSERT_NE(read, nullptr);
    QfLightDestroy(read);
}

// A light plug-in whose stream data fails to read.
class FailingLightExtensionTest : public LightTest {
protected:
    void RegisterMorePlugins() override {
        // Adds a light plug-in with id 0x7E0 and a stream reader for it that always fails.
        QfLightRegisterPlugin(4, 0x7E0, nullptr, nullptr, nullptr);
        QfPluginRegistryAddStream(&QfLightRegistry, 0x7E0, Fail, nullptr, nullptr);
    }
    // Records a stream read error and answers null, the way a failing reader reports.
    static QfStream* Fail(QfStream*, int32_t, void*, int32_t, int32_t) {
        QfErrorRecord(0, qfERRSTREAMREAD);
        return nullptr;
    }
};

TEST_F(FailingLightExtensionTest, FailingExtensionDestroysTheLight) {
    ChunkWriter out;
    // A valid light struct comes first, then an extension holding one 0x7E0 chunk, so the failing
    // reader runs after the light is built.
    out.Begin(qfCHUNKLIGHT).Begin(qfCHUNKSTRUCT).F32(1).F32(1).F32(1).F32(1).F32(0).U16(3).U16(1).End();
    out.Begin(qfCHUNKEXTENSION).Begin(0x7E0).U32(5).End().End().End();
    // The live block count must be the same after the failed read, so the light built before the
    // failure is freed.
    const int64_t live = QfCountingAllocator::live;
    EXPECT_EQ(Read(out.bytes()), nullptr);
    EXPECT_EQ(TakeError(), qfERRSTREAMREAD);
    EXPECT_EQ(QfCountingAllocator::live, live);
}

}  // namespace
