/*
 * Tests the matrix module against double-precision reference maths, converting with ToRef and
 * FromRef and comparing with MaxDiff or bit for bit. The tests cover the record QfMatrixCreate
 * makes, the replaceable multiply kernel and how products combine flags, and the three combination
 * modes of each operation. They also cover inversion on general, translated and singular input,
 * QfMatrixOptimize and orthonormalisation. Flag words are checked after each step, both for the
 * bits set and the bits left alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "graphics/core/maths/matrix.h"
#include "tests/graphics/core/started_engine.h"
#include "tests/graphics/core/reference_maths.h"

namespace {

using qftest::FromRef;
using qftest::MaxDiff;
using qftest::Mul;
using qftest::Ref;
using qftest::ToRef;

class MatrixTest : public qftest::StartedEngine {};

// Elements and flags equal bit for bit (the pad words are nobody's).
bool SameElements(const QfMatrix& a, const QfMatrix& b) {
    // The first compare spans 16 bytes so it takes in the flags word after right; the others stop
    // at 12 bytes to skip the pads.
    return std::memcmp(&a.right, &b.right, 16) == 0 && std::memcmp(&a.up, &b.up, 12) == 0 &&
           std::memcmp(&a.at, &b.at, 12) == 0 && std::memcmp(&a.pos, &b.pos, 12) == 0;
}

// A non-orthogonal matrix with a translation and flags 0; the reference rows are right, up, at,
// then position.
QfMatrix General() {
    return FromRef({{{1, 2, 0.5}, {-1, 3, 2}, {0.25, -2, 4}, {5, -6, 7}}}, 0);
}

// A created matrix holds identity elements and flags 0x20003; 0x20000 is the bit the flag test
// below uses to claim identity.
TEST_F(MatrixTest, LayoutIsSharedRecord) {
    QfMatrix* m = QfMatrixCreate();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags, 0x20003u);
    EXPECT_EQ(MaxDiff(ToRef(*m), qftest::Identity()), 0.0);
    QfMatrixDestroy(m);
}

TEST_F(MatrixTest, MultiplyByCreatedIdentityIsByteExactCopy) {
    QfMatrix* id = QfMatrixCreate();
    QfMatrix a = General();
    a.flags = 0x12340000; // other bits travel with the copy
    a.pad1 = 0xA;
    a.pad3 = 0xB;
    QfMatrix out;
    // Multiplying by the created identity copies the other operand whole, flags and pad words
    // included. 0x12340000 shares no bit with 0x20003 yet is kept, so no AND of flags happens on
    // this path.
    QfMatrixMultiply(&out, &a, id);
    EXPECT_EQ(std::memcmp(&out, &a, sizeof a), 0);
    QfMatrixMultiply(&out, id, &a);
    EXPECT_EQ(std::memcmp(&out, &a, sizeof a), 0);
    QfMatrixDestroy(id);
}

// For general inputs the product's flags are the AND of both: (0x3 | 0x100) & (0x1 | 0x100) gives
// 0x101. The elements agree with the reference within 1e-3.
TEST_F(MatrixTest, MultiplyMatchesReferenceAndAndsFlags) {
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        const Ref ra = qftest::RandomWellConditioned(rng), rb = qftest::RandomWellConditioned(rng);
        const QfMatrix a = FromRef(ra, 0x3 | 0x100), b = FromRef(rb, 0x1 | 0x100);
        QfMatrix out;
        QfMatrixMultiply(&out, &a, &b);
        EXPECT_LT(MaxDiff(ToRef(out), Mul(ToRef(a), ToRef(b))), 1e-3);
        EXPECT_EQ(out.flags, 0x101u);
    }
}

// Products written into one of their own inputs give the same result as into
// a separate matrix.
TEST_F(MatrixTest, MultiplyIntoAnInputGoesThroughATemporary) {
    const QfMatrix a = General();
    const QfMatrix b = FromRef(qftest::Rotation(1, 2, 3, 40), 0);
    QfMatrix expect;
    QfMatrixMultiply(&expect, &a, &b);
    QfMatrix x = a;
    // x is the output and first input, y the output and second, z all three; each must equal the
    // product written into a separate matrix.
    QfMatrixMultiply(&x, &x, &b);
    EXPECT_TRUE(SameElements(x, expect));
    QfMatrix y = b;
    QfMatrixMultiply(&y, &a, &y);
    EXPECT_TRUE(SameElements(y, expect));
    QfMatrix z = a, zz;
    QfMatrixMultiply(&zz, &a, &a);
    QfMatrixMultiply(&z, &z, &z);
    EXPECT_TRUE(SameElements(z, zz));
}

// Records the output pointer the installed kernel was given, then defers to the default kernel so
// the results do not change.
QfMatrix* g_seenOut;
QfMatrix* CountingKernel(QfMatrix* out, const QfMatrix* a, const QfMatrix* b) {
    g_seenOut = out;
    return QfMatrixMultiplyDefault(out, a, b);
}

TEST_F(MatrixTest, MultiplyKernelReplacementAndRestore) {
    const QfMatrix a = General(), b = General();
    QfMatrix out;
    QfMatrixSetMultiplyFunction(CountingKernel);
    g_seenOut = nullptr;
    QfMatrixMultiply(&out, &a, &b);
    EXPECT_EQ(g_seenOut, &out);
    // A null kernel restores the default, so CountingKernel is not called and g_seenOut stays
    // null.
    QfMatrixSetMultiplyFunction(nullptr);
    g_seenOut = nullptr;
    QfMatrixMultiply(&out, &a, &b);
    EXPECT_EQ(g_seenOut, nullptr);
}

// Replacing with a 90-degree turn about z maps right to (0, 1) and up to (-1, 0) in x and y. Flags
// become 3, so the created matrix's identity bit is dropped.
TEST_F(MatrixTest, RotateNinetyAboutZ) {
    QfMatrix* m = QfMatrixCreate();
    const QfVector3 z{0, 0, 1};
    ASSERT_EQ(QfMatrixRotate(m, &z, 90, qfCOMBINEREPLACE), m);
    EXPECT_NEAR(m->right.x, 0, 1e-6);
    EXPECT_NEAR(m->right.y, 1, 1e-6);
    EXPECT_NEAR(m->up.x, -1, 1e-6);
    EXPECT_NEAR(m->up.y, 0, 1e-6);
    EXPECT_EQ(m->flags, 3u);
    QfMatrixDestroy(m);
}

// Every operation in every combination against the reference composition.
TEST_F(MatrixTest, OperationsAndCombinationsAgainstReference) {
    const QfMatrix base = General();
    const Ref rb = ToRef(base);
    const QfVector3 axis{1, -2, 0.5};
    const QfVector3 s{2, -0.5, 3}, t{1, 2, 3};
    const Ref rot = qftest::Rotation(1, -2, 0.5, 33);
    const Ref other = qftest::Rotation(0, 1, 1, -70);
    struct Case {
        const char* name;
        Ref newTransform;
        std::function<QfMatrix*(QfMatrix*, std::int32_t)> apply;
        std::uint32_t flags[3]; // after replace, pre, post; starting from flags 0
    };
    const Case cases[] = {
        {"rotate", rot, [&](QfMatrix* m, std::int32_t c) { return QfMatrixRotate(m, &axis, 33, c); },
         {3, 0, 0}},
        {"scale", qftest::Scaling(2, -0.5, 3),
         [&](QfMatrix* m, std::int32_t c) { return QfMatrixScale(m, &s, c); }, {0, 0, 0}},
        {"translate", qftest::Translation(1, 2, 3),
         [&](QfMatrix* m, std::int32_t c) { return QfMatrixTranslate(m, &t, c); }, {3, 0, 0}},
        {"transform", other,
         [&](QfMatrix* m, std::int32_t c) {
             // This matrix carries flags 3, which replace copies; pre and post on the flags-0 base
             // leave 0.
             const QfMatrix o = FromRef(other, 3);
             return QfMatrixTransform(m, &o, c);
         },
         {3, 0, 0}},
    };
    for (const Case& c : cases) {
        for (std::int32_t combine = 0; combine < 3; ++combine) {
            SCOPED_TRACE(std::string(c.name) + " combination " + std::to_string(combine));
            QfMatrix m = base;
            ASSERT_EQ(c.apply(&m, combine), &m);
            // Combination 0 gives the new transform alone, 1 the new transform times the base, and
            // 2 the base times the new transform.
            const Ref want = combine == 0   ? c.newTransform
                             : combine == 1 ? Mul(c.newTransform, rb)
                                            : Mul(rb, c.newTransform);
            EXPECT_LT(MaxDiff(ToRef(m), want), 2e-3);
            EXPECT_EQ(m.flags, c.flags[combine]);
        }
    }
}

// On a created identity, pre and post both give just the rotation, with flags 3 and no identity
// bit.
TEST_F(MatrixTest, PreAndPostConcatenationOnIdentityGiveTheRotation) {
    const QfVector3 axis{0, 1, 0};
    for (std::int32_t combine : {1, 2}) {
        QfMatrix* m = QfMatrixCreate();
        QfMatrixRotate(m, &axis, 30, combine);
        EXPECT_LT(MaxDiff(ToRef(*m), qftest::Rotation(0, 1, 0, 30)), 1e-6);
        EXPECT_EQ(m->flags, 3u);
        QfMatrixDestroy(m);
    }
}

// Combinations outside 0 to 2 (here 5, -1, 3 and 7) make each operation return null, leave every
// byte of the matrix as it was, and set the same error code.
TEST_F(MatrixTest, InvalidCombinationLeavesMatrixUntouched) {
    const QfVector3 v{1, 2, 3};
    QfMatrix other = General();
    using Op = std::function<QfMatrix*(QfMatrix*)>;
    const Op ops[] = {
        [&](QfMatrix* m) { return QfMatrixScale(m, &v, 5); },
        [&](QfMatrix* m) { return QfMatrixTranslate(m, &v, -1); },
        [&](QfMatrix* m) { return QfMatrixRotate(m, &v, 10, 3); },
        [&](QfMatrix* m) { return QfMatrixRotateCosSin(m, &v, 0.1f, 0.2f, 3); },
        [&](QfMatrix* m) { return QfMatrixTransform(m, &other, 7); },
    };
    for (const Op& op : ops) {
        QfMatrix m = General();
        const QfMatrix before = m;
        EXPECT_EQ(op(&m), nullptr);
        EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
        EXPECT_EQ(TakeError(), 0x80000003u);
    }
}

// The translation keeps flags 3, and its rotation part is identity, so the inverse position comes
// back exactly negated as (-1, -2, -3), still with flags 3.
TEST_F(MatrixTest, TranslateThenInvertThroughOrthonormalPath) {
    QfMatrix* m = QfMatrixCreate();
    const QfVector3 v{1, 2, 3};
    QfMatrixTranslate(m, &v, qfCOMBINEREPLACE);
    EXPECT_EQ(m->flags, 3u);
    QfMatrix inv;
    QfMatrixInvert(&inv, m);
    EXPECT_EQ(inv.pos.x, -1);
    EXPECT_EQ(inv.pos.y, -2);
    EXPECT_EQ(inv.pos.z, -3);
    EXPECT_EQ(inv.flags, 3u);
    QfMatrixDestroy(m);
}

// A uniform 1.05 scale loses the identity bit and 0x1 but keeps 0x2 and 0x400. A 20-degree
// rotation gets 3, and a 0.01 translation counts as identity under the default tolerance but not
// once the third tolerance is 1e-6.
TEST_F(MatrixTest, OptimizeFlags) {
    QfMatrix m = FromRef(qftest::Scaling(1.05, 1.05, 1.05), 0x20003 | 0x400);
    QfMatrixOptimize(&m, nullptr);
    EXPECT_EQ(m.flags, 0x402u); // normal error about 0.0315 > 0.01
    m = FromRef(qftest::Rotation(1, 1, 0, 20), 0);
    QfMatrixOptimize(&m, nullptr);
    EXPECT_EQ(m.flags, 3u);
    m = FromRef(qftest::Translation(0.01, 0, 0), 0);
    QfMatrixOptimize(&m, nullptr);
    EXPECT_EQ(m.flags, 0x20003u);
    const QfMatrixTolerance strict{0.01f, 0.01f, 1e-6f};
    QfMatrixOptimize(&m, &strict);
    EXPECT_EQ(m.flags, 3u);
    // QfMatrixMarkGeneral takes the flags from 3 to 0.
    QfMatrixMarkGeneral(&m);
    EXPECT_EQ(m.flags, 0u);
}

// A general matrix with flags 0 inverts to flags 0. The inverse, the product with the input and
// the determinant are checked against the reference, and inverting in place must give the same
// bytes.
TEST_F(MatrixTest, InvertTimesMatrixIsIdentityOnRandomMatrices) {
    std::mt19937 rng(11);
    for (int i = 0; i < 500; ++i) {
        const Ref r = qftest::RandomWellConditioned(rng);
        const QfMatrix m = FromRef(r, 0);
        QfMatrix inv, prod;
        QfMatrixInvert(&inv, &m);
        EXPECT_EQ(inv.flags, 0u);
        EXPECT_LT(MaxDiff(ToRef(inv), qftest::Inverse(ToRef(m))), 1e-3 * (1 + 10));
        QfMatrixMultiply(&prod, &m, &inv);
        EXPECT_LT(MaxDiff(ToRef(prod), qftest::Identity()), 1e-4 * 10);
        EXPECT_NEAR(QfMatrixDeterminant(&m), qftest::Det(ToRef(m)), 1e-4 * std::fabs(qftest::Det(ToRef(m))) + 1e-5);
        // In place gives the same bytes.
        QfMatrix self = m;
        QfMatrixInvert(&self, &self);
        EXPECT_TRUE(SameElements(self, inv));
    }
}

// A zero 3x3 part is singular: every output element is 0, position included, so the (1, 2, 3)
// offset does not survive.
TEST_F(MatrixTest, SingularMatricesInvertWithoutDivision) {
    QfMatrix zero{};
    zero.pos = {1, 2, 3};
    QfMatrix out;
    QfMatrixInvertGeneral(&out, &zero);
    for (float f : {out.right.x, out.right.y, out.right.z, out.up.x, out.up.y, out.up.z, out.at.x,
                    out.at.y, out.at.z, out.pos.x, out.pos.y, out.pos.z}) {
        EXPECT_EQ(f, 0.0f);
    }
    // A determinant of -0.0 is singular too: the cofactors come back
    // undivided, finite.
    QfMatrix neg{};
    neg.right = {-1, -2, -3};
    neg.up = {0, 1, 0};
    neg.at = {0, 0, 0};
    ASSERT_TRUE(std::signbit(QfMatrixDeterminant(&neg)));
    ASSERT_EQ(QfMatrixDeterminant(&neg), 0.0f);
    QfMatrixInvertGeneral(&out, &neg);
    for (float f : {out.right.x, out.right.y, out.right.z, out.up.x, out.up.y, out.up.z, out.at.x,
                    out.at.y, out.at.z, out.pos.x, out.pos.y, out.pos.z}) {
        EXPECT_TRUE(std::isfinite(f));
    }
    // These are adjugate entries with no division: out.right.z = right.y·up.z − right.z·up.y = 0 +
    // 3 = 3, and out.at.z = right.x·up.y − right.y·up.x = −1·1 − (−2)·0 = −1.
    EXPECT_EQ(out.right.z, 3.0f);
    EXPECT_EQ(out.at.z, -1.0f);
}

// The pair of axes closest to perpendicular is kept and the remaining axis is rebuilt, and a zero
// axis is never kept. The first kept axis is only normalised, the next one in cyclic order right,
// up, at keeps its plane with it, and the result is right-handed with determinant 1.
TEST_F(MatrixTest, OrthonormalizeChoosesThePairClosestToPerpendicular) {
    struct Case {
        const char* name;
        QfVector3 right, up, at;
        int keptFirst; // 0 right, 1 up, 2 at: stays as normalised
    };
    const Case cases[] = {
        {"zero right", {0, 0, 0}, {0, 1, 0}, {0, 0.1f, 1}, 1},
        {"zero up", {1, 0.1f, 0}, {0, 0, 0}, {0, 0, 1}, 2},
        {"zero at", {1, 0, 0}, {0.2f, 1, 0}, {0, 0, 0}, 0},
        {"up and at closest", {1, 0.5f, 0.5f}, {0, 1, 0.01f}, {0, 0, 1}, 1},
        {"right and up closest", {1, 0, 0.5f}, {0, 1, 0.3f}, {0.01f, 0.4f, 1}, 0},
        {"at and right closest", {1, 0.3f, 0}, {0.4f, 1, 0.5f}, {0.01f, 0, 1}, 2},
        // u < r but u >= v: at leans on right, right and up are kept.
        {"at leans on right", {1, 0, 0}, {0.1f, 1, 0}, {0.5f, 0.2f, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QfMatrix in{};
        in.right = c.right;
        in.up = c.up;
        in.at = c.at;
        in.pos = {4, 5, 6};
        QfMatrix out{};
        out.flags = 0x20000 | 0x800;
        QfMatrixOrthonormalize(&out, &in);
        // Starting flags 0x20800 become 0x803: the identity bit is cleared, 0x3 is set and 0x800
        // is kept.
        EXPECT_EQ(out.flags, 0x803u);
        EXPECT_EQ(out.pos.x, 4);
        const QfVector3* rows[3] = {&out.right, &out.up, &out.at};
        const QfVector3* inRows[3] = {&in.right, &in.up, &in.at};
        // The first kept axis only gets normalised.
        const QfVector3& kept = *rows[c.keptFirst];
        const QfVector3& src = *inRows[c.keptFirst];
        const double n = std::sqrt(double(src.x) * src.x + double(src.y) * src.y + double(src.z) * src.z);
        EXPECT_NEAR(kept.x, src.x / n, 1e-3);
        EXPECT_NEAR(kept.y, src.y / n, 1e-3);
        EXPECT_NEAR(kept.z, src.z / n, 1e-3);
        // The second kept axis keeps its plane with the first: third = first x
        // second, then second = third x first, in double precision here.
        auto unit = [](std::array<double, 3> v) {
            const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
        };
        auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
            return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                         a[0] * b[1] - a[1] * b[0]};
        };
        // second and third follow keptFirst cyclically; for example, keptFirst 2 (at) gives second
        // 0 (right) and third 1 (up).
        const int second = (c.keptFirst + 1) % 3, third = (c.keptFirst + 2) % 3;
        const Ref rin = ToRef(in);
        const auto f = unit(rin[c.keptFirst]);
        const auto t = unit(cross(f, unit(rin[second])));
        const auto sec = unit(cross(t, f));
        const Ref r = ToRef(out);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(r[third][k], t[k], 2e-3) << "third axis " << third;
            EXPECT_NEAR(r[second][k], sec[k], 2e-3) << "second axis " << second;
        }
        EXPECT_NEAR(qftest::Det(r), 1.0, 3e-3);
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                EXPECT_NEAR(r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2], 0.0, 2e-3);
    }
}

// The default kernel sums each element in single precision in the written
// order: ((a.x b.right + a.y b.up) + a.z b.at), plus b.position for the
// position row.
TEST_F(MatrixTest, DefaultKernelSumsInTheWrittenOrder) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> d(-1e3f, 1e3f);
    auto random = [&] {
        QfMatrix m{};
        for (QfVector3* r : {&m.right, &m.up, &m.at, &m.pos}) *r = {d(rng), d(rng), d(rng)};
        return m;
    };
    for (int i = 0; i < 300; ++i) {
        const QfMatrix a = random(), b = random();
        QfMatrix out;
        QfMatrixMultiply(&out, &a, &b);
        const QfVector3* ar[4] = {&a.right, &a.up, &a.at, &a.pos};
        const QfVector3* outr[4] = {&out.right, &out.up, &out.at, &out.pos};
        for (int r = 0; r < 4; ++r) {
            const float bx[3] = {b.right.x, b.up.x, b.at.x}, by[3] = {b.right.y, b.up.y, b.at.y},
                        bz[3] = {b.right.z, b.up.z, b.at.z};
            const float p[3] = {b.pos.x, b.pos.y, b.pos.z};
            const float* cols[3] = {bx, by, bz};
            const float gotv[3] = {outr[r]->x, outr[r]->y, outr[r]->z};
            for (int j = 0; j < 3; ++j) {
                // volatile forces each partial sum to be stored as a float, so the expected value
                // is rounded after every step, with no fused or wider arithmetic, and must still
                // match exactly.
                volatile float e = ar[r]->x * cols[j][0];
                e = e + ar[r]->y * cols[j][1];
                e = e + ar[r]->z * cols[j][2];
                if (r == 3) e = e + p[j];
                ASSERT_EQ(gotv[j], e) << "row " << r << " column " << j;
            }
        }
    }
}

// Flags after each operation, from matrices carrying other bits: the
// operations change only the bits they own.
TEST_F(MatrixTest, FlagsAfterEachOperationKeepOtherBits) {
    const QfVector3 axis{0, 0, 1}, v{1, 2, 3};
    QfMatrix other = FromRef(qftest::Rotation(1, 0, 0, 10), 0x40003);
    using Op = std::function<QfMatrix*(QfMatrix*)>;
    struct Case {
        const char* name;
        std::uint32_t before;
        Op op;
        std::uint32_t after;
    };
    // Rotate drops 0x10000 and the identity bit and keeps the low bits it found. Scale and mark
    // general clear the low bits and identity but keep 0x10000, and translate replace sets 0x3
    // while pre and post keep the low bits. Transform replace copies the other matrix's 0x40003.
    const Case cases[] = {
        {"rotate pre, orthonormal", 0x10003, [&](QfMatrix* m) { return QfMatrixRotate(m, &axis, 30, 1); }, 0x3},
        {"rotate post, normal only", 0x10001, [&](QfMatrix* m) { return QfMatrixRotate(m, &axis, 30, 2); }, 0x1},
        {"rotate pre, identity", 0x30003, [&](QfMatrix* m) { return QfMatrixRotate(m, &axis, 30, 1); }, 0x3},
        {"scale replace", 0x10003, [&](QfMatrix* m) { return QfMatrixScale(m, &v, 0); }, 0x10000},
        {"scale pre", 0x30003, [&](QfMatrix* m) { return QfMatrixScale(m, &v, 1); }, 0x10000},
        {"translate replace", 0x30000, [&](QfMatrix* m) { return QfMatrixTranslate(m, &v, 0); }, 0x10003},
        {"translate pre", 0x30003, [&](QfMatrix* m) { return QfMatrixTranslate(m, &v, 1); }, 0x10003},
        {"translate post", 0x10001, [&](QfMatrix* m) { return QfMatrixTranslate(m, &v, 2); }, 0x10001},
        {"transform replace", 0x10000, [&](QfMatrix* m) { return QfMatrixTransform(m, &other, 0); }, 0x40003},
        {"optimize", 0x10000, [&](QfMatrix* m) { return QfMatrixOptimize(m, nullptr); }, 0x10003},
        {"mark general", 0x30003, [&](QfMatrix* m) { return QfMatrixMarkGeneral(m); }, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Identity elements when the identity bit is claimed, else a rotation.
        QfMatrix m = (c.before & 0x20000) ? FromRef(qftest::Identity(), c.before)
                                          : FromRef(qftest::Rotation(0, 1, 0, 25), c.before);
        ASSERT_EQ(c.op(&m), &m);
        EXPECT_EQ(m.flags, c.after);
    }
}

} // namespace
