// ai/core/engine/ holds the engine state, the host's flat interface, worlds,
// time budget and vectors.
//
// The host's whole view of the AI engine: AiInit first, everything else
// after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/core/engine/engine.h"
#include "ai/core/engine/host_interface.h"

struct QfStream;

namespace Tavo {

class CEntity;
class CTeam;
class CWorld;
class CXmlNode;
class IAisStream;

bool AiInit(const CHostInterface& host);
std::uint32_t AiGetDefaultEntityFlags();
void AiSetEntityMovedCallback(EntityMovedCallback callback);
void AiSetEntityTurnedCallback(EntityTurnedCallback callback);
void AiSetPointFilterCallback(PointFilterCallback callback);
// Reads the file into a new root, which is answered whatever the read gave;
// a file not read whole (none, not an .AIS file, damaged or cut) leaves its
// reason in the graphics engine's error record (qfERRSTREAMREAD, or
// qfERRBADARGUMENT without a stream; qfERRNOMEMORY without room).
CXmlNode* AiLoadConfig(IAisStream* stream);
// The same over an open engine stream, as the game opens the file.
CXmlNode* AiLoadConfig(QfStream* stream);
// The pool is made once (pool size not 0). The stream given to AiLoadConfig
// must stay open until this returns; the engine does not touch it after.
CWorld* AiCreateWorld(CXmlNode* root, std::size_t poolSize);
void AiUpdateWorld(CWorld* world);
float AiGetOneMeter(CWorld* world);
int AiGetMaxEntity(CWorld* world);
CXmlNode* AiGetEntityConfig(CWorld* world, const char* entityName);
CEntity* AiCreateEntity(const char* name, CXmlNode* tree, std::uint32_t flags, void* hostData);
bool AiAddEntity(CWorld* world, CEntity* entity);
bool AiRemoveEntity(CWorld* world, CEntity* entity);
CXmlNode* AiGetTeamConfig(CWorld* world, const char* teamName);
CTeam* AiCreateTeam(CXmlNode* tree, int memberCapacity, const char* teamName);
bool AiAddTeamMember(CTeam* team, CEntity* entity);
void AiSetTeamFlag(CTeam* team, bool value);
void AiFreeConfig(CXmlNode* tree);
// Returns the engine to its state before the first AiInit: every world and
// entity is destroyed, then the shared reader, the pool and the host
// allocator's list of sub-allocators. Configuration trees are the host's: it
// frees them before, since they may live in the pool.
void AiShutdown();

}  // namespace Tavo
