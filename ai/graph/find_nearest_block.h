// The "Halvern FindNearest Data" block, little-endian: the 24-byte header
// (compared without regard to letter case), version 1, then the sorted rows
// x, y, z and the rank rows x, y, z, N 32-bit integers each. N is not stored:
// it is the graph's vertex count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavo {

constexpr char kFindNearestHeader[] = "Halvern FindNearest Data";
constexpr std::size_t kFindNearestHeaderLength = sizeof kFindNearestHeader - 1;
constexpr std::uint32_t kFindNearestVersion = 1;
static_assert(kFindNearestHeaderLength == 24);

}  // namespace Tavo
