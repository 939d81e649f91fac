// The contact polygon of a candidate: the two supporting features (vertex,
// edge or face) intersected as seen along the contact normal, every point
// moved onto the contact plane. Vertex and edge cases also refine the
// normal to the line between the two closest points.
#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "physics/contact/general_primitive.h"

namespace {

// Cylinders keep the normal their test found: their rounded outline has no
// closest points worth refining to.
constexpr std::uint32_t kNoRefinement = 0x20;

// Outline parameters accepted as on an edge.
constexpr float kEdgeSlack = 1e-6f;

struct Plane2 {
    QfVector3 u, v;  // two axes across the normal
};

Plane2 Across(const QfVector3& n) {
    Plane2 p;
    QfVector3 side;
    QfpMathPerpendicular(&side, &n);
    QfpMathNormalize(&p.u, &side);
    p.v = QfV3Cross(n, p.u);
    return p;
}

// Twice the signed area of the turn a -> b -> c seen along the normal.
float Turn(const Plane2& pl, const QfVector3& a, const QfVector3& b, const QfVector3& c) {
    const QfVector3 ab = QfV3Sub(b, a), ac = QfV3Sub(c, a);
    return QfV3Dot(ab, pl.u) * QfV3Dot(ac, pl.v) - QfV3Dot(ab, pl.v) * QfV3Dot(ac, pl.u);
}

float SignedArea(const Plane2& pl, const QfVector3* p, std::int32_t n) {
    float area = 0.0f;
    for (std::int32_t i = 1; i + 1 < n; ++i) area += Turn(pl, p[0], p[i], p[i + 1]);
    return area;
}

// The outline counter-clockwise seen along the normal.
std::int32_t Outline(const Plane2& pl, const QfpVector4* in, std::int32_t n, QfVector3* out) {
    for (std::int32_t i = 0; i < n; ++i) out[i] = in[i].v;
    if (n >= 3 && SignedArea(pl, out, n) < 0.0f) {
        for (std::int32_t i = 0; i < n / 2; ++i) std::swap(out[i], out[n - 1 - i]);
    }
    return n;
}

float Length2Across(const QfVector3& d, const QfVector3& n) {
    const QfVector3 across = QfV3Sub(d, QfV3Scale(n, QfV3Dot(d, n)));
    return QfV3Dot(across, across);
}

// The segment [a, b] clipped to the convex counter-clockwise face seen along
// the normal. Answers the number of end points (0 or 2).
std::int32_t ClipSegment(const Plane2& pl, const QfVector3& a, const QfVector3& b, const QfVector3* face,
                         std::int32_t n, QfVector3 out[2]) {
    float t0 = 0.0f, t1 = 1.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        const QfVector3& p = face[i];
        const QfVector3& q = face[(i + 1) % n];
        const float fa = Turn(pl, p, q, a), fb = Turn(pl, p, q, b);
        if (fa < 0.0f && fb < 0.0f) return 0;
        if (fa < 0.0f) t0 = std::fmax(t0, fa / (fa - fb));
        if (fb < 0.0f) t1 = std::fmin(t1, fa / (fa - fb));
        if (t0 > t1 + kEdgeSlack) return 0;
    }
    const QfVector3 d = QfV3Sub(b, a);
    out[0] = QfV3Add(a, QfV3Scale(d, t0));
    out[1] = QfV3Add(a, QfV3Scale(d, t1));
    return 2;
}

