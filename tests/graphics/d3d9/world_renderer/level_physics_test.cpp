// The level viewer's crates: box bodies over the generated arena's world as
// static triangles, dropped a few metres onto the yard floor, land and come
// to rest there, their atomics' frames following them, and show in the
// picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "physics/body/body_obj.h"
#include "physics/body/body_std.h"
#include "physics/context/context.h"
#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "platform/d3d9/present/image.h"
#include "platform/d3d9/present/present.h"
#include "tests/graphics/d3d9/level_view_fixture.h"
#include "tools/level_view/level_physics.h"

namespace qfd3d9test {
namespace levelphysics {
namespace {

constexpr uint32_t kSky = 0x8CB4DC;
constexpr float kHalf = 0.5f;
// The yard's floor.
constexpr float kFloor = 0.0f;
// The camera on the yard looking east-south-east over open floor; the
// crates drop 4-7 m ahead of it from 2-4 m above the floor.
const QfVector3 kEye{0.0f, 1.7f, -4.0f};
constexpr float kYaw = 1.9f;
const QfVector3 kDrops[] = {{5.5f, 2.5f, -6.5f}, {4.0f, 3.5f, -7.5f}, {7.0f, 4.5f, -8.0f}};

class LevelPhysicsTest : public LevelViewTest {
protected:
    void AttachPlugins() override {
        LevelViewTest::AttachPlugins();
        ASSERT_EQ(QfpBodyStdPluginAttach(), 1);
    }
    void SetUp() override {
        LevelViewTest::SetUp();
        if (HasFatalFailure()) return;
        qfview::LevelViewLook(&view_, kEye, kYaw, 0.0f);
    }
    void TearDown() override {
        qfview::LevelPhysicsClose(&physics_);
        LevelViewTest::TearDown();
        QfpObjType* type = QfpBodyObjGetType();
        type->activeLimit = -1;
        type->activeCount = 0;
    }
    bool Drop() {
        std::string error;
        if (!qfview::LevelPhysicsOpen(&physics_, view_.level.world, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        for (const QfVector3& at : kDrops) {
            if (!qfview::LevelPhysicsDropCrate(&physics_, at, kHalf, &error)) {
                ADD_FAILURE() << error;
                return false;
            }
        }
        return true;
    }
    // Steps a frame of dt and syncs the frames, as a drawn frame does.
    void Frames(int count, float dt = 1.0f / 30.0f) {
        for (int i = 0; i < count; ++i) {
            qfview::LevelPhysicsStep(&physics_, dt);
            QfFrameSyncDirty();
        }
    }
    QfpDynArrays& Arrays() { return physics_.context->manager->dynArrays; }
    // The body's pose while it has a rigid body, else its part frame.
    QfMatrix Pose(const qfview::LevelCrate& c) {
        const QfpDyn* d = c.body->object.parts[0].dyn;
        return d != nullptr ? Arrays().frame.data[d->index] : *c.body->object.parts[0].frame;
    }
    QfVector3 Velocity(const qfview::LevelCrate& c) {
        const QfpDyn* d = c.body->object.parts[0].dyn;
        return d != nullptr ? Arrays().velocity.data[d->index].linear.v : QfVector3{0, 0, 0};
    }
    std::vector<uint32_t> Picture() { return LevelViewTest::Picture(kSky); }

    qfview::LevelPhysics physics_;
};

float Length(const QfVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST_F(LevelPhysicsTest, CratesFallLandAndComeToRestOnTheFloorWithTheirAtomicsFollowing) {
    ASSERT_TRUE(Drop());
    ASSERT_EQ(physics_.crates.size(), 3u);
    // Half a second in, every crate is falling and still in the air.
    Frames(10);
    for (size_t i = 0; i < physics_.crates.size(); ++i) {
        const qfview::LevelCrate& c = physics_.crates[i];
        EXPECT_LT(Pose(c).pos.y, kDrops[i].y - 0.3f) << i;
        EXPECT_LT(Velocity(c).y, -2.0f) << i;
    }
    // Four seconds of frames.
    Frames(110);
    for (size_t i = 0; i < physics_.crates.size(); ++i) {
        const qfview::LevelCrate& c = physics_.crates[i];
        const QfMatrix pose = Pose(c);
        const QfVector3 v = Velocity(c);
        ASSERT_FALSE(std::isnan(pose.pos.x) || std::isnan(pose.pos.y) || std::isnan(pose.pos.z)) << i;
        ASSERT_FALSE(std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z)) << i;
        EXPECT_NEAR(pose.pos.y, kFloor + kHalf, 0.02f) << i;
        EXPECT_LT(Length(v), 0.05f) << i;
        // Landed where it was dropped (it fell straight down).
        EXPECT_NEAR(pose.pos.x, kDrops[i].x, 0.1f) << i;
        EXPECT_NEAR(pose.pos.z, kDrops[i].z, 0.1f) << i;
        // Upright: its up axis still up.
        EXPECT_GT(pose.up.y, 0.99f) << i;
        // The atomic's frame is where the body is.
        const QfMatrix* m = QfFrameGetWorldMatrix(QfAtomicGetFrame(c.atomic));
        EXPECT_NEAR(m->pos.x, pose.pos.x, 1e-4f) << i;
        EXPECT_NEAR(m->pos.y, pose.pos.y, 1e-4f) << i;
        EXPECT_NEAR(m->pos.z, pose.pos.z, 1e-4f) << i;
        EXPECT_NEAR(m->up.y, pose.up.y, 1e-4f) << i;
        EXPECT_EQ(QfpBodyStdAtomicGetBody(c.atomic), c.body) << i;
    }
}

// A long frame is cut to the longest step and a short one raised to the
// shortest: the crates' speed after one step from rest says which.
TEST_F(LevelPhysicsTest, AFramesTimeIsClampedToTheStepsThePhysicsAccepts) {
    struct Case {
        float dt, step;
    };
    for (const Case& k : {Case{1.0f, qfview::kLevelPhysicsMaxStep}, Case{0.001f, qfview::kLevelPhysicsMinStep},
                          Case{0.02f, 0.02f}}) {
        ASSERT_TRUE(Drop());
        Frames(1, k.dt);
        EXPECT_NEAR(Velocity(physics_.crates[0]).y, -10.0f * k.step, 0.02f) << k.dt;
        qfview::LevelPhysicsClose(&physics_);
    }
}

// The crates show: at rest in front of the camera, they change the middle
// of the picture below the horizon, not the sky above them; closed, the
// level is as it was.
TEST_F(LevelPhysicsTest, RestingCratesShowInThePictureAndLeaveNothingWhenClosed) {
    const std::vector<uint32_t> without = Picture();
    ASSERT_EQ(without.size(), 320u * 240u);
    ASSERT_TRUE(Drop());
    Frames(60);
    const std::vector<uint32_t> with = Picture();
    ASSERT_EQ(with.size(), without.size());
    size_t below = 0, sky = 0;
    for (size_t i = 0; i < with.size(); ++i) {
        if (with[i] == without[i]) continue;
        (i / 320 < 60 ? sky : below) += 1;
    }
    EXPECT_GT(below, 1000u);
    EXPECT_EQ(sky, 0u);
    qfview::LevelPhysicsClose(&physics_);
    EXPECT_EQ(Picture(), without);
}

TEST_F(LevelPhysicsTest, ACrateWithoutAWorldOrOfNoSizeIsRefused) {
    std::string error;
    EXPECT_FALSE(qfview::LevelPhysicsDropCrate(&physics_, kDrops[0], kHalf, &error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(qfview::LevelPhysicsOpen(&physics_, view_.level.world, &error));
    EXPECT_FALSE(qfview::LevelPhysicsDropCrate(&physics_, kDrops[0], 0.0f, &error));
    EXPECT_TRUE(physics_.crates.empty());
}

}  // namespace
}  // namespace levelphysics
}  // namespace qfd3d9test
