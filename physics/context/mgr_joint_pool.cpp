/*
 * Hands out and takes back joint records through a stack of free pointers. Pop sets the record's
 * manager to this one and clears its slot. Push ignores a record when the stack is full, when it
 * lies outside this manager's joints array, or when it is already on the stack.
 */
#include "physics/context/joint.h"
#include "physics/context/mgr.h"

QfpJoint* QfpMgrPopJoint(QfpMgr* manager) {
    if (manager->jointFree <= 0) return nullptr;
    QfpJoint* joint = manager->jointStack[--manager->jointFree];
    joint->manager = manager;
    joint->slot = qfpNOSLOT;
    return joint;
}

void QfpMgrPushJoint(QfpMgr* manager, QfpJoint* joint) {
    if (manager->jointFree >= manager->jointCapacity) return;
    if (joint < manager->joints || joint >= manager->joints + manager->jointCapacity) return;
    // A record released twice must not be handed out to two owners.
    for (std::int32_t i = 0; i < manager->jointFree; ++i) {
        if (manager->jointStack[i] == joint) return;
    }
    manager->jointStack[manager->jointFree++] = joint;
}

std::int32_t QfpMgrGetFreeJointCount(const QfpMgr* manager) { return manager->jointFree; }
