// The shared, reference-counted child record of an aggregate volume: the
// children, each placed by its own frame in the aggregate's space, with the
// stored bounds and cached combined mass properties.
#pragma once

#include <cstdint>

#include "physics/volume/volume.h"

// Flags of the child record.
enum : std::uint32_t {
    qfpAGGCHILDRENBOXVALID = 0x04,     // box holds the children's bounding box
    qfpAGGCHILDRENSPHEREVALID = 0x08,  // sphere holds their bounding sphere
};

struct QfpAggChildren {
    QfpVolume* volumes;  // array of count volume records, 16-byte aligned
    std::int32_t count;
    QfpBoundingBox box;
    QfpSphere sphere;
    float volume;  // cached combined volume; negative: not computed yet
    QfVector3 centre;
    QfpMassProps massProps;
    std::int32_t referenceCount;
    std::uint32_t flags;
};
