// The time-of-impact search of the fast-motion stage: volume pairs through
// the narrow phase's batch, then conservative advancement per pair.
#include <algorithm>
#include <cmath>

#include "graphics/core/maths/vector.h"
#include "graphics/core/maths/vector_ops.h"
#include "physics/batch/batch.h"
#include "physics/context/context.h"
#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "physics/contact/general_primitive.h"
#include "physics/fastmotion/fast_motion.h"
#include "physics/integrate/integrate.h"
#include "physics/pipeline/pipeline.h"

namespace {

constexpr std::int32_t kRounds = 5;
constexpr float kQuarterTurn = 0.78539816f;  // pi / 4
// H above this: the sphere centres are not closing.
constexpr float kClosing = -1e-6f;

// An end of a volume pair during the search. A fast end moves with its
// body; item frames are carried from the saved body frame (body0) to the
// body frame at the searched time.
struct End {
    const QfpPrimitiveItem* item;
    const QfpDyn* dyn;  // null for an end that stays put
    QfMatrix itemFrame0;
    QfMatrix body0Inverse;
    QfVector3 velocity, spin;
    float speed;  // |spin|
    QfpSphere sphere;
    bool hasSphere;
    float margin;  // thickness plus twice the rounding radius
    QfVector3 position;  // body position at the searched time
};

const QfpDyn* BodyOf(const QfpPrimitiveItem* item) {
    if (item->end.part == qfpREFSTATIC || item->end.part == qfpREFWHOLEOBJECT) return nullptr;
    const QfpObj* object = static_cast<const QfpObj*>(item->end.pointer);
    return item->end.part < object->partCount ? object->parts[item->end.part].dyn : nullptr;
}

void Setup(End* e, const QfpPrimitiveItem* item, bool fast) {
    e->item = item;
    e->dyn = fast ? BodyOf(item) : nullptr;
    e->itemFrame0 = *item->frame;
    QfpVolume* volume = item->volume;
    e->margin = volume->volumeClass->thickness(volume) + 2.0f * volume->radius;
    e->velocity = e->spin = {0.0f, 0.0f, 0.0f};
    e->speed = 0.0f;
    if (e->dyn != nullptr) {
        const QfpDynArrays& a = e->dyn->manager->dynArrays;
        const QfMatrix& body = a.frame.data[e->dyn->index];
        QfMatrixInvert(&e->body0Inverse, &body);
        e->velocity = a.velocity.data[e->dyn->index].linear.v;
        e->spin = a.velocity.data[e->dyn->index].angular.v;
        e->speed = QfVector3Length(&e->spin);
        e->position = body.pos;
        auto* object = static_cast<QfpObj*>(item->end.pointer);
        e->hasSphere = QfpFastMotionBodySphere(object, item->end.part, &e->sphere) != nullptr;
    } else {
        e->hasSphere = QfpVolumeGetBoundingSphereInFrame(volume, item->frame, &e->sphere) != nullptr;
    }
}

// The item's world frame with its body moved on by t from the saved pose;
// the body itself is left as it is.
void Place(End* e, float t) {
    if (e->dyn == nullptr || !(t > 0.0f)) return;
    const QfpDynArrays& a = e->dyn->manager->dynArrays;
    const std::int32_t b = e->dyn->index;
    QfMatrix frame = a.frame.data[b];
    QfQuat q = a.orientation.data[b];
    QfpDynVectorPair v = a.velocity.data[b];
    const std::int32_t zero = 0;
    QfpIntegrateBodies(&frame, &q, &v, &zero, 1, &a.rotationAxis.data[b], &a.flags.data[b], t);
    e->position = frame.pos;
    QfMatrix relative;
    QfMatrixMultiplyDefault(&relative, &e->itemFrame0, &e->body0Inverse);
    QfMatrixMultiplyDefault(e->item->frame, &relative, &frame);
    QfMatrixMarkGeneral(e->item->frame);
}

float Lowest(const QfpSupportFeature& f, const QfVector3& n) {
    float low = qfpMATHHUGE;
    for (std::int32_t i = 0; i < f.count; ++i) low = std::min(low, QfV3Dot(n, f.points[i].v));
    return low;
}
float Highest(const QfpSupportFeature& f, const QfVector3& n) {
    float high = -qfpMATHHUGE;
    for (std::int32_t i = 0; i < f.count; ++i) high = std::max(high, QfV3Dot(n, f.points[i].v));
    return high;
}

// The candidate of the pair within query: one of the batch's candidate
// slots, given back after use so the search leaves the batch as it was.
struct Probe {
    QfpBatch* batch;
    std::int32_t candidates, points, full;
    std::uint32_t dropped;
};

const QfpPrimitivePair* Test(Probe* probe, const QfpPrimitiveItemPair* pair, float query) {
    QfpBatch* batch = probe->batch;
    probe->candidates = batch->candidateCount;
    probe->points = batch->pointsUsed;
    probe->full = batch->full;
    probe->dropped = batch->drops.candidates;
    if (QfpGeneralPrimitiveTestPair(batch, pair, query) == 0) return nullptr;
    return &batch->candidates[probe->candidates];
}
void GiveBack(Probe* probe) {
    QfpBatch* batch = probe->batch;
    batch->candidateCount = probe->candidates;
    batch->pointsUsed = probe->points;
    if (batch->drops.candidates == probe->dropped) batch->full = probe->full;
}

// Whether the approach speed at a point of side's feature says anything
// about when the pair meets: always at a point of a moving end's own
// feature; at a point of the other feature only within the query distance
// of a moving end's sphere. The far corners of a large floor triangle are
// tens of metres from a ball rolling on it, where the ball's spin would give
// a made-up approach speed of hundreds of metres a second.
bool Reaches(const End* ends, std::int32_t side, const QfVector3& point, float query) {
    if (ends[side].dyn != nullptr) return true;
    const End& mover = ends[1 - side];
    if (mover.dyn == nullptr || !mover.hasSphere) return false;
    const QfVector3 d = QfV3Sub(point, mover.position);
    const float reach = mover.sphere.radius + query;
    return QfV3Dot(d, d) <= reach * reach;
}

// Conservative advancement once the pre-test passed: answers the impact
// time, or a negative value for none.
float Advance(QfpPipeline* p, const QfpPrimitiveItemPair* pair, End* ends, float t0, float T, float D) {
    const QfVector3 relative = QfV3Sub(ends[0].velocity, ends[1].velocity);
    const float rate = (ends[0].hasSphere ? ends[0].sphere.radius * ends[0].speed : 0.0f) +
                       (ends[1].hasSphere ? ends[1].sphere.radius * ends[1].speed : 0.0f) +
                       QfVector3Length(&relative);
    const float spinSum = ends[0].speed + ends[1].speed;
    const float turnLimit = spinSum > qfpMATHTINY ? kQuarterTurn / spinSum : qfpMATHHUGE;
    const float radii = pair->a->volume->radius + pair->b->volume->radius;
    Probe probe{&p->batch, 0, 0, 0, 0};
    for (std::int32_t round = 0; round < kRounds; ++round) {
        Place(&ends[0], t0);
        Place(&ends[1], t0);
        const float query = (T - t0) * rate;
        const QfpPrimitivePair* c = Test(&probe, pair, query);
        if (c == nullptr) return -1.0f;
        const QfVector3 n = c->normal;
        const float separation = c->separation;
        // The supporting planes of both features along the normal.
        const float planeA = Lowest(c->a.feature, n), planeB = Highest(c->b.feature, n);
        float F = T;
        bool touching = false;
        for (std::int32_t side = 0; side < 2 && !touching; ++side) {
            const QfpSupportFeature& f = side == 0 ? c->a.feature : c->b.feature;
            for (std::int32_t i = 0; i < f.count; ++i) {
                const QfVector3& point = f.points[i].v;
                if (!Reaches(ends, side, point, query)) continue;
                QfVector3 va, vb;
                QfpPointVelocity(ends[0].dyn, &ends[0].position, &point, &va);
                QfpPointVelocity(ends[1].dyn, &ends[1].position, &point, &vb);
                const float K = QfV3Dot(QfV3Sub(va, vb), n);
                if (!(K < 0.0f)) continue;
                const float gap = side == 0 ? QfV3Dot(n, point) - planeB : planeA - QfV3Dot(n, point);
                const float L = std::max(gap - radii, separation);
                if (L <= D) {
                    touching = true;
                    break;
                }
                F = std::min(F, -(L - 2.0f * D) / K);
            }
        }
        GiveBack(&probe);
        if (touching || F <= 0.0f) return t0;
        const float next = t0 + std::min(F, turnLimit);
        // Bad input (a non-finite speed) must neither loop nor spread a
        // NaN into the remaining time: hold the body where the search is.
        if (!std::isfinite(next)) return t0;
        t0 = next;
        if (t0 > T) return -1.0f;
    }
    return t0;
}

// The remaining time of an end that belongs to a fast object, else null.
float* RemainingOf(const QfpPipeline* p, const QfpRef& end, const std::uint16_t* slotTable, float* remaining) {
    if (end.part == qfpREFSTATIC) return nullptr;
    const QfpObj* object = static_cast<const QfpObj*>(end.pointer);
    if (object->slot >= p->objectSlots || slotTable[object->slot] == 0) return nullptr;
    return &remaining[slotTable[object->slot]];
}

// The box an end is expanded with: a fast object's sweep (union of its
// parts', with the parts' own in partBoxes), a static volume's box, or the
// far field's box of any other object. False when there is none.
bool EndBox(QfpPipeline* p, const QfpRef& end, const std::uint16_t* slotTable, const QfpBoundingBox* sweeps,
            QfpBoundingBox* box, const QfpBoundingBox** partBoxes) {
    *partBoxes = nullptr;
    if (end.part == qfpREFSTATIC) {
        return QfpVolumeGetBBox(static_cast<QfpVolume*>(end.pointer), nullptr, 0, box) != nullptr;
    }
    const QfpObj* object = static_cast<const QfpObj*>(end.pointer);
    if (object->slot < p->objectSlots && slotTable[object->slot] != 0) {
        const QfpBoundingBox* first = &sweeps[slotTable[object->slot]];
        *box = first[0];
        for (std::int32_t k = 1; k < object->partCount; ++k) QfpMathBoxUnion(box, box, &first[k]);
        *partBoxes = first;
        return true;
    }
    return QfpMgrGetObjectBox(p->context->manager, object, box) != nullptr;
}

}  // namespace

