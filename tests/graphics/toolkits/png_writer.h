#pragma once
// Test helper: writes PNG files into memory with libpng's writer, rows given
// in libpng's packed form (samples of 16 bits high byte first).
#include <png.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qftest {

struct PngFile {
    uint32_t width = 1;
    uint32_t height = 1;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> transparency;  // palette alphas (tRNS)
    bool greyTransparency = false;      // a tRNS chunk on a grey picture (grey 0)
    std::vector<std::vector<uint8_t>> rows;
};

namespace detail {
inline void AppendBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
inline void NoFlush(png_structp) {}

// libpng jumps back here on error; no local changes after setjmp.
inline bool Encode(png_structp png, png_infop info, const PngFile* f, std::vector<uint8_t>* out,
                   std::vector<png_bytep>* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, f->width, f->height, f->bitDepth, f->colourType,
                 f->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!f->palette.empty()) {
        png_set_PLTE(png, info, f->palette.data(), static_cast<int>(f->palette.size()));
    }
    png_color_16 grey{};
    if (!f->transparency.empty()) {
        png_set_tRNS(png, info, f->transparency.data(), static_cast<int>(f->transparency.size()),
                     nullptr);
    } else if (f->greyTransparency) {
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    png_write_info(png, info);
    for (const auto& row : f->rows) rows->push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, rows->data());
    png_write_end(png, nullptr);
    return true;
}
}  // namespace detail

inline std::vector<uint8_t> WritePng(const PngFile& f) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    const bool written = info && detail::Encode(png, info, &f, &out, &rows);
    png_destroy_write_struct(&png, &info);
    if (!written) out.clear();
    return out;
}

// An RGBA picture of the size with pixel (x, y) = (x, y, x ^ y, 255 - x).
inline PngFile GradientRgba(uint32_t width, uint32_t height) {
    PngFile f;
    f.width = width;
    f.height = height;
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        for (uint32_t x = 0; x < width; ++x) {
            row.insert(row.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                   static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(255 - x)});
        }
        f.rows.push_back(row);
    }
    return f;
}

// One small picture of every colour type at every bit depth the format
// allows, named "<type>_<depth>": the seeds of the PNG fuzz targets. Samples
// run through their whole range so every bit of a row is used.
inline std::vector<std::pair<std::string, PngFile>> EveryColourTypeAndDepth() {
    struct Kind {
        const char* name;
        int type;
        int channels;
        std::vector<int> depths;
    };
    const Kind kinds[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, 1, {1, 2, 4, 8, 16}},
        {"rgb", PNG_COLOR_TYPE_RGB, 3, {8, 16}},
        {"palette", PNG_COLOR_TYPE_PALETTE, 1, {1, 2, 4, 8}},
        {"grey_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2, {8, 16}},
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 4, {8, 16}},
    };
    std::vector<std::pair<std::string, PngFile>> files;
    for (const Kind& kind : kinds) {
        for (int depth : kind.depths) {
            PngFile f;
            f.width = 5;
            f.height = 3;
            f.bitDepth = depth;
            f.colourType = kind.type;
            if (kind.type == PNG_COLOR_TYPE_PALETTE) {
                for (int i = 0; i < (1 << depth); ++i) {
                    f.palette.push_back(png_color{uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 5)});
                }
                f.transparency = {0, 128};
            }
            const size_t rowBytes = (size_t{5} * kind.channels * depth + 7) / 8;
            for (uint32_t y = 0; y < f.height; ++y) {
                std::vector<uint8_t> row;
                for (size_t i = 0; i < rowBytes; ++i) row.push_back(static_cast<uint8_t>(i * 53 + y * 29));
                if (kind.type == PNG_COLOR_TYPE_PALETTE && depth == 8) {
                    for (uint8_t& index : row) index = static_cast<uint8_t>(index % 200);
                }
                f.rows.push_back(row);
            }
            files.emplace_back(std::string(kind.name) + "_" + std::to_string(depth), f);
        }
    }
    return files;
}

// PNG chunks written by hand, for files libpng's writer will not make: a
// declared length other than the body's, checksums right or wrong.
inline uint32_t PngCrc(const uint8_t* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}
inline void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void AppendPngChunk(std::vector<uint8_t>& out, const char* type,
                           const std::vector<uint8_t>& body, uint32_t declared) {
    PutBe32(out, declared);
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    PutBe32(out, PngCrc(out.data() + start, out.size() - start));
}
// Signature and the header chunk of a 1x1 8-bit grey picture.
inline std::vector<uint8_t> PngStartGrey1x1() {
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBe32(header, 1);
    PutBe32(header, 1);
    header.insert(header.end(), {8, 0, 0, 0, 0});
    AppendPngChunk(out, "IHDR", header, 13);
    return out;
}

// Signature and header of an 8-bit RGBA picture of the size, then an IDAT
// chunk of a few bytes: a file of about 50 bytes whose header alone would ask
// for width x height x 4 bytes of pixels.
inline std::vector<uint8_t> PngHeaderPromising(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBe32(header, width);
    PutBe32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    AppendPngChunk(out, "IHDR", header, 13);
    AppendPngChunk(out, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00}, 5);
    return out;
}

// A file of a few dozen bytes whose ancillary chunk of the type declares a
// gigabyte and holds three bytes.
inline std::vector<uint8_t> PngWithOversizedChunk(const char* type) {
    std::vector<uint8_t> out = PngStartGrey1x1();
    AppendPngChunk(out, type, {'a', 0, 'b'}, 0x3FFFFFFF);
    return out;
}

}  // namespace qftest
