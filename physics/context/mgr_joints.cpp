#include <initializer_list>

#include "physics/context/joint.h"
#include "physics/context/mgr.h"
#include "physics/context/mgr_bits.h"

using namespace qfp_mgr;

namespace {

// The object slot of a joint end, or -1 for a static anchor or an object
// outside this world.
std::int32_t EndSlot(const QfpMgr* manager, const QfpRef& end) {
    if (end.part == qfpREFSTATIC || end.pointer == nullptr) return -1;
    const auto* object = static_cast<const QfpObj*>(end.pointer);
    if (object->manager != manager || object->slot >= manager->objectCapacity) return -1;
    return object->slot;
}

bool InSet(const QfpMgr* manager, const QfpJoint* joint) {
    return joint->manager == manager && joint->slot < manager->jointSlotCapacity &&
           Test(manager->jointSlots, joint->slot);
}

} // namespace

QfpMgr* QfpMgrAddJoint(QfpMgr* manager, QfpJoint* joint, std::int32_t slot) {
    if (joint->slot != qfpNOSLOT) {  // already in a set
        manager->lastRefusal = qfpMGRREFUSEDNOSLOT;
        return nullptr;
    }
    if (slot < 0) {
        slot = FirstClear(manager->jointSlots, manager->jointSlotCapacity);
    } else if (slot >= manager->jointSlotCapacity || Test(manager->jointSlots, static_cast<std::uint32_t>(slot))) {
        slot = -1;
    }
    if (slot < 0) {
        manager->lastRefusal = qfpMGRREFUSEDNOSLOT;
        return nullptr;
    }
    const std::int32_t ends[2] = {EndSlot(manager, joint->endA), EndSlot(manager, joint->endB)};
    QfpMgrJointLink* links[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        if (ends[i] < 0) continue;
        if (manager->freeLink == nullptr) {
            // The first node goes back: nothing changes.
            for (int k = 0; k < i; ++k) {
                if (links[k] != nullptr) {
                    links[k]->next = manager->freeLink;
                    manager->freeLink = links[k];
                }
            }
            manager->lastRefusal = qfpMGRREFUSEDNOLINK;
            return nullptr;
        }
        links[i] = manager->freeLink;
        manager->freeLink = links[i]->next;
    }
    Set(manager->jointSlots, static_cast<std::uint32_t>(slot));
    joint->slot = static_cast<std::uint16_t>(slot);
    joint->manager = manager;
    // Where its anchors were when it last took part is no measure of their
    // speed now: they may have moved any distance while it was out.
    joint->anchorsSeen = 0;
    for (int i = 0; i < 2; ++i) {
        if (links[i] == nullptr) continue;
        links[i]->joint = joint;
        links[i]->next = manager->jointHeads[ends[i]];
        manager->jointHeads[ends[i]] = links[i];
        // A sleeping end would hang unheld until something woke it.
        const auto s = static_cast<std::uint32_t>(ends[i]);
        if (Test(manager->mayActivate, s)) Set(manager->awake, s);
    }
    return manager;
}

void QfpMgrLinkJointsOf(QfpMgr* manager, QfpObj* object) {
    if (manager->jointHeads == nullptr) return;
    for (std::int32_t i = 0; i < manager->jointCapacity; ++i) {
        QfpJoint* joint = &manager->joints[i];
        if (!InSet(manager, joint)) continue;
        for (const QfpRef* end : {&joint->endA, &joint->endB}) {
            if (end->part == qfpREFSTATIC || end->pointer != object) continue;
            // Each joint in the set holds at most its two nodes, and an end
            // outside the world held none, so a node is free.
            QfpMgrJointLink* link = manager->freeLink;
            if (link == nullptr) continue;
            manager->freeLink = link->next;
            link->joint = joint;
            link->next = manager->jointHeads[object->slot];
            manager->jointHeads[object->slot] = link;
        }
    }
}

QfpMgr* QfpMgrRemoveJoint(QfpMgr* manager, QfpJoint* joint) {
    if (!InSet(manager, joint)) {
        manager->lastRefusal = qfpMGRREFUSEDNOTINWORLD;
        return nullptr;
    }
    for (const QfpRef* end : {&joint->endA, &joint->endB}) {
        const std::int32_t s = EndSlot(manager, *end);
        if (s < 0) continue;
        // A sleeping end the joint held up would stay hanging where it was:
        // wake it, unless it may never be activated.
        const auto slot = static_cast<std::uint32_t>(s);
        if (Test(manager->mayActivate, slot)) Set(manager->awake, slot);
        for (QfpMgrJointLink** at = &manager->jointHeads[s]; *at != nullptr; at = &(*at)->next) {
            if ((*at)->joint == joint) {
                QfpMgrJointLink* node = *at;
                *at = node->next;
                node->joint = nullptr;
                node->next = manager->freeLink;
                manager->freeLink = node;
                break;
            }
        }
    }
    Clear(manager->jointSlots, joint->slot);
    joint->slot = qfpNOSLOT;
    return manager;
}

QfpMgr* QfpMgrForAllJoints(QfpMgr* manager, QfpMgrJointCallback callback, void* data) {
    for (std::int32_t i = 0; i < manager->jointCapacity; ++i) {
        QfpJoint* joint = &manager->joints[i];
        if (!InSet(manager, joint)) continue;
        if (callback(joint, data) != joint) break;
    }
    return manager;
}
