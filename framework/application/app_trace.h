// The application's steps as it starts, runs a frame and shuts down, in
// the order they come: tests record them to check the order and the time
// steps, and the game's run command times the frame by them. A step is
// reported when the application reaches it, before the work is done.
// Sections (frame_section.h) mark work inside the steps that a frame's
// split by subsystem wants on its own.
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

// Work timed apart from the step it runs in, wherever it runs: the AI's
// thinking, the physics (the world's step, the characters' dynamics, the
// physics manager), the skeletons' animation, the skinned models' drawing.
enum class EFrameSection {
    Ai,
    Physics,
    Animation,
    Skinning,
};
constexpr int kFrameSectionCount = 4;

class IAppTrace {
public:
    virtual ~IAppTrace() = default;
    virtual void Step(EAppStep step, float value) = 0;
    // A section starts (begin) or ends; sections nest. Only timers listen.
    virtual void Section(EFrameSection, bool /*begin*/) {}
};
