// Ragdolls stepped through the whole pipeline: chains hung from a world
// anchor keep their joints together and hang at their length, a ragdoll
// dropped on a floor comes to rest with its joints within their limits, and
// a linked crate moves its atomic's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "physics/context/joint.h"
#include "physics/volume/volume_null.h"
#include "tests/physics/generic/ragdoll_maker.h"
#include "tests/physics/scene/physics_scene.h"

namespace ragdoll_step_test {

using qfptest::Ragdoll;
using qfptest::RagdollSpec;

constexpr float kStep = 1.0f / 60.0f;

QfVector3 Apply(const QfMatrix& m, const QfVector3& p) {
    return {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
            p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
            p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}
float Distance(const QfVector3& a, const QfVector3& b) {
    return physics_scene::Length({a.x - b.x, a.y - b.y, a.z - b.z});
}

// n links of length 1 hanging straight down from (0, 0, top). Link i joins
// link i + 1 at their ends.
RagdollSpec Chain(int n, float top) {
    RagdollSpec spec;
    const auto along = [&](float d) { return QfVector3{0.0f, 0.0f, top - d}; };
    for (int i = 0; i < n; ++i) spec.parts.push_back({along(0.5f + static_cast<float>(i)), {0.08f, 0.08f, 0.4f}, 1.0f});
    for (int i = 0; i + 1 < n; ++i) {
        spec.joints.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                               along(1.0f + static_cast<float>(i))});
    }
    return spec;
}

class RagdollStep : public physics_scene::Scene {
protected:
    void SetUp() override {
        Scene::SetUp();
        ResetTypes();
        QfpContextSettingsSetNumJoints(&settings_, 4);
        settings_.words[qfpSETTINGSJOINTS] += 16;  // the ragdolls' own joints
    }
    void TearDown() override {
        for (QfpJoint* j : anchors_) {
            QfpMgrRemoveJoint(Manager(), j);
            QfpJointDestroy(j);
        }
        for (QfpJointDef* d : anchorDefs_) QfpJointDefRelease(d);
        if (ragdoll_ != nullptr && ragdoll_->obj()->manager != nullptr) QfpMgrRemoveObject(Manager(), ragdoll_->obj());
        ragdoll_.reset();
        if (anchor_ != nullptr) QfpVolumeDestroy(anchor_);
        Scene::TearDown();
        ResetTypes();
    }
    static void ResetTypes() {
        QfpRagdollObjGetType()->activeLimit = -1;
        QfpRagdollObjGetType()->activeCount = 0;
    }
    Ragdoll& AddRagdoll(const RagdollSpec& spec) {
        ragdoll_ = std::make_unique<Ragdoll>(spec);
        EXPECT_NE(ragdoll_->object(), nullptr);
        EXPECT_EQ(QfpMgrAddObject(Manager(), ragdoll_->obj(), -1, kAwake), Manager());
        EXPECT_TRUE(QfpMgrIsObjectActive(Manager(), ragdoll_->obj()));
        return *ragdoll_;
    }
    // A ball joint holding part 0's point at the world anchor.
    void Anchor(Ragdoll& r, QfVector3 anchor) {
        if (anchor_ == nullptr) anchor_ = QfpNullCreate();
        QfpJointDef* def = QfpJointDefCreate();
        const QfVector3& p = r.node(0).pos;
        const QfVector3 inPart{anchor.x - p.x, anchor.y - p.y, anchor.z - p.z};
        QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 0), &inPart);
        QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 1), &anchor);
        const QfpRef world{anchor_, qfpREFSTATIC};
        const QfpRef part{r.obj(), 0};
        QfpJoint* joint = QfpJointCreate(Manager(), def, &world, &part);
        ASSERT_NE(joint, nullptr);
        ASSERT_EQ(QfpMgrAddJoint(Manager(), joint, -1), Manager());
        anchors_.push_back(joint);
        anchorDefs_.push_back(def);
    }
    // Sets every link moving along +x at speed times its depth below the
    // top, so the chain starts to swing about its anchor.
    void Push(Ragdoll& r, float speed) {
        for (int i = 0; i < r.obj()->partCount; ++i) {
            SetDynVelocity(r.obj()->parts[i].dyn, {speed * (static_cast<float>(i) + 0.5f), 0, 0});
        }
    }
    void SetDynVelocity(QfpDyn* dyn, QfVector3 v) { Arrays().velocity.data[dyn->index].linear.v = v; }
    // How far part 0's anchored point has moved off the anchor.
    float AnchorGap(Ragdoll& r) {
        const QfpJointDef* def = anchorDefs_[0];
        return Distance(Apply(r.node(0), def->attachments[0].position), def->attachments[1].position);
    }
    // The largest distance between the two attachment points of a joint of
    // the ragdoll's definition, each carried by its part's frame.
    float WorstGap(Ragdoll& r) {
        float worst = 0.0f;
        const QfpGenericDef* def = r.def();
        for (int j = 0; j < def->jointCount; ++j) {
            const QfVector3 inB = Apply(r.node(def->jointEnds[j][0]), def->jointDefs[j].attachments[1].position);
            const QfVector3 inA = Apply(r.node(def->jointEnds[j][1]), def->jointDefs[j].attachments[0].position);
            worst = std::fmax(worst, Distance(inA, inB));
        }
        return worst;
    }

    std::unique_ptr<Ragdoll> ragdoll_;
    QfpVolume* anchor_ = nullptr;
    std::vector<QfpJoint*> anchors_;
    std::vector<QfpJointDef*> anchorDefs_;
};

