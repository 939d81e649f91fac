// The plug-ins the chunk-reader fuzz target registers, shared with the seed
// tool that writes extension chunks for them.
#pragma once

#include <cstdint>

struct QfFuzzPlugin {
    std::int32_t id;
    std::int32_t size;
};

// 0x501 reads two words, 0x502 reads a fixed wrong amount, 0x503 a name.
inline constexpr QfFuzzPlugin kChunkReaderPlugins[] = {{0x501, 8}, {0x502, 4}, {0x503, 16}};
