#include "physics/volume/volume_segment_utils.h"

#include <cmath>
#include <initializer_list>

#include "graphics/core/maths/vector_ops.h"
#include "physics/utils/physics_math.h"

namespace {

std::int32_t Inside(QfpFraction* fraction) {
    if (fraction != nullptr) {
        *fraction = {0.0f, 1.0f};
    }
    return 1;
}

// The outcome shared by the two plane tests: distance num ahead, closing
// speed den along the whole segment.
std::int32_t PlaneOutcome(QfpFraction* fraction, float num, float den) {
    fraction->num = num;
    fraction->den = den;
    if (den < num) {
        return den < 0.0f ? -1 : 0;
    }
    return 1;
}

// a^2 - den (|w|^2 - radius^2), the squared half-chord times den^2 over den,
// for the line p0 + s v against a ball of the radius at w from p0 (a =
// dot(w, v), den = |v|^2), worked out from the line's closest approach:
// the miss vector from the centre to that point is measured directly, so a
// start far from a small ball keeps the miss distance that the difference
// of the two large products would cancel away.
float Discriminant(const QfVector3& w, const QfVector3& v, float a, float den, float radius) {
    const QfVector3 miss = QfV3Sub(w, QfV3Scale(v, a / den));
    return (radius * radius - QfV3Dot(miss, miss)) * den;
}

float Component(const QfVector3& v, std::int32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

} // namespace

float QfpVolumeUtilsNormalize(QfVector3* out, const QfVector3* v, const QfVector3* fallback, float scale) {
    const float squared = QfV3Dot(*v, *v);
    if (squared > 1e-12f) {
        const float length = std::sqrt(squared);
        *out = QfV3Scale(*v, 1.0f / length);
        return length;
    }
    QfVector3 direction;
    if (scale != 0.0f) {
        direction = QfV3Scale(*fallback, scale);
    } else {
        QfpMathPerpendicular(&direction, fallback);
    }
    QfpMathNormalize(out, &direction);
    return 0.0f;
}

bool QfpVolumeUtilsSegmentFinite(const QfVector3* start, const QfVector3* end) {
    for (const QfVector3* x : {start, end}) {
        if (!std::isfinite(x->x) || !std::isfinite(x->y) || !std::isfinite(x->z)) return false;
    }
    return true;
}

std::int32_t QfpVolumeUtilsSegmentSlab(QfpFraction* fraction, const QfVector3* p0, const QfVector3* v,
                                       std::int32_t axis, float side, float limit) {
    const float c = side * Component(*p0, axis) - limit;
    if (c < 0.0f) {
        return Inside(fraction);
    }
    if (fraction == nullptr) {
        return 0;
    }
    return PlaneOutcome(fraction, c, -side * Component(*v, axis));
}

std::int32_t QfpVolumeUtilsSegmentPlane(QfpFraction* fraction, const QfVector3* p0, const QfVector3* v,
                                        const QfVector3* normal, float offset) {
    const float c = QfV3Dot(*p0, *normal) - offset;
    if (c <= 0.0f) {
        return Inside(fraction);
    }
    if (fraction == nullptr) {
        return 0;
    }
    return PlaneOutcome(fraction, c, -QfV3Dot(*v, *normal));
}

std::int32_t QfpVolumeUtilsSegmentSphere(QfpFraction* fraction, const QfVector3* p0, const QfVector3* v,
                                         const QfVector3* centre, float radius) {
    const QfVector3 w = QfV3Sub(*centre, *p0);
    const float b = QfV3Dot(w, w) - radius * radius;
    if (b < 0.0f) {
        return Inside(fraction);
    }
    if (fraction == nullptr) {
        return 0;
    }
    const float a = QfV3Dot(w, *v);
    if (a <= 0.0f) {
        return -1;
    }
    const float den = QfV3Dot(*v, *v);
    const float disc = Discriminant(w, *v, a, den, radius);
    if (!(disc >= 0.0f)) {
        return 0;
    }
    const float late = a - den;
    if (late > 0.0f && late * late > disc) {
        return 0;  // the entry lies beyond the segment's end
    }
    // Rounding may put a start just outside a hair past the entry.
    fraction->num = std::fmax(a - std::sqrt(disc), 0.0f);
    fraction->den = den;
    return 1;
}

std::int32_t QfpVolumeUtilsSegmentCylinder(QfpFraction* fraction, const QfVector3* p0, const QfVector3* v,
                                           const QfVector3* axisPoint, const QfVector3* axis, float radius,
                                           std::int32_t fromInside, std::int32_t ignoreInside) {
    const QfVector3 w = QfV3Sub(*axisPoint, *p0);
    const QfVector3 wPerp = QfV3Sub(w, QfV3Scale(*axis, QfV3Dot(w, *axis)));
    const float f = QfV3Dot(wPerp, wPerp) - radius * radius;
    if (fraction == nullptr) {
        return f < 0.0f ? 1 : 0;
    }
    if (!ignoreInside && f < 0.0f) {
        return Inside(fraction);
    }
    // The whole test runs in the plane across the axis.
    const QfVector3 vPerp = QfV3Sub(*v, QfV3Scale(*axis, QfV3Dot(*v, *axis)));
    const float t = QfV3Dot(wPerp, vPerp);
    const float den = QfV3Dot(vPerp, vPerp);
    if (!fromInside && t <= 0.0f) {
        return -1;
    }
    if (!(den > 0.0f)) {
        return 0;  // moving along the axis: the distance to it never changes
    }
    const float disc = Discriminant(wPerp, vPerp, t, den, radius);
    if (!(disc >= 0.0f)) {
        return 0;
    }
    const float late = t - den;
    if (!fromInside) {
        if (late >= 0.0f && late * late >= disc) {
            return 0;
        }
        fraction->num = std::fmax(t - std::sqrt(disc), 0.0f);
        fraction->den = den;
        return 1;
    }
    if (late < 0.0f && late * late > disc) {
        fraction->num = t + std::sqrt(disc);
        fraction->den = den;
        return 1;
    }
    return 0;
}

std::int32_t QfpVolumeUtilsSegmentTorus(QfpFraction* fraction, const QfVector3* p0, const QfVector3* v,
                                        const QfVector3* centre, const QfVector3* axis, float majorRadius,
                                        float minorRadius) {
    const QfVector3 w = QfV3Sub(*p0, *centre);
    const float R2 = majorRadius * majorRadius;
    const float r2 = minorRadius * minorRadius;
    const float ww = QfV3Dot(w, w);
    const float wa = QfV3Dot(w, *axis);
    // (|w|^2 - R^2 - r^2)^2 + 4 R^2 ((w.axis)^2 - r^2): negative inside.
    const float C = ww - R2 - r2;
    const float start = C * C + 4.0f * R2 * (wa * wa - r2);
    if (start < 0.0f) {
        return Inside(fraction);
    }
    if (fraction == nullptr) {
        return 0;
    }
    // Along w + t v the first bracket is A t^2 + B t + C.
    const float A = QfV3Dot(*v, *v);
    const float B = 2.0f * QfV3Dot(w, *v);
    const float va = QfV3Dot(*v, *axis);
    // Quartic, leading coefficient first, with room for its derivatives.
    float coefficients[14] = {
        A * A,
        2.0f * A * B,
        B * B + 2.0f * A * C + 4.0f * R2 * va * va,
        2.0f * B * C + 8.0f * R2 * wa * va,
        start,
    };
    float roots[4];
    if (QfpMathPolyRoots(roots, 0.0f, 1.0f, 4, coefficients) == 0) {
        return 0;
    }
    fraction->num = roots[0];
    fraction->den = 1.0f;
    return 1;
}
