#include "physics/context/mgr.h"

#include "physics/context/dyn.h"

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
    // A record released twice must not be handed out to two owners.
    for (std::int32_t i = 0; i < manager->dynFree; ++i) {
        if (manager->dynStack[i] == dyn) return;
    }
    manager->dynStack[manager->dynFree++] = dyn;
}

std::int32_t QfpMgrGetFreeDynCount(const QfpMgr* manager) { return manager->dynFree; }
