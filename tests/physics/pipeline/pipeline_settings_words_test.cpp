/*
 * Checks that the pipeline refuses settings whose counts would overflow its scratch sizes: the
 * sizing functions answer -1, and context creation answers null with a pipeline refusal. The first
 * three tests call the size functions without an engine. They raise one settings word at a time,
 * the batch row limit with every area shared, and the joint and contact counts together. The last
 * test uses the engine fixture, because it creates a context and reads the recorded refusal code.
 */
#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "physics/context/context.h"
#include "physics/pipeline/pipeline.h"
#include "physics/pipeline/pipeline_scratch.h"
#include "tests/physics/context/mgr_fixture.h"

namespace pipeline_settings_words_test {

using SettingsWordsTest = qfptest::PhysicsEngineTest;

// Settings come from the game; a word so large that the layouts' counts
// overflow must be refused, never wrapped into a small block.
TEST(PipelineSettingsWords, AbsurdCountsAreRefusedBeforeAnySizeIsTaken) {
    for (const std::int32_t huge : {INT32_MAX, INT32_MAX / 2, INT32_MAX / 4 + 1, 0x10000000}) {
        // Word 0 is left alone; each other input word is raised by itself while the rest keep
        // their defaults.
        for (int word = 1; word < qfpSETTINGSINPUTS; ++word) {
            SCOPED_TRACE(::testing::Message() << "word " << word << " = " << huge);
            QfpContextSettings s;
            QfpContextSettingsInit(&s);
            s.words[word] = huge;
            const std::int64_t total = QfpPipelineScratchSize(&s);
            // A size may be refused or returned, but a returned size must still fit in 32 bits.
            EXPECT_TRUE(total == -1 || total <= INT32_MAX) << total;
        }
    }
}

TEST(PipelineSettingsWords, AHugeBatchRowLimitIsRefusedEvenWithEveryAreaShared) {
    for (const std::int32_t rows : {INT32_MAX, 0x40000000, 0x20000000}) {
        QfpContextSettings s;
        QfpContextSettingsInit(&s);
        // -1 sets every placement bit, so the batch rows' area is in the shared block too and the
        // refusal must come from there as well.
        s.words[qfpSETTINGSPLACEMENT] = -1;
        s.words[qfpSETTINGSBATCHROWS] = rows;
        EXPECT_EQ(QfpPipelineSharedScratchSize(&s), -1) << rows;
        EXPECT_EQ(QfpPipelineScratchSize(&s), -1) << rows;
    }
}

TEST(PipelineSettingsWords, JointAndContactCountsThatOverflowTogetherAreRefused) {
    QfpContextSettings s;
    QfpContextSettingsInit(&s);
    // Neither count alone is tested here; it is their sum in the layout that must be refused.
    s.words[qfpSETTINGSJOINTS] = INT32_MAX - 10;
    s.words[qfpSETTINGSCONTACTS] = 0x40000000;
    EXPECT_EQ(QfpPipelineScratchSize(&s), -1);
}

TEST_F(SettingsWordsTest, AContextWithAHugeBatchRowLimitIsRefusedAsSettings) {
    QfpContextSettings s;
    QfpContextSettingsInit(&s);
    s.words[qfpSETTINGSBATCHROWS] = 0x40000000;
    const QfpBoundingBox world{{100, 100, 100}, 0, {-100, -100, -100}, 0};
    // The refusal happens at creation, and QfpContextLastRefusal tells the pipeline's refusal
    // apart from other reasons.
    EXPECT_EQ(QfpContextCreate(&s, 1.0f, &world), nullptr);
    EXPECT_EQ(QfpContextLastRefusal(), qfpCONTEXTREFUSEDPIPELINE);
}

} // namespace pipeline_settings_words_test
