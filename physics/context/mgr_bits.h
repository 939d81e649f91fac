// Internal to the world manager: one bit per slot, 32 slots to a word.
#pragma once

#include <bit>
#include <cstdint>

namespace qfp_mgr {

inline bool Test(const std::uint32_t* bits, std::uint32_t slot) { return (bits[slot >> 5] >> (slot & 31) & 1u) != 0; }
inline void Set(std::uint32_t* bits, std::uint32_t slot) { bits[slot >> 5] |= 1u << (slot & 31); }
inline void Clear(std::uint32_t* bits, std::uint32_t slot) { bits[slot >> 5] &= ~(1u << (slot & 31)); }
inline void Put(std::uint32_t* bits, std::uint32_t slot, bool on) { on ? Set(bits, slot) : Clear(bits, slot); }

// The lowest clear bit below capacity, or -1: the first word that is not all
// ones, then its lowest clear bit.
inline std::int32_t FirstClear(const std::uint32_t* bits, std::int32_t capacity) {
    const std::int32_t words = (capacity + 31) / 32;
    for (std::int32_t w = 0; w < words; ++w) {
        if (bits[w] != ~0u) {
            const std::int32_t slot = 32 * w + std::countr_one(bits[w]);
            return slot < capacity ? slot : -1;
        }
    }
    return -1;
}

}  // namespace qfp_mgr
