// Multi-part objects: ragdolls (type id 1) and generic objects (type id 2)
// share one record and one set of operations. Each part has a volume, a
// rigid body while the object is active, and a frame that is one of the
// object's node matrices; the joints between its parts are made at
// activation into the object's own joint array (never the world manager's
// joint set: the pipeline solves them with the object's island) and
// destroyed at deactivation.
//
// With qfpOBJRELATIVEMATRICES the nodes form a hierarchy (the definition's
// parent table, parents before children): a node with a parent follows it,
// keeping the pose relative to it that it had at activation. A node driven
// by a part is a root of that table (parent -1), or the update would move it
// back onto its parent.
//
// Nothing in the engine creates these objects: a creator fills the record
// (QfpObjInit with the definition's part and joint counts, the type, the
// definition with a reference, the parts' volumes and frames) and the node
// matrices.
#pragma once

#include <cstdint>

#include "physics/context/obj.h"
#include "physics/generic/generic_def.h"

struct QfpGenericObj {
    QfpObj object;               // first: the type's operations cast back
    QfMatrix* relativeMatrices;  // per node, relative to its parent; one 16-byte-aligned block, owned
    QfMatrix* nodeMatrices;      // per node; the creator's
};

QfpObjType* QfpRagdollObjGetType();
QfpObjType* QfpGenericObjGetType();

// The operations of both types.
// activate: null, nothing taken, when the type's active count is at its
// limit, the manager has fewer free rigid bodies than the definition has
// parts or fewer free joint records than it has joints, or the definition
// fails QfpGenericDefCheck or does not fit the object. Else a rigid body per
// part placed by the part's frame, a joint per joint definition (end A the
// second part of its pair, end B the first), the object's counts set and,
// with the hierarchy, the relative matrices worked out.
QfpObj* QfpGenericObjActivate(QfpObj* object);
// deactivate: every rigid body and joint back to the pools, joint count 0.
QfpObj* QfpGenericObjDeactivate(QfpObj* object);
// bounding box: the union of the parts' boxes (tight); null when no part gives one.
QfpBoundingBox* QfpGenericObjBoundingBox(QfpObj* object, QfpBoundingBox* box);
// update: each part's frame from its rigid body (part_pose.h), then with the
// hierarchy every node with a parent = its relative matrix x its parent's
// matrix, in node order.
QfpObj* QfpGenericObjUpdate(QfpObj* object);

// Deinitialises the object, frees its relative matrices, destroys its
// reference on the definition (QfpGenericDefDestroy) and frees the object.
// Answers 1; 0, nothing changed, while it is still in a world.
std::int32_t QfpRagdollObjDestroy(QfpGenericObj* object);
