/*
 * Tests the context layer: the settings defaults and the joint-count helper, the static-volume
 * table with its slot reuse and iteration, and creation. Creation builds a manager and a pipeline
 * from the settings and writes derived words back into them. It refuses bad settings with a reason
 * code and frees everything when any allocation fails. Most tests use the PhysicsEngineTest
 * fixture, whose allocator counts live allocations and can fail the k-th one. StaticTableTest adds
 * a context made on the default settings and hands its table fake addresses that the table never
 * reads.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/context/context.h"
#include "physics/context/mgr.h"
#include "physics/pipeline/pipeline.h"
#include "tests/physics/context/mgr_fixture.h"

namespace {

using ContextTest = qfptest::PhysicsEngineTest;

// The first 16 words must match the table word for word, and every later word up to
// qfpSETTINGSWORDS must be zero. SetNumJoints replaces the slot word and moves the joint word by
// the change in slots. From 0 slots and 12 joints, 10 slots give 12 + 10 = 22; then 4 slots give
// 22 + (4 - 10) = 16.
TEST(ContextSettings, DefaultsAndJointCounts) {
    QfpContextSettings s;
    QfpContextSettingsInit(&s);
    const std::int32_t expected[16] = {-1, 3, 0, 0, 0, 0, 0, 100, 100, 10, 400, 400, 1000, 100, 1000, 40};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.words[i], expected[i]) << i;
    for (int i = 16; i < qfpSETTINGSWORDS; ++i) EXPECT_EQ(s.words[i], 0) << i;
    s.words[qfpSETTINGSJOINTS] = 12;
    QfpContextSettingsSetNumJoints(&s, 10);
    EXPECT_EQ(s.words[qfpSETTINGSJOINTSLOTS], 10);
    EXPECT_EQ(s.words[qfpSETTINGSJOINTS], 22);
    QfpContextSettingsSetNumJoints(&s, 4);
    EXPECT_EQ(s.words[qfpSETTINGSJOINTSLOTS], 4);
    EXPECT_EQ(s.words[qfpSETTINGSJOINTS], 16);
}

class StaticTableTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        QfpContextSettingsInit(&settings_);
        context_ = QfpContextCreate(&settings_, 1.0f, &qfptest::kWorldBox);
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override {
        if (context_ != nullptr) QfpContextDestroy(context_);
        ContextTest::TearDown();
    }
    // The volume of slot i, by address only: the table never reads volumes.
    QfpVolume* V(int i) { return reinterpret_cast<QfpVolume*>(&fakes_[i]); }
    // Renders the used part of the table with one character per slot: '.' for a null slot,
    // otherwise 'a' plus the fake's index, found by pointer subtraction from fakes_. So V(2)
    // prints as 'c'.
    std::string Slots() const {
        std::string out;
        for (int i = 0; i < context_->staticUsed; ++i) {
            out += context_->statics[i] == nullptr ? '.' : static_cast<char>('a' + (reinterpret_cast<const long*>(context_->statics[i]) - fakes_));
        }
        return out;
    }
    QfpContextSettings settings_{};
    QfpContext* context_ = nullptr;
    // Sixteen distinct addresses for V to hand out; their values are never read.
    long fakes_[16]{};
};

// Each step's string is the table after that step. Adds fill the lowest null slot, so 'abc.e' plus
// f gives 'abcfe', and they append only when no hole is left. Removing the last used slot lowers
// the used count by one only: 'g.c' less c leaves 'g.', with the hole at index 1 still counted.
// Removing a volume that is not listed answers 0 and changes nothing.
TEST_F(StaticTableTest, AddsAndRemovesFillSlotsAsTheTableSays) {
    struct Step {
        char op;  // '+' add, '-' remove
        int volume;
        bool answers;
        const char* slots;  // after the step, up to the used count
    };
    const Step steps[] = {
        {'+', 0, true, "a"},    {'+', 1, true, "ab"},   {'+', 2, true, "abc"},   {'+', 3, true, "abcd"},
        {'+', 4, true, "abcde"}, {'-', 3, true, "abc.e"}, {'+', 5, true, "abcfe"}, {'-', 1, true, "a.cfe"},
        {'-', 4, true, "a.cf"},  {'-', 5, true, "a.c"},   {'-', 9, false, "a.c"},  {'-', 0, true, "..c"},
        {'+', 6, true, "g.c"},   {'-', 2, true, "g."},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.op << step.volume);
        if (step.op == '+') {
            EXPECT_EQ(QfpContextAddStaticVolume(context_, V(step.volume), V(step.volume)) != nullptr, step.answers);
        } else {
            EXPECT_EQ(QfpContextRemoveStaticVolume(context_, V(step.volume)), step.answers ? 1 : 0);
        }
        EXPECT_EQ(Slots(), step.slots);
    }
    // The third argument of Add is kept beside the volume: V(6) went into slot 0, so slot 0's user
    // data is V(6).
    EXPECT_EQ(context_->staticUserData[0], V(6));
    // A null volume is neither added nor found.
    EXPECT_EQ(QfpContextAddStaticVolume(context_, nullptr, nullptr), nullptr);
    EXPECT_EQ(QfpContextRemoveStaticVolume(context_, nullptr), 0);
}

// The default settings give ten static slots. Add answers the context on success and null when the
// table is full, and the refused add leaves the used count at 10.
TEST_F(StaticTableTest, TheEleventhAdditionFailsOnTheDefaults) {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(QfpContextAddStaticVolume(context_, V(i), nullptr), context_) << i;
    EXPECT_EQ(QfpContextAddStaticVolume(context_, V(10), nullptr), nullptr);
    EXPECT_EQ(context_->staticUsed, 10);
}

// Volume 1's slot is emptied, so the walk skips it. The callback answers null at V(3), so V(4) is
// never visited.
TEST_F(StaticTableTest, IterationStopsAtTheFirstNullAnswer) {
    for (int i = 0; i < 5; ++i) QfpContextAddStaticVolume(context_, V(i), nullptr);
    QfpContextRemoveStaticVolume(context_, V(1));
    struct Walk {
        std::vector<QfpVolume*> seen;
        QfpVolume* stopAt;
    } walk{{}, V(3)};
    QfpContextForAllStaticVolumes(
        context_,
        [](QfpVolume* v, void* d) -> QfpVolume* {
            auto* w = static_cast<Walk*>(d);
            w->seen.push_back(v);
            return v == w->stopAt ? nullptr : v;
        },
        &walk);
    EXPECT_EQ(walk.seen, (std::vector<QfpVolume*>{V(0), V(2), V(3)}));
}

// With 100 objects, 50 active, 50 bodies and 8 joint slots, creation sizes the manager to 100
// objects and points the pipeline back at its context. It also writes every word from 16 upward
// into the caller's settings, and the loop checks that each of those words is positive afterwards.
TEST_F(ContextTest, CreationBuildsTheManagerThePipelineAndWritesTheAreaWords) {
    QfpContextSettings s;
    QfpContextSettingsInit(&s);
    s.words[qfpSETTINGSOBJECTS] = 100;
    s.words[qfpSETTINGSMAXACTIVE] = 50;
    s.words[qfpSETTINGSBODIES] = 50;
    QfpContextSettingsSetNumJoints(&s, 8);
    QfpContext* context = QfpContextCreate(&s, 1.0f, &qfptest::kWorldBox);
    ASSERT_NE(context, nullptr);
    EXPECT_NE(QfpContextGetMgr(context), nullptr);
    EXPECT_EQ(QfpContextGetMgr(context)->objectCapacity, 100);
    ASSERT_NE(QfpContextGetPipeline(context), nullptr);
    EXPECT_EQ(QfpContextGetPipeline(context)->context, context);
    EXPECT_EQ(context->staticCapacity, 10);
    EXPECT_EQ(context->objTypeSlots, 3);
    EXPECT_EQ(context->objTypeTable[2][1], 0u);
    for (int word = 16; word < qfpSETTINGSWORDS; ++word) EXPECT_GT(s.words[word], 0) << word;
    EXPECT_EQ(QfpPipelineCheckLayout(QfpContextGetPipeline(context)), 1);
    EXPECT_EQ(QfpContextDestroy(context), 1);
}

// Each case starts from the defaults and changes one word. The refusal code tells which stage
// refused: the settings check, the manager (1024 objects is one past the 1023 the manager
// accepts), or the pipeline.
TEST_F(ContextTest, SettingsThatWouldFreezeIslandsOrAreNegativeAreRefused) {
    QfpContextSettings s;
    QfpContextSettingsInit(&s);
    s.words[qfpSETTINGSISLANDROWS] = 401;
    EXPECT_EQ(QfpContextCreate(&s, 1.0f, &qfptest::kWorldBox), nullptr);
    EXPECT_EQ(QfpContextLastRefusal(), qfpCONTEXTREFUSEDSETTINGS);
    QfpContextSettingsInit(&s);
    s.words[qfpSETTINGSCONTACTS] = -1;
    EXPECT_EQ(QfpContextCreate(&s, 1.0f, &qfptest::kWorldBox), nullptr);
    EXPECT_EQ(QfpContextLastRefusal(), qfpCONTEXTREFUSEDSETTINGS);
    QfpContextSettingsInit(&s);
    s.words[qfpSETTINGSOBJECTS] = 1024;
    EXPECT_EQ(QfpContextCreate(&s, 1.0f, &qfptest::kWorldBox), nullptr);
    EXPECT_EQ(QfpContextLastRefusal(), qfpCONTEXTREFUSEDMANAGER);
    QfpContextSettingsInit(&s);
    s.words[qfpSETTINGSCONTACTS] = 20000000;  // its records pass 2 GiB
    EXPECT_EQ(QfpContextCreate(&s, 1.0f, &qfptest::kWorldBox), nullptr);
    EXPECT_EQ(QfpContextLastRefusal(), qfpCONTEXTREFUSEDPIPELINE);
}

// FailAllocation(k) makes the k-th allocation fail, for k = 1, 2, and so on, until creation needs
// no k-th allocation and succeeds. FailAllocation(0) turns failing off before anything else
// allocates. Each failure must leave the live-allocation count where it was, so every partial
// build is freed. At least seven allocations must be failable, and the k < 100 assertion bounds
// the loop.
TEST_F(ContextTest, EveryFailedAllocationOfCreationAnswersNullAndFreesTheRest) {
    QfpContextSettings s;
    QfpContextSettingsInit(&s);
    s.words[qfpSETTINGSOBJECTS] = 20;
    s.words[qfpSETTINGSBODIES] = 20;
    int failures = 0;
    for (int k = 1;; ++k) {
        const std::int64_t live = QfCountingAllocator::live;
        FailAllocation(k);
        QfpContext* context = QfpContextCreate(&s, 1.0f, &qfptest::kWorldBox);
        FailAllocation(0);
        if (context != nullptr) {
            QfpContextDestroy(context);
            break;
        }
        ++failures;
        EXPECT_EQ(QfCountingAllocator::live, live) << "allocation " << k;
        ASSERT_LT(k, 100);
    }
    EXPECT_GE(failures, 7);
}

// A fixed seed keeps the 300 rounds repeatable. Each round gives the placement word a random
// value, and gives each input word after it, with even chance, one of the small, boundary or
// negative values. Creation must either refuse with a reason or build a pipeline and manager that
// pass their own checks. Both outcomes must occur more than 30 times, so neither path goes
// untested.
TEST_F(ContextTest, AnyMixOfSmallLargeAndNegativeWordsIsRefusedOrLaidOutSoundly) {
    const std::int32_t values[] = {-1, 0, 1, 3, 17, 100, 1023, 1024, 4000};
    std::mt19937 random(4343);
    std::uniform_int_distribution<int> pick(0, 8);
    int built = 0, refused = 0;
    for (int round = 0; round < 300; ++round) {
        QfpContextSettings s;
        QfpContextSettingsInit(&s);
        s.words[qfpSETTINGSPLACEMENT] = static_cast<std::int32_t>(random());
        for (int word = 1; word < qfpSETTINGSINPUTS; ++word) {
            if (random() % 2 != 0) s.words[word] = values[pick(random)];
        }
        QfpContext* context = QfpContextCreate(&s, 1.0f, &qfptest::kWorldBox);
        if (context == nullptr) {
            ++refused;
            EXPECT_NE(QfpContextLastRefusal(), qfpCONTEXTREFUSEDNONE);
            continue;
        }
        ++built;
        EXPECT_EQ(QfpPipelineCheckLayout(QfpContextGetPipeline(context)), 1) << round;
        EXPECT_EQ(QfpMgrCheck(QfpContextGetMgr(context)), 1) << round;
        QfpContextDestroy(context);
    }
    EXPECT_GT(built, 30);
    EXPECT_GT(refused, 30);
}

} // namespace
