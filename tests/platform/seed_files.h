// Fuzz seeds kept in step with the writers that make them: with
// QF_WRITE_FUZZ_SEEDS set the seeds are written to fuzz/seeds/<target>/;
// otherwise the committed files must equal what the writers make now.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/source_tree/source_tree.h"

namespace qfseeds {

using NamedSeed = std::pair<std::string, std::string>;  // file name, bytes

inline void CheckOrWriteSeeds(const std::string& target, const std::vector<NamedSeed>& seeds) {
    const bool write = std::getenv("QF_WRITE_FUZZ_SEEDS") != nullptr;
    const std::filesystem::path folder = qftest::SourceTree() / "fuzz" / "seeds" / target;
    for (const auto& [name, bytes] : seeds) {
        const std::filesystem::path path = folder / name;
        if (write) {
            std::filesystem::create_directories(folder);
            std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, bytes) << path;
    }
}

}  // namespace qfseeds
