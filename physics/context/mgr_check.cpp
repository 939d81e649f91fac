/*
 * Checks the manager's internal consistency and returns 0 at the first mismatch, otherwise the far
 * field's own check result. It walks every object slot, comparing the object table with the used,
 * awake, active, mayActivate and filed bitsets and with the joint lists. It then compares the
 * count of active bits with activeCount, counts the free and linked nodes against two per joint
 * slot, and bounds both pool counters.
 */
#include "physics/context/joint.h"
#include "physics/context/mgr.h"
#include "physics/context/mgr_bits.h"
#include "physics/context/obj.h"

using namespace qfp_mgr;

std::int32_t QfpMgrCheck(const QfpMgr* m) {
    std::int32_t active = 0;
    for (std::int32_t s = 0; s < m->objectCapacity; ++s) {
        const auto slot = static_cast<std::uint32_t>(s);
        const QfpObj* object = m->objects[s];
        // A slot holds an object exactly when its used bit is set.
        if ((object != nullptr) != Test(m->used, slot)) return 0;
        if (object == nullptr) {
            if (Test(m->awake, slot) || Test(m->active, slot) || Test(m->mayActivate, slot) || Test(m->filed, slot)) {
                return 0;
            }
            if (m->jointHeads != nullptr && m->jointHeads[s] != nullptr) return 0;
            continue;
        }
        if (object->slot != s || object->manager != m) return 0;
        if (Test(m->filed, slot) != (m->farfield->locations[s] != qfpFARFIELDUNFILED)) return 0;
        active += Test(m->active, slot) ? 1 : 0;
        if (m->jointHeads == nullptr) continue;
        for (const QfpMgrJointLink* link = m->jointHeads[s]; link != nullptr; link = link->next) {
            const QfpJoint* joint = link->joint;
            if (joint == nullptr || joint->slot >= m->jointSlotCapacity || !Test(m->jointSlots, joint->slot)) return 0;
            if (joint->endA.pointer != object && joint->endB.pointer != object) return 0;
        }
    }
    if (active != m->activeCount || m->activeCount > m->activeCap) return 0;
    // Free link nodes and linked ones account for all.
    std::int32_t links = 0;
    // The bound stops a looping free list after 2 * jointSlotCapacity + 1 nodes, so the total
    // check below fails instead of hanging.
    for (const QfpMgrJointLink* link = m->freeLink; link != nullptr && links <= 2 * m->jointSlotCapacity;
         link = link->next) {
        ++links;
    }
    if (m->jointHeads != nullptr) {
        for (std::int32_t s = 0; s < m->objectCapacity; ++s) {
            for (const QfpMgrJointLink* link = m->jointHeads[s]; link != nullptr; link = link->next) ++links;
        }
    }
    // For example, 4 joint slots carve 8 nodes, and each must be either free or linked.
    if (links != 2 * m->jointSlotCapacity) return 0;
    if (m->dynFree < 0 || m->dynFree > m->dynCapacity || m->jointFree < 0 || m->jointFree > m->jointCapacity) {
        return 0;
    }
    return QfpFarfieldCheck(m->farfield);
}
