#pragma once
// The BMP image file reader, registered with the image formats under "bmp".
// Errors are recorded with plug-in id 0x19D. 16-bit pixels are 5-5-5 unless
// bit fields say 5-6-5; bit fields of other layouts are refused. Palette
// entries a file does not give are the grey ramp (image_file_palette.h).
#include <cstdint>

struct QfImage;
struct QfStream;

constexpr int32_t qfBMPREADERID = 0x19D;

// Opens the path as a file stream and reads it; null on failure.
QfImage* QfImageReadBmp(const char* path);
// Reads a BMP from the stream's position (the stream stays open); null on
// failure with nothing left allocated.
QfImage* QfImageReadBmpStream(QfStream* stream);

// Converts one file row of width pixels at the bit count into an image row
// of the depth (1, 4 -> 4; 8 -> 8; 15, 16, 24, 32 -> 32). Answers 1, or 0
// with 0x80000008 for a pair without a converter (nothing written).
int32_t QfBmpConvertRow(uint8_t* destination, const uint8_t* source, int32_t width,
                        int32_t bitCount, int32_t depth);
