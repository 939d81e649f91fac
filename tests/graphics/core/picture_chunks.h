#pragma once
// Writers of the picture chunks the engine reads but never writes: image
// chunks, hand-made texture chunks (for malformed variants) and portable
// texture dictionary bodies. Tests, fuzz seeds and benchmarks share them.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/images/image.h"
#include "tests/graphics/core/chunk_bytes.h"

namespace qftest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutChunkHeader(Bytes& out, uint32_t type, size_t length, uint32_t version = 0x37002) {
    Put32(out, type);
    Put32(out, static_cast<uint32_t>(length));
    Put32(out, QfChunkStampEncode(version, 0x16));
}

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// An image as stored: header fields, rows at the stored stride, palette.
struct StoredImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 32;
    int32_t stride = 0;  // stored stride
    Bytes rows;          // height * stride bytes
    Bytes palette;       // (1 << depth) * 4 bytes for depths 4 and 8
};

// Rows filled with a pattern of the position; a grey-ramp palette.
inline StoredImage MakeStoredImage(int32_t width, int32_t height, int32_t depth, int32_t stride = 0) {
    StoredImage image;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.stride = stride ? stride : QfImageComputeStride(width, depth);
    image.rows.resize(static_cast<size_t>(image.stride) * static_cast<size_t>(height));
    for (size_t i = 0; i < image.rows.size(); ++i) {
        image.rows[i] = static_cast<uint8_t>(depth == 4 ? (i * 7) % 16 : (i * 37 + 11) & 0xFF);
    }
    if (depth == 4 || depth == 8) {
        const int32_t entries = 1 << depth;
        for (int32_t i = 0; i < entries; ++i) {
            const auto level = static_cast<uint8_t>(i * 255 / (entries - 1));
            image.palette.insert(image.palette.end(), {level, static_cast<uint8_t>(255 - level), 64, 255});
        }
    }
    return image;
}

// The image chunk (type 0x18): a 16-byte struct, then rows and palette.
inline Bytes ImageChunk(const StoredImage& image, uint32_t version = 0x37002) {
    Bytes out;
    PutChunkHeader(out, qfCHUNKIMAGE, 12 + 16 + image.rows.size() + image.palette.size(), version);
    PutChunkHeader(out, qfCHUNKSTRUCT, 16, version);
    Put32(out, static_cast<uint32_t>(image.width));
    Put32(out, static_cast<uint32_t>(image.height));
    Put32(out, static_cast<uint32_t>(image.depth));
    Put32(out, static_cast<uint32_t>(image.stride));
    Append(out, image.rows);
    Append(out, image.palette);
    return out;
}

// The body of an image chunk alone (what the image reader expects).
inline Bytes ImageChunkBody(const StoredImage& image) {
    Bytes chunk = ImageChunk(image);
    return Bytes(chunk.begin() + 12, chunk.end());
}

inline Bytes StringChunk(const std::string& text) {
    Bytes out;
    const size_t body = (text.size() + 1 + 3) & ~size_t{3};
    PutChunkHeader(out, qfCHUNKSTRING, body);
    out.insert(out.end(), text.begin(), text.end());
    out.resize(out.size() + body - text.size(), 0);
    return out;
}

// A texture chunk (type 6) with an empty extension chunk; extraWords pad the
// struct body beyond its one word.
inline Bytes TextureChunk(uint32_t word, const std::string& name, const std::string& mask,
                          uint32_t structVersion = 0x37002, int extraWords = 0) {
    Bytes body;
    PutChunkHeader(body, qfCHUNKSTRUCT, 4 + 4 * static_cast<size_t>(extraWords), structVersion);
    Put32(body, word);
    for (int i = 0; i < extraWords; ++i) Put32(body, 0xDEADBEEF);
    Append(body, StringChunk(name));
    Append(body, StringChunk(mask));
    PutChunkHeader(body, qfCHUNKEXTENSION, 0);
    Bytes out;
    PutChunkHeader(out, qfCHUNKTEXTURE, body.size());
    Append(out, body);
    return out;
}

// Portable texture dictionary entries and body (type 35's body).
inline Bytes PortableEntryA(const std::string& name, const std::string& mask, uint32_t word,
                            const std::vector<StoredImage>& levels, int32_t storedCount = INT32_MIN) {
    Bytes out;
    for (const std::string* text : {&name, &mask}) {
        Bytes field(32, 0);
        for (size_t i = 0; i < text->size() && i < 32; ++i) field[i] = static_cast<uint8_t>((*text)[i]);
        Append(out, field);
    }
    Put32(out, static_cast<uint32_t>(storedCount != INT32_MIN ? storedCount : static_cast<int32_t>(levels.size())));
    Put32(out, word);
    for (const StoredImage& level : levels) Append(out, ImageChunk(level));
    return out;
}

inline Bytes PortableEntryB(const std::vector<StoredImage>& levels, const Bytes& textureChunk) {
    Bytes out;
    Put32(out, static_cast<uint32_t>(levels.size()));
    for (const StoredImage& level : levels) Append(out, ImageChunk(level));
    Append(out, textureChunk);
    return out;
}

inline Bytes PortableDictionary(uint32_t count, uint32_t layout, const std::vector<Bytes>& entries) {
    Bytes out;
    Put16(out, count);
    Put16(out, layout);
    for (const Bytes& entry : entries) Append(out, entry);
    return out;
}

// A mip chain stored from width x height down to 1 x 1.
inline std::vector<StoredImage> MipChain(int32_t width, int32_t height, int32_t depth, int32_t levels) {
    std::vector<StoredImage> chain;
    for (int32_t j = 0; j < levels; ++j) {
        chain.push_back(MakeStoredImage(width >> j > 0 ? width >> j : 1, height >> j > 0 ? height >> j : 1, depth));
    }
    return chain;
}

}  // namespace qftest
