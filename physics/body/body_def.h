// Body definitions: the shared, reference-counted template of a body, one
// volume (owned by the definition, 16-byte aligned) and its mass properties.
// Every body made from a definition shares its volume and holds a reference.
#pragma once

#include <cstdint>

#include "physics/context/part_def.h"

struct QfpBodyDef {
    QfpPartDef partDef;     // its volume is the definition's own
    QfpVolume* volumeBlock; // the aligned block holding that volume
    std::int32_t references;
};

// One reference, a null volume standing in for the shape and the part
// definition's defaults. The caller then initialises the volume with its
// shape (QfpBoxInit, QfpSphereInit, ...), sets radius, friction and
// restitution and calls QfpPartDefSetMass. Null, nothing allocated, when an
// allocation fails.
QfpBodyDef* QfpBodyDefCreate();
// Drops a reference; at 0 releases the volume's class data and frees the
// volume and the definition. Answers 1.
std::int32_t QfpBodyDefRelease(QfpBodyDef* def);
