/*
 * Writes each seed to seed-<i>.bin in the folder named by QF_WRITE_FUZZ_SEEDS, and does nothing
 * when the variable is unset.
 */
#include "tests/support/aihost/fuzz_seeds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace aihost {

void WriteFuzzSeedsWhenAsked(const std::vector<std::vector<std::uint8_t>>& seeds) {
    const char* folder = std::getenv("QF_WRITE_FUZZ_SEEDS");
    if (folder == nullptr) return;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream file(std::string(folder) + "/seed-" + std::to_string(i) + ".bin", std::ios::binary);
        file.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        // The failure message carries the seed's index.
        EXPECT_TRUE(file.good()) << i;
    }
}

}  // namespace aihost
