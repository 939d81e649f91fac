// Material effects: setting types and passes, the material, atomic and
// world-sector sub-chunks written and read back to the same bytes for every
// type, the checks on types and pass kinds read from a stream, truncated
// and allocation-starved reads, and copying.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/effects/material_effects.h"
#include "graphics/plugins/effects/material_effects_internal.h"
#include "graphics/plugins/world/world.h"
#include "tests/graphics/plugins/committed_seeds.h"
#include "tests/graphics/plugins/scene_engine.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

using qfscene::Bytes;
using qfscene::ChunkWriter;

// Fixture for the material-effects tests. It runs the scene engine with the effects plug-in
// attached and a current texture dictionary of five named textures, and its helpers build a
// material with every pass filled and write or read material chunks.
class MaterialEffectsTest : public qftest::SceneEngine {
protected:
    // The attach call must return 1, or the fixture stops before any test runs.
    void RegisterMorePlugins() override { ASSERT_EQ(QfMaterialEffectsPluginAttach(), 1); }

    // The dictionary is made current before the textures are created. Texture() adds each one to
    // it, and the read tests compare the textures they read back with these same dictionary
    // entries.
    void SetUp() override {
        SceneEngine::SetUp();
        dictionary_ = QfTexDictionaryCreate();
        QfTexDictionarySetCurrent(dictionary_);
        // Creating all five up front means each one starts with a reference count of 1, the
        // dictionary's. The reference-count tests measure against that baseline, for example 3 for
        // three textures.
        for (const char* name : {"brick", "bump", "shine", "decal", "height"}) Texture(name);
    }
    // The current dictionary is cleared before it is destroyed, and the base tear-down runs last,
    // after the fixture's own objects are gone.
    void TearDown() override {
        QfTexDictionarySetCurrent(nullptr);
        if (dictionary_) QfTexDictionaryDestroy(dictionary_);
        SceneEngine::TearDown();
    }

    // A texture of the dictionary (no raster), which holds its only reference.
    QfTexture* Texture(const char* name) {
        // Looking the name up first makes repeated calls return the same texture and keeps
        // duplicates out of the dictionary.
        if (QfTexture* found = QfTexDictionaryFindTexture(dictionary_, name)) return found;
        QfTexture* texture = QfTextureCreate(nullptr);
        QfTextureSetName(texture, name);
        QfTexDictionaryAddTexture(dictionary_, texture);
        return texture;
    }

    // A material of the type with every pass filled: bump and height
    // textures, an environment map, a dual texture with additive blends.
    QfMaterial* Effect(int32_t type) {
        // Env map, dual texture and blends are set whatever the type; only the bump pass is
        // guarded, because its textures are written into the pass directly rather than through a
        // setter.
        QfMaterial* m = QfMaterialCreate();
        m->color = QfRGBA{10, 20, 30, 255};
        QfMaterialSetTexture(m, Texture("brick"));
        EXPECT_EQ(QfMaterialEffectsSetType(m, type), m);
        if (QfMaterialEffectPass* bump = Pass(m, qfMATERIALEFFECTPASSBUMPMAP)) {
            // Writing the pass fields directly takes no reference, so Counted adds one by hand.
            // Destroying the material then brings each count back to the dictionary's 1.
            bump->bump.bumpTexture = Counted(Texture("bump"));
            bump->bump.heightTexture = Counted(Texture("height"));
            QfMaterialEffectsSetBumpiness(m, 0.75f);
        }
        QfMaterialEffectsSetEnvMap(m, Texture("shine"), nullptr, 0.5f, 1);
        QfMaterialEffectsSetDualTexture(m, Texture("decal"));
        QfMaterialEffectsSetDualBlend(m, 2, 2);
        return m;
    }
    // This matches the reference the setters take. The tests expect the counts to return to 1 per
    // texture once the material is destroyed.
    static QfTexture* Counted(QfTexture* t) {
        ++t->refCount;
        return t;
    }
    // Gives null when the material has no effect or its type has no pass of that kind, so callers
    // can test the result in an if to skip absent passes.
    static QfMaterialEffectPass* Pass(QfMaterial* m, int32_t kind) {
        QfMaterialEffect* e = QfMaterialEffectsGet(m);
        return e ? QfMaterialEffectsFindPass(e, kind) : nullptr;
    }

