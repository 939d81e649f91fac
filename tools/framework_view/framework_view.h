#pragma once
// Running a configuration headless: the engine started by the shell over the
// Direct3D 9 driver on the stand-in window, "config.xml" of the working
// folder read by the framework's reader (the game world, its world files,
// lights, camera, collision shapes), the default lights when none was
// configured, the framework font, then frames: the world's update on the
// virtual clock and its drawing, each frame shown and kept as PNG.
//
// The world is drawn through the configured camera's per-world copies, the
// camera updated each frame (and stepped through its switch sequence when
// asked), the physics manager's instances falling with the world's steps; a
// configuration without a "Camera" section is seen from a fixed viewpoint
// of the tool's own, through the first world's rendering alone.
#include <cstdint>
#include <string>

namespace qfframeworkview {

struct ViewOptions {
    std::string configFile = "config.xml";
    std::string pngFolder;  // empty: no pictures written
    int frames = 10;
    std::uint32_t frameStepMs = 33;
    // Every this many frames the camera goes to the next mode of its switch
    // sequence (0: never).
    int framesPerCameraMode = 0;
    // "furniture": the furniture walk in place of the soldiers' shooting
    // script (scripted_soldiers.h).
    std::string script;
    int width = 640;
    int height = 480;
};

struct ViewReport {
    int framesDrawn = 0;
    int framesWritten = 0;
    int worlds = 0;
    int models = 0;
    int lights = 0;
    bool cameraConfigured = false;
    std::string cameraModes;  // the configured camera's mode in each frame (1 to 5)
    std::string error;  // why the run stopped early, or the first error box
};

// Runs in the working folder (the content folder). Answers 0 when every
// frame was drawn (and written, with a PNG folder), else 1 with the report
// saying why.
int RunFrameworkView(const ViewOptions& options, ViewReport* report);

}  // namespace qfframeworkview
