/*
 * Turns a BMP file into a QfImage. ReadHeader checks the file and info headers, 12-byte core or 40
 * bytes and longer, plus any colour masks, before anything is allocated. ReadBody then creates a
 * zeroed image with a grey-ramp palette, reads the palette and skips to the pixel offset. It fills
 * one scratch row at a time, plain or RLE8, and QfBmpConvertRow turns each into an image row,
 * placing file rows bottom-up. Failures record an error under the reader's id and return null,
 * destroying whatever image was made. QfImageReadBmp wraps the stream reader with opening and
 * closing a file stream.
 */
#include "graphics/toolkits/bmp_reader.h"

#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/memory_hints.h"
#include "graphics/core/streams/stream.h"
#include "graphics/toolkits/image_file_limits.h"
#include "graphics/toolkits/image_file_palette.h"

namespace {

// kHeaderAreaSize caps the info header that can be held; kBitFields is the compression value
// meaning colour masks; kMasksInHeader is 40 plus the 12 mask bytes.
constexpr uint32_t kRowHint = QfMemoryHint(qfMEMHINTTEMPORARY, qfBMPREADERID);
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kWindowsHeaderSize = 40;
constexpr uint32_t kHeaderAreaSize = 1024;
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kMasksInHeader = 52;  // headers this long hold the colour masks

// Little-endian reads, as BMP fields are stored.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Dword(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Refuse(uint32_t code) { QfErrorRecord(qfBMPREADERID, code); }

// A short read counts as failure, so truncated files end the read instead of leaving partial data.
bool ReadExactly(QfStream* stream, void* buffer, size_t length) {
    return QfStreamRead(stream, buffer, length) == length;
}

struct BmpHeader {
    uint32_t size;  // of the info header
    uint32_t pixelOffset;
    int32_t width;
    int32_t height;
    int32_t bitCount;
    uint32_t compression;
    int32_t colours;
    // Also 16 for 5-6-5 when the masks say so.
    int32_t rowFormat;  // the converter's bit count: 15 for 5-5-5 words
    // Counted by ReadBody when it works out how far the stream has moved.
    uint32_t masksRead; // mask bytes read after a 40-byte header
};

// Image depth for each file bit count: 1 and 4 become 4-bit indices, 8 stays 8, and 15 and up
// become 32-bit colour, the pairs QfBmpConvertRow serves.
int32_t DepthOf(int32_t bitCount) {
    if (bitCount == 1 || bitCount == 4) return 4;
    return bitCount == 8 ? 8 : 32;
}

bool HasConverter(int32_t bitCount) {
    switch (bitCount) {
        case 1: case 4: case 8: case 15: case 16: case 24: case 32: return true;
        default: return false;
    }
}

// 16-bit words without colour masks are 5-5-5 by the format's definition.
// With bit fields (16 and 32 bits) the masks decide: the 5-5-5, 5-6-5 and
// 8-8-8 layouts the converters serve are read, any other is refused rather
// than decoded into wrong colours. The masks follow a 40-byte header and sit
// inside longer ones.
bool ReadColourMasks(QfStream* stream, const uint8_t* area, BmpHeader* header) {
    // A 16-bit count defaults to format 15, 5-5-5. Core headers, other compressions and other bit
    // counts need no masks.
    header->rowFormat = header->bitCount == 16 ? 15 : header->bitCount;
    header->masksRead = 0;
    if (header->size == kCoreHeaderSize || header->compression != kBitFields ||
        (header->bitCount != 16 && header->bitCount != 32)) {
        return true;
    }
    uint8_t masks[12];
    if (header->size >= kMasksInHeader) {
        std::memcpy(masks, area + 40, sizeof masks);
    } else {
        // With a 40-byte header the masks follow it in the stream; masksRead = 12 then moves
        // ReadBody's expected pixel offset 12 bytes on.
        if (!ReadExactly(stream, masks, sizeof masks)) return false;
        header->masksRead = sizeof masks;
    }
    const uint32_t red = Dword(masks);
    const uint32_t green = Dword(masks + 4);
    const uint32_t blue = Dword(masks + 8);
    if (header->bitCount == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F) {
        header->rowFormat = 16;
    } else if (header->bitCount == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F) {
        header->rowFormat = 15;
    } else if (!(header->bitCount == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF)) {
        Refuse(qfERRIMAGEDEPTHOPERATION);
        return false;
    }
    return true;
}

// File header and info header, checked before anything is allocated.
bool ReadHeader(QfStream* stream, BmpHeader* header) {
    // Holds the 14-byte file header plus the info header's 4-byte size field; the first two bytes
    // must be the signature "BM", and a wrong signature fails without recording an error.
    uint8_t start[kFileHeaderSize + 4];
    if (!ReadExactly(stream, start, 4) || start[0] != 0x42 || start[1] != 0x4D) return false;
    if (!ReadExactly(stream, start + 4, sizeof start - 4)) return false;
    // Pixel offset sits at byte 10 of the file header, the info header's size at byte 14.
    header->pixelOffset = Dword(start + 10);
    header->size = Dword(start + 14);
    // The info header is read into its own area: sizes that cannot hold the
    // fields used, or that pass the area, are refused.
    if ((header->size != kCoreHeaderSize && header->size < kWindowsHeaderSize) ||
        header->size > kHeaderAreaSize) {
        Refuse(qfERRIMAGEDEPTHOPERATION);
        return false;
    }
    uint8_t area[kHeaderAreaSize];
    // The size field is already in start, so the rest is read to area + 4; offsets into area then
    // match offsets within the info header.
    if (!ReadExactly(stream, area + 4, header->size - 4)) return false;
    header->compression = 0;
    if (header->size == kCoreHeaderSize) {
        // Core headers hold 16-bit signed dimensions and the bit count at offset 10; longer
        // headers hold 32-bit dimensions, the bit count at 14 and compression at 16.
        header->width = static_cast<int16_t>(Word(area + 4));
        header->height = static_cast<int16_t>(Word(area + 6));
        header->bitCount = Word(area + 10);
    } else {
        header->width = static_cast<int32_t>(Dword(area + 4));
        header->height = static_cast<int32_t>(Dword(area + 8));
        header->bitCount = Word(area + 14);
        header->compression = Dword(area + 16);
        // Compression 2 (RLE4) is refused.
        if (header->compression == 2) {
            Refuse(qfERRIMAGEDEPTHOPERATION);
            return false;
        }
    }
    // Top-down rows (negative height) and empty or oversized pictures are
    // outside what this reader places.
    if (!QfImageFileSizeAccepted(header->width, header->height)) {
        Refuse(qfERRBADARGUMENT);
        return false;
    }
    // Refused before the image exists, so no unconverted rows are returned.
    if (!HasConverter(header->bitCount)) {
        Refuse(qfERRIMAGEDEPTH);
        return false;
    }
    if (!ReadColourMasks(stream, area, header)) return false;
    header->colours = 0;
    // Palette size defaults to all entries (256 for 8 bits). A used-colour count at offset 32 from
    // 1 to that total replaces it. With 8 bits or fewer, only 12-byte and 40-byte headers are
    // accepted.
    if (header->bitCount <= 8) {
        const int32_t all = 1 << header->bitCount;
        header->colours = all;
        if (header->size != kCoreHeaderSize) {
            const uint32_t used = Dword(area + 32);
            if (used >= 1 && used <= static_cast<uint32_t>(all)) header->colours = static_cast<int32_t>(used);
            if (header->size != kWindowsHeaderSize) {
                Refuse(qfERRIMAGEDEPTHOPERATION);
                return false;
            }
        }
    }
    return true;
}

// Entries are 3 bytes in core files and 4 otherwise, stored blue, green, red; each becomes red,
// green, blue with alpha 255. Entries past header.colours keep the grey ramp.
bool ReadPalette(QfStream* stream, const BmpHeader& header, QfImage* image) {
    const uint32_t entrySize = header.size == kCoreHeaderSize ? 3 : 4;
    uint8_t palette[256 * 4];
    if (!ReadExactly(stream, palette, header.colours * entrySize)) return false;
    for (int32_t i = 0; i < header.colours; ++i) {
        const uint8_t* in = palette + i * entrySize;
        uint8_t* out = image->palette + i * 4;
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
    }
    return true;
}

// BMP rows run bottom-up: with height 4, file row 0 lands in image row 3.
uint8_t* Row(QfImage* image, int32_t fileRow) {
    return image->pixels + static_cast<size_t>(image->height - 1 - fileRow) * image->stride;
}

bool ReadPlainRows(QfStream* stream, const BmpHeader& header, QfImage* image, uint8_t* row) {
    // Bits per row are rounded up to bytes, then to a multiple of 4; 3 pixels at 24 bits take 9
    // bytes, read as 12.
    const size_t fileRow = ((static_cast<size_t>(header.bitCount) * header.width + 7) / 8 + 3) & ~size_t{3};
    for (int32_t i = 0; i < header.height; ++i) {
        if (!ReadExactly(stream, row, fileRow)) return false;
        QfBmpConvertRow(Row(image, i), row, header.width, header.rowFormat, image->depth);
    }
    return true;
}

// Runs and literals are cut at the row's end; rows past the picture's last
// are never written.
bool ReadRle8Rows(QfStream* stream, const BmpHeader& header, QfImage* image, uint8_t* row) {
    const int32_t width = header.width;
    for (int32_t r = 0; r < header.height; ++r) {
        std::memset(row, 0, static_cast<size_t>(width));
        int32_t x = 0;
        bool rowEnded = false;
        bool pictureEnded = false;
        while (!rowEnded) {
            uint8_t pair[2];
            if (!ReadExactly(stream, pair, 2)) return false;
            if (pair[0] > 0) {
                for (int32_t n = 0; n < pair[0] && x < width; ++n) row[x++] = pair[1];
                continue;
            }
            switch (pair[1]) {
                case 0: rowEnded = true; break;
                case 1: rowEnded = pictureEnded = true; break;
                case 2: return false;  // delta
                default: {
                    uint8_t literal[256];
                    const size_t count = pair[1] + (pair[1] & 1);
                    if (!ReadExactly(stream, literal, count)) return false;
                    for (int32_t n = 0; n < pair[1] && x < width; ++n) row[x++] = literal[n];
                    break;
                }
            }
        }
        QfBmpConvertRow(Row(image, r), row, width, header.rowFormat, image->depth);
        // After an end-of-picture code the remaining image rows keep the zeros ReadBody wrote.
        if (pictureEnded) break;
    }
    return true;
}

QfImage* ReadBody(QfStream* stream, const BmpHeader& header) {
    const int32_t depth = DepthOf(header.bitCount);
    QfImage* image = QfImageCreate(header.width, header.height, depth);
    if (!image) return nullptr;
    if (!QfImageAllocatePixels(image)) {
        QfImageDestroy(image);
        return nullptr;
    }
    // Rows an RLE stream never reaches read as zero, never as old memory;
    // palette entries the file does not give are the readers' grey ramp.
    std::memset(image->pixels, 0, static_cast<size_t>(image->stride) * image->height);
    if (image->palette) QfImageFileFillGreyRamp(image);

    // Bytes read so far; a 40-byte header with 256 four-byte entries gives 14 + 40 + 1024 = 1078.
    uint64_t consumed = kFileHeaderSize + header.size + header.masksRead;
    if (header.bitCount <= 8) {
        if (!ReadPalette(stream, header, image)) {
            QfImageDestroy(image);
            return nullptr;
        }
        consumed += static_cast<uint64_t>(header.colours) * (header.size == kCoreHeaderSize ? 3 : 4);
    }
    // An offset inside the bytes already read would mean going back.
    if (header.pixelOffset < consumed ||
        (header.pixelOffset > consumed && !QfStreamSkip(stream, header.pixelOffset - consumed))) {
        if (header.pixelOffset < consumed) Refuse(qfERRBADARGUMENT);
        QfImageDestroy(image);
        return nullptr;
    }

    // The scratch row holds the width rounded up to 8 pixels at whole bytes per pixel, or the file
    // row if larger: 10 pixels at 24 bits give 16 * 3 = 48 bytes against a 32-byte file row.
    const size_t rounded = (static_cast<size_t>(header.width) + 7) & ~size_t{7};
    const size_t fileRow = ((static_cast<size_t>(header.bitCount) * header.width + 7) / 8 + 3) & ~size_t{3};
    size_t rowSize = rounded * ((header.bitCount + 7) / 8);
    if (rowSize < fileRow) rowSize = fileRow;
    auto* row = static_cast<uint8_t*>(QfMalloc(rowSize, kRowHint));
    if (!row) {
        Refuse(qfERRNOMEMORY);
        QfImageDestroy(image);
        return nullptr;
    }
    // RLE8 fills one byte a pixel; a converter of wider pixels reads past
    // those bytes into the rest of the buffer, which must not be old memory.
    std::memset(row, 0, rowSize);
    bool read;
    const bool bitFields = header.compression == kBitFields && header.bitCount == 16;
    // Uncompressed files, 24- and 32-bit files and 16-bit bit fields are read as plain rows;
    // compression 1 goes to the RLE8 reader and any other value is refused.
    if (header.compression != 0 && header.bitCount != 24 && header.bitCount != 32 && !bitFields) {
        if (header.compression != 1) {
            Refuse(qfERRIMAGEDEPTHOPERATION);
            read = false;
        } else {
            read = ReadRle8Rows(stream, header, image, row);
        }
    } else {
        read = ReadPlainRows(stream, header, image, row);
    }
    QfFree(row);
    if (!read) {
        QfImageDestroy(image);
        return nullptr;
    }
    return image;
}

}  // namespace