    // EXPECT rather than ASSERT, so a failed write still returns whatever bytes were produced and
    // the test goes on.
    static Bytes Written(const QfMaterial* m) {
        ChunkWriter out;
        EXPECT_TRUE(qfscene::WriteMaterial(out, m));
        return out.Take();
    }
    // The chunk must be a material chunk; the callback is the reader that ReadChunk runs on the
    // stream.
    static QfMaterial* Read(const Bytes& bytes) {
        return ReadChunk(bytes, qfCHUNKMATERIAL, [](QfStream* s) { return QfMaterialStreamRead(s); });
    }

    // Null until SetUp, which is why TearDown checks it before destroying.
    QfTexDictionary* dictionary_ = nullptr;
};

TEST_F(MaterialEffectsTest, EachTypeGivesItsPassKinds) {
    // Row t holds the kinds of the first two passes for type t. For example, type 3 gives bump (1)
    // then env (2), and type 6 gives 5 then 4; 0 marks an unused pass.
    const int32_t kinds[7][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 2}, {4, 0}, {5, 0}, {5, 4}};
    for (int32_t type = 0; type < 7; ++type) {
        QfMaterial* m = QfMaterialCreate();
        ASSERT_EQ(QfMaterialEffectsSetType(m, type), m);
        const QfMaterialEffect* e = QfMaterialEffectsGet(m);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, type);
        EXPECT_EQ(e->passes[0].kind, kinds[type][0]) << "type " << type;
        EXPECT_EQ(e->passes[1].kind, kinds[type][1]) << "type " << type;
        // Every pass is checked, not only the first two, so a dual pass in any slot must start
        // with blends 5 and 6.
        for (const QfMaterialEffectPass& p : e->passes) {
            if (p.kind == qfMATERIALEFFECTPASSDUAL) {
                EXPECT_EQ(p.dual.srcBlend, 5);
                EXPECT_EQ(p.dual.dstBlend, 6);
            }
        }
        QfMaterialDestroy(m);
    }
}

TEST_F(MaterialEffectsTest, TypesOutsideTheTableAreRefusedAndChangeNothing) {
    QfMaterial* m = QfMaterialCreate();
    // The types -1, 7 and the largest int32 all fall outside 0..6. Each must return null, record a
    // bad-argument error and leave the material with no effect at all.
    for (int32_t type : {-1, 7, 0x7FFFFFFF}) {
        EXPECT_EQ(QfMaterialEffectsSetType(m, type), nullptr);
        EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
        EXPECT_EQ(QfMaterialEffectsGet(m), nullptr);
    }
    QfMaterialDestroy(m);
}

// Which textures survive a change of type: the same type keeps them all,
// any other type (or none) releases every pass's textures first.
TEST_F(MaterialEffectsTest, ChangingTheTypeKeepsOrDropsTextures) {
    struct Case {
        int32_t from, to;
        bool keeps;
    };
    // The pair {2, 1} changes the type, so the shine, bump and decal counts fall back to 1 each.
    // The pair {3, 3} keeps the type, so they stay as Effect left them.
    const Case cases[] = {{3, 3, true}, {2, 1, false}, {4, 4, true}, {6, 6, true},
                          {1, 3, false}, {3, 0, false}, {6, 4, false}};
    QfTexture* shine = Texture("shine");
    QfTexture* bump = Texture("bump");
    QfTexture* decal = Texture("decal");
    for (const Case& c : cases) {
        QfMaterial* m = Effect(c.from);
        // Each of the three starts at 1 from the dictionary. A sum above 3 proves the material
        // holds at least one of them before the change.
        const int32_t before = shine->refCount + bump->refCount + decal->refCount;
        ASSERT_GT(before, 3) << c.from;
        QfMaterialEffectsSetType(m, c.to);
        const int32_t after = shine->refCount + bump->refCount + decal->refCount;
        if (c.keeps) {
            EXPECT_EQ(after, before) << c.from << " -> " << c.to;
        } else {
            EXPECT_EQ(after, 3) << c.from << " -> " << c.to;  // only the dictionary's
        }
        // The new type is set even when the old passes' textures were released.
        EXPECT_EQ(QfMaterialEffectsGetType(m), c.to);
        QfMaterialDestroy(m);
        // Destroying the material releases whatever it still held, so every case ends back at the
        // dictionary's three references.
        EXPECT_EQ(shine->refCount + bump->refCount + decal->refCount, 3);
    }
}

