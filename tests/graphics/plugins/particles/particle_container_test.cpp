// Particle containers apart from any device: flag resolution and the layout
// of the property arrays, lock and unlock, the render callback's order and
// counts, sizes in size_t, and creation failures leaving nothing behind.
// The platform callbacks are test doubles that record what they were given.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/particles/particle_container.h"
#include "tests/graphics/plugins/scene_engine.h"

namespace {

// Shared record the double callbacks fill in. SetUp resets it before each test, so a count of -1
// means no instance or render call has written it yet. renderAnswer is what DoubleRender returns.
// refuseSetUp makes DoubleSetUp fail, and giveGeometry makes it attach a geometry with one
// material.
struct ParticleCalls {
    std::vector<std::string> calls;
    int32_t count = -1;
    uint32_t changed = 0;
    uint32_t setUpFlags = 0;
    uint32_t setUpPlatformFlags = 0;
    int32_t renderAnswer = 0;
    bool refuseSetUp = false;
    bool giveGeometry = false;
    int32_t previousCalls = 0;
};

// Global because the callbacks are plain function pointers whose signatures carry no user data
// through which a record could be passed.
ParticleCalls recorded;  // what the doubles saw

// Stores the flags and platform flags it is handed before anything can fail, so tests can check
// them even on a refused set-up. With giveGeometry it builds an empty geometry holding one
// material. A failure at any step destroys what was made and returns 0, which lets the
// allocation-failure sweep reach failures inside set-up too.
int32_t DoubleSetUp(QfAtomic* atomic, QfParticleContainerData*, int32_t, uint32_t flags, uint32_t platformFlags) {
    recorded.calls.push_back("set-up");
    recorded.setUpFlags = flags;
    recorded.setUpPlatformFlags = platformFlags;
    if (recorded.refuseSetUp) return 0;
    if (recorded.giveGeometry) {
        QfGeometry* g = QfGeometryCreateEmpty(1.0f);
        QfMaterial* m = g ? QfMaterialCreate() : nullptr;
        if (!m || QfMaterialListAppendMaterial(&g->matList, m) < 0) {
            if (m) QfMaterialDestroy(m);
            if (g) QfGeometryDestroy(g);
            return 0;
        }
        // The local references are dropped once the geometry is on the atomic. The texture test
        // later reaches the material only through the atomic's geometry, so the atomic is what
        // keeps both alive.
        QfAtomicSetGeometry(atomic, g, 0);
        QfMaterialDestroy(m);
        QfGeometryDestroy(g);
    }
    return 1;
}

// Keeps the particle count and changed set the container passes, and always reports success.
int32_t DoubleInstance(QfAtomic*, QfParticleContainerData*, int32_t count, uint32_t changed) {
    recorded.calls.push_back("instance");
    recorded.count = count;
    recorded.changed = changed;
    return 1;
}

// The return value comes from renderAnswer; the drawing test shows that a non-zero answer makes
// the container call the previous render callback afterwards.
int32_t DoubleRender(QfAtomic*, QfParticleContainerData*, int32_t count) {
    recorded.calls.push_back("render");
    recorded.count = count;
    return recorded.renderAnswer;
}

// Stands in for the atomic's earlier render callback: it logs and counts the call and hands the
// atomic back.
QfAtomic* DoublePrevious(QfAtomic* atomic) {
    recorded.calls.push_back("previous");
    ++recorded.previousCalls;
    return atomic;
}

// Field order as used in this file: allocate (null here, so the container uses its default
// storage), set-up, instance, render.
const QfParticleContainerCallbacks kDoubles{nullptr, DoubleSetUp, DoubleInstance, DoubleRender};

class ParticleContainerTest : public qftest::SceneEngine {
protected:
    // The container plugin is attached as the engine is set up; the unattached fixture at the end
    // shows that creation is refused without it.
    void RegisterMorePlugins() override { ASSERT_EQ(QfParticleContainerPluginAttach(), 1); }
    void SetUp() override {
        // Reset before the engine's own set-up so no flags, counts or calls carry over from the
        // previous test.
        recorded = ParticleCalls{};
        qftest::SceneEngine::SetUp();
    }
    void TearDown() override {
        // Containers made through Make are destroyed here, before the engine's teardown.
        for (QfAtomic* a : made_) QfAtomicDestroy(a);
        qftest::SceneEngine::TearDown();
    }

