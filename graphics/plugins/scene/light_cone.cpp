// The arc cosine of light cones: the freely distributable single-precision
// rational approximation, split at |x| = 0.5, with square roots through the
// engine's table so every platform gives the same angles.
#include <bit>
#include <cstdint>

#include "graphics/core/maths/vector.h"
#include "graphics/plugins/scene/light.h"

namespace {

constexpr float kPi = 3.14159274101257f;  // 0x40490FDB: the answer for x <= -1
// Pi rounded down (0x40490FDA) for the x <= -0.5 branch: the low bits it
// lacks come back through kPio2Lo, so rounding up there would count them
// twice (one ulp too large).
constexpr float kPiBranch = 3.1415925026e+00f;
constexpr float kPio2Hi = 1.5707962513e+00f;
constexpr float kPio2Lo = 7.5497894159e-08f;
constexpr float pS0 = 1.6666667163e-01f;
constexpr float pS1 = -3.2556581497e-01f;
constexpr float pS2 = 2.0121252537e-01f;
constexpr float pS3 = -4.0055535734e-02f;
constexpr float pS4 = 7.9153501429e-04f;
constexpr float pS5 = 3.4793309169e-05f;
constexpr float qS1 = -2.4033949375e+00f;
constexpr float qS2 = 2.0209457874e+00f;
constexpr float qS3 = -6.8828397989e-01f;
constexpr float qS4 = 7.7038154006e-02f;

float Ratio(float z) {
    const float p = z * (pS0 + z * (pS1 + z * (pS2 + z * (pS3 + z * (pS4 + z * pS5)))));
    const float q = 1.0f + z * (qS1 + z * (qS2 + z * (qS3 + z * qS4)));
    return p / q;
}

}  // namespace

float QfLightArcCosine(float x) {
    const auto hx = std::bit_cast<int32_t>(x);
    const int32_t ix = hx & 0x7FFFFFFF;
    if (ix >= 0x3F800000) return hx > 0 ? 0.0f : kPi;  // |x| >= 1 (and NaN)
    if (ix < 0x3F000000) {  // |x| < 0.5
        if (ix <= 0x23000000) return kPio2Hi + kPio2Lo;  // |x| <= 2^-57
        const float r = Ratio(x * x);
        return kPio2Hi - (x - (kPio2Lo - x * r));
    }
    if (hx < 0) {  // x <= -0.5
        const float z = (1.0f + x) * 0.5f;
        const float s = QfFastSqrt(z);
        const float w = Ratio(z) * s - kPio2Lo;
        return kPiBranch - 2.0f * (s + w);
    }
    // x >= 0.5
    const float z = (1.0f - x) * 0.5f;
    const float s = QfFastSqrt(z);
    const float df = std::bit_cast<float>(std::bit_cast<int32_t>(s) & static_cast<int32_t>(0xFFFFF000));
    const float c = (z - df * df) / (s + df);
    const float w = Ratio(z) * s + c;
    return 2.0f * (df + w);
}
