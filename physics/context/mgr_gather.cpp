// The simulation set of a step, and the neighbour pairs of the fast-motion
// stage: both spread over the far field's partner lists and the per-object
// joint lists with the manager's work bitsets and lists.
#include <bit>
#include <cstring>

#include "physics/context/joint.h"
#include "physics/context/mgr.h"
#include "physics/context/mgr_bits.h"
#include "physics/context/obj.h"

using namespace qfp_mgr;

namespace {

// Zeroes the first words entries of a bitset; callers pass bitsetWords so that every slot is
// covered.
void ClearBits(std::uint32_t* bits, std::int32_t words) {
    std::memset(bits, 0, static_cast<std::size_t>(words) * sizeof(std::uint32_t));
}

// Both ends name whole objects and the trailing pointer is null.
QfpRefPair WholePair(QfpObj* a, QfpObj* b) { return {{{a, qfpREFWHOLEOBJECT}, {b, qfpREFWHOLEOBJECT}}, nullptr}; }

// The object end of a joint in this world, or null.
QfpObj* EndObject(const QfpMgr* manager, const QfpRef& end) {
    // Static anchors and objects of another manager both give null, so the checks below treat such
    // an end as absent.
    if (end.part == qfpREFSTATIC || end.pointer == nullptr) return nullptr;
    auto* object = static_cast<QfpObj*>(end.pointer);
    return object->manager == manager ? object : nullptr;
}

// The queued bitset keeps each slot to one work-list entry, and listCount never passes
// objectCapacity, the length of workList.
struct Gather {
    QfpMgr* m;
    std::int32_t listCount = 0;

    void Queue(std::uint16_t slot) {
        if (Test(m->queued, slot) || listCount >= m->objectCapacity) return;
        Set(m->queued, slot);
        m->workList[listCount++] = slot;
    }
};

bool ObjectActive(const QfpMgr* m, const QfpObj* object) {
    return object != nullptr && object->manager == m && Test(m->active, object->slot);
}

} // namespace

