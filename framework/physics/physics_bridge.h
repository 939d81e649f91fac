// The framework's small doors into the physics engine: placing and turning
// a body by hand, the box definition of the gameplay objects, tearing down a
// physics world's contents, and a visible shape for a body that has no model
// of its own (an atomic built from the convex hull of its collision volume,
// sampled in a fixed table of at most 60 directions).
#pragma once

#include <cstdint>

#include "graphics/core/maths/colour.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector.h"

struct QfAtomic;
struct QfWorld;
struct QfpBodyDef;
struct QfpBodyObj;
struct QfpContext;
struct QfpConvexHull;
struct QfpVolume;

// Writes the position of the body's part frame, syncs the part from it and,
// for a body in a world, refiles and wakes it. Answers the body.
QfpBodyObj* SetBodyPosition(QfpBodyObj* body, float x, float y, float z);
// Turns the body's part frame to a rotation about the (normalised) axis by
// angle radians, keeping its position, then as SetBodyPosition. A zero axis
// leaves the orientation alone.
QfpBodyObj* SetBodyOrientation(QfpBodyObj* body, float axisX, float axisY, float axisZ,
                               float angle);
// A body definition of one box of the three sizes and rounding radius, its
// mass from a density of 1. Null when the physics engine refuses it.
QfpBodyDef* CreateBoxBodyDefSimple(float x, float y, float z, float radius);
// Removes and destroys every joint, object and static volume of context.
void DestroyPhysicsContents(QfpContext* context);

// The table of sampling directions (built on first use, kept for the
// program's life): seven rings about the z axis, at most 60 directions;
// *count receives its length (the rings' spacing gives 58).
const QfVector3* HullDirections(std::int32_t* count);
// The convex hull of the volume sampled in the table's directions, its
// support points scaled by scale and pushed out by the rounding radius;
// null when a support point or the hull cannot be had. The caller releases
// it (QfpConvexHullRelease).
QfpConvexHull* BuildVolumeHullPoints(QfpVolume* volume, float scale, const QfMatrix* frame);
// An atomic (no frame) whose geometry holds the hull's faces as fans: one
// vertex per hull vertex with averaged normals when smooth, else three
// vertices of its own per triangle with the face normal and the face
// outline's texture coordinates. Null when the engine refuses it.
QfAtomic* BuildHullGeometry(const QfpConvexHull* hull, bool smooth);
// The point i/n of the way around the unit square's border, from (0, 0)
// through (1, 0), (1, 1) and (0, 1).
QfVector2 OutlineTexCoord(std::int32_t i, std::int32_t n);
// Every material of the atomic's geometry: the colour, ambient 1, specular
// 1, diffuse 0.5. Answers the atomic.
QfAtomic* SetAtomicColour(QfAtomic* atomic, const QfRGBA* colour);
// A visible atomic for the volume, added to the world: the hull (flat faces
// for a sharp volume, smooth for a rounded one); an aggregate's children and
// a grid's cells under one frame. Null when no hull could be built.
QfAtomic* CreateVolumeAtomic(QfpVolume* volume, QfWorld* world, const QfRGBA* colour);
// CreateVolumeAtomic of the body's volume in white, then linked to the body
// so that it follows it.
QfAtomic* CreateBodyAtomic(QfpBodyObj* body, QfWorld* world);
