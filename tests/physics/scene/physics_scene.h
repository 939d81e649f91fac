// A physics world for the pipeline tests and the scenario harness: a
// context stepped only through the pipeline, bodies (boxes and spheres,
// each placed by a matrix the scene owns), static volumes (planes, boxes)
// and readers of the bodies' state. Up is +z; gravity is set by the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "physics/context/context.h"
#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "physics/context/obj.h"
#include "physics/pipeline/pipeline.h"
#include "physics/pipeline/pipeline_step.h"
#include "physics/utils/aligned_memory.h"
#include "physics/volume/volume_box.h"
#include "physics/volume/volume_plane.h"
#include "physics/volume/volume_sphere.h"
#include "physics/volume/volume_trilist.h"
#include "tests/physics/reference_frames.h"
#include "tests/physics/physics_test_engine.h"

namespace physics_scene {

// The unturned frame at pos.
inline QfMatrix Placed(QfVector3 pos) { return qfptest::FrameOfQuaternion(0.0f, 0.0f, 0.0f, 1.0f, pos); }

// The frame turned by angle about the y axis (a slope rising along +x
// for a positive angle seen from above is turned by -angle).
inline QfMatrix TurnedAboutY(QfVector3 pos, float angle) {
    QfMatrix m = Placed(pos);
    const float c = std::cos(angle), s = std::sin(angle);
    m.right = {c, 0.0f, -s};
    m.at = {s, 0.0f, c};
    return m;
}

struct Material {
    float friction = 0.5f;
    float restitution = 0.0f;
};

// Triangles of world geometry, each counter-clockwise seen from the side it
// blocks (its normal is unit((b - a) x (c - a))).
using Triangle = std::array<QfVector3, 3>;
using Triangles = std::vector<Triangle>;

// The two triangles of the rectangle from corner at along u and v (normal
// along u x v); with twins, each also facing the other way, as the game
// stores its invisible walls so that both sides block.
inline void AddRectangle(Triangles* out, QfVector3 at, QfVector3 u, QfVector3 v, bool twins = false) {
    const auto add = [](QfVector3 a, QfVector3 b) { return QfVector3{a.x + b.x, a.y + b.y, a.z + b.z}; };
    const QfVector3 b = add(at, u), c = add(add(at, u), v), d = add(at, v);
    out->push_back({at, b, c});
    if (twins) out->push_back({c, b, at});
    out->push_back({at, c, d});
    if (twins) out->push_back({d, c, at});
}

// The callback of a triangle list with no graphics source: hands out the
// triangles (a Triangles the test owns, the volume's source) whose bounds
// meet the query box.
inline QfpVolume* GivenTriangles(QfpVolume* volume, const QfMatrix*, const QfpBoundingBox* box, void*,
                                 QfpTriangleList* list) {
    list->count = 0;
    list->mode = qfpTRILISTMODEQUERY;
    const auto* triangles = static_cast<const Triangles*>(volume->shape.trilist.source);
    for (std::size_t i = 0; i < triangles->size(); ++i) {
        const Triangle& t = (*triangles)[i];
        const auto outside = [&](float QfVector3::*axis) {
            const float lo = std::min({t[0].*axis, t[1].*axis, t[2].*axis});
            const float hi = std::max({t[0].*axis, t[1].*axis, t[2].*axis});
            return lo > box->upper.*axis || hi < box->lower.*axis;
        };
        if (outside(&QfVector3::x) || outside(&QfVector3::y) || outside(&QfVector3::z)) continue;
        const QfVector3 e1{t[1].x - t[0].x, t[1].y - t[0].y, t[1].z - t[0].z};
        const QfVector3 e2{t[2].x - t[0].x, t[2].y - t[0].y, t[2].z - t[0].z};
        QfVector3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = {n.x / length, n.y / length, n.z / length};
        if (!QfpTriangleListAppend(list, &t[0], &t[1], &t[2], &n, triangles, static_cast<std::int32_t>(i))) break;
    }
    return volume;
}

// The same triangles two-sided, with every edge real (edge flags 14), as
// the game hands its collision triangles to the physics world.
inline QfpVolume* GivenTwoSidedTriangles(QfpVolume* volume, const QfMatrix* frame, const QfpBoundingBox* box,
                                         void* data, QfpTriangleList* list) {
    GivenTriangles(volume, frame, box, data, list);
    for (std::int32_t i = 0; i < list->count; ++i) list->triangles[i].edgeFlags = 14;
    return volume;
}

class Scene : public qfptest::PhysicsEngineTest {
protected:
    void SetUp() override {
        qfptest::PhysicsEngineTest::SetUp();
        ResetBodyType();
        QfpContextSettingsInit(&settings_);
        ASSERT_NE(QfpBodyObjReserve(&settings_, 64, 64), nullptr);
        settings_.words[qfpSETTINGSSTATICS] = 10;
        settings_.words[qfpSETTINGSCONTACTS] = 400;
        settings_.words[qfpSETTINGSPAIRS] = 400;
    }
    void TearDown() override {
        Release();
        qfptest::PhysicsEngineTest::TearDown();
        ResetBodyType();
    }
    static void ResetBodyType() {
        QfpObjType* type = QfpBodyObjGetType();
        type->activeLimit = -1;
        type->activeCount = 0;
    }
    void Release() {
        if (context_ != nullptr) {
            for (QfpBodyObj* b : bodies_) {
                if (b->object.manager != nullptr) QfpMgrRemoveObject(context_->manager, &b->object);
            }
            QfpContextDestroy(context_);
            context_ = nullptr;
        }
        for (QfpBodyObj* b : bodies_) {
            b->object.parts[0].frame = nullptr;
            QfpBodyObjDestroy(b);
        }
        bodies_.clear();
        frames_.clear();
        for (QfpVolume* v : statics_) QfpMemAlignedFree(v);
        statics_.clear();
    }
    // The context with gravity (0, 0, -g).
    QfpContext* Make(float g = 10.0f) {
        const QfpBoundingBox world{{1000, 1000, 1000}, 0, {-1000, -1000, -1000}, 0};
        context_ = QfpContextCreate(&settings_, 1.0f, &world);
        if (context_ != nullptr) {
            const QfVector3 gravity{0.0f, 0.0f, -g};
            QfpPipelineSetGravity(context_->pipeline, &gravity);
        }
        return context_;
    }
    QfpPipeline* Pipeline() { return context_->pipeline; }
    QfpMgr* Manager() { return context_->manager; }

