// ai/core/engine/ holds the engine state, the host's flat interface, worlds,
// time budget and vectors.
//
// The per-frame time budget of the AI engine. Each frame it orders the
// entities' brains by the credit they earned while waiting, grants or refuses
// named aperiodic tasks (costly steps limited per frame by time and by calls)
// and tells when named periodic tasks fall due for an entity or a team.
// Per-entity and per-team records belong to list slots, not to objects.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"

namespace Tavo {

class CEntity;
class CTeam;
class CPooledList;

class CTimeManager : public CBaseObject {
public:
    static constexpr float kDefaultFrameBudget = 0.01f;
    static constexpr float kDefaultTaskBudget = 60.0f;
    static constexpr int kDefaultMaxCall = 10;
    static constexpr float kDefaultPeriod = 0.1f;

    // Capacities and record counts are fixed here; negative ones count as 0.
    CTimeManager(int aperiodicCapacity, int periodicCapacity, int entitySlots, int teamSlots);
    ~CTimeManager() override;
    CTimeManager(const CTimeManager&) = delete;
    CTimeManager& operator=(const CTimeManager&) = delete;

    // False when the records could not be allocated.
    bool IsUsable() const { return m_usable; }

    int AddAperiodicTask(const char* name);
    int AddPeriodicTask(const char* name);
    int FindAperiodicTask(const char* name) const;
    int FindPeriodicTask(const char* name) const;
    // Seconds per frame; 0 or below switches time control off.
    void SetBudget(float seconds) { m_frameBudget = seconds; }
    float GetBudget() const { return m_frameBudget; }
    void SetPriority(int task, float priority);
    void SetTaskBudget(int task, float seconds);
    void SetMaxCall(int task, int maxCalls);
    void SetPeriod(int task, float seconds);

    void StartFrame();
    // Next slot of this frame's brain order whose entity is in the world, or -1.
    int NextEntity();
    void SetCurrentEntity(const CEntity* entity);
    void SetCurrentSlot(int slot);

    bool BeginAperiodicTask(int task, const CEntity* entity);
    void EndAperiodicTask(int task, const CEntity* entity);
    float GetRemainingTime(int task) const;
    bool IsEntityTaskDue(int task, const CEntity* entity);
    void MarkEntityTaskDone(int task, const CEntity* entity);
    bool IsTeamTaskDue(int task, const CTeam* team);
    void MarkTeamTaskDone(int task, const CTeam* team);

    // The same by slot index, for callers that hold the slot.
    bool BeginAperiodicTaskForSlot(int task, int slot);
    void EndAperiodicTaskForSlot(int task, int slot);
    bool IsEntityTaskDueForSlot(int task, int slot);
    void MarkEntityTaskDoneForSlot(int task, int slot);
    bool IsTeamTaskDueForSlot(int task, int slot);
    void MarkTeamTaskDoneForSlot(int task, int slot);

    // The list whose in-use nodes NextEntity answers; without one every slot
    // counts as used.
    void SetEntityList(const CPooledList* entities) { m_entities = entities; }

    float GetFrameStart() const { return m_frameStart; }
    float GetWaitingCredit(int slot, int task) const;
    int GetCallsThisFrame(int task) const;
    float GetUsedThisFrame(int task) const;
    int GetAperiodicCount() const { return m_aperiodicCount; }
    int GetPeriodicCount() const { return m_periodicCount; }
    int GetAperiodicCapacity() const { return m_aperiodicCapacity; }
    int GetPeriodicCapacity() const { return m_periodicCapacity; }

private:
    bool ValidAperiodic(int task) const { return task >= 0 && task < m_aperiodicCount; }
    bool ValidPeriodic(int task) const { return task >= 0 && task < m_periodicCount; }
    bool ValidEntitySlot(int slot) const { return slot >= 0 && slot < m_entitySlots; }
    bool ValidTeamSlot(int slot) const { return slot >= 0 && slot < m_teamSlots; }
    void Refuse(int task, int slot);
    float Now() const;

    bool m_usable = false;
    int m_aperiodicCapacity = 0;
    int m_periodicCapacity = 0;
    int m_entitySlots = 0;
    int m_teamSlots = 0;
    int m_aperiodicCount = 0;
    int m_periodicCount = 0;
    char** m_aperiodicNames = nullptr;
    char** m_periodicNames = nullptr;
    float m_frameBudget = kDefaultFrameBudget;
    float* m_taskBudget = nullptr;
    int* m_maxCall = nullptr;
    float* m_priority = nullptr;
    float* m_period = nullptr;
    float* m_usedThisFrame = nullptr;
    int* m_callsThisFrame = nullptr;
    // Entity records, slot-major.
    float* m_waitingCredit = nullptr;  // [slot][aperiodic]
    float* m_startTime = nullptr;      // [slot][aperiodic]
    float* m_totalCredit = nullptr;    // [slot]
    float* m_weight = nullptr;         // [slot]
    float* m_entityLastRun = nullptr;  // [slot][periodic]
    float* m_teamLastRun = nullptr;    // [team slot][periodic]
    int* m_order = nullptr;
    int m_nextPosition = 0;
    bool m_overBudget = false;
    float m_frameStart = 0.0f;
    int m_currentSlot = -1;
    const CPooledList* m_entities = nullptr;
};

// The current world's manager; null while there is no world or before the
// world's Init has made it.
CTimeManager* GetTimeManager();

}  // namespace Tavo
