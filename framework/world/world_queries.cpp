// The game world's geometric questions: segments, thick segments and
// spheres against the loaded worlds, the dynamic collision shapes and the
// collidable models, and the dynamic triangles handed to the physics world.
#include <cmath>

#include "framework/collision/collision_shape.h"
#include "framework/geometry/geometry_helpers.h"
#include "framework/models/model.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector_ops.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/collision/collision_query.h"

namespace {

constexpr float kNoFraction = 100000.0f;
constexpr std::uint32_t kPhysicsTriangleFlags = 14;

// The state of one segment query.
struct SegmentSearch {
    bool best;  // track the nearest hit; otherwise stop at the first
    bool hit = false;
    bool onModel = false;  // the current geometry belongs to a model
    bool bestOnModel = false;
    CModel* model = nullptr;  // the model being queried
    CModel* hitModel = nullptr;
    float fraction = kNoFraction;
    QfVector3 normal{};
};

QfCollisionPrimitive* SegmentHit(QfCollisionPrimitive* primitive, QfCollisionTriangle* triangle, float distance,
                                 void* data) {
    auto* search = static_cast<SegmentSearch*>(data);
    search->hit = true;
    if (!search->best) {
        if (search->hitModel == nullptr && search->onModel) search->hitModel = search->model;
        return nullptr;
    }
    if (distance < search->fraction) {
        search->fraction = distance;
        search->normal = triangle->normal;
        search->hitModel = search->onModel ? search->model : nullptr;
    }
    return primitive;
}

QfCollisionPrimitive* SegmentWorldHit(QfCollisionPrimitive* primitive, QfWorldSector*, QfCollisionTriangle* triangle,
                                      float distance, void* data) {
    return SegmentHit(primitive, triangle, distance, data);
}

// The state of one sphere query.
struct SphereSearch {
    QfVector3 centre;
    CSphereContact* contact;
};

QfCollisionPrimitive* SphereHit(QfCollisionPrimitive* primitive, QfCollisionTriangle* triangle, float, void* data) {
    auto* search = static_cast<SphereSearch*>(data);
    const QfVector3 a = *triangle->vertices[0], b = *triangle->vertices[1], c = *triangle->vertices[2];
    QfVector3 point = search->centre;
    const float distance = std::sqrt(ClosestPointOnTriangle(&a, &b, &c, &triangle->normal, &point));
    CSphereContact* contact = search->contact;
    const bool take = !contact->m_Hit || distance < contact->m_Distance ||
                      (distance == contact->m_Distance && triangle->normal.y > contact->m_Normal.y);
    if (take) {
        contact->m_Hit = 1;
        contact->m_Distance = distance;
        contact->m_Normal = triangle->normal;
        contact->m_Point = point;
        contact->m_Vertices[0] = a;
        contact->m_Vertices[1] = b;
        contact->m_Vertices[2] = c;
    }
    return primitive;
}

QfCollisionPrimitive* SphereWorldHit(QfCollisionPrimitive* primitive, QfWorldSector*, QfCollisionTriangle* triangle,
                                     float distance, void* data) {
    return SphereHit(primitive, triangle, distance, data);
}

// Every atomic's geometry of a clump, queried with the primitive.
struct ClumpQuery {
    QfCollisionPrimitive* primitive;
    QfCollisionCallback callback;
    void* data;
    int* geometries;
};

QfAtomic* QueryAtomic(QfAtomic* atomic, void* data) {
    auto* query = static_cast<ClumpQuery*>(data);
    if (QfGeometry* geometry = QfAtomicGetGeometry(atomic)) {
        ++*query->geometries;
        QfCollisionGeometryQuery(geometry, query->primitive, query->callback, query->data);
    }
    return atomic;
}

// The inverse of the model's frame, or false when it has none.
bool ModelSpace(const CModel* model, QfMatrix* inverse) {
    QfFrame* frame = model->GetFrame();
    if (frame == nullptr) return false;
    QfMatrixInvert(inverse, QfFrameGetMatrix(frame));
    return true;
}

}  // namespace

