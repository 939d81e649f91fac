// Collision volumes: a core shape (point, segment, box, disc-capped cylinder,
// convex hull, triangle, ...) grown all round by a rounding radius and placed
// by a frame. Behaviour per shape lives in a constant class record of ten
// operations; the base operations below place a volume (its own frame, then
// the parent's) and call them.
//
// Placing rule: a point of the core shape goes first through the volume
// frame, then through the parent frame (an object part's frame, or nothing
// for static volumes). Classes with qfpVOLUMECLASSPARENTSPACE keep their
// shape in the parent's space and use the frame area for shape data; a
// volume whose frame carries the identity flag skips its frame.
//
// Volumes are allocated 16-byte aligned (QfpMemAlignedAlloc) so that the
// frame can be streamed by the solver kernels.
#pragma once

#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector.h"
#include "physics/utils/physics_math.h"

struct QfpVolume;
struct QfpVolumeClass;
struct QfpConvexHull;
struct QfpAggChildren;

// Class types: the index of each class in the narrow phase's tables.
enum QfpVolumeType : std::uint16_t {
    qfpVOLUMENULL = 0,
    qfpVOLUMEPLANE = 1,
    qfpVOLUMESPHERE = 2,
    qfpVOLUMECAPSULE = 3,
    qfpVOLUMETRIANGLE = 4,
    qfpVOLUMEBOX = 5,
    qfpVOLUMECYLINDER = 6,
    qfpVOLUMECONVEX = 7,
    qfpVOLUMEAGGREGATE = 8,
    qfpVOLUMETRILIST = 9,
    qfpVOLUMEGRID = 10,
};

// Class flags.
enum : std::uint32_t {
    qfpVOLUMECLASSCOMPOUND = 0x01,       // a collection: the narrow phase walks its children or triangles
    qfpVOLUMECLASSPARENTSPACE = 0x02,    // shape given in the parent's space; the volume frame is not applied
    qfpVOLUMECLASSTRILISTSOURCE = 0x04,  // triangle-list source
    qfpVOLUMECLASSGENERALCONVEX = 0x10,  // handled through its support function
    qfpVOLUMECLASSTRIANGLE = 0x40,
};

// Feature dimensions of a support feature.
enum : std::uint8_t {
    qfpFEATUREVERTEX = 0,
    qfpFEATUREEDGE = 1,
    qfpFEATUREFACE = 2,
};

// Edge directions, face slabs and feature points of 99 (all three): no fixed
// feature set; the narrow phase goes through the support function.
inline constexpr std::uint16_t qfpVOLUMEFEATURESBYSUPPORT = 99;

// A vector in a 16-byte slot, as the kernels stream them.
struct alignas(16) QfpVector4 {
    QfVector3 v;
    float w;
};

// Points a support feature holds in its own buffer. Eight, not the four the
// largest fixed feature (a box face) needs, so that no class can overflow it.
inline constexpr std::int32_t qfpSUPPORTFEATUREPOINTS = 8;

// The face, edge or vertex of the core shape supporting a direction.
struct QfpSupportFeature {
    QfVector3 normal;
    float offset;  // normal . points[0] (for triangles the support value)
    QfpVector4 buffer[qfpSUPPORTFEATUREPOINTS];
    // The points in use: the record's own buffer, or a larger one the caller
    // sets before the call for classes that have no fixed feature set.
    QfpVector4* points;
    std::uint16_t count;
    std::uint16_t mask;  // written by triangles
};

// A face slab: the core shape lies between lower and upper along axis.
struct QfpFaceSlab {
    QfVector3 axis;
    float lower;
    float upper;
};

struct QfpSegmentHit {
    QfpVolume* volume;
    QfVector3 point;
    QfVector3 normal;  // unit, out of the surface
    float fraction;    // 0 at the segment's start, 1 at its end
};

// What a triangle-list volume calls for triangles, and what aggregates and
// grids call for the children overlapping a box: the owning class casts it
// to its own signature.
using QfpVolumeShapeCallback = void (*)();

