#pragma once
// Test helper: writes BMP files byte by byte from a small description, so
// every header field can be set to what a test needs (also wrong values).
#include <cstdint>
#include <vector>

namespace qftest {

struct BmpFile {
    uint32_t headerSize = 40;
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    std::vector<uint32_t> palette;  // 0xRRGGBB, written blue, green, red[, 0]
    std::vector<uint32_t> masks;    // colour masks written after a 40-byte header
    std::vector<uint8_t> pixels;    // the pixel data as stored in the file
    int64_t pixelOffset = -1;       // -1: right after the palette
};

inline void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline std::vector<uint8_t> WriteBmp(const BmpFile& f) {
    std::vector<uint8_t> out{'B', 'M'};
    const uint32_t entry = f.headerSize == 12 ? 3 : 4;
    const uint32_t natural = 14 + f.headerSize + static_cast<uint32_t>(f.masks.size()) * 4 +
                             static_cast<uint32_t>(f.palette.size()) * entry;
    const uint32_t offset = f.pixelOffset < 0 ? natural : static_cast<uint32_t>(f.pixelOffset);
    PutLe(out, offset + static_cast<uint32_t>(f.pixels.size()), 4);
    PutLe(out, 0, 4);
    PutLe(out, offset, 4);
    PutLe(out, f.headerSize, 4);
    if (f.headerSize == 12) {
        PutLe(out, static_cast<uint32_t>(f.width), 2);
        PutLe(out, static_cast<uint32_t>(f.height), 2);
        PutLe(out, 1, 2);
        PutLe(out, f.bitCount, 2);
    } else {
        const size_t start = out.size() - 4;
        PutLe(out, static_cast<uint32_t>(f.width), 4);
        PutLe(out, static_cast<uint32_t>(f.height), 4);
        PutLe(out, 1, 2);
        PutLe(out, f.bitCount, 2);
        PutLe(out, f.compression, 4);
        PutLe(out, static_cast<uint32_t>(f.pixels.size()), 4);
        PutLe(out, 2835, 4);
        PutLe(out, 2835, 4);
        PutLe(out, f.coloursUsed, 4);
        PutLe(out, 0, 4);
        while (out.size() < start + f.headerSize) out.push_back(0);
    }
    for (uint32_t m : f.masks) PutLe(out, m, 4);
    for (uint32_t c : f.palette) {
        PutLe(out, c & 0xFF, 1);
        PutLe(out, (c >> 8) & 0xFF, 1);
        PutLe(out, (c >> 16) & 0xFF, 1);
        if (entry == 4) PutLe(out, 0, 1);
    }
    while (out.size() < offset) out.push_back(0);
    out.insert(out.end(), f.pixels.begin(), f.pixels.end());
    return out;
}

// Pads each row of bytes to a multiple of four, rows given bottom first.
inline std::vector<uint8_t> PadRows(const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint8_t> out;
    for (const auto& row : rows) {
        out.insert(out.end(), row.begin(), row.end());
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

// A plain 24-bit picture of the size with pixel (x, y-from-bottom) =
// (x, y, x ^ y), the shape the benchmark and the fuzz seeds use.
inline BmpFile Gradient24(int32_t width, int32_t height) {
    BmpFile f;
    f.width = width;
    f.height = height;
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            rows[y].push_back(static_cast<uint8_t>(x ^ y));
            rows[y].push_back(static_cast<uint8_t>(y));
            rows[y].push_back(static_cast<uint8_t>(x));
        }
    }
    f.pixels = PadRows(rows);
    return f;
}

}  // namespace qftest
