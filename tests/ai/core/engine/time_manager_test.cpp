/*
 * Drives CTimeManager directly on the manual host clock, which each Frame call sets before
 * StartFrame reads it as the frame start. Aperiodic tasks are granted per entity slot through
 * Begin/End pairs, under a per-task call limit, a per-task time budget and a frame budget.
 * Periodic tasks fall due per entity or team slot once their period has passed. Every refusal adds
 * the task's priority to the slot's waiting credit, and NextEntity hands out the slots each frame
 * in falling credit order. A frame budget of zero or below turns time control off.
 */
#include "ai/core/engine/time_manager.h"

#include <cfloat>
#include <vector>

#include "ai/core/engine/engine.h"
#include "ai/core/memory/pooled_list.h"
#include "tests/ai/core/ai_test_fixture.h"
#include "tests/support/aihost/host_clock.h"

namespace Tavo {
namespace {

// A time manager on the manual clock with four entity slots and two teams.
class TimeManagerTest : public AiMemoryTest {
protected:
    // The engine is initialised with the manual clock before the manager is built, so the
    // manager's clock reads go to that clock.
    void SetUp() override {
        AiMemoryTest::SetUp();
        aihost::ResetClock();
        CEngineParams params;
        params.clock = aihost::ReadClock;
        ASSERT_TRUE(InitAiEngine(params));
        // As the tests below use them, the four sizes act as aperiodic task capacity, periodic
        // task capacity, entity slots and team slots.
        time = std::make_unique<CTimeManager>(4, 4, 4, 2);
        ASSERT_TRUE(time->IsUsable());
    }

    // The clock must be set before StartFrame, which takes the current time as the start for
    // budgets and due checks.
    void Frame(double at) {
        aihost::Clock().now = at;
        time->StartFrame();
    }

    // Drains NextEntity until it returns -1, giving this frame's slot order.
    std::vector<int> Order() {
        std::vector<int> order;
        for (int slot = time->NextEntity(); slot != -1; slot = time->NextEntity()) order.push_back(slot);
        return order;
    }

