/*
 * Implements the triangle-list volume class, a volume whose shape data name a source (world,
 * sector, atomic or geometry), its kind and a triangle callback. Bounds, mass, projection and
 * thickness all come from the source's own box or sphere, grown by the volume's rounding radius.
 * Support points, slabs and segment queries go to stubs, so collision with this class runs through
 * gathered triangles. QfpTrilistCreate installs QfpTrilistDefaultTriangles, which empties the list
 * and refills it with a query chosen by kind. Every gathered triangle passes through
 * QfpTriangleListAppend, which stops at the list's capacity.
 */
#include "physics/volume/volume_trilist.h"

#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/collision/collision_query.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/world/world.h"
#include "physics/utils/aligned_memory.h"
#include "physics/volume/volume_stubs.h"

namespace {

// Kind 4 has no bounds of its own.
constexpr float kUnboundedBox = 10000.0f;

QfpBoundingBox FromQfBBox(const QfBBox& box) {
    // QfpBoundingBox holds upper, pad, lower, pad in that order, so the maximum corner goes first;
    // ToQfBBox maps it back the same way.
    return QfpBoundingBox{box.maximum, 0.0f, box.minimum, 0.0f};
}

QfBBox ToQfBBox(const QfpBoundingBox& box) { return QfBBox{box.upper, box.lower}; }

// The source's sphere without the rounding radius; false for kind 4.
bool SourceSphere(QfpVolume* volume, QfpSphere* sphere) {
    const void* source = volume->shape.trilist.source;
    switch (volume->shape.trilist.kind) {
    case qfpTRILISTWORLD: {
        const QfpBoundingBox box = FromQfBBox(static_cast<const QfWorld*>(source)->boundingBox);
        QfpMathBoxToSphere(sphere, &box);
        return true;
    }
    case qfpTRILISTSECTOR: {
        const QfpBoundingBox box = FromQfBBox(static_cast<const QfWorldSector*>(source)->boundingBox);
        QfpMathBoxToSphere(sphere, &box);
        return true;
    }
    case qfpTRILISTATOMIC: {
        auto* atomic = const_cast<QfAtomic*>(static_cast<const QfAtomic*>(source));
        // A dirty interpolated sphere is recomputed first so the answer follows the atomic's
        // current pose; this writes to the source through the const_cast.
        if (atomic->interpolator.flags & qfATOMICINTERPOLATORDIRTYSPHERE) QfAtomicInterpolateBoundingSphere(atomic);
        *sphere = {atomic->boundingSphere.center, atomic->boundingSphere.radius};
        return true;
    }
    case qfpTRILISTGEOMETRY: {
        const QfGeometry* geometry = static_cast<const QfGeometry*>(source);
        // A geometry without morph targets has no sphere and is treated like kind 4, so callers
        // take their unbounded branches.
        if (geometry->numMorphTargets < 1) return false;
        const QfSphere& s = geometry->morphTarget[0].boundingSphere;
        *sphere = {s.center, s.radius};
        return true;
    }
    default:
        return false;
    }
}

std::int32_t Release(QfpVolume* volume) {
    // Only forgets the source; nothing is freed here.
    volume->shape.trilist.source = nullptr;
    return 1;
}

QfpSphere* BoundingSphere(QfpVolume* volume, QfpSphere* sphere) {
    // With no source sphere the result is a sphere of radius qfpMATHHUGE at the origin, so box and
    // projection tests against it do not cull.
    if (!SourceSphere(volume, sphere)) *sphere = {{0.0f, 0.0f, 0.0f}, qfpMATHHUGE};
    // The rounding radius is added in both cases, including the huge fallback.
    sphere->radius += volume->radius;
    return sphere;
}

QfpBoundingBox* BoundingBox(QfpVolume* volume, const QfMatrix* frame, std::int32_t, QfpBoundingBox* box) {
    const void* source = volume->shape.trilist.source;
    const std::int32_t kind = volume->shape.trilist.kind;
    // World and sector use their stored box, turned by frame when one is given, instead of a box
    // around their sphere.
    if (kind == qfpTRILISTWORLD || kind == qfpTRILISTSECTOR) {
        const QfBBox& own = kind == qfpTRILISTWORLD ? static_cast<const QfWorld*>(source)->boundingBox
                                                    : static_cast<const QfWorldSector*>(source)->boundingBox;
        *box = FromQfBBox(own);
        if (frame != nullptr) QfpMathTransformBox(box, box, frame);
        return box;
    }
    QfpSphere sphere;
    // Without a sphere the box spans -10000 to 10000 on each axis.
    if (!SourceSphere(volume, &sphere)) {
        *box = {{kUnboundedBox, kUnboundedBox, kUnboundedBox}, 0.0f, {-kUnboundedBox, -kUnboundedBox, -kUnboundedBox}, 0.0f};
        return box;
    }
    // A sphere looks the same under any rotation, so only the frame's translation moves it.
    // Example: centre (1,0,0), radius 2, volume radius 0.5, pos (0,3,0) gives upper (3.5,5.5,2.5)
    // and lower (-1.5,0.5,-2.5).
    const QfVector3 centre = frame != nullptr ? QfV3Add(sphere.centre, frame->pos) : sphere.centre;
    const float reach = sphere.radius + volume->radius;
    box->upper = QfV3Add(centre, {reach, reach, reach});
    box->lower = QfV3Sub(centre, {reach, reach, reach});
    box->upperPad = box->lowerPad = 0.0f;
    return box;
}

float MassProperties(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre) {
    QfpBoundingBox box;
    massProps->axes = {0.0f, 0.0f, 0.0f, 1.0f};
    if (BoundingBox(volume, nullptr, 0, &box) == nullptr) {
        massProps->moments = {1.0f, 1.0f, 1.0f};
        *centre = {0.0f, 0.0f, 0.0f};
        return 0.0f;
    }
    const float r = volume->radius;
    // Half-extents are 0.4 of each box size plus the radius; the moments are those of a box with
    // these half-extents per unit mass, and the result is its volume. Example: a 10-unit cube with
    // r = 0 gives a = b = c = 4, each moment 32/3, and volume 512.
    const float a = 0.4f * (box.upper.x - box.lower.x) + r;
    const float b = 0.4f * (box.upper.y - box.lower.y) + r;
    const float c = 0.4f * (box.upper.z - box.lower.z) + r;
    massProps->moments = {(b * b + c * c) / 3.0f, (a * a + c * c) / 3.0f, (a * a + b * b) / 3.0f};
    *centre = QfV3Scale(QfV3Add(box.upper, box.lower), 0.5f);
    return 8.0f * a * b * c;
}

std::int32_t Projection(QfpVolume* volume, const QfVector3* direction, float* lower, float* upper) {
    QfpSphere sphere;
    BoundingSphere(volume, &sphere);
    // The sphere's interval along direction is its centre's dot product plus or minus its radius;
    // this is the sphere's true extent only for a unit direction.
    const float middle = QfV3Dot(sphere.centre, *direction);
    *lower = middle - sphere.radius;
    *upper = middle + sphere.radius;
    return 1;
}

float Thickness(QfpVolume* volume) {
    QfpSphere sphere;
    BoundingSphere(volume, &sphere);
    // Half the source radius without the rounding radius; when that is not positive, half the full
    // radius. Example: sphere radius 3 with volume radius 1 gives 1.
    const float core = sphere.radius - volume->radius;
    return 0.5f * (core > 0.0f ? core : sphere.radius);
}

QfpTriangleList* List(void* data) { return static_cast<QfpTriangleList*>(data); }

QfCollisionPrimitive* AppendWorldTriangle(QfCollisionPrimitive* primitive, QfWorldSector* sector,
                                          QfCollisionTriangle* t, float, void* data) {
    // Returning null once the list is full tells the world query to stop visiting triangles.
    return QfpTriangleListAppend(List(data), t->vertices[0], t->vertices[1], t->vertices[2], &t->normal, sector,
                                 t->index)
               ? primitive
               : nullptr;
}

QfCollisionPrimitive* AppendTriangle(QfCollisionPrimitive* primitive, QfCollisionTriangle* t, float, void* data) {
    // Atomic and geometry triangles carry no sector, so their source is null.
    return QfpTriangleListAppend(List(data), t->vertices[0], t->vertices[1], t->vertices[2], &t->normal, nullptr,
                                 t->index)
               ? primitive
               : nullptr;
}

// The triangles of a sector's tree leaves that the box reaches, in walk
// order, without a test of their own and without normals.
void GatherSector(const QfWorldSector* sector, const QfpBoundingBox* box, QfpTriangleList* list) {
    const QfCollisionTree* tree = QfCollisionWorldSectorGetTree(sector);
    // A sector without a collision tree yields no triangles.
    if (tree == nullptr) return;
    const QfBBox query = ToQfBBox(*box);
    QfCollisionTreeIterator iterator;
    QfCollisionTreeQueryBegin(&iterator, tree, &query, &query);
    const QfVector3 none{0.0f, 0.0f, 0.0f};
    std::int32_t first, count;
    std::uint32_t mask;
    // Each step hands back a leaf's run of tree positions, which map to triangle indices.
    while (iterator.depth > 0 && QfCollisionTreeQueryNext(&iterator, &first, &count, &mask)) {
        for (std::int32_t position = first; position < first + count; ++position) {
            const std::int32_t index = QfCollisionTreeTriangle(tree, position);
            // Indices outside the sector's triangle array are skipped, not appended.
            if (index < 0 || index >= sector->numTriangles) continue;
            const QfTriangle& t = sector->triangles[index];
            if (!QfpTriangleListAppend(list, &sector->vertices[t.vertIndex[0]], &sector->vertices[t.vertIndex[1]],
                                       &sector->vertices[t.vertIndex[2]], &none, sector, index)) {
                // A full list ends the whole walk; the append has already counted the overflow.
                return;
            }
        }
    }
}

} // namespace

