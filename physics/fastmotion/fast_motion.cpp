// The fast-motion stage: classify, save the fast parts' poses, integrate
// everything, sweep the fast objects through the far field from their
// saved poses, search their first impacts and advance them only that far.
#include "physics/fastmotion/fast_motion.h"

#include <cstring>

#include "graphics/core/maths/vector.h"
#include "graphics/core/maths/vector_ops.h"
#include "physics/context/context.h"
#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "physics/context/obj.h"
#include "physics/fixedvolume/fixed_volume.h"
#include "physics/integrate/integrate.h"
#include "physics/island/island_solve.h"
#include "physics/pipeline/pipeline.h"
#include "physics/pipeline/pipeline_step.h"

namespace {

// Flag bits of the treatment: always held back, or tested by speed.
constexpr std::uint32_t kAlwaysFast = 0x4;
constexpr std::uint32_t kTestFast = 0x8;
// Every far-field category: fast objects may hit anything filed.
constexpr std::uint32_t kAllCategories = 15;

QfpDynArrays* Arrays(QfpPipeline* p) { return &p->context->manager->dynArrays; }

// The travel bound of a part's body over h against its volume's size.
bool PartFast(const QfpPipeline* p, const QfpObjPart& part, float h) {
    if (part.dyn == nullptr || part.volume == nullptr) return false;
    QfpSphere sphere;
    if (QfpVolumeGetBoundingSphere(part.volume, nullptr, &sphere) == nullptr) return false;
    const QfpDynVectorPair& v = part.dyn->manager->dynArrays.velocity.data[part.dyn->index];
    const float r = sphere.radius;
    const float c = QfVector3Length(&part.dyn->comOffset);
    const float s = ((c + r) * QfVector3Length(&v.angular.v) + QfVector3Length(&v.linear.v)) * h;
    const float thickness = part.volume->volumeClass->thickness(part.volume) + 2.0f * part.volume->radius;
    return s > 0.5f * thickness && s > p->fastMotionFactor * r;
}

bool ObjectFast(const QfpPipeline* p, const QfpObj* object, float h) {
    if (object->flags & kAlwaysFast) return true;
    if ((object->flags & kTestFast) == 0) return false;
    for (std::int32_t k = 0; k < object->partCount; ++k) {
        if (PartFast(p, object->parts[k], h)) return true;
    }
    return false;
}

bool Solved(const QfpIsland& island) { return (island.flags & (qfpISLANDRESTING | qfpISLANDUNSOLVED)) == 0; }

// Steps 1-2: table entries for the fast objects of the solved islands.
// Answers whether any object took entries.
bool Classify(QfpPipeline* p, float h) {
    QfpFastTables& t = p->fastTables;
    std::memset(t.tableIndex, 0, sizeof(std::uint16_t) * static_cast<std::size_t>(p->objectSlots));
    std::int32_t next = 1;
    for (std::int32_t i = 0; i < p->islands.islandCount; ++i) {
        const QfpIsland& island = p->islands.islands[i];
        if (!Solved(island)) continue;
        for (std::int32_t o = 0; o < island.objectCount; ++o) {
            QfpObj* object = island.objects[o];
            if (object->slot >= p->objectSlots || object->partCount == 0 || !ObjectFast(p, object, h)) continue;
            if (object->partCount + next - 1 > p->fastMotionCapacity) {
                // Advanced normally: it may tunnel, so the loss is counted.
                ++p->stats.fastMotionFull;
                continue;
            }
            t.tableIndex[object->slot] = static_cast<std::uint16_t>(next);
            next += object->partCount;
        }
    }
    return next > 1;
}

// Step 3: the fast objects in active-object order, each part's pose saved.
std::int32_t ListAndSave(QfpPipeline* p, float h) {
    QfpFastTables& t = p->fastTables;
    QfpDynArrays* a = Arrays(p);
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < p->activeCount; ++i) {
        QfpObj* object = p->activeObjects[i];
        if (object->slot >= p->objectSlots || t.tableIndex[object->slot] == 0) continue;
        t.objects[count++] = object;
        const std::int32_t first = t.tableIndex[object->slot];
        for (std::int32_t k = 0; k < object->partCount; ++k) {
            const QfpDyn* dyn = object->parts[k].dyn;
            if (dyn != nullptr) {
                t.positions[first + k].v = a->frame.data[dyn->index].pos;
                t.orientations[first + k] = a->orientation.data[dyn->index];
            }
        }
        t.remaining[first] = h;
    }
    t.objects[count] = nullptr;
    return count;
}

void UpdateObject(QfpObj* object) {
    if (object->type != nullptr && object->type->update != nullptr) object->type->update(object);
}

