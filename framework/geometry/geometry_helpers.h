// Geometry shared by the framework's objects: aiming a frame at a point,
// the crossed quads of thin beams and markers, and the point of a triangle
// nearest to a given point.
#pragma once

#include "graphics/core/frames/frame.h"
#include "graphics/core/immediate/im3d.h"
#include "graphics/core/maths/vector.h"

// The vector scaled to length 1; a zero vector (or one whose length is not
// a positive number) comes back unchanged.
QfVector3 UnitVector(const QfVector3& v);

// Places the frame at position and turns its at axis toward target (its
// right axis horizontal). A target equal to the position keeps the
// orientation. A target straight above or below has no horizontal right
// axis; the right axis is then taken across the z axis instead.
void FrameLookAt(QfFrame* frame, const QfVector3* position, const QfVector3* target);

// Writes the positions (only) of 12 vertices: two crossed quads of half
// width b along direction d from origin o to o + length·d, one across axis u
// and one across axis w. The base factor scales the width at the origin (1:
// a beam, 0: a pointed marker). Answers the vertices.
QfIm3DVertex* BuildCrossedQuads(QfIm3DVertex* vertices, const QfVector3* origin,
                                const QfVector3* direction, const QfVector3* u,
                                const QfVector3* w, float length, float halfWidth,
                                float baseFactor);

// Replaces *point by the nearest point of triangle a, b, c (unit normal n)
// and answers the squared distance from the given point to it.
float ClosestPointOnTriangle(const QfVector3* a, const QfVector3* b, const QfVector3* c,
                             const QfVector3* normal, QfVector3* point);
