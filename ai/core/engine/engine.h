// ai/core/engine/ holds the engine state, the host's flat interface, worlds,
// time budget and vectors.
//
// Engine-wide state of the AI engine and the services every class reaches
// through it: the parameter record, the initialised flag, the world table,
// the global entity pool, and the adapters to the host's queries.
#pragma once

#include "ai/core/engine/host_interface.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CWorld;
class CPooledList;
class CXmlNode;
class IRawDataSource;

using EntityMovedCallback = int (*)(CHostPoint position, CEntity* entity);
using EntityTurnedCallback = int (*)(CHostPoint direction, CHostPoint angles, CEntity* entity);
using PointFilterCallback = bool (*)(CHostPoint point);

bool InitAiEngine(const CEngineParams& params);
const CEngineParams& GetEngineParams();
bool IsAiEngineInitialised();
// The host copy made by AiInit.
const CHostInterface& GetHostInterface();
void SetHostInterface(const CHostInterface& host);

// The adapters between engine vectors and the host's triples that AiInit
// puts in the parameter record.
void RayCastAdapter(const CVec3& from, const CVec3& to, CEntity* entity, CRayHit& hit, int flags);
int SegmentClearAdapter(const CVec3& from, const CVec3& to, CEntity* entity, int flags);
int ThickSegmentClearAdapter(const CVec3& from, const CVec3& to, float radius, CEntity* entity,
                             int flags);
void DrawLineAdapter(const CVec3& from, const CVec3& to, int red, int green, int blue);
void DrawCrossAdapter(const CVec3& point, int red, int green, int blue);

// Seconds of the host clock; 0 without a clock.
double AiGetTime();

// The current world (made by the last CreateWorld) and its "OneMeter"; 0
// when there is none.
CWorld* GetWorld();
float GetOneMeter();
// Worlds made so far: the highest used slot + 1.
int GetWorldCount();
// The pool that holds every created entity; null when the maximum is 0.
CPooledList* GetGlobalEntityPool();

CWorld* CreateWorld(CXmlNode* root, IRawDataSource* source);
void UpdateWorld(CWorld* world);
// Called by a world's destructor: the world leaves its slot of the world
// table and, when it was current, there is no current world any more.
void ForgetWorld(const CWorld* world);
// Destroys every world, every entity left in the global entity pool, the
// world table and the entity callbacks, and returns the engine's own state
// (parameters, host copy, callbacks, the generated-name counter) to what it
// was before the first AiInit.
void ShutdownAiEngine();

void SetEntityMovedCallback(EntityMovedCallback callback);
void SetEntityTurnedCallback(EntityTurnedCallback callback);
void SetPointFilterCallback(PointFilterCallback callback);
int AiNotifyEntityMoved(CEntity* entity);
int AiNotifyEntityTurned(CEntity* entity);
bool AiFilterPoint(const CVec3& point);

// Distance to the first obstacle from `origin` along `direction`, up to
// `maximum`.
float RayCastDistance(const CVec3& origin, const CVec3& direction, CEntity* entity, int flags,
                      float maximum);
// Hit fraction, point and normal of the cast from `from` to `to`.
CRayHit RayCast(const CVec3& from, const CVec3& to, CEntity* entity, int flags);
bool IsSegmentClear(const CVec3& from, const CVec3& to, CEntity* entity, int flags);
bool IsThickSegmentClear(const CVec3& from, const CVec3& to, CEntity* entity, int flags, float width);
int DrawDebugLine(const CVec3& from, const CVec3& to, int red, int green, int blue);
int DrawDebugCross(const CVec3& point, int red, int green, int blue);

}  // namespace Tavo
