/*
 * Builds the framework's small pictures in code. The two BMPs go through GreyBmp, which asks a
 * per-pixel function for a grey level and writes it to all three colour bytes. The particle PNG is
 * built pixel by pixel as white with a computed alpha, then written through qfd3d9::WritePng.
 */
#include "tools/framework_content/framework_pictures.h"

#include <cmath>
#include <functional>

#include "platform/d3d9/present/image.h"
#include "tests/graphics/toolkits/bmp_writer.h"

namespace qfcontent {

namespace {

// A size x size 24-bit BMP of grey levels from a function of the pixel
// (x, y from the top left).
std::vector<uint8_t> GreyBmp(int size, const std::function<uint8_t(int, int)>& level) {
    qftest::BmpFile file;
    file.width = size;
    file.height = size;
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(size));
    for (int row = 0; row < size; ++row) {
        // BMP rows go bottom first, so file row 0 is the picture's bottom row, while level still
        // gets y counted from the top.
        const int y = size - 1 - row;
        for (int x = 0; x < size; ++x) {
            const uint8_t v = level(x, y);
            rows[static_cast<size_t>(row)].insert(rows[static_cast<size_t>(row)].end(), {v, v, v});
        }
    }
    file.pixels = qftest::PadRows(rows);
    return qftest::WriteBmp(file);
}

}  // namespace

std::vector<uint8_t> TargetBmp() {
    constexpr int kSize = 32;
    return GreyBmp(kSize, [](int x, int y) -> uint8_t {
        // The centre at 15.5 lies between pixels 15 and 16 of the 32, so the marker is symmetric;
        // pixel (28, 15) gives dx 12.5, dy -0.5, r about 12.51, inside the ring.
        const float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 15.5f;
        const float r = std::sqrt(dx * dx + dy * dy);
        const bool ring = r > 10.5f && r < 13.0f;
        // Each arm is two pixels wide (|dx| < 1 picks x 15 and 16) and runs from r 3 to 9, leaving
        // gaps at the centre and before the ring.
        const bool cross = (std::fabs(dx) < 1.0f || std::fabs(dy) < 1.0f) && r > 3.0f && r < 9.0f;
        return ring || cross ? 255 : 0;
    });
}

std::vector<uint8_t> PointerBmp() {
    constexpr int kSize = 16;
    // An arrow from the top left corner: the wedge below the diagonal and a
    // short tail.
    return GreyBmp(kSize, [](int x, int y) -> uint8_t {
        // Row y of the wedge spans x 0 to min(y, 11 - y / 2): row 0 is one pixel, row 10 spans x 0
        // to 6.
        const bool wedge = x <= y && x + y / 2 < 12 && y < 12;
        // The tail leans right as it goes down: row 8 covers x 4 to 5, and row 14 reaches x 7.
        const bool tail = x >= 4 && x <= 7 && y >= 8 && y < 15 && x - 4 <= (y - 8) / 2 + 1;
        return wedge || tail ? 255 : 0;
    });
}

bool WriteParticlePng(const std::string& path) {
    constexpr UINT kSize = 32;
    qfd3d9::Image image;
    image.width = image.height = kSize;
    image.pixels.resize(kSize * kSize);
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            // Pixel centres map onto -1 to 1: x 0 gives -0.96875 and x 31 gives 0.96875.
            const float dx = (static_cast<float>(x) + 0.5f) / (kSize / 2.0f) - 1.0f;
            const float dy = (static_cast<float>(y) + 0.5f) / (kSize / 2.0f) - 1.0f;
            // The falloff is 1 at the centre and 0 from radius 1 outwards, so the corners are
            // fully clear; squaring it softens the edge, e.g. r 0.5 gives alpha round(63.75) = 64.
            const float falloff = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            const auto alpha = static_cast<D3DCOLOR>(std::lround(255.0f * falloff * falloff));
            // The alpha goes in the top byte with the colour always white.
            image.pixels[y * kSize + x] = alpha << 24 | 0x00FFFFFFu;
        }
    }
    return qfd3d9::WritePng(image, path, true);
}

}  // namespace qfcontent
