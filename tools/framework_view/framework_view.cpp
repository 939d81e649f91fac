// Running a configuration headless and drawing its game world.
#include "tools/framework_view/framework_view.h"
#include "tools/framework_view/scripted_soldiers.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/camera/camera.h"
#include "framework/characters/character_profile.h"
#include "framework/font/font.h"
#include "framework/application/framework_globals.h"
#include "framework/geometry/geometry_helpers.h"
#include "framework/hud/hud.h"
#include "framework/input/input.h"
#include "framework/lights/light.h"
#include "framework/physics/physics_manager.h"
#include "framework/application/standard_application.h"
#include "tests/framework/config_only_application.h"
#include "framework/world/game_world.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/world/world_membership.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "graphics/toolkits/toolkit2d.h"
#include "platform/d3d9/present/image.h"
#include "platform/d3d9/present/present.h"
#include "platform/win32/clock.h"
#include "platform/win32/message_box.h"
#include "platform/win32/window/window.h"


namespace qfframeworkview {

namespace {

// The tool's own viewpoint when the configuration has no camera: high over
// the level's south side, looking at its centre.
constexpr QfVector3 kOwnEye{0.0f, 22.0f, -38.0f};
constexpr QfVector3 kOwnTarget{0.0f, 0.0f, 0.0f};
// Cap on one update's step, in seconds. A frame step of 100 ms gives 0.1, which is cut to 0.0333.
constexpr float kMaxStep = 0.0333f;

// The default lights of a world configured without any.
struct DefaultLights {
    CLight ambient;
    CLight directional;
    bool added = false;

    void Add() {
        ambient.Create(kLightAmbient);
        ambient.SetColour(kDefaultAmbientColour);
        directional.Create(kLightDirectional, &kDefaultLightPosition, &kDefaultLightTarget);
        directional.SetColour(kDefaultDirectionalColour);
        // added is true only when both lights joined the world. The second light is not offered if
        // the first was refused.
        added = gWorld->AddLight(&ambient) && gWorld->AddLight(&directional);
    }
    // Called on every exit after the lights may have been added, including when Add never ran.
    void Remove() {
        if (gWorld != nullptr) {
            gWorld->RemoveLight(&ambient);
            gWorld->RemoveLight(&directional);
        }
        ambient.Release();
        directional.Release();
    }
};

// The tool's camera in the first world.
struct OwnCamera {
    QfCamera* camera = nullptr;
    QfWorld* world = nullptr;

