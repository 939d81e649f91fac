#include "framework/config_builder.h"

#include "framework/camera/camera.h"
#include "framework/framework_globals.h"
#include "framework/characters/character_profile.h"
#include "framework/hud/hud.h"
#include "framework/input.h"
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
// their classes join the framework. The input and the physics manager are
// singletons, made by their section or their first user, whichever comes
// first.
IXmlElementHandler* CStandardConfigBuilder::OpenSection(EConfigSection section, const char* name, float scale) {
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
    default: return nullptr;
    }
}

void CStandardConfigBuilder::CloseSection(EConfigSection section, IXmlElementHandler* object) {
    if (section == EConfigSection::Camera && gWorld != nullptr) gWorld->SetCamera(static_cast<CCamera*>(object));
    if (section == EConfigSection::Light) {
        auto* light = static_cast<CLight*>(object);
        // A light the world cannot hold (no world file loaded) is dropped.
        if (gWorld == nullptr || !gWorld->AddLight(light)) delete light;
    }
}
