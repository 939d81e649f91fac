/*
 * Exercises part definitions and the rigid-body records built from them. QfpPartDefSetMass fills a
 * definition's mass, moments, axes and scalar inertia from its volume's mass properties, takes a
 * negative argument as a density, and refuses values that would leave a body unusable.
 * QfpDynCreate and QfpDynInit then build a body from a definition and an optional frame inside a
 * fixed pool, which DynPool sets up and exposes through accessors. Later tests cover the pool's
 * free list, moving a body's frame, forces at points, point velocity and principal inertia,
 * checking mass blocks byte for byte after every refusal.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "physics/context/dyn.h"
#include "physics/context/part_def.h"
#include "physics/volume/volume_stubs.h"
#include "tests/physics/dyn_pool.h"
#include "tests/physics/physics_test_engine.h"
#include "tests/physics/test_block_volume.h"

namespace {

using qfptest::DynPool;
using qfptest::MakeTestBlock;

class RigidBodyTest : public qfptest::PhysicsEngineTest {
protected:
    // Each test gets a fresh block with half extents 1, 1, 1 and a definition initialised over it.
    void SetUp() override {
        PhysicsEngineTest::SetUp();
        volume_ = MakeTestBlock(1, 1, 1, 0);
        ASSERT_NE(volume_, nullptr);
        QfpPartDefInit(&def_, volume_);
    }
    void TearDown() override {
        // Skips the destroy when SetUp found no volume.
        if (volume_ != nullptr) QfpVolumeDestroy(volume_);
        PhysicsEngineTest::TearDown();
    }
    QfpVolume* volume_ = nullptr;
    QfpPartDef def_{};
};

TEST_F(RigidBodyTest, PartDefinitionDefaults) {
    EXPECT_EQ(def_.volume, volume_);
    EXPECT_EQ(def_.mass, 1.0f);
    EXPECT_EQ(def_.moments.x, 1.0f);
    EXPECT_EQ(def_.moments.z, 1.0f);
    EXPECT_EQ(def_.axes.w, 1.0f);
    EXPECT_EQ(def_.axes.x, 0.0f);
    EXPECT_EQ(def_.scalarInertia, 1.0f);
    EXPECT_EQ(def_.linearDamping, 0.01f);
    EXPECT_EQ(def_.angularDamping, 0.01f);
    EXPECT_EQ(def_.flags, 0u);
    EXPECT_EQ(def_.centreOfMass.y, 0.0f);
    // Resets the count so the single release from QfpPartDefDeinit is seen on its own.
    qfptest::testBlockReleases = 0;
    QfpPartDefDeinit(&def_);
    EXPECT_EQ(qfptest::testBlockReleases, 1);
}

TEST_F(RigidBodyTest, DensityOnAUnitBoxGivesMassSixteenAndAnswersTheDensity) {
    // A negative argument is a density: 2 times the block's volume of 8 gives mass 16, and the
    // call answers the density 2. A box's moment per unit mass is the sum of the other two half
    // extents squared over 3, here 2/3.
    EXPECT_FLOAT_EQ(QfpPartDefSetMass(&def_, -2.0f, 1), 2.0f);
    EXPECT_FLOAT_EQ(def_.mass, 16.0f);
    EXPECT_FLOAT_EQ(def_.moments.x, 16.0f * 2 / 3);
    EXPECT_FLOAT_EQ(def_.moments.y, 16.0f * 2 / 3);
    // Asking for principal axes sets the full-tensor flag with identity axes.
    EXPECT_EQ(def_.flags & qfpDYNFULLTENSOR, qfpDYNFULLTENSOR);
    EXPECT_EQ(def_.axes.w, 1.0f);

    // Without principal axes the scalar inertia is mass x the largest moment.
    volume_->shape.words[2] = 2;  // 1 x 1 x 2 half extents: V = 16
    // A positive argument is the mass: 32 over V = 16 answers density 2. The largest moment per
    // unit mass is (1 + 4) / 3, about x or y.
    EXPECT_FLOAT_EQ(QfpPartDefSetMass(&def_, 32.0f, 0), 2.0f);
    EXPECT_FLOAT_EQ(def_.scalarInertia, 32.0f * (1 + 4) / 3.0f);
    EXPECT_EQ(def_.flags & qfpDYNFULLTENSOR, 0u);
}

TEST_F(RigidBodyTest, MassOnAVolumeOfNoSizeIsKeptAndAnswersTheLargestFloat) {
    volume_->shape.words[0] = volume_->shape.words[1] = volume_->shape.words[2] = 0;  // V = 0, like a plane
    // The mass is stored as given, and the answer is the largest finite float instead of a
    // quotient by zero volume.
    EXPECT_EQ(QfpPartDefSetMass(&def_, 5.0f, 0), 3.4028235e38f);
    EXPECT_EQ(def_.mass, 5.0f);
}

// Leaves the stack below the caller full of ones, as a long call chain would.
[[gnu::noinline]] void DirtyTheStack() {
    volatile unsigned char junk[4096];
    for (unsigned char& b : const_cast<unsigned char(&)[4096]>(junk)) b = 0xFF;
}

TEST_F(RigidBodyTest, AMassOnAVolumeWithoutMassPropertiesKeepsTheInertiaAndACentreAtTheOrigin) {
    // A class of no size answers 0 and may write nothing: the centre is the
    // origin and the inertia stays as it was, so no body gets an infinite
    // inverse square root.
    QfpVolumeClass noSize = qfptest::TestBlockClass;
    // A copy of the test block class with only its mass-properties entry swapped for a stub that
    // answers 0.
    noSize.massProperties = QfpVolumeStubMassPropertiesZero;
    const QfpVolumeClass* own = volume_->volumeClass;
    volume_->volumeClass = &noSize;
    for (int principal = 0; principal < 2; ++principal) {
        QfpPartDefInit(&def_, volume_);
        // Fills the stack with 0xFF bytes just before the call, so output the stub never writes
        // cannot read as zero by chance.
        DirtyTheStack();
        EXPECT_EQ(QfpPartDefSetMass(&def_, 5.0f, principal), 3.4028235e38f) << principal;
        EXPECT_EQ(def_.mass, 5.0f) << principal;
        EXPECT_EQ(def_.centreOfMass.x, 0.0f) << principal;
        EXPECT_EQ(def_.centreOfMass.y, 0.0f) << principal;
        EXPECT_EQ(def_.centreOfMass.z, 0.0f) << principal;
        EXPECT_EQ(def_.scalarInertia, 1.0f) << principal;
        EXPECT_EQ(def_.moments.x, 1.0f) << principal;
        EXPECT_EQ(def_.axes.w, 1.0f) << principal;
        EXPECT_EQ(def_.flags, 0u) << principal;
        DynPool pool(1);
        // A body built from this definition must still have finite entries in the scalar column of
        // its inverse-square-root mass block.
        QfpDyn* dyn = QfpDynCreate(&pool.manager, &def_, nullptr);
        ASSERT_NE(dyn, nullptr);
        for (int r : {qfpMASSBLOCKMASSROW, qfpMASSBLOCKSCALARROW}) {
            EXPECT_TRUE(std::isfinite(pool.InvSqrtMass(dyn).m[r][qfpMASSBLOCKSCALARCOLUMN])) << principal << " row " << r;
        }
    }
    // A box of no size gives zero moments: the same.
    volume_->volumeClass = own;
    volume_->shape.words[0] = volume_->shape.words[1] = volume_->shape.words[2] = 0;
    QfpPartDefInit(&def_, volume_);
    EXPECT_EQ(QfpPartDefSetMass(&def_, 5.0f, 0), 3.4028235e38f);
    EXPECT_EQ(def_.scalarInertia, 1.0f);
}

TEST_F(RigidBodyTest, ZeroOrNonFiniteMassIsRefusedAndTheDefinitionKept) {
    // A valid setting comes first: mass 3 on volume 8 answers density 3/8. This is the state every
    // refusal below must keep.
    ASSERT_FLOAT_EQ(QfpPartDefSetMass(&def_, 3.0f, 1), 3.0f / 8);
    const QfpPartDef before = def_;
    struct Case {
        const char* name;
        float half;  // half extents of the volume
        float argument;
    } cases[] = {
        {"density on a volume of no size", 0, -2.0f},
        {"mass zero", 1, 0.0f},
        {"mass minus zero", 1, -0.0f},
        {"mass below the smallest normal float", 1, 1e-39f},
        {"mass not a number", 1, std::numeric_limits<float>::quiet_NaN()},
        {"mass infinite", 1, std::numeric_limits<float>::infinity()},
        {"density overflowing", 1e13f, -1e3f},
    };
    for (const Case& c : cases) {
        // The volume is 8 times half cubed. That is 0 for the first case, and 8e39 for the last,
        // which is past the float range, so a density of 1e3 overflows.
        volume_->shape.words[0] = volume_->shape.words[1] = volume_->shape.words[2] = c.half;
        // Each refusal answers the largest finite float; 1e-39 lies below the smallest normal
        // float, about 1.18e-38.
        EXPECT_EQ(QfpPartDefSetMass(&def_, c.argument, 1), 3.4028235e38f) << c.name;
        EXPECT_EQ(def_.mass, before.mass) << c.name;
        EXPECT_EQ(def_.moments.x, before.moments.x) << c.name;
        EXPECT_EQ(def_.flags, before.flags) << c.name;
    }
    // A body made from the definition has finite inverse square roots.
    DynPool pool(1);
    QfpDyn* dyn = QfpDynCreate(&pool.manager, &def_, nullptr);
    ASSERT_NE(dyn, nullptr);
    // The refusals left def_ as the first call set it, so this body's inverse roots are finite.
    EXPECT_TRUE(std::isfinite(pool.InvSqrtMass(dyn).m[0][3]));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(pool.InvSqrtMass(dyn).m[r][c]));
}

// A definition filled by hand can still carry a mass or inertia the solver
// cannot invert: no rigid body is made from it, the record stays in the
// pool, and a record initialised over it keeps what it held.
TEST_F(RigidBodyTest, AHandMadeDefinitionOfUnusableMassOrInertiaGetsNoRigidBody) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Below the smallest normal float the inverse (1/sqrt squared) no
    // longer fits a float: as unusable as 0. Axes that are not finite make
    // the whole tensor NaN.
    const float subnormal = 1e-39f;
    struct Case {
        const char* name;
        float mass, scalar, moment;
        bool full;
        float axis = 0.0f;
    } cases[] = {
        {"mass zero", 0.0f, 1.0f, 1.0f, false},   {"mass negative", -2.0f, 1.0f, 1.0f, false},
        {"mass NaN", nan, 1.0f, 1.0f, false},     {"mass infinite", inf, 1.0f, 1.0f, false},
        {"mass subnormal", subnormal, 1.0f, 1.0f, false},
        {"scalar inertia zero", 1.0f, 0.0f, 1.0f, false}, {"scalar inertia NaN", 1.0f, nan, 1.0f, false},
        {"scalar inertia subnormal", 1.0f, subnormal, 1.0f, false},
        {"full tensor, moment zero", 1.0f, 1.0f, 0.0f, true}, {"full tensor, moment infinite", 1.0f, 1.0f, inf, true},
        {"full tensor, moment subnormal", 1.0f, 1.0f, subnormal, true},
        {"full tensor, mass zero", 0.0f, 1.0f, 1.0f, true},
        {"full tensor, axes NaN", 1.0f, 1.0f, 1.0f, true, nan},
        {"full tensor, axes infinite", 1.0f, 1.0f, 1.0f, true, inf},
    };
    // Creating and releasing one record leaves a pool with one free record, whose contents the
    // later QfpDynInit calls must not change.
    DynPool pool(1);
    QfpDyn* held = QfpDynCreate(&pool.manager, &def_, nullptr);
    ASSERT_NE(held, nullptr);
    QfpDynRelease(held);
    for (const Case& c : cases) {
        QfpPartDef bad = def_;
        bad.mass = c.mass;
        bad.scalarInertia = c.scalar;
        bad.moments = {2.0f, c.moment, 3.0f};
        bad.axes = {c.axis, 0.0f, 0.0f, 1.0f};
        bad.flags = c.full ? qfpDYNFULLTENSOR : 0u;
        EXPECT_EQ(QfpDynCreate(&pool.manager, &bad, nullptr), nullptr) << c.name;
        // A refused create must not take the free record.
        EXPECT_EQ(QfpMgrGetFreeDynCount(&pool.manager), 1) << c.name;
        // Initialising the held record over a bad definition answers null. It keeps the unit mass,
        // inverse root and speed tolerance the first create wrote.
        EXPECT_EQ(QfpDynInit(held, &pool.manager, &bad, nullptr), nullptr) << c.name;
        EXPECT_EQ(pool.Mass(held).m[0][3], 1.0f) << c.name;
        EXPECT_EQ(pool.InvSqrtMass(held).m[2][3], 1.0f) << c.name;
        EXPECT_EQ(held->speedTolerance, 0.001f) << c.name;
    }
    // The same definition with usable values is taken.
    QfpPartDef good = def_;
    good.moments = {2.0f, 1.0f, 3.0f};
    good.flags = qfpDYNFULLTENSOR;
    // Mass 1 with moments 2, 1 and 3 under the full-tensor flag is accepted.
    EXPECT_NE(QfpDynCreate(&pool.manager, &good, nullptr), nullptr);
}

TEST_F(RigidBodyTest, BodyWithoutDefinitionOrFrameRestsAtTheOriginWithUnitMass) {
    DynPool pool(2);
    QfpDyn* dyn = QfpDynCreate(&pool.manager, nullptr, nullptr);
    // Without a definition or frame the pool's first record is used. It sits at the origin with an
    // identity frame and orientation, unit mass and scalar inertia, zero motion, and the default
    // damping and speed tolerance.
    ASSERT_EQ(dyn, &pool.manager.dyns[0]);
    EXPECT_EQ(dyn->manager, &pool.manager);
    const QfMatrix& f = pool.Frame(dyn);
    EXPECT_EQ(f.pos.x, 0);
    EXPECT_EQ(f.pos.y, 0);
    EXPECT_EQ(f.pos.z, 0);
    EXPECT_EQ(f.right.x, 1);
    EXPECT_EQ(f.up.y, 1);
    EXPECT_EQ(f.at.z, 1);
    EXPECT_EQ(pool.Orientation(dyn).w, 1);
    EXPECT_EQ(pool.Orientation(dyn).x, 0);
    EXPECT_EQ(pool.Mass(dyn).m[0][3], 1);
    EXPECT_EQ(pool.Mass(dyn).m[2][3], 1);
    EXPECT_EQ(pool.InvSqrtMass(dyn).m[0][3], 1);
    EXPECT_EQ(pool.InvSqrtMass(dyn).m[2][3], 1);
    EXPECT_EQ(pool.Flags(dyn), 0u);
    EXPECT_FLOAT_EQ(dyn->speedTolerance, 0.001f);
    EXPECT_EQ(dyn->linearDamping, 0.01f);
    EXPECT_EQ(dyn->angularDamping, 0.01f);
    EXPECT_EQ(dyn->comOffset.x, 0);
    const QfpDynVectorPair& v = pool.Velocity(dyn);
    const QfpDynVectorPair& ft = pool.ForceTorque(dyn);
    for (const QfpVector4* p : {&v.linear, &v.angular, &ft.linear, &ft.angular}) {
        EXPECT_EQ(p->v.x, 0);
        EXPECT_EQ(p->v.y, 0);
        EXPECT_EQ(p->v.z, 0);
    }
}

TEST_F(RigidBodyTest, PoolHandsOutRecordsInOrderAndRefusesWhenEmpty) {
    DynPool pool(2);
    QfpDyn* first = QfpDynCreate(&pool.manager, nullptr, nullptr);
    QfpDyn* second = QfpDynCreate(&pool.manager, nullptr, nullptr);
    // A fresh pool hands out records in index order, and a released record is the next one handed
    // out.
    EXPECT_EQ(first->index, 0);
    EXPECT_EQ(second->index, 1);
    EXPECT_EQ(QfpMgrGetFreeDynCount(&pool.manager), 0);
    EXPECT_EQ(QfpDynCreate(&pool.manager, nullptr, nullptr), nullptr);
    EXPECT_EQ(QfpDynRelease(first), 1);
    EXPECT_EQ(QfpMgrGetFreeDynCount(&pool.manager), 1);
    EXPECT_EQ(QfpDynCreate(&pool.manager, nullptr, nullptr), first);
    QfpDynRelease(first);
    QfpDynRelease(second);
    QfpDynRelease(second);  // one push too many: ignored, the stack stays in bounds
    EXPECT_EQ(QfpMgrGetFreeDynCount(&pool.manager), 2);
}

TEST_F(RigidBodyTest, ReleasingARecordTwiceNeverHandsItOutTwice) {
    DynPool pool(3);
    QfpDyn* first = QfpDynCreate(&pool.manager, nullptr, nullptr);
    QfpDyn* second = QfpDynCreate(&pool.manager, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    QfpDynRelease(first);
    QfpDynRelease(first);  // the pool is not full, yet the record is already in it
    // The second release was ignored, so there are two free records, not three.
    EXPECT_EQ(QfpMgrGetFreeDynCount(&pool.manager), 2);
    QfpDyn* a = QfpDynCreate(&pool.manager, nullptr, nullptr);
    QfpDyn* b = QfpDynCreate(&pool.manager, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Had the record been pushed twice, a and b would be the same record.
    EXPECT_NE(a, b);
    EXPECT_NE(a, second);
    EXPECT_NE(b, second);
}

// The frame of a body turned 90 degrees about z and moved to (1, 2, 3).
QfMatrix TurnedFrame() {
    // The flags are set last, after QfMatrixMarkGeneral, so the frame ends up marked exactly
    // orthonormal.
    QfMatrix frame{};
    QfMatrixSetIdentity(&frame);
    const QfVector3 z{0, 0, 1};
    QfMatrixRotate(&frame, &z, 90, qfCOMBINEREPLACE);
    frame.pos = {1, 2, 3};
    QfMatrixMarkGeneral(&frame);
    frame.flags = qfMATRIXORTHONORMAL;
    return frame;
}

TEST_F(RigidBodyTest, BodyFromADefinitionSitsAtItsCentreOfMass) {
    def_.centreOfMass = {0.5f, 0, 0};
    def_.mass = 4;
    def_.scalarInertia = 9;
    def_.linearDamping = 0.2f;
    DynPool pool(1);
    const QfMatrix frame = TurnedFrame();
    QfpDyn* dyn = QfpDynCreate(&pool.manager, &def_, &frame);
    ASSERT_NE(dyn, nullptr);
    // The offset along x turns into y.
    EXPECT_NEAR(pool.Frame(dyn).pos.x, 1, 1e-6f);
    EXPECT_NEAR(pool.Frame(dyn).pos.y, 2.5f, 1e-6f);
    EXPECT_NEAR(pool.Frame(dyn).pos.z, 3, 1e-6f);
    // A 90 degree turn about z has quaternion z = sin 45° = sqrt(0.5).
    EXPECT_NEAR(pool.Orientation(dyn).z, std::sqrt(0.5f), 2e-3f);
    // The inverse roots are 1/sqrt(4) = 0.5 for mass 4 and 1/sqrt(9) = 1/3 for scalar inertia 9.
    // The speed tolerance is the default 0.001 divided by the mass.
    EXPECT_FLOAT_EQ(pool.InvSqrtMass(dyn).m[0][3], 0.5f);
    EXPECT_FLOAT_EQ(pool.InvSqrtMass(dyn).m[2][3], 1.0f / 3);
    EXPECT_FLOAT_EQ(dyn->speedTolerance, 0.001f / 4);
    EXPECT_EQ(dyn->linearDamping, 0.2f);
}

TEST_F(RigidBodyTest, SetFrameKeepsVelocitiesAndPlacesTheCentreOfMass) {
    def_.centreOfMass = {0, 0, 2};
    DynPool pool(1);
    QfpDyn* dyn = QfpDynCreate(&pool.manager, &def_, nullptr);
    ASSERT_NE(dyn, nullptr);
    // With no frame, the centre of mass sits 2 along z from the origin.
    EXPECT_EQ(pool.Frame(dyn).pos.z, 2);
    pool.Velocity(dyn).linear.v = {1, 2, 3};
    pool.Velocity(dyn).angular.v = {0, 0, 4};
    QfMatrix frame = TurnedFrame();
    const QfVector3 x{1, 0, 0};
    QfMatrixRotate(&frame, &x, 90, qfCOMBINEPOSTCONCAT);  // z now goes to -y
    EXPECT_EQ(QfpDynSetFrame(dyn, &frame), dyn);
    // The at row is where local z goes, so the centre of mass lands 2 along it from the frame's
    // position.
    EXPECT_NEAR(pool.Frame(dyn).pos.x, frame.pos.x + 2 * frame.at.x, 1e-5f);
    EXPECT_NEAR(pool.Frame(dyn).pos.y, frame.pos.y + 2 * frame.at.y, 1e-5f);
    EXPECT_NEAR(pool.Frame(dyn).pos.z, frame.pos.z + 2 * frame.at.z, 1e-5f);
    // Setting a frame moves the body but leaves its linear and angular velocities as they were.
    EXPECT_EQ(pool.Velocity(dyn).linear.v.y, 2);
    EXPECT_EQ(pool.Velocity(dyn).angular.v.z, 4);
    // The orientation follows the new frame: rotating x by it gives its right row.
    QfVector3 rotated{};
    QfQuatRotateVectors(&rotated, &x, 1, &pool.Orientation(dyn));
    EXPECT_NEAR(rotated.x, frame.right.x, 2e-3f);
    EXPECT_NEAR(rotated.y, frame.right.y, 2e-3f);
    EXPECT_NEAR(rotated.z, frame.right.z, 2e-3f);
}

TEST_F(RigidBodyTest, ForceAtAPointAddsTheMomentAboutTheCentreOfMass) {
    DynPool pool(1);
    QfpDyn* dyn = QfpDynCreate(&pool.manager, nullptr, nullptr);
    ASSERT_NE(dyn, nullptr);
    pool.Frame(dyn).pos = {1, 1, 1};
    struct Case {
        QfVector3 point, force, torque;
    } cases[] = {
        {{1, 1, 1}, {0, 5, 0}, {0, 0, 0}},   // at the centre of mass: no torque
        {{2, 1, 1}, {0, 1, 0}, {0, 0, 1}},   // x arm, y force: z torque
        {{1, 3, 1}, {0, 0, 2}, {4, 0, 0}},   // y arm, z force: x torque
        {{1, 1, 0}, {3, 0, 0}, {0, -3, 0}},  // -z arm, x force: -y torque
        {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
    };
    QfVector3 force{}, torque{};
    for (const Case& c : cases) {
        // Force and torque add up across calls. Torque is (point − centre) × force, so arm (1, 0,
        // 0) with force (0, 1, 0) gives (0, 0, 1). Whole-number values allow exact comparison.
        QfpDynAddForceAtPoint(dyn, &c.force, &c.point);
        force = QfV3Add(force, c.force);
        torque = QfV3Add(torque, c.torque);
        const QfpDynVectorPair& acc = pool.ForceTorque(dyn);
        EXPECT_EQ(acc.linear.v.x, force.x);
        EXPECT_EQ(acc.linear.v.y, force.y);
        EXPECT_EQ(acc.linear.v.z, force.z);
        EXPECT_EQ(acc.angular.v.x, torque.x);
        EXPECT_EQ(acc.angular.v.y, torque.y);
        EXPECT_EQ(acc.angular.v.z, torque.z);
    }
}

TEST_F(RigidBodyTest, PointVelocityAddsTheSpin) {
    DynPool pool(1);
    QfpDyn* dyn = QfpDynCreate(&pool.manager, nullptr, nullptr);
    ASSERT_NE(dyn, nullptr);
    pool.Frame(dyn).pos = {0, 0, 1};
    pool.Velocity(dyn).linear.v = {1, 0, 0};
    pool.Velocity(dyn).angular.v = {0, 0, 2};
    const QfVector3 point{0, 3, 1};
    QfVector3 v{};
    // The arm is the point minus the centre (0, 0, 1), here (0, 3, 0), and the spin's cross
    // product with it is added to the linear velocity.
    EXPECT_EQ(QfpDynGetPointVelocity(dyn, &point, &v), &v);
    EXPECT_EQ(v.x, 1 - 6);  // (0, 0, 2) x (0, 3, 0) = (-6, 0, 0)
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.z, 0);
}

TEST_F(RigidBodyTest, PrincipalInertiaRecordsAreInversesAndAZeroMomentChangesNothing) {
    DynPool pool(1);
    QfpDyn* dyn = QfpDynCreate(&pool.manager, nullptr, nullptr);
    ASSERT_NE(dyn, nullptr);
    const float n = std::sqrt(0.3f * 0.3f + 0.5f * 0.5f + 0.1f * 0.1f + 0.8f * 0.8f);
    const QfpMassProps principal{{2, 5, 0.5f}, {0.3f / n, -0.5f / n, 0.1f / n, 0.8f / n}};
    // Moments 2, 5 and 0.5 about axes given by a unit quaternion, normalised by n.
    ASSERT_EQ(QfpDynSetPrincipalInertia(dyn, &principal), dyn);
    const QfpMassBlock& m = pool.Mass(dyn);
    const QfpMassBlock& s = pool.InvSqrtMass(dyn);
    // s s m = identity
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // s is the inverse square root of the tensor, so s times s times m is the identity.
            // The sum runs in double to keep rounding below 1e-5.
            double value = 0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) value += double(s.m[r][k]) * s.m[k][l] * m.m[l][c];
            EXPECT_NEAR(value, r == c ? 1.0 : 0.0, 1e-5) << r << c;
        }
    }
    const QfpMassBlock before = m;
    for (int zero = 0; zero < 3; ++zero) {
        // Zeroes one moment at a time, reaching x, y and z as consecutive floats. Each must be
        // refused with the mass block left byte for byte as it was.
        QfpMassProps flat = principal;
        (&flat.moments.x)[zero] = 0;
        EXPECT_EQ(QfpDynSetPrincipalInertia(dyn, &flat), nullptr);
        EXPECT_EQ(std::memcmp(&before, &pool.Mass(dyn), sizeof before), 0);
    }
}

TEST_F(RigidBodyTest, ANegativeOrNonFiniteMomentChangesNothingEither) {
    DynPool pool(1);
    QfpDyn* dyn = QfpDynCreate(&pool.manager, nullptr, nullptr);
    ASSERT_NE(dyn, nullptr);
    const QfpMassProps principal{{2, 5, 0.5f}, {0, 0, 0, 1}};
    ASSERT_EQ(QfpDynSetPrincipalInertia(dyn, &principal), dyn);
    // These copies are taken after the good setting, and every refused call must leave both blocks
    // byte-identical to them.
    const QfpMassBlock mass = pool.Mass(dyn), inverse = pool.InvSqrtMass(dyn);
    // A subnormal moment has a finite inverse square root whose square is
    // not: refused like 0.
    for (const float bad : {-1.0f, -1e-30f, std::nanf(""), HUGE_VALF, 1e-39f}) {
        for (int axis = 0; axis < 3; ++axis) {
            QfpMassProps wrong = principal;
            (&wrong.moments.x)[axis] = bad;
            EXPECT_EQ(QfpDynSetPrincipalInertia(dyn, &wrong), nullptr) << bad << " on axis " << axis;
            EXPECT_EQ(std::memcmp(&mass, &pool.Mass(dyn), sizeof mass), 0);
            EXPECT_EQ(std::memcmp(&inverse, &pool.InvSqrtMass(dyn), sizeof inverse), 0);
        }
    }
    // Axes that are not finite would make the whole tensor NaN.
    for (const float bad : {std::nanf(""), HUGE_VALF, -HUGE_VALF}) {
        for (int component = 0; component < 4; ++component) {
            // Puts a non-finite value in each of the four quaternion components in turn.
            QfpMassProps wrong = principal;
            (&wrong.axes.x)[component] = bad;
            EXPECT_EQ(QfpDynSetPrincipalInertia(dyn, &wrong), nullptr) << bad << " in axes " << component;
        }
    }
    EXPECT_EQ(std::memcmp(&mass, &pool.Mass(dyn), sizeof mass), 0);
    EXPECT_EQ(std::memcmp(&inverse, &pool.InvSqrtMass(dyn), sizeof inverse), 0);
}

TEST_F(RigidBodyTest, BodyFromAFullTensorDefinitionTakesItsPrincipalInertia) {
    // Density 2 on volume 8 gives mass 16, with principal axes requested.
    ASSERT_FLOAT_EQ(QfpPartDefSetMass(&def_, -2.0f, 1), 2.0f);
    DynPool pool(1);
    QfpDyn* dyn = QfpDynCreate(&pool.manager, &def_, nullptr);
    ASSERT_NE(dyn, nullptr);
    EXPECT_EQ(pool.Flags(dyn), qfpDYNFULLTENSOR);
    // With identity axes the tensor is diagonal at 16 × 2/3 with off-diagonal terms of 0, and the
    // mass's inverse root is 1/sqrt(16) = 0.25.
    EXPECT_NEAR(pool.Mass(dyn).m[0][0], 16.0f * 2 / 3, 1e-4f);
    EXPECT_NEAR(pool.Mass(dyn).m[1][1], 16.0f * 2 / 3, 1e-4f);
    EXPECT_NEAR(pool.Mass(dyn).m[0][1], 0, 1e-6f);
    EXPECT_FLOAT_EQ(pool.Mass(dyn).m[0][3], 16.0f);
    EXPECT_FLOAT_EQ(pool.InvSqrtMass(dyn).m[0][3], 0.25f);
}

} // namespace
