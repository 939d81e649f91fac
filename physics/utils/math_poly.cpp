#include "physics/utils/physics_math.h"

namespace {

float Evaluate(const float* c, std::int32_t degree, float x) {
    float value = c[0];
    for (std::int32_t k = 1; k <= degree; ++k) {
        value = value * x + c[k];
    }
    return value;
}

} // namespace

float QfpMathPolyRootRefine(float a, float b, float fa, float fb, std::int32_t degree,
                            const float* coefficients, const float* derivative) {
    float x = (a + b) * 0.5f;
    if (a > b || fa * fb >= 0.0f) {
        return x;
    }
    for (int iteration = 0; iteration < 23; ++iteration) {
        const float fx = Evaluate(coefficients, degree, x);
        if ((fx < 0.0f) == (fa < 0.0f)) {
            a = x;
            fa = fx;
        } else {
            b = x;
        }
        const float slope = Evaluate(derivative, degree - 1, x);
        float next = x - fx / slope;
        // A step that leaves the bracket (or a zero slope) bisects instead.
        if (!(next >= a && next <= b)) {
            next = (a + b) * 0.5f;
        }
        const float step = next - x;
        x = next;
        if (step * step < 1.44e-14f * x * x) {
            break;
        }
    }
    return x;
}

std::int32_t QfpMathPolyRoots(float* roots, float start, float end, std::int32_t degree,
                              float* coefficients) {
    while (degree > 0 && coefficients[0] == 0.0f) {
        ++coefficients;
        --degree;
    }
    if (degree < 1 || degree > qfpMATHPOLYMAXDEGREE) {
        return 0;
    }
    // poly[k] is the (degree - k)-th derivative, of degree k, laid out after
    // the polynomial: derivative of degree k - 1 follows that of degree k.
    const float* poly[qfpMATHPOLYMAXDEGREE + 1] = {};
    poly[degree] = coefficients;
    float* next = coefficients + degree + 1;
    for (std::int32_t k = degree; k > 1; --k) {
        const float* from = poly[k];
        for (std::int32_t i = 0; i < k; ++i) {
            next[i] = from[i] * static_cast<float>(k - i);
        }
        poly[k - 1] = next;
        next += k;
    }

    float found[qfpMATHPOLYMAXDEGREE];
    std::int32_t count = 0;
    const float* linear = poly[1];
    if (linear[0] != 0.0f) {
        const float root = -linear[1] / linear[0];
        if (root >= start && root <= end) {
            found[count++] = root;
        }
    }
    for (std::int32_t k = 2; k <= degree; ++k) {
        // The roots of the derivative split the interval into pieces on which
        // this polynomial is monotonic: at most one root in each.
        float previous[qfpMATHPOLYMAXDEGREE];
        const std::int32_t previousCount = count;
        for (std::int32_t i = 0; i < count; ++i) {
            previous[i] = found[i];
        }
        count = 0;
        float lo = start;
        float flo = Evaluate(poly[k], k, lo);
        if (flo == 0.0f) {
            found[count++] = lo;
        }
        // A polynomial of degree k has at most k roots; the test only keeps
        // rounding from writing past the buffer.
        for (std::int32_t i = 0; i <= previousCount && count < k; ++i) {
            const float hi = i < previousCount ? previous[i] : end;
            const float fhi = Evaluate(poly[k], k, hi);
            if (fhi == 0.0f) {
                if (count == 0 || found[count - 1] != hi) {
                    found[count++] = hi;
                }
            } else if (flo * fhi < 0.0f) {
                found[count++] = QfpMathPolyRootRefine(lo, hi, flo, fhi, k, poly[k], poly[k - 1]);
            }
            lo = hi;
            flo = fhi;
        }
    }
    for (std::int32_t i = 0; i < count; ++i) {
        roots[i] = found[i];
    }
    return count;
}
