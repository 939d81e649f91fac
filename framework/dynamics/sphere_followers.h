// The models riding dynamics spheres, put on their spheres again after the
// game world's physics step when they stand on a lift. The model dynamics
// places its owner on the sphere before the step (the animator reads that
// frame), so a model is drawn one step behind its sphere: unseen on still
// ground, but a soldier on a moving lift would stand a step's travel into
// or above the platform the same step has moved.
//
// A dynamics registers itself once its sphere exists and leaves when it is
// destroyed; the game world forgets them all when it releases its models
// (the carrier models go with it).
#pragma once

class CModelDynamics;

// At most kMaxSphereFollowers; further ones are not kept (they stay a step
// behind) and the call answers false.
constexpr int kMaxSphereFollowers = 512;
bool RegisterSphereFollower(CModelDynamics* dynamics);
void UnregisterSphereFollower(CModelDynamics* dynamics);
void ForgetSphereFollowers();
// Each registered dynamics puts its owner on its sphere (FollowSphere).
void PutModelsOnTheirSpheres();
