// Body objects: the single-part physics object behind every dynamic thing
// the game simulates (crates, balls, the lift, the door). Part 0's volume is
// the body definition's (shared by every body of the definition); part 0's
// frame is whatever matrix places the body: the modelling matrix of its
// graphics atomic's frame once linked (body_std.h), none before.
//
// Order of a body's life: create -> link -> add to a world -> removed from
// the world -> unlink -> destroy. Destroying a body still in a world is
// refused; destroying a linked one unlinks it first.
#pragma once

#include <cstdint>

#include "physics/body/body_def.h"
#include "physics/context/context_settings.h"
#include "physics/context/obj.h"

struct QfAtomic;

struct QfpBodyObj {
    QfpObj object;     // first: the type's operations cast back
    QfAtomic* atomic;  // the linked graphics atomic; null when unlinked
};

// Flags of a new body: may rest, may be deactivated, the fast-motion check.
inline constexpr std::uint32_t qfpBODYOBJFLAGS = 11;
// The most objects a world manager can file (its far-field links are 10 bits).
inline constexpr std::int32_t qfpBODYOBJMAXOBJECTS = 1023;

// The body type: id 0, active limit -1 until QfpBodyObjReserve sets it, the
// active count and the four operations. The graphics link replaces the
// update operation when it is attached.
QfpObjType* QfpBodyObjGetType();

// Reserves room for bodies in a settings record: one more object-type slot
// (word 1), maxObjects objects (word 2), maxActive active objects (word 4)
// and rigid bodies (word 5), 5 x maxActive far-field pairs (word 7) and
// contacts (word 8); sets the body type's active limit to maxActive.
// Answers settings. Null, nothing changed, for a negative count, more active
// than registered bodies, when the objects would pass the 1023 a world
// manager can hold, or when a word it adds to has no room left.
QfpContextSettings* QfpBodyObjReserve(QfpContextSettings* settings, std::int32_t maxObjects,
                                      std::int32_t maxActive);
// A body of def (a reference is taken): one part, no joints, flags 11, part
// 0's volume the definition's, unlinked and outside any world. Null, nothing
// taken, when an allocation fails.
QfpBodyObj* QfpBodyObjCreate(QfpBodyDef* def);
// Unlinks the body from its atomic, deinitialises it, releases the
// definition and frees it. Answers 1; 0, nothing changed, while the body is
// still in a world (its manager would keep a freed object).
std::int32_t QfpBodyObjDestroy(QfpBodyObj* body);
// Refiles the body in its world's far field with the type's box (unfiled
// when there is none); for bodies moved by hand. Answers body.
QfpBodyObj* QfpBodyObjUpdateBounds(QfpBodyObj* body);

// The body type's operations (the manager and the pipeline call them through
// the type record).
// activate: null while the type's active count is at its limit or the pool is
// empty (nothing changed); else part 0 gets a rigid body placed by its frame.
QfpObj* QfpBodyObjActivate(QfpObj* object);
// deactivate: part 0's rigid body back to the pool.
QfpObj* QfpBodyObjDeactivate(QfpObj* object);
// bounding box: part 0's volume in part 0's frame, tight.
QfpBoundingBox* QfpBodyObjBoundingBox(QfpObj* object, QfpBoundingBox* box);
// update: part 0's frame from its rigid body (part_pose.h); none while the
// body has no frame or no rigid body.
QfpObj* QfpBodyObjUpdate(QfpObj* object);
