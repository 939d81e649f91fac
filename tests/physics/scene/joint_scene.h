// The scenario harness for joined bodies and the game's own set-ups: a scene
// with the game's y-up gravity, floors facing +y, null anchors, joints the
// scene removes and destroys at the end, and readers of where a body point
// is and how a body is turned. Every scenario runs at the game's three step
// lengths (the test parameter).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/context/joint.h"
#include "physics/volume/volume_null.h"
#include "tests/physics/scene/physics_scene.h"

namespace joint_scene {

// The game's step lengths: one frame at 60 Hz, and the two ends of the
// frame-time clamp.
inline const auto kStepLengths = ::testing::Values(1.0f / 60, 0.01f, 1.0f / 30);

// The unturned frame at pos with its z axis turned to +y: a plane volume
// placed by it faces up in a y-up world.
inline QfMatrix FacingUp(QfVector3 pos) {
    QfMatrix m = physics_scene::Placed(pos);
    m.right = {1.0f, 0.0f, 0.0f};
    m.up = {0.0f, 0.0f, -1.0f};
    m.at = {0.0f, 1.0f, 0.0f};
    return m;
}

// p carried by m's rotation and position.
inline QfVector3 Apply(const QfMatrix& m, const QfVector3& p) {
    return {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
            p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
            p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}
inline QfVector3 Sub(QfVector3 a, QfVector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float Distance(QfVector3 a, QfVector3 b) { return physics_scene::Length(Sub(a, b)); }
inline bool Finite(QfVector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The scene's helpers without a test parameter, for tables of cases whose
// step length is one field among several.
class JointSceneBase : public physics_scene::Scene {
protected:
    void SetUp() override {
        Scene::SetUp();
        QfpContextSettingsSetNumJoints(&settings_, 16);
    }
    void TearDown() override {
        for (QfpJoint* j : joints_) {
            if (QfpMgrRemoveJoint(Manager(), j) != nullptr) QfpJointDestroy(j);
        }
        joints_.clear();
        for (QfpVolume* a : anchors_) QfpVolumeDestroy(a);
        anchors_.clear();
        Scene::TearDown();
    }

    // The context with the game's gravity (0, -g, 0).
    QfpContext* MakeYUp(float g = 10.0f) {
        if (Make(0.0f) == nullptr) return nullptr;
        const QfVector3 gravity{0.0f, -g, 0.0f};
        QfpPipelineSetGravity(Pipeline(), &gravity);
        return context_;
    }
    QfpVolume* FloorAt(float y, physics_scene::Material mat = {}) { return Ground(FacingUp({0, y, 0}), mat); }

    // A null volume at the origin, for joints anchored in the world.
    QfpVolume* Anchor() {
        QfpVolume* anchor = QfpNullCreate();
        if (anchor != nullptr) anchors_.push_back(anchor);
        return anchor;
    }
    static QfpRef RefOf(QfpBodyObj* b) { return {&b->object, 0}; }
    static QfpRef RefOf(QfpVolume* anchor) { return {anchor, qfpREFSTATIC}; }

    // A joint of def between end A and end B, entered into the world; the
    // creator's reference on def is released, as the game does.
    QfpJoint* Join(QfpJointDef* def, QfpRef endA, QfpRef endB) {
        QfpJoint* joint = QfpJointCreate(Manager(), def, &endB, &endA);
        QfpJointDefRelease(def);
        if (joint == nullptr) return nullptr;
        joints_.push_back(joint);
        EXPECT_EQ(QfpMgrAddJoint(Manager(), joint, -1), Manager());
        return joint;
    }

    // The game's soldier carrier: a sphere of radius 0.4 and mass 1 with a
    // scalar inertia, friction 1 and no bounce.
    static constexpr float kSoldierRadius = 0.4f;
    QfpBodyObj* Soldier(QfVector3 pos) {
        QfpBodyDef* def = QfpBodyDefCreate();
        if (def == nullptr) return nullptr;
        QfpSphereInit(def->partDef.volume, kSoldierRadius);
        def->partDef.volume->friction = 1.0f;
        def->partDef.volume->restitution = 0.0f;
        QfpPartDefSetMass(&def->partDef, 1.0f, 0);
        return AddBody(def, physics_scene::Placed(pos), kAwake);
    }

    // No sleeping and no damping: what the body does is the solver's alone.
    void Undamped(QfpBodyObj* b) {
        b->object.flags &= ~qfpOBJMAYREST;
        Dyn(b)->linearDamping = 0.0f;
        Dyn(b)->angularDamping = 0.0f;
    }
    // The body's frame (its part's frame while it is inactive).
    const QfMatrix& Frame(QfpBodyObj* b) {
        QfpDyn* d = Dyn(b);
        return d != nullptr ? Arrays().frame.data[d->index] : *b->object.parts[0].frame;
    }
    // Where the body's point p (in its own frame, centred at its centre of
    // mass) is in the world.
    QfVector3 PointOf(QfpBodyObj* b, QfVector3 p) { return Apply(Frame(b), p); }
    void SetSpin(QfpBodyObj* b, QfVector3 w) { Arrays().velocity.data[Dyn(b)->index].angular.v = w; }
    void AddTorque(QfpBodyObj* b, QfVector3 t) {
        QfVector3& acc = Arrays().forceTorque.data[Dyn(b)->index].angular.v;
        acc = {acc.x + t.x, acc.y + t.y, acc.z + t.z};
    }

    std::vector<QfpJoint*> joints_;
    std::vector<QfpVolume*> anchors_;
};

class JointScene : public JointSceneBase, public ::testing::WithParamInterface<float> {
protected:
    float Dt() const { return GetParam(); }
    std::int32_t Steps(float seconds) const { return static_cast<std::int32_t>(std::lround(seconds / Dt())); }
};

}  // namespace joint_scene
