/*
 * Tests material creation, reference counting, chunk stream round trips and material list reading,
 * growth and lookup against the scene engine fixture. Most tests write a material or list with the
 * qfscene ChunkWriter, read it back with QfMaterialStreamRead or QfMaterialListStreamRead, and
 * write the result again so that equal bytes prove nothing was lost. Fixture helpers check leaks
 * with the counting allocator, cut the input at every length and fail reads one by one, and
 * TakeError collects the error a refused read leaves. MaterialTest keeps one list_, which each
 * test must deinitialize. The pipeline-owner tests register a claim callback and share the
 * gOwnedPipeline, gClaimedValue and gClaims globals, which each test resets before use.
 */
#include <gtest/gtest.h>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/pipelines/pipeline.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/world_ids.h"
#include "tests/graphics/plugins/scene_engine.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

using qfscene::Bytes;
using qfscene::ChunkWriter;

class MaterialTest : public qftest::SceneEngine {
protected:
    // Every field gets a distinct value, so a round trip that swaps or drops one shows up. The
    // tests vary only red and ambient; the specular and diffuse slots hold 0.25 and 0.75 in that
    // order.
    static QfMaterial* MakeMaterial(uint8_t red, float ambient) {
        QfMaterial* material = QfMaterialCreate();
        EXPECT_NE(material, nullptr);
        material->color = QfRGBA{red, 20, 30, 200};
        material->surfaceProps = QfSurfaceProperties{ambient, 0.25f, 0.75f};
        return material;
    }
    // A texture named name in a new dictionary made current (the caller
    // destroys the dictionary, which holds the only reference).
    static QfTexture* CurrentDictionaryTexture(const char* name, QfTexDictionary** dictionary) {
        *dictionary = QfTexDictionaryCreate();
        // The dictionary is made current before the texture exists, because reading a textured
        // material looks the name up in the current dictionary.
        QfTexDictionarySetCurrent(*dictionary);
        QfTexture* texture = QfTextureCreate(nullptr);
        QfTextureSetName(texture, name);
        QfTexDictionaryAddTexture(*dictionary, texture);
        return texture;
    }
    // Passes the bytes, the expected chunk id and the material reader to the fixture's ReadChunk.
    static QfMaterial* ReadMaterial(const Bytes& bytes) {
        return ReadChunk(bytes, qfCHUNKMATERIAL, [](QfStream* s) { return QfMaterialStreamRead(s); });
    }
    // A list read into storage the test owns; null on failure.
    QfMaterialList* ReadList(const Bytes& bytes) {
        // The lambda captures this so the reader fills list_ in place. On success the test owns
        // the entries and must call QfMaterialListDeinitialize.
        return ReadChunk(bytes, qfCHUNKMATERIALLIST,
                         [this](QfStream* s) { return QfMaterialListStreamRead(s, &list_); });
    }
    // A list chunk with the given struct body and material chunks after it.
    static Bytes ListChunk(const std::vector<int32_t>& words, int materials) {
        ChunkWriter out;
        // The list chunk is opened first and its struct sub-chunk inside it. Each End closes the
        // innermost open chunk, so the first End below closes the struct and the last End closes
        // the list.
        out.Begin(qfCHUNKMATERIALLIST).Begin(qfCHUNKSTRUCT);
        for (int32_t w : words) out.I32(w);
        out.End();
        for (int i = 0; i < materials; ++i) {
            // Each material's red channel is its position, so a test can tell which chunk an entry
            // came from.
            QfMaterial* m = MakeMaterial(static_cast<uint8_t>(i), 0.5f);
            qfscene::WriteMaterial(out, m);
            QfMaterialDestroy(m);
        }
        out.End();
        return out.Take();
    }
    // Starts zeroed, so a read that fails and leaves the list alone still shows numMaterials 0 and
    // a null array.
    QfMaterialList list_{};
};

