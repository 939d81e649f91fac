#pragma once
// Sizes the image file readers accept. A file states its picture's size
// before any pixel arrives: larger pictures are refused before anything is
// allocated, so a few header bytes can never ask for gigabytes.
#include <cstdint>

constexpr int32_t qfIMAGEFILEMAXSIDE = 16384;
constexpr int64_t qfIMAGEFILEMAXPIXELS = int64_t{1} << 26;  // 256 MiB at 32 bits
// Deflate's best packing: no compressed picture holds more than this many
// bytes of rows for each byte of its file.
constexpr int64_t qfDEFLATEMAXRATIO = 1032;

// 1 when a width and height read from a file are inside the limits above.
inline int32_t QfImageFileSizeAccepted(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= qfIMAGEFILEMAXSIDE &&
           height <= qfIMAGEFILEMAXSIDE && width * height <= qfIMAGEFILEMAXPIXELS;
}
