// The PNG reader of the Direct3D 9 stand-in (frames and pictures tests
// compare against) over arbitrary bytes held in memory: it must fail cleanly
// or give an image of consistent size, and what it reads writes back.
#include <cstdint>
#include <cstdlib>

#include "platform/d3d9/present/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qfd3d9::Image image;
    if (qfd3d9::ReadPngMemory(data, size, &image)) {
        if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) std::abort();
        if (image.width > 0 && image.height > 0 && !qfd3d9::WritePng(image, "/dev/null")) std::abort();
    }
    return 0;
}
