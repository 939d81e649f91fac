// Testing one item pair: the separating-axis test over the face slabs and
// edge directions the two classes publish (or the GJK path for classes
// known only through their support function), then the two support
// features along the winning normal into the candidate.
#include <algorithm>
#include <cmath>

#include "graphics/core/maths/vector.h"
#include "graphics/core/maths/vector_ops.h"
#include "physics/contact/general_primitive.h"
#include "physics/gjk/gjk.h"
#include "physics/volume/triangle_record.h"

namespace {

// Face slabs and edge directions a class with a fixed feature set publishes
// at most (a box: three each).
constexpr std::int32_t kSlabs = 3;

// Triangle edge flags: bit 0 one-sided; all three edges real and two-sided.
constexpr std::uint16_t kOneSided = 0x01;
constexpr std::uint16_t kAllEdgesTwoSided = 14;

std::int32_t Clamped(std::uint16_t n) { return n > kSlabs ? kSlabs : n; }

struct Scored {
    float score = -qfpMATHHUGE;
    QfVector3 axis{0.0f, 0.0f, 1.0f};
    float reference = 0.0f;
    bool any = false;

    void Offer(float s, const QfVector3& a, float r) {
        if (!any || s > score) {
            score = s;
            axis = a;
            reference = r;
        }
        any = true;
    }
};

void FillSide(QfpPrimitiveSide* side, const QfpPrimitiveItem* item) {
    const QfpVolume* volume = item->volume;
    side->edgeMask = (volume->volumeClass->flags & qfpVOLUMECLASSTRIANGLE) ? side->feature.mask : 0;
    side->end = item->end;
    side->triangleNormal = {0.0f, 0.0f, 0.0f};
    side->featureId = item->featureId;
    side->friction = volume->friction;
    side->restitution = volume->restitution;
    side->radius = volume->radius;
    side->classFlags = volume->volumeClass->flags;
    side->edgeFlags = 0;
}

// A triangle side keeps its edge flags and, unless they are all-edges
// two-sided, its world face normal; a two-sided triangle turns that normal
// towards the bulk of the other end.
void FillTriangleSide(QfpPrimitiveSide* side, const QfpPrimitiveItem* item, const QfpPrimitiveItem* other) {
    if ((side->classFlags & qfpVOLUMECLASSTRIANGLE) == 0) return;
    side->edgeFlags = static_cast<std::uint16_t>(item->volume->shape.triangle.edgeFlags);
    if (side->edgeFlags == kAllEdgesTwoSided) return;
    QfpGeneralPrimitiveTriangleNormal(&side->triangleNormal, item->volume, item->frame);
    if (side->edgeFlags & kOneSided) return;
    float lo = 0.0f, hi = 0.0f;
    if (!QfpVolumeGetProjection(other->volume, other->frame, &side->triangleNormal, &lo, &hi)) return;
    QfpTriangleRecord t;
    QfpTriangleRecordGet(&t, item->volume);
    QfVector3 v0;
    QfVector3TransformPoint(&v0, &t.v0.v, item->frame);
    const float plane = QfV3Dot(side->triangleNormal, v0);
    if (plane - lo > hi - plane) side->triangleNormal = QfV3Negate(side->triangleNormal);
}

// Whether point p of the triangle item's plane lies on the face, its edges
// included; a triangle without area has no face to be over.
bool Over(const QfpPrimitiveItem* triangle, const QfVector3& n, const QfVector3& p) {
    QfpTriangleRecord record;
    QfpTriangleRecordGet(&record, triangle->volume);
    QfVector3 v[3] = {record.v0.v, record.v1.v, record.v2.v};
    if (triangle->frame != &triangle->volume->frame) {
        for (QfVector3& corner : v) QfVector3TransformPoint(&corner, &corner, triangle->frame);
    }
    const float winding = QfV3Dot(QfV3Cross(QfV3Sub(v[1], v[0]), QfV3Sub(v[2], v[0])), n);
    if (!(std::fabs(winding) > 0.0f)) return false;
    for (std::int32_t i = 0; i < 3; ++i) {
        const QfVector3& a = v[i];
        const QfVector3& b = v[(i + 1) % 3];
        if (!(winding * QfV3Dot(QfV3Cross(QfV3Sub(b, a), QfV3Sub(p, a)), n) >= 0.0f)) return false;
    }
    return true;
}

// A two-sided triangle pushes an end whose centre crossed its plane within
// the last step back to the side it came from: the test pushes every end
// towards the side where most of it lies, so a body that got more than
// halfway through a wall in one step would be pushed on through it. Tests
// the pair again along the face normal, that side forced, when the test
// chose the other; answers the side (1 along the face normal, -1 against
// it) the triangle now pushes the end to, 0 when nothing changed, or -2
// when the support features failed.
std::int32_t TakeTheSideItCameFrom(const QfpBatch* batch, const QfpPrimitiveItemPair* pair, float margin,
                                   QfpPrimitivePair* candidate, QfpVector4* pool, std::int32_t* triangleEnd) {
    const QfpPrimitiveItem* items[2] = {pair->a, pair->b};
    for (std::int32_t t = 0; t < 2; ++t) {
        const QfpPrimitiveItem* triangle = items[t];
        const QfpPrimitiveItem* other = items[1 - t];
        const QfpVolumeClass* triangleClass = triangle->volume->volumeClass;
        if (!(triangleClass->flags & qfpVOLUMECLASSTRIANGLE) ||
            (other->volume->volumeClass->flags & qfpVOLUMECLASSTRIANGLE)) {
            continue;
        }
        if (triangle->volume->shape.triangle.edgeFlags & kOneSided) return 0;
        QfpFaceSlab slabs[kSlabs];
        QfVector3 edges[kSlabs];
        if (!triangleClass->slabs(triangle->volume, triangle->frame, slabs, edges)) return 0;
        QfpFaceSlab face = slabs[0];
        const float plane = QfV3Dot(face.axis, triangle->frame->pos) + face.upper;
        // The mover's size: the diameter of its volume's bounding sphere.
        QfpSphere bound{};
        const QfpVolumeClass* moverClass = other->volume->volumeClass;
        const float size =
            moverClass->boundingSphere != nullptr && moverClass->boundingSphere(other->volume, &bound) != nullptr
                ? 2.0f * bound.radius
                : 0.0f;
        QfVector3 way[2] = {};
        const std::int32_t from = QfpGeneralPrimitiveSideCrossedFrom(other->end, triangle->end, face.axis, plane,
                                                                     size, batch->timeStep, way);
        // A centre that met the plane beside the face and is still beside it
        // went round the wall's end, not through it: the face's edge pushes
        // it on its way. Over either point, it went through this face or
        // through its neighbour in the same wall.
        if (from == 0) return 0;
        const QfVector3 under = QfV3Sub(way[1], QfV3Scale(face.axis, QfV3Dot(face.axis, way[1]) - plane));
        if (!Over(triangle, face.axis, way[0]) && !Over(triangle, face.axis, under)) return 0;
        // The normal points from end B towards end A.
        const QfVector3 push = t == 1 ? candidate->normal : QfV3Negate(candidate->normal);
        if (QfV3Dot(push, face.axis) * static_cast<float>(from) > 0.0f) return 0;
        if (from > 0) {
            face.lower = -qfpMATHHUGE;  // only "the other end over the face" is left
        } else {
            face.upper = qfpMATHHUGE;
        }
        QfVector3 axis;
        float reference = 0.0f;
        const float score =
            t == 0 ? QfpGeneralPrimitiveFaceSlabSeparationA(&face, pair->a->frame, pair->b->volume, pair->b->frame,
                                                            &axis, &reference)
                   : QfpGeneralPrimitiveFaceSlabSeparationB(&face, pair->b->frame, pair->a->volume, pair->a->frame,
                                                            &axis, &reference);
        const float radiusA = pair->a->volume->radius, radiusB = pair->b->volume->radius;
        const float separation = score - radiusA - radiusB;
        if (!(separation <= margin)) return 0;
        candidate->normal = axis;
        candidate->planeOffset = reference + (score + radiusB - radiusA) * 0.5f;
        candidate->separation = separation;
        *triangleEnd = t;
        return QfpGeneralPrimitiveSupportFeatures(pair, candidate, pool) >= 0 ? from : -2;
    }
    return 0;
}

} // namespace

