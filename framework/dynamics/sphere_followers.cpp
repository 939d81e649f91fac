/*
 * Holds the registered dynamics in one fixed table. After the physics step, each one's
 * FollowSphere runs, and that returns at once for owners not on a lift.
 */
#include "framework/dynamics/sphere_followers.h"

#include "framework/dynamics/model_dynamics.h"
#include "framework/dynamics/pointer_registry.h"

namespace {

CPointerRegistry<CModelDynamics, kMaxSphereFollowers> gFollowers;

}  // namespace

bool RegisterSphereFollower(CModelDynamics* dynamics) { return gFollowers.Add(dynamics); }

void UnregisterSphereFollower(CModelDynamics* dynamics) { gFollowers.Remove(dynamics); }

void ForgetSphereFollowers() { gFollowers.Clear(); }

void PutModelsOnTheirSpheres() {
    for (int i = 0; i < gFollowers.Count(); ++i) gFollowers.At(i)->FollowSphere();
}