TEST_F(MaterialEffectsTest, EveryTypeWritesReadsAndWritesTheSameBytes) {
    for (int32_t type = 0; type < 7; ++type) {
        QfMaterial* m = Effect(type);
        const Bytes first = Written(m);
        // The sub-chunk is there exactly when the type is not 0, of the
        // size the size callback answers.
        const size_t body = ChunkBody(first, qfMATERIALEFFECTSPLUGINID);
        // ChunkBody gives 0 when no sub-chunk of the plug-in is found.
        if (type == 0) {
            EXPECT_EQ(body, 0u);
        } else {
            ASSERT_NE(body, 0u) << "type " << type;
            // The chunk header is three words (id, length, stamp), so the length word sits 8 bytes
            // before the body and the id 12 bytes before it.
            const uint32_t length = QfReadLittleEndian32(first.data() + body - 8);
            EXPECT_EQ(static_cast<int32_t>(length), QfMaterialEffectsMaterialStreamGetSize(m, 0, 0));
            // The first word of the body is the effect type.
            EXPECT_EQ(QfReadLittleEndian32(first.data() + body), static_cast<uint32_t>(type));
        }
        QfMaterial* read = Read(first);
        ASSERT_NE(read, nullptr) << "type " << type;
        EXPECT_EQ(QfMaterialEffectsGetType(read), type);
        if (QfMaterialEffectPass* p = Pass(read, qfMATERIALEFFECTPASSBUMPMAP)) {
            // The bumpiness set in Effect is 0.75, and it is expected back as its negation after
            // the read.
            EXPECT_EQ(p->bump.bumpiness, -0.75f);
            EXPECT_EQ(p->bump.bumpTexture, Texture("bump"));
            EXPECT_EQ(p->bump.heightTexture, Texture("height"));
        }
        if (QfMaterialEffectPass* p = Pass(read, qfMATERIALEFFECTPASSENVMAP)) {
            EXPECT_EQ(p->env.texture, Texture("shine"));
            EXPECT_EQ(p->env.coefficient, 0.5f);
            EXPECT_EQ(p->env.useFrameBufferAlpha, 1);
        }
        if (QfMaterialEffectPass* p = Pass(read, qfMATERIALEFFECTPASSDUAL)) {
            EXPECT_EQ(p->dual.texture, Texture("decal"));
            EXPECT_EQ(p->dual.srcBlend, 2);
            EXPECT_EQ(p->dual.dstBlend, 2);
        }
        // Rewriting what was read must give the very same bytes; this is the round-trip check for
        // each type.
        EXPECT_EQ(Written(read), first) << "type " << type;
        // The sub-chunk alone is the one inside the material.
        if (type != 0) {
            ChunkWriter alone;
            ASSERT_TRUE(qfscene::WriteMaterialEffects(alone, m));
            const Bytes sub = alone.Take();
            // The sub-chunk written alone must match the bytes inside the material, starting at
            // its header 12 bytes before the body.
            EXPECT_EQ(Bytes(first.begin() + static_cast<std::ptrdiff_t>(body) - 12,
                            first.begin() + static_cast<std::ptrdiff_t>(body - 12 + sub.size())),
                      sub);
        }
        QfMaterialDestroy(read);
        QfMaterialDestroy(m);
    }
}

