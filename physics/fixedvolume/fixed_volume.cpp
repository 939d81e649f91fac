/*
 * Finds contacts between moving objects and the context's static volumes. QfpFixedVolumeMakePairs
 * appends static-volume/object pairs whose boxes come within the far field's margin to the
 * pipeline's shared candidate-pair list. The island pass and the fast-motion pass each empty that
 * list first, then hand the new pairs on: to the batched narrow phase, or to the time-of-impact
 * pass. Island contacts are written straight into the pipeline's contact array after its current
 * count and pushed onto the island's chain. A file-wide stats record counts each time the pair or
 * contact list had no room.
 */
#include "physics/fixedvolume/fixed_volume.h"

#include "physics/batch/batch_driver.h"
#include "physics/context/context.h"
#include "physics/context/mgr.h"
#include "physics/fastmotion/fast_motion.h"
#include "physics/pipeline/pipeline.h"

// The pipeline keeps its contacts as bytes of this stride.
static_assert(sizeof(QfpContact) % 16 == 0);

namespace {

// One record for the whole program, shared by every context and cleared only by
// QfpFixedVolumeResetStats.
QfpFixedVolumeStats gStats;

// Within margin on every axis: neither box starts more than margin past the
// other's end.
bool Close(const QfpBoundingBox& fixed, const QfpBoundingBox& object, float margin) {
    // Example with margin 0.5: fixed x 0..10 and object x 10.3..12 give 0 - 12 = -12 and 10.3 - 10
    // = 0.3, both within 0.5, so the x axis passes; an object starting at 10.6 would fail.
    return fixed.lower.x - object.upper.x <= margin && object.lower.x - fixed.upper.x <= margin &&
           fixed.lower.y - object.upper.y <= margin && object.lower.y - fixed.upper.y <= margin &&
           fixed.lower.z - object.upper.z <= margin && object.lower.z - fixed.upper.z <= margin;
}

}  // namespace

QfpFixedVolumeStats* QfpFixedVolumeGetStats() { return &gStats; }
void QfpFixedVolumeResetStats() { gStats = {}; }

std::int32_t QfpFixedVolumeMakePairs(QfpContext* context, QfpObj* const* objects, std::int32_t count) {
    QfpPipeline* p = context->pipeline;
    QfpMgr* manager = context->manager;
    // A list that is already full gives 0 pairs and counts one miss without scanning anything.
    if (p->pairCount >= p->pairCapacity) {
        ++gStats.pairListFull;
        return 0;
    }
    const float margin = manager->farfield->margin;
    // Pairs already in the list stay; the answer counts only those appended past start.
    const std::int32_t start = p->pairCount;
    for (std::int32_t slot = 0; slot < context->staticUsed; ++slot) {
        QfpVolume* volume = context->statics[slot];
        if (volume == nullptr) continue;
        QfpBoundingBox fixed;
        // Empty slots and volumes that give no box are skipped.
        if (QfpVolumeGetBBox(volume, nullptr, 0, &fixed) == nullptr) continue;
        for (std::int32_t i = 0; i < count; ++i) {
            QfpBoundingBox box;
            if (QfpMgrGetObjectBox(manager, objects[i], &box) == nullptr || !Close(fixed, box, margin)) continue;
            if (p->pairCount >= p->pairCapacity) {
                ++gStats.pairListFull;
                // Pairs made before the list filled are kept and counted in the answer.
                return p->pairCount - start;
            }
            p->pairs[p->pairCount++] = {{{volume, qfpREFSTATIC}, {objects[i], qfpREFWHOLEOBJECT}}, nullptr};
        }
    }
    return p->pairCount - start;
}

std::int32_t QfpFixedVolumeCollideIsland(QfpContext* context, std::int32_t index) {
    QfpPipeline* p = context->pipeline;
    if (p->contactCount >= p->contactCapacity) {
        ++gStats.contactListFull;
        return 0;
    }
    QfpIsland* island = &p->islands.islands[index];
    // The list is emptied for each island, so it holds only this island's static pairs.
    p->pairCount = 0;
    const std::int32_t pairs = QfpFixedVolumeMakePairs(context, island->objects, island->objectCount);
    auto* contacts = reinterpret_cast<QfpContact*>(p->contacts);
    const std::int32_t first = p->contactCount;
    // The narrow phase writes after the current count, bounded by the room left: capacity 100 with
    // 96 contacts allows 4.
    const std::int32_t made =
        QfpBatchCollidePairs(p, p->pairs, pairs, contacts + first, p->contactCapacity - first);
    // In the order produced, each onto the front: the last one heads the chain.
    for (std::int32_t i = 0; i < made; ++i) {
        QfpContact* contact = &contacts[first + i];
        contact->next = island->firstContact;
        island->firstContact = contact;
    }
    // Advanced only after linking, which claims the contacts just made for this island.
    p->contactCount += made;
    // Tells whether any contact was made, not how many.
    return made > 0 ? 1 : 0;
}

QfpPipeline* QfpFixedVolumeCollideIslands(QfpPipeline* pipeline) {
    QfpContext* context = pipeline->context;
    if (context->staticUsed == 0) return pipeline;
    for (std::int32_t i = 0; i < pipeline->islands.islandCount; ++i) {
        if (!(pipeline->islands.islands[i].flags & qfpISLANDRESTING)) QfpFixedVolumeCollideIsland(context, i);
    }
    return pipeline;
}

std::int32_t QfpFixedVolumeCollideFast(QfpPipeline* pipeline, QfpObj* const* objects, std::int32_t count,
                                       const std::uint16_t* slotTable, const QfpBoundingBox* sweeps,
                                       float* remaining, std::int32_t tableSize) {
    // Pairs left over from an island pass are discarded; the fast pass uses the list as its own.
    pipeline->pairCount = 0;
    const std::int32_t pairs = QfpFixedVolumeMakePairs(pipeline->context, objects, count);
    QfpFastMotionPairsTimeOfImpact(pipeline, pipeline->pairs, pairs, slotTable, sweeps, remaining, tableSize);
    return 1;
}
