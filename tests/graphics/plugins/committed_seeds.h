#pragma once
// The fuzz seeds in fuzz/seeds/ are what our writers make: a seed test checks
// each committed file against freshly written bytes, or rewrites the files when
// QF_WRITE_FUZZ_SEEDS is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/source_tree/source_tree.h"
#include "tools/scene_writer/chunk_writer.h"

// Call from the test body after the seeds have been read back; each seed has a
// target folder, a name and its bytes.
template <typename Seeds>
void CheckCommittedSeeds(const Seeds& seeds) {
    const bool write = std::getenv("QF_WRITE_FUZZ_SEEDS") != nullptr;
    for (const auto& seed : seeds) {
        const auto path = qftest::SourceTree() / "fuzz" / "seeds" / seed.target / (seed.name + ".bin");
        if (write) {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(seed.bytes.data()),
                                                        static_cast<std::streamsize>(seed.bytes.size()));
            continue;
        }
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file) << path;
        const qfscene::Bytes committed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, seed.bytes) << path;
    }
}
