/*
 * Runs one simulation step as a chain of stages over the shared pipeline record. The manager's
 * gather fills the active objects, candidate pairs and joints; the batch collider turns pairs into
 * contacts in the pipeline's contact area; the partition groups objects and their constraints into
 * islands; and the solve stage works on those islands. Each stage reads what the one before it
 * left in the pipeline, so QfpPipelineStep's order matters: the islands the solve walks exist only
 * after partition, and the contacts only after collide. The counters in p->stats grow across
 * steps, and nothing here resets them.
 */
#include "physics/pipeline/pipeline_step.h"

#include "physics/budget/row_budget.h"
#include "physics/budget/row_budget_split.h"
#include "physics/batch/batch_driver.h"
#include "physics/contact/contact.h"
#include "physics/context/context.h"
#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "physics/context/obj.h"
#include "physics/fastmotion/fast_motion.h"
#include "physics/fixedvolume/fixed_volume.h"
#include "physics/integrate/integrate.h"
#include "physics/island/island_solve.h"
#include "physics/pipeline/pipeline.h"
#include "physics/warmstart/normal_load_cache.h"

namespace {

constexpr float kRestDepth = 0.02f;

float Squared(const QfpVector4& q) { return q.v.x * q.v.x + q.v.y * q.v.y + q.v.z * q.v.z; }

// An object is quiet when every part with a dyn is under all four rest thresholds and sits no
// deeper in static geometry than kRestDepth times the world scale. The thresholds are compared
// squared, so no root is taken. Parts without a dyn are skipped, so an object with none counts as
// quiet.
bool Quiet(const QfpPipeline* p, const QfpDynArrays* a, const QfpObj* object) {
    for (std::int32_t k = 0; k < object->partCount; ++k) {
        const QfpDyn* dyn = object->parts[k].dyn;
        if (dyn == nullptr) continue;
        const QfpDynVectorPair& v = a->velocity.data[dyn->index];
        const QfpDynVectorPair& acc = a->acceleration.data[dyn->index];
        // A body the position pass is still pushing out of static geometry
        // keeps still velocities while it moves: it rests once out, to the
        // depth a resting body keeps (a few millimetres; 2 cm covers 1/30 s).
        if (!(Squared(v.linear) <= p->restSpeed * p->restSpeed) || !(dyn->staticDepth <= kRestDepth * p->worldScale) ||
            !(Squared(v.angular) <= p->restSpin * p->restSpin) ||
            !(Squared(acc.linear) <= p->restAcceleration * p->restAcceleration) ||
            !(Squared(acc.angular) <= p->restAngularAcceleration * p->restAngularAcceleration)) {
            return false;
        }
    }
    return true;
}

// The step's contacts have seen the hand moves since the last step.
void ClearHandMoves(QfpPipeline* p) {
    // Walks every island, resting and unsolved ones included, so their bodies' hand moves are
    // cleared too.
    for (std::int32_t i = 0; i < p->islands.islandCount; ++i) {
        const QfpIsland& island = p->islands.islands[i];
        for (std::int32_t o = 0; o < island.objectCount; ++o) {
            const QfpObj* object = island.objects[o];
            for (std::int32_t k = 0; k < object->partCount; ++k) {
                if (QfpDyn* dyn = object->parts[k].dyn) dyn->handMove = {0.0f, 0.0f, 0.0f};
            }
        }
    }
}

} // namespace

QfpPipeline* QfpPipelineGatherActive(QfpPipeline* p) {
    QfpMgrGatherSimulationSet(p->context->manager, p->activeObjects, p->activeCapacity, &p->activeCount, p->pairs,
                              p->pairCapacity, &p->pairCount, p->joints, p->jointCapacity, &p->jointCount);
    // A list filled to capacity means the gather may have had more pairs than it could keep; this
    // is counted once per step, and a zero capacity is never counted.
    if (p->pairCount >= p->pairCapacity && p->pairCapacity > 0) ++p->stats.pairListFull;
    return p;
}

QfpPipeline* QfpPipelineCollide(QfpPipeline* p) {
    for (std::int32_t i = 0; i < p->activeCount; ++i) {
        QfpObj* object = p->activeObjects[i];
        // The self pair goes after the gathered pairs and only while room remains; when the list
        // is full, the object gets no self pair this step.
        if (object->partCount > 1 && (object->flags & qfpOBJSELFCOLLIDE) && p->pairCount < p->pairCapacity) {
            p->pairs[p->pairCount++] = {{{object, qfpREFWHOLEOBJECT}, {object, qfpREFWHOLEOBJECT}}, object->pairData};
        }
        if (object->flags & qfpOBJREPORTPAIRS) object->reports = nullptr;
    }
    p->batch.linkCount = 0;
    // The batch's drop counter is cumulative. The difference taken across the call adds only this
    // step's drops, and the unsigned subtraction stays correct even when the counter wraps.
    const std::uint32_t dropped = p->batch.drops.contacts;
    p->contactCount = QfpBatchCollidePairs(p, p->pairs, p->pairCount, reinterpret_cast<QfpContact*>(p->contacts),
                                           p->contactCapacity);
    p->stats.contactsDropped += p->batch.drops.contacts - dropped;
    return p;
}

