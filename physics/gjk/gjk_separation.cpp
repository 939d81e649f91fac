// The separation of two volumes on the support-function path. A plane on
// either side is measured directly against the other's support point.
// Otherwise GJK measures the gap; when the cores overlap, end A is shifted
// away along the box-centre direction until a run sees them apart (at most
// four runs), and the shift is taken off again.
#include "graphics/core/maths/vector_ops.h"
#include "physics/gjk/gjk.h"

namespace {

constexpr std::int32_t kRuns = 4;

QfVector3 Axis(const QfMatrix* frame) { return frame != nullptr ? frame->at : QfVector3{0.0f, 0.0f, 1.0f}; }
QfVector3 Origin(const QfMatrix* frame) { return frame != nullptr ? frame->pos : QfVector3{0.0f, 0.0f, 0.0f}; }

// End `plane` is a plane: the other end's extreme point along the plane's
// normal against the plane itself.
void PlaneSeparation(const QfpGjkEnds* ends, std::int32_t plane, QfVector3* normal, float* planeOffset,
                     float* separation) {
    const std::int32_t other = 1 - plane;
    const float rA = ends->volume[0]->radius, rB = ends->volume[1]->radius;
    QfVector3 p{0.0f, 0.0f, 0.0f};
    if (plane == 0) {
        const QfVector3 n = QfV3Negate(Axis(ends->frame[0]));
        QfpVolumeGetSupportPoint(ends->volume[other], ends->frame[other], &n, &p);
        const float l = QfV3Dot(n, Origin(ends->frame[0])) - rA;
        const float k = QfV3Dot(n, p) + rB;
        *normal = n;
        *planeOffset = 0.5f * (l + k);
        *separation = l - k;
        return;
    }
    const QfVector3 n = Axis(ends->frame[1]);
    const QfVector3 down = QfV3Negate(n);
    QfpVolumeGetSupportPoint(ends->volume[other], ends->frame[other], &down, &p);
    const float l = QfV3Dot(n, Origin(ends->frame[1])) + rB;
    const float k = QfV3Dot(n, p) - rA;
    *normal = n;
    *planeOffset = 0.5f * (l + k);
    *separation = k - l;
}

}  // namespace

std::int32_t QfpGjkSeparation(const QfpGjkEnds* ends, float margin, QfVector3* normal, float* planeOffset,
                              float* separation, float worldScale) {
    for (std::int32_t end = 0; end < 2; ++end) {
        if (ends->volume[end]->volumeClass->type == qfpVOLUMEPLANE) {
            PlaneSeparation(ends, end, normal, planeOffset, separation);
            return 1;
        }
    }
    const float s = worldScale;
    const float rA = ends->volume[0]->radius, rB = ends->volume[1]->radius;
    QfVector3 d;
    const float f = QfpGjkInitialDirection(ends, &d);
    float shiftBound = f > 0.01f * s ? f + 0.01f * s : 0.01f * s;
    float u = 0.0f, failing = 0.0f;
    bool success = false;
    QfVector3 keptNormal{0.0f, 0.0f, 1.0f};
    float keptOffset = 0.0f, keptDistance = 0.0f;
    for (std::int32_t run = 0; run < kRuns; ++run) {
        const QfVector3 offset = QfV3Scale(d, u);
        QfpGjkSimplex simplex;
        QfVector3 n;
        float offsetOut = 0.0f, D = 0.0f;
        const std::int32_t result =
            QfpGjkDistance(ends, &offset, u + rA + rB + margin, &simplex, &n, &offsetOut, &D, s);
        if (result != qfpGJKFAILED && D > 0.0f) {
            keptNormal = n;
            keptOffset = offsetOut;
            keptDistance = D;
            shiftBound = u;
            success = true;
            if (u == 0.0f) {
                *normal = n;
                *planeOffset = offsetOut - 0.5f * (rA - rB);
                *separation = D - rA - rB;
                return 1;
            }
            if (D < margin) break;
            const float c = QfV3Dot(n, d);
            const float q = c > qfpMATHTINY ? D / c : qfpMATHHUGE;
            u = u > q ? u - 0.95f * q : 0.05f * u + 0.95f * failing;
            if (u < failing) failing = u;
            continue;
        }
        failing = u;
        if (success) {
            u = 0.5f * (u + shiftBound);
        } else {
            if (u == shiftBound) shiftBound += s;
            u = shiftBound;
        }
    }
    if (!success) {
        ++QfpGjkGetStats()->failedPairs;
        return 0;
    }
    if (shiftBound != 0.0f) {
        const float c = QfV3Dot(keptNormal, d);
        keptOffset -= 0.5f * shiftBound * c;
        keptDistance -= shiftBound * c;
    }
    *normal = keptNormal;
    *planeOffset = keptOffset - 0.5f * (rA - rB);
    *separation = keptDistance - rA - rB;
    return 1;
}
