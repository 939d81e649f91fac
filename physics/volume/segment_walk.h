// What the segment queries of the rounded classes share: the walk over the
// regions of the core shape (the current start, what is left of the segment
// and the fraction of the whole segment already consumed), the comparison of
// fraction pairs, and the finishing of a hit record.
#pragma once

#include <cstdint>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/volume.h"
#include "physics/volume/volume_segment_utils.h"

struct QfpSegmentWalk {
    QfVector3 origin;  // the segment's start
    QfVector3 end;
    QfVector3 start;  // the current start
    QfVector3 rest;   // end - start
    float done;       // fraction of the whole segment consumed
};

inline void QfpSegmentWalkBegin(QfpSegmentWalk* walk, const QfVector3* start, const QfVector3* end) {
    walk->origin = *start;
    walk->end = *end;
    walk->start = *start;
    walk->rest = QfV3Sub(*end, *start);
    walk->done = 0.0f;
}

// Begins the walk where the segment enters the ball of the radius about the
// origin (at its start when that lies inside). A start far from a small
// shape loses its closeness in the large products of the region tests; from
// the ball's edge every test works at the shape's own scale. Answers false
// when the segment never comes within the radius.
inline bool QfpSegmentWalkBeginNear(QfpSegmentWalk* walk, const QfVector3* start, const QfVector3* end,
                                    float radius);

// a no later than b (cross-multiplied; both denominators positive).
inline bool QfpFractionNotLater(const QfpFraction& a, const QfpFraction& b) { return a.num * b.den <= b.num * a.den; }

inline float QfpFractionValue(const QfpFraction& f) { return f.den > 0.0f ? f.num / f.den : 0.0f; }

// Moves the start to fraction f of what is left.
inline void QfpSegmentWalkAdvance(QfpSegmentWalk* walk, const QfpFraction& f) {
    const float t = QfpFractionValue(f);
    walk->start = QfV3Add(walk->start, QfV3Scale(walk->rest, t));
    walk->rest = QfV3Sub(walk->end, walk->start);
    walk->done += (1.0f - walk->done) * t;
}

// The fraction of the whole segment at fraction f of what is left, and the
// point there.
inline float QfpSegmentWalkAt(const QfpSegmentWalk* walk, const QfpFraction& f, QfVector3* point) {
    const float t = QfpFractionValue(f);
    const float fraction = walk->done + (1.0f - walk->done) * t;
    *point = t > 0.0f ? QfV3Add(walk->start, QfV3Scale(walk->rest, t)) : walk->start;
    return fraction;
}

// Fills hit: the volume, point, fraction and the unit normal from core (the
// nearest point of the core shape) to the point, with fallback for a point
// on the core. Answers 1.
inline std::int32_t QfpSegmentHitFill(QfpSegmentHit* hit, QfpVolume* volume, const QfVector3& point, float fraction,
                                      const QfVector3& core, const QfVector3& fallback) {
    hit->volume = volume;
    hit->point = point;
    hit->fraction = fraction;
    const QfVector3 out = QfV3Sub(point, core);
    QfpVolumeUtilsNormalize(&hit->normal, &out, &fallback, 1.0f);
    return 1;
}

inline bool QfpSegmentWalkBeginNear(QfpSegmentWalk* walk, const QfVector3* start, const QfVector3* end,
                                    float radius) {
    QfpSegmentWalkBegin(walk, start, end);
    const QfVector3 origin{0.0f, 0.0f, 0.0f};
    QfpFraction entry;
    if (QfpVolumeUtilsSegmentSphere(&entry, start, &walk->rest, &origin, radius) != 1) {
        return false;
    }
    if (entry.num > 0.0f) {
        QfpSegmentWalkAdvance(walk, entry);
    }
    return true;
}
