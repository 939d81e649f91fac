/*
 * Tests clump streaming and the atomic's geometry and sphere handling. Clumps from MakeClump are
 * written with the scene writer tools and read back through QfClumpStreamRead, and the bytes
 * written after a read must match the bytes read. Truncated streams, failing allocations and
 * patched counts or indices must fail and free everything they allocated. The atomic tests cover
 * geometry reference counts, bounding spheres interpolated between morph targets, and the world
 * sphere moved and scaled by the atomic's frame.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/world/world_ids.h"
#include "tests/graphics/plugins/scene_engine.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

using qfscene::Bytes;
using qfscene::ChunkWriter;

// A triangle geometry with n morph targets whose spheres are centre (m, 0,
// 0) radius m + 1.
QfGeometry* MakeGeometry(int32_t morphTargets = 1) {
    // Geometry with three vertices, one triangle and normals. Extra morph targets are added beyond
    // the first, and vertex v of target m is set to (v, v*v, m).
    QfGeometry* g = QfGeometryCreate(3, 1, qfGEOMETRYNORMALS);
    if (!g) return nullptr;
    if (morphTargets > 1) QfGeometryAddMorphTargets(g, morphTargets - 1);
    QfGeometryTriangleSetVertexIndices(g, &g->triangles[0], 0, 1, 2);
    for (int m = 0; m < g->numMorphTargets; ++m) {
        for (int v = 0; v < 3; ++v) {
            g->morphTarget[m].verts[v] = QfVector3{float(v), float(v * v), float(m)};
            g->morphTarget[m].normals[v] = QfVector3{0, 0, 1};
        }
        g->morphTarget[m].boundingSphere = QfSphere{{float(m), 0, 0}, float(m) + 1.0f};
    }
    QfGeometryUnlock(g);
    return g;
}

// Collects atomics in the order QfClumpForEachAtomic visits them. The callback returns the atomic
// it was given because a null return stops the walk, as the ForEach test shows.
std::vector<QfAtomic*> AtomicsOf(QfClump* clump) {
    std::vector<QfAtomic*> atomics;
    QfClumpForEachAtomic(
        clump,
        [](QfAtomic* a, void* data) {
            static_cast<std::vector<QfAtomic*>*>(data)->push_back(a);
            return a;
        },
        &atomics);
    return atomics;
}

class ClumpTest : public qftest::SceneEngine {
protected:
    static QfClump* Read(const Bytes& bytes) {
        // Runs the clump reader inside a clump chunk of the given bytes.
        return ReadChunk(bytes, qfCHUNKCLUMP, [](QfStream* s) { return QfClumpStreamRead(s); });
    }
    static Bytes Write(const QfClump* clump, bool inlineGeometries = false) {
        ChunkWriter out;
        // Fails the test if the clump cannot be written or if the writer's chunks are left
        // incomplete.
        EXPECT_TRUE(qfscene::WriteClump(out, clump, inlineGeometries));
        EXPECT_TRUE(out.complete());
        return out.Take();
    }

    // Root frame with two children (the second translated); two atomics
    // sharing one geometry and a third with its own; a point light on child
    // 1; a camera on the root.
    static QfClump* MakeClump() {
        QfClump* clump = QfClumpCreate();
        QfFrame* root = QfFrameCreate();
        QfFrame* a = QfFrameCreate();
        QfFrame* b = QfFrameCreate();
        QfFrameAddChild(root, a);
        QfFrameAddChild(root, b);
        const QfVector3 move{1, 2, 3};
        QfFrameTranslate(b, &move, 0);
        QfClumpSetFrame(clump, root);
        QfGeometry* shared = MakeGeometry();
        QfGeometry* own = MakeGeometry(2);
        QfFrame* frames[3] = {root, a, b};
        QfGeometry* geometries[3] = {shared, shared, own};
        for (int i = 0; i < 3; ++i) {
            QfAtomic* atomic = QfAtomicCreate();
            QfAtomicSetGeometry(atomic, geometries[i], 0);
            QfAtomicSetFrame(atomic, frames[i]);
            // Atomic 1 gets only the render flag and the others 0x05, so the atomics can be told
            // apart by their flags after a read.
            atomic->object.object.flags = static_cast<uint8_t>(i == 1 ? qfATOMICRENDER : 0x05);
            QfClumpAddAtomic(clump, atomic);
        }
        // The atomics now hold the geometries; dropping the local references lets the round trip
        // count references exactly.
        QfGeometryDestroy(shared);
        QfGeometryDestroy(own);
        QfLight* light = QfLightCreate(qfLIGHTPOINT);
        light->radius = 7;
        QfObjectSetFrame(&light->object, a);
        QfClumpAddLight(clump, light);
        QfCamera* camera = QfCameraCreate();
        QfObjectSetFrame(&camera->object, root);
        QfClumpAddCamera(clump, camera);
        return clump;
    }
};

TEST_F(ClumpTest, RoundTripKeepsFramesAtomicsLightAndCamera) {
    QfClump* made = MakeClump();
    const Bytes bytes = Write(made);
    QfClump* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    // On a mismatch, the first offset where the two byte streams differ is printed.
    EXPECT_EQ(Write(read), bytes) << "first difference at " << FirstDifference(Write(read), bytes);
    // Atomics are compared position by position. In the read clump, index 0 is the one with its
    // own geometry on the translated frame, and indices 1 and 2 are the pair that shared a
    // geometry.
    const std::vector<QfAtomic*> want = AtomicsOf(made), got = AtomicsOf(read);
    ASSERT_EQ(got.size(), 3u);
    QfFrame* root = QfClumpGetFrame(read);
    ASSERT_NE(root, nullptr);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i]->object.object.flags, want[i]->object.object.flags) << i;
        EXPECT_EQ(got[i]->clump, read);
        EXPECT_EQ(QfFrameGetRoot(QfAtomicGetFrame(got[i])), root);
        EXPECT_EQ(got[i]->geometry->numMorphTargets, want[i]->geometry->numMorphTargets);
    }
    // The two atomics that shared a geometry still share one, and after the
    // temporary list is gone only the atomics hold references.
    EXPECT_EQ(got[1]->geometry, got[2]->geometry);
    // A count of 2 is the two atomics sharing the geometry, with no other holder left over.
    EXPECT_EQ(got[1]->geometry->refCount, 2);
    EXPECT_EQ(got[0]->geometry->refCount, 1);
    // The translated frame came back with its atomic.
    EXPECT_EQ(QfAtomicGetFrame(got[0])->modelling.pos.x, 1.0f);
    EXPECT_EQ(QfAtomicGetFrame(got[0])->modelling.pos.z, 3.0f);
    QfLight* light = nullptr;
    QfClumpForEachLight(
        read, [](QfLight* l, void* data) { return *static_cast<QfLight**>(data) = l; }, &light);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->radius, 7.0f);
    EXPECT_EQ(QfLightGetClumpLink(light)->clump, read);
    EXPECT_EQ(QfFrameGetParent(QfObjectGetFrame(&light->object)), root);
    // The light is on the same child frame as atomic 1, one level below the root.
    EXPECT_EQ(QfObjectGetFrame(&light->object), QfAtomicGetFrame(got[1]));
    QfCamera* camera = nullptr;
    QfClumpForEachCamera(
        read, [](QfCamera* c, void* data) { return *static_cast<QfCamera**>(data) = c; }, &camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(QfObjectGetFrame(&camera->object), root);
    QfClumpDestroy(read);
    QfClumpDestroy(made);
}

TEST_F(ClumpTest, AtomicsComeBackInReverseStreamOrder) {
    // Two atomics written by hand in stream order A (flags 1) then B (flags 4).
    ChunkWriter out;
    // Clump struct with counts 2 atomics, 0 lights, 0 cameras, followed by an empty frame list and
    // an empty geometry list.
    out.Begin(qfCHUNKCLUMP).Begin(qfCHUNKSTRUCT).I32(2).I32(0).I32(0).End();
    out.Begin(qfCHUNKFRAMELIST).Begin(qfCHUNKSTRUCT).I32(0).End().End();
    out.Begin(qfCHUNKGEOMETRYLIST).Begin(qfCHUNKSTRUCT).I32(0).End().End();
    QfGeometry* g = MakeGeometry();
    QfAtomic* a = QfAtomicCreate();
    QfAtomicSetGeometry(a, g, 0);
    for (uint8_t flags : {1, 4}) {
        a->object.object.flags = flags;
        ASSERT_TRUE(qfscene::WriteAtomic(out, a, 0, -1));
    }
    // An empty extension chunk, then the clump chunk is closed.
    out.Begin(qfCHUNKEXTENSION).End().End();
    QfClump* read = Read(out.Take());
    ASSERT_NE(read, nullptr);
    const auto atomics = AtomicsOf(read);
    ASSERT_EQ(atomics.size(), 2u);
    // The atomic written last, B, is visited first.
    EXPECT_EQ(atomics[0]->object.object.flags, 4);
    EXPECT_EQ(atomics[1]->object.object.flags, 1);
    // An empty frame list leaves the clump without a frame.
    EXPECT_EQ(QfClumpGetFrame(read), nullptr);
    QfClumpDestroy(read);
    QfAtomicDestroy(a);
    QfGeometryDestroy(g);
}

TEST_F(ClumpTest, InlineGeometriesReadLikeAListOfThem) {
    QfClump* made = MakeClump();
    QfClump* listed = Read(Write(made));
    const Bytes inlined = Write(made, true);
    QfClump* read = Read(inlined);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(listed, nullptr);
    // The inline form must round-trip to identical bytes as well.
    EXPECT_EQ(Write(read, true), inlined);
    // Inline geometries are one per atomic: nothing shared, one reference
    // each, and each the same as the listed one.
    const auto fromList = AtomicsOf(listed);
    const auto fromInline = AtomicsOf(read);
    ASSERT_EQ(fromInline.size(), fromList.size());
    // Each atomic's geometry is compared by writing both versions and checking that the bytes are
    // equal.
    for (size_t i = 0; i < fromInline.size(); ++i) {
        EXPECT_EQ(fromInline[i]->geometry->refCount, 1);
        ChunkWriter a, b;
        ASSERT_TRUE(qfscene::WriteGeometry(a, fromInline[i]->geometry));
        ASSERT_TRUE(qfscene::WriteGeometry(b, fromList[i]->geometry));
        EXPECT_EQ(a.bytes(), b.bytes()) << i;
    }
    QfClumpDestroy(read);
    QfClumpDestroy(listed);
    QfClumpDestroy(made);
}

TEST_F(ClumpTest, EveryCutFailsWithoutLeaving) {
    QfClump* made = MakeClump();
    // Each truncation of the stream goes through the reader, and the destroy function frees any
    // clump that does come back.
    SweepTruncations(Write(made), qfCHUNKCLUMP, [](QfStream* s) { return QfClumpStreamRead(s); },
                     [](QfClump* c) { QfClumpDestroy(c); });
    QfClumpDestroy(made);
}

TEST_F(ClumpTest, EveryFailingAllocationLeavesNothing) {
    QfClump* made = MakeClump();
    const Bytes bytes = Write(made);
    // Reads repeatedly with allocation failures injected; the clump from the run that succeeds
    // must still write the original bytes.
    QfClump* read = SweepReadFailures(bytes, qfCHUNKCLUMP, [](QfStream* s) { return QfClumpStreamRead(s); });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Write(read), bytes) << "first difference at " << FirstDifference(Write(read), bytes);
    QfClumpDestroy(read);
    QfClumpDestroy(made);
}

TEST_F(ClumpTest, BadCountsAndIndicesAreRefused) {
    QfClump* made = MakeClump();
    const Bytes bytes = Write(made);
    // Two 12-byte headers precede the clump's counts: atomics at +0, lights at +4 and cameras at
    // +8, as the cases below patch them.
    const size_t counts = 12 + 12;  // the clump struct's body
    // The atomic struct body holds the frame index first and the geometry index 4 bytes later.
    const size_t atomic = ChunkBody(bytes, qfCHUNKATOMIC) + 12;  // its struct body
    const size_t geometryList = ChunkBody(bytes, qfCHUNKGEOMETRYLIST) + 12;
    // Past the frame list's struct header come the 4-byte frame count, the root's 56-byte record,
    // and then 48 bytes into the second record, where its parent index sits.
    const size_t secondFrameParent = ChunkBody(bytes, qfCHUNKFRAMELIST) + 12 + 4 + 56 + 48;
    // Checks that the atomic chunk was found past the clump's counts, so no patch below overwrites
    // them by mistake.
    ASSERT_GT(atomic, 24u);
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
    } cases[] = {
        {"negative atomics", counts, -1},         {"negative lights", counts + 4, -1},
        {"negative cameras", counts + 8, -5},     {"absurd atomics", counts, 0x7FFFFFFF},
        {"frame index past the list", atomic, 3}, {"negative frame index", atomic, -1},
        {"geometry past the list", atomic + 4, 2}, {"negative geometry", atomic + 4, -2},
        {"geometry count beyond its chunk", geometryList, 0x10000000},
        {"negative geometry count", geometryList, -1},
        {"a second root frame", secondFrameParent, -1},
    };
    for (const Case& c : cases) {
        const int64_t live = QfCountingAllocator::live;
        // Indices just past range (frame 3 of three frames, geometry 2 of two geometries),
        // negative values, and oversized counts must all be refused.
        EXPECT_EQ(Read(Patched(bytes, c.offset, c.value)), nullptr) << c.what;
        EXPECT_NE(TakeError(), 0u) << c.what;
        // Each refused read sets an error and frees everything it had allocated.
        EXPECT_EQ(QfCountingAllocator::live, live) << c.what;
    }
    QfClumpDestroy(made);
}

TEST_F(ClumpTest, AGeometryCountTheStreamCannotHoldAllocatesNothingLarge) {
    // The geometry list claims 2 GiB and a count its chunk could hold; the
    // stream holds a few hundred bytes.
    QfClump* made = MakeClump();
    const Bytes bytes = Write(made);
    QfClumpDestroy(made);
    const size_t list = ChunkBody(bytes, qfCHUNKGEOMETRYLIST);
    // The list chunk's length field, 8 bytes before its body, is raised to 0x7FFFFFF0, so a count
    // of 0x07000000 placed after the list's struct header fits inside the chunk. Only the stream's
    // real length can expose the count as false.
    const Bytes lying = Patched(Patched(bytes, list - 8, 0x7FFFFFF0), list + 12, 0x07000000);
    const int64_t first = QfCountingAllocator::allocations;
    const int64_t live = QfCountingAllocator::live;
    EXPECT_EQ(Read(lying), nullptr);
    EXPECT_EQ(TakeError(), qfERRWORLDBADDATA);
    // No single allocation above 64 KiB since the read began, so the reader did not size storage
    // from the count.
    EXPECT_LT(QfCountingAllocator::LargestSince(first), 64 * 1024);
    EXPECT_EQ(QfCountingAllocator::live, live);
}

TEST_F(ClumpTest, DestroyingAnAtomicTakesItOutOfItsClump) {
    QfClump* clump = MakeClump();
    std::vector<QfAtomic*> atomics = AtomicsOf(clump);
    // Removing the middle atomic leaves the other two in their previous order.
    QfAtomicDestroy(atomics[1]);
    const auto left = AtomicsOf(clump);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], atomics[0]);
    EXPECT_EQ(left[1], atomics[2]);
    QfClumpDestroy(clump);
}

TEST_F(ClumpTest, ForEachStopsAtNullAndAllowsDestroyingTheGivenAtomic) {
    QfClump* clump = MakeClump();
    int calls = 0;
    QfClumpForEachAtomic(
        clump,
        [](QfAtomic* a, void* data) {
            ++*static_cast<int*>(data);
            // Destroying the atomic it is handed is allowed inside the callback. The returned
            // pointer is only compared with null, so the walk reaches all three atomics.
            QfAtomicDestroy(a);
            return a;
        },
        &calls);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(QfLinkIsEmpty(&clump->atomicList));
    QfClumpDestroy(clump);
    clump = MakeClump();
    calls = 0;
    QfClumpForEachAtomic(
        clump,
        [](QfAtomic*, void* data) -> QfAtomic* {
            ++*static_cast<int*>(data);
            // A null return stops the walk after the first atomic.
            return nullptr;
        },
        &calls);
    EXPECT_EQ(calls, 1);
    QfClumpDestroy(clump);
}

class AtomicSphereTest : public ClumpTest {};

TEST_F(AtomicSphereTest, SetGeometryCountsReferencesAndKeepsTheSphereOnRequest) {
    QfGeometry* first = MakeGeometry();
    QfGeometry* second = MakeGeometry(3);
    QfAtomic* atomic = QfAtomicCreate();
    QfAtomicSetGeometry(atomic, first, 0);
    // Setting the same geometry again takes no second reference: the count of 2 is the test's own
    // plus the atomic's.
    QfAtomicSetGeometry(atomic, first, 0);
    EXPECT_EQ(first->refCount, 2);
    // Radius 1 is morph target 0's sphere, from centre (0,0,0) and radius 0 + 1.
    EXPECT_EQ(atomic->boundingSphere.radius, 1.0f);
    atomic->boundingSphere.radius = 9.0f;
    // Flag 0x01 keeps the atomic's current sphere (radius 9) rather than taking the new
    // geometry's. The first geometry's reference is released.
    QfAtomicSetGeometry(atomic, second, 0x01);
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(second->refCount, 2);
    EXPECT_EQ(atomic->boundingSphere.radius, 9.0f);
    QfAtomicDestroy(atomic);
    // Destroying the atomic releases its reference to the second geometry.
    EXPECT_EQ(second->refCount, 1);
    QfGeometryDestroy(first);
    QfGeometryDestroy(second);
}

TEST_F(AtomicSphereTest, InterpolationFollowsTheMorphTargets) {
    QfGeometry* g = MakeGeometry(3);  // spheres centre (m,0,0) radius m+1
    QfAtomic* atomic = QfAtomicCreate();
    QfAtomicSetGeometry(atomic, g, 0);
    struct Case {
        int16_t start, end;
        float position, recipTime;
        float x, radius;
    } cases[] = {
        {0, 2, 0.5f, 1.0f, 1.0f, 2.0f},  // halfway from 0 to 2
        {0, 2, 1.0f, 0.25f, 0.5f, 1.5f},  // position x reciprocal time
        {1, 1, 0.7f, 1.0f, 1.0f, 2.0f},  // equal indices: that target
        {2, 5, 0.5f, 1.0f, 0.0f, 1.0f},  // an index past the targets: target 0
        {-1, 1, 0.5f, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        atomic->interpolator.startMorphTarget = c.start;
        atomic->interpolator.endMorphTarget = c.end;
        atomic->interpolator.position = c.position;
        atomic->interpolator.recipTime = c.recipTime;
        // Marks the sphere dirty and clears the private flags, so the call's effect on both can be
        // seen: it must clear the dirty bit and set the world-bound dirty bit.
        atomic->interpolator.flags |= qfATOMICINTERPOLATORDIRTYSPHERE;
        atomic->object.object.privateFlags = 0;
        QfAtomicInterpolateBoundingSphere(atomic);
        // The interpolation fraction is position * recipTime. In the second case, 1 * 0.25 takes
        // centre x from 0 to 0.5 and radius from 1 to 1.5 on the way from target 0 to target 2.
        EXPECT_FLOAT_EQ(atomic->boundingSphere.center.x, c.x) << c.start << " " << c.end;
        EXPECT_FLOAT_EQ(atomic->boundingSphere.radius, c.radius) << c.start << " " << c.end;
        EXPECT_FALSE(atomic->interpolator.flags & qfATOMICINTERPOLATORDIRTYSPHERE);
        EXPECT_TRUE(atomic->object.object.privateFlags & qfATOMICPRIVATEWORLDBOUNDDIRTY);
    }
    QfAtomicDestroy(atomic);
    QfGeometryDestroy(g);
}

TEST_F(AtomicSphereTest, WorldSphereFollowsTheFrameAndItsScale) {
    QfGeometry* g = MakeGeometry();
    QfAtomic* atomic = QfAtomicCreate();
    QfAtomicSetGeometry(atomic, g, 0);
    atomic->boundingSphere = QfSphere{{1, 0, 0}, 2};
    atomic->interpolator.flags = 0;  // keep this sphere rather than morph target 0's
    QfFrame* frame = QfFrameCreate();
    QfAtomicSetFrame(atomic, frame);
    const QfVector3 move{0, 10, 0};
    QfFrameTranslate(frame, &move, 0);
    // The world centre is the local centre moved by the frame: (1,0,0) plus (0,10,0) gives
    // (1,10,0), and the radius stays 2.
    const QfSphere* s = QfAtomicGetWorldBoundingSphere(atomic);
    EXPECT_FLOAT_EQ(s->center.x, 1.0f);
    EXPECT_FLOAT_EQ(s->center.y, 10.0f);
    EXPECT_FLOAT_EQ(s->radius, 2.0f);
    const QfVector3 scale{1, 2, 1};
    QfFrameScale(frame, &scale, 1);
    s = QfAtomicGetWorldBoundingSphere(atomic);
    EXPECT_NEAR(s->radius, 4.0f, 1e-3f);  // scale 2 on one axis doubles the radius
    QfAtomicDestroy(atomic);
    QfFrameDestroy(frame);
    QfGeometryDestroy(g);
}

}  // namespace
