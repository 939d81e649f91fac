/*
 * Checks the processor layer of the Direct3D 9 driver: how CPUID words become feature flags, how
 * those flags pick one of three transform kernel sets, and that each set transforms points and
 * vectors like a double-precision reference. The kernel tests run once per set through a
 * parameterised fixture that fills a seeded random matrix, with junk in its flag and padding
 * words, and 37 random points. Arrays, single elements, in-place calls, an unaligned matrix and a
 * zero count are compared bit for bit between paths. Separate tests cover the x87 matrix multiply
 * and the x87 control-word set, reapply and restore sequence.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/d3d9/device/processor.h"
#include "graphics/d3d9/device/transform_kernels.h"
#include "tests/graphics/core/reference_maths.h"

namespace {

// Bit masks of CPUID feature words: MMX, SSE and SSE2 are bits 23, 25 and 26 of leaf 1's EDX, and
// 3DNow! is bit 31 of extended leaf 0x80000001's EDX.
constexpr uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26, k3DNow = 1u << 31;

// ---- features and selection ----

struct CpuidCase {
    const char* name;
    // Four words, as the cases below use them: the highest standard leaf, the leaf-1 feature bits,
    // the highest extended leaf and the extended feature bits. A highest standard leaf of 0 clears
    // every flag, and a highest extended leaf below 0x80000001 hides the 3DNow! bit.
    QfD3D9CpuidWords words;
    QfD3D9CpuFlags expected;
};

class CpuFeatures : public ::testing::TestWithParam<CpuidCase> {};

TEST_P(CpuFeatures, FlagsComeFromTheCpuidWords) {
    const QfD3D9CpuFlags f = QfD3D9CpuFlagsFromCpuid(GetParam().words);
    EXPECT_EQ(f.mmx, GetParam().expected.mmx);
    EXPECT_EQ(f.sse, GetParam().expected.sse);
    EXPECT_EQ(f.sse2, GetParam().expected.sse2);
    EXPECT_EQ(f.amd3DNow, GetParam().expected.amd3DNow);
}

// In Sse2BitAloneCountsAsSse only the SSE2 bit is set, yet sse comes back 1 while mmx stays 0, so
// the conversion treats SSE2 as implying SSE but not MMX.
INSTANTIATE_TEST_SUITE_P(
    Words, CpuFeatures,
    ::testing::Values(
        CpuidCase{"NoCpuid", {0, kMmx | kSse | kSse2, 0x80000001u, k3DNow}, {0, 0, 0, 0}},
        CpuidCase{"MmxOnly", {1, kMmx, 0x80000000u, 0}, {1, 0, 0, 0}},
        CpuidCase{"SseOnly", {1, kMmx | kSse, 0x80000000u, 0}, {1, 1, 0, 0}},
        CpuidCase{"Sse2BitAloneCountsAsSse", {1, kSse2, 0x80000000u, 0}, {0, 1, 1, 0}},
        CpuidCase{"ThreeDNow", {1, kMmx, 0x80000001u, k3DNow}, {1, 0, 0, 1}},
        CpuidCase{"ExtendedLeafMissing", {1, kMmx, 0x80000000u, k3DNow}, {1, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct KernelChoiceCase {
    const char* name;
    QfD3D9CpuFlags flags;
    QfD3D9KernelSet expected;
};

class KernelChoice : public ::testing::TestWithParam<KernelChoiceCase> {};

TEST_P(KernelChoice, TheSetFollowsTheFeatures) {
    EXPECT_EQ(QfD3D9KernelSetChoose(GetParam().flags), GetParam().expected);
}

// The SSE2 set is chosen only when SSE2 is present and 3DNow! is not; with 3DNow! the SSE set wins
// even over SSE2, and without SSE the x87 set is used whatever else is present.
INSTANTIATE_TEST_SUITE_P(
    Flags, KernelChoice,
    ::testing::Values(KernelChoiceCase{"Sse2", {1, 1, 1, 0}, QfD3D9KernelSet::sse2},
                      KernelChoiceCase{"Sse2With3DNow", {1, 1, 1, 1}, QfD3D9KernelSet::sse},
                      KernelChoiceCase{"SseOnly", {1, 1, 0, 0}, QfD3D9KernelSet::sse},
                      KernelChoiceCase{"SseWith3DNow", {1, 1, 0, 1}, QfD3D9KernelSet::sse},
                      KernelChoiceCase{"NoSse", {1, 0, 0, 0}, QfD3D9KernelSet::x87},
                      KernelChoiceCase{"Only3DNow", {1, 0, 0, 1}, QfD3D9KernelSet::x87}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Processor, ThisProcessorReportsSseAndSse2) {
    // Every x86-64 processor has both.
    EXPECT_EQ(QfD3D9CpuHasSSE(), 1);
    EXPECT_EQ(QfD3D9CpuHasSSE2(), 1);
    // MMX is also part of the x86-64 baseline, so it is expected here too.
    EXPECT_EQ(QfD3D9CpuHasMMX(), 1);
}

// ---- kernels ----

struct KernelCase {
    const char* name;
    QfD3D9KernelSet set;
};

class Kernels : public ::testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override {
        // A fixed seed makes the matrix and points the same on every run, so a failure repeats.
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> value(-100.0f, 100.0f);
        // Matrix entries are drawn from [-100, 100) and divided by 10, giving [-10, 10), smaller
        // than the point coordinates.
        for (float* f : {&matrix_.right.x, &matrix_.right.y, &matrix_.right.z, &matrix_.up.x, &matrix_.up.y,
                         &matrix_.up.z, &matrix_.at.x, &matrix_.at.y, &matrix_.at.z, &matrix_.pos.x,
                         &matrix_.pos.y, &matrix_.pos.z}) {
            *f = value(random) / 10.0f;
        }
        // Junk in the flag and spare words: a NaN pattern and all ones.
        matrix_.flags = 0x7FC00001u;
        matrix_.pad1 = 0xFFFFFFFFu;
        matrix_.pad2 = 0xFF800000u;
        matrix_.pad3 = 0x12345678u;
        // 37 is not a multiple of 2 or 4, so an array kernel that handles elements in groups also
        // meets a remainder.
        points_.resize(37);
        for (QfVector3& p : points_) p = {value(random), value(random), value(random)};
    }

    // Double-precision reference, with a tolerance scaled by the magnitudes.
    void ExpectClose(const QfVector3& got, const QfVector3& in, bool point) const {
        // Ref is indexed [row][column]: rows 0 to 2 are right, up and at, and row 3 is the
        // position, which only a point adds.
        const qftest::Ref r = qftest::ToRef(matrix_);
        const double v[3] = {in.x, in.y, in.z};
        const float out[3] = {got.x, got.y, got.z};
        for (int j = 0; j < 3; ++j) {
            double sum = point ? r[3][j] : 0.0;
            double scale = point ? std::fabs(r[3][j]) : 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += v[k] * r[k][j];
                scale += std::fabs(v[k] * r[k][j]);
            }
            // The tolerance is about three float epsilons times the sum of the absolute terms;
            // terms whose magnitudes add to 500 allow an error of 2e-4. The 1e-30 keeps the bound
            // above zero when every term is zero.
            EXPECT_NEAR(out[j], sum, 4e-7 * scale + 1e-30) << "component " << j;
        }
    }

    const QfD3D9TransformKernels& K() const { return QfD3D9KernelSetKernels(GetParam().set); }

    QfMatrix matrix_{};
    std::vector<QfVector3> points_;
};

TEST_P(Kernels, ArraysAgreeWithTheReferenceInPlaceAndApart) {
    for (bool point : {true, false}) {
        std::vector<QfVector3> out(points_.size());
        auto many = point ? K().points : K().vectors;
        // The array kernels return their output pointer, which must equal out.data().
        EXPECT_EQ(many(out.data(), points_.data(), static_cast<int32_t>(points_.size()), &matrix_), out.data());
        for (size_t i = 0; i < points_.size(); ++i) ExpectClose(out[i], points_[i], point);
        std::vector<QfVector3> inPlace = points_;
        // In place, each element's input is overwritten by its own output, so this must match the
        // separate output bit for bit; a kernel that wrote a component before reading all three
        // inputs would differ here.
        many(inPlace.data(), inPlace.data(), static_cast<int32_t>(inPlace.size()), &matrix_);
        EXPECT_EQ(std::memcmp(inPlace.data(), out.data(), out.size() * sizeof(QfVector3)), 0);
    }
}

TEST_P(Kernels, SingleElementsAgreeWithTheArrays) {
    for (bool point : {true, false}) {
        std::vector<QfVector3> many(points_.size());
        (point ? K().points : K().vectors)(many.data(), points_.data(), static_cast<int32_t>(points_.size()),
                                           &matrix_);
        for (size_t i = 0; i < points_.size(); ++i) {
            QfVector3 one = points_[i];
            (point ? K().point : K().vector)(&one, &one, &matrix_);
            // Bitwise equality, not a tolerance: the single-element and array kernels of one set
            // must round identically.
            EXPECT_EQ(std::memcmp(&one, &many[i], sizeof(one)), 0) << i;
        }
    }
}

TEST_P(Kernels, AnUnalignedMatrixGivesTheSameResults) {
    alignas(16) unsigned char storage[sizeof(QfMatrix) + 16];
    // storage is 16-byte aligned, so adding 4 puts the matrix at an address 4 past a 16-byte
    // boundary.
    auto* unaligned = reinterpret_cast<QfMatrix*>(storage + 4);
    std::memcpy(static_cast<void*>(unaligned), &matrix_, sizeof(QfMatrix));
    std::vector<QfVector3> a(points_.size()), b(points_.size());
    K().points(a.data(), points_.data(), static_cast<int32_t>(points_.size()), &matrix_);
    K().points(b.data(), points_.data(), static_cast<int32_t>(points_.size()), unaligned);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(QfVector3)), 0);
}

TEST_P(Kernels, ACountOfZeroWritesNothing) {
    QfVector3 out = {1.0f, 2.0f, 3.0f};
    // With a count of zero nothing is written; out still holds its start values, checked in x and
    // z.
    K().points(&out, points_.data(), 0, &matrix_);
    K().vectors(&out, points_.data(), 0, &matrix_);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.z, 3.0f);
}

TEST_P(Kernels, TheFlagWordDoesNotChangeTheResult) {
    QfVector3 a{}, b{};
    K().point(&a, &points_[0], &matrix_);
    // The first call saw the junk flag word set in SetUp; clearing it must give the same bits.
    matrix_.flags = 0;
    K().point(&b, &points_[0], &matrix_);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}

INSTANTIATE_TEST_SUITE_P(Sets, Kernels,
                         ::testing::Values(KernelCase{"X87", QfD3D9KernelSet::x87},
                                           KernelCase{"Sse", QfD3D9KernelSet::sse},
                                           KernelCase{"Sse2", QfD3D9KernelSet::sse2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MatrixMultiplyX87, AgreesWithTheReferenceAndLeavesFlagsAlone) {
    // FromRef takes the four rows and the flag word; a's padding gets junk too.
    QfMatrix a = qftest::FromRef({{{1, 2, 3}, {0, 1, 0}, {-1, 0, 2}, {5, 6, 7}}}, 0xABCu);
    QfMatrix b = qftest::FromRef({{{0.5, 0, 0}, {0, 2, 1}, {0, -1, 3}, {1, 2, 3}}}, 0x123u);
    a.pad1 = 0x55u;
    const qftest::Ref want = qftest::Mul(qftest::ToRef(a), qftest::ToRef(b));
    QfMatrix out{};
    out.flags = 0x777u;
    out.pad3 = 0x999u;
    // out's flags and pad3 are set beforehand so the checks below show the multiply writes only
    // the twelve matrix components.
    QfMatrixMultiplyX87(&out, &a, &b);
    const qftest::Ref got = qftest::ToRef(out);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-5) << i << "," << j;
    }
    EXPECT_EQ(out.flags, 0x777u);
    EXPECT_EQ(out.pad3, 0x999u);
    // Out may be one of the operands.
    QfMatrixMultiplyX87(&a, &a, &b);
    // Only right and pos are compared with the separate result; a.flags keeps its own value
    // because the multiply leaves the flag word of its output untouched.
    EXPECT_EQ(std::memcmp(&a.right, &out.right, sizeof(QfVector3)), 0);
    EXPECT_EQ(std::memcmp(&a.pos, &out.pos, sizeof(QfVector3)), 0);
    EXPECT_EQ(a.flags, 0xABCu);
}

TEST(MatrixMultiplyX87, TheRotationRowsDoNotReadTheSecondPosition) {
    // Only the last row adds b's position: an infinite or NaN position must
    // not reach right, up and at.
    const QfMatrix a = qftest::FromRef({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}, 0u);
    const float inf = std::numeric_limits<float>::infinity();
    QfMatrix b = qftest::FromRef({{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}}}, 0u);
    // If the rotation rows weighted b's position by zero, 0 times infinity would put NaN there;
    // exact values show the position row is kept apart.
    b.pos = QfVector3{inf, std::numeric_limits<float>::quiet_NaN(), -inf};
    QfMatrix out{};
    QfMatrixMultiplyX87(&out, &a, &b);
    EXPECT_EQ(out.right.x, 2.0f);
    EXPECT_EQ(out.up.y, 2.0f);
    EXPECT_EQ(out.at.z, 2.0f);
    EXPECT_EQ(out.at.x, 0.0f);
    // a's position is zero, so out's position is the rotated zero plus b's position, infinity in
    // x.
    EXPECT_EQ(out.pos.x, inf);
}

// ---- x87 mode ----

TEST(FpuMode, SetRoundsToSinglePrecisionAndRestoreGivesTheWordBack) {
    const uint16_t before = QfFpuControlWordGet();
    QfFpuModeSet();
    // Bits 8 and 9 of the x87 control word are the precision field, 00 meaning 24-bit single
    // precision; bits 0 to 5 are the exception masks, all expected set.
    EXPECT_EQ(QfFpuControlWordGet() & 0x0300, 0);
    EXPECT_EQ(QfFpuControlWordGet() & 0x003F, 0x003F);
    // volatile keeps the sum from being folded at compile time, so it runs under the control word
    // just set; 1 + 2^-30 needs 31 significant bits, more than 24.
    volatile long double one = 1.0L;
    volatile long double tiny = std::ldexp(1.0L, -30);
    const long double sum = one + tiny;
    EXPECT_EQ(sum, 1.0L) << "24-bit precision drops 2^-30";
    // Something else changes the word: Reapply restores the mode, not the save.
    QfFpuControlWordLoad(static_cast<uint16_t>(QfFpuControlWordGet() | 0x0300));
    QfFpuModeReapply();
    EXPECT_EQ(QfFpuControlWordGet() & 0x0300, 0);
    QfFpuModeRestore();
    // Restore gives back the word saved by Set, not the one loaded above.
    EXPECT_EQ(QfFpuControlWordGet(), before);
    const long double exact = one + tiny;
    // This relies on the saved word's precision holding at least 31 bits, so 2^-30 survives again.
    EXPECT_NE(exact, 1.0L);
}

}  // namespace
