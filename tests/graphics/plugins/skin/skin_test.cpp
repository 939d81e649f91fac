// Skins: the geometry sub-chunk round trip, the checks and derivations of
// the readers, the legacy and native forms, bone matrices in their three
// forms and the bone buffer's cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/streams/stream.h"
#include "graphics/plugins/scene/scene_stream.h"
#include "graphics/plugins/skin/skin_d3d9.h"
#include "graphics/plugins/skin/skin_internal.h"
#include "tests/graphics/plugins/skin_engine.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

using qfscene::Bytes;
using qfscene::ChunkWriter;

class SkinTest : public qftest::SkinEngine {
protected:
    // Serialises a geometry, with its plug-in sub-chunks, into a fresh chunk's bytes.
    static Bytes Write(const QfGeometry* geometry) {
        ChunkWriter out;
        EXPECT_TRUE(qfscene::WriteGeometry(out, geometry));
        return out.Take();
    }
    // Reads a geometry chunk back; the result is null whenever the reader refuses the bytes.
    static QfGeometry* Read(const Bytes& bytes) {
        return ReadChunk(bytes, qfCHUNKGEOMETRY, [](QfStream* s) { return QfGeometryStreamRead(s); });
    }
    // Offset of the body of the skin sub-chunk (type 0x116, our stamp).
    static size_t SkinBody(const Bytes& bytes) { return ChunkBody(bytes, qfSKINPLUGINID); }
    // Strip(rows) with a skin of the given bone count and weight maximum attached.
    static QfGeometry* SkinnedStrip(int32_t rows, int32_t bones, int32_t maxWeights) {
        QfGeometry* g = Strip(rows);
        QfSkinGeometrySetSkin(g, StripSkin(rows, bones, maxWeights));
        return g;
    }
};

// For each weight maximum, the skin must come back with its counts, with inverse matrices on a
// 16-byte boundary, and must write out byte for byte as it was read.
TEST_F(SkinTest, WritingWhatWasReadGivesTheSameBytes) {
    for (int32_t maxWeights : {1, 2, 3}) {
        QfGeometry* g = SkinnedStrip(5, 3, maxWeights);
        const Bytes bytes = Write(g);
        ASSERT_NE(SkinBody(bytes), 0u);
        QfGeometry* read = Read(bytes);
        ASSERT_NE(read, nullptr) << maxWeights;
        QfSkin* skin = QfSkinGeometryGetSkin(read);
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->numBones, 3);
        EXPECT_EQ(skin->maxNumWeightsPerVertex, maxWeights);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(skin->inverseMatrices) % 16, 0u);
        EXPECT_EQ(Write(read), bytes) << maxWeights;
        QfGeometryDestroy(read);
        QfGeometryDestroy(g);
    }
}

TEST_F(SkinTest, SplitDataRoundTripAndSizeTheSubChunk) {
    QfGeometry* g = SkinnedStrip(4, 3, 2);
    QfSkin* skin = QfSkinGeometryGetSkin(g);
    // One split mesh of two runs with a bone limit of 2; QfSkinAllocateSplit sizes the block from
    // these counts.
    skin->split.boneLimit = 2;
    skin->split.numMeshes = 1;
    skin->split.numRuns = 2;
    ASSERT_TRUE(QfSkinAllocateSplit(skin));
    // The block is a 3-byte table (one byte per bone), then the mesh table of 2 bytes for one
    // mesh, then the run table of 2 bytes per run, which is why runTable is compared with block +
    // 5.
    const uint8_t block[3 + 2 + 4] = {0, 1, 255, 0, 2, 0, 2, 2, 1};
    std::memcpy(skin->split.block, block, sizeof block);
    const Bytes bytes = Write(g);
    const size_t body = SkinBody(bytes);
    // Chunk headers are 12 bytes, and the length word sits 8 bytes before the body.
    const uint32_t length = QfSceneInt32(&bytes[body - 8]);
    // The sum: a 4-byte header, three 64-byte inverse matrices, 20 bytes for each of Strip(4)'s 8
    // vertices (one index word and four weights), 3 used-bone bytes, a 12-byte split header, and
    // the 9-byte block of 3 + 2 × (1 mesh + 2 runs).
    EXPECT_EQ(length, 4u + 64 * 3 + 20 * 8 + 3 + 12 + 3 + 2 * (1 + 2));
    QfGeometry* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::memcmp(QfSkinGeometryGetSkin(read)->split.runTable, block + 5, 4), 0);
    EXPECT_EQ(Write(read), bytes);
    QfGeometryDestroy(read);
    QfGeometryDestroy(g);
}

