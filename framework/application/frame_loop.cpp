// The frame: one per idle event, each step in its fixed place.
#include "framework/application/standard_application.h"

#include "framework/camera/camera.h"
#include "framework/fps/fps_counter.h"
#include "framework/application/framework_globals.h"
#include "framework/hud/hud.h"
#include "framework/input/input.h"
#include "framework/physics/physics_manager.h"
#include "framework/weapon/spark_emitter.h"
#include "framework/world/game_world.h"
#include "graphics/shared/skel/win/skeleton.h"

// Measures the frame time, runs the updates in a fixed order, then draws through RenderFrame.
void CStandardApplication::UpdateFrame() {
    // On the first frame the previous time is set to now, so the first elapsed time is near zero
    // rather than the clock's whole value.
    if (m_FirstFrame) {
        m_PreviousTime = SkelGetTime();
        m_FirstFrame = false;
    }
    const std::uint32_t now = SkelGetTime();
    // Unsigned: a clock that wrapped round still gives the time between.
    const float elapsed = static_cast<float>(now - m_PreviousTime) * 0.001f;
    m_PreviousTime = now;
    // Updates get the capped step; FrameBegin and the FPS counter get the uncapped elapsed time.
    const float step = elapsed > kMaxTimeStep ? kMaxTimeStep : elapsed;
    Trace(EAppStep::FrameBegin, elapsed);

    CInput* input = CInput::GetInstance();
    Trace(EAppStep::InputUpdate, step);
    // Input updates even while paused.
    input->Update(step);
    if (!gPaused) {
        if (input->m_NextCameraMode != 0) {
            // Each request is cleared before it is acted on, so it acts once, and is dropped when
            // there is no camera.
            input->m_NextCameraMode = 0;
            Trace(EAppStep::NextCameraMode, step);
            if (gCamera != nullptr) gCamera->NextMode();
        }
        if (input->m_NextFixedCamera != 0) {
            input->m_NextFixedCamera = 0;
            Trace(EAppStep::NextFixedCamera, step);
            if (gCamera != nullptr) gCamera->NextFixedCamera();
        }
        Trace(EAppStep::GameUpdate, step);
        Update(step);
    }
    // The world (its physics step and gameplay objects) goes on while the
    // panel pauses the game.
    Trace(EAppStep::WorldUpdate, step);
    if (gWorld != nullptr) gWorld->Update(step);
    if (gHud != nullptr) {
        Trace(EAppStep::HudUpdate, step);
        gHud->Update(step);
    }
    Trace(EAppStep::CameraUpdate, step);
    if (gCamera != nullptr) gCamera->Update(step);
    // Unlike the world, the physics manager and the sparks stop while paused.
    if (!gPaused) {
        Trace(EAppStep::PhysicsManagerUpdate, step);
        CPhysicsManager::GetInstance()->Update(step);
        Trace(EAppStep::SparksUpdate, step);
        UpdateSparks(step);
    }
    Trace(EAppStep::FpsUpdate, elapsed);
    CFpsCounter::GetInstance()->Update(elapsed);
    RenderFrame();
}

void CStandardApplication::RenderFrame() {
    // Start-up refuses a configuration without these with an error box, so
    // no frame comes here without them.
    if (gCamera == nullptr || gWorld == nullptr) return;
    Trace(EAppStep::Clear);
    gCamera->Clear();
    Trace(EAppStep::WorldRender);
    gWorld->Render();
    Trace(EAppStep::BeginUpdate);
    // If BeginUpdate fails, the rest of the frame is skipped, including ShowRaster, although the
    // clear and the world drawing have already run.
    if (!gCamera->BeginUpdate()) return;
    Trace(EAppStep::GameRender);
    Render();
    // Debug level 1 adds the FPS display; level 2 also adds the world statistics.
    if (gDebugLevel >= 1) {
        Trace(EAppStep::FpsRender);
        CFpsCounter::GetInstance()->Render(gFont);
    }
    if (gDebugLevel >= 2) {
        Trace(EAppStep::Statistics);
        gWorld->RenderStatistics(gFont);
    }
    Trace(EAppStep::PointerRender);
    CInput::GetInstance()->RenderPointer();
    Trace(EAppStep::CameraOverlay);
    gCamera->RenderOverlay();
    if (gHud != nullptr) {
        Trace(EAppStep::HudRender);
        gHud->Render();
    }
    Trace(EAppStep::PhysicsDebug);
    CPhysicsManager::GetInstance()->RenderDebug();
    Trace(EAppStep::SparksRender);
    RenderSparks();
    Trace(EAppStep::EndUpdate);
    gCamera->EndUpdate();
    Trace(EAppStep::ShowRaster);
    gCamera->ShowRaster();
}
