// Reading the image chunk: a struct chunk whose body starts with width,
// height, depth and stride, then the rows at the stored stride, then the
// palette of palettised depths.
#include <climits>
#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_report.h"
#include "graphics/core/streams/stream_words.h"

namespace {

constexpr uint32_t headerBytes = 16;
// Rows and palette stay within what one block of the memory functions and a
// 32-bit stride can describe.
constexpr int64_t largestBlock = INT32_MAX;

struct Header {
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t stride;  // as stored
};

bool Valid(const Header& header) {
    if (header.depth != 4 && header.depth != 8 && header.depth != 32) return false;
    if (header.width <= 0 || header.height <= 0 || header.stride <= 0) return false;
    const int32_t computed = QfImageComputeStride(header.width, header.depth);
    if (computed < 0) return false;
    // A stored row may leave out the padding, never pixels: otherwise a few
    // bytes could describe rows of any width.
    const int64_t pixelBytes = static_cast<int64_t>(header.depth == 32 ? 4 : 1) * header.width;
    if (header.stride < pixelBytes) return false;
    const int64_t larger = computed > header.stride ? computed : header.stride;
    return larger * header.height <= largestBlock;
}

bool ReadExactly(QfStream* stream, uint8_t* buffer, size_t length) {
    return QfStreamRead(stream, buffer, length) == length;
}

bool ReadRows(QfStream* stream, QfImage* image, int32_t stored) {
    const int32_t computed = image->stride;
    if (stored == computed) {
        return ReadExactly(stream, image->pixels, static_cast<size_t>(computed) * image->height);
    }
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = image->pixels + static_cast<size_t>(y) * computed;
        if (computed > stored) {
            if (!ReadExactly(stream, row, static_cast<size_t>(stored))) return false;
            // Defined bytes (index 0) where the file has none.
            std::memset(row + stored, 0, static_cast<size_t>(computed - stored));
        } else {
            if (!ReadExactly(stream, row, static_cast<size_t>(computed))) return false;
            if (!QfStreamSkip(stream, static_cast<size_t>(stored - computed))) return false;
        }
    }
    return true;
}

// Depth 4 keeps one index per byte, and its palette has 16 entries.
bool IndicesFitPalette(const QfImage* image) {
    if (image->depth != 4) return true;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = image->pixels + static_cast<size_t>(y) * image->stride;
        for (int32_t x = 0; x < image->width; ++x) {
            if (row[x] > 15) return false;
        }
    }
    return true;
}

}  // namespace

QfImage* QfImageStreamRead(QfStream* stream) {
    uint32_t length = 0;
    if (!QfStreamFindChunk(stream, qfCHUNKSTRUCT, &length, nullptr)) return nullptr;
    uint8_t bytes[headerBytes];
    if (length < headerBytes) {
        QfStreamReport(qfERRSTREAMREAD, "Image header shorter than 16 bytes");
        return nullptr;
    }
    if (!QfStreamRead32(stream, bytes, headerBytes)) return nullptr;
    const Header header{static_cast<int32_t>(QfReadLittleEndian32(bytes)),
                        static_cast<int32_t>(QfReadLittleEndian32(bytes + 4)),
                        static_cast<int32_t>(QfReadLittleEndian32(bytes + 8)),
                        static_cast<int32_t>(QfReadLittleEndian32(bytes + 12))};
    if (!Valid(header)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRIMAGEDEPTH, "Image chunk %dx%d depth %d stride %d refused",
                                         header.width, header.height, header.depth, header.stride));
        return nullptr;
    }
    // The stored rows must be in the stream before the pixels are sized
    // from the header (a chunk's declared length may lie).
    if (!QfStreamHolds(stream, static_cast<uint64_t>(header.height), static_cast<uint64_t>(header.stride))) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRIMAGEDEPTH, "Image chunk %dx%d: %d rows of %d bytes past the stream's end",
                                         header.width, header.height, header.height, header.stride));
        return nullptr;
    }
    QfImage* image = QfImageCreate(header.width, header.height, header.depth);
    if (!image) return nullptr;
    if (!QfImageAllocatePixels(image) || !ReadRows(stream, image, header.stride) ||
        (image->palette && !ReadExactly(stream, image->palette, (size_t{1} << header.depth) * 4))) {
        QfImageDestroy(image);
        return nullptr;
    }
    if (!IndicesFitPalette(image)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRIMAGEDEPTH, "4-bit image with an index beyond 15"));
        QfImageDestroy(image);
        return nullptr;
    }
    return image;
}