bool CGameWorld::IntersectSegment(const QfVector3& start, const QfVector3& end, bool skipShapes, float* fraction,
                                  QfVector3* normal, CModel** model) {
    if (model != nullptr) *model = nullptr;
    // A segment of no length never hits: the AI takes such a test as free.
    if (start.x == end.x && start.y == end.y && start.z == end.z) return false;
    SegmentSearch search;
    // Whoever asks where the segment hits gets the nearest hit: a caller
    // asking for the fraction alone (the weapon) must not get the first
    // triangle found, which may lie behind a nearer wall.
    search.best = fraction != nullptr || normal != nullptr;
    QfCollisionPrimitive line{};
    line.type = qfCOLLPRIMITIVELINE;
    line.shape.line = QfLine{start, end};
    for (int i = 0; i < m_WorldCount; ++i) QfCollisionWorldQuery(m_Worlds[i], &line, SegmentWorldHit, &search);
    if (!skipShapes) {
        for (int i = 0; i < m_CollisionPlaneCount; ++i) {
            if (QfGeometry* g = m_CollisionPlanes[i]->GetGeometry()) QfCollisionGeometryQuery(g, &line, SegmentHit, &search);
        }
        for (int i = 0; i < m_CollisionTriangleCount; ++i) {
            if (QfGeometry* g = m_CollisionTriangles[i]->GetGeometry()) {
                QfCollisionGeometryQuery(g, &line, SegmentHit, &search);
            }
        }
    }
    search.onModel = true;
    for (int i = 0; i < m_ModelCount; ++i) {
        CModel* m = m_Models[i];
        if (m == nullptr) continue;
        ++m_ModelsVisited;
        QfMatrix inverse;
        if (m->m_RayTestTarget == 0 || m->GetClump() == nullptr || !ModelSpace(m, &inverse)) continue;
        // The fraction along the segment is the same in the model's space.
        QfCollisionPrimitive local{};
        local.type = qfCOLLPRIMITIVELINE;
        QfVector3TransformPoint(&local.shape.line.start, &start, &inverse);
        QfVector3TransformPoint(&local.shape.line.end, &end, &inverse);
        search.model = m;
        ClumpQuery query{&local, SegmentHit, &search, &m_GeometriesTested};
        QfClumpForEachAtomic(m->GetClump(), QueryAtomic, &query);
    }
    if (fraction != nullptr) *fraction = search.fraction;
    if (normal != nullptr) *normal = search.normal;
    if (model != nullptr) *model = search.hitModel;
    return search.hit;
}

bool CGameWorld::IntersectThickSegment(const QfVector3& start, const QfVector3& end, float radius, bool skipShapes) {
    const QfVector3 delta = QfV3Sub(end, start);
    // No direction: no tube around it (and the segments would have no length).
    if (!(QfV3Dot(delta, delta) > 0.0f)) return false;
    const QfVector3 d = UnitVector(delta);
    QfVector3 p{d.z, 0.0f, -d.x};
    // A vertical segment has no horizontal normal: take the x axis, so that
    // the samples still ring the centre line.
    if (!(QfV3Dot(p, p) > 0.0f)) p = QfVector3{1.0f, 0.0f, 0.0f};
    p = UnitVector(p);
    const QfVector3 s = QfV3Scale(UnitVector(QfV3Cross(p, d)), radius);
    p = QfV3Scale(p, radius);
    const float angleStep = 6.283184f / m_ThickSegmentAngles;
    const int rings = static_cast<int>(m_ThickSegmentRings);
    const int angles = static_cast<int>(m_ThickSegmentAngles);
    for (int k = 1; k <= rings; ++k) {
        const float m = static_cast<float>(k) / m_ThickSegmentRings;
        for (int j = 0; j < angles; ++j) {
            const float a = static_cast<float>(j) * angleStep;
            const QfVector3 offset = QfV3Scale(QfV3Add(QfV3Scale(s, std::sin(a)), QfV3Scale(p, std::cos(a))), m);
            if (IntersectSegment(QfV3Add(start, offset), QfV3Add(end, offset), skipShapes)) return true;
        }
    }
    return false;
}

