/*
 * Keeps the lifts in one fixed table. For a model that a probe hit, it answers the velocity of the
 * lift whose platform model that model is.
 */
#include "framework/dynamics/lift_platform.h"

#include "framework/dynamics/pointer_registry.h"

namespace {

CPointerRegistry<ILiftPlatform, kMaxLiftPlatforms> gLifts;

}  // namespace

bool RegisterLiftPlatform(ILiftPlatform* lift) { return gLifts.Add(lift); }

void UnregisterLiftPlatform(ILiftPlatform* lift) { gLifts.Remove(lift); }

int LiftPlatformCount() { return gLifts.Count(); }

bool LiftVelocityOf(const CModel* model, QfVector3* velocity) {
    if (model == nullptr) return false;
    // The search runs in table order and takes the first match; velocity is written only on a
    // match.
    for (int i = 0; i < gLifts.Count(); ++i) {
        if (gLifts.At(i)->GetPlatformModel() != model) continue;
        *velocity = gLifts.At(i)->GetCurrentVelocity();
        return true;
    }
    return false;
}
