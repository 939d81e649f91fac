// ai/core/engine/ holds the engine state, the host's flat interface, worlds,
// time budget and vectors.
//
// The container of one AI simulation: configuration root, distance scale,
// entity and team limits, the entities and teams, and the world services.
// Its per-frame update drives every brain in the time manager's order.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"
#include "ai/core/classes/descriptors.h"

namespace Tavo {

class CEntity;
class CGlobalService;
class CPooledList;
class CTeam;
class CTimeManager;
class CXmlNode;
class IRawDataSource;

class CWorld : public CBaseObject {
public:
    // Configuration integers beyond these are refused by Init.
    static constexpr int kMaxTeams = 4096;
    static constexpr int kMaxTasks = 4096;

    explicit CWorld(IRawDataSource* source);
    ~CWorld() override;
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    bool Init(CXmlNode* root);
    void Update();

    bool AddEntity(CEntity* entity);
    bool RemoveEntity(CEntity* entity);
    CEntity* FindEntity(const char* name) const;

    bool AddGlobalService(CGlobalService* service);
    CGlobalService* FindGlobalService(const CGlobalServiceDescriptor* descriptor) const;
    int GetGlobalServiceCount() const { return m_serviceCount; }
    CGlobalService* GetGlobalService(int index) const;

    // Appends a team created for this world; false when the list is full.
    bool AddTeam(CTeam* team);

    IRawDataSource* GetDataSource() const { return m_source; }
    CXmlNode* GetConfigRoot() const { return m_root; }
    float GetOneMeter() const { return m_oneMeter; }
    int GetMaxEntity() const { return m_maxEntity; }
    int GetMaxTeam() const { return m_maxTeam; }
    CPooledList* GetEntities() const { return m_entities; }
    CPooledList* GetTeams() const { return m_teams; }
    // Made by Init once the limits are known, destroyed with the world.
    CTimeManager* GetTimeManager() const { return m_time; }
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }

private:
    IRawDataSource* m_source;
    CXmlNode* m_root = nullptr;
    float m_oneMeter = 1.0f;
    int m_maxEntity = 0;
    CPooledList* m_entities = nullptr;
    int m_maxTeam = 0;
    CPooledList* m_teams = nullptr;
    CGlobalService** m_services = nullptr;
    int m_serviceCount = 0;
    int m_serviceCapacity = 0;
    int m_index = -1;
    CTimeManager* m_time = nullptr;
};

bool AddEntity(CWorld* world, CEntity* entity);
bool RemoveEntity(CWorld* world, CEntity* entity);

// Engine-wide tables of (function, data) pairs called when an entity joins
// or leaves a world.
using EntityCallback = void (*)(CEntity* entity, void* data);
int AddEntityAddedCallback(EntityCallback function, void* data);
void RemoveEntityAddedCallback(EntityCallback function, void* data);
int AddEntityRemovedCallback(EntityCallback function, void* data);
void RemoveEntityRemovedCallback(EntityCallback function, void* data);
// Whether the pair is in the table: the adding call answers the same count
// when its table could not grow, so callers that rely on the call check here.
bool HasEntityRemovedCallback(EntityCallback function, void* data);
void CallEntityAddedCallbacks(CEntity* entity);
void CallEntityRemovedCallbacks(CEntity* entity);
void ReleaseEntityCallbacks();

// Assembled configurations; the caller frees them with FreeConfig.
CXmlNode* GetEntityConfig(CWorld* world, const char* entityName);
CXmlNode* GetTeamConfig(CWorld* world, const char* teamName);

}  // namespace Tavo
