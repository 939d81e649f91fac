// Integration with fast-motion handling: after the island solve every body
// is advanced over the step, then the objects that move fast for their size
// are held back at their first time of impact, so that a small fast body
// never passes through a thin obstacle between two steps. A held-back
// object keeps its velocity: the next step's narrow phase finds the contact
// and the solver handles it.
//
// An object is examined when its flag bit 2 is set (always fast) or its
// flag bit 3 is set (fast when a part's travel bound over the step exceeds
// half its volume's thickness and the fast-motion factor times its size).
// Fast objects take consecutive entries of the pipeline's fast-motion
// tables, one per part; those that find no room are advanced normally and
// counted in the pipeline's stats (fastMotionFull).
#pragma once

#include <cstdint>

#include "physics/utils/physics_math.h"

struct QfpPipeline;
struct QfpObj;
struct QfpDyn;
struct QfpRefPair;
struct QfpPrimitiveItemPair;

// The whole stage over the pipeline's step (pipeline->timeStep). Answers
// pipeline.
QfpPipeline* QfpFastMotionIntegrate(QfpPipeline* pipeline);
// The bounding sphere of part's volume placed with the part's frame, then
// centred on the body's centre of mass with the radius grown to still hold
// it. Null when the volume has no sphere or the part no body.
QfpSphere* QfpFastMotionBodySphere(QfpObj* object, std::int32_t part, QfpSphere* sphere);
// Expands each pair into volume pairs through the pipeline's batch (a fast
// object's parts take their sweep boxes: sweeps and remaining times are
// indexed by the table entries of slotTable[object slot]) and searches the
// time of impact of each. Stops early when the batch overflows (counted in
// the batch's drops). Answers the impacts found; 0 at once for no pair or
// an empty table.
std::int32_t QfpFastMotionPairsTimeOfImpact(QfpPipeline* pipeline, const QfpRefPair* pairs, std::int32_t count,
                                            const std::uint16_t* slotTable, const QfpBoundingBox* sweeps,
                                            float* remaining, std::int32_t tableSize);
// Conservative advancement over one volume pair: an end with a remaining
// time (not null) moves with its body from its current (saved) pose, any
// other end stays put. 1, with both remaining times lowered to the impact
// time, when the pair meets within the smaller remaining time; else 0.
std::int32_t QfpTimeOfImpact(QfpPipeline* pipeline, const QfpPrimitiveItemPair* pair, float* remainingA,
                             float* remainingB);
// v + w x (point - position) with the velocities of body (null: zero), for
// the body placed at position. Answers out.
QfVector3* QfpPointVelocity(const QfpDyn* body, const QfVector3* position, const QfVector3* point, QfVector3* out);
