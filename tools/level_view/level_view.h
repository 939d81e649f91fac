#pragma once
// A generated level seen through an engine camera on the Direct3D 9 driver:
// the world read as the game reads it, a camera of its own rasters placed by
// eye, yaw and pitch, and frames drawn through the scene plug-ins' render
// path (the camera in the world, its visible sectors drawn by the world
// renderer's pipelines). The run command, the render tests and the frame
// benchmark share it.
//
// Needs a started engine on the Direct3D 9 driver with the world plug-in
// family and the collision plug-in attached; pictures are found on the
// engine's image search path (without them materials draw untextured).
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/core/maths/vector.h"
#include "tools/level_generator/level_load.h"

struct QfCamera;
struct QfFrame;
struct QfLight;

namespace qfview {

struct LevelView {
    qflevel::LoadedLevel level;
    QfCamera* camera = nullptr;
    QfFrame* frame = nullptr;
    bool propsInWorld = false;
    // The game's two default lights (a world file brings none): models
    // without baked colours are lit only by them.
    QfLight* ambient = nullptr;
    QfLight* sun = nullptr;
    QfFrame* sunFrame = nullptr;
};

// Reads the world file's bytes, puts its props in its world and makes a
// camera of width x height (a 4:3 view window, near 0.1 m, far 200 m) in its
// world, lit as the game lights a world configured without lights: a grey
// ambient light (0.45) and a directional light (0.5) from the game's default
// position toward its default target. False with *error, and nothing left,
// on failure.
bool LevelViewOpen(LevelView* view, const std::vector<uint8_t>& worldBytes, int32_t width, int32_t height,
                   std::string* error);
void LevelViewClose(LevelView* view);
// The camera at eye, turned by yaw about +y (radians; 0 looks along +z, a
// quarter turn along +x) and pitched up by pitch.
void LevelViewLook(LevelView* view, const QfVector3& eye, float yaw, float pitch);
// The pictures of a world file, found as the game finds them: in the folder
// named after the file, then in textures/ beside it, through a file system
// on the folder holding it (BMP pictures). Close undoes it.
bool LevelViewPicturesOpen(const std::string& worldFile);
void LevelViewPicturesClose();
// One frame: cleared to the colour (0xRRGGBB), the world drawn, shown.
bool LevelViewDraw(LevelView* view, uint32_t clearRgb);

}  // namespace qfview
