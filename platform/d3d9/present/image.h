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

// Writes RGBA (alpha kept) or RGB (alpha dropped) PNG. False on failure.
bool WritePng(const Image& image, const std::string& path, bool keepAlpha = false);
// Reads a PNG into ARGB. False on failure, `image` untouched.
bool ReadPng(const std::string& path, Image* image);
// Reads a PNG held in memory, likewise.
bool ReadPngMemory(const void* data, std::size_t size, Image* image);

}  // namespace qfd3d9
