#pragma once
// What the level generator's tests share: the arena's description as
// committed, small descriptions, and a segment test over plain triangles
// (front faces only, as the engine's line test) that needs no engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/core/maths/vector.h"
#include "tests/support/source_tree/source_tree.h"
#include "tools/level_generator/level_description.h"

namespace leveltest {

// The committed description of the game's arena.
inline std::filesystem::path ArenaPath() { return qftest::SourceTree() / "demo/content/arena.level"; }

inline std::string ArenaText() {
    const std::filesystem::path path = ArenaPath();
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline qflevel::LevelDescription Parse(const std::string& text) {
    qflevel::LevelDescription level;
    std::string error;
    EXPECT_TRUE(qflevel::ParseLevel(text, &level, &error)) << error;
    return level;
}

inline qflevel::LevelDescription Arena() { return Parse(ArenaText()); }

// An 8 x 8 m floor on a 4 m grid with a 2 x 1 x 2 m block in its middle.
inline std::string SmallText(const std::string& more = "") {
    return "level small\ngrid 4\nmaterial ground tiles 808080 404040 2\nmaterial stone bricks 806040 c0c0c0 1\n"
           "floor ground -4 -4 4 4\nblock stone -1 -1 1 1 1\n" +
           more;
}

struct Triangle {
    QfVector3 a, b, c;
};

inline QfVector3 Sub(const QfVector3& p, const QfVector3& q) { return {p.x - q.x, p.y - q.y, p.z - q.z}; }
inline QfVector3 Cross(const QfVector3& p, const QfVector3& q) {
    return {p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
}
inline double Dot(const QfVector3& p, const QfVector3& q) {
    return double(p.x) * q.x + double(p.y) * q.y + double(p.z) * q.z;
}

// The fraction along start -> end at which the segment enters the
// triangle from its front ((b - a) x (c - a) side), or -1.
inline double Enters(const Triangle& t, const QfVector3& start, const QfVector3& end) {
    const QfVector3 d = Sub(end, start), e1 = Sub(t.b, t.a), e2 = Sub(t.c, t.a);
    const QfVector3 p = Cross(d, e2);
    const double det = Dot(e1, p);
    if (det <= 1e-8) return -1;
    const QfVector3 s = Sub(start, t.a);
    const double u = Dot(s, p) / det;
    if (u < -1e-5 || u > 1 + 1e-5) return -1;
    const QfVector3 q = Cross(s, e1);
    const double v = Dot(d, q) / det;
    if (v < -1e-5 || u + v > 1 + 1e-5) return -1;
    const double w = Dot(e2, q) / det;
    return w >= -1e-5 && w <= 1 + 1e-5 ? w : -1;
}

// The nearest entry of the segment into any triangle, or -1.
inline double Nearest(const std::vector<Triangle>& triangles, const QfVector3& start, const QfVector3& end) {
    double best = -1;
    for (const Triangle& t : triangles) {
        const double w = Enters(t, start, end);
        if (w >= 0 && (best < 0 || w < best)) best = w;
    }
    return best;
}

inline double Area(const Triangle& t) {
    const QfVector3 n = Cross(Sub(t.b, t.a), Sub(t.c, t.a));
    return 0.5 * std::sqrt(Dot(n, n));
}

}  // namespace leveltest
