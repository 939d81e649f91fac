/*
 * Keeps the AI engine's process-wide state in one static record and exposes it through free
 * functions: the parameters, the host copy, a fixed table of world slots, the current world, the
 * global entity pool and three host callbacks. InitAiEngine must succeed before CreateWorld, which
 * fills the first free slot and makes the new world current; ShutdownAiEngine destroys worlds and
 * pooled entities and resets the record. Host queries take two steps: RayCast and its siblings
 * call the function pointers in the parameter record, and AiInit points those at the adapters
 * here, which turn CVec3 into CHostPoint and call the host copy. A missing host function gives a
 * neutral answer: no hit, clear, nothing drawn.
 */
#include "ai/core/engine/engine.h"

#include <cmath>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/entities/entity.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/engine/world.h"
#include "ai/pathfinding/path_objects/path_object_listeners.h"
#include "ai/pathfinding/search/path_search.h"

namespace Tavo {
namespace {

// worlds holds worldSlots pointers, with null marking a free slot; worldCount is the highest slot
// ever used plus 1, and current is the world most recently made by CreateWorld.
struct EngineState {
    CEngineParams params;
    CHostInterface host{};
    bool initialised = false;
    CWorld** worlds = nullptr;
    int worldSlots = 0;
    int worldCount = 0;
    CWorld* current = nullptr;
    CPooledList* entityPool = nullptr;
    EntityMovedCallback moved = nullptr;
    EntityTurnedCallback turned = nullptr;
    PointFilterCallback filter = nullptr;
};

// A function-local static is built on first use, so every caller shares one record whatever order
// statics are initialised in.
EngineState& State() {
    static EngineState state;
    return state;
}

CHostPoint ToHost(const CVec3& v) { return {v.x, v.y, v.z}; }

}  // namespace

void SetHostInterface(const CHostInterface& host) { State().host = host; }

bool InitAiEngine(const CEngineParams& params) {
    EngineState& s = State();
    // Starting again would forget the worlds and entities that exist: the
    // host shuts the engine down first.
    if (s.initialised) return false;
    s.params = params;
    // Negative maxima become 0: no world table means CreateWorld always fails, and no pool means
    // GetGlobalEntityPool answers null.
    if (s.params.maxEntities < 0) s.params.maxEntities = 0;
    if (s.params.maxWorlds < 0) s.params.maxWorlds = 0;
    // The root allocator defaults to the host allocator, the current one here.
    AiFree(s.worlds);
    s.worlds = nullptr;
    s.worldSlots = 0;
    s.worldCount = 0;
    delete s.entityPool;
    s.entityPool = nullptr;
    if (s.params.maxWorlds > 0) {
        s.worlds = AiAllocArray<CWorld*>(static_cast<std::size_t>(s.params.maxWorlds));
        if (s.worlds == nullptr) return false;
        s.worldSlots = s.params.maxWorlds;
    }
    // After the clamp this means a positive maximum; a pool whose capacity differs from the
    // request counts as out of memory.
    if (s.params.maxEntities != 0) {
        const auto capacity = static_cast<std::uint32_t>(s.params.maxEntities);
        s.entityPool = new CPooledList(capacity);
        if (s.entityPool == nullptr || s.entityPool->GetCapacity() != capacity) {
            delete s.entityPool;
            s.entityPool = nullptr;
            // The world table is freed too, so a failed start leaves initialised false and no
            // table behind.
            AiFree(s.worlds);
            s.worlds = nullptr;
            s.worldSlots = 0;
            return false;
        }
    }
    s.initialised = true;
    return true;
}

void ForgetWorld(const CWorld* world) {
    EngineState& s = State();
    if (world == nullptr) return;
    // Every slot is scanned and cleared; worldCount is not lowered, so it stays the highest slot
    // ever used plus 1.
    for (int i = 0; i < s.worldSlots; ++i) {
        if (s.worlds[i] == world) s.worlds[i] = nullptr;
    }
    if (s.current == world) s.current = nullptr;
}

void ShutdownAiEngine() {
    EngineState& s = State();
    // Worlds go before entities, while the pool still holds every entity they might refer to.
    for (int i = 0; i < s.worldSlots; ++i) delete s.worlds[i];  // each forgets itself
    if (s.entityPool != nullptr) {
        // The first node is taken again each time until the pool is empty, so each DestroyEntity
        // must remove its entity from the pool for the loop to end.
        while (s.entityPool->First() != nullptr) {
            DestroyEntity(static_cast<CEntity*>(s.entityPool->First()->item));
        }
        delete s.entityPool;
    }
    AiFree(s.worlds);
    // The program-wide path-search state and listener table.
    FreePathSearch();
    ReleasePathObjectListeners();
    ReleaseEntityCallbacks();
    ResetGeneratedEntityNames();
    // Also returns the parameters to their defaults (100 entities, 1 world) and clears
    // initialised, so AiInit can run again.
    s = EngineState{};
}

const CEngineParams& GetEngineParams() { return State().params; }
bool IsAiEngineInitialised() { return State().initialised; }
const CHostInterface& GetHostInterface() { return State().host; }

double AiGetTime() {
    const CEngineParams& p = State().params;
    return p.clock != nullptr ? p.clock(p.clockContext) : 0.0;
}

CWorld* GetWorld() { return State().current; }

float GetOneMeter() {
    const CWorld* world = State().current;
    return world != nullptr ? world->GetOneMeter() : 0.0f;
}

int GetWorldCount() { return State().worldCount; }
CPooledList* GetGlobalEntityPool() { return State().entityPool; }

CWorld* CreateWorld(CXmlNode* root, IRawDataSource* source) {
    EngineState& s = State();
    if (!s.initialised) return nullptr;
    int slot = 0;
    while (slot < s.worldSlots && s.worlds[slot] != nullptr) ++slot;
    if (slot >= s.worldSlots) return nullptr;
    // Raised before Init runs, so it stays raised even when the world fails.
    if (slot >= s.worldCount) s.worldCount = slot + 1;
    auto* world = new CWorld(source);
    if (world == nullptr) return nullptr;
    s.current = world;  // classes created during Init see it
    if (!world->Init(root)) {
        delete world;  // which leaves no current world
        return nullptr;
    }
    // The slot is taken only after Init succeeds, so a failed world never occupies the table.
    world->SetIndex(slot);
    s.worlds[slot] = world;
    return world;
}

void UpdateWorld(CWorld* world) {
    if (world != nullptr) world->Update();
}

void SetEntityMovedCallback(EntityMovedCallback callback) { State().moved = callback; }
void SetEntityTurnedCallback(EntityTurnedCallback callback) { State().turned = callback; }
void SetPointFilterCallback(PointFilterCallback callback) { State().filter = callback; }

int AiNotifyEntityMoved(CEntity* entity) {
    EntityMovedCallback moved = State().moved;
    if (moved == nullptr || entity == nullptr) return 0;
    // The callback's answer is passed through; 0 when there is no callback or no entity.
    return moved(ToHost(entity->GetPosition()), entity);
}

int AiNotifyEntityTurned(CEntity* entity) {
    EntityTurnedCallback turned = State().turned;
    if (turned == nullptr || entity == nullptr) return 0;
    return turned(ToHost(entity->GetDirection()), ToHost(entity->GetAngles()), entity);
}

bool AiFilterPoint(const CVec3& point) {
    PointFilterCallback filter = State().filter;
    // Without a filter every point is accepted.
    return filter == nullptr || filter(ToHost(point));
}

// Adapters between the engine's vectors and the host's plain triples.
void RayCastAdapter(const CVec3& from, const CVec3& to, CEntity* entity, CRayHit& hit, int flags) {
    const CVec3 delta = Vec3Subtract(to, from);
    const float length = std::sqrt(Vec3LengthSquared(delta));
    // The defaults describe no hit: whole fraction, end point and zero normal.
    hit.fraction = 1.0f;
    hit.point = to;
    hit.normal = CVec3::Zero;
    const CHostInterface& host = State().host;
    // A zero-length cast hits nothing and must not divide by its length.
    if (host.rayCast == nullptr || !(length > 0.0f)) return;
    const CHostPoint a = ToHost(from), b = ToHost(to);
    CHostPoint normal{0.0f, 0.0f, 0.0f};
    const float distance = host.rayCast(&a, &b, entity, flags, length, &normal);
    // The host answers exactly `length` when nothing was hit.
    if (distance == length) return;
    // From (0,0,0) to (10,0,0) with the host answering 4 gives fraction 0.4 and point (4,0,0).
    hit.fraction = distance / length;
    hit.point = Vec3Add(from, Vec3Scale(delta, hit.fraction));
    hit.normal = CVec3(normal.x, normal.y, normal.z);
}

int SegmentClearAdapter(const CVec3& from, const CVec3& to, CEntity* entity, int flags) {
    const CHostInterface& host = State().host;
    // Without a host function the segment counts as clear.
    if (host.segmentClear == nullptr) return 1;
    const CHostPoint a = ToHost(from), b = ToHost(to);
    return host.segmentClear(&a, &b, entity, flags);
}

int ThickSegmentClearAdapter(const CVec3& from, const CVec3& to, float radius, CEntity* entity,
                             int flags) {
    const CHostInterface& host = State().host;
    if (host.thickSegmentClear == nullptr) return 1;
    const CHostPoint a = ToHost(from), b = ToHost(to);
    return host.thickSegmentClear(&a, &b, radius, entity, flags);
}

void DrawLineAdapter(const CVec3& from, const CVec3& to, int red, int green, int blue) {
    const CHostInterface& host = State().host;
    if (host.drawLine == nullptr) return;
    const CHostPoint a = ToHost(from), b = ToHost(to);
    host.drawLine(&a, &b, red, green, blue);
}

void DrawCrossAdapter(const CVec3& point, int red, int green, int blue) {
    const CHostInterface& host = State().host;
    if (host.drawCross == nullptr) return;
    const CHostPoint p = ToHost(point);
    host.drawCross(&p, red, green, blue);
}

CRayHit RayCast(const CVec3& from, const CVec3& to, CEntity* entity, int flags) {
    CRayHit hit;
    hit.point = to;
    // Without a cast function the hit keeps its defaults, apart from its point, set to `to`.
    if (State().params.rayCast != nullptr) State().params.rayCast(from, to, entity, hit, flags);
    return hit;
}

float RayCastDistance(const CVec3& origin, const CVec3& direction, CEntity* entity, int flags,
                      float maximum) {
    const CVec3 end = Vec3Add(origin, Vec3Scale(direction, maximum));
    // The fraction scaled back to distance: with a unit direction, maximum 20 and fraction 0.25
    // give 5.
    return RayCast(origin, end, entity, flags).fraction * maximum;
}

bool IsSegmentClear(const CVec3& from, const CVec3& to, CEntity* entity, int flags) {
    auto clear = State().params.segmentClear;
    return clear == nullptr || clear(from, to, entity, flags) != 0;
}

bool IsThickSegmentClear(const CVec3& from, const CVec3& to, CEntity* entity, int flags, float width) {
    auto clear = State().params.thickSegmentClear;
    // The width becomes a radius: width 2 is passed as radius 1.
    return clear == nullptr || clear(from, to, width * 0.5f, entity, flags) != 0;
}

int DrawDebugLine(const CVec3& from, const CVec3& to, int red, int green, int blue) {
    auto draw = State().params.drawLine;
    // 1 when the line was handed on, 0 when there is no draw function.
    if (draw == nullptr) return 0;
    draw(from, to, red, green, blue);
    return 1;
}

int DrawDebugCross(const CVec3& point, int red, int green, int blue) {
    auto draw = State().params.drawCross;
    if (draw == nullptr) return 0;
    draw(point, red, green, blue);
    return 1;
}

}  // namespace Tavo
