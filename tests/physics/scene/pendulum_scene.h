// A scene that hangs a pendulum from a fixed pivot at the origin: a 1 kg
// ball on a massless rod of length L, let go at an angle from straight down
// (-z) in the x-z plane, undamped and kept awake, on a ball joint or on a
// hinge free about the world's y axis. The scene removes and destroys the
// joint at the end.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "physics/context/joint.h"
#include "physics/volume/volume_null.h"
#include "tests/physics/scene/physics_scene.h"

namespace physics_scene {

class PendulumScene : public Scene {
protected:
    void TearDown() override {
        if (joint_ != nullptr && QfpMgrRemoveJoint(Manager(), joint_) != nullptr) QfpJointDestroy(joint_);
        joint_ = nullptr;
        Scene::TearDown();
    }
    // The bob (radius r) at rest at the given angle; the joint is in joint_
    // (both null when either could not be made). Needs a world with room
    // for a joint.
    QfpBodyObj* Pendulum(float L, float angle, float r, bool hinge) {
        QfpNullInit(&anchor_);
        anchor_.frame = Placed({0, 0, 0});
        QfpBodyObj* bob = Sphere(r, {L * std::sin(angle), 0, -L * std::cos(angle)}, 1.0f);
        if (bob == nullptr) return nullptr;
        bob->object.flags &= ~qfpOBJMAYREST;
        Dyn(bob)->linearDamping = 0.0f;
        Dyn(bob)->angularDamping = 0.0f;
        QfpJointDef* def = QfpJointDefCreate();
        if (def == nullptr) return nullptr;
        const QfVector3 pivotInBob{-L * std::sin(angle), 0, L * std::cos(angle)}, pivot{0, 0, 0};
        QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 0), &pivotInBob);
        QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 1), &pivot);
        if (hinge) {
            // Free about the frames' x axes, turned onto the world's y axis.
            const float h = std::numbers::sqrt2_v<float> / 2;
            const QfQuat turn{0.0f, 0.0f, h, h};
            QfpJointAttachmentSetOrientation(QfpJointDefGetAttachment(def, 0), &turn);
            QfpJointAttachmentSetOrientation(QfpJointDefGetAttachment(def, 1), &turn);
            QfpJointDefSetAxisMask(def, qfpJOINTHINGE);
        }
        const QfpRef toBob{&bob->object, 0}, toAnchor{&anchor_, qfpREFSTATIC};
        joint_ = QfpJointCreate(Manager(), def, &toAnchor, &toBob);
        QfpJointDefRelease(def);
        if (joint_ == nullptr) return nullptr;
        if (QfpMgrAddJoint(Manager(), joint_, -1) == nullptr) {
            QfpJointDestroy(joint_);
            joint_ = nullptr;
            return nullptr;
        }
        return bob;
    }

    QfpJoint* joint_ = nullptr;
    alignas(16) QfpVolume anchor_{};
};

} // namespace physics_scene