TEST_F(SkinTest, AGeometryWithoutASkinWritesNoSubChunkAndACopyHasNone) {
    QfGeometry* g = Strip(2);
    // SkinBody gives 0 when the geometry has no skin sub-chunk.
    EXPECT_EQ(SkinBody(Write(g)), 0u);
    QfSkinGeometrySetSkin(g, StripSkin(2, 2, 2));
    // The copy has the same shape as Strip(2) but no skin: copying through the registry leaves the
    // skin behind.
    QfGeometry* copy = QfGeometryCreate(4, 2, qfGEOMETRYNORMALS);
    QfPluginRegistryCopyObject(&QfGeometryRegistry, copy, g);
    EXPECT_EQ(QfSkinGeometryGetSkin(copy), nullptr);
    QfGeometryDestroy(copy);
    QfGeometryDestroy(g);
}

TEST_F(SkinTest, PreparationSortsWeightsDescendingWithTheirBones) {
    const struct {
        const char* what;
        float in[4];
        uint32_t bones;
        float out[4];
        uint32_t outBones;
    } cases[] = {
        {"unsorted", {0.2f, 0.7f, 0.1f, 0}, 0x00030201, {0.7f, 0.2f, 0.1f, 0}, 0x00030102},
        {"reversed", {0, 0.1f, 0.3f, 0.6f}, 0x04030201, {0.6f, 0.3f, 0.1f, 0}, 0x01020304},
        {"a first weight of 1.0 keeps its order", {1.0f, 0, 0.5f, 0}, 0x00030201, {1.0f, 0, 0.5f, 0}, 0x00030201},
        {"sorted already", {0.5f, 0.5f, 0, 0}, 0x00000201, {0.5f, 0.5f, 0, 0}, 0x00000201},
    };
    for (const auto& c : cases) {
        QfGeometry* g = Strip(1);
        // Five bones over Strip(1)'s two vertices, both given the case's weights and bones; only
        // vertex 0 is checked after QfSkinGeometrySetSkin has prepared them.
        QfSkin* skin = QfSkinCreate(5, 0, 2);
        for (int v = 0; v < 2; ++v) {
            std::memcpy(skin->vertexBoneWeights + 4 * v, c.in, sizeof c.in);
            skin->vertexBoneIndices[v] = c.bones;
        }
        QfSkinGeometrySetSkin(g, skin);
        EXPECT_EQ(std::memcmp(skin->vertexBoneWeights, c.out, sizeof c.out), 0) << c.what;
        EXPECT_EQ(skin->vertexBoneIndices[0], c.outBones) << c.what;
        QfGeometryDestroy(g);
    }
}

TEST_F(SkinTest, AHeaderLeavingCountsToTheDataGetsThemDerived) {
    QfGeometry* g = Strip(2);
    QfSkin* skin = QfSkinCreate(6, 2, 4);
    // Vertex 1 has three nonzero weights, so the derived maximum is 3. Its bones 4, 1 and 5 sort
    // to 1, 4, 5 with 0.7 first, which gives the expected weight 0.7 at entry 4 and indices
    // 0x00050401.
    const float weights[4][4] = {{1, 0, 0, 0}, {0.2f, 0.7f, 0.1f, 0}, {0.5f, 0.5f, 0, 0}, {0, 0, 0, 1}};
    const uint32_t bones[4] = {0x00000003, 0x00050104, 0x00000403, 0x01020300};
    std::memcpy(skin->vertexBoneWeights, weights, sizeof weights);
    std::memcpy(skin->vertexBoneIndices, bones, sizeof bones);
    // The sub-chunk as a file may give it: no used bones, no maximum.
    ChunkWriter out;
    // A header word of 6: six bones, with the used-bone count and the weight maximum left as zero
    // bytes for the reader to derive.
    out.U32(6);
    for (uint32_t b : bones) out.U32(b);
    for (const auto& w : weights) out.F32(w[0]).F32(w[1]).F32(w[2]).F32(w[3]);
    for (int b = 0; b < 6; ++b) out.Raw(&skin->inverseMatrices[b], sizeof(QfMatrix));
    // Three zero words make a split header with no split data.
    out.U32(0).U32(0).U32(0);
    QfSkinDestroy(skin);
    QfStream* result = ReadThrough(out.Take(), [&](QfStream* stream) {
        // The length is exactly what was written: the header, 20 bytes per vertex for 4 vertices,
        // six 64-byte matrices and the 12-byte split header.
        return QfSkinGeometryStreamRead(stream, 4 + 20 * 4 + 64 * 6 + 12, g, QfSkinGeometryOffset, 8);
    });
    ASSERT_NE(result, nullptr);
    QfGeometry* read = g;
    QfSkin* got = QfSkinGeometryGetSkin(read);
    EXPECT_EQ(got->maxNumWeightsPerVertex, 3);
    // Bones with weight, ascending; 0 and 2 sit only in unweighted slots.
    ASSERT_EQ(got->numUsedBones, 4);
    const uint8_t used[4] = {1, 3, 4, 5};
    EXPECT_EQ(std::memcmp(got->usedBones, used, 4), 0);
    EXPECT_EQ(got->vertexBoneWeights[4], 0.7f);
    EXPECT_EQ(got->vertexBoneIndices[1], 0x00050401u);
    QfGeometryDestroy(g);
}

