#include "graphics/toolkits/png_reader.h"

#include <csetjmp>
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/memory_hints.h"
#include "graphics/core/streams/stream.h"
#include "graphics/toolkits/image_file_limits.h"
#include "graphics/toolkits/image_file_palette.h"

namespace {

constexpr uint32_t kPngHint = QfMemoryHint(qfMEMHINTOBJECT, qfPNGREADERID);
constexpr const char* kShortRead = "short read";

// What a decode leaves behind when libpng gives up half-way. It lives in the
// caller's frame: the frame that holds the jump point changes no local.
// failure is the code recorded when the decode gives up: set by the reader
// before each error it raises, and by libpng's error function otherwise.
struct PngDecode {
    QfImage* image;
    uint8_t** rows;
    uint32_t failure;
};

// Raises a libpng error after noting why, so the caller can record it.
[[noreturn]] void Fail(png_structp png, PngDecode* decode, uint32_t code, const char* message) {
    decode->failure = code;
    png_error(png, message);
}

// libpng's fatal errors: a short read (QfPngReadData's message), memory
// refused, or data that is not a valid PNG (bad signature, checksum, chunk
// or compressed stream). Errors the reader raised itself, and a header past
// the user limits (noted by OnWarning), already carry their code.
void OnError(png_structp png, png_const_charp message) {
    auto* decode = static_cast<PngDecode*>(png_get_error_ptr(png));
    if (decode && decode->failure == 0) {
        if (std::strcmp(message, kShortRead) == 0) {
            decode->failure = qfERRSTREAMREAD;
        } else if (std::strstr(message, "memory") != nullptr || std::strstr(message, "Memory") != nullptr) {
            decode->failure = qfERRNOMEMORY;
        } else {
            decode->failure = qfERRIMAGEDEPTHOPERATION;
        }
    }
    png_longjmp(png, 1);
}

// Warnings (chunks skipped, benign errors) change nothing the caller sees,
// except the one libpng gives before refusing a header past the user limits.
void OnWarning(png_structp png, png_const_charp message) {
    auto* decode = static_cast<PngDecode*>(png_get_error_ptr(png));
    if (decode && decode->failure == 0 && std::strstr(message, "user limit") != nullptr) {
        decode->failure = qfERRBADARGUMENT;
    }
}

int32_t DepthFor(int colourType, int bitDepth) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY: return 8;
        case PNG_COLOR_TYPE_PALETTE: return bitDepth < 8 ? 4 : 8;
        default: return 32;
    }
}

void FillPalette(png_structp png, png_infop info, QfImage* image) {
    const int32_t entries = 1 << image->depth;
    QfImageFileFillGreyRamp(image);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_valid(png, info, PNG_INFO_PLTE) && png_get_PLTE(png, info, &colours, &count)) {
        for (int32_t i = 0; i < count && i < entries; ++i) {
            image->palette[i * 4 + 0] = colours[i].red;
            image->palette[i * 4 + 1] = colours[i].green;
            image->palette[i * 4 + 2] = colours[i].blue;
        }
    }
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_valid(png, info, PNG_INFO_tRNS) &&
        png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) && alphas) {
        for (int32_t j = 0; j < alphaCount && j < entries; ++j) image->palette[j * 4 + 3] = alphas[j];
    }
}

