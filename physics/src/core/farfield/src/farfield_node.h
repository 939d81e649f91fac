#pragma once
// Internal to the far field: packing of node words, child slots, entry items
// and locations, shared by the far field and its invariant check.
#include <bit>
#include <cstdint>

#include "physics/src/core/farfield/src/farfield.h"

namespace qfp_farfield {

constexpr uint32_t kIndexMask = 0x3FF;

inline uint16_t NodeHead(uint32_t word) { return static_cast<uint16_t>(word & kIndexMask); }
inline uint16_t NodeParent(uint32_t word) { return static_cast<uint16_t>(word >> 10 & kIndexMask); }
inline uint16_t NodeOctant(uint32_t word) { return static_cast<uint16_t>(word >> 20 & 7); }
inline uint32_t NodeWord(uint16_t head, uint16_t parent, uint16_t octant) {
    return (head & kIndexMask) | (parent & kIndexMask) << 10 | (octant & 7u) << 20;
}
inline uint32_t WithHead(uint32_t word, uint16_t head) { return (word & ~kIndexMask) | (head & kIndexMask); }

inline bool IsLeaf(uint16_t slot) { return (slot & qfpFARFIELDLEAF) != 0; }
inline uint16_t LeafHead(uint16_t slot) { return slot & kIndexMask; }
inline uint16_t LeafCount(uint16_t slot) { return slot >> 10 & 0x1F; }
inline uint16_t Leaf(uint16_t head, uint16_t count) {
    return static_cast<uint16_t>(qfpFARFIELDLEAF | (count & 0x1F) << 10 | (head & kIndexMask));
}

inline uint16_t ItemEntry(uint16_t item) { return item & kIndexMask; }
inline bool ItemDescendable(uint16_t item) { return (item & qfpFARFIELDDESCENDABLE) != 0; }

inline uint16_t Location(uint16_t node, uint16_t slot) { return static_cast<uint16_t>(node << 6 | slot); }
inline uint16_t LocationNode(uint16_t location) { return location >> 6; }
inline uint16_t LocationSlot(uint16_t location) { return location & 63; }

// The bounds of the two halves of [lower, upper]: the low half ends at
// 0.6 U + 0.4 L, the high half starts at 0.6 L + 0.4 U.
// The factors are these exact single-precision words (0.4 one unit below the
// nearest float), so that node boxes come out the same everywhere.
constexpr float kLarge = std::bit_cast<float>(0x3F19999Au);  // 0.6
constexpr float kSmall = std::bit_cast<float>(0x3ECCCCCCu);  // 0.4
inline float LowHalfUpper(float lower, float upper) { return kLarge * upper + kSmall * lower; }
inline float HighHalfLower(float lower, float upper) { return kLarge * lower + kSmall * upper; }

inline bool Overlap(const QfpBoundingBox& a, const QfpBoundingBox& b) {
    for (int axis = 0; axis < 3; ++axis) {
        if (QfpFarfieldAxis(a.upper, axis) < QfpFarfieldAxis(b.lower, axis) || QfpFarfieldAxis(a.lower, axis) > QfpFarfieldAxis(b.upper, axis)) return false;
    }
    return true;
}

inline bool Inside(const QfpBoundingBox& box, const QfpBoundingBox& outer) {
    for (int axis = 0; axis < 3; ++axis) {
        if (QfpFarfieldAxis(box.lower, axis) < QfpFarfieldAxis(outer.lower, axis) || QfpFarfieldAxis(box.upper, axis) > QfpFarfieldAxis(outer.upper, axis)) return false;
    }
    return true;
}

}  // namespace qfp_farfield
