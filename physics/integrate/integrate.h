// Integration: moves rigid bodies in time. Velocities from the solver's
// accelerations, positions from velocities or from the position pass's
// displacements, orientations from angular vectors (exactly about a body's
// finite-rotation axis, to first order otherwise), and the frame rebuilt from
// the position and the orientation quaternion, marked general.
//
// A body whose new state would not be finite (bad input: an infinite force,
// a NaN velocity) is frozen instead of moved: it keeps its pose, its
// velocities become 0, and it is counted in the answer so the caller can
// report it; every other body of the list still moves.
#pragma once

#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/plugins/anim/quaternion.h"
#include "physics/context/dyn_arrays.h"

// When |axis| >= 0.0001: q = r q, r the rotation by |axis| t about
// axis / |axis| (|axis| from the engine's table square root). Shorter axes
// change nothing.
void QfpIntegrateRotateFinite(QfQuat* q, const QfVector3* axis, float t);
// q += (t / 2) (w, 0) q, then q is divided by its length.
void QfpIntegrateRotateLinear(QfQuat* q, const QfVector3* w, float t);
// The rotation rows of frame from q (any length), position pos; marked general.
void QfpIntegrateFrameFromQuat(QfMatrix* frame, const QfQuat* q, const QfVector3* pos);

// Moves one body of the arrays by t with its current velocities. Answers 1
// when it moved, 0 when it was frozen.
std::int32_t QfpIntegrateBody(QfpDynArrays* arrays, std::int32_t body, float t);
// Moves every body of the list (indices into the arrays) by t with its
// velocity. axes and flags are the finite-rotation axes and body flags.
// Answers the number of bodies frozen.
std::int32_t QfpIntegrateBodies(QfMatrix* frames, QfQuat* orientations, QfpDynVectorPair* velocities,
                                const std::int32_t* bodies, std::int32_t count, const QfpVector4* axes,
                                const std::uint32_t* flags, float t);
// The same with displacements[k] (list order: linear, angular) in place of
// the velocity of bodies[k] and e in place of t. A frozen body's velocity is
// cleared too. Answers the number of bodies frozen.
std::int32_t QfpIntegrateDisplacements(QfMatrix* frames, QfQuat* orientations,
                                       const QfpDynVectorPair* displacements, const QfpVector4* axes,
                                       const std::int32_t* bodies, std::int32_t count,
                                       const std::uint32_t* flags, QfpDynVectorPair* velocities, float e);
// v += h a_lin, w += h a_ang for every body of the list (both arrays indexed
// by body). A body whose new velocity is not finite keeps a zero velocity.
// Answers the number of bodies so stopped.
std::int32_t QfpIntegrateVelocities(QfpDynVectorPair* velocities, const QfpDynVectorPair* accelerations,
                                    const std::int32_t* bodies, std::int32_t count, float h);