// The convex subject outline clipped to the convex clip outline, both
// counter-clockwise. out and work hold room points each; rounding that makes
// a pass add more than its one point stops at the room. Answers the number
// of points written to out.
std::int32_t ClipFace(const Plane2& pl, const QfVector3* subject, std::int32_t ns, const QfVector3* clip,
                      std::int32_t nc, QfVector3* out, QfVector3* work, std::int32_t room) {
    std::int32_t n = ns;
    for (std::int32_t i = 0; i < ns; ++i) out[i] = subject[i];
    for (std::int32_t e = 0; e < nc && n > 0; ++e) {
        const QfVector3& p = clip[e];
        const QfVector3& q = clip[(e + 1) % nc];
        std::int32_t m = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const QfVector3& a = out[i];
            const QfVector3& b = out[(i + 1) % n];
            const float fa = Turn(pl, p, q, a), fb = Turn(pl, p, q, b);
            if (fa >= 0.0f && m < room) work[m++] = a;
            if ((fa >= 0.0f) != (fb >= 0.0f) && m < room) {
                work[m++] = QfV3Add(a, QfV3Scale(QfV3Sub(b, a), fa / (fa - fb)));
            }
        }
        n = m;
        for (std::int32_t i = 0; i < n; ++i) out[i] = work[i];
    }
    return n;
}

// An outline of no area seen along the normal (a face of a box with a zero
// extent) clips nothing: it becomes the segment between its two farthest
// points, or one point twice. Answers the points left (n, or 2).
std::int32_t Flatten(const Plane2& pl, QfVector3* ring, std::int32_t n, const QfVector3& normal) {
    if (n < 3) return n;
    std::int32_t far = 0;
    float reach = 0.0f;
    for (std::int32_t i = 1; i < n; ++i) {
        const float d2 = Length2Across(QfV3Sub(ring[i], ring[0]), normal);
        if (d2 > reach) reach = d2, far = i;
    }
    if (std::fabs(SignedArea(pl, ring, n)) > 1e-6f * reach) return n;
    std::int32_t other = far;
    reach = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        const float d2 = Length2Across(QfV3Sub(ring[i], ring[far]), normal);
        if (d2 > reach) reach = d2, other = i;
    }
    const QfVector3 a = ring[far], b = ring[other];
    ring[0] = a;
    ring[1] = b;
    return 2;
}

struct Closest {
    QfVector3 a, b;  // on A's feature, on B's
};

} // namespace

QfVector3 QfpGeneralPrimitiveClosestOnSegment(const QfVector3& p, const QfVector3& a, const QfVector3& b) {
    const QfVector3 d = QfV3Sub(b, a);
    const float dd = QfV3Dot(d, d);
    if (dd <= 0.0f) return a;
    const float t = std::fmin(1.0f, std::fmax(0.0f, QfV3Dot(QfV3Sub(p, a), d) / dd));
    return QfV3Add(a, QfV3Scale(d, t));
}

QfVector3 QfpGeneralPrimitiveClosestOnPolygon(const QfVector3& p, const QfpVector4* face, std::int32_t count,
                                              const QfVector3& normal) {
    // Seen along the normal, the edge p lies farthest outside of gives the
    // closest point; inside every edge, p drops onto the face plane.
    const Plane2 pl = Across(normal);
    QfVector3 ring[qfpSUPPORTFEATUREPOINTS];
    std::int32_t n = Outline(pl, face, count > qfpSUPPORTFEATUREPOINTS ? qfpSUPPORTFEATUREPOINTS : count, ring);
    n = Flatten(pl, ring, n, normal);
    if (n == 2) return QfpGeneralPrimitiveClosestOnSegment(p, ring[0], ring[1]);
    float worst = 0.0f;
    std::int32_t edge = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        const QfVector3& a = ring[i];
        const QfVector3& b = ring[(i + 1) % n];
        const float turn = Turn(pl, a, b, p);
        if (turn >= 0.0f) continue;
        const float length2 = Length2Across(QfV3Sub(b, a), normal);
        const float outside2 = length2 > 0.0f ? turn * turn / length2 : 0.0f;
        if (edge < 0 || outside2 > worst) {
            worst = outside2;
            edge = i;
        }
    }
    if (edge >= 0) return QfpGeneralPrimitiveClosestOnSegment(p, ring[edge], ring[(edge + 1) % n]);
    // The face plane: through the first corner, across its own normal.
    QfVector3 faceNormal = normal;
    if (n >= 3) {
        const QfVector3 c = QfV3Cross(QfV3Sub(ring[1], ring[0]), QfV3Sub(ring[2], ring[0]));
        if (QfV3Dot(c, c) > qfpMATHTINY) QfpMathNormalize(&faceNormal, &c);
    }
    return QfV3Sub(p, QfV3Scale(faceNormal, QfV3Dot(faceNormal, QfV3Sub(p, ring[0]))));
}

