// The application's steps as it starts, runs a frame and shuts down, in
// the order they come: tests record them to check the order and the time
// steps, and the game's run command times the frame by them. A step is
// reported when the application reaches it, before the work is done.
#pragma once

enum class EAppStep {
    // Start-up (SKEL_EVENT_INIT_ENGINE).
    EngineStarted,     // the shell started the graphics engine
    ConfigRead,        // value: 1 when no error box was shown so far
    DefaultLights,     // the two default lights made (no configured light)
    FontLoaded,
    GameInit,
    InputHandlers,
    Pointer,
    CameraTarget,      // the camera follows the first character
    // A frame (SKEL_EVENT_IDLE). value: the step handed to the update.
    FrameBegin,        // value: the uncapped time since the last frame
    InputUpdate,
    NextCameraMode,
    NextFixedCamera,
    GameUpdate,
    WorldUpdate,
    HudUpdate,
    CameraUpdate,
    PhysicsManagerUpdate,
    SparksUpdate,
    FpsUpdate,         // value: the uncapped time
    // Its drawing.
    Clear,
    WorldRender,
    BeginUpdate,
    GameRender,
    FpsRender,
    Statistics,
    PointerRender,
    CameraOverlay,
    HudRender,
    PhysicsDebug,
    SparksRender,
    EndUpdate,
    ShowRaster,
    // Shut-down (SKEL_EVENT_TERM_ENGINE).
    GameTerminate,
    WorldReleased,
    CameraReleased,
    DefaultLightsReleased,
    FontReleased,
    HudReleased,
    ProfilesReleased,
    SparksReleased,
    PhysicsManagerDestroyed,
    MouseReleased,
    InputDestroyed,
    FpsDestroyed,
    EngineStopped,
};

class IAppTrace {
public:
    virtual ~IAppTrace() = default;
    virtual void Step(EAppStep step, float value) = 0;
};