TEST_F(SkinTest, OutOfRangeDataIsRefusedAtLoad) {
    QfGeometry* g = SkinnedStrip(3, 3, 2);
    const Bytes bytes = Write(g);
    const size_t body = SkinBody(bytes);
    // The body runs: the 4-byte header, 3 used-bone bytes, one index word for each of the 6
    // vertices, 16 bytes of weights per vertex, three 64-byte matrices, then the split header;
    // split + 4 and split + 8 are its second and third words.
    const size_t indices = body + 4 + 3;
    const size_t weights = indices + 4 * 6;
    const size_t split = weights + 16 * 6 + 64 * 3;
    const struct {
        const char* what;
        size_t offset;
        int32_t value;
    } cases[] = {
        {"a bone byte past the bone count", indices, 0x00000103},
        {"an unweighted slot below the maximum past the count", indices + 4, 0x00000900},
        {"a used bone past the bone count", body + 4 - 0, 0x0},  // patched below
        {"a NaN weight", weights + 4, 0x7FC00000},
        {"a negative weight", weights, static_cast<int32_t>(0xBE800000u)},
        {"an infinite weight", weights + 8, 0x7F800000},
        {"five weights per vertex", body, 0x00050303},
        {"more vertices of data than the sub-chunk", body, 0x00020303 | 0x30},
        {"split runs past the run table", split + 4, 1},
    };
    for (const auto& c : cases) {
        Bytes patched = Patched(bytes, c.offset, c.value);
        // Byte body + 4 is the first used bone; 7 names a bone the 3-bone skin does not have.
        if (std::string(c.what) == "a used bone past the bone count") {
            patched = bytes;
            patched[body + 4] = 7;
        }
        if (std::string(c.what) == "split runs past the run table") {
            // One mesh of one run from run 0, whose bones reach past the
            // count: the split block needs bytes the sub-chunk has not got,
            // which the length check refuses first.
            patched = Patched(patched, split + 8, 1);
        }
        QfGeometry* read = Read(patched);
        EXPECT_EQ(read, nullptr) << c.what;
        if (read) QfGeometryDestroy(read);
        // Every refusal must also record an error, which TakeError collects and clears for the
        // next case.
        EXPECT_NE(TakeError(), 0u) << c.what;
    }
    QfGeometryDestroy(g);
}

TEST_F(SkinTest, SplitEntriesOutOfRangeAreRefused) {
    QfGeometry* g = SkinnedStrip(3, 3, 2);
    QfSkin* skin = QfSkinGeometryGetSkin(g);
    // One mesh of one run; each table entry is a pair, and the cases overwrite both pairs before
    // writing and reading back.
    skin->split.numMeshes = 1;
    skin->split.numRuns = 1;
    ASSERT_TRUE(QfSkinAllocateSplit(skin));
    const struct {
        const char* what;
        uint8_t mesh[2];
        uint8_t run[2];
        bool valid;
    } cases[] = {
        {"in range", {0, 1}, {1, 2}, true},
        {"a mesh naming runs past the table", {0, 2}, {0, 1}, false},
        {"a run of bones past the count", {0, 1}, {2, 2}, false},
    };
    for (const auto& c : cases) {
        std::memcpy(skin->split.meshTable, c.mesh, 2);
        std::memcpy(skin->split.runTable, c.run, 2);
        QfGeometry* read = Read(Write(g));
        EXPECT_EQ(read != nullptr, c.valid) << c.what;
        if (read) QfGeometryDestroy(read);
        // Clears any recorded error so the next case starts with none.
        TakeError();
    }
    QfGeometryDestroy(g);
}

TEST_F(SkinTest, EveryCutAndEveryFailedAllocationGivesNullAndNoLeak) {
    QfGeometry* g = SkinnedStrip(3, 3, 3);
    QfSkin* skin = QfSkinGeometryGetSkin(g);
    skin->split.numMeshes = 1;
    skin->split.numRuns = 1;
    ASSERT_TRUE(QfSkinAllocateSplit(skin));
    // A valid split to read: one mesh of run 0, whose run covers all 3 bones.
    skin->split.meshTable[1] = 1;
    skin->split.runTable[1] = 3;
    const Bytes bytes = Write(g);
    const auto read = [](QfStream* s) { return QfGeometryStreamRead(s); };
    // Per the test's name, every cut of the bytes and every failed allocation reads as null
    // without leaking; the final read below, with nothing failing, comes back with its skin.
    SweepTruncations(bytes, qfCHUNKGEOMETRY, read, [](QfGeometry* r) { QfGeometryDestroy(r); });
    QfGeometry* last = SweepReadFailures(bytes, qfCHUNKGEOMETRY, read);
    ASSERT_NE(last, nullptr);
    EXPECT_NE(QfSkinGeometryGetSkin(last), nullptr);
    QfGeometryDestroy(last);
    QfGeometryDestroy(g);
}

