// platform/d3d9/present/ holds presenting, present parameters, swap chains and
// the frame images.
//
// A 32-bit ARGB picture in memory, and its PNG form. Frames presented by the
// stand-in and surfaces read back in tests come as images.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/d3d9_enums.h"

namespace qfd3d9 {

struct Image {
    UINT width = 0;
    UINT height = 0;
    std::vector<D3DCOLOR> pixels;  // row by row, top first

    D3DCOLOR at(UINT x, UINT y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Encodes RGBA (alpha kept) or RGB (alpha dropped) PNG into `bytes`
// (replacing them) with a fast compression; the bytes depend on the pixels
// alone. False for an empty picture or one whose pixels do not fill it,
// with `bytes` empty.
bool EncodePng(const Image& image, bool keepAlpha, std::vector<unsigned char>* bytes);
// Writes the bytes as the file `path`, replacing it. False when the file
// cannot be opened, written or closed (a full disk), with the system's
// reason in `reason` when given; a file begun is removed.
bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes, std::string* reason);
// Encodes and writes; false on failure, with the reason when asked.
bool WritePng(const Image& image, const std::string& path, bool keepAlpha = false, std::string* reason = nullptr);
// Reads a PNG into ARGB. False on failure, `image` untouched.
bool ReadPng(const std::string& path, Image* image);
// Reads a PNG held in memory, likewise.
bool ReadPngMemory(const void* data, std::size_t size, Image* image);

}  // namespace qfd3d9
