#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/d3d9/present/image.h"

namespace qfd3d9 {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr png_uint_32 kMaxPngSide = 8192;
// libpng's limit on one ancillary chunk, and the largest block it may ask
// for: a chunk length alone must not make it allocate and clear a gigabyte
// (it only warns about such a chunk and goes on). Rows of the widest
// accepted picture are far below the limit.
constexpr png_alloc_size_t kLargestChunk = 8000000;
constexpr png_alloc_size_t kLargestBlock = kLargestChunk + 4096;
constexpr std::size_t kDeflateRatio = 1032;
constexpr int kFastLevel = 1;

png_voidp PngAllocate(png_structp, png_alloc_size_t size) {
    return size > kLargestBlock ? nullptr : std::malloc(size);
}
void PngFree(png_structp, png_voidp block) { std::free(block); }

}  // namespace

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + size);
}
void NoFlush(png_structp) {}

// libpng reports errors by longjmp back into this frame; what it may leave
// half-built is reached through pointers, so no local changes after setjmp.
bool EncodeRows(png_structp png, png_infop info, const Image& image, bool keepAlpha, std::vector<png_byte>* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Deflate's fastest level over one filter: about five times faster than
    // libpng's defaults for rendered frames, a sixth more bytes, the same
    // pixels, and bytes that depend on the pixels alone.
    png_set_compression_level(png, kFastLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, image.width, image.height, 8,
                 keepAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = keepAlpha ? 4 : 3;
    for (UINT y = 0; y < image.height; ++y) {
        const D3DCOLOR* source = &image.pixels[static_cast<std::size_t>(y) * image.width];
        png_byte* p = row->data();
        for (UINT x = 0; x < image.width; ++x, p += channels) {
            const D3DCOLOR c = source[x];
            p[0] = static_cast<png_byte>(c >> 16);
            p[1] = static_cast<png_byte>(c >> 8);
            p[2] = static_cast<png_byte>(c);
            if (keepAlpha) p[3] = static_cast<png_byte>(c >> 24);
        }
        png_write_row(png, row->data());
    }
    png_write_end(png, nullptr);
    return true;
}

// Quietly: a failure is the caller's to report.
void PngQuietWarning(png_structp, png_const_charp) {}

}  // namespace

bool EncodePng(const Image& image, bool keepAlpha, std::vector<unsigned char>* bytes) {
    bytes->clear();
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PngQuietWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> row(static_cast<std::size_t>(image.width) * (keepAlpha ? 4 : 3));
    png_set_write_fn(png, bytes, AppendBytes, NoFlush);
    const bool encoded = EncodeRows(png, info, image, keepAlpha, &row);
    png_destroy_write_struct(&png, &info);
    if (!encoded) bytes->clear();
    return encoded;
}

bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes, std::string* reason) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        if (reason != nullptr) *reason = std::generic_category().message(errno);
        return false;
    }
    // A full disk may show only when the buffer is flushed at the close, so
    // the close's answer counts as much as the write's.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int error = written ? 0 : errno;
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (written && error == 0) return true;
    // No half-written picture is left to be taken for a whole one.
    std::remove(path.c_str());
    if (reason != nullptr) *reason = std::generic_category().message(error != 0 ? error : EIO);
    return false;
}

bool WritePng(const Image& image, const std::string& path, bool keepAlpha, std::string* reason) {
    std::vector<unsigned char> bytes;
    if (!EncodePng(image, keepAlpha, &bytes)) {
        if (reason != nullptr) *reason = "the picture cannot be encoded";
        return false;
    }
    return WriteFileBytes(path, bytes, reason);
}

namespace {

// libpng reports errors by longjmp back into this frame. What it may leave
// half-built lives in the caller's frame and is reached through pointers, so
// no local of this frame changes after setjmp.
bool DecodePng(png_structp png, png_infop info, std::FILE* file, std::size_t fileBytes, Image* out,
               std::vector<png_bytep>* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // Larger pictures are refused rather than allocated.
    png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
    png_set_chunk_malloc_max(png, kLargestChunk);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Mutated inputs never carry valid checksums: read past them.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    png_read_info(png, info);
    // Deflate packs at most 1032 bytes into one, so the file's own size
    // bounds the picture it can hold: a header that promises more is refused
    // before its pixels are allocated.
    const std::size_t filteredBytes =
        (png_get_rowbytes(png, info) + 1) * static_cast<std::size_t>(png_get_image_height(png, info));
    if (filteredBytes / kDeflateRatio > fileBytes) png_error(png, "picture larger than its file can hold");
    // Everything becomes 8-bit RGBA; interlaced pictures are put together
    // by libpng over its seven passes, so the whole picture is read at once.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != static_cast<std::size_t>(out->width) * 4) png_error(png, "row size");
    // The RGBA bytes land in the pixels' own storage (four bytes a pixel)
    // and each pixel is then turned into ARGB where it lies.
    out->pixels.resize(static_cast<std::size_t>(out->width) * out->height);
    auto* bytes = reinterpret_cast<png_byte*>(out->pixels.data());
    rows->resize(out->height);
    for (UINT y = 0; y < out->height; ++y) (*rows)[y] = bytes + rowBytes * y;
    png_read_image(png, rows->data());
    for (std::size_t i = 0; i < out->pixels.size(); ++i) {
        const png_byte* p = bytes + i * 4;
        out->pixels[i] = (static_cast<D3DCOLOR>(p[3]) << 24) | (static_cast<D3DCOLOR>(p[0]) << 16) |
                         (static_cast<D3DCOLOR>(p[1]) << 8) | p[2];
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

namespace {

bool ReadPngFile(std::FILE* file, Image* image) {
    if (file == nullptr || image == nullptr) return false;
    std::size_t fileBytes = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (end > 0) fileBytes = static_cast<std::size_t>(end);
    }
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                               nullptr, PngAllocate, PngFree);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Image out;
    std::vector<png_bytep> rows;
    const bool decoded = DecodePng(png, info, file, fileBytes, &out, &rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!decoded) return false;
    *image = std::move(out);
    return true;
}

}  // namespace

bool ReadPng(const std::string& path, Image* image) {
    File file(std::fopen(path.c_str(), "rb"));
    return ReadPngFile(file.get(), image);
}

bool ReadPngMemory(const void* data, std::size_t size, Image* image) {
    if (data == nullptr || size == 0) return false;
    File file(::fmemopen(const_cast<void*>(data), size, "rb"));
    return ReadPngFile(file.get(), image);
}

}  // namespace qfd3d9