TEST_F(MaterialTest, CreateGivesTheDefaults) {
    QfMaterial* material = QfMaterialCreate();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->texture, nullptr);
    EXPECT_EQ(material->pipeline, nullptr);
    EXPECT_EQ(material->refCount, 1);
    // Each channel is at most 255, so the sum reaches 4 * 255 only when all four are 255: opaque
    // white.
    EXPECT_EQ(material->color.red + material->color.green + material->color.blue + material->color.alpha, 4 * 255);
    EXPECT_EQ(material->surfaceProps.ambient, 1.0f);
    EXPECT_EQ(material->surfaceProps.specular, 1.0f);
    EXPECT_EQ(material->surfaceProps.diffuse, 1.0f);
    QfMaterialDestroy(material);
}

TEST_F(MaterialTest, DestroyDropsOneReferenceUntilTheLast) {
    const int64_t live = QfCountingAllocator::live;
    QfMaterial* material = QfMaterialCreate();
    // The reference count is now 2, so the first destroy only drops it. The material stays
    // readable, and its memory still counts as live until the second destroy frees it.
    QfMaterialAddRef(material);
    QfMaterialDestroy(material);
    EXPECT_EQ(material->refCount, 1);
    EXPECT_GT(QfCountingAllocator::live, live);
    QfMaterialDestroy(material);
    EXPECT_EQ(QfCountingAllocator::live, live);
}

TEST_F(MaterialTest, WriteReadWriteGivesEqualBytes) {
    QfMaterial* material = MakeMaterial(10, 0.5f);
    ChunkWriter first;
    ASSERT_TRUE(qfscene::WriteMaterial(first, material));
    // The original is destroyed before reading, so the read copy cannot share anything with it.
    QfMaterialDestroy(material);
    QfMaterial* read = ReadMaterial(first.bytes());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->color.red, 10);
    EXPECT_EQ(read->color.alpha, 200);
    EXPECT_EQ(read->surfaceProps.ambient, 0.5f);
    EXPECT_EQ(read->surfaceProps.specular, 0.25f);
    EXPECT_EQ(read->surfaceProps.diffuse, 0.75f);
    EXPECT_EQ(read->refCount, 1);
    ChunkWriter second;
    ASSERT_TRUE(qfscene::WriteMaterial(second, read));
    EXPECT_EQ(second.bytes(), first.bytes());
    QfMaterialDestroy(read);
}

TEST_F(MaterialTest, ShortStructBodyLeavesCoefficientsZero) {
    ChunkWriter out;
    // Only four words. The second packs the color one byte per channel with red lowest, so
    // 0x04030201 gives red 1 and alpha 4. The coefficient floats that would follow are absent, and
    // the read takes them as zero instead of failing.
    out.Begin(qfCHUNKMATERIAL).Begin(qfCHUNKSTRUCT).U32(0).U32(0x04030201).U32(0).U32(0).End();
    // An empty extension chunk ends the material, and the last End closes the material chunk.
    out.Begin(qfCHUNKEXTENSION).End().End();
    QfMaterial* read = ReadMaterial(out.bytes());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->color.red, 1);
    EXPECT_EQ(read->color.alpha, 4);
    EXPECT_EQ(read->surfaceProps.ambient, 0.0f);
    EXPECT_EQ(read->surfaceProps.specular, 0.0f);
    EXPECT_EQ(read->surfaceProps.diffuse, 0.0f);
    QfMaterialDestroy(read);
}

TEST_F(MaterialTest, TexturedMaterialWhoseTextureCannotBeHadIsReadUntextured) {
    QfTexture* texture = QfTextureCreate(nullptr);
    QfTextureSetName(texture, "nowhere");
    QfMaterial* material = MakeMaterial(1, 1.0f);
    QfMaterialSetTexture(material, texture);
    // This drops the test's reference, and the material's reference keeps the texture alive at a
    // count of 1.
    QfTextureDestroy(texture);
    EXPECT_EQ(texture->refCount, 1);
    ChunkWriter out;
    ASSERT_TRUE(qfscene::WriteMaterial(out, material));
    QfMaterialDestroy(material);
    QfMaterial* read = ReadMaterial(out.bytes());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->texture, nullptr);
    EXPECT_EQ(read->color.red, 1);
    // No dictionary holds "nowhere", so the read comes back untextured. This clears any error the
    // failed lookup recorded.
    TakeError();
    QfMaterialDestroy(read);
}

