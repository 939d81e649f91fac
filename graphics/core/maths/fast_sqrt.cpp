#include "graphics/core/maths/fast_sqrt.h"

#include <bit>
#include <cmath>

namespace {

// The exponent bias difference each table absorbs: halving the exponent by a
// shift leaves 0x1FC00000 or 0x20000000 to add back, depending on whether the
// exponent was odd or even.
constexpr std::uint32_t kBiasLow = 0x1FC00000u;
constexpr std::uint32_t kBiasHigh = 0x20000000u;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// sqrt in extended precision, rounded once to single precision.
float SqrtRounded(float x) { return static_cast<float>(std::sqrt(static_cast<long double>(x))); }
float InvSqrtRounded(float x) {
    return static_cast<float>(1.0L / std::sqrt(static_cast<long double>(x)));
}

} // namespace

void QfSqrtTablesFill(std::int32_t* sqrtTable, std::int32_t* invSqrtTable) {
    // x in [1, 2) fills entries 2048..4095 in steps of 2^-11, then x in [2, 4)
    // fills entries 0..2047 in steps of 2^-10: both walks add 0x1000 to x's bits.
    std::uint32_t bits = Bits(1.0f);
    for (int i = 0; i < 2048; ++i, bits += 0x1000u) {
        const float x = std::bit_cast<float>(bits);
        sqrtTable[2048 + i] = static_cast<std::int32_t>(Bits(SqrtRounded(x)) - kBiasLow);
        invSqrtTable[2048 + i] = static_cast<std::int32_t>(Bits(InvSqrtRounded(x)) - kBiasHigh);
    }
    bits = Bits(2.0f);
    for (int i = 0; i < 2048; ++i, bits += 0x1000u) {
        const float x = std::bit_cast<float>(bits);
        sqrtTable[i] = static_cast<std::int32_t>(Bits(SqrtRounded(x)) - kBiasHigh);
        invSqrtTable[i] = static_cast<std::int32_t>(Bits(InvSqrtRounded(x)) - kBiasLow);
    }
}

float QfSqrtFromTable(const std::int32_t* sqrtTable, float x) {
    const std::uint32_t b = Bits(x);
    if (b == 0) {
        return 0.0f;
    }
    const std::uint32_t r = b + 0x800u; // round to the nearest table step
    const std::uint32_t index = (r >> 12) & 0xFFFu;
    const std::uint32_t result = static_cast<std::uint32_t>(sqrtTable[index]) + ((r >> 1) & 0x3FC00000u);
    return std::bit_cast<float>(result);
}

float QfInvSqrtFromTable(const std::int32_t* invSqrtTable, float x) {
    const std::uint32_t b = Bits(x);
    if (b == 0) {
        return 0.0f;
    }
    const std::uint32_t r = b + 0x800u;
    const std::uint32_t index = (r >> 12) & 0xFFFu;
    const std::uint32_t result =
        static_cast<std::uint32_t>(invSqrtTable[index]) + ((~r >> 1) & 0x3FC00000u);
    return std::bit_cast<float>(result);
}
