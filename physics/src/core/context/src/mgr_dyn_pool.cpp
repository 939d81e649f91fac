/*
 * Hands out and takes back rigid-body records through a stack of free-record pointers whose top is
 * dynFree; a push onto a full stack does nothing.
 */
#include "physics/src/core/context/src/mgr.h"

#include "physics/src/core/context/src/dyn.h"

QfpDyn* QfpMgrPopDyn(QfpMgr* manager) {
    if (manager->dynFree <= 0) {
        return nullptr;
    }
    return manager->dynStack[--manager->dynFree];
}

void QfpMgrPushDyn(QfpMgr* manager, QfpDyn* dyn) {
    if (manager->dynFree >= manager->dynCapacity) {
        return;
    }
    manager->dynStack[manager->dynFree++] = dyn;
}

std::int32_t QfpMgrGetFreeDynCount(const QfpMgr* manager) { return manager->dynFree; }
