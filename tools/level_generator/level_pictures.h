#pragma once
// The pictures of a level's materials, drawn from their pattern and two
// colours: 64 x 64 pixels, stored as uncompressed 24-bit BMP files that
// tile without seams.
#include <cstdint>
#include <vector>

#include "tools/level_generator/level_description.h"

namespace qflevel {

constexpr int kPictureSize = 64;

// Pixel (x, y) of the material's picture as 0xRRGGBB, y from the top.
uint32_t PicturePixel(const MaterialSpec& material, int x, int y);

// The whole picture as a BMP file.
std::vector<uint8_t> PictureBmp(const MaterialSpec& material);

}  // namespace qflevel
