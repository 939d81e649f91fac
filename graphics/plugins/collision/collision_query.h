#pragma once
// graphics/plugins/collision/ holds collision trees and queries against
// geometries and worlds.
//
// Collision queries: the triangles a line segment, sphere, box or atomic
// (standing for its world bounding sphere) touches in a BSP world, one
// geometry or one atomic. Every triangle found goes to the caller's callback
// with a hit record and a distance until the callback answers null. Walks
// allocate nothing: their stacks of qfCOLLTREESTACK entries live on the call
// stack. Hits come in walk order, not sorted by distance.
#include <cstdint>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/maths/vector.h"
#include "graphics/plugins/scene/camera_pixel_ray.h"  // QfLine

struct QfAtomic;
struct QfGeometry;
struct QfWorld;
struct QfWorldSector;

enum : int32_t {
    qfCOLLPRIMITIVELINE = 1,
    qfCOLLPRIMITIVESPHERE = 3,
    qfCOLLPRIMITIVEBOX = 4,
    qfCOLLPRIMITIVEATOMIC = 5,
};

struct QfCollisionPrimitive {
    union {
        QfLine line;
        QfSphere sphere;
        QfBBox box;  // maximum corner first
        QfAtomic* atomic;
    } shape;
    int32_t type;  // any other value than the four above finds nothing
};

// The hit record, filled anew for every hit.
struct QfCollisionTriangle {
    QfVector3 normal;  // unit normal of (second - first) x (third - first)
    QfVector3 point;   // a copy of the first vertex
    int32_t index;     // triangle index in the owning geometry or world sector
    // The three positions; for interpolated morph targets they point at
    // temporary positions valid only during the callback.
    const QfVector3* vertices[3];
};

// distance: for a line the segment parameter t of the hit (start + t (end -
// start)), within -0.00001 and 1.00001; for a sphere or an atomic the signed
// distance of the centre from the triangle's plane along the normal, divided
// by the radius, within -1 and 1; for a box 0. The primitive passed is the
// caller's own. Answer null to stop the whole query.
using QfCollisionWorldCallback = QfCollisionPrimitive* (*)(QfCollisionPrimitive* primitive, QfWorldSector* sector,
                                                          QfCollisionTriangle* triangle, float distance, void* data);
using QfCollisionCallback = QfCollisionPrimitive* (*)(QfCollisionPrimitive* primitive, QfCollisionTriangle* triangle,
                                                     float distance, void* data);

// Only world sectors with a collision tree are searched. Answers world.
QfWorld* QfCollisionWorldQuery(QfWorld* world, QfCollisionPrimitive* primitive, QfCollisionWorldCallback callback,
                               void* data);
// In the geometry's own space against morph target 0, through its tree when
// it has one, else every triangle in index order. Answers geometry.
QfGeometry* QfCollisionGeometryQuery(QfGeometry* geometry, QfCollisionPrimitive* primitive,
                                     QfCollisionCallback callback, void* data);
// The primitive moved into the atomic's space (the inverse of its frame's
// world matrix; no frame: as given); geometries of several morph targets are
// tested at the atomic's current interpolation, and find nothing when the
// interpolator names a morph target the geometry lacks. Boxes find nothing.
// Records are in the atomic's space. Answers atomic.
QfAtomic* QfCollisionAtomicQuery(QfAtomic* atomic, QfCollisionPrimitive* primitive, QfCollisionCallback callback,
                                 void* data);

// The single-triangle tests the queries use.
// Front faces only: true with *t when the segment start + t delta enters the
// triangle from the side its normal points to.
bool QfCollisionLineTriangleTest(const QfVector3* start, const QfVector3* delta, const QfVector3* p0,
                                 const QfVector3* p1, const QfVector3* p2, float* t);
bool QfCollisionBoxTriangleTest(const QfBBox* box, const QfVector3* p0, const QfVector3* p1, const QfVector3* p2);
// True with the unit normal and the centre's signed distance in front of the
// plane (not divided by the radius).
bool QfCollisionSphereTriangleTest(const QfSphere* sphere, const QfVector3* p0, const QfVector3* p1,
                                   const QfVector3* p2, QfVector3* normal, float* distance);
// The unit normal of (p1 - p0) x (p2 - p0) through the table reciprocal
// square root; zero for a degenerate triangle. Answers the squared length
// before normalising.
float QfCollisionTriangleNormal(const QfVector3* p0, const QfVector3* p1, const QfVector3* p2, QfVector3* normal);
