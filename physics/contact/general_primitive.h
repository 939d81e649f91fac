// Contact generation between primitive volumes, in the order the batched
// narrow phase calls it: expand each end into primitive items, pair the
// items of the two ends, test each item pair (separating axes, or the GJK
// path for classes known only through their support function) into a
// candidate, then turn each run of candidates between the same two parts
// into merged contact records.
//
// Every call works inside the batch's arrays and never allocates; an array
// that runs out sets the batch's full flag and counts what it left out in
// the batch's drops.
#pragma once

#include <cstdint>

#include "physics/batch/batch.h"
#include "physics/contact/contact.h"
#include "physics/contact/primitive_pair.h"

// Room a test needs in the point pool: two features of eight points.
inline constexpr std::int32_t qfpPRIMITIVEPAIRPOINTS = 16;
// Points a contact polygon holds.
inline constexpr std::int32_t qfpCONTACTPOLYGONPOINTS = 16;

// ---- Expansion and pairing ----

// Expands end (an object's parts, or a static volume with part
// qfpREFSTATIC) into items at the end of the batch's item array. endBox is
// the end's world box (null: computed per part); partBoxes, when not null,
// holds one world box per part; otherBox is the other end's world box.
// Parts, children and triangles whose box misses otherBox grown by the
// margin are skipped. Answers the number of items added.
std::int32_t QfpGeneralPrimitiveCollect(QfpBatch* batch, const QfpRef* end, const QfpBoundingBox* endBox,
                                        const QfpBoundingBox* partBoxes, const QfpBoundingBox* otherBox);
// The recursive step for one volume placed by frame (world space; null for
// the identity) with child path featureId and world box box (null:
// computed). Answers the number of items added.
std::int32_t QfpGeneralPrimitiveCollectCompound(QfpBatch* batch, const QfpRef* end, QfpVolume* volume,
                                                const QfMatrix* frame, std::uint32_t featureId,
                                                const QfpBoundingBox* box, const QfpBoundingBox* otherBox);
// Writes the pairs of the countA items at itemsA with the countB at itemsB
// that may touch: not the same object and part, not marked in partFilter
// (by part indices) or groupFilter (by volume group numbers), boxes within
// the margin. Either filter may be null. Answers the number written.
std::int32_t QfpGeneralPrimitivePairItems(QfpBatch* batch, QfpPrimitiveItem* itemsA, std::int32_t countA,
                                          QfpPrimitiveItem* itemsB, std::int32_t countB,
                                          const QfpPairFilter* partFilter, const QfpPairFilter* groupFilter);

// ---- Testing a pair ----

// Tests pair into the next candidate: 1 when the two items lie within margin
// and the candidate was kept, 0 otherwise (also when the batch has no room
// for one candidate and qfpPRIMITIVEPAIRPOINTS pool points).
std::int32_t QfpGeneralPrimitiveTestPair(QfpBatch* batch, const QfpPrimitiveItemPair* pair, float margin);
// The separating-axis test of classes with a fixed feature set: fills the
// candidate's normal, plane offset and separation and, within margin, both
// support features. 1 when within margin.
std::int32_t QfpGeneralPrimitiveTestSat(const QfpPrimitiveItemPair* pair, float margin, QfpPrimitivePair* candidate);
// The best separating axis of the two cores: answers its score (the core
// gap along it) and writes the axis (from B towards A) and the reference
// value (B's surface along the axis).
float QfpGeneralPrimitiveSeparatingAxis(const QfpPrimitiveItemPair* pair, QfVector3* axis, float* reference);
// Scores a face slab of A (or of B): the core gap along its axis,
// orienting axis from B towards A and writing the reference value.
float QfpGeneralPrimitiveFaceSlabSeparationA(const QfpFaceSlab* slab, const QfMatrix* frameA, QfpVolume* volumeB,
                                             const QfMatrix* frameB, QfVector3* axis, float* reference);
float QfpGeneralPrimitiveFaceSlabSeparationB(const QfpFaceSlab* slab, const QfMatrix* frameB, QfpVolume* volumeA,
                                             const QfMatrix* frameA, QfVector3* axis, float* reference);
// Scores the unit axis between the projections of both cores, reversing it
// when B lies above A along it.
float QfpGeneralPrimitiveAxisSeparation(QfVector3* axis, QfpVolume* volumeA, const QfMatrix* frameA,
                                        QfpVolume* volumeB, const QfMatrix* frameB, float* reference);
// The unit axis from the line through q along unit e to the point p.
QfVector3* QfpGeneralPrimitiveLineAxis(QfVector3* axis, const QfVector3* p, const QfVector3* q, const QfVector3* e);
// Both support features of the candidate along its normal: A's along
// -normal (counter-clockwise flag 0), B's along normal (flag 1), points into
// the pool at pool (room for qfpPRIMITIVEPAIRPOINTS). Answers the pool
// points used.
std::int32_t QfpGeneralPrimitiveSupportFeatures(const QfpPrimitiveItemPair* pair, QfpPrimitivePair* candidate,
                                                QfpVector4* pool);
