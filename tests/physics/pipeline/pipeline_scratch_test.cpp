/*
 * Checks how the pipeline carves its scratch areas out of two blocks, as chosen by the placement
 * bits in the settings. Each context test builds settings with GameSettings, creates a context,
 * inspects the pipeline's areas and destroys the context, so the fixture's leak check sees every
 * block come back. Shared areas form stacks that all start at block one's base, and the other
 * areas sit in block two. The last two tests call the area carver, the fast-table layout and the
 * size helpers directly, without an engine.
 */
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "physics/context/context.h"
#include "physics/context/obj.h"
#include "physics/pipeline/pipeline.h"
#include "tests/physics/context/mgr_fixture.h"

namespace {

using ScratchTest = qfptest::PhysicsEngineTest;

// Fixed capacities, so each area size is the same for every placement; only the placement word
// varies between tests. The counts 800, 200, 12 and 500 reappear in the record-width checks below.
QfpContextSettings GameSettings(std::int32_t placement) {
    QfpContextSettings s;
    QfpContextSettingsInit(&s);
    s.words[qfpSETTINGSPLACEMENT] = placement;
    s.words[qfpSETTINGSOBJECTS] = 300;
    s.words[qfpSETTINGSMAXACTIVE] = 200;
    s.words[qfpSETTINGSBODIES] = 200;
    s.words[qfpSETTINGSPAIRS] = 800;
    s.words[qfpSETTINGSCONTACTS] = 500;
    QfpContextSettingsSetNumJoints(&s, 12);
    return s;
}

// Dereferences the returned area at once, so it relies on every word from 16 up naming an area the
// pipeline laid out.
const QfpPipelineArea& Area(const QfpPipeline* p, int word) { return *QfpPipelineGetArea(p, word); }
// Widens a settings word to 64 bits, so sums of several area sizes cannot wrap.
std::int64_t W(const QfpContextSettings& s, int word) { return s.words[word]; }

TEST_F(ScratchTest, WithNoPlacementBitsEveryAreaLivesInBlockTwoAndBlockOneIsEmpty) {
    QfpContextSettings s = GameSettings(0);
    // With no placement bits nothing is shared, so the shared size is already 0 before any context
    // exists.
    EXPECT_EQ(QfpPipelineSharedScratchSize(&s), 0);
    QfpContext* context = QfpContextCreate(&s, 1.0f, &qfptest::kWorldBox);
    ASSERT_NE(context, nullptr);
    const QfpPipeline* p = QfpContextGetPipeline(context);
    EXPECT_EQ(p->sharedSize, 0u);
    std::int64_t sum = 0;
    // Words from 16 up are the area sizes; their sum is a lower bound for block two, which may
    // come out larger than the sum.
    for (int word = 16; word < qfpSETTINGSWORDS; ++word) sum += W(s, word);
    EXPECT_GE(static_cast<std::int64_t>(p->ownSize), sum);
    EXPECT_EQ(QfpPipelineCheckLayout(p), 1);
    QfpContextDestroy(context);
}

// -1 sets every placement bit. The three stacks overlap because each one starts at the shared
// base, so block one is only as large as the biggest stack, not their sum.
TEST_F(ScratchTest, WithEveryBitBlockOneHoldsThreeOverlappingStacksAsLargeAsTheLargest) {
    QfpContextSettings s = GameSettings(-1);
    QfpContext* context = QfpContextCreate(&s, 1.0f, &qfptest::kWorldBox);
    ASSERT_NE(context, nullptr);
    const QfpPipeline* p = QfpContextGetPipeline(context);
    const std::int64_t stackA = W(s, qfpSETTINGSAREABATCH) + W(s, qfpSETTINGSAREAPARTITION) +
                                W(s, qfpSETTINGSAREAFASTMOTION);
    const std::int64_t stackB = W(s, qfpSETTINGSAREAROWLISTS) + W(s, qfpSETTINGSAREAMATRIX) +
                                W(s, qfpSETTINGSAREAVECTOR) + W(s, qfpSETTINGSAREAFORCES);
    // The budget area is a stack on its own, which is why it competes with the two summed stacks.
    const std::int64_t largest = std::max({stackA, stackB, W(s, qfpSETTINGSAREABUDGET)});
    EXPECT_EQ(static_cast<std::int64_t>(p->sharedSize), largest);
    // Each stack starts at block 1's base; within a stack each area follows the last.
    EXPECT_EQ(Area(p, qfpSETTINGSAREABATCH).start, p->shared);
    EXPECT_EQ(Area(p, qfpSETTINGSAREABUDGET).start, p->shared);
    EXPECT_EQ(Area(p, qfpSETTINGSAREAROWLISTS).start, p->shared);
    const auto after = [&](int word) { return Area(p, word).start + Area(p, word).size; };
    EXPECT_EQ(Area(p, qfpSETTINGSAREAPARTITION).start, after(qfpSETTINGSAREABATCH));
    EXPECT_EQ(Area(p, qfpSETTINGSAREAFASTMOTION).start, after(qfpSETTINGSAREAPARTITION));
    EXPECT_EQ(Area(p, qfpSETTINGSAREAMATRIX).start, after(qfpSETTINGSAREAROWLISTS));
    EXPECT_EQ(Area(p, qfpSETTINGSAREAVECTOR).start, after(qfpSETTINGSAREAMATRIX));
    EXPECT_EQ(Area(p, qfpSETTINGSAREAFORCES).start, after(qfpSETTINGSAREAVECTOR));
    EXPECT_EQ(QfpPipelineCheckLayout(p), 1);
    QfpContextDestroy(context);
}

// Bits 0 to 127 cover every combination of the seven low placement bits.
TEST_F(ScratchTest, EveryPlacementKeepsEachAreaAlignedInsideItsBlockAndTheCountsOfThisBuild) {
    for (std::int32_t bits = 0; bits < 128; ++bits) {
        SCOPED_TRACE(bits);
        QfpContextSettings s = GameSettings(bits);
        QfpContext* context = QfpContextCreate(&s, 1.0f, &qfptest::kWorldBox);
        ASSERT_NE(context, nullptr);
        const QfpPipeline* p = QfpContextGetPipeline(context);
        EXPECT_EQ(QfpPipelineCheckLayout(p), 1);
        // Write every byte of every area: a carving past its block trips the sanitizer.
        for (int word = 16; word < qfpSETTINGSWORDS; ++word) {
            const QfpPipelineArea& a = Area(p, word);
            std::memset(a.start, 0x5A, a.size);
        }
        // Lists of pointer-holding records are sized at this build's widths.
        EXPECT_GE(W(s, qfpSETTINGSAREAPAIRS), static_cast<std::int64_t>(sizeof(QfpRefPair)) * 800);
        EXPECT_GE(W(s, qfpSETTINGSAREAACTIVE), static_cast<std::int64_t>(sizeof(QfpObj*)) * 200);
        EXPECT_GE(W(s, qfpSETTINGSAREAJOINTS), static_cast<std::int64_t>(sizeof(void*)) * 12);
        EXPECT_GE(W(s, qfpSETTINGSAREAFORCES), static_cast<std::int64_t>(sizeof(QfpForceRecord)) * 500);
        QfpContextDestroy(context);
    }
}

// Run with nothing shared and with everything shared, so the tables are checked in both blocks.
TEST_F(ScratchTest, TheFastMotionTablesHoldEntriesOneToTheCapacity) {
    for (std::int32_t bits : {0, -1}) {
        SCOPED_TRACE(bits);
        QfpContextSettings s = GameSettings(bits);
        QfpContext* context = QfpContextCreate(&s, 1.0f, &qfptest::kWorldBox);
        ASSERT_NE(context, nullptr);
        const QfpPipeline* p = QfpContextGetPipeline(context);
        const QfpPipelineArea& area = Area(p, qfpSETTINGSAREAFASTMOTION);
        const QfpFastTables& t = p->fastTables;
        // F is the capacity, so each per-entry array holds F + 1 entries, 0 to F.
        const std::int32_t F = s.words[qfpSETTINGSFASTMOTION];
        // Entry 0 marks an object that is not fast: the last part's entry is F.
        const auto ends = [&](const void* last, std::size_t bytes) {
            return static_cast<const std::uint8_t*>(last) + bytes <= area.start + area.size;
        };
        EXPECT_TRUE(ends(&t.positions[F], sizeof t.positions[F]));
        EXPECT_TRUE(ends(&t.orientations[F], sizeof t.orientations[F]));
        EXPECT_TRUE(ends(&t.sweeps[F], sizeof t.sweeps[F]));
        EXPECT_TRUE(ends(&t.remaining[F], sizeof t.remaining[F]));
        // Each array ends before the next begins.
        EXPECT_LE(reinterpret_cast<const std::uint8_t*>(&t.positions[F + 1]),
                  reinterpret_cast<const std::uint8_t*>(t.orientations));
        EXPECT_LE(reinterpret_cast<const std::uint8_t*>(&t.orientations[F + 1]),
                  reinterpret_cast<const std::uint8_t*>(t.sweeps));
        EXPECT_LE(reinterpret_cast<const std::uint8_t*>(&t.sweeps[F + 1]),
                  reinterpret_cast<const std::uint8_t*>(t.remaining));
        EXPECT_LE(reinterpret_cast<const std::uint8_t*>(&t.remaining[F + 1]),
                  reinterpret_cast<const std::uint8_t*>(t.tableIndex));
        QfpContextDestroy(context);
    }
}

// No engine is needed: the carver and the layout helpers work on a plain local buffer.
TEST(ScratchArea, AnArrayThatDoesNotFitGetsNoStart) {
    alignas(16) std::uint8_t block[64];
    // The area allows 40 bytes although the buffer holds 64, so the limit tested is the area's
    // own, not the buffer's.
    QfpScratchArea area{block, 40, 0};
    EXPECT_EQ(QfpScratchAreaTake(&area, 20), block);
    // Takes start on 16-byte boundaries: the first take of 20 bytes pushes this one to 32, and it
    // ends at 40.
    EXPECT_EQ(QfpScratchAreaTake(&area, 8), block + 32);
    EXPECT_EQ(QfpScratchAreaTake(&area, 1), nullptr);  // 48 is past 40
    // The refused take leaves the used count at 40, where the second take left it.
    EXPECT_EQ(area.used, 40u);
    QfpFastTables tables{};
    QfpScratchArea small{block, 64, 0};
    // A layout that runs out of room answers null, yet the tables carved before the failure keep
    // their starts while the later ones stay null.
    EXPECT_EQ(QfpPipelineLayoutFastTables(&tables, &small, 3, 2), nullptr);
    EXPECT_NE(tables.objects, nullptr);
    EXPECT_EQ(tables.positions, nullptr);  // 32 + 64 is past 64
    EXPECT_EQ(tables.sweeps, nullptr);
    // The terminator of the fast-object list, and entry 0 of each per-entry
    // array (parts take entries 1 to the capacity).
    EXPECT_EQ(QfpFastTablesLayoutSize(0, 0), 16u + 16 + 16 + 32 + 16);
}

// QfpPowerOfTwoBelow gives the largest power of two not above its argument, and 0 answers 1.
// QfpAlign16 rounds up to a multiple of 16, so 17 becomes 32.
TEST(ScratchSizes, PowersOfTwoAndRounding) {
    EXPECT_EQ(QfpPowerOfTwoBelow(0), 1u);
    EXPECT_EQ(QfpPowerOfTwoBelow(1), 1u);
    EXPECT_EQ(QfpPowerOfTwoBelow(100), 64u);
    EXPECT_EQ(QfpPowerOfTwoBelow(128), 128u);
    EXPECT_EQ(QfpAlign16(0), 0u);
    EXPECT_EQ(QfpAlign16(17), 32u);
}

} // namespace
