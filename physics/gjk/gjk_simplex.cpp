// Johnson's distance sub-algorithm over the GJK simplex: the dot products of
// the vertices, the sub-determinants of every subset, and the closest point
// of a subset as their weighted mean.
#include <array>
#include <bit>

#include "graphics/core/maths/vector_ops.h"
#include "physics/gjk/gjk.h"
#include "physics/gjk/gjk_cases.h"

namespace {

// For each mask, its non-empty subsets by decreasing size, equal sizes in
// increasing numeric order, ended by 0.
constexpr std::array<std::array<std::uint8_t, 16>, 16> BuildCases() {
    std::array<std::array<std::uint8_t, 16>, 16> table{};
    for (unsigned mask = 0; mask < 16; ++mask) {
        unsigned n = 0;
        for (int size = std::popcount(mask); size > 0; --size) {
            for (unsigned subset = 1; subset < 16; ++subset) {
                if ((subset & ~mask) == 0 && std::popcount(subset) == size) table[mask][n++] = static_cast<std::uint8_t>(subset);
            }
        }
        table[mask][n] = 0;
    }
    return table;
}

constexpr auto kCases = BuildCases();
static_assert(kCases[7][0] == 7 && kCases[7][1] == 3 && kCases[7][2] == 5 && kCases[7][3] == 6 &&
              kCases[7][6] == 4 && kCases[7][7] == 0);
static_assert(kCases[15][0] == 15 && kCases[15][1] == 7 && kCases[15][4] == 14 && kCases[15][5] == 3 &&
              kCases[15][14] == 8 && kCases[15][15] == 0);

QfVector3 V(const QfpVector4& p) { return p.v; }

}  // namespace

const std::uint8_t* QfpGjkSubsetCases(std::uint32_t mask) { return kCases[mask & 15].data(); }

void QfpGjkUpdateDots(QfpGjkSimplex* s) {
    const std::int32_t n = s->newIndex;
    const std::uint32_t all = s->mask | s->newBit;
    for (std::int32_t i = 0; i < 4; ++i) {
        if (!(all >> i & 1u)) continue;
        const float d = QfV3Dot(V(s->points[i]), V(s->points[n]));
        s->dots[i][n] = d;
        s->dots[n][i] = d;
    }
}

void QfpGjkUpdateDeterminants(QfpGjkSimplex* s) {
    const std::uint32_t all = s->mask | s->newBit;
    s->determinants[s->newBit][s->newIndex] = 1.0f;
    // Subsets holding the new vertex, smaller ones first so that every
    // subset's parts are ready when it is reached.
    for (int size = 2; size <= std::popcount(all); ++size) {
        for (std::uint32_t subset = 1; subset < 16; ++subset) {
            if ((subset & ~all) != 0 || !(subset & s->newBit) || std::popcount(subset) != size) continue;
            for (std::int32_t j = 0; j < 4; ++j) {
                if (!(subset >> j & 1u)) continue;
                const std::uint32_t rest = subset & ~(1u << j);
                const std::int32_t k = std::countr_zero(rest);
                float sum = 0.0f;
                for (std::int32_t i = 0; i < 4; ++i) {
                    if (rest >> i & 1u) sum += s->determinants[rest][i] * (s->dots[i][k] - s->dots[i][j]);
                }
                s->determinants[subset][j] = sum;
            }
        }
    }
}

std::int32_t QfpGjkSubsetPoint(QfVector3* out, std::uint32_t subset, std::int32_t witness, const QfpGjkSimplex* s) {
    float largest = 0.0f, total = 0.0f;
    for (std::int32_t i = 0; i < 4; ++i) {
        if (!(subset >> i & 1u)) continue;
        const float d = s->determinants[subset][i];
        if (d > largest) largest = d;
        total += d;
    }
    QfVector3 sum{0.0f, 0.0f, 0.0f};
    std::int32_t valid = largest > 0.0f && total > 0.0f ? 1 : 0;
    for (std::int32_t i = 0; i < 4; ++i) {
        if (!(subset >> i & 1u)) continue;
        const float d = s->determinants[subset][i];
        if (d < -1e-5f * largest) valid = 0;
        sum = QfV3Add(sum, QfV3Scale(witness ? V(s->supportB[i]) : V(s->points[i]), d));
    }
    *out = total > 0.0f ? QfV3Scale(sum, 1.0f / total) : QfVector3{0.0f, 0.0f, 0.0f};
    return valid;
}
