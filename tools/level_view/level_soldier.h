#pragma once
// A generated soldier walking in a viewed level: the clump read from its
// bytes as the game reads a model (the skin plug-in picks its pipeline), its
// hierarchy driven by the walk clip, and the clump standing in the world so
// that the sectors it touches draw it.
//
// Needs a started engine with the world, animation, hierarchy and skin
// plug-ins attached (and the skin renderer installed before the start).
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/maths/vector.h"

struct QfAnimation;
struct QfAnimHierarchy;
struct QfAtomic;
struct QfClump;
struct QfWorld;

namespace qfview {

struct LevelSoldier {
    QfWorld* world = nullptr;
    QfClump* clump = nullptr;
    QfAtomic* atomic = nullptr;
    QfAnimHierarchy* hierarchy = nullptr;
    QfAnimation* walk = nullptr;
};

// The first chunk of the type in the bytes, read by read(stream, length) on
// the stream positioned at its body; null when there is none.
template <typename T, typename Read>
T* ReadFirstChunk(const std::vector<uint8_t>& bytes, uint32_t type, Read read) {
    QfMemoryBlock block{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    if (stream == nullptr) return nullptr;
    uint32_t length = 0;
    T* made = QfStreamFindChunk(stream, type, &length, nullptr) ? read(stream, length) : nullptr;
    QfStreamClose(stream, nullptr);
    return made;
}

// The soldier of the scene writer's generator, made now: its clump bytes and
// its walk clip's bytes.
bool LevelSoldierGenerate(std::vector<uint8_t>* clumpBytes, std::vector<uint8_t>* walkBytes);
// Reads the clump and the clip and puts the soldier in the world, at the
// world origin until placed. False with *error, and nothing left, on failure.
bool LevelSoldierOpen(LevelSoldier* soldier, QfWorld* world, const std::vector<uint8_t>& clumpBytes,
                      const std::vector<uint8_t>& walkBytes, std::string* error);
void LevelSoldierClose(LevelSoldier* soldier);
// Feet at `at`, facing along heading (radians about +y; 0 faces +z), posed
// again there.
void LevelSoldierPlace(LevelSoldier* soldier, const QfVector3& at, float heading);
// Plays dt seconds more of the walk (wrapping) and poses the skeleton.
bool LevelSoldierAdvance(LevelSoldier* soldier, float dt);

}  // namespace qfview
