// The "Halvern AccessWays Data" block, little-endian: the 23-byte header
// (compared without regard to letter case), version 1, the 16-bit signed
// vertex count N, N 16-bit access-way counts in vertex order, then each
// vertex's list of 16-bit edge indices in vertex order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavo {

constexpr char kAccessWaysHeader[] = "Halvern AccessWays Data";
constexpr std::size_t kAccessWaysHeaderLength = sizeof kAccessWaysHeader - 1;
constexpr std::uint32_t kAccessWaysVersion = 1;
static_assert(kAccessWaysHeaderLength == 23);

}  // namespace Tavo