    std::unique_ptr<CTimeManager> time;
};

// Aperiodic and periodic tasks are numbered separately, each from 0 within its own capacity, and
// names match ignoring case. An aperiodic name is never found among the periodic tasks.
TEST_F(TimeManagerTest, TasksAreFoundIgnoringCaseAndCapacityIsFixed) {
    EXPECT_EQ(time->AddAperiodicTask("CPathFinder::FindNextMove::ASTAR"), 0);
    EXPECT_EQ(time->AddAperiodicTask("CHideAgent::ComputeDestination"), 1);
    EXPECT_EQ(time->FindAperiodicTask("cpathfinder::findnextmove::astar"), 0);
    EXPECT_EQ(time->FindAperiodicTask("Unknown"), -1);
    EXPECT_EQ(time->FindPeriodicTask("CPathFinder::FindNextMove::ASTAR"), -1);
    for (int i = 0; i < 3; ++i) time->AddPeriodicTask("Periodic");
    // Settings for indices not registered yet (inside the capacity or
    // beyond it) are ignored: the tasks registered later keep the defaults.
    for (const int task : {2, 3, 7, -1}) {
        time->SetMaxCall(task, 1);
        time->SetPriority(task, 5.0f);
        time->SetTaskBudget(task, 0.0f);
        time->SetPeriod(task, 50.0f);
    }
    EXPECT_EQ(time->AddAperiodicTask("Third"), 2);
    EXPECT_EQ(time->AddPeriodicTask("Fourth"), 3);
    EXPECT_EQ(time->AddPeriodicTask("Fifth"), -1);
    EXPECT_EQ(time->FindPeriodicTask("Fifth"), -1);
    // A 100 s frame budget keeps the frame from running out, so only the call count limits the
    // grants below.
    time->SetBudget(100.0f);
    Frame(1.0);
    // Default maximum calls 10, task budget 60 s, priority 0.
    for (int i = 0; i < CTimeManager::kDefaultMaxCall; ++i) {
        EXPECT_TRUE(time->BeginAperiodicTaskForSlot(2, 0)) << i;
    }
    EXPECT_FALSE(time->BeginAperiodicTaskForSlot(2, 0));
    // The eleventh request is refused, and its priority of 0 leaves slot 0's credit at 0.
    EXPECT_EQ(time->GetWaitingCredit(0, 2), 0.0f);
    // No End has charged any time, so the whole task budget remains.
    EXPECT_NEAR(time->GetRemainingTime(2), CTimeManager::kDefaultTaskBudget, 1e-3f);
    // Default period 0.1 s for the fourth periodic task (last run -0.03).
    Frame(0.08);
    // A task is due when the frame start passes last run plus period: -0.03 + 0.1 = 0.07 < 0.08,
    // and the check records 0.08. At 0.17 the start has not passed 0.18; at 0.19 it has.
    EXPECT_TRUE(time->IsEntityTaskDueForSlot(3, 1));
    Frame(0.17);
    EXPECT_FALSE(time->IsEntityTaskDueForSlot(3, 1));
    Frame(0.19);
    EXPECT_TRUE(time->IsEntityTaskDueForSlot(3, 1));
}

// A frame budget of 0 turns time control off. MaxCall 0, which otherwise refuses every call, no
// longer limits, and even an invalid task and slot are granted. Remaining time is FLT_MAX for a
// registered task and 0 for an unknown one.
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
    // Each case gets a fresh manager with one aperiodic task and two slots, so settings and counts
    // do not carry over.
    for (const Case& c : cases) {
        time = std::make_unique<CTimeManager>(1, 0, 2, 0);
        const int task = time->AddAperiodicTask("Task");
        time->SetMaxCall(task, c.maxCall);
        time->SetTaskBudget(task, c.taskBudget);
        aihost::ResetClock(5.0, 0.0);
        time->StartFrame();
        // The step is set only after StartFrame, so the frame start is exactly 5.0 and only the
        // later reads move the clock on.
        aihost::Clock().stepPerRead = c.stepPerRead;
        std::vector<bool> got;
        for (std::size_t i = 0; i < c.grants.size(); ++i) got.push_back(time->BeginAperiodicTaskForSlot(task, 0));
        EXPECT_EQ(got, c.grants) << c.what;
    }
}

// 1.5 is past the frame budget that starts at 1.0, so the first request is refused. The second
// must be refused from the stored flag, without another clock read.
TEST_F(TimeManagerTest, OverBudgetStopsReadingTheClock) {
    const int task = time->AddAperiodicTask("Task");
    Frame(1.0);
    aihost::Clock().now = 1.5;
    EXPECT_FALSE(time->BeginAperiodicTaskForSlot(task, 0));
    const int reads = aihost::Clock().reads;
    EXPECT_FALSE(time->BeginAperiodicTaskForSlot(task, 1));
    EXPECT_EQ(aihost::Clock().reads, reads);
}

// Begin at 2.0 and End at 2.004 charge 0.004 to the task, more than its 0.003 budget. Remaining
// time clamps to 0 and a further Begin is refused. The next frame clears the charge, and the full
// 0.003 is left because the 10 s frame budget is larger.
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

// Priority 2 with MaxCall 0 makes every request a refusal: three give slot 3 a credit of 6 and two
// give slot 1 a credit of 4. The next frame therefore orders slot 3, then slot 1. Raising MaxCall
// lets slot 3 be granted, which clears its credit, so slot 1 leads the frame after.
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

// SetCurrentSlot puts slot 2 ahead of slot 0's credit of 1 for one frame only. The rest follow by
// credit, then by index for equal credit. From the next frame slot 0 leads again, and an
// out-of-range current slot changes nothing.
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

// With an entity list set, only occupied slots are handed out: a took slot 0 and was removed,
// leaving b in slot 1.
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

// Task 3, starting from -0.03, is due at 0.475 (past 0.47) and then needs a start past 0.975,
// which 0.98 gives. Task 0 is not due at 0.5 but is at 0.5625. That puts its next run past 1.0625,
// so 1.0625 itself is not due and 1.125 is.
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

// Team slots keep their own records. At 2.0 team slot 1 is due once and then marked for the frame,
// and slot 2 lies beyond the two teams. The Mark calls record the run at the frame start, so a due
// check right after, in the same frame, fails for teams and entities alike.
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

// With MaxCall 0 the request for slot 2 is refused and earns the priority 3 as credit.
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

// Negative sizes give a manager with no capacity: it still counts as usable, registers nothing and
// has no slots to hand out.
TEST_F(TimeManagerTest, NegativeAndHugeSizesAreHarmless) {
    CTimeManager none(-5, -1, -3, -2);
    EXPECT_TRUE(none.IsUsable());
    EXPECT_EQ(none.AddAperiodicTask("x"), -1);
    none.StartFrame();
    EXPECT_EQ(none.NextEntity(), -1);
}

// Every refusal adds the task's priority to the entity's waiting credit for
// that task, whatever its reason; a refusal for an unknown task or slot
// touches nothing; a grant clears the credit and counts the call.
TEST_F(TimeManagerTest, RefusalsEarnCreditAndGrantsClearIt) {
    struct Case {
        const char* what;
        double nowAtRequest;  // frame starts at 1.0, budget 0.5
        int maxCall;
        float usedBefore;  // task time already charged this frame
        int task, slot;
        bool granted;
        float credit;  // of slot 1 for task 0, which starts at 2.5
        int calls;
    };
    // The times are binary fractions, such as 1.5009765625 = 1.5 + 1/1024 and 0.375, so the
    // boundaries compare exactly. A request at 1.5 uses exactly the 0.5 budget and is granted; one
    // just past it is refused.
    const Case cases[] = {
        {"granted", 1.25, 3, 0.0f, 0, 1, true, 0.0f, 1},
        {"frame budget used exactly: still granted", 1.5, 3, 0.0f, 0, 1, true, 0.0f, 1},
        {"frame budget exceeded", 1.5009765625, 3, 0.0f, 0, 1, false, 5.0f, 0},
        {"no calls left", 1.25, 0, 0.0f, 0, 1, false, 5.0f, 0},
        {"task budget used exactly: still granted", 1.25, 3, 0.25f, 0, 1, true, 0.0f, 1},
        {"task budget exceeded", 1.25, 3, 0.375f, 0, 1, false, 5.0f, 0},
        {"unknown task", 1.25, 3, 0.0f, 1, 1, false, 2.5f, 0},
        {"negative task", 1.25, 3, 0.0f, -1, 1, false, 2.5f, 0},
        {"slot beyond the records", 1.25, 3, 0.0f, 0, 4, false, 2.5f, 0},
        {"slot -1", 1.25, 3, 0.0f, 0, -1, false, 2.5f, 0},
    };
    for (const Case& c : cases) {
        time = std::make_unique<CTimeManager>(1, 0, 4, 0);
        const int task = time->AddAperiodicTask("Task");
        time->SetPriority(task, 2.5f);
        time->SetMaxCall(task, 0);
        time->SetBudget(0.5f);
        time->SetTaskBudget(task, 0.25f);
        // The frame at 0 with MaxCall 0 refuses slot 1 and seeds its credit with the priority 2.5.
        // A later refusal adds another 2.5, giving 5.
        Frame(0.0);
        ASSERT_FALSE(time->BeginAperiodicTaskForSlot(task, 1));  // credit 2.5
        time->SetMaxCall(task, c.maxCall);
        Frame(1.0);
        if (c.usedBefore > 0.0f) {
            // Charge the time through slot 3: begin at 1.0, end later.
            time->SetMaxCall(task, 1);
            ASSERT_TRUE(time->BeginAperiodicTaskForSlot(task, 3));
            aihost::Clock().now = 1.0 + c.usedBefore;
            time->EndAperiodicTaskForSlot(task, 3);
            ASSERT_EQ(time->GetUsedThisFrame(task), c.usedBefore);
            time->SetMaxCall(task, c.maxCall + 1);
        }
        aihost::Clock().now = c.nowAtRequest;
        EXPECT_EQ(time->BeginAperiodicTaskForSlot(c.task, c.slot), c.granted) << c.what;
        EXPECT_EQ(time->GetWaitingCredit(1, task), c.credit) << c.what;
        EXPECT_EQ(time->GetCallsThisFrame(task), c.calls + (c.usedBefore > 0.0f ? 1 : 0)) << c.what;
    }
}

// Once the frame budget was found exceeded every later request of the frame
// is refused, for every task, with credit and without a clock read; the next
// frame clears the flag.
TEST_F(TimeManagerTest, OverBudgetFlagRefusesEveryTaskUntilTheNextFrame) {
    // 1.02 is past the frame budget that started at 1.0, which sets the over-budget flag. The
    // refusals credit slot 0 with 1 for A and 4 for B, and slot 2 with 4 for B. The order sums a
    // slot's credits over its tasks: slot 0 (5) before slot 2 (4), then slots 1 and 3.
    const int a = time->AddAperiodicTask("A");
    const int b = time->AddAperiodicTask("B");
    time->SetPriority(a, 1.0f);
    time->SetPriority(b, 4.0f);
    Frame(1.0);
    aihost::Clock().now = 1.02;
    EXPECT_FALSE(time->BeginAperiodicTaskForSlot(a, 0));
    aihost::Clock().now = 1.0;  // the clock is not read again: the flag decides
    const int reads = aihost::Clock().reads;
    EXPECT_FALSE(time->BeginAperiodicTaskForSlot(b, 0));
    EXPECT_FALSE(time->BeginAperiodicTaskForSlot(b, 2));
    EXPECT_EQ(aihost::Clock().reads, reads);
    EXPECT_EQ(time->GetWaitingCredit(0, a), 1.0f);
    EXPECT_EQ(time->GetWaitingCredit(0, b), 4.0f);
    EXPECT_EQ(time->GetWaitingCredit(2, b), 4.0f);
    Frame(2.0);
    EXPECT_EQ(Order(), (std::vector<int>{0, 2, 1, 3}));  // credit 5, then 4
    EXPECT_TRUE(time->BeginAperiodicTaskForSlot(b, 0));
    EXPECT_EQ(time->GetWaitingCredit(0, b), 0.0f);
    EXPECT_EQ(time->GetWaitingCredit(0, a), 1.0f);  // other tasks keep theirs
}

// Without time control nothing is counted or charged.
TEST_F(TimeManagerTest, NoTimeControlKeepsNoBooks) {
    // A frame budget of -1 also turns time control off. The grant and End record no call and no
    // time, remaining time is FLT_MAX, and an invalid task still gets 0.
    const int task = time->AddAperiodicTask("Task");
    time->SetPriority(task, 1.0f);
    time->SetBudget(-1.0f);
    Frame(1.0);
    EXPECT_TRUE(time->BeginAperiodicTaskForSlot(task, 0));
    aihost::Clock().now = 3.0;
    time->EndAperiodicTaskForSlot(task, 0);
    EXPECT_EQ(time->GetCallsThisFrame(task), 0);
    EXPECT_EQ(time->GetUsedThisFrame(task), 0.0f);
    EXPECT_EQ(time->GetRemainingTime(task), FLT_MAX);
    EXPECT_EQ(time->GetRemainingTime(-1), 0.0f);
}

// Remaining time is the smaller of what is left of the frame and of the
// task's own budget, never negative.
TEST_F(TimeManagerTest, RemainingTimeIsTheSmallerLeftover) {
    struct Case {
        double now;
        float used;
        float remaining;
    };
    // Frame budget 0.5 from 1.0; task budget 0.25.
    const Case cases[] = {{1.0, 0.0f, 0.25f},   {1.375, 0.0f, 0.125f}, {1.125, 0.125f, 0.125f},
                          {1.0, 0.25f, 0.0f},   {1.0, 0.375f, 0.0f},   {2.0, 0.0f, 0.0f},
                          {1.25, 0.0625f, 0.1875f}};
    // Remaining is min(0.5 - (now - 1.0), 0.25 - used), clamped at 0. For now 1.25 and used
    // 0.0625: frame left 0.25, task left 0.1875, result 0.1875. The clock is reset to c.now after
    // charging, so only c.now counts for the frame part.
    for (const Case& c : cases) {
        time = std::make_unique<CTimeManager>(1, 0, 1, 0);
        const int task = time->AddAperiodicTask("Task");
        time->SetBudget(0.5f);
        time->SetTaskBudget(task, 0.25f);
        Frame(1.0);
        if (c.used > 0.0f) {
            ASSERT_TRUE(time->BeginAperiodicTaskForSlot(task, 0));
            aihost::Clock().now = 1.0 + c.used;
            time->EndAperiodicTaskForSlot(task, 0);
        }
        aihost::Clock().now = c.now;
        EXPECT_EQ(time->GetRemainingTime(task), c.remaining) << c.now << " " << c.used;
    }
}

// A due check marks the run at the frame start, not at the time of asking.
TEST_F(TimeManagerTest, DueChecksMarkTheFrameStart) {
    // The check at 2.75 records the frame start 2.0, so the next run needs a frame start past 3.0.
    // At 3.0009765625 it is due, a second check in the same frame fails, and slot 1 keeps its own
    // record.
    const int task = time->AddPeriodicTask("P");
    time->SetPeriod(task, 1.0f);
    Frame(2.0);
    aihost::Clock().now = 2.75;
    EXPECT_TRUE(time->IsEntityTaskDueForSlot(task, 0));
    Frame(3.0);
    EXPECT_FALSE(time->IsEntityTaskDueForSlot(task, 0));  // 2 + 1 is not below 3
    Frame(3.0009765625);
    EXPECT_TRUE(time->IsEntityTaskDueForSlot(task, 0));
    EXPECT_FALSE(time->IsEntityTaskDueForSlot(task, 0));  // once per frame
    EXPECT_TRUE(time->IsEntityTaskDueForSlot(task, 1));   // slots are independent
}

}  // namespace
}  // namespace Tavo