TEST_F(MaterialEffectsTest, PassesWithoutTexturesWriteTheirFlagsOnly) {
    QfMaterial* m = QfMaterialCreate();
    // Only the type is set, so both passes keep their defaults and hold no texture.
    QfMaterialEffectsSetType(m, qfMATERIALEFFECTBUMPENVMAP);
    const Bytes first = Written(m);
    // type, kind 1, bumpiness, two clear flags, kind 2, coefficient, alpha, clear flag
    EXPECT_EQ(QfMaterialEffectsMaterialStreamGetSize(m, 0, 0), 4 + 16 + 16);
    QfMaterial* read = Read(first);
    ASSERT_NE(read, nullptr);
    // The bump pass is dereferenced without a check because this type always yields one, as the
    // kinds table shows.
    EXPECT_EQ(Pass(read, qfMATERIALEFFECTPASSBUMPMAP)->bump.bumpTexture, nullptr);
    EXPECT_EQ(Written(read), first);
    QfMaterialDestroy(read);
    QfMaterialDestroy(m);
}

TEST_F(MaterialEffectsTest, AnEffectTextureThatCannotBeFoundIsReadAsAbsent) {
    // This texture is never added to the dictionary, so its name is written but cannot be found
    // again when the chunk is read.
    QfTexture* lost = QfTextureCreate(nullptr);
    QfTextureSetName(lost, "elsewhere");
    QfMaterial* m = QfMaterialCreate();
    QfMaterialEffectsSetType(m, qfMATERIALEFFECTDUAL);
    QfMaterialEffectsSetDualTexture(m, lost);
    // The test drops its own handle; the material is expected to keep the reference its setter
    // took, which lets the write still name the texture.
    QfTextureDestroy(lost);
    const Bytes bytes = Written(m);
    QfMaterialDestroy(m);
    QfMaterial* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Pass(read, qfMATERIALEFFECTPASSDUAL)->dual.texture, nullptr);
    // A missing texture is taken as absent without recording any error.
    EXPECT_EQ(TakeError(), 0u);
    QfMaterialDestroy(read);
}

// Types and pass kinds come from the stream: each is checked before it
// chooses a table entry or a pass layout.
// Only a texture that cannot be found is taken as absent: a texture chunk
// that fails otherwise (here its struct's version) fails the material with
// that error.
TEST_F(MaterialEffectsTest, AnEffectTextureThatFailsOtherwiseFailsTheRead) {
    QfMaterial* m = Effect(qfMATERIALEFFECTDUAL);
    const Bytes good = Written(m);
    QfMaterialDestroy(m);
    const size_t body = ChunkBody(good, qfMATERIALEFFECTSPLUGINID);
    ASSERT_NE(body, 0u);
    // type, kind, two blends, the flag; then the texture chunk and its struct.
    const size_t texture = body + 20;
    // Only the low byte of each chunk id is compared against the expected kind.
    ASSERT_EQ(good[texture], qfCHUNKTEXTURE);
    ASSERT_EQ(good[texture + 12], qfCHUNKSTRUCT);
    const int64_t live = QfCountingAllocator::live;
    // Overwrites the texture struct header's third word, its stamp, with 0, so the texture's own
    // read fails on the version.
    QfMaterial* read = Read(Patched(good, texture + 12 + 8, 0));
    EXPECT_EQ(read, nullptr);
    if (read) QfMaterialDestroy(read);
    const QfError error = TakeFullError();
    // Plug-in id 0 shows the error is the core one from the texture read, passed on unchanged
    // rather than replaced by an effects error.
    EXPECT_EQ(error.pluginId, 0);
    EXPECT_EQ(error.code, qfERRCHUNKVERSION);
    // The live allocation count must return to where it was, so the failed read frees everything
    // it allocated.
    EXPECT_EQ(QfCountingAllocator::live, live);
    // The decal texture holds only the dictionary's reference again, so nothing kept one after the
    // failure.
    EXPECT_EQ(Texture("decal")->refCount, 1);
}

