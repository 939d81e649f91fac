// The cylinder class: a disc-capped cylinder along z of half height h and
// disc radius R, grown by the rounding radius (so its rims are rounded).
// Shape word 0 is h, word 1 is R. It has no fixed feature set: the narrow
// phase treats it through its support function, and its cap faces are
// written through the caller's points buffer (room for eight).
#pragma once

#include "physics/volume/volume.h"

extern const QfpVolumeClass QfpCylinderClass;

// The points of a cylinder's cap face.
inline constexpr std::int32_t qfpCYLINDERCAPPOINTS = 8;
