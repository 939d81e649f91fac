#pragma once
// graphics/d3d9/rasters/ holds rasters as Direct3D resources, pixel conversion
// and native textures.
//
// Textures stored in the device's own form: one struct chunk holding the
// texture's sampling settings and names, the raster's Direct3D description,
// the palette and every face and level byte for byte, so that reading needs
// no decoding, conversion or mip generation.
//
// Each level is stored as a byte count and that many bytes, rows at the
// writer's locked pitch. The reader takes the writer's pitch from the count
// (count = pitch x rows) and copies each row into its own lock at its own
// pitch, so a count that is not a whole number of rows, or rows shorter than
// the level's row of pixels or blocks, is refused before any byte is copied.
#include <cstdint>

struct QfStream;
struct QfTexture;

constexpr uint32_t qfD3D9NATIVEPLATFORMID = 9;
// Header and block 1: what a texture without a raster counts.
constexpr uint32_t qfD3D9NATIVETEXTUREBASESIZE = 12 + 72;

// Standard-function slots 25 to 27. Answers 1, or 0.
// size: *(uint32_t*)size := the chunk's total size, header included.
int32_t QfD3D9NativeTextureGetSize(void* size, void* texture, int32_t number);
// Writes the chunk; 0 when a write or a level lock fails, or the texture has
// no raster (its fields are what the chunk describes) or a raster without a
// Direct3D texture (a camera or z-buffer raster).
int32_t QfD3D9NativeTextureWrite(void* stream, void* texture, int32_t number);
// Reads one chunk into a new texture: *(QfTexture**)textureOut. On any
// failure nothing is left behind (the raster made is destroyed).
int32_t QfD3D9NativeTextureRead(void* stream, void* textureOut, int32_t number);