// A triangle volume's face normal turned into world space by frame.
QfVector3* QfpGeneralPrimitiveTriangleNormal(QfVector3* out, const QfpVolume* triangle, const QfMatrix* frame);

// ---- Contact points and merging ----

// Contact records from count candidates between the same two parts, at
// most room of them written to out (each slot's force pointer kept);
// contact links for ends that ask for them. Answers the number written.
std::int32_t QfpGeneralPrimitiveContactsForPair(QfpBatch* batch, QfpPrimitivePair* candidates, std::int32_t count,
                                                QfpContact* out, std::int32_t room);
// One contact from a candidate: 1 when it has points. drops, when not null,
// counts polygon points that found no room.
std::int32_t QfpGeneralPrimitiveBuildContact(QfpPrimitivePair* candidate, float margin, QfpContact* contact,
                                             QfpBatchDrops* drops);
// The intersection of the two features seen along normal, on the contact
// plane; may refine normal, planeOffset, coreDistance, the feature
// dimensions and the candidate's feature planes. Writes at most room points
// (the rest counted in *overflow when not null). Answers the count.
std::int32_t QfpGeneralPrimitiveContactPolygon(const QfpVector4* pointsA, std::int32_t countA,
                                               const QfpVector4* pointsB, std::int32_t countB, float radiusDiff,
                                               float* planeOffset, QfVector3* normal, float* coreDistance,
                                               std::uint8_t* dimensionA, std::uint8_t* dimensionB,
                                               QfpPrimitivePair* candidate, QfVector3* polygon, std::int32_t room,
                                               std::uint32_t* overflow);
// The point of segment [a, b] closest to p (parameter clamped to [0, 1]).
QfVector3 QfpGeneralPrimitiveClosestOnSegment(const QfVector3& p, const QfVector3& a, const QfVector3& b);
// The point of the convex face closest to p seen along normal.
QfVector3 QfpGeneralPrimitiveClosestOnPolygon(const QfVector3& p, const QfpVector4* face, std::int32_t count,
                                              const QfVector3& normal);
// The closest points of segments [a0, a1] and [b0, b1]: answers 1, or 2 when
// parallel segments overlap along their length (second pair in outA[1],
// outB[1]).
std::int32_t QfpGeneralPrimitiveClosestSegmentSegment(const QfVector3& a0, const QfVector3& a1, const QfVector3& b0,
                                                      const QfVector3& b1, QfVector3 outA[2], QfVector3 outB[2]);
// Appends p, moved onto the contact plane, unless it repeats the last point
// seen along normal. Answers 0 when added or skipped, 1 when p closes the
// polygon (repeats the first), -1 when the polygon is full.
std::int32_t QfpGeneralPrimitiveAddPolygonPoint(QfVector3* polygon, std::int32_t* count, std::int32_t room,
                                                const QfVector3& p, const QfVector3& normal, float planeOffset);
// Depths from the two feature planes, clipped to the margin, at most four
// points kept (the deepest among them) into contact. radii is r_A + r_B.
void QfpGeneralPrimitiveReducePolygon(const QfpPrimitivePair* candidate, const QfVector3* polygon, std::int32_t count,
                                      float margin, float radii, QfpContact* contact);
// How much p stands out of the line from prev to next.
float QfpGeneralPrimitiveCornerMeasure(const QfVector3& prev, const QfVector3& p, const QfVector3& next);
// Appends a point unless within taxicab tolerance of the first or last.
// Answers 1 when added.
std::int32_t QfpGeneralPrimitiveAddContactPoint(QfpContact* contact, const QfVector3& p, float depth, float tolerance);
// Merges count per-candidate contacts of one part pair into at most room
// records at out (each slot's force pointer kept); contacts is working
// memory (point counts and merge links are rewritten). options: qfpBATCH*.
// Contacts that found no room are counted in *dropped when not null.
// Answers the number written.
std::int32_t QfpGeneralPrimitiveMergeContacts(QfpContact* contacts, std::int32_t count, std::uint32_t options,
                                              QfpContact* out, std::int32_t room, float worldScale,
                                              std::uint32_t* dropped = nullptr);
// The side of the plane of unit normal n and offset (the points x with
// n . x = offset) that the centre of mass of end mover's rigid body crossed
// it from within the last step of length h, moving at its linear velocity,
// or by placements by hand since (each body's, where no longer than size),
// relative to end other's body: 1 from n's side, -1 from the other, 0 when
// it did not cross, has no rigid body, or h is not above 0. When it
// crossed, way[0] is the point where the centre's way met the plane and
// way[1] the centre.
std::int32_t QfpGeneralPrimitiveSideCrossedFrom(const QfpRef& mover, const QfpRef& other, const QfVector3& n,
                                               float offset, float size, float h, QfVector3 way[2]);
// Whether face contact covers other: their first points lie within half
// the larger first-point depth + 0.1 x worldScale along face's normal.
bool QfpGeneralPrimitiveCovers(const QfpContact* face, const QfpContact* other, float worldScale);