TEST_F(MaterialEffectsTest, BadTypesAndPassKindsAreRefusedWithoutLeaks) {
    QfMaterial* m = Effect(qfMATERIALEFFECTBUMPENVMAP);
    const Bytes good = Written(m);
    QfMaterialDestroy(m);
    const size_t body = ChunkBody(good, qfMATERIALEFFECTSPLUGINID);
    ASSERT_NE(body, 0u);
    // The bump-and-env type starts with type 3 then the first pass kind, one word later.
    const size_t firstKind = body + 4;
    struct Case {
        size_t offset;
        int32_t value;
    };
    // The types 7, -1 and 1000 are outside the table. Kind 2 is a real kind (env) but not the
    // first pass of type 3, which needs kind 1, so it is refused like 3, 6 and -5.
    const Case cases[] = {{body, 7}, {body, -1}, {body, 1000}, {firstKind, 3}, {firstKind, 6}, {firstKind, 2},
                          {firstKind, -5}};
    for (const Case& c : cases) {
        const int64_t live = QfCountingAllocator::live;
        QfMaterial* read = Read(Patched(good, c.offset, c.value));
        EXPECT_EQ(read, nullptr) << c.offset << " " << c.value;
        if (read) QfMaterialDestroy(read);
        const QfError error = TakeFullError();
        EXPECT_EQ(error.pluginId, qfMATERIALEFFECTSPLUGINID);
        EXPECT_EQ(error.code, qfERRMATERIALEFFECTSBADDATA);
        EXPECT_EQ(QfCountingAllocator::live, live);
    }
    // After every refused read, each texture is back to its dictionary reference.
    EXPECT_EQ(Texture("shine")->refCount + Texture("bump")->refCount + Texture("height")->refCount, 3);
}

TEST_F(MaterialEffectsTest, TruncatedMaterialsWithEffectsFailCleanly) {
    // The two types chosen carry textures and more than one pass.
    for (int32_t type : {qfMATERIALEFFECTBUMPENVMAP, qfMATERIALEFFECTDUALUVTRANSFORM}) {
        QfMaterial* m = Effect(type);
        const Bytes bytes = Written(m);
        QfMaterialDestroy(m);
        // Every truncated form must fail and be cleaned up. Any material that is read anyway goes
        // to the destroy callback.
        SweepTruncations(bytes, qfCHUNKMATERIAL, [](QfStream* s) { return QfMaterialStreamRead(s); },
                         [](QfMaterial* r) { QfMaterialDestroy(r); });
        // The read is repeated under failing allocations, and the material it finally returns must
        // still rewrite to the original bytes.
        QfMaterial* read = SweepReadFailures(bytes, qfCHUNKMATERIAL, [](QfStream* s) { return QfMaterialStreamRead(s); });
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(Written(read), bytes);
        QfMaterialDestroy(read);
    }
}

TEST_F(MaterialEffectsTest, CopyingAMaterialCopiesItsEffectWithItsOwnReferences) {
    QfMaterial* m = Effect(qfMATERIALEFFECTBUMPENVMAP);
    QfMaterial* copy = QfMaterialCreate();
    ASSERT_NE(QfPluginRegistryCopyObject(&QfMaterialRegistry, copy, m), nullptr);
    // The base texture is set on the copy by hand; the registry copy is only checked for the
    // effect.
    QfMaterialSetTexture(copy, m->texture);
    QfMaterialDestroy(m);
    ASSERT_EQ(QfMaterialEffectsGetType(copy), qfMATERIALEFFECTBUMPENVMAP);
    // A count of 2 is the dictionary's reference plus the copy's own, and it holds even after the
    // source is destroyed.
    EXPECT_EQ(Pass(copy, qfMATERIALEFFECTPASSBUMPMAP)->bump.bumpTexture->refCount, 2);
    EXPECT_EQ(Pass(copy, qfMATERIALEFFECTPASSENVMAP)->env.texture->refCount, 2);
    EXPECT_EQ(Pass(copy, qfMATERIALEFFECTPASSBUMPMAP)->bump.bumpiness, -0.75f);
    QfMaterialDestroy(copy);
    // Destroying the copy gives up its reference, leaving only the dictionary's.
    EXPECT_EQ(Texture("bump")->refCount, 1);
}

