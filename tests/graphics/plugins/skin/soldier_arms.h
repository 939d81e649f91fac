#pragma once
// How the generated soldier holds his arms, read from his skeleton's node
// matrices: the clip tests read them from a player, the scenarios from a
// soldier in the game. Both arms level and spread apart is the skeleton's
// rest pose showing through (no clip holds them so); with the rifle up
// both hands are on it, along the barrel behind the muzzle.
#include <cmath>

#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector.h"

namespace qftest {

// The arm's nodes: upper arm and hand on each side, the weapon hand node
// whose x axis is the barrel.
constexpr int kLeftUpperArmNode = 21;
constexpr int kLeftHandNode = 24;
constexpr int kRightUpperArmNode = 28;
constexpr int kRightHandNode = 32;
constexpr int kWeaponNode = 35;
// The muzzle in the weapon hand node's axes (along the barrel, up, at),
// metres, where the weapon fires from and the flash shows: the barrel is
// the line behind it along the node's x axis.
constexpr float kBarrelLength = 0.6f;
constexpr float kMuzzleUp = 0.05f;
constexpr float kMuzzleAt = 0.11f;
// A hand on the rifle is this near the barrel, metres.
constexpr float kHandOnRifle = 0.12f;

struct ArmPose {
    QfVector3 left, right;  // upper arm to hand, unit
    QfVector3 leftHand, rightHand;  // metres
    QfVector3 weapon, barrel;        // the barrel's back end, metres; its way, unit
};

inline QfVector3 Minus(const QfVector3& a, const QfVector3& b) { return QfVector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float Dotted(const QfVector3& a, const QfVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline QfVector3 Unit(const QfVector3& v) {
    const float length = std::sqrt(Dotted(v, v));
    return QfVector3{v.x / length, v.y / length, v.z / length};
}

// From the node matrices (in any space whose up is y) at unitsPerMetre.
inline ArmPose ArmPoseOf(const QfMatrix* nodes, float unitsPerMetre) {
    const auto at = [&](int node) {
        const QfVector3& p = nodes[node].pos;
        return QfVector3{p.x / unitsPerMetre, p.y / unitsPerMetre, p.z / unitsPerMetre};
    };
    ArmPose pose;
    pose.left = Unit(Minus(at(kLeftHandNode), at(kLeftUpperArmNode)));
    pose.right = Unit(Minus(at(kRightHandNode), at(kRightUpperArmNode)));
    pose.leftHand = at(kLeftHandNode);
    pose.rightHand = at(kRightHandNode);
    const QfVector3 up = Unit(nodes[kWeaponNode].up);
    const QfVector3 side = Unit(nodes[kWeaponNode].at);
    const QfVector3 node = at(kWeaponNode);
    pose.weapon = QfVector3{node.x + kMuzzleUp * up.x + kMuzzleAt * side.x, node.y + kMuzzleUp * up.y + kMuzzleAt * side.y,
                            node.z + kMuzzleUp * up.z + kMuzzleAt * side.z};
    pose.barrel = Unit(nodes[kWeaponNode].right);
    return pose;
}

// Both arms within 0.3 of level and more than 80 degrees apart.
inline bool ArmsHeldOut(const ArmPose& pose) {
    return std::fabs(pose.left.y) < 0.3f && std::fabs(pose.right.y) < 0.3f && Dotted(pose.left, pose.right) < 0.17f;
}

// A hand's distance from the barrel, which ends at the muzzle.
inline float FromBarrel(const ArmPose& pose, const QfVector3& hand) {
    const QfVector3 w = Minus(hand, pose.weapon);
    float along = Dotted(w, pose.barrel);
    along = along < 0.0f ? 0.0f : (along > kBarrelLength ? kBarrelLength : along);
    const QfVector3 off = Minus(w, QfVector3{pose.barrel.x * along, pose.barrel.y * along, pose.barrel.z * along});
    return std::sqrt(Dotted(off, off));
}

inline bool BothHandsOnRifle(const ArmPose& pose) {
    return FromBarrel(pose, pose.leftHand) < kHandOnRifle && FromBarrel(pose, pose.rightHand) < kHandOnRifle;
}

}  // namespace qftest
