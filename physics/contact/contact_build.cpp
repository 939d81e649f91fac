// One contact record from one candidate: the contact polygon of the two
// features, depths from the two feature planes, clipped to the contact
// margin and reduced to at most four points (the deepest always kept).
#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "physics/contact/general_primitive.h"

namespace {

// Triangle edge flags: bit 0 one-sided; 14 all edges real and two-sided.
constexpr std::uint16_t kOneSided = 0x01;
constexpr std::uint16_t kAllEdgesTwoSided = 14;

// Room while clipping a polygon to the margin: one crossing more.
constexpr std::int32_t kClipRoom = qfpCONTACTPOLYGONPOINTS + 2;

// One point is a vertex and two an edge; any other count, zero or three and more, is taken as a
// face.
std::uint8_t Dimension(std::int32_t points) {
    return points == 1 ? qfpFEATUREVERTEX : points == 2 ? qfpFEATUREEDGE : qfpFEATUREFACE;
}

// Taxicab distance, the sum of the absolute axis differences, used below as a cheap nearness test
// for duplicate points.
float Taxicab(const QfVector3& a, const QfVector3& b) {
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

// Height of p above a feature plane, measured along the contact normal.
float AlongNormal(const QfpSupportFeature& f, const QfVector3& p, const QfVector3& n) {
    // The slope is clamped away from zero but keeps its sign, so a plane nearly parallel to the
    // contact normal gives a large finite height instead of a division by zero. With f.normal
    // equal to n the slope is 1 and the height is the plain plane distance.
    float slope = QfV3Dot(f.normal, n);
    if (std::fabs(slope) < qfpMATHTINY) slope = slope < 0.0f ? -qfpMATHTINY : qfpMATHTINY;
    return (QfV3Dot(f.normal, p) - f.offset) / slope;
}

// Whether a triangle side asks for its face normal: its feature uses an
// edge that is not a real edge of the mesh, or it is a one-sided face.
bool WantsFaceNormal(const QfpPrimitiveSide& side, std::uint8_t dimension) {
    // Bits 1 to 3 are the three edges; a bit in edgeMask with no matching real-edge bit in
    // edgeFlags marks an inner edge. Bit 0 is left out here because it is the one-sided flag.
    const std::uint16_t innerEdges = static_cast<std::uint16_t>(side.edgeMask & ~side.edgeFlags & 0x0E);
    return innerEdges != 0 || (dimension == qfpFEATUREFACE && (side.edgeFlags & kOneSided));
}

bool IsTriangle(const QfpPrimitiveSide& side) {
    // A triangle whose flags are exactly 14 counts as a plain part, so its contacts keep the
    // computed normal.
    return (side.classFlags & qfpVOLUMECLASSTRIANGLE) != 0 && side.edgeFlags != kAllEdgesTwoSided;
}

} // namespace

// The squared cross product is |span|² times the squared distance h of p from the line prev-next,
// so this is h²·s2/(s2²+1): near zero for a corner on a straight run. The +1 keeps prev == next
// finite. For prev (0,0,0), p (1,1,0) and next (2,0,0), |c|² is 4 and s2 is 4, giving 4/17.
float QfpGeneralPrimitiveCornerMeasure(const QfVector3& prev, const QfVector3& p, const QfVector3& next) {
    const QfVector3 span = QfV3Sub(next, prev);
    const QfVector3 c = QfV3Cross(QfV3Sub(p, prev), span);
    const float s2 = QfV3Dot(span, span);
    return QfV3Dot(c, c) / (s2 * s2 + 1.0f);
}

// Answers 1 when the point was stored and 0 when the contact is full or p lies within tolerance of
// the first or latest stored point. A tolerance of 0 still rejects an exact repeat.
std::int32_t QfpGeneralPrimitiveAddContactPoint(QfpContact* contact, const QfVector3& p, float depth, float tolerance) {
    const std::int32_t n = contact->pointCount;
    if (n >= qfpCONTACTPOINTS) return 0;
    if (n > 0 && Taxicab(p, contact->points[0].position) <= tolerance) return 0;
    if (n > 1 && Taxicab(p, contact->points[n - 1].position) <= tolerance) return 0;
    QfpContactPoint& point = contact->points[n];
    point.position = p;
    point.depth = depth;
    point.props = nullptr;
    point.surfaceVelocity = {0.0f, 0.0f, 0.0f};
    point.featureA = 0;
    point.featureB = 0;
    contact->pointCount = n + 1;
    return 1;
}

void QfpGeneralPrimitiveReducePolygon(const QfpPrimitivePair* candidate, const QfVector3* polygon, std::int32_t count,
                                      float margin, float radii, QfpContact* contact) {
    const QfVector3& n = contact->normal;
    auto depthAt = [&](const QfVector3& p) {
        // The gap between the two surfaces: B's feature height minus A's along the normal, less
        // both radii.
        return AlongNormal(candidate->b.feature, p, n) - AlongNormal(candidate->a.feature, p, n) - radii;
    };
    if (count <= 0) return;
    if (count == 1) {
        QfpGeneralPrimitiveAddContactPoint(contact, polygon[0], depthAt(polygon[0]), 0.0f);
        return;
    }
    if (count > qfpCONTACTPOLYGONPOINTS) count = qfpCONTACTPOLYGONPOINTS;
    float w[qfpCONTACTPOLYGONPOINTS];
    bool anyWithin = false;
    float spread = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        // w <= 0 means the point lies within the margin.
        w[i] = depthAt(polygon[i]) - margin;
        anyWithin = anyWithin || w[i] <= 0.0f;
        if (i > 0) spread += Taxicab(polygon[i], polygon[0]);
    }
    if (!anyWithin) return;
    // One percent of the mean taxicab distance from the first point. count is at least 2 here. For
    // distances 2 and 4 over three points, spread is 6 and tolerance is 0.03.
    const float tolerance = 0.01f * spread / static_cast<float>(count - 1);

