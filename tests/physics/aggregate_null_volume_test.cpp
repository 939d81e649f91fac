/*
 * Covers the aggregate volume, which holds an array of child volumes in a separate
 * reference-counted record, and the null volume. MakeChildren allocates the record and the child
 * array, has a callback set up each child, unions the children's boxes into stored bounds, marks
 * the mass volume as not yet computed with -1, and gives the record one reference. MakeAggregate
 * then hands that reference to a new aggregate volume. Both classes run the shared class contract.
 * Further tests check how mass properties combine and are cached, the support, projection and
 * thickness queries, the stored-bound flags, aggregates with no children, reference counting, and
 * the null volume's empty answers.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/volume_aggregate.h"
#include "physics/volume/volume_box.h"
#include "physics/volume/volume_capsule.h"
#include "physics/volume/volume_null.h"
#include "physics/volume/volume_sphere.h"
#include "tests/physics/new_volume.h"
#include "tests/physics/volume_class_contract.h"

namespace {

using qfptest::VolumeClassContract;
using AggregateTest = qfptest::PhysicsEngineTest;

// A child record over count children that fill() initialises, with its
// stored bounds made from the children placed by their frames, one reference.
template <typename Fill>
QfpAggChildren* MakeChildren(std::int32_t count, Fill fill) {
    auto* children = static_cast<QfpAggChildren*>(QfpMemAlignedAlloc(sizeof(QfpAggChildren), 16, qfpMEMHINTOBJECT));
    if (children == nullptr) return nullptr;
    *children = {};
    // Both blocks are 16-aligned. The record is zeroed before this point, so if the array
    // allocation fails, the freed record holds nothing else.
    children->volumes =
        static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume) * count, 16, qfpMEMHINTOBJECT));
    if (children->volumes == nullptr) {
        QfpMemAlignedFree(children);
        return nullptr;
    }
    children->count = count;
    // Every child is set up before any bounds are read.
    for (std::int32_t i = 0; i < count; ++i) fill(i, &children->volumes[i]);
    for (std::int32_t i = 0; i < count; ++i) {
        QfpBoundingBox box{};
        QfpVolumeGetBBox(&children->volumes[i], nullptr, 1, &box);
        // The first child's box seeds the union, and each later box widens it. The sphere is then
        // built around the final box.
        if (i == 0) {
            children->box = box;
        } else {
            QfpMathBoxUnion(&children->box, &children->box, &box);
        }
    }
    QfpMathBoxToSphere(&children->sphere, &children->box);
    // A negative volume means the mass properties are not yet computed; the first
    // GetMassProperties call stores the size here.
    children->volume = -1;
    children->referenceCount = 1;
    // Both flags are set so that the aggregate's bounding queries answer from the stored box and
    // sphere.
    children->flags = qfpAGGCHILDRENBOXVALID | qfpAGGCHILDRENSPHEREVALID;
    return children;
}

// REPLACE makes the child's frame a pure translation.
void Move(QfpVolume* v, QfVector3 to) { QfMatrixTranslate(&v->frame, &to, qfCOMBINEREPLACE); }

QfpVolume* MakeAggregate(QfpAggChildren* children) {
    if (children == nullptr) return nullptr;
    QfpVolume* v = qfptest::NewVolume();
    // If the volume cannot be allocated, the record's one reference is released, so nothing leaks.
    if (v == nullptr) {
        QfpAggChildrenRelease(children);
        return nullptr;
    }
    QfpVolumeInit(v, &QfpAggregateClass);
    v->shape.aggregate.children = children;
    return v;
}

void FillMixed(std::int32_t i, QfpVolume* v) {
    if (i == 0) {
        // The box is rotated 30 about (0, 1, 1) and then, through POSTCONCAT, moved to (2, 0, 0)
        // after the rotation.
        const QfVector3 half{1, 0.5f, 0.25f};
        QfpBoxInit(v, &half);
        QfpVolumeSetRadius(v, 0.1f);
        const QfVector3 axis{0, 1, 1};
        QfMatrixRotate(&v->frame, &axis, 30, qfCOMBINEREPLACE);
        const QfVector3 to{2, 0, 0};
        QfMatrixTranslate(&v->frame, &to, qfCOMBINEPOSTCONCAT);
    } else if (i == 1) {
        QfpSphereInit(v, 0.5f);
        Move(v, {-1, 1, 0.5f});
    } else {
        QfpVolumeInit(v, &QfpCapsuleClass);
        v->shape.words[0] = 1;
        QfpVolumeSetRadius(v, 0.3f);
        Move(v, {0, -1, 0});
    }
}

QfpVolume* MakeMixedAggregate() { return MakeAggregate(MakeChildren(3, FillMixed)); }
QfpVolume* MakeNull() { return QfpNullCreate(); }

// Each class runs the shared volume contract on volumes built by its factory.
INSTANTIATE_TEST_SUITE_P(Aggregate, VolumeClassContract,
                         ::testing::Values(qfptest::VolumeContractCase{"mixed", MakeMixedAggregate, 0}),
                         qfptest::VolumeContractCaseName);
INSTANTIATE_TEST_SUITE_P(Null, VolumeClassContract,
                         ::testing::Values(qfptest::VolumeContractCase{"null", MakeNull, 0}),
                         qfptest::VolumeContractCaseName);

// Two spheres of radius 0.5 at (-1, 0, 0) and (1, 0, 0).
QfpVolume* MakeTwoSpheres() {
    return MakeAggregate(MakeChildren(2, [](std::int32_t i, QfpVolume* v) {
        QfpSphereInit(v, 0.5f);
        Move(v, {i == 0 ? -1.0f : 1.0f, 0, 0});
    }));
}

TEST_F(AggregateTest, TwoEqualSpheresCombineByTheParallelAxisRule) {
    QfpVolume* v = MakeTwoSpheres();
    ASSERT_NE(v, nullptr);
    QfpMassProps props{};
    QfVector3 centre{9, 9, 9};
    // One sphere: 4/3 pi r^3 with r^3 = 0.5^3 = 0.125, about 0.524.
    const float one = 4.0f / 3 * std::numbers::pi_v<float> * 0.125f;
    EXPECT_FLOAT_EQ(QfpVolumeGetMassProperties(v, &props, &centre), 2 * one);
    // Equal spheres at x = -1 and x = 1 put the combined centre at the origin.
    EXPECT_NEAR(centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-6f);
    // Each sphere: 0.4 r^2 = 0.1 about its centre, + d^2 = 1 about y and z.
    float tensor[9];
    QfpMathInertiaFromPrincipal(tensor, &props);
    // Both spheres lie on the x axis, so about x only their own 0.1 remains. About y and z each
    // adds d^2 = 1.
    EXPECT_NEAR(tensor[0], 0.1f, 1e-5f);
    EXPECT_NEAR(tensor[4], 1.1f, 1e-5f);
    EXPECT_NEAR(tensor[8], 1.1f, 1e-5f);
    EXPECT_NEAR(tensor[1], 0.0f, 1e-6f);
    QfpVolumeDestroy(v);
}

TEST_F(AggregateTest, OneChildCombinesToTheChild) {
    QfpVolume* v = MakeAggregate(MakeChildren(1, FillMixed));
    ASSERT_NE(v, nullptr);
    QfpVolume* child = QfpAggChildrenGetVolume(QfpAggregateGetChildren(v), 0);
    QfpMassProps own{}, combined{};
    QfVector3 ownCentre{}, centre{};
    const float size = QfpVolumeGetMassProperties(child, &own, &ownCentre);
    EXPECT_NEAR(QfpVolumeGetMassProperties(v, &combined, &centre), size, 1e-6f * size);
    EXPECT_NEAR(centre.x, ownCentre.x, 1e-6f);
    EXPECT_NEAR(centre.y, ownCentre.y, 1e-6f);
    float a[9], b[9];
    QfpMathInertiaFromPrincipal(a, &own);
    QfpMathInertiaFromPrincipal(b, &combined);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], 2e-5f) << i;
    QfpVolumeDestroy(v);
}

TEST_F(AggregateTest, MassPropertiesAreComputedOnceAndKept) {
    QfpVolume* v = MakeTwoSpheres();
    ASSERT_NE(v, nullptr);
    QfpAggChildren* children = QfpAggregateGetChildren(v);
    // Still negative: nothing has been computed yet.
    EXPECT_LT(children->volume, 0.0f);
    QfpMassProps props{};
    QfVector3 centre{};
    const float size = QfpVolumeGetMassProperties(v, &props, &centre);
    EXPECT_EQ(children->volume, size);
    // Changing a child's radius does not touch the stored volume, so the second call returns the
    // cached size.
    QfpVolumeSetRadius(QfpAggChildrenGetVolume(children, 0), 2);  // not seen: the cache answers
    EXPECT_EQ(QfpVolumeGetMassProperties(v, &props, &centre), size);
    QfpVolumeDestroy(v);
}

TEST_F(AggregateTest, RefusedScratchMemoryGivesUnitPropertiesAndIsTriedAgain) {
    QfpVolume* v = MakeTwoSpheres();
    ASSERT_NE(v, nullptr);
    QfpMassProps props{};
    QfVector3 centre{};
    FailAllocation(1);
    // With the scratch allocation refused, the call returns 0 and fills in unit moments.
    EXPECT_EQ(QfpVolumeGetMassProperties(v, &props, &centre), 0.0f);
    EXPECT_EQ(props.moments.y, 1.0f);
    EXPECT_LT(QfpAggregateGetChildren(v)->volume, 0.0f);
    // The cache stayed negative, so this call computes again and returns 2 x 0.524, about 1.05.
    EXPECT_GT(QfpVolumeGetMassProperties(v, &props, &centre), 1.0f);
    // The scratch block is temporary physics memory and came back.
    QfpVolumeDestroy(v);
}

TEST_F(AggregateTest, SupportPointIsTheBestChildPushedByItsRadius) {
    QfpVolume* v = MakeTwoSpheres();
    ASSERT_NE(v, nullptr);
    const QfVector3 x{1, 0, 0}, y{0, 1, 0};
    QfVector3 p{};
    ASSERT_EQ(QfpAggregateClass.supportPoint(v, &x, &p), &p);
    // The sphere at x = 1, pushed out by its radius 0.5.
    EXPECT_FLOAT_EQ(p.x, 1.5f);
    QfpAggregateClass.supportPoint(v, &y, &p);
    EXPECT_FLOAT_EQ(p.y, 0.5f);
    EXPECT_FLOAT_EQ(p.x, -1.0f);  // the first of equals
    float lower = 0, upper = 0;
    ASSERT_EQ(QfpAggregateClass.projection(v, &x, &lower, &upper), 1);
    // The projection spans from the far side of one sphere to the far side of the other.
    EXPECT_FLOAT_EQ(lower, -1.5f);
    EXPECT_FLOAT_EQ(upper, 1.5f);
    EXPECT_FLOAT_EQ(QfpAggregateClass.thickness(v), 1.0f);
    QfpSegmentHit hit{};
    const QfVector3 a{-5, 0, 0}, b{5, 0, 0};
    // The segment crosses both spheres. The call returns 0, and the hit record names the
    // aggregate.
    EXPECT_EQ(QfpAggregateClass.segmentQuery(v, &a, &b, &hit), 0);
    EXPECT_EQ(hit.volume, v);
    QfpVolumeDestroy(v);
}

TEST_F(AggregateTest, ThicknessIsTheThinnestChildOrLarge) {
    QfpVolume* v = MakeMixedAggregate();
    ASSERT_NE(v, nullptr);
    // Box: 2 x 0.25 + 0.2; sphere: 0 + 1; capsule: 0 + 0.6.
    EXPECT_FLOAT_EQ(QfpAggregateClass.thickness(v), 0.6f);
    QfpVolumeDestroy(v);
    QfpVolume* points = MakeAggregate(MakeChildren(2, [](std::int32_t, QfpVolume* c) { QfpSphereInit(c, 0); }));
    ASSERT_NE(points, nullptr);
    // The point spheres have zero thickness, and with no thicker child the aggregate answers 1e10.
    EXPECT_EQ(QfpAggregateClass.thickness(points), 1e10f);
    QfpVolumeDestroy(points);
}

TEST_F(AggregateTest, StoredBoundsAnswerOnlyWhenFlaggedValid) {
    QfpVolume* v = MakeTwoSpheres();
    ASSERT_NE(v, nullptr);
    QfpAggChildren* children = QfpAggregateGetChildren(v);
    QfpSphere s{};
    QfpBoundingBox box{};
    ASSERT_EQ(QfpAggregateClass.boundingSphere(v, &s), &s);
    ASSERT_EQ(QfpAggregateClass.boundingBox(v, nullptr, 0, &box), &box);
    // The stored box reaches the right-hand sphere's edge: 1 + 0.5.
    EXPECT_FLOAT_EQ(box.upper.x, 1.5f);
    QfMatrix frame{};
    QfMatrixSetIdentity(&frame);
    // An orthonormal frame shifted 10 along y moves the box up: 0.5 + 10.
    frame.pos = {0, 10, 0};
    frame.flags = qfMATRIXORTHONORMAL;
    QfpAggregateClass.boundingBox(v, &frame, 0, &box);
    EXPECT_FLOAT_EQ(box.upper.y, 10.5f);
    // Once a flag is cleared, that stored bound is refused and the call returns null.
    children->flags &= ~qfpAGGCHILDRENSPHEREVALID;
    EXPECT_EQ(QfpAggregateClass.boundingSphere(v, &s), nullptr);
    children->flags &= ~qfpAGGCHILDRENBOXVALID;
    EXPECT_EQ(QfpAggregateClass.boundingBox(v, nullptr, 0, &box), nullptr);
    QfpVolumeDestroy(v);
}

// Every query of an aggregate without children answers none, even when the
// record still flags its (stale) bounds valid.
void ExpectAnswersNone(QfpVolume* v) {
    // The sentinels 7 and (5, 5, 5) show which outputs are left untouched and which are reset.
    QfpSphere s{};
    QfpBoundingBox box{};
    QfVector3 p{};
    const QfVector3 d{0, 0, 1};
    float lower = 7, upper = 7;
    EXPECT_EQ(QfpAggregateClass.boundingSphere(v, &s), nullptr);
    EXPECT_EQ(QfpAggregateClass.boundingBox(v, nullptr, 1, &box), nullptr);
    EXPECT_EQ(QfpAggregateClass.supportPoint(v, &d, &p), nullptr);
    EXPECT_EQ(QfpAggregateClass.projection(v, &d, &lower, &upper), 0);
    EXPECT_EQ(lower, 7.0f);
    EXPECT_EQ(QfpAggregateClass.thickness(v), 1e10f);
    QfpMassProps props{};
    QfVector3 centre{5, 5, 5};
    // Mass 0 comes with unit moments and a centre reset to the origin.
    EXPECT_EQ(QfpVolumeGetMassProperties(v, &props, &centre), 0.0f);
    EXPECT_EQ(props.moments.x, 1.0f);
    EXPECT_EQ(centre.x, 0.0f);
    QfpSegmentHit hit{};
    EXPECT_EQ(QfpAggregateClass.segmentQuery(v, &d, &p, &hit), 0);
}

TEST_F(AggregateTest, AnAggregateWithoutChildrenAnswersNone) {
    // A 16-aligned volume on the stack with the aggregate class and no child record at all.
    alignas(16) QfpVolume empty{};
    QfpVolumeInit(&empty, &QfpAggregateClass);
    ExpectAnswersNone(&empty);
    EXPECT_EQ(QfpVolumeDeinit(&empty), 1);

    QfpVolume* v = MakeTwoSpheres();
    ASSERT_NE(v, nullptr);
    QfpAggChildren* children = QfpAggregateGetChildren(v);
    for (std::int32_t i = 0; i < children->count; ++i) QfpVolumeDeinit(&children->volumes[i]);
    // The children are deinitialised and the count is zeroed, but the record's valid flags stay
    // set; a count of 0 alone must make every query answer none.
    children->count = 0;
    ExpectAnswersNone(v);
    QfpVolumeDestroy(v);
}

TEST_F(AggregateTest, ReferenceCountNeverGoesBelowZero) {
    QfpAggChildren* shared = MakeChildren(2, [](std::int32_t, QfpVolume* c) { QfpSphereInit(c, 1); });
    ASSERT_NE(shared, nullptr);
    const size_t blocks = QfCountingAllocator::blocks.size();
    // A count of 2 stands for a second holder. The first release only decrements it and frees no
    // blocks.
    shared->referenceCount = 2;
    EXPECT_EQ(QfpAggChildrenRelease(shared), 1);
    EXPECT_EQ(shared->referenceCount, 1);
    EXPECT_EQ(QfCountingAllocator::blocks.size(), blocks);
    // The last release frees two blocks: the record and its child array.
    EXPECT_EQ(QfpAggChildrenRelease(shared), 1);
    EXPECT_EQ(QfCountingAllocator::blocks.size(), blocks - 2);

    // A record nobody counted is freed by its one release, not left at -1.
    QfpAggChildren* uncounted = MakeChildren(1, [](std::int32_t, QfpVolume* c) { QfpSphereInit(c, 1); });
    ASSERT_NE(uncounted, nullptr);
    // A count of 0 is treated as a single owner, so one release frees the record.
    uncounted->referenceCount = 0;
    EXPECT_EQ(QfpAggChildrenRelease(uncounted), 1);
    EXPECT_EQ(QfCountingAllocator::blocks.size(), blocks - 2);
}

TEST_F(AggregateTest, AReleasedAggregateHoldsNoRecord) {
    QfpVolume* v = MakeTwoSpheres();
    ASSERT_NE(v, nullptr);
    // Deinit drops the record and clears the aggregate's pointer to it.
    EXPECT_EQ(QfpVolumeDeinit(v), 1);
    EXPECT_EQ(QfpAggregateGetChildren(v), nullptr);
    // Destroy still returns 1 after the deinit.
    EXPECT_EQ(QfpVolumeDestroy(v), 1);  // the second release finds nothing to drop
}

TEST_F(AggregateTest, ClassRecords) {
    // The class records are compared against their exact values.
    EXPECT_STREQ(QfpAggregateClass.name, "QfpAggregate");
    EXPECT_EQ(QfpAggregateClass.type, qfpVOLUMEAGGREGATE);
    EXPECT_EQ(QfpAggregateClass.flags, 0x01u);
    EXPECT_EQ(QfpAggregateClass.edgeDirections, 99);
    EXPECT_STREQ(QfpNullClass.name, "QfpNull");
    EXPECT_EQ(QfpNullClass.type, qfpVOLUMENULL);
    EXPECT_EQ(QfpNullClass.maxFeaturePoints, 0);
}

TEST_F(AggregateTest, NullVolumeHasUnitPropertiesAndNeverCollides) {
    QfpVolume* v = QfpNullCreate();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->volumeClass, &QfpNullClass);
    // A new null volume has friction 0.2.
    EXPECT_EQ(v->friction, 0.2f);
    QfpMassProps props{};
    QfVector3 centre{3, 3, 3};
    EXPECT_EQ(QfpVolumeGetMassProperties(v, &props, &centre), 0.0f);
    EXPECT_EQ(props.moments.x, 1.0f);
    EXPECT_EQ(props.moments.z, 1.0f);
    EXPECT_EQ(props.axes.w, 1.0f);
    EXPECT_EQ(centre.x, 0.0f);
    QfpSphere s{};
    QfpBoundingBox box{};
    QfVector3 p{};
    QfpSupportFeature f{};
    QfpFaceSlab slab{};
    QfVector3 edge{};
    QfpSegmentHit hit{};
    const QfVector3 d{1, 0, 0}, far{5, 0, 0};
    float lower = 0, upper = 0;
    // Every geometric query of the null volume returns null or 0.
    EXPECT_EQ(QfpVolumeGetBoundingSphere(v, nullptr, &s), nullptr);
    EXPECT_EQ(QfpVolumeGetBBox(v, nullptr, 0, &box), nullptr);
    EXPECT_EQ(QfpVolumeGetSupportPoint(v, nullptr, &d, &p), nullptr);
    EXPECT_EQ(QfpVolumeGetSupportFeature(v, nullptr, 1, &d, &f), nullptr);
    EXPECT_EQ(v->volumeClass->slabs(v, nullptr, &slab, &edge), 0);
    EXPECT_EQ(QfpVolumeGetProjection(v, nullptr, &d, &lower, &upper), 0);
    // A null volume's thickness is 0, where an aggregate with no children answers 1e10.
    EXPECT_EQ(v->volumeClass->thickness(v), 0.0f);
    EXPECT_EQ(v->volumeClass->segmentQuery(v, &p, &far, &hit), 0);
    EXPECT_EQ(QfpVolumeDestroy(v), 1);

    // When allocation fails, Create returns null, while Init on storage the caller provides still
    // succeeds.
    FailAllocation(1);
    EXPECT_EQ(QfpNullCreate(), nullptr);
    alignas(16) QfpVolume placed{};
    EXPECT_EQ(QfpNullInit(&placed), &placed);
    EXPECT_EQ(placed.volumeClass, &QfpNullClass);
}

} // namespace
