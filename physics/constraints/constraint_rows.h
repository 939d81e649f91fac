// Constraint rows: every step the contacts and joints of a batch of islands
// become scalar rows, collected in one row block as a structure of arrays in
// groups of four rows, which the solver kernels take four at a time. A
// builder fills a QfpConstraintRow per row and hands it to
// QfpConstraintsAddRow; each constraint starts on a multiple of four rows and
// is padded with inert rows to a multiple of four, so every group of four
// rows belongs to one constraint.
//
// Calling order for a batch: QfpConstraintsReset; per island
// QfpConstraintsBeginIsland, its joints (QfpConstraintsAddJoint), its
// contacts (QfpConstraintsAddContact), QfpConstraintsEndIsland. Nothing in the
// block survives the batch.
//
// Body indices in the rows are positions in the batch's body list (the first
// pipeline word of each rigid body), -1 for a static end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector.h"
#include "graphics/plugins/anim/quaternion.h"

struct QfpContact;
struct QfpDyn;
struct QfpJoint;
struct QfpJointAttachment;
struct QfpRef;
struct QfpScratchArea;

// One row as a builder describes it. The template row (QfpConstraintRowInit)
// has everything 0 and position fraction 0.8: as padding it has no effect.
struct QfpConstraintRow {
    QfVector3 linearA;   // Jacobian of body A
    QfVector3 angularA;
    QfVector3 linearB;   // Jacobian of body B
    QfVector3 angularB;
    float value;             // constraint value C, 0 when satisfied (a contact's depth, never above 0)
    float targetVelocity;    // what the velocity pass aims at along the row
    float softness;          // 1 / (h k + c) for a spring, 0 for a rigid row
    float stiffnessFraction; // h k / (h k + c) for a spring, 0 for a rigid row
    float positionLower, positionUpper;  // bounds of the position pass
    float velocityLower, velocityUpper;  // bounds of the velocity pass
    float positionFraction;  // share of the value the position pass removes per step
    // The velocity pass's starting multiplier: a contact's rows start from
    // their point's share of the normal load and friction force the contact
    // carried last step, so a stack that stood a moment ago needs few
    // iterations to stand again. 0 for every other row.
    float velocityStart;
    float reserved;          // not read by the solver
};

inline constexpr float qfpROWPOSITIONFRACTION = 0.8f;

// A Jacobian row as the solver stores it: four 16-byte slots, each three
// floats and an index in the spare word.
struct alignas(16) QfpJacobianRow {
    float linearA[3];
    std::int32_t bodyA;       // -1 for a static end
    float angularA[3];
    std::int32_t constraintA; // the constraint's index
    float linearB[3];
    std::int32_t bodyB;       // -1 for a static end
    float angularB[3];
    std::int32_t constraintB; // the constraint's index again
};

struct QfpConstraintBodies {
    std::int32_t bodyA;  // -1 for a static end
    std::int32_t bodyB;
};

// An array of the row block: where it starts, how much is used, how much
// there is room for.
template <typename T>
struct QfpRowBlockList {
    T* data;
    std::int32_t count;
    std::int32_t capacity;
};

struct QfpRowBlock {
    // Per-row floats, index = row number; count and capacity in groups of
    // four rows.
    QfpRowBlockList<float> value;
    QfpRowBlockList<float> targetVelocity;
    QfpRowBlockList<float> softness;
    QfpRowBlockList<float> stiffnessFraction;
    QfpRowBlockList<float> positionLower;
    QfpRowBlockList<float> positionUpper;
    QfpRowBlockList<float> velocityLower;
    QfpRowBlockList<float> velocityUpper;
    QfpRowBlockList<float> positionFraction;
    QfpRowBlockList<float> velocityStart;  // scaled with the bounds
    QfpRowBlockList<float> positionMultiplier;  // written by the solver
    QfpRowBlockList<float> velocityMultiplier;  // written by the solver
    // Jacobian rows; count and capacity in rows.
    QfpRowBlockList<QfpJacobianRow> jacobians;
    // Per constraint: its two bodies and its row count without padding.
    QfpRowBlockList<QfpConstraintBodies> constraintBodies;
    QfpRowBlockList<std::int32_t> constraintRows;
    // Per island: body count (given when opened), constraint count, rows
    // without and with padding.
    QfpRowBlockList<std::int32_t> islandBodies;
    QfpRowBlockList<std::int32_t> islandConstraints;
    QfpRowBlockList<std::int32_t> islandRows;
    QfpRowBlockList<std::int32_t> islandPaddedRows;
    // Counters.
    std::int32_t constraintCount;  // constraints added
    std::int32_t paddedRowCount;   // rows including padding
    std::int32_t rowCount;         // rows without padding
    std::int32_t islandRowTotal;   // rows without padding, rounded up to 4 at each island's end
    std::int32_t firstRow;         // first row of the current constraint, a multiple of 4
    std::int32_t island;           // the current island
    std::int32_t bodyTotal;        // island body counts of the closed islands
    // Solver parameters of the batch, set by the island solve.
    float timeStep;
    std::int32_t processorKind;
    // Rows refused because an array of the block was full (the batch was
    // planned on wrong counts); the rest of the block stays consistent.
    std::int32_t droppedRows;
};

