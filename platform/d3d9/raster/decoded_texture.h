// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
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
    // The texels with wrapped edges for filtering over power-of-two
    // wrapping (DecodedLevelWrapped): empty until asked for, emptied when
    // the level is decoded again.
    mutable std::vector<D3DCOLOR> wrapped;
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

// A power-of-two level's texels for linear filtering that wraps both axes:
// rows of pitch 2 x width (a power of two), each followed by a copy of its
// first texel, and row 0 copied again below the last. The 2x2 footprint of
// any wrapped texel (x, y) is then two 8-byte pairs, at (x, y) and one
// pitch further. Made from the current texels on first use; the padding
// past the copied column is never read, so the memory touched stays the
// texels'.
inline UINT DecodedLevelWrappedPitch(const DecodedLevel& level) { return 2 * level.width; }
const D3DCOLOR* DecodedLevelWrapped(const DecodedLevel& level);

// DXT1-5 blocks of a level decoded to ARGB (`out` holds width x height).
void DecodeDxt(D3DFORMAT format, const BYTE* blocks, UINT pitch, UINT width, UINT height, D3DCOLOR* out);

}  // namespace qfd3d9
