// Fuzz seeds made by the AI tests: with QF_WRITE_FUZZ_SEEDS naming a folder
// (fuzz/seeds/<target>), the seeds are written there as seed-<i>.bin.
#pragma once

#include <cstdint>
#include <vector>

namespace aihost {

// Nothing without QF_WRITE_FUZZ_SEEDS; a file that cannot be written fails
// the running test.
void WriteFuzzSeedsWhenAsked(const std::vector<std::vector<std::uint8_t>>& seeds);

}  // namespace aihost