QfVector3* QfpGeneralPrimitiveTriangleNormal(QfVector3* out, const QfpVolume* triangle, const QfMatrix* frame) {
    QfpTriangleRecord t;
    QfpTriangleRecordGet(&t, triangle);
    if (frame == nullptr) {
        *out = t.normal.v;
        return out;
    }
    return QfVector3TransformVector(out, &t.normal.v, frame);
}

QfVector3* QfpGeneralPrimitiveLineAxis(QfVector3* axis, const QfVector3* p, const QfVector3* q, const QfVector3* e) {
    const QfVector3 d = QfV3Sub(*p, *q);
    const float along = QfV3Dot(d, *e);
    const QfVector3 across = QfV3Sub(d, QfV3Scale(*e, along));
    const float length = std::sqrt(QfV3Dot(across, across));
    if (length == 0.0f || length <= 0.001f * std::fabs(along)) {
        // p lies on the line, or nearly: any direction across it will do.
        QfVector3 side;
        QfpMathPerpendicular(&side, e);
        QfpMathNormalize(axis, &side);
        return axis;
    }
    *axis = QfV3Scale(across, 1.0f / length);
    return axis;
}

float QfpGeneralPrimitiveFaceSlabSeparationA(const QfpFaceSlab* slab, const QfMatrix* frameA, QfpVolume* volumeB,
                                             const QfMatrix* frameB, QfVector3* axis, float* reference) {
    const float o = QfV3Dot(slab->axis, frameA->pos);
    float lo = 0.0f, hi = 0.0f;
    QfpVolumeGetProjection(volumeB, frameB, &slab->axis, &lo, &hi);
    const float below = (o + slab->lower) - hi;  // B under the slab
    const float above = lo - (o + slab->upper);  // B over it
    if (below >= above) {
        *axis = slab->axis;
        *reference = hi;
        return below;
    }
    *axis = QfV3Negate(slab->axis);
    *reference = -lo;
    return above;
}

