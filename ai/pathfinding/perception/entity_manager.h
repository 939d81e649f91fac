// ai/pathfinding/perception/ holds the entity managers, entity-pair tables and
// sounds.
//
// The brain service that tells an entity what it knows of every other one:
// distance, enemy or not, line of sight, seen within its field of view,
// heard. Distances and lines of sight are kept per unordered pair in the
// program's shared pair tables and recomputed only after
// ComputeCommonInfoDelay, inside the grants of the time-manager task
// "Tavo::CEntityManager::ComputeCommonInfo"; the per-entity records after
// ComputeInfoDelay.
#pragma once

#include <cstdint>

#include "ai/core/brains/service.h"
#include "ai/pathfinding/perception/entity_info.h"

namespace Tavo {

class CEntity;
class CEntityEyePosition;
class CEntityHeadDirection;
class CEntityTeamSide;
class CEntityVisualAcuteness;
class CSoundManager;

class CEntityManager : public CService {
public:
    static constexpr float kDefaultComputeInfoDelay = 0.1f;
    static constexpr float kDefaultComputeCommonInfoDelay = 0.5f;
    static constexpr const char* kTaskName = "Tavo::CEntityManager::ComputeCommonInfo";

    explicit CEntityManager(CBrain* brain);
    ~CEntityManager() override;
    CEntityManager(const CEntityManager&) = delete;
    CEntityManager& operator=(const CEntityManager&) = delete;

    bool Init(CXmlNode* node) override;
    bool ReadParam(CXmlNode* node) override;
    // Forgets everything: pair tables, records, and asks for a full scan.
    void Update() override;
    const CServiceDescriptor* GetClass() const override;

    // With an entity: refreshes its record when due (visibility included)
    // and answers it; null for an entity outside the world's slots. With
    // null: the record array (one per entity slot).
    const CEntityInfo* GetEntityInfo(const CEntity* entity);
    // The nearest enemy after a scan without visibility refresh, or null.
    CEntity* FindNearestEnemy();

    // The remembered entities of the last scan.
    enum ENearest {
        kNearestVisible,
        kNearestClear,
        kNearest,
        kNearestVisibleEnemy,
        kNearestClearEnemy,
        kNearestEnemy,
        kNearestKinds
    };
    CEntity* GetNearest(ENearest kind) const { return m_nearest[kind]; }
    float GetComputeInfoDelay() const { return m_computeInfoDelay; }
    float GetComputeCommonInfoDelay() const { return m_computeCommonInfoDelay; }
    int GetRecordCount() const { return m_recordCount; }

    static const CServiceDescriptor& Descriptor();

private:
    CEntity* OwnEntity() const;
    // Refreshes the record of the entity in the slot; true when anything
    // was refreshed.
    bool Refresh(int slot, CEntity* other);
    void UpdatePair(int a, const CEntity* ea, int b, const CEntity* eb, bool lineOfSight, float now);
    void Scan();
    static void OnEntityRemoved(CEntity* entity, void* data);

    float m_computeInfoDelay = kDefaultComputeInfoDelay;
    float m_computeCommonInfoDelay = kDefaultComputeCommonInfoDelay;
    CEntity* m_nearest[kNearestKinds] = {};
    CEntityInfo* m_records = nullptr;
    int m_recordCount = 0;
    CSoundManager* m_sounds = nullptr;
    const CEntityEyePosition* m_eye = nullptr;
    const CEntityHeadDirection* m_head = nullptr;
    const CEntityTeamSide* m_teamSide = nullptr;
    const CEntityVisualAcuteness* m_vision = nullptr;
    // Query flags: visibility refresh allowed now, and asked by
    // GetEntityInfo since the last scan.
    std::uint8_t m_allowVisibility = 0;
    std::uint8_t m_visibilityAsked = 0;
    int m_task = -1;
    std::uint8_t m_refresh[3] = {};
    bool m_counted = false;
    bool m_callbackInstalled = false;
};

// True when the entity and sound managers got their registry slots.
bool CheckManagersRegistered();

}  // namespace Tavo