TEST_F(MaterialTest, TexturedMaterialTakesTheDictionaryTexture) {
    QfTexDictionary* dictionary = nullptr;
    QfTexture* texture = CurrentDictionaryTexture("brick", &dictionary);
    QfMaterial* material = MakeMaterial(1, 1.0f);
    QfMaterialSetTexture(material, texture);
    // One reference belongs to the dictionary and one to the material. Destroying the material
    // brings it back to 1, and reading takes a new reference from the dictionary, so the count
    // returns to 2.
    EXPECT_EQ(texture->refCount, 2);
    ChunkWriter out;
    ASSERT_TRUE(qfscene::WriteMaterial(out, material));
    QfMaterialDestroy(material);
    EXPECT_EQ(texture->refCount, 1);
    QfMaterial* read = ReadMaterial(out.bytes());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->texture, texture);
    EXPECT_EQ(texture->refCount, 2);
    ChunkWriter again;
    ASSERT_TRUE(qfscene::WriteMaterial(again, read));
    EXPECT_EQ(again.bytes(), out.bytes());
    QfMaterialDestroy(read);
    EXPECT_EQ(texture->refCount, 1);
    // The dictionary is no longer current before it is destroyed.
    QfTexDictionarySetCurrent(nullptr);
    QfTexDictionaryDestroy(dictionary);
}

TEST_F(MaterialTest, ReadingGoesOnAtTheEndOfTheTextureChunk) {
    QfTexDictionary* dictionary = nullptr;
    QfTexture* texture = CurrentDictionaryTexture("brick", &dictionary);
    QfMaterial* material = MakeMaterial(1, 1.0f);
    QfMaterialSetTexture(material, texture);
    ChunkWriter out;
    ASSERT_TRUE(qfscene::WriteMaterial(out, material));
    QfMaterialDestroy(material);
    // Bytes the texture read does not consume, at the end of the texture
    // chunk: an extension chunk whose one sub-chunk runs far past the end.
    // Read as the material's extensions they would fail it.
    Bytes bytes = out.Take();
    // The texture chunk starts after the material header (12), the struct header (12) and the
    // 28-byte struct body.
    const size_t textureAt = 12 + 12 + 28;
    ASSERT_EQ(QfReadLittleEndian32(&bytes[textureAt]), qfCHUNKTEXTURE);
    ChunkWriter tail;
    // The sub-chunk is tagged 0x7777 and claims 0x7FFFFFF0 bytes, far more than exist. The tail is
    // 24 bytes: two 12-byte headers.
    tail.Begin(qfCHUNKEXTENSION).U32(0x7777).U32(0x7FFFFFF0).U32(ChunkWriter::Stamp()).End();
    // The length is read before the insert so the tail lands at the current end of the texture
    // chunk: textureAt + 12 + length.
    const uint32_t textureLength = QfReadLittleEndian32(&bytes[textureAt + 4]);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(textureAt + 12 + textureLength), tail.bytes().begin(),
                 tail.bytes().end());
    // Both the texture chunk length and the outer material length grow by the tail's size, so the
    // tail sits inside the texture chunk. The material read therefore succeeds only if it moves on
    // from the end of the texture chunk.
    QfWriteLittleEndian32(&bytes[textureAt + 4], textureLength + static_cast<uint32_t>(tail.size()));
    QfWriteLittleEndian32(&bytes[4], QfReadLittleEndian32(&bytes[4]) + static_cast<uint32_t>(tail.size()));
    QfMaterial* read = ReadMaterial(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->texture, texture);
    QfMaterialDestroy(read);
    QfTexDictionarySetCurrent(nullptr);
    QfTexDictionaryDestroy(dictionary);
}

TEST_F(MaterialTest, MaterialReadsSurviveEveryCutAndFailingAllocation) {
    QfMaterial* material = MakeMaterial(7, 0.5f);
    ChunkWriter out;
    ASSERT_TRUE(qfscene::WriteMaterial(out, material));
    QfMaterialDestroy(material);
    // Every cut-short input must fail cleanly. Any material that does come back is released by the
    // second lambda.
    SweepTruncations(out.bytes(), qfCHUNKMATERIAL, [](QfStream* s) { return QfMaterialStreamRead(s); },
                     [](QfMaterial* m) { QfMaterialDestroy(m); });
    // Returns the read from the run in which no read failed, so the final material must be
    // present.
    QfMaterial* read = SweepReadFailures(out.bytes(), qfCHUNKMATERIAL, [](QfStream* s) { return QfMaterialStreamRead(s); });
    ASSERT_NE(read, nullptr);
    QfMaterialDestroy(read);
}

