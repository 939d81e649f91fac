// Collisions with static volumes: the world geometry of the context's
// static-volume table, which the far field never files. After the partition,
// each island that is not resting pairs its objects with every static
// volume whose box comes within the margin, runs the batched narrow phase on
// those pairs and pushes the new contacts onto the island's contact chain.
// Static contacts never join islands, so the island list stays valid.
#pragma once

#include <cstdint>

#include "physics/utils/physics_math.h"

struct QfpContext;
struct QfpObj;
struct QfpPipeline;

// What the stage could not do since the last reset (nothing else reports
// it): pair lists that filled while static pairs were still being made, and
// islands whose static contacts found no room in the contact list.
struct QfpFixedVolumeStats {
    std::uint32_t pairListFull;
    std::uint32_t contactListFull;
};
QfpFixedVolumeStats* QfpFixedVolumeGetStats();
void QfpFixedVolumeResetStats();

// Every island whose resting bit is clear, in island order; nothing at all
// when the static-volume table is empty. Answers pipeline.
QfpPipeline* QfpFixedVolumeCollideIslands(QfpPipeline* pipeline);
// The static contacts of one island: 1 when it gained at least one.
std::int32_t QfpFixedVolumeCollideIsland(QfpContext* context, std::int32_t island);
// Appends a pair {static volume, qfpREFSTATIC, object, qfpREFWHOLEOBJECT}
// to the pipeline's candidate-pair list for every static volume (slot
// order) and object (list order, unfiled objects skipped) whose boxes lie
// within the far field's margin of each other on all three axes. Stops when
// the list is full. Answers the number appended.
std::int32_t QfpFixedVolumeMakePairs(QfpContext* context, QfpObj* const* objects, std::int32_t count);
// The fast-motion stage's search against the world geometry: empties the
// candidate-pair list, pairs the fast objects (filed with their sweep boxes)
// with the static volumes and hands the pairs to the time-of-impact pass
// (QfpFastMotionPairsTimeOfImpact, same table arguments). Answers 1.
std::int32_t QfpFixedVolumeCollideFast(QfpPipeline* pipeline, QfpObj* const* objects, std::int32_t count,
                                       const std::uint16_t* slotTable, const QfpBoundingBox* sweeps,
                                       float* remaining, std::int32_t tableSize);