    QfpBodyObj* AddBody(QfpBodyDef* def, const QfMatrix& frame, std::uint32_t addFlags) {
        QfpBodyObj* body = QfpBodyObjCreate(def);
        QfpBodyDefRelease(def);
        if (body == nullptr) return nullptr;
        frames_.push_back(std::make_unique<QfMatrix>(frame));
        body->object.parts[0].frame = frames_.back().get();
        bodies_.push_back(body);
        EXPECT_NE(QfpMgrAddObject(context_->manager, &body->object, -1, addFlags), nullptr);
        return body;
    }
    static constexpr std::uint32_t kAwake = qfpMGRADDAWAKE | qfpMGRADDMAYACTIVATE | qfpMGRADDACTIVATE;

    QfpBodyObj* Box(QfVector3 half, const QfMatrix& frame, float mass, Material mat = {},
                    std::uint32_t addFlags = kAwake) {
        QfpBodyDef* def = QfpBodyDefCreate();
        if (def == nullptr) return nullptr;
        QfpBoxInit(def->partDef.volume, &half);
        def->partDef.volume->friction = mat.friction;
        def->partDef.volume->restitution = mat.restitution;
        QfpPartDefSetMass(&def->partDef, mass, 1);
        return AddBody(def, frame, addFlags);
    }
    QfpBodyObj* Sphere(float radius, QfVector3 pos, float mass, Material mat = {}, std::uint32_t addFlags = kAwake) {
        QfpBodyDef* def = QfpBodyDefCreate();
        if (def == nullptr) return nullptr;
        QfpSphereInit(def->partDef.volume, radius);
        def->partDef.volume->friction = mat.friction;
        def->partDef.volume->restitution = mat.restitution;
        QfpPartDefSetMass(&def->partDef, mass, 1);
        return AddBody(def, Placed(pos), addFlags);
    }
    QfpVolume* NewStatic() {
        auto* v = static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume), 16, qfpMEMHINTOBJECT));
        statics_.push_back(v);
        return v;
    }
    // The half space below frame's z = 0 as world geometry.
    QfpVolume* Ground(const QfMatrix& frame, Material mat = {}) {
        QfpVolume* v = NewStatic();
        QfpVolumeInit(v, &QfpPlaneClass);
        v->frame = frame;
        v->friction = mat.friction;
        v->restitution = mat.restitution;
        EXPECT_NE(QfpContextAddStaticVolume(context_, v, nullptr), nullptr);
        return v;
    }
    QfpVolume* Floor(float z = 0.0f, Material mat = {}) { return Ground(Placed({0, 0, z}), mat); }
    QfpVolume* StaticBox(QfVector3 half, QfVector3 pos, Material mat = {}) {
        QfpVolume* v = NewStatic();
        QfpBoxInit(v, &half);
        v->frame = Placed(pos);
        v->friction = mat.friction;
        v->restitution = mat.restitution;
        EXPECT_NE(QfpContextAddStaticVolume(context_, v, nullptr), nullptr);
        return v;
    }

    // World geometry as the game gives its level: a triangle list with no
    // graphics source whose callback hands out the given triangles (they
    // must outlive the world).
    QfpVolume* TriangleList(const Triangles* triangles, Material mat = {}, bool twoSided = false) {
        QfpVolume* v = QfpTrilistCreate(triangles, qfpTRILISTNONE);
        if (v == nullptr) return nullptr;
        statics_.push_back(v);
        QfpTrilistSetTriangleCallback(v, twoSided ? GivenTwoSidedTriangles : GivenTriangles);
        v->friction = mat.friction;
        v->restitution = mat.restitution;
        EXPECT_NE(QfpContextAddStaticVolume(context_, v, nullptr), nullptr);
        return v;
    }

    void Step(float dt, std::int32_t steps = 1) {
        for (std::int32_t i = 0; i < steps; ++i) QfpPipelineStep(context_->pipeline, dt);
    }

    // State of a body's rigid body (null while inactive: the part frame).
    static QfpDyn* Dyn(QfpBodyObj* b) { return b->object.parts[0].dyn; }
    QfpDynArrays& Arrays() { return context_->manager->dynArrays; }
    QfVector3 Position(QfpBodyObj* b) {
        QfpDyn* d = Dyn(b);
        return d != nullptr ? Arrays().frame.data[d->index].pos : b->object.parts[0].frame->pos;
    }
    QfVector3 Velocity(QfpBodyObj* b) {
        QfpDyn* d = Dyn(b);
        return d != nullptr ? Arrays().velocity.data[d->index].linear.v : QfVector3{0, 0, 0};
    }
    QfVector3 Spin(QfpBodyObj* b) {
        QfpDyn* d = Dyn(b);
        return d != nullptr ? Arrays().velocity.data[d->index].angular.v : QfVector3{0, 0, 0};
    }
    void SetVelocity(QfpBodyObj* b, QfVector3 v) { Arrays().velocity.data[Dyn(b)->index].linear.v = v; }
    // Moves a body by hand between steps, as the game places one: its part
    // frame, then the rigid body, the far field and the awake set from it.
    void Place(QfpBodyObj* b, QfVector3 pos) {
        b->object.parts[0].frame->pos = pos;
        QfpObjSyncPartFromFrame(&b->object, 0);
        QfpBodyObjUpdateBounds(b);
        QfpMgrSetObjectAwake(context_->manager, &b->object, 1);
    }
    bool Awake(QfpBodyObj* b) { return QfpMgrIsObjectAwake(context_->manager, &b->object); }

    QfpContextSettings settings_{};
    QfpContext* context_ = nullptr;
    std::vector<QfpBodyObj*> bodies_;
    std::vector<std::unique_ptr<QfMatrix>> frames_;
    std::vector<QfpVolume*> statics_;
};

inline float Length(QfVector3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Whole steps of dt in the given time.
inline std::int32_t StepsIn(float seconds, float dt) { return static_cast<std::int32_t>(std::lround(seconds / dt)); }

}  // namespace physics_scene
