#pragma once
// The PNG image file reader, registered with the image formats under "png".
// Decoding is done by libpng, fed through the engine's memory functions and
// binary stream. Errors are recorded with plug-in id 0x10D.
#include <png.h>

#include <cstdint>

struct QfImage;
struct QfStream;

constexpr int32_t qfPNGREADERID = 0x10D;

// Opens the path as a file stream and reads it; null on failure.
QfImage* QfImageReadPng(const char* path);
// Reads a PNG from the stream's position (the stream stays open); null on
// failure with nothing left allocated.
QfImage* QfImageReadPngStream(QfStream* stream);

// libpng's memory and input callbacks.
png_voidp QfPngMalloc(png_structp png, png_alloc_size_t size);
void QfPngFree(png_structp png, png_voidp block);
// Reads length bytes from the engine stream kept as libpng's I/O pointer;
// raises a libpng error when there is no stream or it runs short.
void QfPngReadData(png_structp png, png_bytep buffer, size_t length);
