// Collision queries over one geometry (in its own space, morph target 0)
// and over one atomic (the primitive moved into the atomic's space, morph
// targets interpolated as the atomic shows them).
#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/collision/collision_query.h"
#include "graphics/plugins/collision/collision_walk.h"
#include "graphics/plugins/geometry/geometry.h"

namespace {

// Carries the caller's callback through the reporter's void pointer. Hit can then hand back the
// caller's primitive rather than the converted or transformed shape.
struct Hits {
    QfCollisionPrimitive* primitive;  // the caller's, whatever was tested
    QfCollisionCallback callback;
    void* data;
};

// Answers false when the callback answers null, which stops the query.
bool Hit(void* data, QfCollisionTriangle* record, float distance) {
    auto* hits = static_cast<Hits*>(data);
    return hits->callback(hits->primitive, record, distance, hits->data) != nullptr;
}

// Through the tree when there is one (after a quick test against its box),
// else every triangle.
void QueryGeometry(const QfGeometry* geometry, const QfCollisionShape& shape, Hits* hits) {
    // Without morph target 0 positions or without triangles, nothing is reported.
    const QfVector3* vertices = geometry->morphTarget[0].verts;
    if (!vertices || !geometry->triangles) return;
    // No second target and a blend of 0, so only morph target 0 is tested.
    const QfCollisionMesh mesh{vertices, nullptr, 0.0f, geometry->triangles};
    const QfCollisionReporter reporter{Hit, hits};
    if (const QfCollisionTree* tree = QfCollisionGeometryGetTree(geometry)) {
        // The range starts as the whole segment, 0 to 1. Whatever the box test leaves in t0 and t1
        // is passed on to the tree walk.
        float t0 = 0.0f, t1 = 1.0f;
        if (!QfCollisionShapeReachesBox(shape, tree->box, &t0, &t1)) return;
        QfCollisionTestTree(shape, mesh, tree, t0, t1, reporter);
        return;
    }
    QfCollisionTestAll(shape, mesh, geometry->numTriangles, reporter);
}

}  // namespace

QfGeometry* QfCollisionGeometryQuery(QfGeometry* geometry, QfCollisionPrimitive* primitive,
                                     QfCollisionCallback callback, void* data) {
    QfCollisionShape shape;
    // A primitive that cannot be made into a shape, such as an unknown type, ends the query with
    // no callback.
    if (!QfCollisionShapeFromPrimitive(primitive, &shape)) return geometry;
    Hits hits{primitive, callback, data};
    QueryGeometry(geometry, shape, &hits);
    return geometry;
}

QfAtomic* QfCollisionAtomicQuery(QfAtomic* atomic, QfCollisionPrimitive* primitive, QfCollisionCallback callback,
                                 void* data) {
    QfGeometry* geometry = atomic->geometry;
    // The type check runs before the conversion, so a box reports nothing here even though the
    // geometry query accepts boxes.
    if (!geometry || primitive->type == qfCOLLPRIMITIVEBOX) return atomic;
    QfCollisionShape world;
    if (!QfCollisionShapeFromPrimitive(primitive, &world)) return atomic;
    QfMatrix inverse;
    QfMatrixSetIdentity(&inverse);
    // The inverse stays the identity when there is no frame, so the primitive is used as given.
    if (QfFrame* frame = QfAtomicGetFrame(atomic)) QfMatrixInvert(&inverse, QfFrameGetWorldMatrix(frame));
    QfCollisionShape shape;
    if (world.type == qfCOLLPRIMITIVELINE) {
        QfVector3 start, end;
        // The end points come straight from the caller's primitive, not from the converted world
        // shape.
        QfVector3TransformPoint(&start, &primitive->shape.line.start, &inverse);
        QfVector3TransformPoint(&end, &primitive->shape.line.end, &inverse);
        QfCollisionShapeLine(&shape, start, end);
    } else {
        QfSphere sphere;
        QfVector3TransformPoint(&sphere.center, &world.sphere.center, &inverse);
        // The radius is scaled by the length of the inverse's at row, which is the inverse scale
        // along that axis.
        sphere.radius = world.sphere.radius * QfVector3Length(&inverse.at);
        QfCollisionShapeSphere(&shape, sphere);
    }
    Hits hits{primitive, callback, data};
    // With a single morph target this is the geometry query itself, tree included.
    if (geometry->numMorphTargets < 2) {
        QueryGeometry(geometry, shape, &hits);
        return atomic;
    }
    const QfInterpolator& in = atomic->interpolator;
    if (in.startMorphTarget < 0 || in.startMorphTarget >= geometry->numMorphTargets || in.endMorphTarget < 0 ||
        in.endMorphTarget >= geometry->numMorphTargets) {
        QfErrorRecord(qfCOLLISIONPLUGINID, QfErrorMakeCode(qfERRBADARGUMENT, "Atomic interpolates morph target %d of %d",
                                                           static_cast<int>(in.endMorphTarget), geometry->numMorphTargets));
        return atomic;
    }
    const QfVector3* start = geometry->morphTarget[in.startMorphTarget].verts;
    const QfVector3* end = geometry->morphTarget[in.endMorphTarget].verts;
    if (!start || !end || !geometry->triangles) return atomic;
    const bool same = in.startMorphTarget == in.endMorphTarget;
    // Equal start and end targets pass no second position array. Otherwise the blend is position *
    // recipTime; for example, position 0.25 and recipTime 2 give 0.5. Every triangle is tested
    // here, and the tree is never used.
    const QfCollisionMesh mesh{start, same ? nullptr : end, in.position * in.recipTime, geometry->triangles};
    QfCollisionTestAll(shape, mesh, geometry->numTriangles, QfCollisionReporter{Hit, &hits});
    return atomic;
}
