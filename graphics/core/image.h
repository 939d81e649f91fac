#pragma once
// Images: pictures in system memory (depth 4 or 8 palettised, one index per
// byte, or 32 with red, green, blue, alpha bytes), the form file readers
// produce and the driver converts to and from rasters.
#include <cstdint>

enum : uint32_t {
    qfIMAGEOWNSPIXELS = 0x1,
    qfIMAGEGAMMACORRECTED = 0x2,  // gamma has been applied
};

struct QfImage {
    uint32_t flags;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t stride;
    uint8_t* pixels;
    uint8_t* palette;  // 4 bytes per entry: red, green, blue, alpha
};
