// The frame timer's split: the time from one step to the next is the
// earlier step's subsystem's, a section's time is its own subsystem's
// wherever it runs, an inner section's is taken out of the outer one, and
// nothing outside a frame is counted.
#include <gtest/gtest.h>

#include <vector>

#include "framework/run/frame_timer.h"

namespace {

using qfgame::CFrameTimer;
using qfgame::FrameTiming;

double gNow = 0.0;
double FakeSeconds() { return gNow; }

// One event of a frame script: at `time`, a step or a section's start or end.
struct Event {
    double time;
    enum { kStep, kBegin, kEnd } kind;
    EAppStep step;
    EFrameSection section;
};
Event StepAt(double t, EAppStep s) { return Event{t, Event::kStep, s, EFrameSection::Ai}; }
Event BeginAt(double t, EFrameSection s) { return Event{t, Event::kBegin, EAppStep::FrameBegin, s}; }
Event EndAt(double t, EFrameSection s) { return Event{t, Event::kEnd, EAppStep::FrameBegin, s}; }

std::vector<FrameTiming> Play(const std::vector<Event>& events) {
    CFrameTimer timer(FakeSeconds);
    for (const Event& e : events) {
        gNow = e.time;
        if (e.kind == Event::kStep) {
            timer.Step(e.step, 0.0f);
        } else {
            timer.Section(e.section, e.kind == Event::kBegin);
        }
    }
    timer.Finish();
    return timer.Frames();
}

TEST(FrameTimer, SectionsTakeTheirTimeOutOfTheStepTheyRunIn) {
    const auto frames = Play({
        StepAt(0, EAppStep::FrameBegin),
        StepAt(1, EAppStep::GameUpdate),
        BeginAt(2, EFrameSection::Ai),
        EndAt(6, EFrameSection::Ai),
        BeginAt(7, EFrameSection::Animation),
        EndAt(9, EFrameSection::Animation),
        StepAt(10, EAppStep::WorldUpdate),
        BeginAt(10, EFrameSection::Physics),
        EndAt(13, EFrameSection::Physics),
        StepAt(14, EAppStep::WorldRender),
        BeginAt(15, EFrameSection::Skinning),
        EndAt(20, EFrameSection::Skinning),
        StepAt(22, EAppStep::ShowRaster),
        StepAt(23, EAppStep::FrameBegin),
    });
    ASSERT_EQ(frames.size(), 2u);
    const FrameTiming& f = frames[0];
    EXPECT_DOUBLE_EQ(f.total, 23.0);
    EXPECT_DOUBLE_EQ(f.parts[qfgame::kInput], 1.0);
    EXPECT_DOUBLE_EQ(f.parts[qfgame::kGame], 3.0);  // 1-2, 6-7, 9-10
    EXPECT_DOUBLE_EQ(f.parts[qfgame::kAi], 4.0);
    EXPECT_DOUBLE_EQ(f.parts[qfgame::kAnimation], 2.0);
    EXPECT_DOUBLE_EQ(f.parts[qfgame::kPhysics], 3.0);
    EXPECT_DOUBLE_EQ(f.parts[qfgame::kWorld], 1.0);
    EXPECT_DOUBLE_EQ(f.parts[qfgame::kSkinning], 5.0);
    EXPECT_DOUBLE_EQ(f.parts[qfgame::kWorldDrawing], 3.0);
    EXPECT_DOUBLE_EQ(f.parts[qfgame::kPresent], 1.0);
    double sum = 0.0;
    for (double part : f.parts) sum += part;
    EXPECT_DOUBLE_EQ(sum, f.total);
}

TEST(FrameTimer, AnInnerSectionIsTakenOutOfTheOuterOne) {
    const auto frames = Play({
        StepAt(0, EAppStep::FrameBegin),
        StepAt(0, EAppStep::GameUpdate),
        BeginAt(1, EFrameSection::Ai),
        BeginAt(2, EFrameSection::Physics),
        EndAt(5, EFrameSection::Physics),
        EndAt(7, EFrameSection::Ai),
        StepAt(8, EAppStep::GameTerminate),
    });
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_DOUBLE_EQ(frames[0].parts[qfgame::kAi], 3.0);
    EXPECT_DOUBLE_EQ(frames[0].parts[qfgame::kPhysics], 3.0);
    EXPECT_DOUBLE_EQ(frames[0].parts[qfgame::kGame], 2.0);
}

TEST(FrameTimer, SectionsOutsideAFrameAndUnmatchedEndsCountNothing) {
    const auto frames = Play({
        StepAt(0, EAppStep::GameInit),
        BeginAt(1, EFrameSection::Animation),
        EndAt(4, EFrameSection::Animation),
        EndAt(5, EFrameSection::Ai),  // no section open: ignored
        StepAt(6, EAppStep::FrameBegin),
        StepAt(7, EAppStep::GameUpdate),
        StepAt(9, EAppStep::GameTerminate),
    });
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_DOUBLE_EQ(frames[0].total, 3.0);
    EXPECT_DOUBLE_EQ(frames[0].parts[qfgame::kAnimation], 0.0);
    EXPECT_DOUBLE_EQ(frames[0].parts[qfgame::kGame], 2.0);
}

// A game in a window keeps no frame's record, only the totals, which are
// those of the frames a headless run keeps: the count, the time and every
// subsystem's share.
TEST(FrameTimer, WithoutFramesKeptTheTotalsAreStillEveryFramesSums) {
    CFrameTimer kept(FakeSeconds);
    CFrameTimer totalled(FakeSeconds, nullptr, false);
    const EAppStep steps[] = {EAppStep::FrameBegin, EAppStep::GameUpdate, EAppStep::WorldRender, EAppStep::ShowRaster};
    double t = 0.0;
    double lastStep = 0.0;  // a frame runs until the next one begins, the last until its last step
    constexpr int kFrames = 1000;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (EAppStep step : steps) {
            gNow = lastStep = t;
            kept.Step(step, 0.0f);
            totalled.Step(step, 0.0f);
            t += 0.001 * (1 + (frame + static_cast<int>(step)) % 7);
        }
    }
    gNow = t;
    kept.Finish();
    totalled.Finish();