QfpPipeline* QfpPipelinePartition(QfpPipeline* p) {
    QfpPartitionBuildIslands(&p->islands, &p->partition, p->partitionNodes, p->objectSlots, p->activeObjects,
                             p->activeCount, p->joints, p->jointCount, reinterpret_cast<QfpContact*>(p->contacts),
                             p->contactCount);
    QfpPartitionMarkResting(&p->islands, p->context->manager);
    return p;
}

QfpPipeline* QfpPipelineCollideStatic(QfpPipeline* p) {
    if (p->context->staticUsed == 0) return p;
    return QfpFixedVolumeCollideIslands(p);
}

QfpPipeline* QfpPipelineBudgetRows(QfpPipeline* p) {
    for (std::int32_t i = 0; i < p->islands.islandCount; ++i) p->islands.islands[i].rowCount = 0;
    QfpRowBudgetSplitWork work{};
    work.islands = &p->islands;
    work.contacts = reinterpret_cast<QfpContact*>(p->contacts);
    work.contactCount = &p->contactCount;
    work.contactCapacity = p->contactCapacity;
    work.groups = reinterpret_cast<QfpRowGroup*>(p->budget.groups);
    work.groupOfSlot = p->budget.groupOfSlot;
    work.slotCount = p->objectSlots;
    work.links = reinterpret_cast<QfpRowBudgetNode*>(p->budget.links);
    work.linkCapacity = p->bodies;
    // The link pool is given one node per body, and each island's rows are held to islandRowLimit.
    work.limit = p->islandRowLimit;
    QfpRowBudgetIslands(&work);
    return p;
}

QfpPipeline* QfpPipelineIntegrate(QfpPipeline* p, float dt) {
    QfpDynArrays* a = &p->context->manager->dynArrays;
    // The integrator moves only the solvedBodyCount bodies the island solve collected, and its
    // answer is added to the frozen-body count.
    p->stats.frozenBodies += static_cast<std::uint32_t>(
        QfpIntegrateBodies(a->frame.data, a->orientation.data, a->velocity.data, a->indexTable, p->solvedBodyCount,
                           a->rotationAxis.data, a->flags.data, dt));
    for (std::int32_t i = 0; i < p->islands.islandCount; ++i) {
        const QfpIsland& island = p->islands.islands[i];
        // Objects of resting and unsolved islands keep their frames and boxes. Only solved
        // islands' objects get their type's update hook, when one is set, and a new box.
        if (island.flags & (qfpISLANDRESTING | qfpISLANDUNSOLVED)) continue;
        for (std::int32_t o = 0; o < island.objectCount; ++o) {
            QfpObj* object = island.objects[o];
            if (object->type != nullptr && object->type->update != nullptr) object->type->update(object);
            QfpObjUpdateBox(object);
        }
    }
    return p;
}

QfpPipeline* QfpPipelineRestTest(QfpPipeline* p) {
    QfpMgr* manager = p->context->manager;
    for (std::int32_t i = 0; i < p->islands.islandCount; ++i) {
        const QfpIsland& island = p->islands.islands[i];
        if (island.flags & (qfpISLANDRESTING | qfpISLANDUNSOLVED)) continue;
        for (std::int32_t o = 0; o < island.objectCount; ++o) {
            QfpObj* object = island.objects[o];
            // Objects without the may-rest flag are never tested and are always set awake.
            const bool quiet = (object->flags & qfpOBJMAYREST) && Quiet(p, &manager->dynArrays, object);
            QfpMgrSetObjectAwake(manager, object, quiet ? 0 : 1);
        }
    }
    return p;
}

QfpPipeline* QfpPipelineSolve(QfpPipeline* p, float dt) {
    // Stored here as well, so a caller running the solve stage alone by hand still gives the later
    // stages this dt.
    p->timeStep = dt;
    ClearHandMoves(p);
    // The lookup comes first so that the halves of a contact the row budget
    // splits both start from the whole contact's load.
    QfpNormalLoadCacheLookup(p->normalLoads, &p->islands);
    QfpPipelineBudgetRows(p);
    QfpPipelineSolveIslands(p);
    QfpNormalLoadCacheStore(p->normalLoads, &p->islands);
    QfpFastMotionIntegrate(p);
    return QfpPipelineRestTest(p);
}

QfpPipeline* QfpPipelineStep(QfpPipeline* p, float dt) {
    // Every stage after this one reads the time step, so it is set before the gather.
    QfpPipelineSetTimeStep(p, dt);
    QfpPipelineGatherActive(p);
    QfpPipelineCollide(p);
    QfpPipelinePartition(p);
    QfpPipelineCollideStatic(p);
    return QfpPipelineSolve(p, dt);
}