    // Uses the doubles unless other callbacks are given. Only successful creations are recorded
    // for TearDown; a failed one returns null and leaves nothing to free.
    QfAtomic* Make(int32_t maxCount, uint32_t flags, uint32_t platformFlags = 0,
                   const QfParticleContainerCallbacks* callbacks = &kDoubles) {
        QfAtomic* a = QfParticleContainerCreateWith(maxCount, flags, platformFlags, callbacks);
        if (a) made_.push_back(a);
        return a;
    }

    std::vector<QfAtomic*> made_;
};

// One row of the layout table: the requested flags, the flags they must resolve to, the expected
// stride of each of the nine arrays in table order (0 when absent), and the record size when
// interleaved (0 when the arrays are separate).
struct ParticleLayoutCase {
    uint32_t asked;
    uint32_t resolved;
    std::vector<int32_t> strides;  // per array, 0 absent
    int32_t interleavedStride;
};

// Arrays: position, matrix, normal, size, colour, four colours, rotation,
// two texture coordinates, four texture coordinates.
const std::vector<ParticleLayoutCase> kParticleLayouts = {
    {0x1 | 0x2 | 0x80000, 0x10080003, {12, 0, 0, 0, 4, 0, 0, 0, 0}, 0},
    {0, 0x10000001, {12, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
    {0x2, 0x10000003, {12, 0, 0, 0, 4, 0, 0, 0, 0}, 0},
    // The matrix carries position, size and rotation.
    {0x08 | 0x01 | 0x04 | 0x20 | 0x02, 0x1000000A, {0, 64, 0, 0, 4, 0, 0, 0, 0}, 0},
    {0x1FF, 0x100001DA, {0, 64, 12, 0, 4, 16, 0, 16, 32}, 0},
    {0x20000000 | 0x1 | 0x10 | 0x2, 0x20000013, {28, 0, 28, 0, 28, 0, 0, 0, 0}, 28},
    {0x20000000 | 0x08 | 0x04 | 0x100, 0x20000108, {0, 96, 0, 0, 0, 0, 0, 0, 96}, 96},
    {0x10000000 | 0x20000000 | 0x1, 0x30000001, {12, 0, 0, 0, 0, 0, 0, 0, 0}, 12},
    // Per particle wins over the constant of the same property.
    {0x08 | 0x8000 | 0x20 | 0x20000, 0x10020008, {0, 64, 0, 0, 0, 0, 0, 0, 0}, 0},
    {0x20 | 0x20000 | 0x40 | 0x40000 | 0x80 | 0x80000 | 0x100 | 0x100000, 0x100001E1, {12, 0, 0, 0, 0, 16, 4, 16, 32}, 0},
    {0x1 | 0x8000 | 0x1000000, 0x11008001, {12, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
};

TEST_F(ParticleContainerTest, FlagsResolveAndArraysAreLaidOutInTableOrder) {
    constexpr int32_t kMax = 5;
    for (const ParticleLayoutCase& c : kParticleLayouts) {
        // Each case makes a fresh five-particle container; earlier ones stay alive until TearDown.
        QfAtomic* a = Make(kMax, c.asked);
        ASSERT_NE(a, nullptr) << std::hex << c.asked;
        QfParticleContainerData* d = QfParticleContainerGetData(a);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->flags, c.resolved) << std::hex << c.asked;
        // Set-up must be handed the resolved flags, not the requested ones.
        EXPECT_EQ(recorded.setUpFlags, c.resolved);
        EXPECT_EQ(d->interleavedStride, c.interleavedStride) << std::hex << c.asked;
        const auto* block = static_cast<uint8_t*>(d->propertyBlock);
        ASSERT_NE(block, nullptr);
        // Arrays start at the block's first 16-aligned byte and follow one
        // another (separate) or sit at their offsets in the first record.
        const uint8_t* expected = block + ((16 - (reinterpret_cast<uintptr_t>(block) & 15)) & 15);
        int32_t properties = 0;
        // record sums the element bytes of the present arrays, which is one particle's share of
        // the block.
        size_t record = 0;
        for (int32_t i = 0; i < qfPARTICLEARRAYCOUNT; ++i) {
            const int32_t stride = c.strides[static_cast<size_t>(i)];
            EXPECT_EQ(d->arrays[i].stride, stride) << std::hex << c.asked << " array " << i;
            if (stride == 0) {
                EXPECT_EQ(d->arrays[i].data, nullptr) << std::hex << c.asked << " array " << i;
                continue;
            }
            ++properties;
            EXPECT_EQ(d->arrays[i].data, expected) << std::hex << c.asked << " array " << i;
            const size_t bytes = static_cast<size_t>(QfParticleArrayBytes(i));
            // Interleaved arrays sit at their offsets inside the first record, so the next one
            // starts one element later; separate arrays take kMax elements each. Example for the
            // interleaved position, normal and colour case: offsets 0, 12 and 24, giving a record
            // of 28, which matches the stride.
            expected += c.interleavedStride ? bytes : kMax * bytes;
            record += bytes;
        }
        EXPECT_EQ(d->propertyCount, properties);
        // The block is the most recent allocation and is sized for kMax records plus 16 spare
        // bytes, which room the move to 16-byte alignment. Example: position 12 plus colour 4
        // gives 5 * 16 + 16 = 96 bytes.
        EXPECT_EQ(QfCountingAllocator::sizes[QfCountingAllocator::sizes.size() - 1], kMax * record + 16)
            << std::hex << c.asked;
        // A new container reports every property as changed, nothing locked, and no active
        // particles.
        EXPECT_EQ(d->changedSet, 0xFFFFFFFFu);
        EXPECT_EQ(d->lockedSet, 0u);
        EXPECT_EQ(d->activeCount, 0);
        EXPECT_EQ(d->maxCount, kMax);
    }
}

TEST_F(ParticleContainerTest, ConstantsStartAtTheirDefaults) {
    // Platform flags reach set-up unchanged and are stored on the data.
    QfAtomic* a = Make(3, 0, 0x7);
    ASSERT_NE(a, nullptr);
    const QfParticleContainerData* d = QfParticleContainerGetData(a);
    EXPECT_EQ(recorded.setUpPlatformFlags, 0x7u);
    EXPECT_EQ(d->platformFlags, 0x7u);
    EXPECT_EQ(d->constCenter.x, 0.0f);
    EXPECT_EQ(d->constSize.x, 1.0f);
    EXPECT_EQ(d->constSize.y, 1.0f);
    EXPECT_EQ(d->constRotation2D, 0.0f);
    EXPECT_EQ(d->constColor.alpha, 255);
    EXPECT_EQ(d->constColor.red, 0);
    for (const QfRGBA& c : d->constVertexColors) EXPECT_EQ(c.alpha, 255);
    // The default texture coordinates go round the quad corners (0,0), (0,1), (1,1), (1,0).
    const float uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d->constTexCoords[i], uv[i]) << i;
    EXPECT_EQ(d->constMatrix.flags & qfMATRIXIDENTITY, qfMATRIXIDENTITY);
    EXPECT_EQ(d->constMatrix.right.x, 1.0f);
    // Creation swaps in the container's own render callback and keeps the default one as
    // previousRender, so drawing can chain to it.
    EXPECT_EQ(a->renderCallBack == QfAtomicDefaultRenderCallback, false);
    EXPECT_EQ(d->previousRender, QfAtomicDefaultRenderCallback);
}

TEST_F(ParticleContainerTest, LockingAnswersArraysAndCollectsWrittenProperties) {
    QfAtomic* a = Make(4, qfPARTICLEPOSITION | qfPARTICLECOLOR);
    ASSERT_NE(a, nullptr);
    QfParticleContainerData* d = QfParticleContainerGetData(a);
    // Clears the initial all-changed set so that only this test's writes appear in it.
    d->changedSet = 0;
    // Filled with non-null junk to show that a refused lock zeroes both fields.
    QfParticleArray out{reinterpret_cast<void*>(1), 99};
    // Size is not among this container's arrays, so the lock fails.
    EXPECT_EQ(QfParticleContainerLock(a, &out, qfPARTICLESIZE, qfPARTICLELOCKWRITE), 0);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.stride, 0);
    EXPECT_EQ(QfParticleContainerLock(a, &out, 0x3, qfPARTICLELOCKWRITE), 0);  // two properties at once
    // A lock names exactly one property, and a refused lock records nothing.
    EXPECT_EQ(d->lockedSet, 0u);
    // Mode 0 is a read lock: the array is handed out, but lockedSet stays empty.
    ASSERT_EQ(QfParticleContainerLock(a, &out, qfPARTICLECOLOR, 0), 1);
    EXPECT_EQ(out.data, d->arrays[qfPARTICLEARRAYCOLOR].data);
    EXPECT_EQ(out.stride, 4);
    EXPECT_EQ(d->lockedSet, 0u);  // read only
    ASSERT_EQ(QfParticleContainerLock(a, &out, qfPARTICLEPOSITION, qfPARTICLELOCKWRITE), 1);
    EXPECT_EQ(out.stride, 12);
    // A write lock records the property together with the write bit. Unlock moves that set into
    // changedSet and clears lockedSet.
    EXPECT_EQ(d->lockedSet, qfPARTICLEPOSITION | qfPARTICLELOCKWRITE);
    EXPECT_EQ(QfParticleContainerUnlock(a), a);
    EXPECT_EQ(d->lockedSet, 0u);
    EXPECT_EQ(d->changedSet, qfPARTICLEPOSITION | qfPARTICLELOCKWRITE);

    QfAtomic* interleaved = Make(4, qfPARTICLEINTERLEAVED | qfPARTICLEPOSITION | qfPARTICLESIZE);
    ASSERT_NE(interleaved, nullptr);
    ASSERT_EQ(QfParticleContainerLock(interleaved, &out, qfPARTICLESIZE, 0), 1);
    // An interleaved array reports the record size as its stride: 12 bytes of position plus 8 of
    // size make 20.
    EXPECT_EQ(out.stride, 20);

    // An atomic made without the container has no data, and locking it fails.
    QfAtomic* plain = QfAtomicCreate();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(QfParticleContainerGetData(plain), nullptr);
    EXPECT_EQ(QfParticleContainerLock(plain, &out, qfPARTICLEPOSITION, 0), 0);
    QfAtomicDestroy(plain);
}

TEST_F(ParticleContainerTest, DrawingInstancesThenRendersAndKeepsChangesUntilDrawn) {
    QfAtomic* a = Make(10, qfPARTICLEPOSITION);
    ASSERT_NE(a, nullptr);
    QfParticleContainerData* d = QfParticleContainerGetData(a);
    // The double replaces the previous render callback so that chaining shows up in
    // recorded.calls.
    d->previousRender = DoublePrevious;
    d->changedSet = qfPARTICLEPOSITION;
    recorded.calls.clear();

    // With zero active particles, and below with a negative count, drawing calls nothing and keeps
    // changedSet for a later draw.
    EXPECT_EQ(QfAtomicRender(a), a);  // active count 0
    EXPECT_TRUE(recorded.calls.empty());
    EXPECT_EQ(d->changedSet, qfPARTICLEPOSITION);
    d->activeCount = -3;
    QfAtomicRender(a);
    EXPECT_TRUE(recorded.calls.empty());

    // With seven active particles, instance receives the changed set and the count, then render
    // runs, and changedSet is cleared afterwards.
    d->activeCount = 7;
    QfAtomicRender(a);
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"instance", "render"}));
    EXPECT_EQ(recorded.changed, qfPARTICLEPOSITION);
    EXPECT_EQ(recorded.count, 7);
    EXPECT_EQ(d->changedSet, 0u);

    recorded.calls.clear();
    // A non-zero render answer makes the previous callback run next. Nothing was written since the
    // last draw, so instance now sees changed 0.
    recorded.renderAnswer = 1;
    QfAtomicRender(a);
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"instance", "render", "previous"}));
    EXPECT_EQ(recorded.changed, 0u);

    // The arrays hold ten particles: an active count above that draws ten.
    d->activeCount = 1000;
    // The count passed is the smaller of activeCount and maxCount, so 1000 becomes 10.
    QfAtomicRender(a);
    EXPECT_EQ(recorded.count, 10);
    // SetActiveCount clamps into 0..maxCount: 50 gives 10 and -1 gives 0.
    EXPECT_EQ(QfParticleContainerSetActiveCount(a, 50), a);
    EXPECT_EQ(d->activeCount, 10);
    QfParticleContainerSetActiveCount(a, -1);
    EXPECT_EQ(d->activeCount, 0);

    // Without a render callback the previous one always follows.
    const QfParticleContainerCallbacks noRender{nullptr, DoubleSetUp, DoubleInstance, nullptr};
    // A two-particle container built with the noRender callbacks, whose render field is null.
    QfAtomic* b = Make(2, 0, 0, &noRender);
    ASSERT_NE(b, nullptr);
    QfParticleContainerGetData(b)->previousRender = DoublePrevious;
    QfParticleContainerGetData(b)->activeCount = 2;
    recorded.calls.clear();
    QfAtomicRender(b);
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"instance", "previous"}));
}

