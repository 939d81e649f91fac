// The narrow phase's working records between expanding two ends and
// building their contacts: the primitive items an end is made of, the item
// pairs to test and the candidate filled by a test that found the two
// items within the contact margin.
#pragma once

#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "physics/context/obj.h"
#include "physics/volume/volume.h"

// One primitive of an expanded end: a part's volume, or a child or triangle
// of a compound volume. The batch keeps the item's world frame and world
// box beside it.
struct QfpPrimitiveItem {
    QfpRef end;               // object and part, or a static volume (qfpREFSTATIC)
    QfpVolume* volume;        // never a compound or null-class volume
    std::uint32_t featureId;  // child path: parent id x 65536 + child number + 1
    QfMatrix* frame;          // world frame, in the batch's frame array
};

struct QfpPrimitiveItemPair {
    QfpPrimitiveItem* a;
    QfpPrimitiveItem* b;
};

// One end of a candidate.
struct QfpPrimitiveSide {
    // The feature seen along -normal (end A) or normal (end B), world space.
    // Its points are in its own buffer or in the batch's point pool.
    QfpSupportFeature feature;
    std::uint16_t edgeMask;  // triangle edges the feature uses (triangles only)
    QfpRef end;
    QfVector3 triangleNormal;  // world face normal of a triangle primitive
    std::uint32_t featureId;
    float friction;
    float restitution;
    float radius;  // rounding radius of the volume
    std::uint32_t classFlags;  // qfpVOLUMECLASS*
    std::uint16_t edgeFlags;   // a triangle's edge flags; 0 for other classes
};

// A tested pair of items within the contact margin.
struct QfpPrimitivePair {
    QfpPrimitiveSide a;
    QfpPrimitiveSide b;
    QfVector3 normal;   // unit, from B towards A
    float planeOffset;  // normal . x of the plane midway between the surfaces
    float separation;   // gap between the rounded surfaces; negative when overlapping
};

// A bit table over index pairs: bit (i x stride + j) of bits set means items
// with indices i and j never meet.
struct QfpPairFilter {
    const std::uint8_t* bits;
    std::int32_t stride;
};