    // Clip to w <= 0: crossings of the margin get depth = margin. Two points
    // form an open segment, more a closed ring.
    QfVector3 kept[kClipRoom];
    float depth[kClipRoom];
    std::int32_t k = 0;
    // Two points have only the edge 0 to 1; a ring also closes from the last point back to the
    // first.
    const std::int32_t edges = count == 2 ? 1 : count;
    for (std::int32_t i = 0; i < count; ++i) {
        // Rounding can make a near-flat ring cross the margin more than
        // twice: the room holds what it can.
        if (w[i] <= 0.0f && k < kClipRoom) {
            kept[k] = polygon[i];
            // Adding the margin back restores depthAt for a kept corner.
            depth[k++] = w[i] + margin;
        }
        if (i >= edges) continue;
        const std::int32_t j = (i + 1) % count;
        if ((w[i] <= 0.0f) != (w[j] <= 0.0f) && k < kClipRoom) {
            // Where w crosses zero along the edge: with w[i] = -1 and w[j] = 3, t is 0.25.
            const float t = w[i] / (w[i] - w[j]);
            kept[k] = QfV3Add(polygon[i], QfV3Scale(QfV3Sub(polygon[j], polygon[i]), t));
            depth[k++] = margin;
        }
    }

    if (k > qfpCONTACTPOINTS) {
        // Drop the flattest corners; the deepest point always stays.
        std::int32_t deepest = 0;
        // The most negative depth is the deepest overlap.
        for (std::int32_t i = 1; i < k; ++i) {
            if (depth[i] < depth[deepest]) deepest = i;
        }
        bool alive[kClipRoom];
        float measure[kClipRoom];
        for (std::int32_t i = 0; i < k; ++i) alive[i] = true;
        // Steps round the ring past removed points. It always ends because the deepest point is
        // never removed.
        auto neighbour = [&](std::int32_t i, std::int32_t step) {
            std::int32_t j = i;
            do {
                j = (j + step + k) % k;
            } while (!alive[j]);
            return j;
        };
        auto measureAt = [&](std::int32_t i) {
            measure[i] = i == deepest ? qfpMATHHUGE
                                      : QfpGeneralPrimitiveCornerMeasure(kept[neighbour(i, -1)], kept[i],
                                                                         kept[neighbour(i, 1)]);
        };
        for (std::int32_t i = 0; i < k; ++i) measureAt(i);
        // Removes exactly k minus four points, leaving four.
        for (std::int32_t removed = 0; removed < k - qfpCONTACTPOINTS; ++removed) {
            std::int32_t flattest = -1;
            for (std::int32_t i = 0; i < k; ++i) {
                if (alive[i] && i != deepest && (flattest < 0 || measure[i] < measure[flattest])) flattest = i;
            }
            // Both neighbours of the removed point now have a new neighbour, so their measures are
            // taken again.
            const std::int32_t before = neighbour(flattest, -1), after = neighbour(flattest, 1);
            alive[flattest] = false;
            measureAt(before);
            measureAt(after);
        }
        // Compacts the survivors while keeping their ring order.
        std::int32_t m = 0;
        for (std::int32_t i = 0; i < k; ++i) {
            if (alive[i]) {
                kept[m] = kept[i];
                depth[m++] = depth[i];
            }
        }
        k = m;
    }
    // Near-duplicates can be refused, so fewer than k points may land.
    for (std::int32_t i = 0; i < k; ++i) QfpGeneralPrimitiveAddContactPoint(contact, kept[i], depth[i], tolerance);
}