TEST_F(ParticleContainerTest, PropertyBytesAreCountedInSizeT) {
    // 40 million matrices are 2.56 GB: more than 32 bits hold. The request
    // must say so (and is refused here, so nothing that large is made).
    constexpr int32_t kMax = 40000000;
    // Counting the allocations of a one-particle creation gives the position of the block request
    // within any creation.
    const size_t before = QfCountingAllocator::sizes.size();
    ASSERT_NE(Make(1, qfPARTICLEMATRIX), nullptr);
    // Atomic, data, block: the block is the last allocation of a creation.
    const int64_t blockIndex = static_cast<int64_t>(QfCountingAllocator::sizes.size() - before);
    // That same request is made to fail in the large creation, so no block of gigabytes is
    // actually handed out.
    FailAllocation(blockIndex);
    EXPECT_EQ(Make(kMax, qfPARTICLEMATRIX), nullptr);
    FailAllocation(0);
    EXPECT_EQ(TakeError(), qfERRNOMEMORY);
    // 40,000,000 * 64 + 16 = 2,560,000,016 bytes, which is above INT32_MAX (2,147,483,647); only a
    // size_t product can ask for it. The request also carries the particle hint.
    EXPECT_EQ(QfCountingAllocator::sizes.back(), size_t{kMax} * 64 + 16);
    EXPECT_EQ(QfCountingAllocator::hints.back(), qfHINTPARTICLE);
}

