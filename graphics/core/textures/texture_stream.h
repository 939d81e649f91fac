#pragma once
// graphics/core/textures/ holds textures, texture dictionaries and their
// chunks.
//
// Internal to the engine: the parts of the texture chunk that portable
// texture dictionaries share with the texture reader.
#include <cstdint>

struct QfStream;

// Texture names in chunks are read into buffers of this many characters.
constexpr int32_t qfTEXTURECHUNKNAMECAPACITY = 128;
// Bit 16 of the struct word: the raster lacked automatic mip levels.
constexpr uint32_t qfTEXTURECHUNKNOAUTOMIPMAP = 0x10000;

// Finds the struct chunk and reads its first word (a longer body is
// skipped), giving V the U mode when bits 12-15 are 0. A version outside
// 0x35000 to 0x37002 records 0x80000004 under the plug-in id. Answers 1 or 0.
int32_t QfTextureStreamReadWord(QfStream* stream, int32_t pluginId, uint32_t* word);
// Reads the name and mask string chunks into buffers of
// qfTEXTURECHUNKNAMECAPACITY characters (longer names are cut).
int32_t QfTextureStreamReadNames(QfStream* stream, char* name, char* mask);
