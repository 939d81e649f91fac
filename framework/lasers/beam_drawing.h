// The drawing shared by laser beams and jump-helper markers: translucent
// triangles in world coordinates, both faces, untextured.
#pragma once

#include <cstdint>

#include "graphics/core/immediate/im3d.h"

// Colours are packed alpha, red, green, blue from the high byte down.
constexpr std::uint32_t PackColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
    return static_cast<std::uint32_t>(alpha) << 24 | static_cast<std::uint32_t>(red) << 16 |
           static_cast<std::uint32_t>(green) << 8 | blue;
}

// Draws count vertices as a triangle list with culling off and no texture,
// then turns back-face culling on again.
void DrawTranslucentTriangles(QfIm3DVertex* vertices, int count);
