#include "framework/dynamics/lift_platform.h"

namespace {

ILiftPlatform* gLifts[kMaxLiftPlatforms] = {};
int gLiftCount = 0;

}  // namespace

bool RegisterLiftPlatform(ILiftPlatform* lift) {
    if (lift == nullptr || gLiftCount >= kMaxLiftPlatforms) return false;
    gLifts[gLiftCount++] = lift;
    return true;
}

void UnregisterLiftPlatform(ILiftPlatform* lift) {
    for (int i = 0; i < gLiftCount; ++i) {
        if (gLifts[i] != lift) continue;
        gLifts[i] = gLifts[--gLiftCount];
        gLifts[gLiftCount] = nullptr;
        return;
    }
}

int LiftPlatformCount() { return gLiftCount; }

bool LiftVelocityOf(const CModel* model, QfVector3* velocity) {
    if (model == nullptr) return false;
    for (int i = 0; i < gLiftCount; ++i) {
        if (gLifts[i]->GetPlatformModel() != model) continue;
        *velocity = gLifts[i]->GetCurrentVelocity();
        return true;
    }
    return false;
}