TEST_F(ParticleContainerTest, CreationFailuresLeaveNothingBehind) {
    recorded.giveGeometry = true;
    // Creation is repeated with allocation failures injected at each point, including those inside
    // DoubleSetUp's geometry building; any container that was made is destroyed again.
    SweepAllocationFailures([&](int64_t) {
        QfAtomic* a = QfParticleContainerCreateWith(8, qfPARTICLECOLOR | qfPARTICLESIZE, 1, &kDoubles);
        if (!a) return false;
        QfAtomicDestroy(a);
        return true;
    });
    recorded.refuseSetUp = true;
    const int64_t live = QfCountingAllocator::live;
    // A refused set-up yields null, frees everything creation had allocated, and sets no error
    // code.
    EXPECT_EQ(Make(8, 0), nullptr);
    EXPECT_EQ(QfCountingAllocator::live, live);
    EXPECT_EQ(TakeError(), 0u);
    // A negative maximum count is rejected as a bad argument.
    EXPECT_EQ(Make(-1, 0), nullptr);
    EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
    const QfParticleContainerCallbacks noSetUp{nullptr, nullptr, DoubleInstance, DoubleRender};
    // A missing set-up callback is also refused, without leaking.
    EXPECT_EQ(Make(8, 0, 0, &noSetUp), nullptr);
    EXPECT_EQ(QfCountingAllocator::live, live);
}