std::int32_t QfpGeneralPrimitiveClosestSegmentSegment(const QfVector3& a0, const QfVector3& a1, const QfVector3& b0,
                                                      const QfVector3& b1, QfVector3 outA[2], QfVector3 outB[2]) {
    const QfVector3 dA = QfV3Sub(a1, a0), dB = QfV3Sub(b1, b0);
    const float aa = QfV3Dot(dA, dA), bb = QfV3Dot(dB, dB);
    if (aa == 0.0f) {
        outA[0] = a0;
        outB[0] = QfpGeneralPrimitiveClosestOnSegment(a0, b0, b1);
        return 1;
    }
    if (bb == 0.0f) {
        outB[0] = b0;
        outA[0] = QfpGeneralPrimitiveClosestOnSegment(b0, a0, a1);
        return 1;
    }
    const QfVector3 c = QfV3Cross(dA, dB);
    if (QfV3Dot(c, c) < 0.0001f * aa * bb) {
        // Parallel: the overlap of B with A along A's direction.
        const float s0 = QfV3Dot(QfV3Sub(b0, a0), dA) / aa;
        const float s1 = QfV3Dot(QfV3Sub(b1, a0), dA) / aa;
        const float lo = std::fmax(0.0f, std::fmin(s0, s1));
        const float hi = std::fmin(1.0f, std::fmax(s0, s1));
        if (lo < hi) {
            for (std::int32_t k = 0; k < 2; ++k) {
                outA[k] = QfV3Add(a0, QfV3Scale(dA, k == 0 ? lo : hi));
                outB[k] = QfpGeneralPrimitiveClosestOnSegment(outA[k], b0, b1);
            }
            return 2;
        }
        // End to end: the nearer ends.
        const float s = s0 < 0.0f && s1 < 0.0f ? 0.0f : 1.0f;
        outA[0] = QfV3Add(a0, QfV3Scale(dA, s));
        outB[0] = QfpGeneralPrimitiveClosestOnSegment(outA[0], b0, b1);
        outA[0] = QfpGeneralPrimitiveClosestOnSegment(outB[0], a0, a1);
        return 1;
    }
    const QfVector3 r = QfV3Sub(a0, b0);
    const float ab = QfV3Dot(dA, dB), ar = QfV3Dot(dA, r), br = QfV3Dot(dB, r);
    const float denominator = aa * bb - ab * ab;
    float s = std::fmin(1.0f, std::fmax(0.0f, (ab * br - bb * ar) / denominator));
    float t = (ab * s + br) / bb;
    if (t < 0.0f || t > 1.0f) {
        t = std::fmin(1.0f, std::fmax(0.0f, t));
        s = std::fmin(1.0f, std::fmax(0.0f, (ab * t - ar) / aa));
    }
    outA[0] = QfV3Add(a0, QfV3Scale(dA, s));
    outB[0] = QfV3Add(b0, QfV3Scale(dB, t));
    return 1;
}

std::int32_t QfpGeneralPrimitiveAddPolygonPoint(QfVector3* polygon, std::int32_t* count, std::int32_t room,
                                                const QfVector3& p, const QfVector3& normal, float planeOffset) {
    const std::int32_t n = *count;
    if (n > 0 && Length2Across(QfV3Sub(p, polygon[n - 1]), normal) < 1e-6f) return 0;
    if (n >= 2 && Length2Across(QfV3Sub(p, polygon[0]), normal) < 1e-6f) return 1;
    if (n >= room) return -1;
    polygon[n] = QfV3Add(p, QfV3Scale(normal, planeOffset - QfV3Dot(normal, p)));
    *count = n + 1;
    return 0;
}

