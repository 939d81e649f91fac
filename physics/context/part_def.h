// Part definitions: a volume with its mass properties, from which a rigid
// body is made. Embedded at the start of body definitions and kept in arrays
// of generic definitions.
#pragma once

#include <cstdint>

#include "graphics/plugins/anim/quaternion.h"
#include "physics/volume/volume.h"

struct QfpPartDef {
    QfpVolume* volume;
    QfVector3 centreOfMass;  // in the part's frame
    float mass;              // 1 by default
    QfVector3 moments;       // principal moments of inertia, 1, 1, 1 by default
    QfQuat axes;             // principal axes, identity by default
    float scalarInertia;     // 1 by default
    float linearDamping;     // 0.01 by default; copied into the rigid body
    float angularDamping;    // 0.01 by default; copied into the rigid body
    std::uint32_t spare[3];  // not initialised, read by nothing
    std::uint32_t flags;     // qfpDYNFULLTENSOR: moments and axes are used, else the scalar inertia
};

// The defaults above for volume. Answers partDef.
QfpPartDef* QfpPartDefInit(QfpPartDef* partDef, QfpVolume* volume);
// Deinitialises the volume.
void QfpPartDefDeinit(QfpPartDef* partDef);
// Mass, centre of mass and inertia from the volume's mass properties. A
// negative massOrDensity is a density (mass = -massOrDensity x volume).
// principal set: the moments (times the mass) and axes are used; clear: the
// scalar inertia mass x largest moment. Answers mass / volume, or
// 3.4028235e38 for a volume of no size.
// A mass that comes out 0 (or too small to invert) or not finite is refused:
// nothing changes and 3.4028235e38 is answered.
float QfpPartDefSetMass(QfpPartDef* partDef, float massOrDensity, std::int32_t principal);