std::int32_t QfpGeneralPrimitiveBuildContact(QfpPrimitivePair* candidate, float margin, QfpContact* contact,
                                             QfpBatchDrops* drops) {
    const float radiusA = candidate->a.radius, radiusB = candidate->b.radius;
    std::uint8_t dimensionA = Dimension(candidate->a.feature.count);
    std::uint8_t dimensionB = Dimension(candidate->b.feature.count);
    QfVector3 normal = candidate->normal;
    float planeOffset = candidate->planeOffset;
    // The distance between the cores, the shapes without their radii.
    float coreDistance = candidate->separation + radiusA + radiusB;
    QfVector3 polygon[qfpCONTACTPOLYGONPOINTS];
    std::uint32_t overflow = 0;
    // This call may refine the normal, plane offset and core distance and rewrite both feature
    // planes in candidate, which depthAt later reads.
    const std::int32_t count = QfpGeneralPrimitiveContactPolygon(
        candidate->a.feature.points, candidate->a.feature.count, candidate->b.feature.points,
        candidate->b.feature.count, radiusB - radiusA, &planeOffset, &normal, &coreDistance, &dimensionA, &dimensionB,
        candidate, polygon, qfpCONTACTPOLYGONPOINTS, &overflow);
    if (drops != nullptr) drops->polygonPoints += overflow;
    // The test uses the possibly refined core distance.
    if (count == 0 || coreDistance - radiusA - radiusB > margin) return 0;

    // The force record is not written and stays as the slot holds it.
    contact->normal = normal;
    contact->pointCount = 0;
    contact->endA = candidate->a.end;
    contact->endB = candidate->b.end;
    contact->friction = std::fmin(candidate->a.friction, candidate->b.friction);
    contact->restitution = std::fmin(candidate->a.restitution, candidate->b.restitution);
    contact->featureDimensionA = dimensionA;
    contact->featureDimensionB = dimensionB;
    contact->flags = 0;
    contact->normalLoad = 0.0f;
    contact->frictionLoad = {0.0f, 0.0f, 0.0f};
    contact->mergeLink = nullptr;
    contact->next = nullptr;
    // Passing both radii makes depths measure the gap between the surfaces, not between the cores.
    QfpGeneralPrimitiveReducePolygon(candidate, polygon, count, margin, radiusA + radiusB, contact);
    // The fields above are written even when no point survives; only the answer of 0 tells the
    // caller.
    if (contact->pointCount == 0) return 0;
    // This is set after reduction because AddContactPoint zeroes both feature ids.
    for (std::int32_t i = 0; i < contact->pointCount; ++i) {
        contact->points[i].featureA = candidate->a.featureId;
        contact->points[i].featureB = candidate->b.featureId;
    }
    // Inner edges of a triangle mesh push along the face normal.
    if (IsTriangle(candidate->a)) {
        // Negated because the contact normal points from B towards A.
        if (WantsFaceNormal(candidate->a, dimensionA)) contact->normal = QfV3Negate(candidate->a.triangleNormal);
    } else if (IsTriangle(candidate->b)) {
        // Side B is looked at only when A is not a triangle.
        if (WantsFaceNormal(candidate->b, dimensionB)) contact->normal = candidate->b.triangleNormal;
    }
    return 1;
}
