// A texture as the sampler reads it: every level of every face decoded to
// 32-bit ARGB, lazily, level by level, and made again when the texture's
// content version (or, for P8, the palette) changed since.
#pragma once

#include <vector>

#include "platform/d3d9/d3d9_interfaces.h"

namespace qfd3d9 {

class TextureLevels;

struct DecodedLevel {
    UINT width = 0, height = 0;
    std::vector<D3DCOLOR> texels;  // row by row, no padding
    unsigned version = ~0u;        // content version it was decoded from
    unsigned paletteVersion = ~0u;
    // Bilinear footprints for wrapping on both axes of a power-of-two
    // level, derived from `texels` (empty until asked for, emptied when the
    // level is decoded again).
    mutable std::vector<D3DCOLOR> footprints;
};

struct DecodedTexture {
    UINT faces = 0, levels = 0;
    std::vector<DecodedLevel> level;  // face by face, level by level
    unsigned decodes = 0;             // levels decoded so far (tests)
};

// The decoded level, brought up to date first. `palette` is the current
// palette for P8 (null: grey ramp), `paletteVersion` its change counter.
const DecodedLevel& DecodedLevelGet(TextureLevels* texture, UINT face, UINT level, const PALETTEENTRY* palette,
                                    unsigned paletteVersion);

// The level's texels as 2x2 bilinear footprints, wrapped on both axes of a
// power-of-two level: for texel (x, y) four texels, itself, its right,
// lower and lower right neighbours, so that a filtered sample reads 16
// consecutive bytes. Made from the current texels on first use (four times
// the texels' memory, for levels sampled that way only).
const D3DCOLOR* DecodedLevelFootprints(const DecodedLevel& level);

// DXT1-5 blocks of a level decoded to ARGB (`out` holds width x height).
void DecodeDxt(D3DFORMAT format, const BYTE* blocks, UINT pitch, UINT width, UINT height, D3DCOLOR* out);

}  // namespace qfd3d9