bool QfpTriangleListAppend(QfpTriangleList* list, const QfVector3* v0, const QfVector3* v1, const QfVector3* v2,
                           const QfVector3* normal, const void* source, std::int32_t index) {
    // On a full list the triangle is dropped and the overflow counter grows, so callers can tell
    // that triangles were left out.
    if (list->count >= list->capacity) {
        ++list->overflows;
        return false;
    }
    QfpTriangleRecord& record = list->triangles[list->count++];
    record.v0 = {*v0, 0.0f};
    // The w of v1 holds the plane offset normal·v0. Example: normal (0,1,0) and v0 (2,5,1) give 5;
    // tree-walk triangles have a zero normal, so their offset is 0.
    record.v1 = {*v1, QfV3Dot(*normal, *v0)};
    record.v2 = {*v2, 0.0f};
    record.normal = {*normal, 0.0f};
    record.source = source;
    record.index = index;
    record.edgeFlags = qfpTRILISTEDGEFLAGS;
    return true;
}

QfpVolume* QfpTrilistDefaultTriangles(QfpVolume* volume, const QfMatrix*, const QfpBoundingBox* box, void*,
                                      QfpTriangleList* list) {
    // Each call starts from an empty list; the mode starts as world and is overwritten below for
    // the other kinds.
    list->count = 0;
    list->mode = qfpTRILISTMODEWORLD;
    void* source = const_cast<void*>(volume->shape.trilist.source);
    switch (volume->shape.trilist.kind) {
    case qfpTRILISTWORLD: {
        QfCollisionPrimitive primitive{};
        primitive.type = qfCOLLPRIMITIVEBOX;
        primitive.shape.box = ToQfBBox(*box);
        QfCollisionWorldQuery(static_cast<QfWorld*>(source), &primitive, AppendWorldTriangle, list);
        break;
    }
    case qfpTRILISTSECTOR:
        list->mode = qfpTRILISTMODETREE;
        GatherSector(static_cast<const QfWorldSector*>(source), box, list);
        break;
    case qfpTRILISTATOMIC: {
        list->mode = qfpTRILISTMODEQUERY;
        QfpSphere sphere;
        // Atomics are queried with the sphere around the box rather than with the box.
        QfpMathBoxToSphere(&sphere, box);
        QfCollisionPrimitive primitive{};
        primitive.type = qfCOLLPRIMITIVESPHERE;
        primitive.shape.sphere = {sphere.centre, sphere.radius};
        QfCollisionAtomicQuery(static_cast<QfAtomic*>(source), &primitive, AppendTriangle, list);
        break;
    }
    case qfpTRILISTGEOMETRY: {
        list->mode = qfpTRILISTMODEQUERY;
        // The whole box into the volume frame's space: two corners alone
        // would miss triangles once the frame turns.
        QfpBoundingBox local;
        QfpMathInverseTransformBox(&local, box, &volume->frame);
        QfCollisionPrimitive primitive{};
        primitive.type = qfCOLLPRIMITIVEBOX;
        primitive.shape.box = ToQfBBox(local);
        QfCollisionGeometryQuery(static_cast<QfGeometry*>(source), &primitive, AppendTriangle, list);
        break;
    }
    default:
        // Kind 4 and unknown kinds leave the list empty.
        break;
    }
    return volume;
}

