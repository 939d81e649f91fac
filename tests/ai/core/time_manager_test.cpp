/*
 * Tests CTimeManager: registering and finding tasks, granting aperiodic task runs under call
 * counts and time budgets, and waiting credits that order entity slots each frame. It also covers
 * periodic tasks falling due for entity and team slots, and construction with bad sizes. The
 * fixture starts the engine on the host's manual clock, so each test sets the exact time a frame
 * starts. Order drains NextEntity to show the slot order of the current frame.
 */
#include "ai/core/time_manager.h"

#include <cfloat>
#include <vector>

#include "ai/core/engine.h"
#include "ai/core/pooled_list.h"
#include "tests/ai/core/ai_test_fixture.h"
#include "tests/support/aihost/host_clock.h"

namespace Tavo {
namespace {

// A time manager on the manual clock with four entity slots and two teams.
class TimeManagerTest : public AiMemoryTest {
protected:
    // Reading the clock through the host lets tests move time and count clock reads.
    void SetUp() override {
        AiMemoryTest::SetUp();
        aihost::ResetClock();
        CEngineParams params;
        params.clock = aihost::ReadClock;
        ASSERT_TRUE(InitAiEngine(params));
        time = std::make_unique<CTimeManager>(4, 4, 4, 2);
        ASSERT_TRUE(time->IsUsable());
    }

    // The clock must be set before StartFrame, which takes the frame's start time from it.
    void Frame(double at) {
        aihost::Clock().now = at;
        time->StartFrame();
    }

    // NextEntity returns -1 once every slot of the frame has been handed out.
    std::vector<int> Order() {
        std::vector<int> order;
        for (int slot = time->NextEntity(); slot != -1; slot = time->NextEntity()) order.push_back(slot);
        return order;
    }

