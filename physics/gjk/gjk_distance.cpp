// One GJK run: the distance between the core shapes of two volumes, end A
// moved by an offset, given up on at a bound. Every run ends: at the 50th
// iteration or after more than five repeated support points it fails.
#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "physics/gjk/gjk.h"
#include "physics/gjk/gjk_cases.h"

namespace {

constexpr QfVector3 kFirstDirection{0.5f, 0.6f, 0.6244998f};
constexpr std::int32_t kMaxIterations = 50;
constexpr std::int32_t kSettleIterations = 40;
constexpr std::int32_t kMaxRepeats = 5;
constexpr float kRepeatDistance = 1e-6f;

QfpGjkStats gStats;

float Taxicab(const QfVector3& a, const QfVector3& b) {
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

// Normal, plane offset and distance of a finished run: the plane lies
// midway across the gap g, above end B's witness point. A run that ends at
// its first vertex has no simplex yet; that vertex is the witness.
void Finish(const QfpGjkSimplex* s, std::uint32_t mask, const QfVector3& v, float g, QfVector3* normal,
            float* planeOffset, float* distance) {
    QfVector3 witness = s->supportB[s->newIndex].v;
    if (mask != 0) QfpGjkSubsetPoint(&witness, mask, 1, s);
    *normal = v;
    *planeOffset = QfV3Dot(v, witness) + 0.5f * g;
    *distance = g;
}

}  // namespace

QfpGjkStats* QfpGjkGetStats() { return &gStats; }
void QfpGjkResetStats() { gStats = {}; }

QfpGjkEnds* QfpGjkEndsOfVolumes(QfpGjkEnds* ends, QfpVolume* a, const QfMatrix* frameA, QfpVolume* b,
                                const QfMatrix* frameB) {
    ends->volume[0] = a;
    ends->volume[1] = b;
    ends->frame[0] = frameA;
    ends->frame[1] = frameB;
    return ends;
}

float QfpGjkSupport(QfpGjkSimplex* s, std::int32_t vertex, const QfVector3* v, const QfpGjkEnds* ends,
                    const QfVector3* offset) {
    const QfVector3 back = QfV3Negate(*v);
    QfVector3 a{0.0f, 0.0f, 0.0f}, b{0.0f, 0.0f, 0.0f};
    QfpVolumeGetSupportPoint(ends->volume[0], ends->frame[0], &back, &a);
    QfpVolumeGetSupportPoint(ends->volume[1], ends->frame[1], v, &b);
    QfVector3 w = QfV3Sub(a, b);
    if (offset != nullptr) w = QfV3Add(w, *offset);
    s->points[vertex].v = w;
    s->points[vertex].w = 0.0f;
    s->supportB[vertex].v = b;
    s->supportB[vertex].w = 0.0f;
    return QfV3Dot(*v, w);
}

float QfpGjkInitialDirection(const QfpGjkEnds* ends, QfVector3* direction) {
    QfpBoundingBox boxA, boxB;
    QfpVolumeGetBBoxInFrame(ends->volume[0], ends->frame[0], 0, &boxA);
    QfpVolumeGetBBoxInFrame(ends->volume[1], ends->frame[1], 0, &boxB);
    const QfVector3 centreA = QfV3Scale(QfV3Add(boxA.upper, boxA.lower), 0.5f);
    const QfVector3 centreB = QfV3Scale(QfV3Add(boxB.upper, boxB.lower), 0.5f);
    const QfVector3 between = QfV3Sub(centreA, centreB);
    QfpMathNormalize(direction, &between);
    QfpGjkSimplex scratch;
    return -QfpGjkSupport(&scratch, 0, direction, ends, nullptr);
}

std::int32_t QfpGjkDistance(const QfpGjkEnds* ends, const QfVector3* offset, float bound, QfpGjkSimplex* s,
                            QfVector3* normal, float* planeOffset, float* distance, float worldScale) {
    const float t = 0.0001f * worldScale;
    QfVector3 v = kFirstDirection;
    s->mask = 0;
    s->recentNext = 0;
    float h = 0.0f, delta = 1.1f * t + bound + 1.0f, g = 0.0f;
    std::int32_t repeats = 0;
    for (std::int32_t iteration = 1; delta > t; ++iteration) {
        // 1. The new vertex takes the lowest free slot.
        std::int32_t n = 0;
        while (s->mask >> n & 1u) ++n;
        s->newIndex = n;
        s->newBit = 1u << n;
        g = QfpGjkSupport(s, n, &v, ends, offset);
        // 2. Apart by more than the bound.
        if (g > bound) {
            Finish(s, s->mask, v, g, normal, planeOffset, distance);
            return qfpGJKAPART;
        }
        // 3. Converged, or settled on a positive gap.
        if (g > h) h = g;
        const bool settled = delta > 0.0f && g > 0.0f && (repeats > 0 || iteration > kSettleIterations);
        if (h * 1.01f > delta || settled) {
            Finish(s, s->mask, v, g, normal, planeOffset, distance);
            return qfpGJKDONE;
        }
        // 4. Give up rather than loop.
        if (iteration >= kMaxIterations) {
            ++gStats.failedRuns;
            return qfpGJKFAILED;
        }
        const QfVector3 w = s->points[n].v;
        if (iteration >= 3 && (Taxicab(w, s->recent[0]) < kRepeatDistance || Taxicab(w, s->recent[1]) < kRepeatDistance)) {
            if (++repeats > kMaxRepeats) {
                ++gStats.failedRuns;
                return qfpGJKFAILED;
            }
        }
        s->recent[s->recentNext] = w;
        s->recentNext ^= 1;
        // 5. The tables for the new vertex.
        QfpGjkUpdateDots(s);
        QfpGjkUpdateDeterminants(s);
        // 6. The closest point over the faces that hold the new vertex.
        QfVector3 best = w;
        float bestLength = QfV3Dot(w, w);
        std::uint32_t bestMask = s->newBit;
        const std::uint8_t* cases = QfpGjkSubsetCases(s->mask);
        for (std::int32_t c = 0;; ++c) {
            const std::uint32_t e = cases[c];
            QfVector3 candidate = w;
            if (e != 0) {
                if (c == 0 && (e | s->newBit) == 15u && h > 0.0f) continue;
                if (!QfpGjkSubsetPoint(&candidate, e | s->newBit, 0, s)) continue;
            }
            const float length = QfV3Dot(candidate, candidate);
            if (length <= bestLength) {
                best = candidate;
                bestLength = length;
                bestMask = e | s->newBit;
            }
            if (e == 0) break;
        }
        // 7. The next direction.
        s->mask = bestMask;
        delta = std::sqrt(bestLength);
        if (delta > 0.0f) v = QfV3Scale(best, 1.0f / delta);
        if (s->mask == 15u) break;
    }
    *distance = -1.0f;
    return qfpGJKDONE;
}