    EXPECT_TRUE(totalled.Frames().empty());
    ASSERT_EQ(kept.Frames().size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(totalled.Totals().count, kFrames);
    EXPECT_EQ(kept.Totals().count, kFrames);
    FrameTiming sum;
    for (const FrameTiming& f : kept.Frames()) {
        sum.total += f.total;
        for (std::size_t s = 0; s < f.parts.size(); ++s) sum.parts[s] += f.parts[s];
    }
    EXPECT_DOUBLE_EQ(totalled.Totals().sum.total, sum.total);
    EXPECT_DOUBLE_EQ(totalled.Totals().sum.total, lastStep);
    for (std::size_t s = 0; s < sum.parts.size(); ++s) {
        EXPECT_DOUBLE_EQ(totalled.Totals().sum.parts[s], sum.parts[s]) << qfgame::SubsystemName(static_cast<int>(s));
    }
    EXPECT_GT(sum.parts[qfgame::kGame], 0.0);
    EXPECT_GT(sum.parts[qfgame::kPresent], 0.0);
}

// The frame writer's waiting, as presenting counts it: a growing total.
double gWaited = 0.0;
double FakeWaited() { return gWaited; }

TEST(FrameTimer, WaitingForTheFrameWriterIsItsOwnPartOfTheFrame) {
    CFrameTimer timer(FakeSeconds, FakeWaited);
    struct Mark {
        double time;
        double waited;
        EAppStep step;
    };
    // Waiting before the first frame is nobody's; in a frame it is taken out
    // of the step it happened in (present), never more than that step's time.
    const Mark marks[] = {
        {0, 0.5, EAppStep::GameInit},      {1, 0.75, EAppStep::FrameBegin},
        {2, 0.75, EAppStep::WorldRender},  {5, 0.75, EAppStep::ShowRaster},
        {9, 3.75, EAppStep::FrameBegin},   {10, 3.75, EAppStep::ShowRaster},
        {11, 9.0, EAppStep::GameTerminate},
    };
    for (const Mark& m : marks) {
        gNow = m.time;
        gWaited = m.waited;
        timer.Step(m.step, 0.0f);
    }
    timer.Finish();
    const auto& frames = timer.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_DOUBLE_EQ(frames[0].total, 8.0);
    EXPECT_DOUBLE_EQ(frames[0].parts[qfgame::kWorldDrawing], 3.0);
    EXPECT_DOUBLE_EQ(frames[0].parts[qfgame::kPresent], 1.0);
    EXPECT_DOUBLE_EQ(frames[0].parts[qfgame::kPngWait], 3.0);
    EXPECT_DOUBLE_EQ(frames[1].total, 2.0);
    EXPECT_DOUBLE_EQ(frames[1].parts[qfgame::kPresent], 0.0);
    EXPECT_DOUBLE_EQ(frames[1].parts[qfgame::kPngWait], 1.0);
    for (const FrameTiming& f : frames) {
        double sum = 0.0;
        for (double part : f.parts) sum += part;
        EXPECT_DOUBLE_EQ(sum, f.total);
    }
    EXPECT_STREQ(qfgame::SubsystemName(qfgame::kPngWait), "png wait");
}

}  // namespace