QfpMgr* QfpMgrGatherSimulationSet(QfpMgr* manager, QfpObj** objects, std::int32_t objectCap,
                                  std::int32_t* objectCount, QfpRefPair* pairs, std::int32_t pairCap,
                                  std::int32_t* pairCount, QfpJoint** joints, std::int32_t jointCap,
                                  std::int32_t* jointCount) {
    QfpMgr* m = manager;
    const std::int32_t words = m->bitsetWords;
    std::int32_t nPairs = 0, nJoints = 0, nObjects = 0;

    // 1. Every awake object seeds the work list, in slot order.
    ClearBits(m->visited, words);
    // Copying awake into queued marks the seeds as already queued, so spreading never appends them
    // a second time.
    std::memcpy(m->queued, m->awake, static_cast<std::size_t>(words) * sizeof(std::uint32_t));
    Gather g{m};
    for (std::int32_t w = 0; w < words; ++w) {
        for (std::uint32_t bits = m->awake[w]; bits != 0; bits &= bits - 1) {
            m->workList[g.listCount++] = static_cast<std::uint16_t>(32 * w + std::countr_zero(bits));
        }
    }

    // 2. Spread over far-field partners and joints while the list grows.
    for (std::int32_t i = 0; i < g.listCount; ++i) {
        const std::uint16_t o = m->workList[i];
        QfpObj* object = m->objects[o];
        if (object == nullptr || object->manager != m) continue;
        // An object that was reached but is neither awake nor allowed to activate stays in the
        // list, and so in the set, but nothing spreads from it.
        if (!Test(m->mayActivate, o) && !Test(m->awake, o)) continue;
        Set(m->visited, o);
        // Only filed objects have far-field partners; the object is marked visited before the
        // query, which receives the same bitset.
        const std::int32_t partners = Test(m->filed, o)
            ? QfpFarfieldPairTableGetPartners(m->pairTable, o, m->partnerList, m->visited) : 0;
        for (std::int32_t k = 0; k < partners; ++k) {
            const std::uint16_t p = m->partnerList[k];
            if (m->objects[p] == nullptr) continue;
            // Past pairCap further pairs are lost, but the partner is still queued, so the set
            // does not shrink.
            if (nPairs < pairCap) pairs[nPairs++] = WholePair(object, m->objects[p]);
            g.Queue(p);
        }
        if (m->jointHeads == nullptr) continue;
        for (QfpMgrJointLink* link = m->jointHeads[o]; link != nullptr; link = link->next) {
            QfpJoint* joint = link->joint;
            QfpObj* a = EndObject(m, joint->endA);
            QfpObj* b = EndObject(m, joint->endB);
            bool add = true;
            // A joint spreads the set only when both ends are objects of this world that may
            // activate. Example: with ends in slots 3 and 7, the joint is added only while slot 3
            // is processed. Any other joint is added from the end being processed.
            if (a != nullptr && b != nullptr && Test(m->mayActivate, a->slot) && Test(m->mayActivate, b->slot)) {
                QfpObj* other = a == object ? b : a;
                g.Queue(other->slot);
                // Reported once: from the end with the smaller slot.
                add = object->slot <= other->slot;
            }
            if (add && nJoints < jointCap) joints[nJoints++] = joint;
        }
    }

    // 3. The set is exactly the work list.
    ClearBits(m->inSet, words);
    for (std::int32_t i = 0; i < g.listCount; ++i) Set(m->inSet, m->workList[i]);

    // 4. Active objects outside the set go to sleep where their flags allow.
    for (std::int32_t w = 0; w < words; ++w) {
        for (std::uint32_t bits = m->active[w] & ~m->inSet[w]; bits != 0; bits &= bits - 1) {
            const auto s = static_cast<std::uint32_t>(32 * w + std::countr_zero(bits));
            QfpObj* object = m->objects[s];
            // An object without qfpOBJMAYDEACTIVATE stays active even when nothing reached it.
            if (object == nullptr || !(object->flags & qfpOBJMAYDEACTIVATE)) continue;
            object->type->deactivate(object);
            Clear(m->active, s);
            --m->activeCount;
        }
    }

    // 5. Objects of the set that may be activated are, under the cap.
    for (std::int32_t i = 0; i < g.listCount; ++i) {
        const std::uint16_t s = m->workList[i];
        QfpObj* object = m->objects[s];
        if (object == nullptr || Test(m->active, s) || !Test(m->mayActivate, s)) continue;
        // Activation runs in list order, so once activeCap is reached, the objects reached later
        // are the ones left inactive, though they stay in the set.
        if (m->activeCount >= m->activeCap) continue;
        // A null from the type's activate leaves the active bit and activeCount unchanged.
        if (object->type->activate(object) == nullptr) continue;
        Set(m->active, s);
        ++m->activeCount;
    }

    // 6. The active objects of the set, in list order.
    for (std::int32_t i = 0; i < g.listCount && nObjects < objectCap; ++i) {
        const std::uint16_t s = m->workList[i];
        if (m->objects[s] != nullptr && Test(m->active, s)) objects[nObjects++] = m->objects[s];
    }

    // 7. Pairs and joints with no active end are dropped, the last moved in.
    for (std::int32_t i = 0; i < nPairs;) {
        const auto* a = static_cast<const QfpObj*>(pairs[i].ends[0].pointer);
        const auto* b = static_cast<const QfpObj*>(pairs[i].ends[1].pointer);
        if (!ObjectActive(m, a) && !ObjectActive(m, b)) {
            pairs[i] = pairs[--nPairs];
        } else {
            ++i;
        }
    }
    for (std::int32_t i = 0; i < nJoints;) {
        // A static end counts as inactive because EndObject returns null for it.
        if (!ObjectActive(m, EndObject(m, joints[i]->endA)) && !ObjectActive(m, EndObject(m, joints[i]->endB))) {
            joints[i] = joints[--nJoints];
        } else {
            ++i;
        }
    }
    *objectCount = nObjects;
    *pairCount = nPairs;
    *jointCount = nJoints;
    return manager;
}

// For each given object of this world, emits a whole-object pair with every far-field partner
// whose state category appears in categories.
std::int32_t QfpMgrCollectNeighbourPairs(QfpMgr* manager, QfpObj* const* objects, std::int32_t count,
                                         QfpRefPair* pairs, std::int32_t pairCap, std::uint32_t categories) {
    QfpMgr* m = manager;
    ClearBits(m->visited, m->bitsetWords);
    std::int32_t written = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        QfpObj* object = objects[i];
        if (object == nullptr || object->manager != m) continue;
        const std::uint16_t o = object->slot;
        const std::int32_t partners = Test(m->filed, o)
            ? QfpFarfieldPairTableGetPartners(m->pairTable, o, m->partnerList, m->visited) : 0;
        // Here the object is marked after its own query, and the marks persist across all the
        // given objects for the whole call.
        Set(m->visited, o);
        for (std::int32_t k = 0; k < partners; ++k) {
            const std::uint16_t p = m->partnerList[k];
            if (m->objects[p] == nullptr) continue;
            const bool awake = Test(m->awake, p), may = Test(m->mayActivate, p);
            // An awake partner that may activate maps to qfpMGRAWAKEACTIVATABLE, awake only to
            // qfpMGRAWAKEONLY, may-activate only to qfpMGRACTIVATABLEONLY, and neither to
            // qfpMGRNEITHER.
            const std::uint32_t category = awake ? (may ? qfpMGRAWAKEACTIVATABLE : qfpMGRAWAKEONLY)
                                                 : (may ? qfpMGRACTIVATABLEONLY : qfpMGRNEITHER);
            if (!(categories & category)) continue;
            // A full output ends the whole call at once, and the remaining objects are not
            // visited.
            if (written >= pairCap) return written;
            pairs[written++] = WholePair(object, m->objects[p]);
        }
    }
    return written;
}
