// Feeds arbitrary bytes to the PNG image reader over a memory stream.
#include "fuzz/image_file_fuzz.h"
#include "graphics/toolkits/png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return qffuzz::FuzzImageReader(QfImageReadPngStream, data, size);
}
