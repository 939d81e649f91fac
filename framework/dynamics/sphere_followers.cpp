#include "framework/dynamics/sphere_followers.h"

#include "framework/dynamics/model_dynamics.h"

namespace {

CModelDynamics* gFollowers[kMaxSphereFollowers] = {};
int gFollowerCount = 0;

}  // namespace

bool RegisterSphereFollower(CModelDynamics* dynamics) {
    if (dynamics == nullptr || gFollowerCount >= kMaxSphereFollowers) return false;
    for (int i = 0; i < gFollowerCount; ++i) {
        if (gFollowers[i] == dynamics) return true;
    }
    gFollowers[gFollowerCount++] = dynamics;
    return true;
}

void UnregisterSphereFollower(CModelDynamics* dynamics) {
    for (int i = 0; i < gFollowerCount; ++i) {
        if (gFollowers[i] != dynamics) continue;
        gFollowers[i] = gFollowers[--gFollowerCount];
        gFollowers[gFollowerCount] = nullptr;
        return;
    }
}

void ForgetSphereFollowers() {
    for (int i = 0; i < gFollowerCount; ++i) gFollowers[i] = nullptr;
    gFollowerCount = 0;
}

void PutModelsOnTheirSpheres() {
    for (int i = 0; i < gFollowerCount; ++i) gFollowers[i]->FollowSphere();
}
