// The PNG reader of the Direct3D 9 stand-in (frames and pictures tests
// compare against) over arbitrary bytes: it must fail cleanly or give an
// image of consistent size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/d3d9/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/qf_fuzz_png_" + std::to_string(::getpid()) + ".png";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    qfd3d9::Image image;
    if (qfd3d9::ReadPng(path, &image)) {
        if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) std::abort();
        // What was read writes back.
        if (image.width > 0 && image.height > 0 && !qfd3d9::WritePng(image, path)) std::abort();
    }
    return 0;
}
