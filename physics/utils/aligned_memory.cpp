#include "physics/utils/aligned_memory.h"

#include <cstdint>
#include <cstring>

#include "graphics/core/memory/memory.h"

void* QfpMemAlignedAlloc(size_t size, std::uint32_t alignment, std::uint32_t hint) {
    // The advance must fit the byte before the block, and the block must
    // have room for it.
    if (alignment == 0 || alignment > 255 || size > SIZE_MAX - alignment) {
        return nullptr;
    }
    auto* block = static_cast<std::uint8_t*>(QfMalloc(size + alignment, hint));
    if (block == nullptr) {
        return nullptr;
    }
    // The whole address, never a truncated one: a 32-bit signed remainder of
    // a 64-bit address can be negative and push the block past its end.
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(block);
    const std::uint32_t advance = alignment - static_cast<std::uint32_t>(address % alignment);
    std::uint8_t* aligned = block + advance;
    aligned[-1] = static_cast<std::uint8_t>(advance);
    return aligned;
}

void QfpMemAlignedFree(void* block) {
    if (block == nullptr) {
        return;
    }
    auto* aligned = static_cast<std::uint8_t*>(block);
    QfFree(aligned - aligned[-1]);
}

void* QfpMemFill(void* block, std::uint8_t value, size_t count) {
    std::memset(block, value, count);
    return block;
}