TEST_F(MaterialTest, OutOfRangeVersionIsRefused) {
    ChunkWriter out;
    out.Begin(qfCHUNKMATERIAL);
    // The struct header is written by hand with a stamp whose version the reader rejects. The
    // seven zero words fill the stated 28-byte body, so only the version can explain the refusal.
    out.U32(qfCHUNKSTRUCT).U32(28).U32(QfChunkStampEncode(0x34000, 0x16));
    for (int i = 0; i < 7; ++i) out.U32(0);
    out.Begin(qfCHUNKEXTENSION).End().End();
    EXPECT_EQ(ReadMaterial(out.bytes()), nullptr);
    EXPECT_EQ(TakeError(), qfERRCHUNKVERSION);
}

TEST_F(MaterialTest, ListIndexRepeatingAnEntryAddsAReference) {
    // Count 2: entry 0 is -1, meaning "read the next material chunk", and entry 1 is 0, meaning
    // "reuse entry 0". The single material therefore holds two references.
    ASSERT_NE(ReadList(ListChunk({2, -1, 0}, 1)), nullptr);
    ASSERT_EQ(list_.numMaterials, 2);
    EXPECT_EQ(list_.materials[0], list_.materials[1]);
    EXPECT_EQ(list_.materials[0]->refCount, 2);
    const int64_t live = QfCountingAllocator::live;
    QfMaterialListDeinitialize(&list_);
    EXPECT_EQ(list_.numMaterials, 0);
    EXPECT_EQ(list_.materials, nullptr);
    // The material record and the array went.
    EXPECT_EQ(QfCountingAllocator::live, live - 2);
}

TEST_F(MaterialTest, ListGrowsTwentyEntriesAtATime) {
    QfMaterialListInitialize(&list_);
    QfMaterial* material = QfMaterialCreate();
    for (int i = 0; i < 21; ++i) {
        ASSERT_EQ(QfMaterialListAppendMaterial(&list_, material), i);
        // Space goes 20 for appends 0 through 19, then 40 at the 21st append.
        EXPECT_EQ(list_.space, i < 20 ? 20 : 40);
    }
    // One reference comes from the create and one from each of the 21 appends.
    EXPECT_EQ(material->refCount, 22);
    QfMaterialDestroy(material);
    QfMaterialListDeinitialize(&list_);
}

TEST_F(MaterialTest, FindAnswersTheLastOfEqualEntries) {
    QfMaterialListInitialize(&list_);
    QfMaterial* a = QfMaterialCreate();
    QfMaterial* b = QfMaterialCreate();
    QfMaterialListAppendMaterial(&list_, a);
    QfMaterialListAppendMaterial(&list_, b);
    QfMaterialListAppendMaterial(&list_, a);
    // a sits at 0 and at 2, and the answer is 2. A material not in the list gives -1.
    EXPECT_EQ(QfMaterialListFindMaterialIndex(&list_, a), 2);
    EXPECT_EQ(QfMaterialListFindMaterialIndex(&list_, b), 1);
    QfMaterial* c = QfMaterialCreate();
    EXPECT_EQ(QfMaterialListFindMaterialIndex(&list_, c), -1);
    // These drop the test's own references. The list still holds a twice and b once until it is
    // deinitialized.
    for (QfMaterial* m : {a, b, c}) QfMaterialDestroy(m);
    QfMaterialListDeinitialize(&list_);
}