int32_t allocateCalls = 0;
// An allocate callback that always refuses, counting its calls; returning 0 must stop creation
// before set-up.
int32_t AllocateRefusing(QfAtomic*, QfParticleContainerData*, int32_t, uint32_t) {
    ++allocateCalls;
    return 0;
}

TEST_F(ParticleContainerTest, AnAllocateCallbackReplacesTheDefaultStorage) {
    const QfParticleContainerCallbacks refusing{AllocateRefusing, DoubleSetUp, DoubleInstance, DoubleRender};
    const int64_t live = QfCountingAllocator::live;
    // With its own allocate callback the container skips the default storage, and a refusal there
    // undoes the whole creation.
    EXPECT_EQ(Make(8, 0, 0, &refusing), nullptr);
    EXPECT_EQ(allocateCalls, 1);
    EXPECT_TRUE(recorded.calls.empty());  // set-up never ran
    EXPECT_EQ(QfCountingAllocator::live, live);
}

TEST_F(ParticleContainerTest, DestroyingAContainerDropsItsTextureAndStorage) {
    recorded.giveGeometry = true;
    const int64_t live = QfCountingAllocator::live;
    // giveGeometry gives the atomic one material, which starts without a texture.
    QfAtomic* a = QfParticleContainerCreateWith(4, qfPARTICLECOLOR, 0, &kDoubles);
    ASSERT_NE(a, nullptr);
    QfMaterial* material = QfMaterialListGetMaterial(&a->geometry->matList, 0);
    EXPECT_EQ(material->texture, nullptr);
    QfRaster* raster = QfRasterCreate(4, 4, 0, qfRASTERTYPETEXTURE);
    ASSERT_NE(raster, nullptr);
    QfTexture* texture = QfTextureCreate(raster);
    ASSERT_NE(texture, nullptr);
    QfMaterialSetTexture(material, texture);
    // The extra material reference lets the material outlive the atomic. The texture then has two
    // references: the test's own and the material's.
    QfMaterialAddRef(material);  // kept to look at after the atomic is gone
    EXPECT_EQ(texture->refCount, 2);
    // Destroying the container takes the texture off the surviving material and releases that
    // reference. Releasing the test's own references then returns the live allocation count to
    // where it began.
    QfAtomicDestroy(a);
    EXPECT_EQ(material->texture, nullptr);
    EXPECT_EQ(texture->refCount, 1);
    QfMaterialDestroy(material);
    QfTextureDestroy(texture);
    EXPECT_EQ(QfCountingAllocator::live, live);
}

// An engine whose atomics have no container extension.
class ParticleContainerUnattachedTest : public qftest::SceneEngine {};

// This fixture never attaches the plugin. Creation fails with an engine-state error before any
// callback runs, and nothing stays allocated.
TEST_F(ParticleContainerUnattachedTest, CreationBeforeTheAttachIsRefused) {
    recorded = ParticleCalls{};
    const int64_t live = QfCountingAllocator::live;
    EXPECT_EQ(QfParticleContainerCreateWith(4, qfPARTICLEPOSITION, 0, &kDoubles), nullptr);
    EXPECT_EQ(TakeError(), qfERRENGINESTATE);
    EXPECT_TRUE(recorded.calls.empty());
    EXPECT_EQ(QfCountingAllocator::live, live);
}

}  // namespace