// Step 7: sweep boxes from the saved to the new poses, then the bodies go
// back to their saved poses and the objects are filed with their sweeps.
void Sweep(QfpPipeline* p, std::int32_t count) {
    QfpFastTables& t = p->fastTables;
    QfpDynArrays* a = Arrays(p);
    for (std::int32_t i = 0; i < count; ++i) {
        QfpObj* object = t.objects[i];
        const std::int32_t first = t.tableIndex[object->slot];
        QfpBoundingBox whole{};
        for (std::int32_t k = 0; k < object->partCount; ++k) {
            const QfpObjPart& part = object->parts[k];
            QfpBoundingBox& sweep = t.sweeps[first + k];
            QfpSphere sphere;
            if (part.dyn != nullptr && QfpFastMotionBodySphere(object, k, &sphere) != nullptr) {
                QfpMathSweptSphereBox(&sweep, &t.positions[first + k].v, &sphere.centre, sphere.radius);
            } else if (part.volume == nullptr || QfpVolumeGetBBox(part.volume, part.frame, 0, &sweep) == nullptr) {
                const QfVector3 at = part.frame != nullptr ? part.frame->pos : QfVector3{0, 0, 0};
                sweep = {at, 0, at, 0};
            }
            if (k == 0) {
                whole = sweep;
            } else {
                QfpMathBoxUnion(&whole, &whole, &sweep);
            }
            if (part.dyn != nullptr) {
                const std::int32_t b = part.dyn->index;
                QfpIntegrateFrameFromQuat(&a->frame.data[b], &t.orientations[first + k], &t.positions[first + k].v);
                a->orientation.data[b] = t.orientations[first + k];
            }
        }
        UpdateObject(object);
        QfpMgrSetObjectBox(p->context->manager, object, &whole);
    }
}

// Step 10: each fast object moves from its saved pose over its remaining
// time, and its far-field box is its true box again.
void Advance(QfpPipeline* p, std::int32_t count) {
    QfpFastTables& t = p->fastTables;
    QfpDynArrays* a = Arrays(p);
    for (std::int32_t i = 0; i < count; ++i) {
        QfpObj* object = t.objects[i];
        const float remaining = t.remaining[t.tableIndex[object->slot]];
        for (std::int32_t k = 0; k < object->partCount; ++k) {
            const QfpDyn* dyn = object->parts[k].dyn;
            if (dyn != nullptr && QfpIntegrateBody(a, dyn->index, remaining) == 0) ++p->stats.frozenBodies;
        }
        UpdateObject(object);
        QfpObjUpdateBox(object);
    }
}

}  // namespace

QfpSphere* QfpFastMotionBodySphere(QfpObj* object, std::int32_t part, QfpSphere* sphere) {
    const QfpObjPart& p = object->parts[part];
    if (p.dyn == nullptr || p.volume == nullptr) return nullptr;
    QfpSphere placed;
    if (QfpVolumeGetBoundingSphere(p.volume, p.frame, &placed) == nullptr) return nullptr;
    const QfVector3 centre = p.dyn->manager->dynArrays.frame.data[p.dyn->index].pos;
    const QfVector3 d = QfV3Sub(placed.centre, centre);
    sphere->centre = centre;
    sphere->radius = placed.radius + QfVector3Length(&d);
    return sphere;
}

QfVector3* QfpPointVelocity(const QfpDyn* body, const QfVector3* position, const QfVector3* point, QfVector3* out) {
    if (body == nullptr) {
        *out = {0.0f, 0.0f, 0.0f};
        return out;
    }
    const QfpDynVectorPair& v = body->manager->dynArrays.velocity.data[body->index];
    *out = QfV3Add(v.linear.v, QfV3Cross(v.angular.v, QfV3Sub(*point, *position)));
    return out;
}

QfpPipeline* QfpFastMotionIntegrate(QfpPipeline* p) {
    const float h = p->timeStep;
    const bool any = p->fastMotionCapacity > 0 && Classify(p, h);
    const std::int32_t count = any ? ListAndSave(p, h) : 0;
    // Steps 4-5: everything moves over the whole step first.
    QfpPipelineIntegrate(p, h);
    if (count == 0) return p;
    Sweep(p, count);
    QfpFastTables& t = p->fastTables;
    const std::int32_t size = p->fastMotionCapacity;
    p->pairCount = QfpMgrCollectNeighbourPairs(p->context->manager, t.objects, count, p->pairs, p->pairCapacity,
                                               kAllCategories);
    if (p->pairCount >= p->pairCapacity && p->pairCapacity > 0) ++p->stats.pairListFull;
    QfpFastMotionPairsTimeOfImpact(p, p->pairs, p->pairCount, t.tableIndex, t.sweeps, t.remaining, size);
    if (p->context->staticUsed > 0) {
        QfpFixedVolumeCollideFast(p, t.objects, count, t.tableIndex, t.sweeps, t.remaining, size);
    }
    Advance(p, count);
    return p;
}