float QfpGeneralPrimitiveFaceSlabSeparationB(const QfpFaceSlab* slab, const QfMatrix* frameB, QfpVolume* volumeA,
                                             const QfMatrix* frameA, QfVector3* axis, float* reference) {
    const float o = QfV3Dot(slab->axis, frameB->pos);
    float lo = 0.0f, hi = 0.0f;
    QfpVolumeGetProjection(volumeA, frameA, &slab->axis, &lo, &hi);
    const float above = lo - (o + slab->upper);  // A over the slab
    const float below = (o + slab->lower) - hi;  // A under it
    if (above >= below) {
        *axis = slab->axis;
        *reference = o + slab->upper;
        return above;
    }
    *axis = QfV3Negate(slab->axis);
    *reference = -(o + slab->lower);
    return below;
}

float QfpGeneralPrimitiveAxisSeparation(QfVector3* axis, QfpVolume* volumeA, const QfMatrix* frameA,
                                        QfpVolume* volumeB, const QfMatrix* frameB, float* reference) {
    float aLo = 0.0f, aHi = 0.0f, bLo = 0.0f, bHi = 0.0f;
    QfpVolumeGetProjection(volumeA, frameA, axis, &aLo, &aHi);
    QfpVolumeGetProjection(volumeB, frameB, axis, &bLo, &bHi);
    const float aOver = aLo - bHi;
    const float bOver = bLo - aHi;
    if (aOver >= bOver) {
        *reference = bHi;
        return aOver;
    }
    *axis = QfV3Negate(*axis);
    *reference = -bLo;
    return bOver;
}

