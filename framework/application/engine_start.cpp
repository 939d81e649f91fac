// Start-up and shut-down: the engine, the configuration, the default lights
// and the font, and everything released in reverse.
#include "framework/application/standard_application.h"

#include "framework/camera/camera.h"
#include "framework/characters/character_profile.h"
#include "framework/font/font.h"
#include "framework/fps/fps_counter.h"
#include "framework/application/framework_globals.h"
#include "framework/hud/hud.h"
#include "framework/input/input.h"
#include "framework/lights/light.h"
#include "framework/physics/physics_manager.h"
#include "framework/weapon/spark_emitter.h"
#include "framework/world/game_world.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/toolkits/toolkit2d.h"

namespace {

// Every frame needs the game world and draws through the framework camera.
constexpr char kNoWorlds[] = "'Worlds' section not found in configuration file.\nPlease update your XML file";
constexpr char kNoCamera[] = "'Camera' section not found in configuration file.\nPlease update your XML file";

}  // namespace

bool CStandardApplication::InitEngine(HWND window) {
    if (SkelInitEngine(window) == SKEL_RESULT_FAIL) {
        SkelError("Error initializing Quillforge.");
        return false;
    }
    Trace(EAppStep::EngineStarted);
    LoadConfig();
    Trace(EAppStep::ConfigRead, gErrorShown ? 0.0f : 1.0f);
    // One box: a missing file has said so already.
    if (!gErrorShown && gWorld == nullptr) ShowErrorMessage(kNoWorlds);
    if (!gErrorShown && gCamera == nullptr) ShowErrorMessage(kNoCamera);
    if (gWorld != nullptr && gWorld->GetLightCount() == 0) AddDefaultLights();
    gFont = new CFont();
    if (gCamera != nullptr) {
        Trace(EAppStep::FontLoaded);
        gFont->Load(gCamera->GetCamera());
    }
    return true;
}

void CStandardApplication::AddDefaultLights() {
    Trace(EAppStep::DefaultLights);
    m_DefaultAmbient = new CLight();
    m_DefaultAmbient->Create(kLightAmbient);
    m_DefaultAmbient->SetColour(kDefaultAmbientColour);
    m_DefaultDirectional = new CLight();
    m_DefaultDirectional->Create(kLightDirectional, &kDefaultLightPosition, &kDefaultLightTarget);
    m_DefaultDirectional->SetColour(kDefaultDirectionalColour);
    gWorld->AddLight(m_DefaultAmbient);
    gWorld->AddLight(m_DefaultDirectional);
}

void CStandardApplication::ReleaseDefaultLights() {
    for (CLight** light : {&m_DefaultAmbient, &m_DefaultDirectional}) {
        if (*light == nullptr) continue;
        (*light)->Release();
        delete *light;
        *light = nullptr;
    }
}

std::int32_t CStandardApplication::Shutdown() {
    // What the framework's objects read after the level (the camera's
    // marker, the font's page, the panel's pictures, the spark picture, the
    // pointer) sits in the level's texture dictionary, which the world
    // destroys with itself: each owner gives its own back first.
    if (gCamera != nullptr) {
        Trace(EAppStep::CameraReleased);
        if (gWorld != nullptr) gWorld->RemoveCamera(gCamera);
        gCamera->Destroy();
        delete gCamera;
        gCamera = nullptr;
    }
    if (gFont != nullptr) {
        Trace(EAppStep::FontReleased);
        gFont->Release();
        delete gFont;
        gFont = nullptr;
        // The font opened the 2D toolkit on the camera.
        Qf2dClose();
    }
    if (gHud != nullptr) {
        Trace(EAppStep::HudReleased);
        delete gHud;
        gHud = nullptr;
    }
    Trace(EAppStep::ProfilesReleased);
    DestroyCharacterProfiles();
    // Every weapon has gone with its character.
    Trace(EAppStep::SparksReleased);
    ReleaseSparks();
    Trace(EAppStep::PhysicsManagerDestroyed);
    CPhysicsManager::Destroy();
    Trace(EAppStep::MouseReleased);
    CInput::GetInstance()->ReleaseDevice();
    Trace(EAppStep::InputDestroyed);
    CInput::DestroyInstance();
    if (gWorld != nullptr) {
        Trace(EAppStep::WorldReleased);
        // The default lights are the application's: out before the world
        // releases what it holds.
        if (m_DefaultAmbient != nullptr) gWorld->RemoveLight(m_DefaultAmbient);
        if (m_DefaultDirectional != nullptr) gWorld->RemoveLight(m_DefaultDirectional);
        gWorld->ReleaseAll();
        delete gWorld;
        gWorld = nullptr;
    }
    Trace(EAppStep::DefaultLightsReleased);
    ReleaseDefaultLights();
    Trace(EAppStep::FpsDestroyed);
    CFpsCounter::DestroyInstance();
    Trace(EAppStep::EngineStopped);
    SkelTermEngine();
    return SKEL_RESULT_SUCCESS;
}