std::int32_t QfpTimeOfImpact(QfpPipeline* p, const QfpPrimitiveItemPair* pair, float* remainingA,
                             float* remainingB) {
    if (remainingA == nullptr && remainingB == nullptr) return 0;
    End ends[2];
    Setup(&ends[0], pair->a, remainingA != nullptr);
    Setup(&ends[1], pair->b, remainingB != nullptr);
    float T = qfpMATHHUGE;
    if (remainingA != nullptr) T = std::min(T, *remainingA);
    if (remainingB != nullptr) T = std::min(T, *remainingB);
    const float D = (ends[0].margin + ends[1].margin) * p->timeOfImpactDepth;

    // Pre-test on the bounding spheres: when apart, they must close.
    float t0 = 0.0f;
    if (ends[0].hasSphere && ends[1].hasSphere) {
        const QfVector3 d = QfV3Sub(ends[0].sphere.centre, ends[1].sphere.centre);
        const QfVector3 vr = QfV3Sub(ends[0].velocity, ends[1].velocity);
        const float E = ends[0].sphere.radius + ends[1].sphere.radius + 2.0f * D;
        const float dd = QfV3Dot(d, d);
        if (std::sqrt(dd) > E) {
            const float H = QfV3Dot(vr, d);
            if (H > kClosing) return 0;
            const float vv = QfV3Dot(vr, vr);
            const float q = (dd - E * E) * vv;
            if (q > H * H) return 0;
            t0 = (-H - std::sqrt(H * H - q)) / vv;
        }
    }
    t0 = std::max(t0, p->timeOfImpactAdvance * p->timeStep);
    if (!(t0 < T)) return 0;

    const float hit = Advance(p, pair, ends, t0, T, D);
    // The items' frames are the batch's: give them back their saved poses.
    *pair->a->frame = ends[0].itemFrame0;
    *pair->b->frame = ends[1].itemFrame0;
    if (hit < 0.0f) return 0;
    if (remainingA != nullptr) *remainingA = std::min(*remainingA, hit);
    if (remainingB != nullptr) *remainingB = std::min(*remainingB, hit);
    return 1;
}