class SkinAtomicForms : public SkinTest {
protected:
    // An atomic chunk with the geometry inline and a legacy skin sub-chunk.
    static Bytes LegacyAtomic(const QfGeometry* geometry, const QfSkin* legacy) {
        ChunkWriter out;
        out.Begin(qfCHUNKATOMIC);
        out.Begin(qfCHUNKSTRUCT).I32(0).I32(0).U32(5).U32(0).End();
        qfscene::WriteGeometry(out, geometry);
        out.Begin(qfCHUNKEXTENSION);
        qfscene::WriteLegacySkin(out, legacy, geometry->numVertices);
        out.End();
        out.End();
        return out.Take();
    }
    QfAtomic* ReadAtomic(const Bytes& bytes) {
        return ReadChunk(bytes, qfCHUNKATOMIC, [this](QfStream* s) {
            // The atomic's frame is resolved against this one-entry list, so it lands on frame_.
            QfFrameList list{&frame_, 1};
            return QfAtomicStreamRead(s, &list, nullptr, 0);
        });
    }
    void SetUp() override {
        SkinTest::SetUp();
        frame_ = QfFrameCreate();
    }
    void TearDown() override {
        QfFrameDestroy(frame_);
        SkinTest::TearDown();
    }
    QfFrame* frame_ = nullptr;
};

TEST_F(SkinAtomicForms, ALegacySkinOnAnAtomicSkinsItsGeometry) {
    QfGeometry* plain = Strip(3);
    QfSkin* legacy = StripSkin(3, 3, 2);
    const Bytes bytes = LegacyAtomic(plain, legacy);
    QfSkinDestroy(legacy);
    // The geometry read from the atomic's own bytes is a new object, so plain is still destroyed
    // separately.
    QfAtomic* atomic = ReadAtomic(bytes);
    ASSERT_NE(atomic, nullptr);
    QfSkin* skin = QfSkinGeometryGetSkin(atomic->geometry);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->numBones, 3);
    EXPECT_EQ(skin->maxNumWeightsPerVertex, 2);
    // The legacy skin's bones and weight maximum are carried over onto the read geometry's skin.
    EXPECT_EQ(skin->numUsedBones, 3);
    EXPECT_EQ(skin->inverseMatrices[2].pos.y, -2.0f);
    QfAtomicDestroy(atomic);
    QfGeometryDestroy(plain);
}

TEST_F(SkinAtomicForms, ALegacySkinIsSkippedWhenTheGeometryHasOne) {
    QfGeometry* skinned = SkinnedStrip(3, 2, 1);
    QfSkin* legacy = StripSkin(3, 3, 2);
    const Bytes bytes = LegacyAtomic(skinned, legacy);
    QfSkinDestroy(legacy);
    QfAtomic* atomic = ReadAtomic(bytes);
    ASSERT_NE(atomic, nullptr);
    // The geometry's own 2-bone skin wins over the 3-bone legacy skin.
    EXPECT_EQ(QfSkinGeometryGetSkin(atomic->geometry)->numBones, 2);
    QfAtomicDestroy(atomic);
    QfGeometryDestroy(skinned);
}

TEST_F(SkinAtomicForms, EveryCutOfALegacySkinGivesNullAndNoLeak) {
    QfGeometry* plain = Strip(2);
    QfSkin* legacy = StripSkin(2, 2, 2);
    const Bytes bytes = LegacyAtomic(plain, legacy);
    QfSkinDestroy(legacy);
    SweepTruncations(bytes, qfCHUNKATOMIC, [this](QfStream* s) {
        QfFrameList list{&frame_, 1};
        return QfAtomicStreamRead(s, &list, nullptr, 0);
    }, [](QfAtomic* a) { QfAtomicDestroy(a); });
    QfGeometryDestroy(plain);
}

