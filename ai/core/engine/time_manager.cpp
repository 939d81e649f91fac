/*
 * Shares a frame's time among AI tasks and schedules periodic ones. Aperiodic tasks run under a
 * frame budget, a per-task budget and a per-task call cap; each refusal adds the task's priority
 * to that entity slot's waiting credit, and StartFrame orders entity slots by weighted credit for
 * the frame. Periodic tasks are due when their period has passed since their last run, kept per
 * entity slot and per team slot. Per-slot records are flat arrays indexed slot × capacity + task.
 * StartFrame opens each frame; Begin/End pairs, NextEntity and due checks follow within it.
 */
#include "ai/core/engine/time_manager.h"

#include <cfloat>
#include <initializer_list>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ascii.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/entities/team.h"
#include "ai/core/engine/world.h"

namespace Tavo {
namespace {

// Bounds that keep every record array's byte size far from wrapping.
constexpr int kMaxTasks = 1 << 16;
constexpr int kMaxSlots = 1 << 16;

// Limits to 0..limit: -3 gives 0, 70000 gives 65536.
int Clamp(int value, int limit) { return value < 0 ? 0 : (value > limit ? limit : value); }

// A zero count leaves the array null yet reports success, so a zero capacity never fails
// construction.
template <class T>
bool Allocate(T*& array, std::size_t count) {
    if (count == 0) return true;
    array = AiAllocArray<T>(count);
    return array != nullptr;
}

void FreeNames(char** names, int count) {
    if (names == nullptr) return;
    for (int i = 0; i < count; ++i) AiFree(names[i]);
    AiFree(names);
}

// Case-insensitive and first match wins; AddAperiodicTask and AddPeriodicTask accept repeated
// names, so a later duplicate is never found.
int FindName(char* const* names, int count, const char* name) {
    for (int i = 0; i < count; ++i) {
        if (AsciiEqualNoCase(names[i], name)) return i;
    }
    return -1;
}

}  // namespace

CTimeManager::CTimeManager(int aperiodicCapacity, int periodicCapacity, int entitySlots,
                           int teamSlots)
    : m_aperiodicCapacity(Clamp(aperiodicCapacity, kMaxTasks)),
      m_periodicCapacity(Clamp(periodicCapacity, kMaxTasks)),
      m_entitySlots(Clamp(entitySlots, kMaxSlots)),
      m_teamSlots(Clamp(teamSlots, kMaxSlots)) {
    const auto a = static_cast<std::size_t>(m_aperiodicCapacity);
    const auto p = static_cast<std::size_t>(m_periodicCapacity);
    const auto e = static_cast<std::size_t>(m_entitySlots);
    const auto t = static_cast<std::size_t>(m_teamSlots);
    // The chain stops at the first failed allocation.
    m_usable = Allocate(m_aperiodicNames, a) && Allocate(m_periodicNames, p) &&
               Allocate(m_taskBudget, a) && Allocate(m_maxCall, a) && Allocate(m_priority, a) &&
               Allocate(m_period, p) && Allocate(m_usedThisFrame, a) &&
               Allocate(m_callsThisFrame, a) && Allocate(m_waitingCredit, e * a) &&
               Allocate(m_startTime, e * a) && Allocate(m_totalCredit, e) &&
               Allocate(m_weight, e) && Allocate(m_entityLastRun, e * p) &&
               Allocate(m_teamLastRun, t * p) && Allocate(m_order, e);
    if (!m_usable) {
        // Zero capacities make the loops of StartFrame and NextEntity do nothing.
        m_aperiodicCapacity = m_periodicCapacity = m_entitySlots = m_teamSlots = 0;
        return;
    }
    for (std::size_t i = 0; i < a; ++i) {
        m_taskBudget[i] = kDefaultTaskBudget;
        m_maxCall[i] = kDefaultMaxCall;
    }
    for (std::size_t i = 0; i < p; ++i) m_period[i] = kDefaultPeriod;
    for (std::size_t s = 0; s < e; ++s) {
        m_weight[s] = 1.0f;
        m_order[s] = static_cast<int>(s);
        // Task i starts with last run -0.01 × i, so with equal periods task 2 is due once the
        // frame starts after period - 0.02, staggering first runs.
        for (std::size_t i = 0; i < p; ++i) m_entityLastRun[s * p + i] = -0.01f * static_cast<float>(i);
    }
    for (std::size_t s = 0; s < t; ++s) {
        for (std::size_t i = 0; i < p; ++i) m_teamLastRun[s * p + i] = -0.01f * static_cast<float>(i);
    }
}

CTimeManager::~CTimeManager() {
    // Only the registered names are freed, then each name array.
    FreeNames(m_aperiodicNames, m_aperiodicCount);
    FreeNames(m_periodicNames, m_periodicCount);
    for (void* array : {static_cast<void*>(m_taskBudget), static_cast<void*>(m_maxCall),
                        static_cast<void*>(m_priority), static_cast<void*>(m_period),
                        static_cast<void*>(m_usedThisFrame), static_cast<void*>(m_callsThisFrame),
                        static_cast<void*>(m_waitingCredit), static_cast<void*>(m_startTime),
                        static_cast<void*>(m_totalCredit), static_cast<void*>(m_weight),
                        static_cast<void*>(m_entityLastRun), static_cast<void*>(m_teamLastRun),
                        static_cast<void*>(m_order)}) {
        AiFree(array);
    }
}

float CTimeManager::Now() const { return static_cast<float>(AiGetTime()); }

int CTimeManager::AddAperiodicTask(const char* name) {
    // -1 when full, the name is null or its copy fails; otherwise the index is the count before
    // adding.
    if (m_aperiodicCount >= m_aperiodicCapacity || name == nullptr) return -1;
    char* copy = AiStrDup(name);
    if (copy == nullptr) return -1;
    m_aperiodicNames[m_aperiodicCount] = copy;
    return m_aperiodicCount++;
}

int CTimeManager::AddPeriodicTask(const char* name) {
    if (m_periodicCount >= m_periodicCapacity || name == nullptr) return -1;
    char* copy = AiStrDup(name);
    if (copy == nullptr) return -1;
    m_periodicNames[m_periodicCount] = copy;
    return m_periodicCount++;
}

int CTimeManager::FindAperiodicTask(const char* name) const {
    return FindName(m_aperiodicNames, m_aperiodicCount, name);
}

int CTimeManager::FindPeriodicTask(const char* name) const {
    return FindName(m_periodicNames, m_periodicCount, name);
}

void CTimeManager::SetPriority(int task, float priority) {
    if (ValidAperiodic(task)) m_priority[task] = priority;
}
void CTimeManager::SetTaskBudget(int task, float seconds) {
    if (ValidAperiodic(task)) m_taskBudget[task] = seconds;
}
void CTimeManager::SetMaxCall(int task, int maxCalls) {
    if (ValidAperiodic(task)) m_maxCall[task] = maxCalls;
}
void CTimeManager::SetPeriod(int task, float seconds) {
    if (ValidPeriodic(task)) m_period[task] = seconds;
}

void CTimeManager::StartFrame() {
    m_frameStart = Now();
    // The capacity, not the count, is the row stride of the per-slot arrays.
    const int a = m_aperiodicCapacity;
    for (int i = 0; i < a; ++i) {
        m_usedThisFrame[i] = 0.0f;
        m_callsThisFrame[i] = 0;
    }
    for (int s = 0; s < m_entitySlots; ++s) {
        float total = 0.0f;
        // Only registered tasks add to a slot's total.
        for (int i = 0; i < m_aperiodicCount; ++i) total += m_waitingCredit[s * a + i];
        m_totalCredit[s] = total;
    }
    // Insertion sort: the current entity first, then by weighted credit,
    // highest first. Tolerates any key, NaN included.
    auto before = [this](int x, int y) {
        // The current slot precedes every other slot.
        if (x == m_currentSlot) return y != m_currentSlot;
        if (y == m_currentSlot) return false;
        return m_weight[x] * m_totalCredit[x] > m_weight[y] * m_totalCredit[y];
    };
    for (int i = 1; i < m_entitySlots; ++i) {
        const int slot = m_order[i];
        int j = i;
        for (; j > 0 && before(slot, m_order[j - 1]); --j) m_order[j] = m_order[j - 1];
        m_order[j] = slot;
    }
    // The order was built with the current slot from the previous frame; each frame then starts
    // with none.
    m_currentSlot = -1;
    m_nextPosition = 0;
    m_overBudget = false;
}

int CTimeManager::NextEntity() {
    while (m_nextPosition < m_entitySlots) {
        const int slot = m_order[m_nextPosition++];
        // Without an entity list every slot is answered; with one, slots whose node is not in use
        // are skipped, and -1 ends the frame.
        if (m_entities == nullptr) return slot;
        const CPooledListNode* node = m_entities->NodeAt(slot);
        if (node != nullptr && node->inUse) return slot;
    }
    return -1;
}

void CTimeManager::SetCurrentEntity(const CEntity* entity) { SetCurrentSlot(GetEntitySlot(entity)); }

void CTimeManager::SetCurrentSlot(int slot) {
    if (ValidEntitySlot(slot)) m_currentSlot = slot;
}

void CTimeManager::Refuse(int task, int slot) {
    // Credit grows by the priority per refusal: priority 2 refused three times gives 6.
    m_waitingCredit[slot * m_aperiodicCapacity + task] += m_priority[task];
}

bool CTimeManager::BeginAperiodicTaskForSlot(int task, int slot) {
    // With no frame budget every call is allowed and nothing is counted or timed, even for an
    // invalid task or slot.
    if (m_frameBudget <= 0.0f) return true;
    if (!ValidAperiodic(task) || !ValidEntitySlot(slot)) return false;
    // Once over budget, every further call this frame is refused and credited.
    if (m_overBudget) {
        Refuse(task, slot);
        return false;
    }
    const float now = Now();
    // Budget 0.005 from frame start 10.000 is exceeded at 10.006.
    if (now - m_frameStart > m_frameBudget) {
        m_overBudget = true;
        Refuse(task, slot);
        return false;
    }
    // Used time is compared with `>`, so a task exactly at its budget may still start once more.
    if (m_callsThisFrame[task] >= m_maxCall[task] || m_usedThisFrame[task] > m_taskBudget[task]) {
        Refuse(task, slot);
        return false;
    }
    ++m_callsThisFrame[task];
    // An accepted call clears the slot's credit and stamps its start for EndAperiodicTaskForSlot.
    m_waitingCredit[slot * m_aperiodicCapacity + task] = 0.0f;
    m_startTime[slot * m_aperiodicCapacity + task] = now;
    return true;
}

void CTimeManager::EndAperiodicTaskForSlot(int task, int slot) {
    if (m_frameBudget <= 0.0f || !ValidAperiodic(task) || !ValidEntitySlot(slot)) return;
    // Adds the time since the Begin of the same task and slot.
    m_usedThisFrame[task] += Now() - m_startTime[slot * m_aperiodicCapacity + task];
}

float CTimeManager::GetRemainingTime(int task) const {
    if (!ValidAperiodic(task)) return 0.0f;
    if (m_frameBudget <= 0.0f) return FLT_MAX;
    float frameLeft = m_frameBudget - (Now() - m_frameStart);
    if (frameLeft < 0.0f) frameLeft = 0.0f;
    float taskLeft = m_taskBudget[task] - m_usedThisFrame[task];
    if (taskLeft < 0.0f) taskLeft = 0.0f;
    // The smaller of what is left of the frame and of the task, each at least 0: 0.003 and 0.001
    // give 0.001.
    return frameLeft < taskLeft ? frameLeft : taskLeft;
}

bool CTimeManager::IsEntityTaskDueForSlot(int task, int slot) {
    if (!ValidPeriodic(task) || !ValidEntitySlot(slot)) return false;
    float& last = m_entityLastRun[slot * m_periodicCapacity + task];
    // The negated test leaves a NaN time or period never due. Period 0.5, last run 1.0, frame
    // start 1.6: due, and last becomes 1.6, so the check itself marks the run.
    if (!(last + m_period[task] < m_frameStart)) return false;
    last = m_frameStart;
    return true;
}

void CTimeManager::MarkEntityTaskDoneForSlot(int task, int slot) {
    if (ValidPeriodic(task) && ValidEntitySlot(slot)) {
        // Sets the last run to the frame start without checking whether it was due.
        m_entityLastRun[slot * m_periodicCapacity + task] = m_frameStart;
    }
}

bool CTimeManager::IsTeamTaskDueForSlot(int task, int slot) {
    if (!ValidPeriodic(task) || !ValidTeamSlot(slot)) return false;
    float& last = m_teamLastRun[slot * m_periodicCapacity + task];
    if (!(last + m_period[task] < m_frameStart)) return false;
    last = m_frameStart;
    return true;
}

void CTimeManager::MarkTeamTaskDoneForSlot(int task, int slot) {
    if (ValidPeriodic(task) && ValidTeamSlot(slot)) {
        m_teamLastRun[slot * m_periodicCapacity + task] = m_frameStart;
    }
}

bool CTimeManager::BeginAperiodicTask(int task, const CEntity* entity) {
    // The entity and team forms map the pointer to its slot and share the slot forms' checks.
    return BeginAperiodicTaskForSlot(task, GetEntitySlot(entity));
}
void CTimeManager::EndAperiodicTask(int task, const CEntity* entity) {
    EndAperiodicTaskForSlot(task, GetEntitySlot(entity));
}
bool CTimeManager::IsEntityTaskDue(int task, const CEntity* entity) {
    return IsEntityTaskDueForSlot(task, GetEntitySlot(entity));
}
void CTimeManager::MarkEntityTaskDone(int task, const CEntity* entity) {
    MarkEntityTaskDoneForSlot(task, GetEntitySlot(entity));
}
bool CTimeManager::IsTeamTaskDue(int task, const CTeam* team) {
    return IsTeamTaskDueForSlot(task, GetTeamSlot(team));
}
void CTimeManager::MarkTeamTaskDone(int task, const CTeam* team) {
    MarkTeamTaskDoneForSlot(task, GetTeamSlot(team));
}

float CTimeManager::GetWaitingCredit(int slot, int task) const {
    // Out-of-range task or slot reads 0, as in the two getters below.
    if (!ValidAperiodic(task) || !ValidEntitySlot(slot)) return 0.0f;
    return m_waitingCredit[slot * m_aperiodicCapacity + task];
}

int CTimeManager::GetCallsThisFrame(int task) const {
    return ValidAperiodic(task) ? m_callsThisFrame[task] : 0;
}

float CTimeManager::GetUsedThisFrame(int task) const {
    return ValidAperiodic(task) ? m_usedThisFrame[task] : 0.0f;
}

CTimeManager* GetTimeManager() {
    // The current world's time manager; null when there is no world.
    const CWorld* world = GetWorld();
    return world != nullptr ? world->GetTimeManager() : nullptr;
}

}  // namespace Tavo
