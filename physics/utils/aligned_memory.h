// The physics engine's allocation helpers. Every physics block goes through
// the graphics engine's memory functions; blocks that the solver streams over
// are 16-byte aligned, with the distance back to the allocator's block kept
// in the byte just before the aligned pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/core/memory/memory_hints.h"

// Hint of physics objects and their data; scratch blocks use the
// temporary kind with the same owner.
inline constexpr std::uint32_t qfpMEMHINTOWNER = 0x900u;
inline constexpr std::uint32_t qfpMEMHINTOBJECT = QfMemoryHint(qfMEMHINTOBJECT, qfpMEMHINTOWNER);
inline constexpr std::uint32_t qfpMEMHINTSCRATCH = QfMemoryHint(qfMEMHINTTEMPORARY, qfpMEMHINTOWNER);

// size bytes at an address that is a multiple of alignment (1 to 255): the
// allocator's block of size + alignment bytes advanced by alignment -
// (address mod alignment), so by a whole alignment when it is already
// aligned. Null when the allocator fails, or (nothing allocated) when
// alignment is 0 or above 255 or size + alignment overflows.
void* QfpMemAlignedAlloc(size_t size, std::uint32_t alignment, std::uint32_t hint);
// Frees a block from QfpMemAlignedAlloc; null is ignored.
void QfpMemAlignedFree(void* block);
// Sets count bytes at block to value; answers block.
void* QfpMemFill(void* block, std::uint8_t value, size_t count);
