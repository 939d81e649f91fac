// The AI's ray and visibility services over the level: a ray cast that
// answers the distance to the first obstacle, and the thin and thick
// segment tests that answer whether a line of sight or a body's way is
// free. Kind 1 looks through the dynamic collision shapes (skip-shapes flag
// set), kind 2 is stopped by them; any other kind is treated as kind 2, so
// an unknown caller is never shown a way through an invisible wall.
#pragma once

#include "ai/core/engine/host_interface.h"
#include "graphics/core/maths/vector.h"

// The level the services ask: the game world's queries, or a test's.
struct CWorldRayQueries {
    // Whether start-end hits something; with fraction and normal given, the
    // nearest hit's fraction along the segment and its normal.
    bool (*segment)(const QfVector3& start, const QfVector3& end, bool skipShapes, float* fraction,
                    QfVector3* normal);
    bool (*thickSegment)(const QfVector3& start, const QfVector3& end, float radius, bool skipShapes);
};
// Null: the game world's own queries (nothing is hit while there is none).
void SetWorldRayQueries(const CWorldRayQueries* queries);
const CWorldRayQueries& WorldRayQueries();

// The skip-shapes flag of a ray kind.
bool SkipsShapes(int kind);

// Distance from `from` towards `to` to the first obstacle, scaled so that
// `to` is at `length`: `length` when nothing is hit, or when the end points
// are equal (no segment to test). The hit face's normal goes to `normalOut`
// (which the AI engine reads as the hit normal); with no hit it is left.
float GameWorldRayCast(const Tavo::CHostPoint* from, const Tavo::CHostPoint* to, Tavo::CEntity* entity, int kind,
                       float length, Tavo::CHostPoint* normalOut);
// 1 when nothing lies on the segment (equal end points: 1), else 0.
int GameWorldSegmentClear(const Tavo::CHostPoint* from, const Tavo::CHostPoint* to, Tavo::CEntity* entity,
                          int kind);
// 1 when a tube of the radius around the segment is free (equal end points:
// 1), else 0.
int GameWorldThickSegmentClear(const Tavo::CHostPoint* from, const Tavo::CHostPoint* to, float radius,
                               Tavo::CEntity* entity, int kind);