// Copied over an effect of the same type, the destination's own textures
// are released before it takes the source's.
TEST_F(MaterialEffectsTest, CopyingOverAnEffectReleasesTheTexturesItHad) {
    for (int32_t type : {qfMATERIALEFFECTBUMPENVMAP, qfMATERIALEFFECTDUALUVTRANSFORM, qfMATERIALEFFECTDUAL}) {
        QfMaterial* from = Effect(type);
        QfMaterial* to = Effect(type);
        // The destination already holds its own textures of the same type. If they were not
        // released first, their counts would stay above 1 after both materials are destroyed.
        ASSERT_NE(QfPluginRegistryCopyObject(&QfMaterialRegistry, to, from), nullptr);
        QfMaterialDestroy(from);
        QfMaterialDestroy(to);
        for (const char* name : {"bump", "height", "shine", "decal"}) {
            EXPECT_EQ(Texture(name)->refCount, 1) << type << " " << name;
        }
    }
}

TEST_F(MaterialEffectsTest, TheCombinedTextureNameInterleavesTheTwoNames) {
    struct Case {
        const char* texture;
        const char* height;
        const char* name;
    };
    // Characters alternate and the longer name's tail is appended: "ab" with "wxyz" gives a,w,b,x
    // then "yz". A null texture name uses the height name in both places ("bump" gives
    // "bbuummpp"). The 16+16 case stops at 30 characters.
    const Case cases[] = {
        {"brick", "bump", "bbruimcpk"},
        {nullptr, "bump", "bbuummpp"},
        {"ab", "wxyz", "awbxyz"},
        {"", "h", "h"},
        {"abcdefghijklmnop", "ABCDEFGHIJKLMNOP", "aAbBcCdDeEfFgGhHiIjJkKlLmMnNoO"},
    };
    for (const Case& c : cases) {
        // The buffer is prefilled with 'x', so output that is too long or left unterminated shows
        // up as a failed string compare. The 31 bytes fit 30 characters plus the terminator.
        char out[31];
        std::memset(out, 'x', sizeof out);
        QfMaterialEffectsBumpTextureName(c.texture, c.height, out);
        EXPECT_STREQ(out, c.name);
    }
}

// Without a raster nothing is combined: the height texture is kept alone.
TEST_F(MaterialEffectsTest, AHeightTextureWithoutARasterIsKeptAlone) {
    QfMaterial* m = QfMaterialCreate();
    QfMaterialEffectsSetType(m, qfMATERIALEFFECTBUMPMAP);
    // The height texture has no raster, so no bump texture is made. The call still returns the
    // material.
    EXPECT_EQ(QfMaterialEffectsSetBumpTexture(m, Texture("height")), m);
    EXPECT_EQ(Pass(m, qfMATERIALEFFECTPASSBUMPMAP)->bump.bumpTexture, nullptr);
    EXPECT_EQ(Pass(m, qfMATERIALEFFECTPASSBUMPMAP)->bump.heightTexture, Texture("height"));
    // Written, it carries the height texture only, and reads back so.
    const Bytes bytes = Written(m);
    QfMaterial* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Pass(read, qfMATERIALEFFECTPASSBUMPMAP)->bump.heightTexture, Texture("height"));
    EXPECT_EQ(Written(read), bytes);
    QfMaterialDestroy(read);
    QfMaterialDestroy(m);
    // The count is 1 after both materials are destroyed, so the kept height texture was released
    // by each of them.
    EXPECT_EQ(Texture("height")->refCount, 1);
}

// The committed seeds of the material-effects fuzz target: a material of
// each type with every pass filled (the target's dictionary holds the
// textures they name), read back to the same bytes.
TEST_F(MaterialEffectsTest, FuzzSeedsAreWhatTheWriterMakesAndReadBack) {
    // These fields are the target folder, name and bytes that CheckCommittedSeeds reads.
    struct Seed {
        std::string target;
        std::string name;
        Bytes bytes;
    };
    std::vector<Seed> seeds;
    for (int32_t type = 0; type < 7; ++type) {
        QfMaterial* m = Effect(type);
        // Each seed is stored as material_effects_chunk/type-N.bin, one for each of the seven
        // types.
        seeds.push_back({"material_effects_chunk", "type-" + std::to_string(type), Written(m)});
        QfMaterialDestroy(m);
    }
    for (const Seed& seed : seeds) {
        QfMaterial* read = Read(seed.bytes);
        ASSERT_NE(read, nullptr) << seed.name;
        EXPECT_EQ(Written(read), seed.bytes) << seed.name;
        QfMaterialDestroy(read);
    }
    // The committed files are checked only after every seed has read back to its own bytes.
    CheckCommittedSeeds(seeds);
}

