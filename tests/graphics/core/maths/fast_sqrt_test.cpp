#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "graphics/core/engine/error.h"
#include "graphics/core/maths/fast_sqrt.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector.h"
#include "tests/graphics/core/started_engine.h"

namespace {

struct Tables {
    std::vector<std::int32_t> sqrt = std::vector<std::int32_t>(qfSQRTTABLEENTRIES);
    std::vector<std::int32_t> inv = std::vector<std::int32_t>(qfSQRTTABLEENTRIES);
    Tables() { QfSqrtTablesFill(sqrt.data(), inv.data()); }
};

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float FromBits(std::uint32_t b) { return std::bit_cast<float>(b); }

// The tables sample [1, 4) at 4096 points (steps of 2^-11 below 2, 2^-10
// above). At a sample, and at the sample scaled by any power of 4, the lookup
// gives the correctly rounded root: float sqrt is correctly rounded, and
// 1/sqrt is taken in double and rounded once to float.
TEST(FastSqrtTables, ExactAtEverySampleAndEveryEvenPowerOfTwo) {
    const Tables t;
    int checked = 0;
    for (int k = 0; k < 4096; ++k) {
        const float sample = k < 2048 ? FromBits(Bits(1.0f) + 0x1000u * k)
                                      : FromBits(Bits(2.0f) + 0x1000u * (k - 2048));
        for (int e : {-40, -6, -2, 0, 2, 8, 50}) {
            const float x = std::ldexp(sample, e);
            const float wantSqrt = std::sqrt(x);
            const float wantInv = static_cast<float>(1.0 / std::sqrt(static_cast<double>(x)));
            ASSERT_EQ(QfSqrtFromTable(t.sqrt.data(), x), wantSqrt) << "x = " << x;
            ASSERT_EQ(QfInvSqrtFromTable(t.inv.data(), x), wantInv) << "x = " << x;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 4096 * 7);
}

// The bit pattern is rounded to the nearest sample before the lookup: less
// than half a step above a sample reads that sample, half a step or more
// reads the next (across the exponent boundary too).
TEST(FastSqrtTables, LookupRoundsToTheNearestSample) {
    const Tables t;
    struct Case {
        std::uint32_t below, at; // bits that must read the same entry as 'at'
    };
    const Case cases[] = {
        {Bits(1.5f) + 0x7FFu, Bits(1.5f)},
        {Bits(1.5f) + 0x800u, Bits(1.5f) + 0x1000u},
        {Bits(3.0f) - 0x800u, Bits(3.0f)},
        {Bits(4.0f) - 1u, Bits(4.0f)},        // rounds up into the next exponent
        {Bits(2.0f) - 0x800u, Bits(2.0f)},
        {Bits(2.0f) - 0x801u, Bits(2.0f) - 0x1000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.below);
        EXPECT_EQ(QfSqrtFromTable(t.sqrt.data(), FromBits(c.below)), QfSqrtFromTable(t.sqrt.data(), FromBits(c.at)));
        EXPECT_EQ(QfInvSqrtFromTable(t.inv.data(), FromBits(c.below)),
                  QfInvSqrtFromTable(t.inv.data(), FromBits(c.at)));
    }
    EXPECT_EQ(QfSqrtFromTable(t.sqrt.data(), 0.0f), 0.0f);
    EXPECT_EQ(QfInvSqrtFromTable(t.inv.data(), 0.0f), 0.0f);
}

class FastSqrtEngineTest : public qftest::StartedEngine {};

// The engine's roots read the module's tables, which hold the same entries.
TEST_F(FastSqrtEngineTest, EngineRootsUseTheseTables) {
    const Tables t;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(1e-6f, 1e6f);
    for (int i = 0; i < 2000; ++i) {
        const float x = d(rng);
        ASSERT_EQ(QfFastSqrt(x), QfSqrtFromTable(t.sqrt.data(), x));
        ASSERT_EQ(QfFastInvSqrt(x), QfInvSqrtFromTable(t.inv.data(), x));
    }
}

// A zero vector is reported as core error 25, under the core's plug-in id.
TEST_F(FastSqrtEngineTest, ZeroVectorIsACoreError) {
    const QfVector3 zero{0, 0, 0};
    QfVector3 out{1, 1, 1};
    QfVector3Normalize(&out, &zero);
    QfError error{};
    QfErrorGet(&error);
    EXPECT_EQ(error.pluginId, qfPLUGINCORE);
    EXPECT_EQ(error.code, 25u);
    // The fast form checks nothing.
    EXPECT_EQ(QfVector3NormalizeFast(&out, &zero), 0.0f);
    QfErrorGet(&error);
    EXPECT_EQ(error.code, qfERRNONE);
}

// The default kernels sum in single precision in the written order:
// ((x right + y up) + z at) + position, for every component.
TEST_F(FastSqrtEngineTest, DefaultKernelsSumInTheWrittenOrder) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-1e4f, 1e4f);
    for (int i = 0; i < 500; ++i) {
        QfMatrix m{};
        m.right = {d(rng), d(rng), d(rng)};
        m.up = {d(rng), d(rng), d(rng)};
        m.at = {d(rng), d(rng), d(rng)};
        m.pos = {d(rng), d(rng), d(rng)};
        const QfVector3 in[2] = {{d(rng), d(rng), d(rng)}, {d(rng), d(rng), d(rng)}};
        QfVector3 points[2], vectors[2], one;
        QfVector3TransformPoints(points, in, 2, &m);
        QfVector3TransformVectors(vectors, in, 2, &m);
        for (int k = 0; k < 2; ++k) {
            const QfVector3& p = in[k];
            volatile float vx = p.x * m.right.x;
            vx = vx + p.y * m.up.x;
            vx = vx + p.z * m.at.x;
            volatile float vy = p.x * m.right.y;
            vy = vy + p.y * m.up.y;
            vy = vy + p.z * m.at.y;
            volatile float vz = p.x * m.right.z;
            vz = vz + p.y * m.up.z;
            vz = vz + p.z * m.at.z;
            ASSERT_EQ(vectors[k].x, vx);
            ASSERT_EQ(vectors[k].y, vy);
            ASSERT_EQ(vectors[k].z, vz);
            ASSERT_EQ(points[k].x, vx + m.pos.x);
            ASSERT_EQ(points[k].y, vy + m.pos.y);
            ASSERT_EQ(points[k].z, vz + m.pos.z);
        }
        QfVector3TransformPoint(&one, &in[1], &m);
        ASSERT_EQ(Bits(one.z), Bits(points[1].z));
        QfVector3TransformVector(&one, &in[1], &m);
        ASSERT_EQ(Bits(one.x), Bits(vectors[1].x));
    }
}

} // namespace
