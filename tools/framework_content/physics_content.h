#pragma once
// The content of the physics section and the camera path:
// - "models/crate.qfm": a crate of the given half extents, one picture-less
//   plank-coloured box, authored in world units (its body writes a pure
//   rigid pose into its frame);
// - "models/ball.qfm": a ball of radius 0.5 m, the radius every sphere type
//   of the "Physics" section has;
// - "models/revolution/spline.qfs": the Path camera's flight, an open spline
//   that circles over the arena and comes down behind the start.
#include <cstdint>
#include <vector>

#include "graphics/core/maths/colour.h"
#include "graphics/core/maths/vector.h"

namespace qfcontent {

constexpr float kCrateHalfSize = 0.5f;
constexpr float kBallRadius = 0.5f;

// The clump chunk's bytes; empty when the engine cannot make or write it.
// Need a started engine with the world plug-in family.
std::vector<uint8_t> CrateClump(const QfVector3& halfExtents);
// A lit box of the half extents and colour, centred on its frame.
std::vector<uint8_t> BoxClump(const QfVector3& halfExtents, const QfRGBA& colour);
// A lit ball of the radius and colour (the physics ball's red by default).
// Not drawn, its atomic keeps the frame and bounds of a ball but lacks the
// render flag: the world's camera walk passes it by.
std::vector<uint8_t> BallClump(float radius, const QfRGBA& colour = QfRGBA{0xC8, 0x30, 0x28, 0xFF},
                               bool drawn = true);
// The points the camera path runs through.
std::vector<QfVector3> CameraPathPoints();
// The spline chunk's bytes (needs the spline plug-in).
std::vector<uint8_t> CameraPathSpline();

}  // namespace qfcontent