// The three shape words, each view of natural size (pointers take 8 bytes).
union QfpVolumeShape {
    float words[3];  // box half extents; capsule half length; cylinder half height and disc radius
    QfpConvexHull* hull;  // convex: a reference is held
    struct {
        QfpAggChildren* children;  // aggregate: a reference is held
        QfpVolumeShapeCallback query;
    } aggregate;
    struct {
        void* record;  // grid: a reference is held
        QfpVolumeShapeCallback query;
    } grid;
    struct {
        const void* source;  // a graphics object, not owned
        std::int32_t kind;
        QfpVolumeShapeCallback callback;
    } trilist;
    struct {
        const void* source;  // the object the triangle came from
        std::int32_t index;
        std::uint32_t edgeFlags;
    } triangle;
};

struct alignas(16) QfpVolume {
    QfMatrix frame;  // in the parent's space; shape data for parent-space classes
    QfpVolumeShape shape;
    float radius;       // rounding radius
    float restitution;  // 0.2 by default
    float friction;     // 0.2 by default
    const QfpVolumeClass* volumeClass;
};

// Class operations, all in the volume's own space; "core" means without the
// rounding radius. An operation a class does not offer is a stub answering
// null, 0 or 0.0 (volume_stubs.h).
//
// release: drops what the volume holds (hull, children, grid data); answers 1.
using QfpVolumeReleaseFunc = std::int32_t (*)(QfpVolume* volume);
// bounding sphere, radius included; answers sphere or null.
using QfpVolumeBoundingSphereFunc = QfpSphere* (*)(QfpVolume* volume, QfpSphere* sphere);
// mass properties per unit mass: principal moments and axes, centre of
// mass; answers the volume (0 for classes of no size).
using QfpVolumeMassPropertiesFunc = float (*)(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre);
// bounding box, radius included, of the shape placed by frame (or in its own
// space for null); tight asks for exact extents where a loose box is cheaper.
using QfpVolumeBBoxFunc = QfpBoundingBox* (*)(QfpVolume* volume, const QfMatrix* frame, std::int32_t tight,
                                              QfpBoundingBox* box);
// the point of the core shape farthest along the unit direction; point or null.
using QfpVolumeSupportPointFunc = QfVector3* (*)(QfpVolume* volume, const QfVector3* direction, QfVector3* point);
// the core feature supporting direction; with counterClockwise set a face's
// points run counter-clockwise seen from outside. feature or null.
using QfpVolumeSupportFeatureFunc = QfpSupportFeature* (*)(QfpVolume* volume, std::int32_t counterClockwise,
                                                           const QfVector3* direction, QfpSupportFeature* feature);
// face slabs and edge directions of the core, axes taken from frame's axes;
// 1, or 0 when the class has none.
using QfpVolumeSlabsFunc = std::int32_t (*)(QfpVolume* volume, const QfMatrix* frame, QfpFaceSlab* faceSlabs,
                                            QfVector3* edgeDirections);
// the interval of the core along direction; 1.
using QfpVolumeProjectionFunc = std::int32_t (*)(QfpVolume* volume, const QfVector3* direction, float* lower,
                                                 float* upper);
// how thin the core is at its thinnest.
using QfpVolumeThicknessFunc = float (*)(QfpVolume* volume);
// where the segment first enters the rounded shape: 1 and hit, or 0.
using QfpVolumeSegmentQueryFunc = std::int32_t (*)(QfpVolume* volume, const QfVector3* start, const QfVector3* end,
                                                   QfpSegmentHit* hit);

