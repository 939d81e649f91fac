/*
 * Runs one brain's perception service. For every other entity that carries this descriptor's flag
 * bit, it keeps a CEntityInfo record indexed by entity slot and refreshes it on two clocks.
 * Distances and line-of-sight results live in the shared pair tables: UpdatePair fills them inside
 * the time manager's aperiodic task grant, and every manager reads them. Refresh then copies them
 * into the record together with team, hearing and field-of-view checks. Scan walks the world's
 * entity list, refreshes each record and remembers the nearest entity of six kinds; Init must
 * succeed before any query, since it sizes the records and the tables and looks up the task and
 * the attributes.
 */
#include "ai/pathfinding/perception/entity_manager.h"

#include <cfloat>
#include <cmath>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain.h"
#include "ai/core/config/config_number.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/engine/time_manager.h"
#include "ai/pathfinding/perception/frame_time.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/pathfinding/perception/entity_pair_tables.h"
#include "ai/pathfinding/perception/sound_manager.h"
#include "ai/services/module_check.h"

namespace Tavo {
namespace {

CService* CreateEntityManager(CBrain* brain) { return new CEntityManager(brain); }

// Entities carrying this class's flag bit are the ones entity managers see.
const CServiceDescriptor gDescriptor("CEntityManager", CreateEntityManager, nullptr, true, true);

// Entity managers alive: the shared pair tables go with the last one.
int gInstances = 0;

}  // namespace

const CServiceDescriptor& CEntityManager::Descriptor() { return gDescriptor; }
const CServiceDescriptor* CEntityManager::GetClass() const { return &gDescriptor; }

bool CheckManagersRegistered() {
    return AreAllRegistered({&CEntityManager::Descriptor(), &CSoundManager::Descriptor()});
}

// Counts live managers so that the destructor can release the shared pair tables with the last
// one.
CEntityManager::CEntityManager(CBrain* brain) : CService(brain) { ++gInstances; }

CEntityManager::~CEntityManager() {
    // Unhooked first, so a later entity removal never calls into this destroyed manager.
    if (m_callbackInstalled) RemoveEntityRemovedCallback(OnEntityRemoved, this);
    AiFree(m_records);
    // The tables serve every manager, so they are freed only when no manager remains.
    if (--gInstances == 0) ReleaseEntityPairTables();
}

CEntity* CEntityManager::OwnEntity() const { return GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr; }

bool CEntityManager::Init(CXmlNode* node) {
    if (!CService::Init(node)) return false;
    CWorld* world = GetWorld();
    CTimeManager* time = GetTimeManager();
    CEntity* own = OwnEntity();
    // All three are required: the world sizes the records, the time manager owns the task, and the
    // own entity supplies the attributes.
    if (world == nullptr || time == nullptr || own == nullptr) return false;
    // Init may run again; the old records are dropped and reallocated for the current world, e.g.
    // 64 slots give 64 records and, when no tables exist yet, 64*63/2 = 2016 pairs.
    AiFree(m_records);
    m_records = nullptr;
    m_recordCount = world->GetMaxEntity() > 0 ? world->GetMaxEntity() : 0;
    if (m_recordCount > 0) {
        m_records = AiAllocArray<CEntityInfo>(static_cast<std::size_t>(m_recordCount));
        if (m_records == nullptr) return false;
    }
    // Creation is skipped when tables already exist, so their slot count may be below
    // m_recordCount; the slot checks in UpdatePair and Refresh cover that.
    if (!CreateEntityPairTables(m_recordCount)) return false;
    // May be null, in which case hearing is always reported false.
    m_sounds = static_cast<CSoundManager*>(world->FindGlobalService(&CSoundManager::Descriptor()));
    m_task = time->FindAperiodicTask(kTaskName);
    // Without the task no pair data could ever be computed, so Init fails.
    if (m_task < 0) return false;
    // Any of these may be null: Refresh then falls back to the entity's position and direction,
    // and skips the cone test when acuity is missing.
    m_eye = AttributeOf<CEntityEyePosition>(own);
    m_head = AttributeOf<CEntityHeadDirection>(own);
    m_teamSide = AttributeOf<CEntityTeamSide>(own);
    m_vision = AttributeOf<CEntityVisualAcuteness>(own);
    // All three refresh flags are set, so the first scan ranks every entity even when no record
    // was due.
    m_refresh[0] = m_refresh[1] = m_refresh[2] = 1;
    // Guarded so that repeated Init calls register the callback once.
    if (!m_callbackInstalled) {
        AddEntityRemovedCallback(OnEntityRemoved, this);
        m_callbackInstalled = true;
    }
    return true;
}

bool CEntityManager::ReadParam(CXmlNode* node) {
    if (node == nullptr || node->GetValue() == nullptr) return false;
    // Tags match case-insensitively; any other tag returns false.
    if (AsciiEqualNoCase(node->GetTag(), "ComputeInfoDelay")) {
        m_computeInfoDelay = ParseConfigReal(node->GetValue());
        return true;
    }
    if (AsciiEqualNoCase(node->GetTag(), "ComputeCommonInfoDelay")) {
        m_computeCommonInfoDelay = ParseConfigReal(node->GetValue());
        return true;
    }
    return false;
}

void CEntityManager::Update() {
    // The tables are shared, so this zeroes the validity times for every other manager too, making
    // each pair and each record due again once frame time exceeds 0.
    ClearEntityPairTables();
    for (int i = 0; i < m_recordCount; ++i) m_records[i] = CEntityInfo{};
    m_refresh[0] = m_refresh[1] = m_refresh[2] = 1;
}

void CEntityManager::UpdatePair(int a, const CEntity* ea, int b, const CEntity* eb, bool lineOfSight, float now) {
    CEntityPairTables* tables = GetEntityPairTables();
    // Slots beyond the tables' (a later world with more entities) have no pair.
    if (tables == nullptr || a >= tables->slots || b >= tables->slots) return;
    // The index is symmetric: (3,5) and (5,3) both give 3 + 5*4/2 = 13, so either partner's
    // computation serves the other.
    const std::int64_t p = EntityPairIndex(a, b);
    // The comparison is strict, so an entry valid until exactly now is still used.
    if (tables->distanceValidUntil[p] < now) {
        tables->distance[p] = std::sqrt(Vec3LengthSquared(Vec3Subtract(ea->GetPosition(), eb->GetPosition())));
        tables->distanceValidUntil[p] = now + m_computeCommonInfoDelay;
    }
    // Line of sight is tested only when the caller passes a due visibility refresh; the distance
    // is refreshed whenever expired.
    if (lineOfSight && tables->lineOfSightValidUntil[p] < now) {
        const bool clear = IsSegmentClear(EyePositionOf(ea), EyePositionOf(eb), const_cast<CEntity*>(ea), 1);
        tables->lineOfSightBlocked[p] = clear ? 0 : 1;
        // With the default delay of 0.5, a result computed at now = 10.0 is reused until after
        // 10.5.
        tables->lineOfSightValidUntil[p] = now + m_computeCommonInfoDelay;
    }
}

bool CEntityManager::Refresh(int slot, CEntity* other) {
    CEntity* own = OwnEntity();
    const int ownSlot = GetEntitySlot(own);
    // Rejects self, out-of-range slots and entities without this service's flag bit; a zero flag
    // bit rejects every entity.
    if (other == nullptr || own == nullptr || other == own || ownSlot < 0 || slot < 0 || slot >= m_recordCount ||
        (other->GetFlags() & gDescriptor.GetFlagBit()) == 0 || gDescriptor.GetFlagBit() == 0) {
        return false;
    }
    const float now = GetFrameTime();
    CEntityInfo& record = m_records[slot];
    // Visibility is refreshed only while m_allowVisibility is set, which GetEntityInfo does around
    // its own call.
    const bool visibilityDue = m_allowVisibility != 0 && record.nextVisibilityTime < now;
    const bool informationDue = record.nextInformationTime < now;

    CTimeManager* time = GetTimeManager();
    // Pair data is recomputed only when the time manager grants the task; otherwise the record
    // takes whatever the tables already hold.
    if (time != nullptr && time->BeginAperiodicTask(m_task, own)) {
        UpdatePair(ownSlot, own, slot, other, visibilityDue, now);
        time->EndAperiodicTask(m_task, own);
    }
    const CEntityPairTables* tables = GetEntityPairTables();
    // Slots outside the tables give a distance of 0 and a blocked line of sight below.
    const bool paired = tables != nullptr && ownSlot < tables->slots && slot < tables->slots;
    const std::int64_t p = paired ? EntityPairIndex(ownSlot, slot) : 0;

    if (informationDue) {
        const auto* otherSide = AttributeOf<CEntityTeamSide>(other);
        // An enemy only when both sides are known (not -1) and differ; a missing attribute means
        // not an enemy.
        record.enemy = m_teamSide != nullptr && otherSide != nullptr && m_teamSide->value != -1 &&
                               otherSide->value != -1 && m_teamSide->value != otherSide->value
                           ? 1
                           : 0;
        record.distance = paired ? tables->distance[p] : 0.0f;
        record.heard = m_sounds != nullptr && m_sounds->CanHear(own, other) ? 1 : 0;
        record.nextInformationTime = now + m_computeInfoDelay;
    }
    if (visibilityDue) {
        // Without pair data the line counts as blocked, so the entity cannot be visible.
        record.lineOfSightBlocked = paired ? tables->lineOfSightBlocked[p] : 1;
        bool visible = record.lineOfSightBlocked == 0;
        // Without visual acuity, a clear line of sight alone makes the entity visible.
        if (visible && m_vision != nullptr) {
            const CVec3 apex = m_eye != nullptr ? m_eye->GetValue() : own->GetPosition();
            const CVec3 axis = m_head != nullptr ? m_head->GetValue() : own->GetDirection();
            visible = IsInRangeAndCone(EyePositionOf(other), apex, axis, m_vision->GetAngle(), m_vision->range);
        }
        record.visible = visible ? 1 : 0;
        // Both clocks use m_computeInfoDelay; with the default 0.1, a record refreshed at now =
        // 2.0 is next due after 2.1.
        record.nextVisibilityTime = now + m_computeInfoDelay;
    }
    return informationDue || visibilityDue;
}

const CEntityInfo* CEntityManager::GetEntityInfo(const CEntity* entity) {
    // A null entity asks for the whole array, which is null before a successful Init.
    if (entity == nullptr) return m_records;
    CEntity* own = OwnEntity();
    const int slot = GetEntitySlot(entity);
    // Records are indexed by slot within the own world; an entity of another world gets null.
    if (own == nullptr || entity->GetWorld() != own->GetWorld() || slot < 0 || slot >= m_recordCount) {
        return nullptr;
    }
    // Visibility refresh is allowed only for this one Refresh and is switched off again before
    // returning.
    m_allowVisibility = 1;
    m_visibilityAsked = 1;
    Refresh(slot, const_cast<CEntity*>(entity));
    m_allowVisibility = 0;
    return &m_records[slot];
}

void CEntityManager::Scan() {
    CEntity* own = OwnEntity();
    CWorld* world = own != nullptr ? own->GetWorld() : nullptr;
    if (world == nullptr || world->GetEntities() == nullptr) return;
    // Starting from FLT_MAX, any finite distance wins; on ties the first entity in list order
    // stays.
    float best[kNearestKinds];
    CEntity* found[kNearestKinds] = {};
    for (float& b : best) b = FLT_MAX;
    const auto consider = [&](ENearest kind, CEntity* entity, float distance) {
        if (distance < best[kind]) {
            best[kind] = distance;
            found[kind] = entity;
        }
    };
    const CPooledList* entities = world->GetEntities();
    for (auto node = entities->First(); node != nullptr; node = CPooledList::Next(node)) {
        auto* other = static_cast<CEntity*>(node->item);
        if (other == own || (other->GetFlags() & gDescriptor.GetFlagBit()) == 0) continue;
        const int slot = entities->SlotOf(node);
        // Refresh runs before the slot check and itself rejects out-of-range slots.
        const bool refreshed = Refresh(slot, other);
        if (slot < 0 || slot >= m_recordCount) continue;
        const CEntityInfo& record = m_records[slot];
        // An entity is left out only when its record was not refreshed and all three flags are
        // clear.
        if (!refreshed && m_refresh[0] == 0 && m_refresh[1] == 0 && m_refresh[2] == 0) continue;
        if (record.visible) {
            consider(kNearestVisible, other, record.distance);
            if (record.enemy) consider(kNearestVisibleEnemy, other, record.distance);
        }
        if (!record.lineOfSightBlocked) {
            consider(kNearestClear, other, record.distance);
            if (record.enemy) consider(kNearestClearEnemy, other, record.distance);
        }
        // The distance comes from the record, which holds 0 when pair data was missing, so such an
        // entity ranks nearest.
        consider(kNearest, other, record.distance);
        if (record.enemy) consider(kNearestEnemy, other, record.distance);
    }
    // Every kind is overwritten, so a kind with no candidate becomes null.
    for (int k = 0; k < kNearestKinds; ++k) m_nearest[k] = found[k];
    // The first flag is cleared by each scan, the other two only when visibility was allowed;
    // FindNearestEnemy clears that first, so its scans leave them set.
    m_refresh[0] = 0;
    if (m_allowVisibility != 0) {
        m_refresh[1] = 0;
        m_refresh[2] = 0;
    }
}

CEntity* CEntityManager::FindNearestEnemy() {
    m_nearest[kNearestEnemy] = nullptr;
    // With visibility off, the visible and blocked fields keep whatever the last GetEntityInfo
    // refresh left in them.
    m_allowVisibility = 0;
    Scan();
    return m_nearest[kNearestEnemy];
}

// Called when an entity is removed. It clears remembered pointers to that entity so GetNearest
// cannot return it, and sets the first flag so the next scan ranks every entity.
void CEntityManager::OnEntityRemoved(CEntity* entity, void* data) {
    auto* self = static_cast<CEntityManager*>(data);
    for (CEntity*& remembered : self->m_nearest) {
        if (remembered == entity) remembered = nullptr;
    }
    self->m_refresh[0] = 1;
}

}  // namespace Tavo
