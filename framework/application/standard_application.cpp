// The shell's events and the window settings.
#include "framework/application/standard_application.h"

#include "framework/application/frame_section.h"
#include "framework/camera/camera.h"
#include "framework/characters/character.h"
#include "framework/application/framework_globals.h"
#include "framework/hud/hud.h"
#include "framework/input/input.h"
#include "graphics/d3d9/device/processor.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/effects/material_effects.h"
#include "graphics/plugins/particles/particle_container.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/skin/skin_d3d9_render.h"
#include "graphics/plugins/spline/spline.h"
#include "graphics/plugins/world/world_plugin.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "physics/body/body_std.h"
#include "platform/win32/process.h"
#include "platform/win32/window/window.h"

// A null file name becomes an empty string, and a null builder becomes the built-in standard one.
// The world, camera, hud, debug level, error flag and window globals are reset, so state left by
// an earlier application in the process is not seen.
CStandardApplication::CStandardApplication(const char* configFileName, IConfigSectionBuilder* builder)
    : m_ConfigFileName(configFileName != nullptr ? configFileName : ""),
      m_Builder(builder != nullptr ? builder : &m_StandardBuilder) {
    gWorld = nullptr;
    gCamera = nullptr;
    gHud = nullptr;
    gDebugLevel = 0;
    gErrorShown = false;
    gMainWindow = nullptr;
    gMainInstance = nullptr;
}

CStandardApplication::~CStandardApplication() {
    // The global is cleared only if it still holds this application's trace, so a trace installed
    // since then stays in place.
    if (gFrameSectionTrace == m_Trace) gFrameSectionTrace = nullptr;
}

// The same trace receives both the steps and the frame sections.
void CStandardApplication::SetTrace(IAppTrace* trace) {
    m_Trace = trace;
    gFrameSectionTrace = trace;
}

std::int32_t CStandardApplication::HandleEvent(std::int32_t event, void* data) {
    switch (event) {
    case SKEL_EVENT_RESIZE:
        // The shell's rectangle goes to the camera; the hud resizes itself.
        if (gCamera != nullptr) gCamera->Resize(static_cast<SkelRectangle*>(data));
        if (gHud != nullptr) gHud->Resize();
        return SKEL_RESULT_SUCCESS;
    case SKEL_EVENT_PLUGINS_ATTACHED: return SKEL_RESULT_SUCCESS;
    // Any failed attach makes the shell's attach event fail.
    case SKEL_EVENT_ATTACH_PLUGINS: return AttachEnginePlugins() ? SKEL_RESULT_SUCCESS : SKEL_RESULT_FAIL;
    case SKEL_EVENT_INIT_ENGINE: {
        // Nothing was left started: the shell undid the engine's steps, and
        // its exit clean-up destroys the window and restores the timer.
        if (!InitEngine(static_cast<HWND>(data))) ExitProcess(0);
        // The game's Init runs after the engine and configuration are up and before the input
        // handlers and pointer exist.
        Trace(EAppStep::GameInit);
        Init();
        CInput* input = CInput::GetInstance();
        Trace(EAppStep::InputHandlers);
        input->InstallHandlers();
        Trace(EAppStep::Pointer);
        input->SetupPointer();
        // The camera follows the first character only when both exist.
        if (gCharacters[0] != nullptr && gCamera != nullptr) {
            Trace(EAppStep::CameraTarget);
            gCamera->SetTarget(gCharacters[0]);
        }
        return SKEL_RESULT_SUCCESS;
    }
    case SKEL_EVENT_TERM_ENGINE:
        // The game terminates before Shutdown releases the framework's objects.
        Trace(EAppStep::GameTerminate);
        Terminate();
        return Shutdown();
    case SKEL_EVENT_INIT_PLATFORM: return InitWindowSettings();
    case SKEL_EVENT_IDLE:
        // After an error box no frame runs. With m_EndAfterErrorBox set, each idle event
        // dispatches a quit instead.
        if (!gErrorShown) {
            UpdateFrame();
        } else if (m_EndAfterErrorBox) {
            SkelDispatchEvent(SKEL_EVENT_QUIT, nullptr);
        }
        return SKEL_RESULT_SUCCESS;
    case SKEL_EVENT_ACTIVATE:
        // Active when the event's data is non-null.
        gAppActive = data != nullptr;
        return SKEL_RESULT_SUCCESS;
    // Events not listed here are handed back as not handled.
    default: return SKEL_RESULT_NOT_HANDLED;
    }
}

bool CStandardApplication::AttachEnginePlugins() {
    // The skin plug-in makes its pipeline when the engine starts, from the
    // renderer installed then: without the Direct3D 9 one, skinned atomics
    // keep the plain atomic pipeline and are drawn in their rest pose.
    QfSkinD3D9RendererInstall(QfD3D9CpuHasSSE() != 0);
    // The && chain stops at the first plug-in that fails to attach, so later plug-ins are not
    // attached and false is returned.
    return QfWorldPluginAttach() && QfCollisionPluginAttach() && QfParticleContainerPluginAttach() &&
           QfAnimPluginAttach() && QfAnimHierarchyPluginAttach() && QfSkinPluginAttach() && QfSplinePluginAttach() &&
           QfMaterialEffectsPluginAttach() && QfpBodyStdPluginAttach();
}

std::int32_t CStandardApplication::InitWindowSettings() {
    SkelInitGlobals();
    // A zero width or height left by SkelInitGlobals takes the default size.
    if (gSkel.clientWidth == 0) gSkel.clientWidth = kDefaultWidth;
    if (gSkel.clientHeight == 0) gSkel.clientHeight = kDefaultHeight;
    SkelSetWindowTitle(GetTitle());
    return SKEL_RESULT_SUCCESS;
}

void CStandardApplication::SetHwnd(HWND window) {
    gMainWindow = window;
    // The instance is read from the window's own stored data.
    gMainInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
}
