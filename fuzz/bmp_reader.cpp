// Feeds arbitrary bytes to the BMP image reader over a memory stream.
#include "fuzz/image_file_fuzz.h"
#include "graphics/toolkits/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return qffuzz::FuzzImageReader(QfImageReadBmpStream, data, size);
}