    bool Open(QfWorld* into, int width, int height) {
        camera = SkelCameraCreate(width, height, 1);
        if (camera == nullptr) return false;
        // Half-widths of 0.5 by 0.375 give the view a 4:3 shape.
        const QfVector2 window{0.5f, 0.375f};
        QfCameraSetViewWindow(camera, &window);
        QfCameraSetNearClipPlane(camera, 0.1f);
        QfCameraSetFarClipPlane(camera, 500.0f);
        FrameLookAt(QfObjectGetFrame(&camera->object), &kOwnEye, &kOwnTarget);
        world = into;
        QfWorldAddCamera(world, camera);
        return true;
    }
    void Close() {
        // Close without a successful Open does nothing.
        if (camera == nullptr) return;
        QfWorldRemoveCamera(world, camera);
        SkelCameraDestroy(camera);
        camera = nullptr;
    }
};

// The text of the first recorded message box, or empty when there is none.
std::string FirstErrorBox() {
    const auto& boxes = qfwin32::MessageBoxes();
    return boxes.empty() ? std::string() : boxes.front().text;
}

void ReleaseCamera() {
    if (gCamera == nullptr) return;
    // The camera is taken out of the world before it is destroyed and deleted.
    if (gWorld != nullptr) gWorld->RemoveCamera(gCamera);
    gCamera->Destroy();
    delete gCamera;
    gCamera = nullptr;
}

// One frame drawn through the configured camera; false when it cannot begin.
bool DrawThroughCamera(CScriptedSoldiers* soldiers) {
    gCamera->Clear();
    gWorld->Render();
    // Only a failed BeginUpdate returns false, and by then the clear and the world render have
    // already run. Bullets, statistics, the overlay and physics debug drawing come between
    // BeginUpdate and EndUpdate.
    if (!gCamera->BeginUpdate()) return false;
    soldiers->RenderBullets();
    gWorld->RenderStatistics(gFont);
    gCamera->RenderOverlay();
    CPhysicsManager::GetInstance()->RenderDebug();
    gCamera->EndUpdate();
    gCamera->ShowRaster();
    return true;
}

bool DrawThroughOwnCamera(OwnCamera* own) {
    std::uint8_t sky[4] = {0x58, 0x58, 0x6E, 0xFF};
    QfFrameSyncDirty();
    // A failed clear or begin ends the frame without drawing it, which stops the frame loop.
    if (QfCameraClear(own->camera, sky, 3) == nullptr) return false;
    if (QfCameraBeginUpdate(own->camera) == nullptr) return false;
    QfWorldRender(own->world);
    gWorld->RenderStatistics(gFont);
    QfCameraEndUpdate(own->camera);
    SkelCameraShowRaster(own->camera);
    return true;
}

int RunFrames(const ViewOptions& options, HWND window, ViewReport* report) {
    frameworktest::CConfigOnlyApplication application(options.configFile.c_str());
    application.LoadConfig();
    if (gWorld == nullptr || gWorld->GetWorldCount() == 0) {
        // The first error box's text is preferred when one exists, otherwise a generic reason is
        // given.
        report->error = FirstErrorBox().empty() ? "the configuration loads no world" : FirstErrorBox();
        return 1;
    }
    report->worlds = gWorld->GetWorldCount();
    report->models = gWorld->GetModelCount();
    report->cameraConfigured = gCamera != nullptr;
    DefaultLights defaults;
    // Default lights go in only when the configuration set none, and the light count is read after
    // they are added.
    if (gWorld->GetLightCount() == 0) defaults.Add();
    report->lights = gWorld->GetLightCount();
    OwnCamera own;
    // The tool's own camera is opened only when the configuration has none. If it fails, the
    // default lights are removed before returning 1.
    if (!report->cameraConfigured && !own.Open(gWorld->GetWorld(0), options.width, options.height)) {
        report->error = "no camera to draw with";
        defaults.Remove();
        return 1;
    }
    CInput::GetInstance();
    gFont = new CFont();
    QfCamera* textCamera = own.camera;
    // The font loads onto whichever camera will draw the frames.
    if (report->cameraConfigured) textCamera = gCamera->GetCamera();
    gFont->Load(textCamera);
    // The soldiers, when the configuration has their profiles.
    CScriptedSoldiers soldiers;
    // The flag is true only for the "furniture" script.
    soldiers.Create(options.script == "furniture");
    // The command line made the folder; one that went since is counted in
    // the frames not written.
    std::error_code unmade;
    // A failure here is ignored. A missing folder shows up later as frames not written.
    if (!options.pngFolder.empty()) std::filesystem::create_directories(options.pngFolder, unmade);
    std::uint32_t previous = SkelGetTime();
    for (int n = 0; n < options.frames; ++n) {
        qfwin32::ClockAdvanceMilliseconds(options.frameStepMs);
        const std::uint32_t now = SkelGetTime();
        // The virtual clock moves exactly frameStepMs per frame, so the step is that many
        // milliseconds times 0.001. For example, 16 ms gives 0.016 s, and 100 ms gives 0.1, cut to
        // kMaxStep.
        float step = static_cast<float>(now - previous) * 0.001f;
        previous = now;
        if (step > kMaxStep) step = kMaxStep;
        // The camera's C key, pressed every so many frames.
        if (report->cameraConfigured && options.framesPerCameraMode > 0 && n > 0 &&
            n % options.framesPerCameraMode == 0) {
            gCamera->NextMode();
        }
        soldiers.Update(n, step);
        gWorld->Update(step);
        if (report->cameraConfigured) {
            gCamera->Update(step);
            // One mode number is appended per frame, so the string records the mode sequence
            // across the run.
            report->cameraModes += std::to_string(gCamera->GetMode());
        }
        CPhysicsManager::GetInstance()->Update(step);
        const bool drawn = report->cameraConfigured ? DrawThroughCamera(&soldiers) : DrawThroughOwnCamera(&own);
        // An undrawn frame ends the loop, leaving framesDrawn short of frames, so the run returns
        // 1.
        if (!drawn) break;
        ++report->framesDrawn;
        if (options.pngFolder.empty()) continue;
        char name[32];
        // Numbers are padded to three digits: frame 7 becomes frame_007.png, and frame 1000
        // becomes frame_1000.png.
        std::snprintf(name, sizeof(name), "frame_%03d.png", n);
        const qfd3d9::Image* picture = qfd3d9::PresentedFrame(window);
        // A missing presented image or a failed write simply goes uncounted.
        if (picture != nullptr && qfd3d9::WritePng(*picture, options.pngFolder + "/" + name)) ++report->framesWritten;
    }
    soldiers.Release();
    // The panel of a "Hud" section: its pictures sit in the level's texture
    // dictionary, which goes with the world.
    delete gHud;
    gHud = nullptr;
    gFont->Release();
    delete gFont;
    gFont = nullptr;
    Qf2dClose();
    own.Close();
    ReleaseCamera();
    CPhysicsManager::Destroy();
    // The default lights are removed before gWorld is deleted, because Remove takes them out of
    // that world.
    defaults.Remove();
    delete gWorld;
    gWorld = nullptr;
    CInput::DestroyInstance();
    DestroyCharacterProfiles();
    // An error set earlier is kept, and only otherwise is the first error box recorded.
    if (report->error.empty()) report->error = FirstErrorBox();
    const bool allDrawn = report->framesDrawn == options.frames;
    // With no png folder, writing is not required. Otherwise every frame must be both drawn and
    // written for status 0.
    const bool allWritten = options.pngFolder.empty() || report->framesWritten == options.frames;
    return allDrawn && allWritten ? 0 : 1;
}

}  // namespace

int RunFrameworkView(const ViewOptions& options, ViewReport* report) {
    *report = ViewReport{};
    // The virtual clock is switched on before the window and the engine exist, so every time read
    // in the run comes from it.
    qfwin32::ClockUseVirtual();
    HWND window = qfwin32::WindowCreate(0, 0, options.width, options.height);
    // The skeleton gets the window before the engine starts on it.
    gSkel.window.window = window;
    if (SkelInitEngine(window) != SKEL_RESULT_SUCCESS) {
        report->error = "the engine did not start";
        qfwin32::WindowDestroy(window);
        return 1;
    }
    const int status = RunFrames(options, window, report);
    // The engine is stopped and the window destroyed whatever RunFrames returned.
    SkelTermEngine();
    qfwin32::WindowDestroy(window);
    return status;
}

}  // namespace qfframeworkview
