#pragma once
// The convex volume class ("QfpConvex", type 7): a convex hull placed by the
// volume frame and grown by the rounding radius. Several volumes may share a
// hull; each holds one reference (shape.hull), dropped by the class's
// release. The narrow phase reaches it through its support point and support
// feature (no fixed feature set).
//
// A user initialises a volume with QfpConvexClass and puts a referenced hull
// (QfpQHullWrapperCreateConvexHull, or a reference added by hand) in
// shape.hull.
#include "physics/volume/convex_hull.h"
#include "physics/volume/volume.h"

extern const QfpVolumeClass QfpConvexClass;

// A face feature is taken when the best face cosine reaches this, an edge
// feature when the best edge cosine reaches qfpCONVEXEDGECOSINE.
inline constexpr float qfpCONVEXFACECOSINE = 0.7071f;
inline constexpr float qfpCONVEXEDGECOSINE = -0.5f;

// The class's segment query (convex_segment_query.cpp): from start to end in
// hull space against the hull grown by the radius, walking the Voronoi
// regions of the core's faces, edges and vertices.
int32_t QfpConvexSegmentQuery(QfpVolume* volume, const QfVector3* start, const QfVector3* end, QfpSegmentHit* hit);
