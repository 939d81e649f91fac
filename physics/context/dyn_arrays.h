// The world manager's dynamics arrays: the state of every rigid body,
// structure of arrays, at the body's fixed index, so that the solver kernels
// stream over plain 16-byte-aligned arrays.
#pragma once

#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/plugins/anim/quaternion.h"
#include "physics/volume/volume.h"

// Two vectors of a body: linear then angular (velocity; force and torque).
struct alignas(16) QfpDynVectorPair {
    QfpVector4 linear;
    QfpVector4 angular;
};

// Three rows of four floats: a 3x3 body-frame inertia (or its inverse square
// root) in columns 0-2, the mass (or 1/sqrt(mass)) in row 0 column 3 and the
// scalar inertia (or its 1/sqrt) in row 2 column 3.
struct alignas(16) QfpMassBlock {
    float m[3][4];
};

// Row and column of the mass and the scalar inertia in a mass block.
inline constexpr int qfpMASSBLOCKMASSROW = 0;
inline constexpr int qfpMASSBLOCKSCALARROW = 2;
inline constexpr int qfpMASSBLOCKSCALARCOLUMN = 3;

// Body flag: the orientation turns exactly about the body's finite-rotation
// axis (the component of the angular velocity along it); the rest of the
// rotation is integrated to first order. Wheels use it to spin fast without
// the first-order step shrinking their turn.
inline constexpr std::uint32_t qfpDYNFINITEAXIS = 0x1;
// Body flag: the full inertia tensor is used; clear, the scalar inertia.
inline constexpr std::uint32_t qfpDYNFULLTENSOR = 0x2;

// Every array comes with the shared body-index table.
template <typename T>
struct QfpDynArray {
    T* data;
    std::int32_t* index;
};

struct QfpDynArrays {
    QfpDynArray<QfMatrix> frame;  // rotation = orientation, position = centre of mass in the world
    QfpDynArray<QfpDynVectorPair> velocity;
    QfpDynArray<QfQuat> orientation;  // kept equal to the frame's rotation
    QfpDynArray<std::uint32_t> flags;  // the part definition's flags
    QfpDynArray<QfpMassBlock> mass;
    QfpDynArray<QfpMassBlock> invSqrtMass;
    QfpDynArray<QfpDynVectorPair> forceTorque;  // accumulated force and torque
    QfpDynArray<QfpDynVectorPair> totalForce;   // written by the solver
    QfpDynArray<QfpDynVectorPair> acceleration; // written by the solver
    QfpDynArray<QfpVector4> rotationAxis;  // read with qfpDYNFINITEAXIS; 0 when unset
    std::int32_t* indexTable;
    std::int32_t count;
    std::int32_t capacity;
};
