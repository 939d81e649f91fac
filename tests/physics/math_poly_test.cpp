#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "physics/utils/physics_math.h"

namespace {

// Coefficients (leading first) of the product of (x - r) over roots, times
// scale, with room for the derivatives behind them.
std::vector<float> FromRoots(const std::vector<double>& roots, double scale) {
    std::vector<double> c{scale};
    for (double r : roots) {
        std::vector<double> next(c.size() + 1, 0.0);
        for (size_t i = 0; i < c.size(); ++i) {
            next[i] += c[i];
            next[i + 1] -= c[i] * r;
        }
        c = next;
    }
    const size_t degree = roots.size();
    std::vector<float> out((degree + 1) * (degree + 2) / 2 - 1 + 1, -999.0f);
    for (size_t i = 0; i <= degree; ++i) out[i] = static_cast<float>(c[i]);
    return out;
}

TEST(PhysicsMathPoly, RootsOfProductsOfKnownFactorsComeBackSorted) {
    std::mt19937 random(5143);
    std::uniform_real_distribution<double> where(-1.0, 2.0);
    std::uniform_real_distribution<double> scale(0.5, 4.0);
    for (int trial = 0; trial < 2000; ++trial) {
        const int degree = 1 + trial % 4;
        std::vector<double> roots;
        // Roots kept 0.05 apart so that each is a simple, well-separated one.
        while (static_cast<int>(roots.size()) < degree) {
            const double r = where(random);
            bool apart = true;
            for (double o : roots) apart = apart && std::fabs(o - r) > 0.05;
            if (apart) roots.push_back(r);
        }
        const double s = (trial & 1 ? -1 : 1) * scale(random);
        std::vector<float> c = FromRoots(roots, s);
        std::vector<double> inside;
        for (double r : roots)
            if (r >= 0.0 && r <= 1.0) inside.push_back(r);
        std::sort(inside.begin(), inside.end());
        // Roots within rounding of an interval end may fall either side.
        bool nearEnd = false;
        for (double r : roots) nearEnd = nearEnd || std::fabs(r) < 1e-3 || std::fabs(r - 1) < 1e-3;
        if (nearEnd) continue;

        float found[qfpMATHPOLYMAXDEGREE];
        const int count = QfpMathPolyRoots(found, 0.0f, 1.0f, degree, c.data());
        ASSERT_EQ(count, static_cast<int>(inside.size())) << "trial " << trial;
        for (int k = 0; k < count; ++k) {
            ASSERT_NEAR(found[k], inside[k], 2e-4) << "trial " << trial << " root " << k;
            if (k > 0) {
                ASSERT_LT(found[k - 1], found[k]);
            }
        }
    }
}

TEST(PhysicsMathPoly, EdgeCases) {
    float roots[qfpMATHPOLYMAXDEGREE];
    {
        // x^2 + 1: no sign change anywhere.
        float c[5] = {1, 0, 1};
        EXPECT_EQ(QfpMathPolyRoots(roots, -5, 5, 2, c), 0);
    }
    {
        // Leading zeros dropped: 0 x^2 + 2 x - 1 has its root at 0.5.
        float c[5] = {0, 2, -1};
        ASSERT_EQ(QfpMathPolyRoots(roots, 0, 1, 2, c), 1);
        EXPECT_FLOAT_EQ(roots[0], 0.5f);
    }
    {
        // Linear root outside the interval.
        float c[2] = {1, -3};
        EXPECT_EQ(QfpMathPolyRoots(roots, 0, 1, 1, c), 0);
    }
    {
        // A constant has no roots, even 0.
        float c[1] = {0};
        EXPECT_EQ(QfpMathPolyRoots(roots, 0, 1, 0, c), 0);
    }
    {
        // x (x - 1): a value of exactly 0 at both interval ends is a root.
        float c[5] = {1, -1, 0};
        ASSERT_EQ(QfpMathPolyRoots(roots, 0, 1, 2, c), 2);
        EXPECT_EQ(roots[0], 0.0f);
        EXPECT_EQ(roots[1], 1.0f);
    }
    {
        // (x - 0.5)^2 x: the double root at a derivative root is found once.
        float c[9] = {1, -1, 0.25f, 0};
        ASSERT_EQ(QfpMathPolyRoots(roots, -1, 1, 3, c), 2);
        EXPECT_EQ(roots[0], 0.0f);
        EXPECT_EQ(roots[1], 0.5f);
    }
    {
        // Degrees beyond the limit are refused.
        std::vector<float> c((qfpMATHPOLYMAXDEGREE + 2) * (qfpMATHPOLYMAXDEGREE + 3) / 2, 0.0f);
        c[0] = 1;
        c[qfpMATHPOLYMAXDEGREE + 1] = -1;
        EXPECT_EQ(QfpMathPolyRoots(roots, 0, 2, qfpMATHPOLYMAXDEGREE + 1, c.data()), 0);
    }
}

TEST(PhysicsMathPoly, RefineAnswersTheMidpointWithoutABracket) {
    const float c[3] = {1, 0, -2};  // x^2 - 2
    const float d[2] = {2, 0};
    EXPECT_EQ(QfpMathPolyRootRefine(2, 1, -1, 2, 2, c, d), 1.5f);  // a > b
    EXPECT_EQ(QfpMathPolyRootRefine(0, 1, -2, -1, 2, c, d), 0.5f); // same signs
    EXPECT_NEAR(QfpMathPolyRootRefine(1, 2, -1, 2, 2, c, d), std::sqrt(2.0f), 1e-6f);
}

} // namespace