std::int32_t QfpFastMotionPairsTimeOfImpact(QfpPipeline* p, const QfpRefPair* pairs, std::int32_t count,
                                            const std::uint16_t* slotTable, const QfpBoundingBox* sweeps,
                                            float* remaining, std::int32_t tableSize) {
    if (count <= 0 || tableSize <= 0 || slotTable == nullptr) return 0;
    QfpBatch* batch = &p->batch;
    QfpMgr* manager = p->context->manager;
    batch->margin = manager->farfield->margin;
    batch->worldScale = manager->worldScale;
    // The fast bodies are placed along their motion: their velocities do not
    // say where they were before.
    batch->timeStep = 0.0f;
    std::int32_t impacts = 0;
    for (std::int32_t i = 0; i < count && !batch->full; ++i) {
        const QfpRefPair& pair = pairs[i];
        float* restA = RemainingOf(p, pair.ends[0], slotTable, remaining);
        float* restB = RemainingOf(p, pair.ends[1], slotTable, remaining);
        if (restA == nullptr && restB == nullptr) continue;
        QfpBoundingBox boxA, boxB;
        const QfpBoundingBox *partsA, *partsB;
        if (!EndBox(p, pair.ends[0], slotTable, sweeps, &boxA, &partsA) ||
            !EndBox(p, pair.ends[1], slotTable, sweeps, &boxB, &partsB)) {
            continue;
        }
        batch->itemCount = batch->frameCount = batch->itemPairCount = 0;
        batch->candidateCount = batch->pointsUsed = batch->triangleVolumeCount = 0;
        const std::int32_t countA = QfpGeneralPrimitiveCollect(batch, &pair.ends[0], &boxA, partsA, &boxB);
        const std::int32_t countB =
            countA > 0 ? QfpGeneralPrimitiveCollect(batch, &pair.ends[1], &boxB, partsB, &boxA) : 0;
        if (countA == 0 || countB == 0) continue;
        QfpPrimitiveItem* itemsA = batch->items + (batch->itemCount - countA - countB);
        QfpGeneralPrimitivePairItems(batch, itemsA, countA, itemsA + countA, countB,
                                     static_cast<const QfpPairFilter*>(pair.data), nullptr);
        for (std::int32_t k = 0; k < batch->itemPairCount; ++k) {
            const QfpPrimitiveItemPair* items = &batch->itemPairs[k];
            impacts += QfpTimeOfImpact(p, items, RemainingOf(p, items->a->end, slotTable, remaining),
                                       RemainingOf(p, items->b->end, slotTable, remaining));
        }
    }
    batch->full = 0;
    return impacts;
}
