#pragma once
// The level's texture dictionary, written into its world file ahead of the
// world: one texture per material, named after it, with its whole mip chain
// (64 x 64 down to 1 x 1, each level the box-filtered average of the one
// above) and trilinear filtering, so that distant and oblique surfaces are
// sampled smoothly instead of breaking into swimming dashes.
#include <cstdint>
#include <vector>

#include "tools/level_generator/level_description.h"

namespace qflevel {

// The filter and addressing word of every level texture: trilinear
// filtering (6), wrapping in u and v (1 each).
constexpr uint32_t kLevelTextureWord = 0x1106;

// The mip chain of a material's picture as 32-bit RGBA levels, largest
// first.
std::vector<std::vector<uint8_t>> PictureMipChain(const MaterialSpec& material);

// The whole texture-dictionary chunk (type 0x23, header included).
std::vector<uint8_t> TextureDictionaryChunk(const std::vector<MaterialSpec>& materials);

}  // namespace qflevel
