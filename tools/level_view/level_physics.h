#pragma once
// Crates falling in a viewed level: a physics world over the loaded level
// (gravity 10 m/s^2 down, a world box of +-1000 m, the level's world as one
// static triangle-list volume) and box bodies, each linked to the atomic of
// a crate clump standing in the graphics world, so that every step moves
// the crates the world renderer draws.
//
// Needs a started engine with the world plug-in family, the collision
// plug-in and the body link (QfpBodyStdPluginAttach) attached. The crate
// picture ("crate") is read from the engine's image search path; without
// it the crates are drawn in the crate material's colour.
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/core/maths/vector.h"

struct QfAtomic;
struct QfClump;
struct QfWorld;
struct QfpBodyObj;
struct QfpContext;
struct QfpVolume;

namespace qfview {

struct LevelCrate {
    QfClump* clump = nullptr;
    QfAtomic* atomic = nullptr;
    QfpBodyObj* body = nullptr;
    float half = 0.0f;
};

struct LevelPhysics {
    QfWorld* world = nullptr;
    QfpContext* context = nullptr;
    QfpVolume* level = nullptr;
    std::vector<LevelCrate> crates;
};

// Step lengths the physics accepts: a frame's time is clamped into them, so
// that a stalled frame does not throw the crates through the floor and a
// fast one does not spin the solver for nothing.
inline constexpr float kLevelPhysicsMinStep = 0.01f;
inline constexpr float kLevelPhysicsMaxStep = 0.0333f;
// Room for this many crates.
inline constexpr int32_t kLevelPhysicsMaxCrates = 16;

// The physics world over the graphics world. False with *error, and
// nothing left, on failure.
bool LevelPhysicsOpen(LevelPhysics* physics, QfWorld* world, std::string* error);
// Removes the crates from both worlds and destroys everything.
void LevelPhysicsClose(LevelPhysics* physics);
// A crate of the half size (metres), its centre at `centre`, awake and
// falling; the crate clump stands in the graphics world. False with *error
// on failure (the crates before it stay).
bool LevelPhysicsDropCrate(LevelPhysics* physics, const QfVector3& centre, float half, std::string* error);
// One step of dt seconds clamped to [kLevelPhysicsMinStep, kLevelPhysicsMaxStep];
// the linked atomics' frames follow their bodies.
void LevelPhysicsStep(LevelPhysics* physics, float dt);

}  // namespace qfview
