#pragma once
// The PNG image file reader, registered with the image formats under "png".
// Decoding is done by libpng, fed through the engine's memory functions and
// binary stream. Errors are recorded with plug-in id 0x10D; a failed read
// records why: 0x80000016 for a null argument or a picture past the size
// limits, 0x80000013 when memory runs out, 0x80000009 for data that is not
// a valid PNG; a stream that runs short has recorded its own end-of-stream
// error, which stays (the first error recorded is kept). Palette entries a
// file does not give are the grey ramp (image_file_palette.h).
#include <png.h>

#include <cstdint>

struct QfImage;
struct QfStream;

constexpr int32_t qfPNGREADERID = 0x10D;
// libpng's own limit on one ancillary chunk, set explicitly, and the largest
// block QfPngMalloc hands libpng (the chunk plus libpng's small margins; rows
// of the widest accepted picture are far below it).
constexpr png_alloc_size_t qfPNGLARGESTCHUNK = 8000000;
constexpr png_alloc_size_t qfPNGLARGESTBLOCK = qfPNGLARGESTCHUNK + 4096;

// Opens the path as a file stream and reads it; null on failure.
QfImage* QfImageReadPng(const char* path);
// Reads a PNG from the stream's position (the stream stays open); null on
// failure with nothing left allocated.
QfImage* QfImageReadPngStream(QfStream* stream);

// libpng's memory and input callbacks. QfPngMalloc refuses blocks above
// qfPNGLARGESTBLOCK (libpng then skips the chunk or fails the read).
png_voidp QfPngMalloc(png_structp png, png_alloc_size_t size);
void QfPngFree(png_structp png, png_voidp block);
// Reads length bytes from the engine stream kept as libpng's I/O pointer;
// raises a libpng error when there is no stream or it runs short.
void QfPngReadData(png_structp png, png_bytep buffer, size_t length);