std::int32_t QfpGeneralPrimitiveContactPolygon(const QfpVector4* pointsA, std::int32_t countA,
                                               const QfpVector4* pointsB, std::int32_t countB, float radiusDiff,
                                               float* planeOffset, QfVector3* normal, float* coreDistance,
                                               std::uint8_t* dimensionA, std::uint8_t* dimensionB,
                                               QfpPrimitivePair* candidate, QfVector3* polygon, std::int32_t room,
                                               std::uint32_t* overflow) {
    (void)dimensionA;
    (void)dimensionB;
    std::int32_t count = 0;
    const QfVector3 n = *normal;
    auto add = [&](const QfVector3& p) {
        const std::int32_t r = QfpGeneralPrimitiveAddPolygonPoint(polygon, &count, room, p, n, *planeOffset);
        if (r < 0 && overflow != nullptr) ++*overflow;
        return r;
    };
    auto addAll = [&](const QfVector3* p, std::int32_t k) {
        for (std::int32_t i = 0; i < k; ++i) {
            if (add(p[i]) > 0) break;  // closed on the first point
        }
    };

    if (countA == 0 || countB == 0) {
        const QfpVector4* p = countA == 0 ? pointsB : pointsA;
        const std::int32_t k = countA == 0 ? countB : countA;
        for (std::int32_t i = 0; i < k; ++i) {
            if (add(p[i].v) > 0) break;
        }
        return count;
    }

    Closest closest{};
    bool refine = false;
    // The points of a vertex or edge case as found, before they are moved
    // onto the contact plane: a refined normal moves them again.
    QfVector3 raw[2];
    std::int32_t rawCount = 0;
    auto keep = [&](const QfVector3& p) {
        if (rawCount < 2) raw[rawCount++] = p;
        add(p);
    };
    if (countA == 1 || countB == 1) {
        if (countB == 1) {
            closest.b = pointsB[0].v;
            closest.a = countA == 1   ? pointsA[0].v
                        : countA == 2 ? QfpGeneralPrimitiveClosestOnSegment(closest.b, pointsA[0].v, pointsA[1].v)
                                      : QfpGeneralPrimitiveClosestOnPolygon(closest.b, pointsA, countA, n);
            keep(closest.b);
        } else {
            closest.a = pointsA[0].v;
            closest.b = countB == 2 ? QfpGeneralPrimitiveClosestOnSegment(closest.a, pointsB[0].v, pointsB[1].v)
                                    : QfpGeneralPrimitiveClosestOnPolygon(closest.a, pointsB, countB, n);
            keep(closest.b);
        }
        refine = true;
    } else if (countA == 2 && countB == 2) {
        QfVector3 onA[2], onB[2];
        const std::int32_t k =
            QfpGeneralPrimitiveClosestSegmentSegment(pointsA[0].v, pointsA[1].v, pointsB[0].v, pointsB[1].v, onA, onB);
        for (std::int32_t i = 0; i < k; ++i) keep(QfV3Scale(QfV3Add(onA[i], onB[i]), 0.5f));
        closest = {onA[0], onB[0]};
        refine = true;
    } else {
        // An edge against a face, or two faces: the overlap of the outlines.
        const Plane2 pl = Across(n);
        QfVector3 ringA[qfpSUPPORTFEATUREPOINTS], ringB[qfpSUPPORTFEATUREPOINTS];
        std::int32_t nA = Outline(pl, pointsA, countA > qfpSUPPORTFEATUREPOINTS ? qfpSUPPORTFEATUREPOINTS : countA, ringA);
        std::int32_t nB = Outline(pl, pointsB, countB > qfpSUPPORTFEATUREPOINTS ? qfpSUPPORTFEATUREPOINTS : countB, ringB);
        nA = Flatten(pl, ringA, nA, n);
        nB = Flatten(pl, ringB, nB, n);
        QfVector3 clipped[4 * qfpSUPPORTFEATUREPOINTS], work[4 * qfpSUPPORTFEATUREPOINTS];
        std::int32_t k = 0;
        if (nA == 2 && nB == 2) {
            // Both flat: segment against segment.
            k = 0;
        } else if (nA == 2) {
            k = ClipSegment(pl, ringA[0], ringA[1], ringB, nB, clipped);
        } else if (nB == 2) {
            k = ClipSegment(pl, ringB[0], ringB[1], ringA, nA, clipped);
        } else {
            k = ClipFace(pl, ringA, nA, ringB, nB, clipped, work, 4 * qfpSUPPORTFEATUREPOINTS);
        }
        addAll(clipped, k);
        if (count > 0) return count;
        // Apart seen along the normal: the nearest two edges, as edge
        // against edge (a later pair wins ties).
        float best = qfpMATHHUGE;
        bool measured = false;
        QfVector3 edgeA[2], edgeB[2];
        for (std::int32_t i = 0; i < nA; ++i) {
            const QfVector3& a0 = ringA[i];
            const QfVector3& a1 = ringA[(i + 1) % nA];
            for (std::int32_t j = 0; j < nB; ++j) {
                const QfVector3& b0 = ringB[j];
                const QfVector3& b1 = ringB[(j + 1) % nB];
                QfVector3 onA[2], onB[2];
                QfpGeneralPrimitiveClosestSegmentSegment(a0, a1, b0, b1, onA, onB);
                const QfVector3 d = QfV3Sub(onA[0], onB[0]);
                const float d2 = QfV3Dot(d, d);
                if (!measured || d2 <= best + 1e-6f) {
                    best = std::fmin(best, d2);
                    edgeA[0] = a0, edgeA[1] = a1, edgeB[0] = b0, edgeB[1] = b1;
                    measured = true;
                }
                if (nB == 2) break;  // a two-point outline has one edge
            }
            if (nA == 2) break;
        }
        if (!measured) return 0;
        QfVector3 onA[2], onB[2];
        const std::int32_t m = QfpGeneralPrimitiveClosestSegmentSegment(edgeA[0], edgeA[1], edgeB[0], edgeB[1], onA, onB);
        for (std::int32_t i = 0; i < m; ++i) keep(QfV3Scale(QfV3Add(onA[i], onB[i]), 0.5f));
        closest = {onA[0], onB[0]};
        refine = true;
    }

    const std::uint32_t flags = candidate->a.classFlags | candidate->b.classFlags;
    const QfVector3 gap = QfV3Sub(closest.a, closest.b);
    const float gap2 = QfV3Dot(gap, gap);
    // Only while the cores are apart along the normal: overlapping cores
    // would turn the normal round.
    if (refine && count > 0 && (flags & kNoRefinement) == 0 && gap2 > qfpMATHTINY && QfV3Dot(gap, n) > 0.0f) {
        const float distance = std::sqrt(gap2);
        const QfVector3 refined = QfV3Scale(gap, 1.0f / distance);
        *normal = refined;
        *coreDistance = distance;
        *planeOffset = QfV3Dot(closest.b, refined) + (distance + radiusDiff) * 0.5f;
        candidate->a.feature.normal = refined;
        candidate->a.feature.offset = QfV3Dot(refined, closest.a);
        candidate->b.feature.normal = refined;
        candidate->b.feature.offset = QfV3Dot(refined, closest.b);
        count = 0;
        for (std::int32_t i = 0; i < rawCount; ++i) {
            QfpGeneralPrimitiveAddPolygonPoint(polygon, &count, room, raw[i], refined, *planeOffset);
        }
    }
    return count;
}
