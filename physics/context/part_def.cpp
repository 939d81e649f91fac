#include "physics/context/part_def.h"

#include <cmath>

#include "physics/context/dyn_arrays.h"
#include "physics/utils/physics_math.h"

QfpPartDef* QfpPartDefInit(QfpPartDef* partDef, QfpVolume* volume) {
    partDef->volume = volume;
    partDef->centreOfMass = {0.0f, 0.0f, 0.0f};
    partDef->mass = 1.0f;
    partDef->moments = {1.0f, 1.0f, 1.0f};
    partDef->axes = {0.0f, 0.0f, 0.0f, 1.0f};
    partDef->scalarInertia = 1.0f;
    partDef->linearDamping = 0.01f;
    partDef->angularDamping = 0.01f;
    partDef->flags = 0;
    return partDef;
}

void QfpPartDefDeinit(QfpPartDef* partDef) { QfpVolumeDeinit(partDef->volume); }

float QfpPartDefSetMass(QfpPartDef* partDef, float massOrDensity, std::int32_t principal) {
    // A class of no size answers 0 and need not write anything.
    QfpMassProps props{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    QfVector3 centre{0.0f, 0.0f, 0.0f};
    const float size = QfpVolumeGetMassProperties(partDef->volume, &props, &centre);
    const float mass = massOrDensity < 0.0f ? -massOrDensity * size : massOrDensity;
    // A rigid body takes 1/sqrt(mass): a mass of (almost) 0 or a non-finite
    // one would put infinities and NaNs into the solver.
    if (!(mass > qfpMATHTINY) || !std::isfinite(mass)) {
        return qfpMATHHUGE;
    }
    partDef->mass = mass;
    partDef->centreOfMass = centre;
    // A moment of (almost) 0 would give the body an infinite inverse square
    // root as surely as a mass of 0: the inertia is then left as it was.
    const QfVector3 moments{props.moments.x * mass, props.moments.y * mass, props.moments.z * mass};
    if (principal) {
        if (moments.x > qfpMATHTINY && moments.y > qfpMATHTINY && moments.z > qfpMATHTINY &&
            std::isfinite(moments.x) && std::isfinite(moments.y) && std::isfinite(moments.z)) {
            partDef->moments = moments;
            partDef->axes = props.axes;
            partDef->flags |= qfpDYNFULLTENSOR;
        }
    } else {
        const float inertia = std::fmax(moments.x, std::fmax(moments.y, moments.z));
        if (inertia > qfpMATHTINY && std::isfinite(inertia)) {
            partDef->scalarInertia = inertia;
            partDef->flags &= ~qfpDYNFULLTENSOR;
        }
    }
    return size < qfpMATHTINY ? qfpMATHHUGE : mass / size;
}