QfpVolume* QfpTrilistCreate(const void* source, std::int32_t kind) {
    // Kinds 0 through 4 are accepted; anything else yields null before any allocation.
    if (kind < qfpTRILISTWORLD || kind > qfpTRILISTNONE) return nullptr;
    auto* volume = static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume), 16, qfpMEMHINTOBJECT));
    if (volume == nullptr) return nullptr;
    QfpVolumeInit(volume, &QfpTrilistClass);
    volume->shape.trilist.source = source;
    volume->shape.trilist.kind = kind;
    // Every new volume starts with the default gatherer, whatever its kind.
    QfpTrilistSetTriangleCallback(volume, QfpTrilistDefaultTriangles);
    return volume;
}

QfpVolume* QfpTrilistSetTriangleCallback(QfpVolume* volume, QfpTrilistCallback callback) {
    // Stored as the generic shape callback type; QfpTrilistGetTriangleCallback casts it back.
    volume->shape.trilist.callback = reinterpret_cast<QfpVolumeShapeCallback>(callback);
    return volume;
}

QfpTrilistCallback QfpTrilistGetTriangleCallback(const QfpVolume* volume) {
    return reinterpret_cast<QfpTrilistCallback>(volume->shape.trilist.callback);
}

// The class is flagged compound and triangle-list source, and its slab and segment queries answer
// zero through stubs.
const QfpVolumeClass QfpTrilistClass = {
    qfpVOLUMETRILIST,
    0,
    Release,
    BoundingSphere,
    MassProperties,
    BoundingBox,
    QfpVolumeStubSupportPointNone,  // compound shapes collide through their triangles
    QfpVolumeStubSupportFeatureNone,
    QfpVolumeStubSlabsZero,
    Projection,
    Thickness,
    QfpVolumeStubSegmentQueryZero,
    {nullptr, nullptr},
    "QfpTrilist",
    qfpFEATUREVERTEX,
    qfpFEATUREFACE,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMECLASSCOMPOUND | qfpVOLUMECLASSTRILISTSOURCE,
};