TEST_F(SkinAtomicForms, ANativeSkinHoldsItsBoneCountAndOtherPlatformsAreRefused) {
    // The native struct holds a platform number and a bone count of 12; only 9 is accepted.
    for (int32_t platform : {9, 8}) {
        ChunkWriter out;
        out.Begin(qfSKINPLUGINID);
        out.Begin(qfCHUNKSTRUCT).I32(platform).I32(12).End();
        out.End();
        const Bytes bytes = out.Take();
        QfGeometry* native = QfGeometryCreate(0, 0, qfGEOMETRYNATIVE);
        QfStream* result = ReadThrough(bytes, [&](QfStream* s) -> QfStream* {
            uint32_t length = 0;
            if (!QfStreamFindChunk(s, qfSKINPLUGINID, &length, nullptr)) return nullptr;
            return QfSkinGeometryStreamRead(s, static_cast<int32_t>(length), native, QfSkinGeometryOffset, 8);
        });
        EXPECT_EQ(result != nullptr, platform == 9);
        QfSkin* skin = QfSkinGeometryGetSkin(native);
        EXPECT_EQ(skin != nullptr, platform == 9);
        if (skin) {
            EXPECT_EQ(skin->numBones, 12);
        }
        // A native skin contributes no bytes when the geometry is written.
        EXPECT_EQ(QfSkinGeometryStreamGetSize(native, QfSkinGeometryOffset, 8), 0);
        TakeError();
        QfGeometryDestroy(native);
    }
    ChunkWriter check;
    qfscene::WriteNativeSkin(check, 12);
    // Two 12-byte chunk headers and the 8-byte struct body of two integers.
    EXPECT_EQ(check.size(), 12u + 12u + 8u);
}

// A native skin's struct is looked for inside its sub-chunk only: one that
// follows the sub-chunk belongs to someone else.
TEST_F(SkinAtomicForms, ANativeSkinTakesNoStructFromPastItsSubChunk) {
    ChunkWriter out;
    out.Begin(qfSKINPLUGINID);
    // The sub-chunk holds only a string chunk, and the struct that follows lies outside it.
    out.Begin(qfCHUNKSTRING).I32(0).End();
    out.End();
    out.Begin(qfCHUNKSTRUCT).I32(qfSKINNATIVEPLATFORM).I32(12).End();
    const Bytes bytes = out.Take();
    QfGeometry* native = QfGeometryCreate(0, 0, qfGEOMETRYNATIVE);
    QfStream* result = ReadThrough(bytes, [&](QfStream* s) -> QfStream* {
        uint32_t length = 0;
        if (!QfStreamFindChunk(s, qfSKINPLUGINID, &length, nullptr)) return nullptr;
        return QfSkinGeometryStreamRead(s, static_cast<int32_t>(length), native, QfSkinGeometryOffset, 8);
    });
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(QfSkinGeometryGetSkin(native), nullptr);
    EXPECT_NE(TakeError(), 0u);
    QfGeometryDestroy(native);
}

// A three-node chain under a root frame; the atomic sits on the parent of
// the hierarchy's root, moved and turned.
class SkinBones : public qftest::SkinEngine {
protected:
    void SetUp() override {
        SkinEngine::SetUp();
        top_ = QfFrameCreate();
        const QfVector3 axis{0, 0, 1};
        // top_ is turned 40 about z and then moved, so the atomic's world matrix is neither
        // identity nor a pure translation.
        QfFrameRotate(top_, &axis, 40, qfCOMBINEREPLACE);
        const QfVector3 move{3, -1, 2};
        QfFrameTranslate(top_, &move, qfCOMBINEPOSTCONCAT);
        root_ = QfFrameCreate();
        QfFrameAddChild(top_, root_);
        // root_ is node 1, and the hierarchy's ids 1, 2 and 3 start there.
        QfFrameSetAnimNodeId(root_, 1);
        animation_ = MakeAnimation(3,
                                   {{0, 0, AxisAngle(1, 0, 0, 0.3f), {0, 0.5f, 0}},
                                    {0, 1, AxisAngle(1, 0, 0, 0.9f), {0, 0.5f, 0}},
                                    {1, 0, AxisAngle(0, 0, 1, 0.2f), {0, 1, 0}},
                                    {1, 1, AxisAngle(0, 0, 1, -0.6f), {0, 1, 0}},
                                    {2, 0, kIdentityQuat, {0, 1, 0}},
                                    {2, 1, AxisAngle(0, 1, 0, 1.0f), {0, 1, 0}}},
                                   1.0f);
        const int32_t ids[3] = {1, 2, 3};
        hierarchy_ = QfAnimHierarchyCreate(3, nullptr, ids, 0, qfANIMKEYFRAMEDECLAREDSIZE);
        QfFrameSetAnimHierarchy(root_, hierarchy_);
        QfAnimPlayerSetAnimation(hierarchy_->player, animation_);
        // The frames are synchronised before the hierarchy computes its node matrices, and again
        // after the atomic is attached.
        QfFrameSyncDirty();
        QfAnimHierarchyUpdateMatrices(hierarchy_);
        geometry_ = Strip(3);
        QfSkin* skin = StripSkin(3, 3, 2);
        // Inverse_i = (N_i at rest in the atomic's space)^-1.
        QfMatrix inverseWorld;
        QfMatrixInvertGeneral(&inverseWorld, QfFrameGetWorldMatrix(top_));
        for (int i = 0; i < 3; ++i) {
            QfMatrix model;
            // The node's matrix is brought into the atomic's space by the inverse world matrix of
            // top_; the inverse of that product makes each bone come out as identity at rest.
            QfMatrixMultiply(&model, &hierarchy_->matrices[i], &inverseWorld);
            QfMatrixInvertGeneral(&skin->inverseMatrices[i], &model);
        }
        QfSkinGeometrySetSkin(geometry_, skin);
        atomic_ = QfAtomicCreate();
        QfAtomicSetGeometry(atomic_, geometry_, 0);
        QfAtomicSetFrame(atomic_, top_);
        QfSkinAtomicSetHierarchy(atomic_, hierarchy_);
        QfFrameSyncDirty();
    }
    void TearDown() override {
        QfAtomicDestroy(atomic_);
        QfGeometryDestroy(geometry_);
        QfFrameDestroyHierarchy(top_);
        QfAnimationDestroy(animation_);
        SkinEngine::TearDown();
    }
    QfSkin* Skin() { return QfSkinGeometryGetSkin(geometry_); }