TEST_F(MaterialTest, ListWriteReadWriteGivesEqualBytes) {
    QfMaterialListInitialize(&list_);
    QfMaterial* a = MakeMaterial(1, 0.1f);
    QfMaterial* b = MakeMaterial(2, 0.2f);
    // a is entered twice and b three times. Once the creator references are dropped on the next
    // lines, only the list's references remain.
    for (QfMaterial* m : {a, b, a, b, b}) QfMaterialListAppendMaterial(&list_, m);
    QfMaterialDestroy(a);
    QfMaterialDestroy(b);
    ChunkWriter first;
    ASSERT_TRUE(qfscene::WriteMaterialList(first, &list_));
    QfMaterialListDeinitialize(&list_);
    ASSERT_NE(ReadList(first.bytes()), nullptr);
    ASSERT_EQ(list_.numMaterials, 5);
    EXPECT_EQ(list_.materials[0]->color.red, 1);
    EXPECT_EQ(list_.materials[1]->color.red, 2);
    EXPECT_EQ(list_.materials[2], list_.materials[0]);
    // The read resolves the later entries as references to the first ones, so the counts equal the
    // entries: a has 2 and b has 3.
    EXPECT_EQ(list_.materials[0]->refCount, 2);
    EXPECT_EQ(list_.materials[1]->refCount, 3);
    ChunkWriter second;
    ASSERT_TRUE(qfscene::WriteMaterialList(second, &list_));
    EXPECT_EQ(second.bytes(), first.bytes());
    QfMaterialListDeinitialize(&list_);
}

TEST_F(MaterialTest, BadListsAreRefusedAndLeftEmpty) {
    struct Case {
        const char* name;
        std::vector<int32_t> words;
        int materials;
    } cases[] = {
        {"entry not read yet", {2, 1, -1}, 1},
        {"index naming itself", {1, 0}, 0},
        {"negative count", {-1}, 0},
        {"count beyond the struct", {1000000}, 0},
        {"index below -1", {1, -2}, 1},
        {"material chunk missing", {2, -1, -1}, 1},
    };
    for (const Case& c : cases) {
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(ReadList(ListChunk(c.words, c.materials)), nullptr) << c.name;
        EXPECT_NE(TakeError(), 0u) << c.name;
        EXPECT_EQ(list_.numMaterials, 0) << c.name;
        EXPECT_EQ(list_.materials, nullptr) << c.name;
        // Live memory back at the baseline means that materials or arrays made before a refusal
        // were all released.
        EXPECT_EQ(QfCountingAllocator::live, live) << c.name;
    }
}

TEST_F(MaterialTest, ListCountTheStreamCannotHoldAllocatesNothingLarge) {
    // The struct claims 1 GiB, room for the count; the stream holds 8 bytes.
    Bytes bytes = ListChunk({0x0FFFFFFF, -1}, 0);
    // Offset of the struct's length field: the 12-byte list header plus the struct's 4-byte chunk
    // id.
    const size_t structLength = 12 + 4;
    // Writes 0x40000000 in little-endian order. 0x0FFFFFFF four-byte entries fit inside that
    // length, so only the bytes actually present can show the count is false.
    for (int i = 0; i < 4; ++i) bytes[structLength + i] = static_cast<uint8_t>(0x40000000u >> (8 * i));
    const int64_t first = QfCountingAllocator::allocations;
    const int64_t live = QfCountingAllocator::live;
    EXPECT_EQ(ReadList(bytes), nullptr);
    EXPECT_EQ(TakeError(), qfERRWORLDBADDATA);
    // No allocation sized by the count, which would be nearly 1 GiB; the largest one stays under
    // 64 KiB.
    EXPECT_LT(QfCountingAllocator::LargestSince(first), 64 * 1024);
    EXPECT_EQ(list_.materials, nullptr);
    EXPECT_EQ(QfCountingAllocator::live, live);
}

TEST_F(MaterialTest, ListReadsSurviveEveryCutAndFailingAllocation) {
    // Three entries: read material 0, reuse entry 0, read material 1. Two material chunks follow.
    const Bytes bytes = ListChunk({3, -1, 0, -1}, 2);
    SweepTruncations(bytes, qfCHUNKMATERIALLIST, [this](QfStream* s) { return QfMaterialListStreamRead(s, &list_); },
                     [](QfMaterialList* l) { QfMaterialListDeinitialize(l); });
    ASSERT_NE(SweepReadFailures(bytes, qfCHUNKMATERIALLIST,
                                [this](QfStream* s) { return QfMaterialListStreamRead(s, &list_); }),
              nullptr);
    // The final successful read left three entries in list_.
    EXPECT_EQ(list_.numMaterials, 3);
    QfMaterialListDeinitialize(&list_);
}

}  // namespace