TEST_F(RagdollStep, AThreeLinkChainHangsFromItsAnchorWithoutSeparating) {
    ASSERT_NE(Make(), nullptr);
    Ragdoll& r = AddRagdoll(Chain(3, 10.0f));
    Anchor(r, {0, 0, 10});
    Push(r, 2.0f);
    float worst = 0.0f, anchorGap = 0.0f, swing = 0.0f;
    for (int i = 0; i < 300; ++i) {
        Step(kStep);
        worst = std::fmax(worst, WorstGap(r));
        anchorGap = std::fmax(anchorGap, AnchorGap(r));
        swing = std::fmax(swing, std::fabs(Apply(r.node(2), {0, 0, -0.5f}).x));
    }
    EXPECT_LT(worst, 0.05f);
    EXPECT_LT(anchorGap, 0.05f);
    EXPECT_GT(swing, 0.5f) << "the chain swung";
}

TEST_F(RagdollStep, ATenLinkChainSettlesBelowItsAnchorAtItsLength) {
    ASSERT_NE(Make(), nullptr);
    Ragdoll& r = AddRagdoll(Chain(10, 20.0f));
    // Damped links, so that the swing dies out within the test.
    for (int i = 0; i < 10; ++i) {
        QfpDyn* dyn = r.obj()->parts[i].dyn;
        dyn->linearDamping = 1.0f;
        dyn->angularDamping = 1.0f;
    }
    Anchor(r, {0, 0, 20});
    Push(r, 0.5f);
    float swing = 0.0f;
    for (int i = 0; i < 1500; ++i) {
        Step(kStep);
        swing = std::fmax(swing, std::fabs(Apply(r.node(9), {0, 0, -0.5f}).x));
    }
    EXPECT_GT(swing, 0.5f) << "the chain swung";
    const QfVector3 end = Apply(r.node(9), {0, 0, -0.5f});
    EXPECT_NEAR(end.x, 0.0f, 0.1f);
    EXPECT_NEAR(end.z, 10.0f, 0.1f) << "ten links of 1 below the anchor at 20";
    EXPECT_LT(WorstGap(r), 0.05f);
    EXPECT_LT(AnchorGap(r), 0.05f);
}

// The angle (radians) between two frames' rotations.
float RelativeAngle(const QfMatrix& a, const QfMatrix& b) {
    const auto dot = [](const QfVector3& u, const QfVector3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    const float trace = dot(a.right, b.right) + dot(a.up, b.up) + dot(a.at, b.at);
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, (trace - 1.0f) * 0.5f)));
}

TEST_F(RagdollStep, ARagdollDroppedAcrossABlockComesToRestWithItsJointsWithinTheirLimits) {
    ASSERT_NE(Make(), nullptr);
    Floor(0.0f);
    StaticBox({0.6f, 1.0f, 0.5f}, {0, 0, 0.5f});
    // Five links across the block; the outer ones would hang straight down
    // without the limits.
    RagdollSpec spec;
    for (int i = 0; i < 5; ++i) {
        spec.parts.push_back({{static_cast<float>(i - 2), 0, 1.5f}, {0.45f, 0.2f, 0.1f}, 1.0f});
    }
    for (std::uint16_t j = 0; j < 4; ++j) {
        spec.joints.push_back({j, static_cast<std::uint16_t>(j + 1), {static_cast<float>(j) - 1.5f, 0, 1.5f}});
    }
    Ragdoll& r = AddRagdoll(spec);
    constexpr float kLimit = 0.5f;  // radians each way
    for (int j = 0; j < 4; ++j) {
        QfpJointLimit* limit = QfpJointDefGetLimitA(&r.def()->jointDefs[j]);
        QfpJointLimitSetAxes(limit, qfpJOINTTWIST | qfpJOINTSWINGY | qfpJOINTSWINGZ);
        limit->twistCosine = limit->swingYCosine = limit->swingZCosine = std::cos(kLimit / 2.0f);
    }
    float worstAngle = 0.0f, worstGap = 0.0f;
    for (int i = 0; i < 300; ++i) {
        Step(kStep);
        for (int j = 0; j < 4; ++j) worstAngle = std::fmax(worstAngle, RelativeAngle(r.node(j), r.node(j + 1)));
        worstGap = std::fmax(worstGap, WorstGap(r));
    }
    EXPECT_GT(worstAngle, 0.3f) << "the outer links drooped";
    EXPECT_LT(worstAngle, kLimit + 0.1f);
    EXPECT_LT(worstGap, 0.05f);
    for (int i = 0; i < 5; ++i) {
        const QfpDyn* dyn = r.obj()->parts[i].dyn;
        if (dyn == nullptr) continue;  // deactivated at rest
        EXPECT_LT(physics_scene::Length(Arrays().velocity.data[dyn->index].linear.v), 0.05f) << i;
        EXPECT_GT(r.node(i).pos.z, -0.05f) << i;
    }
}

}  // namespace ragdoll_step_test
