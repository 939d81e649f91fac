#pragma once
// Portable texture dictionaries: a dictionary stored as the mip-level images
// of its textures with their names and filter and addressing modes, turned
// into rasters of the formats the current driver prefers. Errors are
// recorded under plug-in id 0x1B3.
#include <cstdint>

struct QfStream;
struct QfTexDictionary;

constexpr int32_t qfPORTABLETEXDICTIONARYID = 0x1B3;
constexpr uint32_t qfCHUNKPORTABLETEXDICTIONARY = 35;
// Stored levels an entry may hold: a chain down to 1 x 1 from the largest
// raster side a 32-bit size can name has fewer.
constexpr int32_t qfPORTABLETEXDICTIONARYMAXLEVELS = 32;

// Reads the body of a type-35 chunk into a new dictionary, or null. The
// current dictionary is the same after the call as before it. A failed
// entry of layout A is left out; when the failure leaves the stream inside
// the entry, reading stops there and the dictionary holds what came before.
// Any failure in layout B answers null with nothing left behind.
QfTexDictionary* QfPortableTexDictionaryRead(QfStream* stream);