namespace {

// A plug-in that owns material pipelines: reading a material whose
// pipeline it owned hands it the data word to give the pipeline back.
QfPipeline gOwnedPipeline{};
uint32_t gClaimedValue = 0;
int gClaims = 0;

// Records each call and the data word it was handed, then attaches the owned pipeline to the
// material being read. The returned object is passed back unchanged.
void* Claim(void* object, int32_t, int32_t, uint32_t value) {
    ++gClaims;
    gClaimedValue = value;
    static_cast<QfMaterial*>(object)->pipeline = &gOwnedPipeline;
    return object;
}

class MaterialPipelineOwnerTest : public MaterialTest {
protected:
    void RegisterMorePlugins() override {
        // The plug-in id 0x7D0 is the pluginId that the test puts on gOwnedPipeline, and Claim is
        // attached under that same id in the material registry.
        QfMaterialRegisterPlugin(0, 0x7D0, nullptr, nullptr, nullptr);
        QfPluginRegistryAddClaimCallback(&QfMaterialRegistry, 0x7D0, Claim);
    }
};

TEST_F(MaterialPipelineOwnerTest, OwnedPipelineIsClaimedBackOnReading) {
    gOwnedPipeline.pluginId = 0x7D0;
    gOwnedPipeline.pluginValue = 0x1234;
    gClaims = 0;
    QfMaterial* material = MakeMaterial(3, 1.0f);
    // Writing a material whose pipeline carries pluginId 0x7D0 records that owner and its
    // pluginValue in the chunk.
    material->pipeline = &gOwnedPipeline;
    ChunkWriter out;
    ASSERT_TRUE(qfscene::WriteMaterial(out, material));
    material->pipeline = nullptr;
    QfMaterialDestroy(material);
    QfMaterial* read = ReadMaterial(out.bytes());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(gClaims, 1);
    // The data word that comes back is the pipeline's pluginValue.
    EXPECT_EQ(gClaimedValue, 0x1234u);
    EXPECT_EQ(read->pipeline, &gOwnedPipeline);
    ChunkWriter again;
    ASSERT_TRUE(qfscene::WriteMaterial(again, read));
    // Rewriting the claimed material gives the same bytes, owner record included.
    EXPECT_EQ(again.bytes(), out.bytes());
    QfMaterialDestroy(read);
    // A material without an owned pipeline claims nothing.
    QfMaterial* plain = MakeMaterial(4, 1.0f);
    ChunkWriter none;
    ASSERT_TRUE(qfscene::WriteMaterial(none, plain));
    QfMaterialDestroy(plain);
    QfMaterial* unclaimed = ReadMaterial(none.bytes());
    ASSERT_NE(unclaimed, nullptr);
    // Still 1: the plain material's chunk has no owner record, so Claim is not called again.
    EXPECT_EQ(gClaims, 1);
    EXPECT_EQ(unclaimed->pipeline, nullptr);
    QfMaterialDestroy(unclaimed);
}

}  // namespace

namespace {

TEST_F(MaterialPipelineOwnerTest, OwnerRecordTooShortForAnIdNamesNoOwner) {
    gClaims = 0;
    // An empty 0x1F sub-chunk followed by the owner plug-in's own (empty)
    // sub-chunk: whatever follows the record must not be taken for its id.
    ChunkWriter out;
    // Color word 0xFFFFFFFF sets all four channels to 255. The three floats complete the struct
    // body.
    out.Begin(qfCHUNKMATERIAL).Begin(qfCHUNKSTRUCT).U32(0).U32(0xFFFFFFFF).U32(0).U32(0);
    out.F32(1.0f).F32(1.0f).F32(1.0f).End();
    out.Begin(qfCHUNKEXTENSION);
    // The owner record's length is 0, so it holds no plug-in id. The next sub-chunk header begins
    // with 0x7D0, the one value that would trigger a claim if the reader took it as the id.
    out.U32(qfPLUGINPIPELINEOWNER).U32(0).U32(ChunkWriter::Stamp());
    out.U32(0x7D0).U32(0).U32(ChunkWriter::Stamp());
    out.End().End();
    QfMaterial* read = ReadMaterial(out.bytes());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(gClaims, 0);
    EXPECT_EQ(read->pipeline, nullptr);
    QfMaterialDestroy(read);
}

}  // namespace