float QfpGeneralPrimitiveSeparatingAxis(const QfpPrimitiveItemPair* pair, QfVector3* axis, float* reference) {
    QfpVolume* volumeA = pair->a->volume;
    QfpVolume* volumeB = pair->b->volume;
    const QfMatrix* frameA = pair->a->frame;
    const QfMatrix* frameB = pair->b->frame;
    const QfpVolumeClass* classA = volumeA->volumeClass;
    const QfpVolumeClass* classB = volumeB->volumeClass;

    if (classA->highestFeatureDimension == qfpFEATUREVERTEX && classB->highestFeatureDimension == qfpFEATUREVERTEX) {
        // Two points: the line between them.
        const QfVector3 d = QfV3Sub(frameA->pos, frameB->pos);
        const float length = std::sqrt(QfV3Dot(d, d));
        QfpMathNormalize(axis, &d);
        *reference = QfV3Dot(frameB->pos, *axis);
        return length;
    }
    if (classA->lowestFeatureDimension == qfpFEATUREFACE) {
        const QfpFaceSlab plane = {frameA->at, -qfpMATHHUGE, 0.0f};
        return QfpGeneralPrimitiveFaceSlabSeparationA(&plane, frameA, volumeB, frameB, axis, reference);
    }
    if (classB->lowestFeatureDimension == qfpFEATUREFACE) {
        const QfpFaceSlab plane = {frameB->at, -qfpMATHHUGE, 0.0f};
        return QfpGeneralPrimitiveFaceSlabSeparationB(&plane, frameB, volumeA, frameA, axis, reference);
    }

    QfpFaceSlab slabsA[kSlabs], slabsB[kSlabs];
    QfVector3 edgesA[kSlabs], edgesB[kSlabs];
    std::int32_t facesA = 0, facesB = 0, nEdgesA = 0, nEdgesB = 0;
    if (classA->slabs(volumeA, frameA, slabsA, edgesA)) {
        facesA = Clamped(classA->faceSlabs);
        nEdgesA = Clamped(classA->edgeDirections);
    }
    if (classB->slabs(volumeB, frameB, slabsB, edgesB)) {
        facesB = Clamped(classB->faceSlabs);
        nEdgesB = Clamped(classB->edgeDirections);
    }
    Scored best;
    QfVector3 a;
    float r = 0.0f;
    for (std::int32_t i = 0; i < facesA; ++i) {
        const float s = QfpGeneralPrimitiveFaceSlabSeparationA(&slabsA[i], frameA, volumeB, frameB, &a, &r);
        best.Offer(s, a, r);
    }
    for (std::int32_t i = 0; i < facesB; ++i) {
        const float s = QfpGeneralPrimitiveFaceSlabSeparationB(&slabsB[i], frameB, volumeA, frameA, &a, &r);
        best.Offer(s, a, r);
    }
    for (std::int32_t i = 0; i < nEdgesA; ++i) {
        for (std::int32_t j = 0; j < nEdgesB; ++j) {
            const QfVector3 c = QfV3Cross(edgesA[i], edgesB[j]);
            if (QfV3Dot(c, c) <= 1e-6f) continue;  // parallel edges
            QfpMathNormalize(&a, &c);
            const float s = QfpGeneralPrimitiveAxisSeparation(&a, volumeA, frameA, volumeB, frameB, &r);
            best.Offer(s, a, r);
        }
    }
    if (!best.any && (nEdgesA > 0 || nEdgesB > 0)) {
        // Only parallel edges, or an edge against a point: the line from
        // one end's axis to the other end's origin.
        const bool fromA = nEdgesA > 0;
        const QfVector3& p = fromA ? frameB->pos : frameA->pos;
        const QfVector3& q = fromA ? frameA->pos : frameB->pos;
        QfpGeneralPrimitiveLineAxis(&a, &p, &q, fromA ? &edgesA[0] : &edgesB[0]);
        const float s = QfpGeneralPrimitiveAxisSeparation(&a, volumeA, frameA, volumeB, frameB, &r);
        best.Offer(s, a, r);
    }
    *axis = best.axis;
    *reference = best.reference;
    return best.score;
}