bool CGameWorld::IntersectSphere(float x, float y, float z, float radius, CSphereContact* contact) {
    *contact = CSphereContact{};
    m_ModelsVisited = m_ModelsNear = m_GeometriesTested = 0;
    // A sphere of no size touches nothing (the engine's sphere test divides
    // by the radius).
    if (!(radius > 0.0f)) return false;
    SphereSearch search{{x, y, z}, contact};
    QfCollisionPrimitive sphere{};
    sphere.type = qfCOLLPRIMITIVESPHERE;
    sphere.shape.sphere = QfSphere{{x, y, z}, radius};
    for (int i = 0; i < m_WorldCount; ++i) QfCollisionWorldQuery(m_Worlds[i], &sphere, SphereWorldHit, &search);
    for (int i = 0; i < m_CollisionPlaneCount; ++i) {
        if (QfGeometry* g = m_CollisionPlanes[i]->GetGeometry()) QfCollisionGeometryQuery(g, &sphere, SphereHit, &search);
    }
    for (int i = 0; i < m_CollisionTriangleCount; ++i) {
        const CCollisionTriangle* t = m_CollisionTriangles[i];
        if (t->m_NoPhysics) continue;
        if (QfGeometry* g = t->GetGeometry()) QfCollisionGeometryQuery(g, &sphere, SphereHit, &search);
    }
    for (int i = 0; i < m_ModelCount; ++i) {
        CModel* m = m_Models[i];
        if (m == nullptr) continue;
        ++m_ModelsVisited;
        if (m->m_RayTestTarget == 0 || m->GetClump() == nullptr) continue;
        const QfSphere* bounds = m->GetBoundingSphere();
        if (bounds == nullptr) continue;
        const QfVector3 away = QfV3Sub(bounds->center, search.centre);
        if (!(std::sqrt(QfV3Dot(away, away)) < bounds->radius * m_WorldScale * 4.0f)) continue;
        QfMatrix inverse;
        if (!ModelSpace(m, &inverse)) continue;
        ++m_ModelsNear;
        QfCollisionPrimitive local = sphere;
        QfVector3TransformPoint(&local.shape.sphere.center, &search.centre, &inverse);
        SphereSearch inModel{local.shape.sphere.center, contact};
        ClumpQuery query{&local, SphereHit, &inModel, &m_GeometriesTested};
        QfClumpForEachAtomic(m->GetClump(), QueryAtomic, &query);
    }
    return contact->m_Hit != 0;
}

QfpVolume* CGameWorld::GetCollisionTriangles(QfpVolume* volume, const QfMatrix*, const QfpBoundingBox*, void*,
                                             QfpTriangleList* list) {
    CGameWorld* world = gCollisionWorld;
    if (world == nullptr || list == nullptr) return volume;
    for (int i = 0; i < world->m_CollisionTriangleCount && list->count < list->capacity; ++i) {
        const CCollisionTriangle* t = world->m_CollisionTriangles[i];
        if (t->m_NoPhysics) continue;
        const QfVector3& a = t->m_Corners[0];
        const QfVector3& b = t->m_Corners[1];
        const QfVector3& c = t->m_Corners[2];
        const QfVector3 n = UnitVector(QfV3Cross(QfV3Sub(b, a), QfV3Sub(c, a)));
        if (!QfpTriangleListAppend(list, &a, &b, &c, &n, nullptr, 0)) break;
        list->triangles[list->count - 1].edgeFlags = kPhysicsTriangleFlags;
    }
    return volume;
}
