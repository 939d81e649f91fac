// Collision queries over a BSP world: the plane sectors are walked as tree
// splits are (lines carry their interval, boxes and spheres their query
// box), and every world sector reached that has a collision tree is walked
// through it.
#include "graphics/core/engine/error.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/collision/collision_query.h"
#include "graphics/plugins/collision/collision_walk.h"
#include "graphics/plugins/world/world.h"

namespace {

struct WorldHits {
    QfCollisionPrimitive* primitive;
    QfCollisionWorldCallback callback;
    void* data;
    // Set by Sector before each tree walk, so the callback receives the sector whose triangles it
    // is given.
    QfWorldSector* sector;
};

bool Hit(void* data, QfCollisionTriangle* record, float distance) {
    auto* hits = static_cast<WorldHits*>(data);
    // A null answer from the callback stops the whole query.
    return hits->callback(hits->primitive, hits->sector, record, distance, hits->data) != nullptr;
}

bool StackFull() {
    QfErrorRecord(qfCOLLISIONPLUGINID,
                  QfErrorMakeCode(qfERRBADARGUMENT, "World deeper than the %d pending sectors of a query", qfCOLLTREESTACK));
    // Returning false ends the walk as a callback stop would, so pending sectors are left
    // unvisited.
    return false;
}

bool Sector(const QfCollisionShape& shape, QfWorldSector* sector, float t0, float t1, WorldHits* hits) {
    const QfCollisionTree* tree = QfCollisionWorldSectorGetTree(sector);
    // Sectors of native worlds keep no positions here to test.
    if (!tree || !sector->vertices || !sector->triangles) return true;
    // A sphere farther than its radius from this tree's box cannot hit anything in it, so the tree
    // walk is skipped.
    if (shape.type == qfCOLLPRIMITIVESPHERE &&
        QfCollisionBoxDistanceSquared(tree->box, shape.sphere.center) > shape.sphere.radius * shape.sphere.radius) {
        return true;
    }
    hits->sector = sector;
    // No end array, so positions are used as stored and factor is ignored.
    const QfCollisionMesh mesh{sector->vertices, nullptr, 0.0f, sector->triangles};
    return QfCollisionTestTree(shape, mesh, tree, t0, t1, QfCollisionReporter{Hit, hits});
}

bool WalkLine(const QfCollisionShape& shape, const QfWorld* world, WorldHits* hits) {
    // Steered with the slack of triangles as large as the world; each
    // sector's tree is walked with its own.
    const QfCollisionShape steer = QfCollisionLineWithin(shape, world->boundingBox);
    struct Pending {
        QfSector* sector;
        float t0, t1;
    } stack[qfCOLLTREESTACK];
    int32_t depth = 0;
    // The whole segment from start to end is t in [0, 1].
    stack[depth++] = {world->rootSector, 0.0f, 1.0f};
    while (depth > 0) {
        Pending top = stack[--depth];
        while (!QfSectorIsAtomic(top.sector)) {
            const auto* plane = reinterpret_cast<const QfPlaneSector*>(top.sector);
            const QfCollisionLineStep step =
                QfCollisionLineThroughSplit(steer, plane->type, plane->leftValue, plane->rightValue, top.t0, top.t1);
            QfSector* first = step.firstLeft ? plane->leftSubTree : plane->rightSubTree;
            QfSector* second = step.firstLeft ? plane->rightSubTree : plane->leftSubTree;
            if (step.sides == 2) {
                if (depth >= qfCOLLTREESTACK) return StackFull();
                stack[depth++] = {second, step.secondT0, step.secondT1};
                top = {first, step.firstT0, step.firstT1};
            } else {
                top = {first, top.t0, top.t1};
            }
        }
        // An atomic sector is a world sector and is walked with the part of the segment that
        // reaches it.
        if (!Sector(shape, reinterpret_cast<QfWorldSector*>(top.sector), top.t0, top.t1, hits)) return false;
    }
    return true;
}

bool WalkBox(const QfCollisionShape& shape, QfSector* root, WorldHits* hits) {
    QfSector* stack[qfCOLLTREESTACK];
    int32_t depth = 0;
    stack[depth++] = root;
    while (depth > 0) {
        QfSector* top = stack[--depth];
        while (!QfSectorIsAtomic(top)) {
            const auto* plane = reinterpret_cast<const QfPlaneSector*>(top);
            // The left side lies below rightValue and the right side above leftValue. For example,
            // with leftValue 5 and rightValue 3, a box spanning [0,2] goes left, [2,4] goes to
            // both, and [6,8] goes right.
            if (QfCollisionAxis(shape.outer.maximum, plane->type) < plane->rightValue) {
                top = plane->leftSubTree;
                continue;
            }
            if (QfCollisionAxis(shape.outer.minimum, plane->type) <= plane->leftValue) {
                // Both sides: the left first, the right waits.
                if (depth >= qfCOLLTREESTACK) return StackFull();
                stack[depth++] = plane->rightSubTree;
                top = plane->leftSubTree;
                continue;
            }
            top = plane->rightSubTree;
        }
        // The interval is unused for boxes and spheres.
        if (!Sector(shape, reinterpret_cast<QfWorldSector*>(top), 0.0f, 1.0f, hits)) return false;
    }
    return true;
}

}  // namespace

bool QfCollisionShapeFromPrimitive(const QfCollisionPrimitive* primitive, QfCollisionShape* shape) {
    switch (primitive->type) {
        case qfCOLLPRIMITIVELINE:
            QfCollisionShapeLine(shape, primitive->shape.line.start, primitive->shape.line.end);
            return true;
        case qfCOLLPRIMITIVESPHERE:
            QfCollisionShapeSphere(shape, primitive->shape.sphere);
            return true;
        case qfCOLLPRIMITIVEBOX:
            QfCollisionShapeBox(shape, primitive->shape.box);
            return true;
        case qfCOLLPRIMITIVEATOMIC:
            // An atomic is queried as a sphere query with its world bounding sphere.
            QfCollisionShapeSphere(shape, *QfAtomicGetWorldBoundingSphere(primitive->shape.atomic));
            return true;
        default:
            shape->type = 0;
            return false;
    }
}

QfWorld* QfCollisionWorldQuery(QfWorld* world, QfCollisionPrimitive* primitive, QfCollisionWorldCallback callback,
                               void* data) {
    QfCollisionShape shape;
    // Unknown primitive types and worlds without a root sector find nothing.
    if (!QfCollisionShapeFromPrimitive(primitive, &shape) || !world->rootSector) return world;
    WorldHits hits{primitive, callback, data, nullptr};
    if (shape.type == qfCOLLPRIMITIVELINE) {
        // Whether the walk finished, was stopped, or ran out of stack is not passed back; the
        // world is returned in every case.
        WalkLine(shape, world, &hits);
    } else {
        WalkBox(shape, world->rootSector, &hits);
    }
    return world;
}
