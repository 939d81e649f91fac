#pragma once
// A procedural skinned soldier: a 36-node skeleton in the node order the
// framework relies on (node 17 the head, node 35 the weapon hand), a body of
// closed low-polygon boxes, one per bone segment, whose vertices carry up to
// four weights, and the animation clips of the character profiles' 37
// roles. Moving clips loop without a jump (their last keys repeat the
// first); the aim poses are single pairs of equal keys.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/scene_writer/chunk_writer.h"

struct QfClump;

namespace qfscene {

constexpr int32_t kSoldierNodes = 36;
constexpr int32_t kSoldierHeadNode = 17;
constexpr int32_t kSoldierWeaponHandNode = 35;

struct SoldierClip {
    std::string role;  // as the profile names it
    std::string file;  // lower-case role, ".qfa"
    Bytes bytes;       // the animation chunk
};

// The clump: a root frame, the hierarchy's root frame below it (nodes as
// frames, in list order) and one skinned atomic on the root frame. Needs the
// animation, hierarchy and skin plug-ins. Null when something could not be
// made.
QfClump* MakeSoldierClump();
// The clip chunks of the 37 roles.
std::vector<SoldierClip> MakeSoldierClips();
// The parent of node i (-1 for node 0).
int32_t SoldierNodeParent(int32_t node);

}  // namespace qfscene