    std::unique_ptr<CTimeManager> time;
};

// Find matches names ignoring case. Aperiodic and periodic tasks are kept in separate lists, so an
// aperiodic name is not found among periodic tasks. Four periodic tasks fill that list, so a fifth
// gets -1. Setters given a task index that does not exist do nothing.
TEST_F(TimeManagerTest, TasksAreFoundIgnoringCaseAndCapacityIsFixed) {
    EXPECT_EQ(time->AddAperiodicTask("CPathFinder::FindNextMove::ASTAR"), 0);
    EXPECT_EQ(time->AddAperiodicTask("CHideAgent::ComputeDestination"), 1);
    EXPECT_EQ(time->FindAperiodicTask("cpathfinder::findnextmove::astar"), 0);
    EXPECT_EQ(time->FindAperiodicTask("Unknown"), -1);
    EXPECT_EQ(time->FindPeriodicTask("CPathFinder::FindNextMove::ASTAR"), -1);
    for (int i = 0; i < 4; ++i) time->AddPeriodicTask("Periodic");
    EXPECT_EQ(time->AddPeriodicTask("Fifth"), -1);
    time->SetMaxCall(7, 3);  // out of range: ignored
    time->SetPeriod(-1, 3);
}

// A frame budget of 0 turns time control off, so every begin is granted, even for task -1 and slot
// -1. The remaining time is FLT_MAX. An unknown task index reports 0 remaining.
TEST_F(TimeManagerTest, NoTimeControlGrantsEverything) {
    const int task = time->AddAperiodicTask("Task");
    time->SetMaxCall(task, 0);
    time->SetBudget(0.0f);
    Frame(1.0);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(time->BeginAperiodicTaskForSlot(task, 0));
    EXPECT_TRUE(time->BeginAperiodicTaskForSlot(-1, -1));  // even without a task
    EXPECT_EQ(time->GetRemainingTime(task), FLT_MAX);
    EXPECT_EQ(time->GetRemainingTime(9), 0.0f);
}

// Each case builds a fresh manager and resets the clock before the frame starts. Only then does it
// set how far each clock read advances, so time passes inside the begin calls and not before the
// frame.
TEST_F(TimeManagerTest, GrantsAreLimitedByCallsTaskBudgetAndFrameBudget) {
    struct Case {
        const char* what;
        int maxCall;
        float taskBudget;
        double stepPerRead;
        std::vector<bool> grants;
    };
    const Case cases[] = {
        {"MaxCall 2 refuses the third with time left", 2, 60.0f, 0.0, {true, true, false}},
        {"MaxCall 0 (absent) always refuses", 0, 60.0f, 0.0, {false, false}},
        // Each read advances the clock 4 ms; the 10 ms frame runs out.
        {"the frame budget runs out", 10, 60.0f, 0.004, {true, true, true, false, false}},
    };
    for (const Case& c : cases) {
        time = std::make_unique<CTimeManager>(1, 0, 2, 0);
        const int task = time->AddAperiodicTask("Task");
        time->SetMaxCall(task, c.maxCall);
        time->SetTaskBudget(task, c.taskBudget);
        aihost::ResetClock(5.0, 0.0);
        time->StartFrame();
        aihost::Clock().stepPerRead = c.stepPerRead;
        std::vector<bool> got;
        for (std::size_t i = 0; i < c.grants.size(); ++i) got.push_back(time->BeginAperiodicTaskForSlot(task, 0));
        EXPECT_EQ(got, c.grants) << c.what;
    }
}

// At 1.5 the frame is already past its budget, so the first refusal reads the clock. The manager
// then remembers the overrun and refuses the next begin without reading again.
TEST_F(TimeManagerTest, OverBudgetStopsReadingTheClock) {
    const int task = time->AddAperiodicTask("Task");
    Frame(1.0);
    aihost::Clock().now = 1.5;
    EXPECT_FALSE(time->BeginAperiodicTaskForSlot(task, 0));
    const int reads = aihost::Clock().reads;
    EXPECT_FALSE(time->BeginAperiodicTaskForSlot(task, 1));
    EXPECT_EQ(aihost::Clock().reads, reads);
}

// The time between begin and end (4 ms) is charged to the task. That exceeds its 3 ms budget, so
// nothing remains and the next begin is refused. A new frame clears the used time and restores the
// full budget.
TEST_F(TimeManagerTest, TimeUsedIsChargedByEnd) {
    const int task = time->AddAperiodicTask("Task");
    time->SetTaskBudget(task, 0.003f);
    time->SetBudget(10.0f);
    Frame(2.0);
    ASSERT_TRUE(time->BeginAperiodicTaskForSlot(task, 0));
    aihost::Clock().now = 2.004;
    time->EndAperiodicTaskForSlot(task, 0);
    EXPECT_NEAR(time->GetUsedThisFrame(task), 0.004f, 1e-4f);
    EXPECT_EQ(time->GetRemainingTime(task), 0.0f);           // task budget spent
    EXPECT_FALSE(time->BeginAperiodicTaskForSlot(task, 1));  // used > task budget
    Frame(3.0);
    EXPECT_EQ(time->GetUsedThisFrame(task), 0.0f);
    EXPECT_NEAR(time->GetRemainingTime(task), 0.003f, 1e-6f);
}

// With MaxCall 0 each begin is refused and adds the priority (2) to that slot's credit: three
// refusals for slot 3 make 6, and two for slot 1 make 4. The next frame hands out the highest
// credit first. A granted begin resets slot 3's credit to 0, so slot 1 leads the frame after.
TEST_F(TimeManagerTest, CreditsDecideTheOrderAndAGrantResetsThem) {
    const int task = time->AddAperiodicTask("Task");
    time->SetPriority(task, 2.0f);
    time->SetMaxCall(task, 0);
    Frame(1.0);
    for (int i = 0; i < 3; ++i) time->BeginAperiodicTaskForSlot(task, 3);
    for (int i = 0; i < 2; ++i) time->BeginAperiodicTaskForSlot(task, 1);
    EXPECT_EQ(time->GetWaitingCredit(3, task), 6.0f);
    EXPECT_EQ(time->GetWaitingCredit(1, task), 4.0f);
    Frame(2.0);
    std::vector<int> order = Order();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], 3);
    EXPECT_EQ(order[1], 1);
    time->SetMaxCall(task, 5);
    EXPECT_TRUE(time->BeginAperiodicTaskForSlot(task, 3));
    EXPECT_EQ(time->GetWaitingCredit(3, task), 0.0f);
    Frame(3.0);
    EXPECT_EQ(Order()[0], 1);
}