    QfFrame* top_ = nullptr;
    QfFrame* root_ = nullptr;
    QfAnimation* animation_ = nullptr;
    QfAnimHierarchy* hierarchy_ = nullptr;
    QfGeometry* geometry_ = nullptr;
    QfAtomic* atomic_ = nullptr;
};

TEST_F(SkinBones, TheRestPoseGivesIdentityBonesInEveryForm) {
    const float identityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    float rows[12 * 3];
    // The shader form is 12 floats per bone (three rows of four), the x87 form is 16 floats per
    // bone with the same first twelve, and the SSE form is QfMatrix; all three must be identity at
    // rest.
    QfSkinShaderBoneRowsUpdate(rows, atomic_, Skin());
    for (int b = 0; b < 3; ++b) {
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(rows[12 * b + k], identityRows[k], 2e-5f) << "shader bone " << b;
    }
    const float* x87 = reinterpret_cast<const float*>(QfSkinBoneMatricesUpdate(atomic_, Skin(), hierarchy_));
    for (int b = 0; b < 3; ++b) {
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(x87[16 * b + k], identityRows[k], 2e-5f) << "x87 bone " << b;
    }
    // Forgetting the cache makes the SSE form be computed anew rather than served from the buffer
    // the x87 call just filled.
    QfSkinBoneCacheForget();
    const QfMatrix* sse = QfSkinBoneMatricesUpdateSSE(atomic_, Skin(), hierarchy_);
    for (int b = 0; b < 3; ++b) {
        EXPECT_NEAR(sse[b].right.x, 1, 2e-5f);
        EXPECT_NEAR(sse[b].up.y, 1, 2e-5f);
        EXPECT_NEAR(sse[b].at.z, 1, 2e-5f);
        EXPECT_NEAR(sse[b].pos.x, 0, 2e-5f);
        EXPECT_NEAR(sse[b].pos.y, 0, 2e-5f);
        EXPECT_NEAR(sse[b].right.y, 0, 2e-5f);
        EXPECT_EQ(sse[b].flags | sse[b].pad1 | sse[b].pad2 | sse[b].pad3, 0u);
    }
}

TEST_F(SkinBones, APoseMovesVerticesByInverseThenNodeThenInverseWorld) {
    QfAnimPlayerAddTime(hierarchy_->player, 0.6f);
    QfAnimHierarchyUpdateMatrices(hierarchy_);
    const QfMatrix* sse = QfSkinBoneMatricesUpdateSSE(atomic_, Skin(), hierarchy_);
    QfMatrix inverseWorld;
    QfMatrixInvertGeneral(&inverseWorld, QfFrameGetWorldMatrix(top_));
    for (int b = 0; b < 3; ++b) {
        QfMatrix expected;
        // The expected bone is the inverse matrix, then the posed node, then the inverse world
        // matrix of top_, multiplied in that order.
        QfMatrixMultiply(&expected, &Skin()->inverseMatrices[b], &hierarchy_->matrices[b]);
        QfMatrixMultiply(&expected, &expected, &inverseWorld);
        EXPECT_NEAR(sse[b].pos.y, expected.pos.y, 1e-5f) << b;
        EXPECT_NEAR(sse[b].up.x, expected.up.x, 1e-5f) << b;
        EXPECT_NEAR(sse[b].at.y, expected.at.y, 1e-5f) << b;
    }
}

