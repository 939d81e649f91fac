// platform/d3d9/resources/ holds buffers, surfaces, textures, reference-
// counted objects and formats.
//
// What the stand-in knows of each pixel format: its size, what it holds, and
// how one pixel converts to and from 32-bit ARGB.
#pragma once

#include "platform/d3d9/d3d9_enums.h"
#include "platform/d3d9/d3d9_formats.h"

namespace qfd3d9 {

// Row routines of a colour format: whole spans at a time, so that clears,
// copies, presentation and mip generation never convert pixel by pixel
// through a switch.
struct PixelSpan {
    void (*unpack)(const BYTE* src, D3DCOLOR* dst, UINT count);  // to ARGB
    void (*pack)(const D3DCOLOR* src, BYTE* dst, UINT count);    // from ARGB
    void (*fill)(BYTE* dst, UINT count, D3DCOLOR argb);
};

struct PixelFormatInfo {
    D3DFORMAT format;
    int bitsPerPixel;   // bits per pixel; for block formats, per block of 4 x 4
    bool block;         // stored in 4 x 4 blocks (DXT)
    bool color;         // has a pixel codec (ReadPixel/WritePixel)
    bool alpha;         // carries alpha
    int depthBits;      // > 0 for depth formats
    int stencilBits;
    bool lockableDepth;  // a depth format the CPU may lock
    PixelSpan span;      // colour formats only (null routines otherwise)
};

// Null for formats the stand-in cannot store.
const PixelFormatInfo* FindPixelFormat(D3DFORMAT format);

bool IsDepthFormat(D3DFORMAT format);
// Bytes from one row of pixels (or of blocks) to the next, and the number of
// such rows.
UINT FormatRowPitch(D3DFORMAT format, UINT width);
UINT FormatRowCount(D3DFORMAT format, UINT height);
UINT FormatBytesPerPixel(D3DFORMAT format);

// One pixel to ARGB (formats without alpha answer 0xFF) and back. Channels
// narrower than 8 bits are widened by repeating their high bits, so a pixel
// survives the round trip unchanged. L8 reads as grey; P8 reads its index in
// every channel (palettes live on the device).
D3DCOLOR ReadPixel(D3DFORMAT format, const BYTE* pixel);
void WritePixel(D3DFORMAT format, BYTE* pixel, D3DCOLOR argb);

// Depth and stencil of one depth-format pixel; depth in 0..1.
float ReadDepth(D3DFORMAT format, const BYTE* pixel);
DWORD ReadStencil(D3DFORMAT format, const BYTE* pixel);
void WriteDepthStencil(D3DFORMAT format, BYTE* pixel, bool writeDepth, float depth,
                       bool writeStencil, DWORD stencil);

}  // namespace qfd3d9