std::int32_t QfpGeneralPrimitiveSupportFeatures(const QfpPrimitiveItemPair* pair, QfpPrimitivePair* candidate,
                                                QfpVector4* pool) {
    const QfVector3 back = QfV3Negate(candidate->normal);
    candidate->a.feature.points = pool;
    candidate->a.feature.count = 0;
    candidate->a.feature.mask = 0;
    if (QfpVolumeGetSupportFeature(pair->a->volume, pair->a->frame, 0, &back, &candidate->a.feature) == nullptr) {
        return -1;
    }
    // B's points follow A's in the pool when A's went there.
    const bool aInPool = candidate->a.feature.points == pool;
    QfpVector4* poolB = aInPool ? pool + candidate->a.feature.count : pool;
    candidate->b.feature.points = poolB;
    candidate->b.feature.count = 0;
    candidate->b.feature.mask = 0;
    if (QfpVolumeGetSupportFeature(pair->b->volume, pair->b->frame, 1, &candidate->normal, &candidate->b.feature) ==
        nullptr) {
        return -1;
    }
    if (candidate->b.feature.points == poolB) {
        return static_cast<std::int32_t>(poolB - pool) + candidate->b.feature.count;
    }
    return aInPool ? candidate->a.feature.count : 0;
}

std::int32_t QfpGeneralPrimitiveTestSat(const QfpPrimitiveItemPair* pair, float margin, QfpPrimitivePair* candidate) {
    QfVector3 axis;
    float reference = 0.0f;
    const float score = QfpGeneralPrimitiveSeparatingAxis(pair, &axis, &reference);
    const float radiusA = pair->a->volume->radius;
    const float radiusB = pair->b->volume->radius;
    const float separation = score - radiusA - radiusB;
    if (!(separation <= margin)) return 0;
    candidate->normal = axis;
    candidate->planeOffset = reference + (score + radiusB - radiusA) * 0.5f;
    candidate->separation = separation;
    return QfpGeneralPrimitiveSupportFeatures(pair, candidate, candidate->a.feature.points) >= 0 ? 1 : 0;
}

std::int32_t QfpGeneralPrimitiveTestPair(QfpBatch* batch, const QfpPrimitiveItemPair* pair, float margin) {
    if (batch->candidateCount >= batch->candidateCapacity ||
        batch->pointsUsed + qfpPRIMITIVEPAIRPOINTS > batch->pointCapacity) {
        batch->full = 1;
        ++batch->drops.candidates;
        return 0;
    }
    QfpPrimitivePair* candidate = &batch->candidates[batch->candidateCount];
    QfpVector4* pool = batch->points + batch->pointsUsed;
    candidate->a.feature.points = pool;
    const std::uint32_t flags = pair->a->volume->volumeClass->flags | pair->b->volume->volumeClass->flags;
    std::int32_t kept = 0;
    if (flags & qfpVOLUMECLASSGENERALCONVEX) {
        kept = QfpGjkTestPair(pair, margin, candidate, batch->worldScale);
    } else {
        kept = QfpGeneralPrimitiveTestSat(pair, margin, candidate);
    }
    if (!kept || candidate->separation > margin) return 0;
    std::int32_t triangleEnd = 0;
    const std::int32_t side =
        (flags & qfpVOLUMECLASSGENERALCONVEX) ? 0 : TakeTheSideItCameFrom(batch, pair, margin, candidate, pool, &triangleEnd);
    if (side == -2) return 0;

    // Points of either side that went to the pool stay there.
    std::int32_t used = 0;
    for (const QfpSupportFeature* f : {&candidate->a.feature, &candidate->b.feature}) {
        if (f->points >= pool && f->points < pool + qfpPRIMITIVEPAIRPOINTS) {
            used = std::max<std::int32_t>(used, static_cast<std::int32_t>(f->points - pool) + f->count);
        }
    }
    batch->pointsUsed += used;
    if (++batch->candidateCount >= batch->candidateCapacity) batch->full = 1;
    FillSide(&candidate->a, pair->a);
    FillSide(&candidate->b, pair->b);
    FillTriangleSide(&candidate->a, pair->a, pair->b);
    FillTriangleSide(&candidate->b, pair->b, pair->a);
    if (side != 0) {
        // Its face normal, where it keeps one, faces the side it pushes to.
        QfpPrimitiveSide& triangle = triangleEnd == 0 ? candidate->a : candidate->b;
        if (QfV3Dot(triangle.triangleNormal, candidate->normal) * (triangleEnd == 0 ? -1.0f : 1.0f) < 0.0f) {
            triangle.triangleNormal = QfV3Negate(triangle.triangleNormal);
        }
    }
    return 1;
}