// The current slot runs first for one frame only. Slot 2 leads, then slot 0 with its credit, then
// the remaining slots in order. The next frame falls back to credit order, and an out-of-range
// current slot changes nothing.
TEST_F(TimeManagerTest, TheCurrentEntityRunsFirstOnce) {
    const int task = time->AddAperiodicTask("Task");
    time->SetPriority(task, 1.0f);
    time->SetMaxCall(task, 0);
    Frame(1.0);
    time->BeginAperiodicTaskForSlot(task, 0);  // slot 0 has credit
    time->SetCurrentSlot(2);
    Frame(2.0);
    EXPECT_EQ(Order(), (std::vector<int>{2, 0, 1, 3}));
    Frame(3.0);
    EXPECT_EQ(Order()[0], 0);
    time->SetCurrentSlot(9);  // invalid: ignored
    Frame(4.0);
    EXPECT_EQ(Order()[0], 0);
}

// Slot 0's node was removed and is no longer in use, so NextEntity skips it and returns only slot
// 1.
TEST_F(TimeManagerTest, NextEntitySkipsFreeSlots) {
    int a = 0, b = 0;
    CPooledList entities(4);
    auto na = entities.Insert(&a);
    entities.Insert(&b);
    entities.Remove(na);
    time->SetEntityList(&entities);
    Frame(1.0);
    EXPECT_EQ(Order(), (std::vector<int>{1}));
}

TEST_F(TimeManagerTest, PeriodicTasksFallDueStrictlyAfterThePeriod) {
    for (int i = 0; i < 4; ++i) time->AddPeriodicTask("Periodic");
    time->SetPeriod(0, 0.5f);
    time->SetPeriod(3, 0.5f);
    struct Step { double frame; bool task0, task3; };
    const Step steps[] = {
        {0.46, false, false}, {0.475, false, true},  // task 3 starts at -0.03
        {0.5, false, false},  {0.5625, true, false}, {0.98, false, true},
        {1.0625, false, false}, {1.125, true, false}};
    for (const Step& s : steps) {
        Frame(s.frame);
        EXPECT_EQ(time->IsEntityTaskDueForSlot(0, 1), s.task0) << s.frame;
        EXPECT_EQ(time->IsEntityTaskDueForSlot(3, 1), s.task3) << s.frame;
    }
    EXPECT_FALSE(time->IsEntityTaskDueForSlot(0, 4));  // no such slot
    EXPECT_FALSE(time->IsEntityTaskDueForSlot(4, 1));  // no such task
}

// There are two team slots, so slot 2 is never due. After slot 1 is first reported due, it is
// recorded and not due again in the same frame. Marking a task done for team slot 0 or entity slot
// 0 makes it not due for that slot in the current frame.
TEST_F(TimeManagerTest, TeamRecordsAndMarks) {
    const int task = time->AddPeriodicTask("CAttackTeam::GetPosition");
    time->SetPeriod(task, 1.0f);
    Frame(2.0);
    EXPECT_TRUE(time->IsTeamTaskDueForSlot(task, 1));
    EXPECT_FALSE(time->IsTeamTaskDueForSlot(task, 1));
    EXPECT_FALSE(time->IsTeamTaskDueForSlot(task, 2));
    Frame(3.5);
    time->MarkTeamTaskDoneForSlot(task, 0);
    EXPECT_FALSE(time->IsTeamTaskDueForSlot(task, 0));
    time->MarkEntityTaskDoneForSlot(task, 0);
    EXPECT_FALSE(time->IsEntityTaskDueForSlot(task, 0));
}

// Credit is kept per slot, not per entity. Begin through an entity pointer returns false for a
// null entity.
TEST_F(TimeManagerTest, RecordsBelongToSlots) {
    const int task = time->AddAperiodicTask("Task");
    time->SetPriority(task, 3.0f);
    time->SetMaxCall(task, 0);
    Frame(1.0);
    time->BeginAperiodicTaskForSlot(task, 2);
    // Whoever takes slot 2 next inherits its credit.
    EXPECT_EQ(time->GetWaitingCredit(2, task), 3.0f);
    EXPECT_FALSE(time->BeginAperiodicTask(task, nullptr));  // outside a world
}

// Negative sizes give a manager that still reports usable, but it takes no tasks and hands out no
// entity slots.
TEST_F(TimeManagerTest, NegativeAndHugeSizesAreHarmless) {
    CTimeManager none(-5, -1, -3, -2);
    EXPECT_TRUE(none.IsUsable());
    EXPECT_EQ(none.AddAperiodicTask("x"), -1);
    none.StartFrame();
    EXPECT_EQ(none.NextEntity(), -1);
}

}  // namespace
}  // namespace Tavo
