/*
 * Builds test point clouds, either box corners or seeded random clouds, and hands them to the
 * qhull wrapper to make hulls.
 */
#pragma once
// Point clouds and hull-building helpers for the convex hull tests.
#include <cmath>
#include <random>
#include <vector>

#include "physics/qhull/qhull_wrapper.h"

namespace qfptest {

inline std::vector<QfVector3> BoxCorners(float hx, float hy, float hz) {
    std::vector<QfVector3> points;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick the signs of x, y and z, so i = 5 gives (hx, -hy, hz).
        points.push_back({i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz});
    }
    return points;
}

// Points on (kind 0) or inside (kind 1) a unit sphere, or a stretched,
// rounded-off box (kind 2), seeded.
inline std::vector<QfVector3> RandomCloud(unsigned seed, int count, int kind) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<QfVector3> points;
    while (static_cast<int>(points.size()) < count) {
        if (kind == 2) {
            points.push_back({3.0f * unit(rng), 1.0f * unit(rng), 0.5f * unit(rng)});
            continue;
        }
        QfVector3 p{normal(rng), normal(rng), normal(rng)};
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // Near-zero vectors are skipped so the division by length stays well defined.
        if (length < 1e-3f) continue;
        // A normalised Gaussian vector points in a uniformly random direction. For kind 1 the
        // radius is the cube root of a uniform value in [0, 1), which spreads points evenly
        // through the ball's volume.
        const float scale = kind == 0 ? 1.0f / length : std::cbrt(0.5f * (unit(rng) + 1.0f)) / length;
        points.push_back({p.x * scale, p.y * scale, p.z * scale});
    }
    return points;
}

inline QfpConvexHull* BuildHull(const std::vector<QfVector3>& points, const char* options = nullptr,
                                QfStream* output = qfpQHULLSILENT) {
    const QfpQHullInput input{static_cast<int32_t>(points.size()), points.data(), options, output};
    return QfpQHullWrapperCreateConvexHull(&input);
}


}  // namespace qfptest
