// Double-precision reference maths for checking the engine's single-precision
// vectors and matrices: written independently of the engine code.
#pragma once

#include <array>
#include <cmath>
#include <random>

#include "graphics/core/maths/matrix.h"

namespace qftest {

// Row-vector affine 4x3 matrix: rows 0..2 the axes, row 3 the position.
using Ref = std::array<std::array<double, 3>, 4>;

inline Ref ToRef(const QfMatrix& m) {
    return {{{m.right.x, m.right.y, m.right.z},
             {m.up.x, m.up.y, m.up.z},
             {m.at.x, m.at.y, m.at.z},
             {m.pos.x, m.pos.y, m.pos.z}}};
}

inline QfMatrix FromRef(const Ref& r, std::uint32_t flags = 0) {
    QfMatrix m{};
    m.right = {float(r[0][0]), float(r[0][1]), float(r[0][2])};
    m.up = {float(r[1][0]), float(r[1][1]), float(r[1][2])};
    m.at = {float(r[2][0]), float(r[2][1]), float(r[2][2])};
    m.pos = {float(r[3][0]), float(r[3][1]), float(r[3][2])};
    m.flags = flags;
    return m;
}

// a x b: a applies first.
inline Ref Mul(const Ref& a, const Ref& b) {
    Ref o{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            double s = i == 3 ? b[3][j] : 0.0;
            for (int k = 0; k < 3; ++k) s += a[i][k] * b[k][j];
            o[i][j] = s;
        }
    }
    return o;
}

inline Ref Identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}; }

// Rotation by degrees about an axis (normalised here), row-vector convention:
// a positive angle turns x towards y about z.
inline Ref Rotation(double ax, double ay, double az, double degrees) {
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    const double x = ax / n, y = ay / n, z = az / n;
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a), t = 1 - c;
    // Column-vector rotation matrix R; rows of the row-vector form are R's columns.
    const double R[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                            {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                            {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    Ref o = Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o[i][j] = R[j][i];
    return o;
}

inline Ref Translation(double x, double y, double z) {
    Ref o = Identity();
    o[3] = {x, y, z};
    return o;
}

inline Ref Scaling(double x, double y, double z) {
    Ref o{};
    o[0][0] = x;
    o[1][1] = y;
    o[2][2] = z;
    return o;
}

inline double Det(const Ref& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Gauss-Jordan inverse of the affine matrix as a 4x4 with last column (0,0,0,1).
inline Ref Inverse(const Ref& m) {
    double a[4][8] = {};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) a[i][j] = m[i][j];
        a[i][3] = i == 3 ? 1 : 0;
        a[i][4 + i] = 1;
    }
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[p][k]);
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    Ref o{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) o[i][j] = a[i][4 + j];
    return o;
}

inline double MaxDiff(const Ref& a, const Ref& b) {
    double d = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(a[i][j] - b[i][j]));
    return d;
}

// A random well-conditioned affine matrix: rotation x scale in [0.5, 2] x translation.
inline Ref RandomWellConditioned(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1, 1), s(0.5, 2), deg(-180, 180), t(-10, 10);
    Ref r = Rotation(u(rng) + 1e-3, u(rng), u(rng), deg(rng));
    r = Mul(Scaling(s(rng), s(rng), s(rng)), r);
    r = Mul(r, Rotation(u(rng), u(rng) + 1e-3, u(rng), deg(rng)));
    return Mul(r, Translation(t(rng), t(rng), t(rng)));
}

} // namespace qftest