struct QfpVolumeClass {
    std::uint16_t type;  // QfpVolumeType
    std::uint16_t pad;
    QfpVolumeReleaseFunc release;                 // slot 0
    QfpVolumeBoundingSphereFunc boundingSphere;   // slot 1
    QfpVolumeMassPropertiesFunc massProperties;   // slot 2
    QfpVolumeBBoxFunc boundingBox;                // slot 3
    QfpVolumeSupportPointFunc supportPoint;       // slot 4
    QfpVolumeSupportFeatureFunc supportFeature;   // slot 5
    QfpVolumeSlabsFunc slabs;                     // slot 6
    QfpVolumeProjectionFunc projection;           // slot 7
    QfpVolumeThicknessFunc thickness;             // slot 8
    QfpVolumeSegmentQueryFunc segmentQuery;       // slot 9
    void* reserved[2];                            // always null
    const char* name;                             // "QfpBox", ...
    std::uint8_t lowestFeatureDimension;          // qfpFEATURE*
    std::uint8_t highestFeatureDimension;
    std::uint16_t edgeDirections;    // written by slabs (99: by support function)
    std::uint16_t faceSlabs;         // written by slabs (99: by support function)
    std::uint16_t maxFeaturePoints;  // most points of a support feature (99: caller's buffer)
    std::uint32_t flags;             // qfpVOLUMECLASS*
};

// Identity frame (flags 0x20003), shape data and radius 0, restitution and
// friction 0.2, the class. Answers volume.
QfpVolume* QfpVolumeInit(QfpVolume* volume, const QfpVolumeClass* volumeClass);
// The class's release. Answers its result.
std::int32_t QfpVolumeDeinit(QfpVolume* volume);
// Release, then free the aligned block. Answers 1.
std::int32_t QfpVolumeDestroy(QfpVolume* volume);

void QfpVolumeSetRadius(QfpVolume* volume, float radius);
// On an aggregate the value goes to every child instead (recursively) and
// the aggregate's own field is left as it was.
void QfpVolumeSetFriction(QfpVolume* volume, float friction);
void QfpVolumeSetRestitution(QfpVolume* volume, float restitution);

// The bounding sphere of the volume placed in parentFrame (or in the parent's
// space for null). Answers sphere, or null when the class has none.
QfpSphere* QfpVolumeGetBoundingSphere(QfpVolume* volume, const QfMatrix* parentFrame, QfpSphere* sphere);
// The class's bounding sphere with its centre carried by matrix (none: as is).
QfpSphere* QfpVolumeGetBoundingSphereInFrame(QfpVolume* volume, const QfMatrix* matrix, QfpSphere* sphere);
// Mass properties per unit mass in the parent's space: the axes turned and
// the centre moved by the volume frame. Answers the volume.
float QfpVolumeGetMassProperties(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre);
// The bounding box of the volume placed as for the bounding sphere.
QfpBoundingBox* QfpVolumeGetBBox(QfpVolume* volume, const QfMatrix* parentFrame, std::int32_t tight,
                                 QfpBoundingBox* box);
// The class's bounding box with matrix as given.
QfpBoundingBox* QfpVolumeGetBBoxInFrame(QfpVolume* volume, const QfMatrix* matrix, std::int32_t tight,
                                        QfpBoundingBox* box);
// With a frame, the direction is taken into it and the answer carried back
// out. Answers point, or null when the class has none.
QfVector3* QfpVolumeGetSupportPoint(QfpVolume* volume, const QfMatrix* frame, const QfVector3* direction,
                                    QfVector3* point);
QfpSupportFeature* QfpVolumeGetSupportFeature(QfpVolume* volume, const QfMatrix* frame, std::int32_t counterClockwise,
                                              const QfVector3* direction, QfpSupportFeature* feature);
// Carries the points in use by frame, turns the normal and recomputes the
// offset (from the frame position when there is no point). Answers feature.
QfpSupportFeature* QfpSupportFeatureTransform(QfpSupportFeature* feature, const QfMatrix* frame);
// The interval of the core along direction, with a frame in the frame's
// parent space. Answers the class's result.
std::int32_t QfpVolumeGetProjection(QfpVolume* volume, const QfMatrix* frame, const QfVector3* direction,
                                    float* lower, float* upper);
// Any class's projection through its support point: upper = d . support(d),
// lower = d . support(-d). Answers 1, or 0 (interval untouched) when a support
// point fails.
std::int32_t QfpVolumeProjectBySupport(QfpVolume* volume, const QfVector3* direction, float* lower, float* upper);
