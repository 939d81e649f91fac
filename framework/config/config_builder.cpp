#include "framework/config/config_builder.h"

#include <cstddef>

#include "framework/bumpers/bumper.h"
#include "framework/camera/camera.h"
#include "framework/doors/door.h"
#include "framework/jump_helpers/jump_helper.h"
#include "framework/lasers/laser_beam.h"
#include "framework/lifts/lift.h"
#include "framework/switches/switch.h"
#include "framework/teleporters/teleporter.h"
#include "framework/application/framework_globals.h"
#include "framework/characters/character_profile.h"
#include "framework/hud/hud.h"
#include "framework/input/input.h"
#include "framework/lights/light.h"
#include "framework/physics/physics_manager.h"
#include "framework/world/game_world.h"
#include "graphics/core/memory/resources.h"
#include "graphics/shared/skel/win/skeleton_state.h"

bool CStandardConfigBuilder::HasWorld() { return gWorld != nullptr; }

void CStandardConfigBuilder::ApplyResourcesArenaSize(int size) {
    QfResourcesSetArenaSize(size);
}

// The game world, the heads-up panel, the physics manager, lights, the
// camera, character profiles and the gameplay objects are made here as
// their classes join the framework. A switch loads its button models and
// a teleporter sets up its particles as soon as it is made, before its
// element is read. The input and the physics manager are
// singletons, made by their section or their first user, whichever comes
// first.
namespace {

// Whether the game world's table of that kind of gameplay object is full.
bool GameplayTableFull(EConfigSection section) {
    if (gWorld == nullptr) return false;
    switch (section) {
    case EConfigSection::JumpHelper: return gWorld->GetJumpHelperCount() >= kMaxJumpHelpers;
    case EConfigSection::Switch: return gWorld->GetSwitchCount() >= kMaxSwitches;
    case EConfigSection::LaserBeam: return gWorld->GetLaserBeamCount() >= kMaxLaserBeams;
    case EConfigSection::Teleporter: return gWorld->GetTeleporterCount() >= kMaxTeleporters;
    case EConfigSection::Lift: return gWorld->GetLiftCount() >= kMaxLifts;
    case EConfigSection::Bumper: return gWorld->GetBumperCount() >= kMaxBumpers;
    case EConfigSection::Door: return gWorld->GetDoorCount() >= kMaxDoors;
    default: return false;
    }
}

}  // namespace

IXmlElementHandler* CStandardConfigBuilder::OpenSection(EConfigSection section, const char* name, float scale) {
    // Past a full table, the first object of the kind is built and refused
    // with the world's message; the rest are not built (a switch would load
    // its models only to be thrown away) and say nothing more.
    if (ConfigSectionIsGameplayObject(section) && GameplayTableFull(section)) {
        static_assert(static_cast<std::size_t>(EConfigSection::Door) < sizeof(m_FullTold));
        const auto kind = static_cast<std::size_t>(section);
        if (m_FullTold[kind]) return nullptr;
        m_FullTold[kind] = true;
    }
    switch (section) {
    case EConfigSection::Input: return CInput::GetInstance();
    case EConfigSection::Hud:
        // One panel: a second section goes on with the first.
        if (gHud == nullptr) {
            gHud = new CHud();
            gHud->LoadTextures();
        }
        return gHud;
    case EConfigSection::Worlds:
        // A second "Worlds" section goes on filling the one world.
        if (gWorld == nullptr) gWorld = new CGameWorld(scale);
        return gWorld;
    case EConfigSection::Light: return new CLight();
    case EConfigSection::Physics: return CPhysicsManager::GetInstance();
    case EConfigSection::Camera:
        // One framework camera: a second section goes on configuring it.
        if (gCamera == nullptr) {
            gCamera = new CCamera(scale);
            gCamera->Create(gSkel.clientWidth, gSkel.clientHeight, 1);
        }
        return gCamera;
    // Past the profile limit the section is skipped; characters naming it
    // then report the profile missing.
    case EConfigSection::Character: return CreateCharacterProfile(name, scale);
    case EConfigSection::JumpHelper: return new CJumpHelper();
    case EConfigSection::Switch: {
        auto* object = new CSwitch();
        object->LoadModels();
        return object;
    }
    case EConfigSection::LaserBeam: return new CLaserBeam();
    case EConfigSection::Teleporter: {
        auto* object = new CTeleporter();
        object->Setup();
        return object;
    }
    case EConfigSection::Lift: return new CLift();
    case EConfigSection::Bumper: return new CBumper();
    case EConfigSection::Door: return new CDoor();
    default: return nullptr;
    }
}

namespace {

// Hands a gameplay object to the world; one the world refuses (its table
// full, after the world's message) is released and deleted.
template <typename T>
void Register(IXmlElementHandler* object, bool (CGameWorld::*add)(T*)) {
    auto* typed = static_cast<T*>(object);
    if (gWorld != nullptr && (gWorld->*add)(typed)) return;
    typed->Release();
    delete typed;
}

}  // namespace

void CStandardConfigBuilder::CloseSection(EConfigSection section, IXmlElementHandler* object) {
    if (section == EConfigSection::Camera && gWorld != nullptr) gWorld->SetCamera(static_cast<CCamera*>(object));
    if (section == EConfigSection::Light) {
        auto* light = static_cast<CLight*>(object);
        // A light the world cannot hold (no world file loaded) is dropped.
        if (gWorld == nullptr || !gWorld->AddLight(light)) delete light;
    }
    switch (section) {
    case EConfigSection::JumpHelper: Register(object, &CGameWorld::AddJumpHelper); break;
    case EConfigSection::Switch: Register(object, &CGameWorld::AddSwitch); break;
    case EConfigSection::LaserBeam: Register(object, &CGameWorld::AddLaserBeam); break;
    case EConfigSection::Teleporter: Register(object, &CGameWorld::AddTeleporter); break;
    case EConfigSection::Lift: Register(object, &CGameWorld::AddLift); break;
    case EConfigSection::Bumper: Register(object, &CGameWorld::AddBumper); break;
    case EConfigSection::Door: Register(object, &CGameWorld::AddDoor); break;
    default: break;
    }
}