// Node matrices relative to the hierarchy are already in the atomic's
// space: no inverse world matrix is applied to them.
TEST_F(SkinBones, RelativeNodeMatricesTakeNoInverseWorld) {
    // The flag is cleared again at the end of the test.
    hierarchy_->flags |= qfANIMHIERARCHYLOCALSPACEMATRICES;
    QfAnimPlayerAddTime(hierarchy_->player, 0.6f);
    QfAnimHierarchyUpdateMatrices(hierarchy_);
    const QfMatrix* sse = QfSkinBoneMatricesUpdateSSE(atomic_, Skin(), hierarchy_);
    for (int b = 0; b < 3; ++b) {
        QfMatrix expected;
        QfMatrixMultiply(&expected, &Skin()->inverseMatrices[b], &hierarchy_->matrices[b]);
        EXPECT_NEAR(sse[b].pos.x, expected.pos.x, 1e-5f) << b;
        EXPECT_NEAR(sse[b].pos.y, expected.pos.y, 1e-5f) << b;
        EXPECT_NEAR(sse[b].up.x, expected.up.x, 1e-5f) << b;
        EXPECT_NEAR(sse[b].at.y, expected.at.y, 1e-5f) << b;
    }
    hierarchy_->flags &= ~qfANIMHIERARCHYLOCALSPACEMATRICES;
}

TEST_F(SkinBones, TheBufferIsComputedOncePerHierarchyFrameAndCameraUpdate) {
    QfAtomic* second = QfAtomicCreate();
    QfAtomicSetGeometry(second, geometry_, 0);
    QfAtomicSetFrame(second, top_);
    QfSkinAtomicSetHierarchy(second, hierarchy_);
    // The counter goes up once for each time the bone buffer is computed: two atomics on one
    // skeleton and frame share one computation; switching form, moving to a new render frame or
    // putting an atomic on another frame each forces a new one.
    const int32_t before = QfSkinBoneUpdateCount();
    QfSkinBoneMatricesUpdateSSE(atomic_, Skin(), hierarchy_);
    QfSkinBoneMatricesUpdateSSE(second, Skin(), hierarchy_);
    EXPECT_EQ(QfSkinBoneUpdateCount(), before + 1) << "two atomics, one skeleton";
    float rows[36];
    QfSkinShaderBoneRowsUpdate(rows, atomic_, Skin());
    EXPECT_EQ(QfSkinBoneUpdateCount(), before + 2) << "the shader form after a processor form";
    QfSkinBoneMatricesUpdateSSE(atomic_, Skin(), hierarchy_);
    EXPECT_EQ(QfSkinBoneUpdateCount(), before + 3) << "and back";
    ++QfEngine->renderFrame;
    QfSkinBoneMatricesUpdateSSE(atomic_, Skin(), hierarchy_);
    EXPECT_EQ(QfSkinBoneUpdateCount(), before + 4) << "the next camera update";
    QfAtomicSetFrame(second, root_);
    QfSkinBoneMatricesUpdateSSE(second, Skin(), hierarchy_);
    EXPECT_EQ(QfSkinBoneUpdateCount(), before + 5) << "another frame";
    QfAtomicDestroy(second);
}

// A model of several skinned pieces puts two skins on one skeleton: each
// has its own inverse matrices, so the buffer filled for one is not the
// other's (the second piece would stand where the first one's bind pose
// puts it).
TEST_F(SkinBones, ASecondSkinOnTheSameSkeletonGetsItsOwnBones) {
    QfSkin* other = QfSkinCreate(3, 0, 2);
    ASSERT_NE(other, nullptr);
    for (int i = 0; i < 3; ++i) {
        QfMatrixSetIdentity(&other->inverseMatrices[i]);
        // Bone i's inverse here is a translation of 0.95·(i + 1) in y, so bone 1's is 1.9, far
        // from the fixture skin's own inverse.
        other->inverseMatrices[i].pos = QfVector3{0.0f, 0.95f * static_cast<float>(i + 1), 0.0f};
    }
    const int32_t before = QfSkinBoneUpdateCount();
    const QfMatrix first = QfSkinBoneMatricesUpdateSSE(atomic_, Skin(), hierarchy_)[1];
    const QfMatrix* bones = QfSkinBoneMatricesUpdateSSE(atomic_, other, hierarchy_);
    EXPECT_EQ(QfSkinBoneUpdateCount(), before + 2) << "one buffer per skin";
    QfMatrix inverseWorld;
    QfMatrixInvertGeneral(&inverseWorld, QfFrameGetWorldMatrix(top_));
    QfMatrix expected;
    QfMatrixMultiply(&expected, &other->inverseMatrices[1], &hierarchy_->matrices[1]);
    QfMatrixMultiply(&expected, &expected, &inverseWorld);
    EXPECT_NEAR(bones[1].pos.x, expected.pos.x, 1e-5f);
    EXPECT_NEAR(bones[1].pos.y, expected.pos.y, 1e-5f);
    EXPECT_NEAR(bones[1].pos.z, expected.pos.z, 1e-5f);
    // The two skins' bone 1 positions must differ by more than 0.5, so a buffer reused between
    // them would be caught.
    EXPECT_GT(std::fabs(bones[1].pos.y - first.pos.y), 0.5f);
    QfSkinDestroy(other);
}

