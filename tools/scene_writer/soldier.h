#pragma once
// A procedural skinned soldier: a 36-node skeleton in the node order the
// framework relies on (node 17 the head, node 35 the weapon hand), a body of
// closed low-polygon boxes, one per bone segment, whose vertices carry up to
// four weights, and the animation clips of the character profiles' 37
// roles. Moving clips loop without a jump (their last keys repeat the
// first); the aim poses are single pairs of equal keys. The alert and aim
// clips hold the rifle in both hands, on the barrel behind the muzzle.
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/core/maths/colour.h"
#include "graphics/core/maths/vector.h"
#include "tools/scene_writer/chunk_writer.h"

struct QfClump;

namespace qfscene {

constexpr int32_t kSoldierNodes = 36;
// The head: its second (up) axis is where the soldier looks, forward and
// level at rest.
constexpr int32_t kSoldierHeadNode = 17;
constexpr int32_t kSoldierWeaponHandNode = 35;
// The muzzle in node 35's axes (along the barrel, up, at), metres: where the
// weapon fires from and the flash shows.
constexpr QfVector3 kSoldierMuzzle{0.6f, 0.05f, 0.11f};

struct SoldierClip {
    std::string role;  // as the profile names it
    std::string file;  // lower-case role, ".qfa"
    Bytes bytes;       // the animation chunk
};

// Lengths are authored in metres and written unitsPerMetre times larger
// (the game's models are 500 units per world unit).
constexpr float kGameUnitsPerMetre = 500.0f;
// Cloth colours: the default green and the two teams'.
constexpr QfRGBA kSoldierCloth{90, 110, 70, 255};
constexpr QfRGBA kBlueSoldierCloth{60, 80, 150, 255};
constexpr QfRGBA kRedSoldierCloth{150, 60, 50, 255};

// The clump: a root frame, the hierarchy's root frame below it (nodes as
// frames, in list order) and one skinned atomic on the root frame. Needs the
// animation, hierarchy and skin plug-ins. Null, with nothing left behind,
// when something could not be made.
QfClump* MakeSoldierClump(float unitsPerMetre = 1.0f, QfRGBA cloth = kSoldierCloth);
// The clip chunks of the 37 roles.
std::vector<SoldierClip> MakeSoldierClips(float unitsPerMetre = 1.0f);
// The muzzle flash drawn in the weapon hand's frame (node 35): two crossed
// glowing quads along the barrel (the node's x axis) ahead of the muzzle.
// Needs the world plug-in family. Null when it could not be made.
QfClump* MakeMuzzleFlashClump(float unitsPerMetre = 1.0f);
// The parent of node i (-1 for node 0).
int32_t SoldierNodeParent(int32_t node);

}  // namespace qfscene
