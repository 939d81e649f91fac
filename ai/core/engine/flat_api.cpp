/*
 * Gives the host its entry points, each one a call into the engine. AiInit copies the host
 * interface, installs the allocation hooks and the host allocator, and builds the parameter record
 * with the vector adapters and room for one world. AiLoadConfig reads an .AIS stream into a new
 * tree through the shared reader. AiCreateWorld makes the pool and the world from that tree, then
 * lets go of the stream. AiShutdown undoes all of this, and the expected order is AiInit,
 * AiLoadConfig, AiCreateWorld, the per-frame calls, then AiShutdown.
 */
#include "ai/core/engine/flat_api.h"

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ais_file_reader.h"
#include "ai/core/config/ais_qf_stream.h"
#include "ai/core/memory/allocator.h"
#include "ai/core/classes/class_descriptor.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/team.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "graphics/core/engine/error.h"

namespace Tavo {
namespace {

// Sub-allocators the pool may carry, as the engine sets it.
constexpr std::uint32_t kPoolChildCapacity = 100;

// One reader per process, so one adapter: it lives until the world is made.
CAisQfStream& ConfigStreamAdapter() {
    // A single adapter serves both load and world creation; AiShutdown points it back at no
    // stream.
    static CAisQfStream adapter;
    return adapter;
}

}  // namespace

bool AiInit(const CHostInterface& host) {
    // A second start would forget the world and entities that exist.
    if (IsAiEngineInitialised()) return false;
    SetHostInterface(host);
    SetAllocationHooks(host.allocationHook, host.freeHook);
    CEngineParams params;
    params.maxEntities = host.maxEntities;
    // One world slot: while the first world exists, a second AiCreateWorld fails.
    params.maxWorlds = 1;
    params.clock = host.clock;
    params.clockContext = host.clockContext;
    params.allocate = host.allocate;
    params.reallocate = host.reallocate;
    params.free = host.free;
    params.rayCast = RayCastAdapter;
    params.segmentClear = SegmentClearAdapter;
    params.thickSegmentClear = ThickSegmentClearAdapter;
    params.drawLine = DrawLineAdapter;
    params.drawCross = DrawCrossAdapter;
    params.fileOpen = host.fileOpen;
    params.fileClose = host.fileClose;
    params.fileEof = host.fileEof;
    params.fileGets = host.fileGets;
    params.fileWrite = host.fileWrite;
    params.fileRead = host.fileRead;
    params.fileSeek = host.fileSeek;
    CHostAllocator& allocator = CHostAllocator::Instance();
    SetCurrentAllocator(&allocator);
    // A negative sub-allocator capacity is treated as 0.
    const int capacity = host.childCapacity > 0 ? host.childCapacity : 0;
    // The allocator is current and set up before InitAiEngine allocates the world table and the
    // entity pool.
    allocator.Setup(static_cast<std::uint32_t>(capacity), host.allocate, host.free);
    // False when the table or pool can't be made; the host copy, hooks and allocator stay
    // installed.
    return InitAiEngine(params);
}

std::uint32_t AiGetDefaultEntityFlags() { return GetDefaultClassFlags(); }
void AiSetEntityMovedCallback(EntityMovedCallback callback) { SetEntityMovedCallback(callback); }
void AiSetEntityTurnedCallback(EntityTurnedCallback callback) { SetEntityTurnedCallback(callback); }
void AiSetPointFilterCallback(PointFilterCallback callback) { SetPointFilterCallback(callback); }

CXmlNode* AiLoadConfig(IAisStream* stream) {
    CAisFileReader* reader = GetSharedAisReader();
    auto* root = new CXmlNode();
    // No reader or no root records out of memory; the root, which may then be null, is still
    // answered.
    if (reader == nullptr || root == nullptr) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "the AI configuration has no room to be read"));
    } else if (!reader->Open(stream, root)) {
        // The tree holds what was read before the fault; the caller decides
        // whether that is any use, but never without the reason.
        QfErrorRecord(0, QfErrorMakeCode(stream != nullptr ? qfERRSTREAMREAD : qfERRBADARGUMENT,
                                         "the AI configuration is not read whole: %s", reader->GetFailure()));
    }
    return root;
}

CXmlNode* AiLoadConfig(QfStream* stream) {
    // The engine stream is wrapped for the reader; a null stream becomes a null IAisStream, which
    // is recorded as a bad argument.
    CAisQfStream& adapter = ConfigStreamAdapter();
    adapter.SetStream(stream);
    return AiLoadConfig(stream != nullptr ? &adapter : nullptr);
}

CWorld* AiCreateWorld(CXmlNode* root, std::size_t poolSize) {
    // madePool decides below whether this call, on failure, destroys the pool.
    const bool madePool = AiCreatePool(poolSize, kPoolChildCapacity);
    // Peeking before getting shows whether the reader already existed, as it does after
    // AiLoadConfig, so only a reader made here is destroyed on failure.
    const bool madeReader = PeekSharedAisReader() == nullptr;
    CAisFileReader* reader = GetSharedAisReader();
    // The reader is the world's source of raw data blocks.
    CWorld* world = reader != nullptr ? CreateWorld(root, reader) : nullptr;
    // The stream is let go whether or not the world was made.
    if (reader != nullptr) reader->ReleaseStream();  // the host closes it now
    if (world == nullptr) {
        // Give back what this call made; a reader made here lives in the pool.
        if (madeReader) DestroySharedAisReader();
        if (madePool) AiDestroyPool();
        return nullptr;
    }
    // The world CreateWorld just made current.
    return GetWorld();
}

void AiUpdateWorld(CWorld* world) { UpdateWorld(world); }
// A null world gives 0, as does AiGetMaxEntity below.
float AiGetOneMeter(CWorld* world) { return world != nullptr ? world->GetOneMeter() : 0.0f; }
int AiGetMaxEntity(CWorld* world) { return world != nullptr ? world->GetMaxEntity() : 0; }
CXmlNode* AiGetEntityConfig(CWorld* world, const char* entityName) { return GetEntityConfig(world, entityName); }

CEntity* AiCreateEntity(const char* name, CXmlNode* tree, std::uint32_t flags, void* hostData) {
    return CreateEntity(name, tree, flags, hostData);
}

bool AiAddEntity(CWorld* world, CEntity* entity) { return AddEntity(world, entity); }
bool AiRemoveEntity(CWorld* world, CEntity* entity) { return RemoveEntity(world, entity); }
CXmlNode* AiGetTeamConfig(CWorld* world, const char* teamName) { return GetTeamConfig(world, teamName); }

CTeam* AiCreateTeam(CXmlNode* tree, int memberCapacity, const char* teamName) {
    return CreateTeam(tree, memberCapacity, teamName);
}

bool AiAddTeamMember(CTeam* team, CEntity* entity) { return AddTeamMember(team, entity); }
void AiSetTeamFlag(CTeam* team, bool value) { SetTeamFlag(team, value); }
void AiFreeConfig(CXmlNode* tree) { FreeConfig(tree); }

void AiShutdown() {
    // Engine first, while the reader, pool and allocator its worlds and entities may use still
    // exist; the allocator and hooks go last.
    ShutdownAiEngine();
    DestroySharedAisReader();
    ConfigStreamAdapter().SetStream(nullptr);
    AiDestroyPool();
    // The host allocator gives back its list of sub-allocators through the
    // host's free function, then forgets the host's functions.
    CHostAllocator::Instance().Reset();
    SetCurrentAllocator(nullptr);
    SetRootAllocator(nullptr);
    SetAllocationHooks(nullptr, nullptr);
}

}  // namespace Tavo
