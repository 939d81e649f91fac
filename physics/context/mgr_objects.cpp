#include "physics/context/mgr.h"
#include "physics/context/mgr_bits.h"
#include "physics/context/obj.h"

using namespace qfp_mgr;

namespace {

bool InWorld(const QfpMgr* manager, const QfpObj* object) {
    return object->manager == manager && object->slot < manager->objectCapacity &&
           manager->objects[object->slot] == object;
}

QfpMgr* Refuse(QfpMgr* manager, QfpMgrRefusal reason) {
    manager->lastRefusal = reason;
    return nullptr;
}

// Activation through the type, under the cap.
bool Activate(QfpMgr* manager, QfpObj* object) {
    if (manager->activeCount >= manager->activeCap) {
        manager->lastRefusal = qfpMGRREFUSEDCAP;
        return false;
    }
    if (object->type->activate(object) == nullptr) {
        manager->lastRefusal = qfpMGRREFUSEDTYPE;
        return false;
    }
    Set(manager->active, object->slot);
    ++manager->activeCount;
    return true;
}

// Objects resting on or against a leaving object would keep sleeping in
// the air: nothing awake touches them any more. Those that may be
// activated are woken, as an awake neighbour would have pulled them in.
void WakePartners(QfpMgr* manager, std::uint16_t slot) {
    const std::int32_t partners =
        QfpFarfieldPairTableGetPartners(manager->pairTable, slot, manager->partnerList, nullptr);
    for (std::int32_t k = 0; k < partners; ++k) {
        const std::uint16_t p = manager->partnerList[k];
        if (manager->objects[p] != nullptr && Test(manager->mayActivate, p)) Set(manager->awake, p);
    }
}

} // namespace

QfpMgr* QfpMgrAddObject(QfpMgr* manager, QfpObj* object, std::int32_t slot, std::uint32_t flags) {
    // A second slot would keep pointing at the object after its removal.
    if (object->manager != nullptr) return Refuse(manager, qfpMGRREFUSEDINWORLD);
    if (slot < 0) {
        slot = FirstClear(manager->used, manager->objectCapacity);
        if (slot < 0) return Refuse(manager, qfpMGRREFUSEDNOSLOT);
    } else if (slot >= manager->objectCapacity || Test(manager->used, static_cast<std::uint32_t>(slot))) {
        return Refuse(manager, qfpMGRREFUSEDNOSLOT);
    }
    const auto s = static_cast<std::uint32_t>(slot);
    Set(manager->used, s);
    object->slot = static_cast<std::uint16_t>(slot);
    object->manager = manager;
    manager->objects[s] = object;
    Clear(manager->awake, s);
    Clear(manager->mayActivate, s);
    Clear(manager->active, s);
    QfpBoundingBox box;
    const QfpBoundingBox* given = object->type->boundingBox(object, &box);
    Put(manager->filed, s, given != nullptr && QfpFarfieldInsert(manager->farfield, object->slot, given) == 1);
    Put(manager->awake, s, (flags & qfpMGRADDAWAKE) != 0);
    Put(manager->mayActivate, s, (flags & qfpMGRADDMAYACTIVATE) != 0);
    QfpMgrLinkJointsOf(manager, object);
    if (flags & qfpMGRADDACTIVATE) Activate(manager, object);
    return manager;
}

QfpMgr* QfpMgrRemoveObject(QfpMgr* manager, QfpObj* object) {
    if (!InWorld(manager, object)) return Refuse(manager, qfpMGRREFUSEDNOTINWORLD);
    const std::uint32_t s = object->slot;
    // Its joints would keep pointing at a slot that a later object takes.
    if (manager->jointHeads != nullptr && manager->jointHeads[s] != nullptr) {
        return Refuse(manager, qfpMGRREFUSEDHASJOINTS);
    }
    if (Test(manager->active, s)) {
        object->type->deactivate(object);
        Clear(manager->active, s);
        --manager->activeCount;
    }
    Clear(manager->used, s);
    Clear(manager->awake, s);
    Clear(manager->mayActivate, s);
    if (Test(manager->filed, s)) {
        WakePartners(manager, object->slot);
        QfpFarfieldRemove(manager->farfield, object->slot);
        Clear(manager->filed, s);
    }
    manager->objects[s] = nullptr;
    object->slot = qfpNOSLOT;
    object->manager = nullptr;
    return manager;
}

void QfpMgrSetObjectAwake(QfpMgr* manager, QfpObj* object, std::int32_t awake) {
    if (!InWorld(manager, object)) return;
    Put(manager->awake, object->slot, awake != 0);
}

QfpObj* QfpMgrActivateObject(QfpMgr* manager, QfpObj* object) {
    if (!InWorld(manager, object)) return nullptr;
    if (Test(manager->active, object->slot)) return object;
    return Activate(manager, object) ? object : nullptr;
}

bool QfpMgrIsObjectActive(const QfpMgr* manager, const QfpObj* object) {
    return InWorld(manager, object) && Test(manager->active, object->slot);
}

bool QfpMgrIsObjectAwake(const QfpMgr* manager, const QfpObj* object) {
    return InWorld(manager, object) && Test(manager->awake, object->slot);
}

void QfpMgrSetObjectBox(QfpMgr* manager, QfpObj* object, const QfpBoundingBox* box) {
    if (!InWorld(manager, object)) return;
    const std::uint16_t s = object->slot;
    if (Test(manager->filed, s)) {
        if (box != nullptr) {
            // One call drops the old pairs and records the new box's, moving
            // the entry in the tree only when the new box no longer fits
            // where it sits; a body at rest keeps its box and its pairs,
            // which are already right.
            QfpFarfieldRefileMoved(manager->farfield, s, box);
            return;
        }
        QfpFarfieldRemove(manager->farfield, s);
        Clear(manager->filed, s);
    }
    if (box != nullptr && QfpFarfieldInsert(manager->farfield, s, box) == 1) Set(manager->filed, s);
}

QfpBoundingBox* QfpMgrGetObjectBox(QfpMgr* manager, const QfpObj* object, QfpBoundingBox* box) {
    if (!InWorld(manager, object) || !Test(manager->filed, object->slot)) return nullptr;
    QfpFarfieldGetBox(manager->farfield, object->slot, box);
    return box;
}

std::int32_t QfpMgrGetObjectGroup(const QfpMgr* manager, const QfpObj* object) {
    if (!InWorld(manager, object)) return 0;
    return manager->farfield->groups[object->slot];
}

QfpMgr* QfpMgrForAllObjects(QfpMgr* manager, QfpMgrObjectCallback callback, void* data) {
    for (std::int32_t s = 0; s < manager->objectCapacity; ++s) {
        QfpObj* object = manager->objects[s];
        if (object != nullptr && callback(object, data) != object) break;
    }
    return manager;
}