// libpng errors come back here by longjmp; this frame changes no local after
// setjmp, and what it makes is kept in *decode.
bool Decode(png_structp png, png_infop info, QfStream* stream, PngDecode* decode) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, stream, QfPngReadData);
    png_set_user_limits(png, qfIMAGEFILEMAXSIDE, qfIMAGEFILEMAXSIDE);
    // Text and other ancillary chunks are capped here and in QfPngMalloc:
    // a chunk length alone must never make libpng allocate and clear a
    // gigabyte before the short file runs out.
    png_set_chunk_malloc_max(png, qfPNGLARGESTCHUNK);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Mutated inputs never carry valid checksums: read past them.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (!QfImageFileSizeAccepted(width, height)) Fail(png, decode, qfERRBADARGUMENT, "picture too large");
    // Deflate packs at most 1032 bytes into one: a header promising more
    // pixels than the rest of the stream can hold is refused before they are
    // allocated.
    const uint64_t filteredBytes = (uint64_t{png_get_rowbytes(png, info)} + 1) * height;
    if (filteredBytes / qfDEFLATEMAXRATIO > QfStreamBytesLeft(stream)) {
        Fail(png, decode, qfERRBADARGUMENT, "picture larger than its stream can hold");
    }
    png_set_strip_16(png);
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
            // Grey only: a transparency chunk must not add an alpha channel.
            if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
            break;
        case PNG_COLOR_TYPE_RGB: png_set_filler(png, 0xFF, PNG_FILLER_AFTER); break;
        case PNG_COLOR_TYPE_PALETTE:
            if (bitDepth < 8) png_set_packing(png);
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: png_set_gray_to_rgb(png); break;
        default: break;
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int32_t depth = DepthFor(colourType, bitDepth);
    decode->image = QfImageCreate(static_cast<int32_t>(width), static_cast<int32_t>(height), depth);
    if (!decode->image || !QfImageAllocatePixels(decode->image)) Fail(png, decode, qfERRNOMEMORY, "no image");
    QfImage* image = decode->image;
    // The rows libpng writes must fit the image's rows.
    if (png_get_rowbytes(png, info) > static_cast<size_t>(image->stride)) {
        Fail(png, decode, qfERRIMAGEDEPTHOPERATION, "row size");
    }
    decode->rows = static_cast<uint8_t**>(QfMalloc(sizeof(uint8_t*) * height, kPngHint));
    if (!decode->rows) Fail(png, decode, qfERRNOMEMORY, "no row array");
    for (png_uint_32 y = 0; y < height; ++y) {
        decode->rows[y] = image->pixels + static_cast<size_t>(y) * static_cast<size_t>(image->stride);
    }
    if (depth != 32) FillPalette(png, info, image);
    png_read_image(png, decode->rows);
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

png_voidp QfPngMalloc(png_structp, png_alloc_size_t size) {
    return size > qfPNGLARGESTBLOCK ? nullptr : QfMalloc(size, kPngHint);
}

void QfPngFree(png_structp, png_voidp block) {
    if (block) QfFree(block);
}

void QfPngReadData(png_structp png, png_bytep buffer, size_t length) {
    auto* stream = static_cast<QfStream*>(png_get_io_ptr(png));
    if (!stream) png_error(png, "no stream");
    if (QfStreamRead(stream, buffer, length) != length) png_error(png, kShortRead);
}

QfImage* QfImageReadPngStream(QfStream* stream) {
    if (!stream) {
        QfErrorRecord(qfPNGREADERID, qfERRBADARGUMENT);
        return nullptr;
    }
    PngDecode decode{nullptr, nullptr, 0};
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &decode, OnError, OnWarning,
                                               nullptr, QfPngMalloc, QfPngFree);
    if (!png) {
        QfErrorRecord(qfPNGREADERID, qfERRNOMEMORY);
        return nullptr;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        QfErrorRecord(qfPNGREADERID, qfERRNOMEMORY);
        return nullptr;
    }
    const bool decoded = Decode(png, info, stream, &decode);
    png_destroy_read_struct(&png, &info, nullptr);
    if (decode.rows) QfFree(decode.rows);
    if (!decoded) {
        if (decode.image) QfImageDestroy(decode.image);
        QfErrorRecord(qfPNGREADERID, decode.failure);
        return nullptr;
    }
    return decode.image;
}

QfImage* QfImageReadPng(const char* path) {
    if (!path) {
        QfErrorRecord(qfPNGREADERID, qfERRBADARGUMENT);
        return nullptr;
    }
    QfStream* stream = QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, path);
    if (!stream) return nullptr;
    QfImage* image = QfImageReadPngStream(stream);
    QfStreamClose(stream, nullptr);
    return image;
}
