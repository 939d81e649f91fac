// Contact records: what the narrow phase hands the solver for one touching
// pair of ends. A contact has one normal (from end B towards end A) and up
// to four points on the contact plane between the two surfaces, each with
// the gap between the surfaces there (negative while they overlap).
//
// The narrow phase writes every field except the force-record pointer,
// which the pipeline assigns to each contact slot once and which writers of
// a slot keep.
#pragma once

#include <cstdint>

#include "graphics/core/maths/vector.h"
#include "physics/context/force_record.h"
#include "physics/context/obj.h"

struct QfpContactProps;

// Points a contact holds.
inline constexpr std::int32_t qfpCONTACTPOINTS = 4;

// Contact flags.
enum : std::uint8_t {
    qfpCONTACTNOFRICTION = 0x01,  // the solver builds no friction rows
};

struct QfpContactPoint {
    QfVector3 position;  // world space, on the contact plane
    float depth;         // gap along the normal; negative when overlapping
    QfpContactProps* props;    // null from the narrow phase
    QfVector3 surfaceVelocity; // 0 from the narrow phase
    // Which primitive touched on each end: the triangle number within a
    // triangle list, the child path within a compound, 0 for a plain part.
    std::uint32_t featureA;
    std::uint32_t featureB;
    // The normal force at this point: before the solve the one the nearest
    // point of the same pair carried last step (its starting value), after
    // it the one the solve left. Kept by the load cache.
    float load;
};

struct QfpContact {
    QfVector3 normal;  // unit, from end B towards end A
    QfpContactPoint points[qfpCONTACTPOINTS];
    std::int32_t pointCount;
    QfpForceRecord* force;  // assigned per slot by the pipeline; kept
    // Object and part, or a static volume with part qfpREFSTATIC.
    QfpRef endA;
    QfpRef endB;
    float friction;     // the smaller of the two volumes'
    float restitution;  // the smaller of the two volumes'
    std::uint8_t featureDimensionA;  // qfpFEATURE*
    std::uint8_t featureDimensionB;
    std::uint8_t flags;  // qfpCONTACT*; 0 from the narrow phase
    float normalLoad;    // the normal force of the previous step
    QfVector3 frictionLoad;  // the previous step's friction force on end A
    // A half made by the row budget's split: the end its static side stands
    // for, so its load is carried under the whole pair. Null pointer
    // otherwise (set by the load lookup, which runs before the split).
    QfpRef splitOther;
    QfpContact* mergeLink;  // used only while merging
    QfpContact* next;       // the island's contact chain
};

// The contact link through which an object with qfpOBJREPORTPAIRS keeps the
// pairs of the step: {object, other end, other end's part, contact or null,
// next}, headed by the object's report list.
using QfpContactLink = QfpObjReport;
