#pragma once
// Internal to the far field: packing of node words, child slots, entry items
// and locations, shared by the far field and its invariant check.
#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "physics/farfield/farfield.h"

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

// Boxes as two SSE registers (x, y, z, pad); only the three low lanes count.
// The tests below keep the scalar comparisons lane by lane, NaN included.
struct Box4 {
    __m128 lower, upper;
};

inline Box4 Load(const QfpBoundingBox& box) {
    return {_mm_load_ps(&box.lower.x), _mm_load_ps(&box.upper.x)};
}
inline void Store(const Box4& box, QfpBoundingBox* out) {
    _mm_store_ps(&out->lower.x, box.lower);
    _mm_store_ps(&out->upper.x, box.upper);
}
inline int Lanes(__m128 test) { return _mm_movemask_ps(test) & 7; }

// The low half's upper bound and the high half's lower bound on every axis.
struct Halves {
    __m128 lowUpper, highLower;
};
// A sum of two NaNs takes the sign and payload of whichever operand the
// compiler puts first, and it may order them differently in each inlined copy
// (optimised builds do): NaN lanes become all ones so that every copy gives
// the same bits.
inline __m128 SameNan(__m128 v) { return _mm_or_ps(v, _mm_cmpunord_ps(v, v)); }
inline Halves Halve(const Box4& box) {
    const __m128 large = _mm_set1_ps(kLarge), small = _mm_set1_ps(kSmall);
    return {SameNan(_mm_add_ps(_mm_mul_ps(large, box.upper), _mm_mul_ps(small, box.lower))),
            SameNan(_mm_add_ps(_mm_mul_ps(large, box.lower), _mm_mul_ps(small, box.upper)))};
}

// Lanes of the octant's high halves, all bits set, for selecting child bounds.
inline __m128 OctantSelect(uint32_t octant) {
    alignas(16) static constexpr int32_t kLanes[8][4] = {{0, 0, 0, 0},   {-1, 0, 0, 0},  {0, -1, 0, 0},
                                                         {-1, -1, 0, 0}, {0, 0, -1, 0},  {-1, 0, -1, 0},
                                                         {0, -1, -1, 0}, {-1, -1, -1, 0}};
    return _mm_load_ps(reinterpret_cast<const float*>(kLanes[octant & 7]));
}
inline __m128 Select(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}
// A child's box: on a high axis from the high half's lower bound up, on a low
// axis up to the low half's upper bound.
inline Box4 Child(const Box4& box, const Halves& halves, __m128 select) {
    return {Select(select, halves.highLower, box.lower), Select(select, box.upper, halves.lowUpper)};
}

inline bool Overlap(const Box4& a, const Box4& b) {
    return Lanes(_mm_or_ps(_mm_cmplt_ps(a.upper, b.lower), _mm_cmpgt_ps(a.lower, b.upper))) == 0;
}
inline bool Overlap(const QfpBoundingBox& a, const QfpBoundingBox& b) { return Overlap(Load(a), Load(b)); }

inline bool Inside(const QfpBoundingBox& box, const QfpBoundingBox& outer) {
    for (int axis = 0; axis < 3; ++axis) {
        if (QfpFarfieldAxis(box.lower, axis) < QfpFarfieldAxis(outer.lower, axis) || QfpFarfieldAxis(box.upper, axis) > QfpFarfieldAxis(outer.upper, axis)) return false;
    }
    return true;
}

}  // namespace qfp_farfield
