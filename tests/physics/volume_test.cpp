/*
 * Tests the volume core against the test block class, starting with the shared class contract,
 * which runs on a plain, a rounded and a framed block. The remaining tests cover record layout,
 * default initialisation, release counting, and boxes and spheres placed by the volume frame and a
 * parent frame. They also cover mass properties turned by the frame, surface properties pushed
 * down an aggregate tree, support-based projection, support feature transforms and the stub return
 * values. Heap blocks from MakeTestBlock go back through QfpVolumeDestroy, and borrowed classes
 * are local copies of TestBlockClass with single members replaced.
 */
#include <cmath>
#include <cstddef>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "physics/utils/aligned_memory.h"
#include "physics/volume/aggregate_children.h"
#include "physics/volume/volume_stubs.h"
#include "tests/physics/test_block_volume.h"
#include "tests/physics/volume_class_contract.h"

namespace {

using qfptest::MakeTestBlock;
using qfptest::TestBlockClass;
using qfptest::VolumeClassContract;
using VolumeTest = qfptest::PhysicsEngineTest;

// The first three arguments are half extents and the last the radius, as the box test below shows:
// 1, 2, 3 with radius 0.5 spans ±1.5, ±2.5, ±3.5.
QfpVolume* MakePlainBlock() { return MakeTestBlock(1, 2, 3, 0); }
// The radius of 0.75 exceeds the x and z half extents, so rounding dominates those two axes.
QfpVolume* MakeRoundedBlock() { return MakeTestBlock(0.5f, 2, 0.25f, 0.75f); }
// A block placed by a frame of its own: turned and moved in its parent.
QfpVolume* MakeFramedBlock() {
    QfpVolume* v = MakeTestBlock(1, 0.5f, 2, 0.1f);
    // A failed allocation is passed on as nullptr.
    if (v == nullptr) return nullptr;
    const QfVector3 axis{1, 1, 0};
    // Replace sets the turn first; the post-concatenated move then shifts the turned block in
    // parent space without turning the offset.
    QfMatrixRotate(&v->frame, &axis, 30, qfCOMBINEREPLACE);
    const QfVector3 move{1, -2, 0.5f};
    QfMatrixTranslate(&v->frame, &move, qfCOMBINEPOSTCONCAT);
    return v;
}

// The contract suite runs once per case, each named by VolumeContractCaseName.
INSTANTIATE_TEST_SUITE_P(TestBlock, VolumeClassContract,
                         ::testing::Values(qfptest::VolumeContractCase{"plain", MakePlainBlock, 0},
                                           qfptest::VolumeContractCase{"rounded", MakeRoundedBlock, 0},
                                           qfptest::VolumeContractCase{"framed", MakeFramedBlock, 0}),
                         qfptest::VolumeContractCaseName);

TEST(VolumeRecords, PointerWordsTakeTheirNaturalSize) {
    // Shape data holding pointers must not squeeze them into 32-bit words.
    EXPECT_GE(sizeof(QfpVolumeShape), 2 * sizeof(void*) + sizeof(std::int32_t));
    // The same shape storage must also fit three floats.
    EXPECT_GE(sizeof(QfpVolumeShape), 3 * sizeof(float));
    EXPECT_EQ(offsetof(QfpVolume, frame), 0u);
    EXPECT_EQ(alignof(QfpVolume), 16u);
    // A size that is a multiple of 16 keeps every element of a volume array on the 16-byte
    // alignment.
    EXPECT_EQ(sizeof(QfpVolume) % 16, 0u);
    EXPECT_EQ(offsetof(QfpSupportFeature, buffer) % 16, 0u);
    // The feature buffer starts on a 16-byte boundary and holds at least eight four-vectors.
    EXPECT_GE(sizeof(QfpSupportFeature::buffer) / sizeof(QfpVector4), 8u);
}

TEST_F(VolumeTest, NewVolumeHasTheDefaults) {
    QfpVolume* v = MakeTestBlock(1, 1, 1, 0);
    ASSERT_NE(v, nullptr);
    // Blocks from MakeTestBlock come back on 16-byte boundaries.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v) % 16, 0u);
    EXPECT_EQ(v->friction, 0.2f);
    EXPECT_EQ(v->restitution, 0.2f);
    EXPECT_EQ(v->volumeClass, &TestBlockClass);
    EXPECT_EQ(v->frame.flags & 0x20003u, 0x20003u);
    EXPECT_EQ(v->frame.right.x, 1);
    EXPECT_EQ(v->frame.up.y, 1);
    EXPECT_EQ(v->frame.at.z, 1);
    EXPECT_EQ(v->frame.pos.x, 0);
    QfpVolume fresh;
    // Poisoning with 0xAB first shows that Init itself zeroes the radius and the shape pointers,
    // not the stack.
    QfpMemFill(&fresh, 0xAB, sizeof(fresh));
    QfpVolumeInit(&fresh, &TestBlockClass);
    EXPECT_EQ(fresh.radius, 0);
    EXPECT_EQ(fresh.shape.hull, nullptr);
    EXPECT_EQ(fresh.shape.trilist.callback, nullptr);
    QfpVolumeDestroy(v);
}

// Deinit calls the class release and keeps the memory, so the counter reads 1. Destroy releases
// again and then frees, so it reads 2. Both calls return 1.
TEST_F(VolumeTest, DestroyReleasesThenFreesAndDeinitOnlyReleases) {
    qfptest::testBlockReleases = 0;
    QfpVolume* v = MakeTestBlock(1, 1, 1, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(QfpVolumeDeinit(v), 1);
    EXPECT_EQ(qfptest::testBlockReleases, 1);
    EXPECT_EQ(QfpVolumeDestroy(v), 1);
    EXPECT_EQ(qfptest::testBlockReleases, 2);
    // The strict memory functions check at teardown that the block came back.
}

TEST_F(VolumeTest, BoxOfARoundedBlockWithoutFrameIsGrownByTheRadius) {
    QfpVolume* v = MakeTestBlock(1, 2, 3, 0.5f);
    ASSERT_NE(v, nullptr);
    QfpBoundingBox box{};
    // With no parent frame and no flags, GetBBox fills and returns the caller's box.
    ASSERT_EQ(QfpVolumeGetBBox(v, nullptr, 0, &box), &box);
    EXPECT_EQ(box.upper.x, 1.5f);
    EXPECT_EQ(box.upper.y, 2.5f);
    EXPECT_EQ(box.upper.z, 3.5f);
    EXPECT_EQ(box.lower.x, -1.5f);
    EXPECT_EQ(box.lower.y, -2.5f);
    EXPECT_EQ(box.lower.z, -3.5f);
    QfpVolumeDestroy(v);
}

TEST_F(VolumeTest, PlacementIsTheVolumeFrameThenTheParentFrame) {
    QfpVolume* v = MakeTestBlock(1, 2, 3, 0);
    ASSERT_NE(v, nullptr);
    const QfVector3 axis{0, 0, 1};
    // The turn lays the y half extent of 2 along x and the x half extent of 1 along y.
    QfMatrixRotate(&v->frame, &axis, 90, qfCOMBINEREPLACE);  // x -> y
    QfMatrix parent{};
    QfMatrixSetIdentity(&parent);
    const QfVector3 move{10, 0, 0};
    QfMatrixTranslate(&parent, &move, qfCOMBINEREPLACE);

    QfpBoundingBox box{};
    ASSERT_NE(QfpVolumeGetBBox(v, &parent, 0, &box), nullptr);
    // x spans ±2 about the parent's +10, from 8 to 12.
    EXPECT_NEAR(box.upper.x, 12, 1e-5f);  // the turned y extent, then moved
    EXPECT_NEAR(box.upper.y, 1, 1e-5f);
    EXPECT_NEAR(box.lower.x, 8, 1e-5f);

    // Without a parent the volume frame alone places it.
    ASSERT_NE(QfpVolumeGetBBox(v, nullptr, 0, &box), nullptr);
    EXPECT_NEAR(box.upper.x, 2, 1e-5f);

    // A frame flagged identity is skipped even when its rows say otherwise.
    v->frame.flags |= qfMATRIXIDENTITY;
    ASSERT_NE(QfpVolumeGetBBox(v, &parent, 0, &box), nullptr);
    // With the turn skipped, the x half extent of 1 plus the move of 10 gives 11.
    EXPECT_NEAR(box.upper.x, 11, 1e-5f);

    // So is the frame of a class whose shape lives in the parent's space.
    v->frame.flags &= ~qfMATRIXIDENTITY;
    QfpVolumeClass parentSpace = TestBlockClass;
    parentSpace.flags = qfpVOLUMECLASSPARENTSPACE;
    v->volumeClass = &parentSpace;
    QfpSphere sphere{};
    ASSERT_NE(QfpVolumeGetBoundingSphere(v, &parent, &sphere), nullptr);
    // The turned frame is ignored, so the centre follows only the parent's move to x = 10.
    EXPECT_NEAR(sphere.centre.x, 10, 1e-5f);
    ASSERT_NE(QfpVolumeGetBoundingSphere(v, nullptr, &sphere), nullptr);
    EXPECT_EQ(sphere.centre.x, 0);
    v->volumeClass = &TestBlockClass;
    QfpVolumeDestroy(v);
}

// The block's mass properties with its axes turned 90 degrees about x.
float TurnedAxesMassProperties(QfpVolume* v, QfpMassProps* props, QfVector3* centre) {
    const float size = TestBlockClass.massProperties(v, props, centre);
    const float h = std::sqrt(0.5f);
    // {h, 0, 0, h} is a 90-degree turn about x, replacing whatever axes the class gave.
    props->axes = {h, 0, 0, h};
    return size;
}

TEST_F(VolumeTest, MassPropertiesAreTurnedAndMovedByTheVolumeFrame) {
    QfpVolume* v = MakeTestBlock(1, 2, 3, 0);
    ASSERT_NE(v, nullptr);
    QfpMassProps props{};
    QfVector3 centre{};
    // Mass scale 48 is the full block volume, 2 × 4 × 6.
    EXPECT_EQ(QfpVolumeGetMassProperties(v, &props, &centre), 48.0f);
    EXPECT_EQ(props.axes.w, 1);  // identity frame: untouched

    const QfVector3 axis{0, 0, 1};
    QfMatrixRotate(&v->frame, &axis, 90, qfCOMBINEREPLACE);
    const QfVector3 move{1, 2, 3};
    QfMatrixTranslate(&v->frame, &move, qfCOMBINEPOSTCONCAT);
    QfpVolumeGetMassProperties(v, &props, &centre);
    const float h = std::sqrt(0.5f);
    // A 90-degree turn about z gives the axes (0, 0, h, h).
    EXPECT_NEAR(props.axes.z, h, 2e-3f);
    EXPECT_NEAR(props.axes.w, h, 2e-3f);
    // The block's own centre is at the origin, so the centre is just the frame position (1, 2, 3).
    EXPECT_NEAR(centre.x, 1, 1e-6f);
    EXPECT_NEAR(centre.y, 2, 1e-6f);
    EXPECT_NEAR(centre.z, 3, 1e-6f);
    // The tensor in the parent's space has the x and y moments swapped.
    float tensor[9];
    QfpMathInertiaFromPrincipal(tensor, &props);
    // Entries 0 and 4 are the xx and yy diagonal of the 3x3 tensor.
    EXPECT_NEAR(tensor[0], props.moments.y, 2e-3f * 5);
    EXPECT_NEAR(tensor[4], props.moments.x, 2e-3f * 5);

    // Axes of the class's own are turned by the frame after them.
    QfpVolumeClass turnedAxes = TestBlockClass;
    turnedAxes.massProperties = TurnedAxesMassProperties;
    v->volumeClass = &turnedAxes;
    QfpVolumeGetMassProperties(v, &props, &centre);
    // With the frame turn (0, 0, h, h) on the left of the class axes (h, 0, 0, h), w is h·h = 0.5
    // and the vector is (0.5, 0, 0) + (0, 0, 0.5) + (0, 0.5, 0). All four parts come out at 0.5.
    EXPECT_NEAR(props.axes.x, 0.5f, 2e-3f);
    EXPECT_NEAR(props.axes.y, 0.5f, 2e-3f);  // -0.5 when multiplied the other way
    EXPECT_NEAR(props.axes.z, 0.5f, 2e-3f);
    EXPECT_NEAR(props.axes.w, 0.5f, 2e-3f);

    QfpVolumeClass parentSpace = TestBlockClass;
    parentSpace.flags = qfpVOLUMECLASSPARENTSPACE;
    v->volumeClass = &parentSpace;
    QfpVolumeGetMassProperties(v, &props, &centre);
    // A parent-space class gets neither the frame's turn nor its move.
    EXPECT_EQ(props.axes.w, 1);
    EXPECT_EQ(centre.x, 0);
    v->volumeClass = &TestBlockClass;
    QfpVolumeDestroy(v);
}

// An aggregate of two blocks and a nested aggregate of one more.
struct Aggregate {
    // The copy is retyped as an aggregate. Its release stub returns 1 without freeing, since every
    // volume here is a member of this struct.
    QfpVolumeClass aggregateClass = TestBlockClass;
    QfpVolume outer{}, inner{};
    QfpVolume outerChildren[2]{}, innerChildren[1]{};
    QfpAggChildren outerRecord{}, innerRecord{};

    Aggregate() {
        aggregateClass.type = qfpVOLUMEAGGREGATE;
        aggregateClass.release = QfpVolumeStubReleaseOne;
        QfpVolumeInit(&outer, &aggregateClass);
        QfpVolumeInit(&inner, &aggregateClass);
        QfpVolumeInit(&outerChildren[0], &TestBlockClass);
        QfpVolumeInit(&innerChildren[0], &TestBlockClass);
        QfpVolumeInit(&outerChildren[1], &aggregateClass);
        innerRecord.volumes = innerChildren;
        innerRecord.count = 1;
        outerRecord.volumes = outerChildren;
        outerRecord.count = 2;
        // The tree runs outer → [block, aggregate outerChildren[1]] → [block innerChildren[0]].
        outer.shape.aggregate.children = &outerRecord;
        outerChildren[1].shape.aggregate.children = &innerRecord;
    }
};

TEST_F(VolumeTest, AggregateSurfacePropertiesGoToEveryChildOnly) {
    Aggregate a;
    QfpVolumeSetFriction(&a.outer, 0.9f);
    // The aggregate keeps its own default, and so does the nested aggregate, while leaf blocks at
    // both depths take the new value.
    EXPECT_EQ(a.outer.friction, 0.2f);
    EXPECT_EQ(a.outerChildren[0].friction, 0.9f);
    EXPECT_EQ(a.outerChildren[1].friction, 0.2f);  // itself an aggregate
    EXPECT_EQ(a.innerChildren[0].friction, 0.9f);
    QfpVolumeSetRestitution(&a.outer, 0.5f);
    EXPECT_EQ(a.outer.restitution, 0.2f);
    EXPECT_EQ(a.outerChildren[0].restitution, 0.5f);
    EXPECT_EQ(a.innerChildren[0].restitution, 0.5f);
    // An aggregate without a child record has nothing to change.
    a.outer.shape.aggregate.children = nullptr;
    // With no child record the call returns without touching anything.
    QfpVolumeSetFriction(&a.outer, 0.1f);
    EXPECT_EQ(a.outer.friction, 0.2f);

    QfpVolume plain;
    QfpVolumeInit(&plain, &TestBlockClass);
    QfpVolumeSetFriction(&plain, 0.7f);
    QfpVolumeSetRestitution(&plain, 0.3f);
    QfpVolumeSetRadius(&plain, 0.05f);
    EXPECT_EQ(plain.friction, 0.7f);
    EXPECT_EQ(plain.restitution, 0.3f);
    EXPECT_EQ(plain.radius, 0.05f);
}

TEST_F(VolumeTest, ProjectBySupportAnswersZeroAndLeavesTheIntervalWhenSupportFails) {
    QfpVolume* v = MakeTestBlock(1, 2, 3, 0);
    ASSERT_NE(v, nullptr);
    const QfVector3 d{0, 0.6f, 0.8f};
    float lower = 0, upper = 0;
    ASSERT_EQ(QfpVolumeProjectBySupport(v, &d, &lower, &upper), 1);
    // The support extent is 1·0 + 2·0.6 + 3·0.8 = 3.6, and the box is symmetric, so lower is -3.6.
    EXPECT_FLOAT_EQ(upper, 3.6f);
    EXPECT_FLOAT_EQ(lower, -3.6f);

    QfpVolumeClass noSupport = TestBlockClass;
    // A support point of nullptr makes the projection report 0 before writing either bound.
    noSupport.supportPoint = QfpVolumeStubSupportPointNone;
    v->volumeClass = &noSupport;
    lower = 7;
    upper = 8;
    EXPECT_EQ(QfpVolumeProjectBySupport(v, &d, &lower, &upper), 0);
    EXPECT_EQ(lower, 7);
    EXPECT_EQ(upper, 8);
    // A framed projection of a class without one leaves it too.
    noSupport.projection = QfpVolumeStubProjectionZero;
    QfMatrix frame{};
    QfMatrixSetIdentity(&frame);
    frame.pos = {5, 5, 5};
    EXPECT_EQ(QfpVolumeGetProjection(v, &frame, &d, &lower, &upper), 0);
    EXPECT_EQ(lower, 7);
    QfVector3 point{};
    // The framed support query returns nullptr when the class finds no point.
    EXPECT_EQ(QfpVolumeGetSupportPoint(v, &frame, &d, &point), nullptr);
    v->volumeClass = &TestBlockClass;
    QfpVolumeDestroy(v);
}

TEST_F(VolumeTest, FeatureWithoutPointsTakesItsOffsetFromTheFramePosition) {
    QfpSupportFeature f{};
    f.points = f.buffer;
    f.count = 0;
    f.normal = {0, 0, 1};
    QfMatrix frame{};
    QfMatrixSetIdentity(&frame);
    const QfVector3 axis{1, 0, 0};
    QfMatrixRotate(&frame, &axis, 90, qfCOMBINEREPLACE);  // z -> -y
    frame.pos = {1, -4, 2};
    // With no points, the offset is the turned normal dotted with the frame position: (0, -1, 0) ·
    // (1, -4, 2) = 4.
    ASSERT_EQ(QfpSupportFeatureTransform(&f, &frame), &f);
    EXPECT_NEAR(f.normal.y, -1, 1e-6f);
    EXPECT_NEAR(f.offset, 4, 1e-6f);
}

TEST_F(VolumeTest, StubsAnswerAsDocumented) {
    QfpVolume v;
    QfpVolumeInit(&v, &TestBlockClass);
    QfpSphere s{};
    QfpMassProps m{};
    QfVector3 c{};
    QfpBoundingBox b{};
    QfpSupportFeature f{};
    float lo = 0, hi = 0;
    QfpSegmentHit hit{};
    // Only ReleaseOne and SlabsOne answer 1; every other stub answers zero or nullptr.
    EXPECT_EQ(QfpVolumeStubReleaseOne(&v), 1);
    EXPECT_EQ(QfpVolumeStubSlabsOne(&v, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(QfpVolumeStubReleaseZero(&v), 0);
    EXPECT_EQ(QfpVolumeStubBoundingSphereNone(&v, &s), nullptr);
    EXPECT_EQ(QfpVolumeStubMassPropertiesZero(&v, &m, &c), 0.0f);
    EXPECT_EQ(QfpVolumeStubBBoxNone(&v, nullptr, 0, &b), nullptr);
    EXPECT_EQ(QfpVolumeStubSupportPointNone(&v, &c, &c), nullptr);
    EXPECT_EQ(QfpVolumeStubSupportFeatureNone(&v, 0, &c, &f), nullptr);
    EXPECT_EQ(QfpVolumeStubSlabsZero(&v, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(QfpVolumeStubProjectionZero(&v, &c, &lo, &hi), 0);
    EXPECT_EQ(QfpVolumeStubSegmentQueryZero(&v, &c, &c, &hit), 0);
    EXPECT_EQ(QfpVolumeStubThicknessZero(&v), 0.0f);
}

} // namespace
