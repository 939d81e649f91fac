// The narrow phase's batch: the fixed working arrays through which candidate
// pairs of ends are expanded into primitive items, paired, tested and
// turned into contacts. The arrays are carved once from the pipeline's
// scratch; their contents live for one batch. Any array that runs out sets
// the full flag, and what did not fit is counted in drops.
#pragma once

#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "physics/contact/contact.h"
#include "physics/contact/primitive_pair.h"
#include "physics/volume/triangle_record.h"

// What a full array left out since the counters were last cleared; tests
// assert that nothing was dropped.
struct QfpBatchDrops {
    std::uint32_t items;          // items and frames (parts, children, triangles)
    std::uint32_t itemPairs;      // item pairs not written
    std::uint32_t candidates;     // item pairs left untested (no candidate or point room)
    std::uint32_t triangles;      // triangles not gathered or not made into volumes
    std::uint32_t polygonPoints;  // contact-polygon points beyond its buffer
    std::uint32_t contacts;       // merged contacts beyond the room
    std::uint32_t links;          // contact links beyond the link array
};

// Batch options.
enum : std::uint32_t {
    qfpBATCHREMOVECOVERED = 0x01,  // merging drops contacts a deeper face covers
};

struct QfpBatch {
    QfpPrimitiveItemPair* itemPairs;
    std::int32_t itemPairCount, itemPairCapacity;
    QfMatrix* frames;  // world frames of the items (and of compound parents)
    std::int32_t frameCount, frameCapacity;
    QfpPrimitiveItem* items;
    std::int32_t itemCount, itemCapacity;
    QfpBoundingBox* boxes;  // world box of item i
    QfpPrimitivePair* candidates;
    std::int32_t candidateCount, candidateCapacity;
    QfpVector4* points;  // point pool of the candidates' larger features
    std::int32_t pointsUsed, pointCapacity;
    // Triangle scratch: the temporary triangle volumes and the triangles a
    // triangle list gathers, both of scratchCapacity records.
    QfpVolume* triangleVolumes;
    QfpTriangleRecord* triangles;
    std::int32_t triangleVolumeCount;
    std::int32_t scratchCapacity;
    QfpContactLink* links;
    std::int32_t linkCount, linkCapacity;
    float margin;      // the far field's margin, 0.01 x world scale
    float worldScale;
    // The step over which the bodies last moved, so that a body's velocity
    // tells where it was (0 where that must not count: time of impact).
    float timeStep;
    std::int32_t full;
    std::uint32_t options;  // qfpBATCH*
    QfpBatchDrops drops;
};