class MaterialEffectsFlagTest : public MaterialEffectsTest {};

TEST_F(MaterialEffectsFlagTest, AnAtomicFlagIsWrittenOnlyWhenSetAndEnablesThePipelineWhenRead) {
    // A minimal geometry of three vertices and one triangle, so the atomic can be written and
    // read.
    QfGeometry* g = QfGeometryCreate(3, 1, 0);
    QfGeometryTriangleSetVertexIndices(g, &g->triangles[0], 0, 1, 2);
    QfMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
    QfGeometryUnlock(g);
    for (bool enabled : {false, true}) {
        QfAtomic* atomic = QfAtomicCreate();
        QfAtomicSetGeometry(atomic, g, 0);
        if (enabled) {
            EXPECT_EQ(QfMaterialEffectsAtomicEnable(atomic), atomic);
        }
        // The flag takes one 4-byte word when set and nothing otherwise. This is why the sub-chunk
        // appears only for an enabled atomic.
        EXPECT_EQ(QfMaterialEffectsFlagStreamGetSize(atomic, QfMaterialEffectsAtomicOffset, 4), enabled ? 4 : 0);
        ChunkWriter out;
        ASSERT_TRUE(qfscene::WriteAtomic(out, atomic, 0, -1));
        QfAtomicDestroy(atomic);
        const Bytes bytes = out.Take();
        EXPECT_EQ(ChunkBody(bytes, qfMATERIALEFFECTSPLUGINID) != 0, enabled);
        // An empty frame list is passed to the atomic read.
        QfFrameList frames{};
        QfAtomic* read = ReadChunk(bytes, qfCHUNKATOMIC,
                                   [&](QfStream* s) { return QfAtomicStreamRead(s, &frames, nullptr, 0); });
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(QfMaterialEffectsAtomicIsEnabled(read), enabled ? 1 : 0);
        // Reading a set flag installs the plug-in's atomic pipeline, and an unset flag leaves
        // another pipeline or none.
        EXPECT_EQ(read->pipeline != nullptr && read->pipeline == QfMaterialEffectsAtomicPipeline(), enabled);
        QfAtomicDestroy(read);
    }
    QfGeometryDestroy(g);
}

// A copied atomic keeps the effects flag of the one it was copied from.
TEST_F(MaterialEffectsFlagTest, ACopiedAtomicKeepsTheFlag) {
    QfAtomic* from = QfAtomicCreate();
    QfAtomic* to = QfAtomicCreate();
    QfMaterialEffectsAtomicEnable(from);
    ASSERT_NE(QfPluginRegistryCopyObject(&QfAtomicRegistry, to, from), nullptr);
    EXPECT_EQ(QfMaterialEffectsAtomicIsEnabled(to), 1);
    QfAtomicDestroy(from);
    QfAtomicDestroy(to);
}

TEST_F(MaterialEffectsFlagTest, ASectorFlagEnablesTheSectorPipeline) {
    // A zero-filled record of the registry's current size stands in as the sector, so the
    // plug-in's data starts at zero, which reads as disabled.
    std::vector<uint8_t> record(static_cast<size_t>(QfWorldSectorRegistry.currentSize), 0);
    auto* sector = reinterpret_cast<QfWorldSector*>(record.data());
    EXPECT_EQ(QfMaterialEffectsWorldSectorIsEnabled(sector), 0);
    EXPECT_EQ(QfMaterialEffectsWorldSectorEnable(sector), sector);
    EXPECT_EQ(QfMaterialEffectsWorldSectorIsEnabled(sector), 1);
    // Enabling the sector also sets its pipeline to the plug-in's sector pipeline, which must not
    // be null.
    EXPECT_EQ(sector->pipeline, QfMaterialEffectsWorldSectorPipeline());
    EXPECT_NE(sector->pipeline, nullptr);
}

}  // namespace
