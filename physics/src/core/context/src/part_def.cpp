/*
 * Sets unit-mass defaults on a part definition, releases its volume, and derives mass, centre of
 * mass and inertia from the volume's mass properties.
 */
#include "physics/src/core/context/src/part_def.h"

#include <cmath>

#include "physics/src/core/context/src/dyn_arrays.h"
#include "physics/src/core/utils/src/physics_math.h"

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
    QfpMassProps props;
    QfVector3 centre;
    const float size = QfpVolumeGetMassProperties(partDef->volume, &props, &centre);
    // A negative argument is a density: -2 with a volume size of 3 gives mass 6, while a
    // non-negative argument is the mass itself.
    const float mass = massOrDensity < 0.0f ? -massOrDensity * size : massOrDensity;
    // A rigid body takes 1/sqrt(mass): a mass of (almost) 0 or a non-finite
    // one would put infinities and NaNs into the solver.
    if (!(mass > qfpMATHTINY) || !std::isfinite(mass)) {
        // A rejected mass leaves the definition unchanged.
        return qfpMATHHUGE;
    }
    partDef->mass = mass;
    partDef->centreOfMass = centre;
    if (principal) {
        partDef->moments = {props.moments.x * mass, props.moments.y * mass, props.moments.z * mass};
        partDef->axes = props.axes;
        partDef->flags |= qfpDYNFULLTENSOR;
    } else {
        // Without the full tensor, the largest moment stands for all three, scaled by mass:
        // moments 1, 2 and 4 with mass 3 give 12.
        const float largest = std::fmax(props.moments.x, std::fmax(props.moments.y, props.moments.z));
        partDef->scalarInertia = mass * largest;
        partDef->flags &= ~qfpDYNFULLTENSOR;
    }
    // Returns the density, mass over size, or qfpMATHHUGE when the size is under qfpMATHTINY.
    return size < qfpMATHTINY ? qfpMATHHUGE : mass / size;
}