// Optional per contact point; flags say which fields count.
enum : std::uint32_t {
    qfpCONTACTPROPSFRICTIONDIRECTION = 0x1,
    qfpCONTACTPROPSFRICTIONLIMITS = 0x2,
    qfpCONTACTPROPSNORMALROW = 0x4,
    qfpCONTACTPROPSSKIP = 0x8,
};
struct QfpContactProps {
    float normalSoftness;
    float normalStiffnessFraction;
    float restitution;
    float positionFraction;
    QfVector3 frictionDirection;
    std::uint32_t flags;  // qfpCONTACTPROPS*
    float friction1Limit;
    float friction1Softness;
    float friction2Limit;
    float friction2Softness;
};

// The template row. Answers row.
QfpConstraintRow* QfpConstraintRowInit(QfpConstraintRow* row);

// Bytes a row block of the given capacities takes when carved by
// QfpRowBlockLayout (rows rounded up to a multiple of 4).
std::size_t QfpRowBlockLayoutSize(std::int32_t rows, std::int32_t constraints, std::int32_t islands);
// Carves the block's arrays from area (each 16-byte aligned) and resets it.
// Answers block, or null when an array does not fit (those get no start
// and capacity 0).
QfpRowBlock* QfpRowBlockLayout(QfpRowBlock* block, QfpScratchArea* area, std::int32_t rows,
                               std::int32_t constraints, std::int32_t islands);

// Every count, cursor and total to 0.
void QfpConstraintsReset(QfpRowBlock* block);
// Opens the next island with its body count. Answers 1, or 0 when the island
// lists are full.
std::int32_t QfpConstraintsBeginIsland(QfpRowBlock* block, std::int32_t bodyCount);
// Closes the current island: rounds the island row total up to 4, adds the
// island's body count to the body total and moves to the next island.
void QfpConstraintsEndIsland(QfpRowBlock* block);
// Opens the next constraint between two bodies (-1 for a static end), row
// count 0. Answers 1, or 0 when the constraint lists are full (rows added to
// it are then refused).
std::int32_t QfpConstraintsBeginConstraint(QfpRowBlock* block, std::int32_t bodyA, std::int32_t bodyB);
// Copies row into the current constraint's next row. Answers 1, or 0 when
// the block has no room (the row is counted in droppedRows).
std::int32_t QfpConstraintsAddRow(QfpRowBlock* block, const QfpConstraintRow* row);
// Pads the current constraint to a multiple of 4 rows with template rows and
// advances every count. A constraint with no rows takes none but counts.
void QfpConstraintsEndConstraint(QfpRowBlock* block);
// Along unit direction d with lever arms leverA, leverB: A linear d, angular
// leverA x d; B linear -d, angular d x leverB. An absent end is left as it
// was. Answers row.
QfpConstraintRow* QfpConstraintsSetRowJacobian(QfpConstraintRow* row, const QfVector3* d, const QfVector3* leverA,
                                               const QfVector3* leverB, std::int32_t hasA, std::int32_t hasB);
// The rows of one contact (a normal row and, unless friction is off, two
// friction rows per point) as one constraint.
void QfpConstraintsAddContact(QfpRowBlock* block, const QfpContact* contact, float worldScale);

// Joint rows. A joint is one constraint of one to a dozen rows. The joint
// remembers where its ends without a body were, for the next build.
void QfpConstraintsAddJoint(QfpRowBlock* block, QfpJoint* joint, float timeStep);
// The world attachment frame of one end: orientation into outOrientation, the
// origin of the end's body frame (the centre of mass; the part's frame origin
// without a body) into *outOrigin, the world frame into outFrame (rows are
// the frame's axes, position the attachment point). Answers the end's rigid
// body, or null.
QfpDyn* QfpConstraintsJointFrame(const QfpRef* end, const QfpJointAttachment* attachment, QfQuat* outOrientation,
                                 const QfVector3** outOrigin, QfMatrix* outFrame);
// r = conj(a) b, and the rate matrix: rows (for r.w, r.x, r.y, r.z) give the
// rate of r per unit angular velocity of body B (minus that for body A).
void QfpConstraintsRelativeRotation(const QfQuat* a, const QfQuat* b, QfQuat* out, float rate[4][3]);
// Rows a joint's drives need this step.
std::int32_t QfpConstraintsCountJointDriveRows(const QfpJoint* joint);
// With countOnly, the limit rows the joint may need; without, those its
// violated limits need now.
std::int32_t QfpConstraintsCountJointLimitRows(const QfpJoint* joint, std::int32_t countOnly);
