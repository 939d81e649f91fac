// Rigid bodies: records of the world manager's fixed pool. A record carries
// its fixed index into the manager's dynamics arrays, where its state (frame
// at the centre of mass, velocities, orientation, mass and inertia, force
// and torque) lives.
#pragma once

#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "physics/context/mgr.h"
#include "physics/context/part_def.h"
#include "physics/utils/physics_math.h"

struct QfpDyn {
    QfpMgr* manager;
    std::int32_t index;      // into the manager's dynamics arrays, fixed for the record
    QfVector3 comOffset;     // centre of mass in the part's frame
    float linearDamping;
    float angularDamping;
    float speedTolerance;    // 0.001 / mass
    std::uint32_t pipelineWords[3];  // kept for the pipeline's row budget
    // How far placements by hand moved the centre of mass since the body's
    // last step: the step's motion alone does not say where it came from.
    QfVector3 handMove;
    // How deep the body's deepest contact with static geometry reached at
    // the last step's start (0 for none): a body the position pass is
    // pushing out of a wall keeps still velocities, and is not at rest.
    float staticDepth;
};

// A record from the manager's pool, initialised (QfpDynInit); null, with
// nothing initialised and the pool as it was, when the pool is empty or
// QfpDynInit refuses the definition.
QfpDyn* QfpDynCreate(QfpMgr* manager, const QfpPartDef* partDef, const QfMatrix* frame);
// Mass, inertia, damping and centre-of-mass offset from partDef (or unit
// mass and inertia without one), placed at frame (or the origin) moved by
// the offset, at rest with no force. Answers dyn; null, with nothing
// changed, when the mass or the inertia in use (the scalar, or the three
// principal moments with the full tensor) is not finite or not above the
// smallest normal float, or the full tensor's axes are not finite.
QfpDyn* QfpDynInit(QfpDyn* dyn, QfpMgr* manager, const QfpPartDef* partDef, const QfMatrix* frame);
// Back to the manager's pool. Answers 1.
std::int32_t QfpDynRelease(QfpDyn* dyn);
// Places the body at a part frame (moved by the centre-of-mass offset);
// velocities are kept, the move is added to the hand move. Answers dyn.
QfpDyn* QfpDynSetFrame(QfpDyn* dyn, const QfMatrix* frame);
// The full-tensor columns of the mass and inverse-square-root records from
// principal moments and axes. Null, with nothing changed, when a moment is
// not finite or not above the smallest normal float, or the axes are not
// finite.
QfpDyn* QfpDynSetPrincipalInertia(QfpDyn* dyn, const QfpMassProps* principal);
// Turns the body exactly about axis (normalised here) by its angular
// velocity's component along it; null clears the axis and the flag. A
// zero axis keeps the flag but turns nothing exactly. Answers dyn; null,
// with nothing changed, for an axis with a non-finite component.
QfpDyn* QfpDynSetFiniteRotationAxis(QfpDyn* dyn, const QfVector3* axis);
// force accumulator += force; torque accumulator += (point - centre of mass)
// x force; point and force in world space.
void QfpDynAddForceAtPoint(QfpDyn* dyn, const QfVector3* force, const QfVector3* point);
// linear velocity + angular velocity x (point - centre of mass). Answers velocity.
QfVector3* QfpDynGetPointVelocity(const QfpDyn* dyn, const QfVector3* point, QfVector3* velocity);
