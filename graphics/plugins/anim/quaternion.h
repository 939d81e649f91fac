// graphics/plugins/anim/ holds keyframe animations, hierarchies, players and
// quaternions.
//
// Unit quaternions shared by the scene plug-ins, the physics engine and the
// framework: the rotation of a 4x3 matrix as a quaternion, and rotating
// arrays of vectors by one.
#pragma once

#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector.h"

// Vector part first, scalar part last.
struct QfQuat {
    float x, y, z, w;
};

// Writes the rotation of matrix's three axis rows (taken as they are, never
// normalised) into out. Square roots go through the engine's table, so the
// result is unit length to about 1e-4. Answers 0 and writes nothing when
// either pointer is null, else 1.
std::int32_t QfQuatFromMatrix(QfQuat* out, const QfMatrix* matrix);

// out[i] = q in[i] q* for count vectors; q must be unit length. out and in
// must not overlap. Answers out.
QfVector3* QfQuatRotateVectors(QfVector3* out, const QfVector3* in, std::int32_t count,
                               const QfQuat* q);
