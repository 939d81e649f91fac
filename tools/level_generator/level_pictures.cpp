#include "tools/level_generator/level_pictures.h"

#include "tests/graphics/toolkits/bmp_writer.h"

namespace qflevel {

namespace {

// A fixed hash of a cell: grain that looks random and repeats with the tile.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ salt * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

// The colour a of weight w in 0..256 mixed with b, then darkened by shade
// (256 = unchanged).
uint32_t Mix(uint32_t a, uint32_t b, uint32_t w, uint32_t shade) {
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t ca = a >> (8 * c) & 0xFF, cb = b >> (8 * c) & 0xFF;
        const uint32_t mixed = (ca * w + cb * (256 - w)) / 256;
        out |= (mixed * shade / 256 > 255 ? 255 : mixed * shade / 256) << (8 * c);
    }
    return out;
}

}  // namespace

uint32_t PicturePixel(const MaterialSpec& m, int x, int y) {
    const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const uint32_t grain = 232 + Hash(ux, uy, 1) % 24;  // fine noise on every pattern
    switch (m.pattern) {
        case Pattern::tiles: {
            // 4 x 4 tiles with a joint of the second colour.
            const bool joint = x % 16 == 0 || y % 16 == 0;
            const uint32_t tone = 224 + Hash(ux / 16, uy / 16, 2) % 32;
            return joint ? Mix(m.other, m.other, 256, grain) : Mix(m.colour, m.colour, 256, tone * grain / 256);
        }
        case Pattern::bricks: {
            // Rows of 8 pixels, bricks of 16 offset by half on odd rows.
            const int row = y / 8;
            const int shifted = x + (row % 2 ? 8 : 0);
            const bool mortar = y % 8 == 0 || shifted % 16 == 0;
            const uint32_t tone = 200 + Hash(static_cast<uint32_t>(shifted / 16) % 4, static_cast<uint32_t>(row), 3) % 56;
            return mortar ? Mix(m.other, m.other, 256, grain) : Mix(m.colour, m.colour, 256, tone * grain / 256);
        }
        case Pattern::planks: {
            // Planks of 8 pixels along x with grain lines along them.
            const bool gap = y % 8 == 0;
            const uint32_t stripe = Hash(uy, 0, 4) % 64;
            return gap ? Mix(m.other, m.other, 256, grain) : Mix(m.colour, m.other, 192 + stripe, grain);
        }
        case Pattern::plates: {
            // Metal plates of 32 with rivets at their corners.
            const int px = x % 32, py = y % 32;
            const bool seam = px == 0 || py == 0;
            const bool rivet = (px == 3 || px == 28) && (py == 3 || py == 28);
            if (seam || rivet) return Mix(m.other, m.other, 256, grain);
            return Mix(m.colour, m.other, 240, grain);
        }
        case Pattern::grass: {
            const uint32_t blade = Hash(ux, uy, 5) % 256;
            return Mix(m.colour, m.other, blade, grain);
        }
        case Pattern::stripes: {
            // Diagonal bands of 8 pixels (a warning marking).
            const bool band = ((x + y) / 8) % 2 == 0;
            return band ? Mix(m.colour, m.colour, 256, grain) : Mix(m.other, m.other, 256, grain);
        }
    }
    return m.colour;
}

std::vector<uint8_t> PictureBmp(const MaterialSpec& material) {
    qftest::BmpFile file;
    file.width = kPictureSize;
    file.height = kPictureSize;
    std::vector<std::vector<uint8_t>> rows(kPictureSize);
    for (int row = 0; row < kPictureSize; ++row) {
        // BMP rows go bottom first.
        const int y = kPictureSize - 1 - row;
        for (int x = 0; x < kPictureSize; ++x) {
            const uint32_t rgb = PicturePixel(material, x, y);
            rows[static_cast<size_t>(row)].push_back(static_cast<uint8_t>(rgb));
            rows[static_cast<size_t>(row)].push_back(static_cast<uint8_t>(rgb >> 8));
            rows[static_cast<size_t>(row)].push_back(static_cast<uint8_t>(rgb >> 16));
        }
    }
    file.pixels = qftest::PadRows(rows);
    return qftest::WriteBmp(file);
}

}  // namespace qflevel