TEST_F(SkinBones, OnlyBonesTheSkinAndTheBufferHoldAreComputed) {
    QfMatrix* buffer = QfSkinBoneBuffer();
    // Bone slot 2 is filled with a marker; with the skin cut to 2 bones it must not be written.
    // The count is restored before checking, so teardown sees the full skin.
    std::memset(static_cast<void*>(buffer + 2), 0x5A, sizeof(QfMatrix));
    Skin()->numBones = 2;  // a skin of fewer bones than the skeleton has nodes
    QfSkinBoneMatricesUpdateSSE(atomic_, Skin(), hierarchy_);
    Skin()->numBones = 3;
    EXPECT_EQ(buffer[2].flags, 0x5A5A5A5Au);
}

TEST_F(SkinBones, AHierarchyLargerThanTheBufferIsRefusedAndCopiesShareTheHierarchy) {
    // One node more than qfSKINMAXBONES: the attach is refused with the skin plug-in's error, and
    // the atomic keeps its earlier hierarchy.
    QfAnimHierarchy* huge = QfAnimHierarchyCreate(qfSKINMAXBONES + 1, nullptr, nullptr, 0, 36);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(QfSkinAtomicSetHierarchy(atomic_, huge), nullptr);
    const QfError error = TakeFullError();
    EXPECT_EQ(error.pluginId, qfSKINPLUGINID);
    EXPECT_EQ(error.code, qfERRSKINTOOMANYNODES);
    EXPECT_EQ(QfSkinAtomicGetHierarchy(atomic_), hierarchy_);
    QfAnimHierarchyDestroy(huge);
    QfAtomic* copy = QfAtomicCreate();
    // A copied atomic points at the same hierarchy rather than a new one.
    QfPluginRegistryCopyObject(&QfAtomicRegistry, copy, atomic_);
    EXPECT_EQ(QfSkinAtomicGetHierarchy(copy), hierarchy_);
    QfAtomicDestroy(copy);
}

TEST_F(SkinBones, TheProcessorPathWritesTheBlendedVerticesIntoTheBuffer) {
    QfAnimPlayerAddTime(hierarchy_->player, 0.4f);
    QfAnimHierarchyUpdateMatrices(hierarchy_);
    QfMatrix inverseWorld;
    QfMatrixInvertGeneral(&inverseWorld, QfFrameGetWorldMatrix(top_));
    // Each expected bone is the inverse matrix, then the posed node, then the inverse world matrix
    // of top_, as the processor path is checked against.
    QfMatrix bones[3];
    for (int b = 0; b < 3; ++b) {
        QfMatrixMultiply(&bones[b], &Skin()->inverseMatrices[b], &hierarchy_->matrices[b]);
        QfMatrixMultiply(&bones[b], &bones[b], &inverseWorld);
    }
    for (bool sse : {false, true}) {
        QfSkinBoneCacheForget();
        // Eight floats per vertex at stride 32 bytes: the blend writes floats 0 to 5, and float 6
        // must keep the -7 fill.
        std::vector<float> buffer(8 * geometry_->numVertices, -7.0f);  // stride 32
        ASSERT_TRUE(QfSkinD3D9ProcessorBlend(atomic_, sse, buffer.data(), 32));
        for (int32_t v = 0; v < geometry_->numVertices; ++v) {
            const QfVector3& p = geometry_->morphTarget[0].verts[v];
            const QfVector3& n = geometry_->morphTarget[0].normals[v];
            double want[6] = {0, 0, 0, 0, 0, 0};
            // The strip skin has at most two weights, so two bones per vertex make the whole
            // blend.
            for (int j = 0; j < 2; ++j) {
                const double w = Skin()->vertexBoneWeights[4 * v + j];
                const QfMatrix& m = bones[(Skin()->vertexBoneIndices[v] >> (8 * j)) & 0xFF];
                want[0] += w * (p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x);
                want[1] += w * (p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y);
                want[2] += w * (p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z);
                want[3] += w * (n.x * m.right.x + n.y * m.up.x + n.z * m.at.x);
                want[4] += w * (n.x * m.right.y + n.y * m.up.y + n.z * m.at.y);
                want[5] += w * (n.x * m.right.z + n.y * m.up.z + n.z * m.at.z);
            }
            for (int k = 0; k < 6; ++k) EXPECT_NEAR(buffer[8 * v + k], want[k], 1e-4) << "vertex " << v << (sse ? " sse" : " x87");
            EXPECT_EQ(buffer[8 * v + 6], -7.0f);
        }
    }
    // With no hierarchy, the processor blend reports failure.
    QfSkinAtomicSetHierarchy(atomic_, nullptr);
    std::vector<float> untouched(8 * geometry_->numVertices, 0.0f);
    EXPECT_FALSE(QfSkinD3D9ProcessorBlend(atomic_, true, untouched.data(), 32));
}

}  // namespace