int32_t QfBmpConvertRow(uint8_t* destination, const uint8_t* source, int32_t width,
                        int32_t bitCount, int32_t depth) {
    // Writes red, green, blue and opaque alpha for pixel x of a 32-bit row.
    const auto pixel32 = [&](int32_t x, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* out = destination + static_cast<size_t>(x) * 4;
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = 255;
    };
    if (bitCount == 1 && depth == 4) {
        // Most significant bit first: byte 0xA0 gives pixels 1, 0, 1, 0.
        for (int32_t x = 0; x < width; ++x) destination[x] = (source[x >> 3] >> (7 - (x & 7))) & 1;
    } else if (bitCount == 4 && depth == 4) {
        for (int32_t x = 0; x < width; ++x) {
            // The high nibble is the even pixel, the low nibble the odd one.
            destination[x] = (x & 1) ? source[x >> 1] & 0x0F : source[x >> 1] >> 4;
        }
    } else if (bitCount == 8 && depth == 8) {
        std::memcpy(destination, source, static_cast<size_t>(width));
    } else if ((bitCount == 15 || bitCount == 16) && depth == 32) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = Word(source + x * 2);
            if (bitCount == 15) {
                // Each field's top bits move to the top of a byte and the low bits are zero: 5-5-5
                // word 0x7C00 gives red 0xF8, green 0, blue 0.
                pixel32(x, (p >> 7) & 0xF8, (p >> 2) & 0xF8, (p << 3) & 0xFF);
            } else {
                pixel32(x, (p >> 8) & 0xF8, (p >> 3) & 0xFC, (p << 3) & 0xFF);
            }
        }
    } else if ((bitCount == 24 || bitCount == 32) && depth == 32) {
        const int32_t step = bitCount / 8;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* in = source + static_cast<size_t>(x) * step;
            // Files store blue first; in 32-bit files the fourth byte is ignored and alpha is set
            // to 255.
            pixel32(x, in[2], in[1], in[0]);
        }
    } else {
        Refuse(qfERRIMAGEDEPTH);
        return 0;
    }
    return 1;
}

QfImage* QfImageReadBmpStream(QfStream* stream) {
    BmpHeader header{};
    // A null stream returns null without recording an error.
    if (!stream || !ReadHeader(stream, &header)) return nullptr;
    return ReadBody(stream, header);
}

QfImage* QfImageReadBmp(const char* path) {
    if (!path) {
        Refuse(qfERRBADARGUMENT);
        return nullptr;
    }
    QfStream* stream = QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, path);
    if (!stream) return nullptr;
    QfImage* image = QfImageReadBmpStream(stream);
    // The stream is closed whether or not the read succeeded.
    QfStreamClose(stream, nullptr);
    return image;
}
