#include <cmath>

#include "physics/utils/physics_math.h"

float QfpMathNormalize(QfVector3* out, const QfVector3* v) {
    const float squared = v->x * v->x + v->y * v->y + v->z * v->z;
    if (squared > qfpMATHTINY) {
        const float length = std::sqrt(squared);
        const float k = 1.0f / length;
        *out = {v->x * k, v->y * k, v->z * k};
        return length;
    }
    *out = {0.0f, 0.0f, 1.0f};
    return squared;
}

QfVector3* QfpMathPerpendicular(QfVector3* out, const QfVector3* v) {
    // Eight 4-bit entries give the smallest axis for each outcome of the
    // three comparisons; entries 2 and 5 are contradictions that
    // numbers never reach.
    constexpr std::uint32_t kSmallestAxis = 0x21312300u;
    const float ax = std::fabs(v->x);
    const float ay = std::fabs(v->y);
    const float az = std::fabs(v->z);
    const std::uint32_t index = (ax > ay ? 4u : 0u) + (az < ax ? 2u : 0u) + (az < ay ? 1u : 0u);
    std::int32_t i = static_cast<std::int32_t>((kSmallestAxis >> (4u * index)) & 0xFu);
    // A NaN can make the comparisons reach entry 2, which names no axis.
    if (i > 2) i = 0;
    const float in[3] = {v->x, v->y, v->z};
    float result[3];
    const std::int32_t j = (i + 1) % 3;
    const std::int32_t k = (i + 2) % 3;
    result[i] = 0.0f;
    result[j] = in[k];
    result[k] = -in[j];
    *out = {result[0], result[1], result[2]};
    return out;
}

std::int32_t QfpMathLargestAxis(const QfVector3* v) {
    const float ax = std::fabs(v->x);
    const float ay = std::fabs(v->y);
    const float az = std::fabs(v->z);
    if (ax > ay && ax > az) {
        return 0;
    }
    return ay > az ? 1 : 2;
}
